#pragma once
/*
 * The scales that the summary reads the analyses against.
 *
 * Nonlinearity of the confidence region, from the samples b_k (k = 1 to K =
 * 2p) of OUTNAM._b2 on the boundary of the linearized confidence region,
 * with f the model, f0 its linearization at the optimum b^, ||.||^2 the
 * weighted squared length of the regression (prior equations included in the
 * lengths of the changes), p = NPAR, n = NOBS + NPRI + NPRF, s^2 = VARC:
 *
 *   Linssen's M = p s^2 sum_k ||f(b_k) - f0(b_k)||^2 / sum_k (||f0(b_k) - f(b^)||^2)^2
 *   Beale's N   = p s^2 sum_k ||f(b_k) - f0(b_k)||^2 / sum_k (||f(b_k) - f(b^)||^2)^2
 *
 * Each is read against F = F_0.95(p, n - p): effectively linear below
 * 0.09/F, highly nonlinear above 1/F, uncertain between. The three lengths
 * are vinta2-2k's SUMQT, SUMQL and SUMQC of the sample.
 *
 * Residual analysis: the lower 5 % and 10 % points of the simulated
 * correlations, the square roots of the sorted squared correlations CE at
 * the positions N c (c = 0.05, 0.10, cut toward zero, as the report's upper
 * limits at c = 0.90 to 0.99).
 */

#include <optional>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"
#include "quelt/datasets.hpp"
#include "vinta/datasets.hpp"

namespace summary {

enum class Linearity { Linear, Uncertain, Nonlinear, Undefined };

struct RegionMeasures {
  int p = 0, n = 0;
  int samples = 0;        // the samples read
  bool complete = false;  // all 2 NPAR samples were there
  double M = 0, N = 0;    // only when complete
  // Where the samples lie: the mean over the samples of SUMQL / (p s^2 F),
  // near 1 on the 95 % region, near CFR on the region widened by CFR (only
  // when complete).
  double placement = 0;
  // The tables of OUTNAM.#be that come from the data sets, as vinta2-2k
  // writes them: the echo of ._b1, each sample's parameters and values, the
  // echo of ._b3 and the samples of ._b4.
  std::string echo;
  double F = 0;                                  // F_0.95(p, n - p)
  double linear_below = 0, nonlinear_above = 0;  // 0.09/F, 1/F
};

// Reads OUTNAM._b1 and OUTNAM._b2 through vinta2-2k's readers and forms M
// and N. A failed read throws tal::FileError; a data set that vinta2-2k
// rejects stops the run as there. `header` receives record A1, CFR reset to
// 0 below 1.0E-10 as vinta2-2k does.
// Without `b2` (no sample set) only the data set ._b1 is read.
RegionMeasures region_measures(tal::LineReader& b1, tal::LineReader* b2, vinta::Header& header);

// The same, then the intervals of OUTNAM._b3 read as vinta2-2k reads them,
// their header into `ih` and their echo after the samples' in `echo`; with
// `b4`, the echo of the intervals' samples after that.
RegionMeasures region_measures(tal::LineReader& b1, tal::LineReader* b2, tal::LineReader& b3, tal::LineReader* b4,
                               vinta::Header& header, vinta::IntervalHeader& ih);

// The verdict on a measure for an F value.
Linearity linearity(double measure, double F);

// The sorted CE of OUTNAM._ce, and the lower points (nullopt when N c < 1).
struct LowerPoints {
  std::optional<float> five, ten;
};
LowerPoints lower_points(const std::vector<float>& ce_sorted);

// Reads OUTNAM._ce: one value a line. A line that holds no value is bad
// input (tal::FileError).
std::vector<float> read_correlations(tal::LineReader& ce);

// The standard deviations of quelt2-2k's EM and SLP under the model: with the
// weighted residuals e = (I - H) eps, eps of covariance s^2 I, H the hat
// matrix X C X' (C = COV / VARC), 1 the vector of ones, f the weighted
// simulated values and a = f - mean(f) (taken as fixed):
//
//   EM  = 1'e / n         Var(EM)  = s^2 (n - 1'H1) / n^2
//   SLP = a'e / a'a       Var(SLP) = s^2 (a'a - a'Ha) / (a'a)^2
//
// with 1'H1 = u'Cu, u = X'1, and a'Ha = v'Cv, v = X'a: O(n p + p^2), no hat
// matrix. Empty when VARC is not positive or a variance is not positive.
struct FitDeviations {
  std::optional<double> EM, SLP;
};
FitDeviations fit_deviations(const quelt::Header& h, const quelt::Arrays& weighted);

}  // namespace summary

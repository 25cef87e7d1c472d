#pragma once
// Correction factors for the linearized confidence region and for linear
// confidence and prediction intervals, with N = NDAT rows and P = NPAR
// parameters.
//
// Confidence region, from the weighted true covariance V:
//   B = (tr V + NPRT) / N,   A = (tr(prior block of H) + tr(V CF)) / (B P),
//   C = P (A - 1) / (DFU - DFC),  FAC = (N - P) / (N - P A),  CR = FAC A;
// and from the effective correlation EC alone:
//   DFB = (1 - EC) DFU + EC DFC + DFP,  FACB = (N - P) / DFB,
//   CRB = (EC (DFU - DFC) + P) FACB / P.
//
// Interval J, with Q = D' z_J (z_J the interval's sensitivities):
//   VE = |Q|^2, VEP its prior part, VT = VEP + Q' V Q over the observations,
//   SPOS and SNEG the sums of the positive and of the other observation
//   entries of Q. Confidence: XI = VT / (VE B), CC = FAC XI,
//   CCB = (VO (1 - EC) + max(SPOS^2, SNEG^2) EC + VEP) FACB / VE with
//   VO = VE - VEP. Prediction, with the true moments VP and CP (weighted):
//   XI = ((VT - 2 Q'CP) / B + VP) / (1/WG^2 + VE), CPF = FAC XI, and
//   CPB = ((VO + VP)(1 - EC) + max(SPOS^2, (SNEG - sqrt VP)^2) EC + VEP) FACB / (VE + VP).
//
// Intermediate values are double; every result is rounded to single
// precision where it is stored and used rounded by the later formulas.

#include <span>
#include <vector>

#include "drumel/datasets.hpp"
#include "drumel/hatmat.hpp"
#include "drumel/kernel.hpp"
#include "drumel/report.hpp"

namespace drumel {

// `A` is the prior trace plus tr(V CF), as summed in single precision; V the
// weighted covariance. Without `exact` (the transform switch off) only the
// approximate bounds are formed.
RegionFactors region_factors(const DataSet& s, float EC, bool exact, std::span<const double> V, float A,
                             const HatSums& h);

// The sums of one interval.
struct IntervalSums {
  std::vector<float> Q;  // NDAT
  float VE = 0;          // unscaled
  double VEP = 0, VT = 0, SPOS = 0, SNEG = 0;
};

// The sums of interval j (0-based); VT only when V is not empty.
IntervalSums interval_sums(const DataSet& s, std::span<const double> D, std::span<const double> V, int j);

// The sums of every interval, the same values as interval_sums, with one pass
// over V for all of them. V must be symmetric, as TRANSV leaves it: its rows
// are read down its columns.
std::vector<IntervalSums> all_interval_sums(const DataSet& s, std::span<const double> D, std::span<const double> V);

// I7 and I8 of a confidence interval; `exact`: V was given (B, FAC from the region).
IntervalFactors confidence_factors(const IntervalSums& q, bool exact, const RegionFactors& r, float EC, double VARC);

// I7 and I8 of a prediction interval with diagonal moment VP; UCP = Q' CP
// (weighted), used when `exact`.
IntervalFactors prediction_factors(const IntervalSums& q, bool exact, const RegionFactors& r, float EC, double VARC,
                                   float VP, double UCP, float WG);

}  // namespace drumel

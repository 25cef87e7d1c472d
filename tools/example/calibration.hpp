#pragma once
// The synthetic calibration of the example aquifer and everything derived from
// it at the optimum.
//
// Parameters b are estimated in transformed form beta (beta = ln b where the
// log flag is set). The regression has NDAT = NOBS + NPRI + NPRF rows, observed
// minus simulated, weighted by S = blockdiag(diag(1/sigma_h), Wq^1/2,
// diag(1/sigma_p), Wp^1/2), Wq and Wp the inverses of the assumed error
// covariance matrices of the flows and of the full-matrix prior values.
// Gauss-Newton with Marquardt damping minimizes e^T e, e = S (y - f(beta)),
// with sensitivities X = df/dbeta by central differences. At the optimum
//
//   VARC = e^T e / (NDAT - NPAR),   M = Xw^T Xw,   COV = VARC M^-1.
//
// The confidence region {d : d^T M d <= NPAR VARC F(0.95; NPAR, NDAT-NPAR)} is
// sampled at beta +- (NPAR F lambda_k)^1/2 v_k for the eigenpairs of COV; an
// interval on g with sensitivities z at beta +- t (VARC / ZCZ)^1/2 M^-1 z with
// t^2 = F(0.95; 1, NDAT-NPAR) and ZCZ = z^T M^-1 z (+ 1/wg for a prediction).
// Correction factors for correlated errors follow from the weighted true
// covariance Vw = S V S of the observation errors and the hat matrix
// H = Xw M^-1 Xw^T: B = (tr Vw + NPRT) / NDAT, A = (tr H_prior + tr(Vw H_obs))
// / (B NPAR), FAC = (NDAT - NPAR) / (NDAT - NPAR A), CR = FAC A; for an
// interval with q = Xw M^-1 z, XI = (q_p^T q_p + q_o^T Vw q_o) / (q^T q B)
// and CC = FAC XI (a prediction adds its own true moments).

#include <string>
#include <utility>
#include <vector>

#include "tools/example/aquifer.hpp"
#include "tools/example/numerics.hpp"

namespace example {

// The generating model: K of each zone (m/d), the recharge (m/d), the
// riverbed conductance of a cell (m2/d) and the west fixed head (m).
inline constexpr double kTrueK[] = {8.0, 25.0, 3.0, 12.0, 40.0, 1.5};
inline constexpr double kTrueRecharge = 4.0e-4;
inline constexpr double kTrueCriv = 150.0;
inline constexpr double kWestHead = 100.0;

struct Settings {
  std::string prefix = "model";
  int nx = 12, ny = 8, zones = 3;
  int true_zones = 0;  // zones of the generating model; 0: as many as fitted (zonations.hpp)
  bool linear = false;
  int heads = 30, flows = 4, npri = 2, nprf = 2;
  int nhi = 3, nqi = 2, npi = 2;
  unsigned seed = 1;
  double corr = 0.0;  // correlation length of the head errors, in cells
  double bias = 0.0;  // mean of the head errors, m
  int nsets = 200, iseed = 7, kprir = 0, kprsim = 0, krdet = 0, krdcv = 0;
  double vart = 1.0;
  double cfr = 0.0;
  int ityp = 1, itrans = 1, idif = 0;
  bool ec_auto = true;
  double ec = 0.0;
  // The gallery's cases (scenarios.hpp).
  double error_scale = 1.0;
  int outliers = 0;
  double outlier_size = 8.0;
};

struct Run {
  Settings set;
  int npar = 0, nobs = 0, nh = 0, nqt = 0, npri = 0, nprf = 0, ndat = 0, noint = 0;
  std::vector<std::string> parnam, obsnam, prinam, gnam;
  std::vector<int> ln;
  std::vector<double> beta_true, beta;  // transformed parameters, true and optimum
  // Observations: heads first, then flows; the assumed weights and the true error covariance.
  std::vector<double> yobs, sigma_h;
  Mat wq, wq_sqrt, vtrue;
  std::vector<double> head_bias;  // mean true errors of the observations
  // Prior information: individual equations (coefficients in columns) and full-matrix values.
  Mat prm;
  std::vector<double> prior_value, wp;
  std::vector<int> nipr;  // 1-based parameter numbers
  std::vector<double> bpri;
  Mat wtp, wtp_sqrt;
  // Intervals: heads, flows, parameters.
  int nhi = 0, nqi = 0, npi = 0;
  std::vector<double> wg, vp;
  Mat cp;  // NOBS x NOINT, true second moments of prediction and observation errors
  // At the optimum.
  std::vector<double> fopt, gopt;  // simulated observations and interval variables
  Mat x, z;                        // NPAR x NOBS and NPAR x NOINT sensitivities
  std::vector<double> e, fw;       // weighted residuals and weighted simulated values, NDAT
  Mat xw;                          // NDAT x NPAR weighted sensitivities
  double varc = 0.0, fcrit = 0.0, tcrit = 0.0;
  Mat normal, cov;
  std::vector<std::vector<double>> region_samples;    // beta of the 2 NPAR samples
  std::vector<std::vector<double>> interval_samples;  // beta, two per interval
  std::vector<double> cc;                             // correction factor of each interval, 0 where none is given
  double ec = 0.0, cr = 0.0;
  int iterations = 0;

  // Untransformed parameter values.
  std::vector<double> untransformed(const std::vector<double>& b) const;
  // Simulated observations followed by the interval variables.
  std::vector<double> simulate(const std::vector<double>& b) const;
  // The NDAT regression rows: simulated (observations, prior equations,
  // prior values) and observed.
  std::vector<double> simulated_rows(const std::vector<double>& b) const;
  std::vector<double> observed_rows() const;

  Aquifer aquifer{2, 1, 1};
  std::vector<int> well_cell, pred_cell;
  std::vector<std::pair<int, int>> reach_rows, west_rows;
};

// Builds and calibrates the model run; throws std::invalid_argument for impossible sizes.
Run calibrate(const Settings& s);

}  // namespace example

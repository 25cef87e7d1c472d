/*
 * Builds a synthetic calibration problem on the aquifer model, fits it and derives the statistics
 * of the fit, all held in one Run. The steps pass data only through that Run: the first fixes
 * layout, names and counts, the next draws observations, priors and weights, the regression then
 * sets beta, and the analysis reads all of these, so their order matters. Two orderings tie the
 * code together. Simulated values run heads, reach flows, predicted heads, west flows, parameters;
 * regression rows run observations, single priors, full-matrix priors. Every index offset below
 * relies on one of them.
 */
#include "tools/example/calibration.hpp"
#include "tools/example/scenarios.hpp"

#include <algorithm>

#include "tools/example/zonations.hpp"
#include <cmath>
#include <stdexcept>

namespace example {

namespace {

// Row and column are one-based and padded to two digits: with nx = 12, cell 14 is row 14 / 12 + 1
// = 2 and column 14 % 12 + 1 = 3, so it ends in R02C03.
std::string cell_name(const char* lead, const Aquifer& aq, int c) {
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return lead + ("R" + two(c / aq.nx() + 1)) + "C" + two(c % aq.nx() + 1);
}

double cell_distance(const Aquifer& aq, int a, int b) {
  const double di = a % aq.nx() - b % aq.nx(), dj = a / aq.nx() - b / aq.nx();
  return std::sqrt(di * di + dj * dj);
}

// Correlation falls off exponentially with distance counted in cells, not metres. A length of zero
// or less means independent errors, and testing it first also keeps it out of the division.
double head_correlation(const Run& r, int a, int b) {
  if (a == b) return 1.0;
  if (r.set.corr <= 0.0) return 0.0;
  return std::exp(-cell_distance(r.aquifer, a, b) / r.set.corr);
}

// Ranges are half-open and leave no gap or overlap, because each end is computed like the next
// start: 8 rows in 3 parts give 0-2, 2-5 and 5-8. Each part has a row as long as parts does not
// exceed ny, which setup checks.
std::vector<std::pair<int, int>> split_rows(int ny, int parts) {
  std::vector<std::pair<int, int>> rows;
  for (int k = 0; k < parts; ++k) rows.emplace_back(k * ny / parts, (k + 1) * ny / parts);
  return rows;
}

// The constant term keeps sigma above zero when the flow is zero, so that its inverse exists; a
// flow of 500 gets 0.08 * 500 + 10 = 50.
double flow_sigma(double q) { return 0.08 * std::fabs(q) + 10.0; }

// Covariance sigma_k sigma_l rho^|k-l| of errors that are correlated in sequence.
Mat sequential_covariance(const std::vector<double>& sigma, double rho) {
  const int n = static_cast<int>(sigma.size());
  Mat c(n, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) c(i, j) = sigma[i] * sigma[j] * std::pow(rho, std::abs(i - j));
  return c;
}

// Prior standard deviation of transformed parameter j.
double prior_sigma(const Run& r, int j) {
  // For a log-transformed parameter this is a spread in ln units, not in the parameter's own
  // units.
  if (r.ln[j]) return 0.5;
  // The last parameter of the linear model is the west head, which gets an absolute spread; 30
  // percent of a head would leave it almost unconstrained.
  if (r.set.linear && j == r.npar - 1) return 0.5;
  return 0.3 * std::fabs(r.beta_true[j]);
}

}  // namespace

std::vector<double> Run::untransformed(const std::vector<double>& b) const {
  std::vector<double> u(b);
  for (int j = 0; j < npar; ++j)
    if (ln[j]) u[j] = std::exp(b[j]);
  return u;
}

// Takes parameters in transformed form, in the order in which setup names them. With fixed
// conductivities and riverbed the linear variant is affine in b; the other variant is not, since K
// and the riverbed conductance enter as exponentials.
std::vector<double> Run::simulate(const std::vector<double>& b) const {
  const int nz = aquifer.zones();
  AquiferInput in;
  if (set.linear) {
    for (int z = 0; z < nz; ++z) in.k.push_back(kTrueK[z % 6]);
    in.recharge.assign(b.begin(), b.begin() + nz);
    in.criv = kTrueCriv;
    in.west_head = b[nz];
  } else {
    for (int z = 0; z < nz; ++z) in.k.push_back(std::exp(b[z]));
    in.recharge.assign(nz, b[nz]);
    in.criv = std::exp(b[nz + 1]);
    in.west_head = kWestHead;
  }
  const AquiferResult res = aquifer.solve(in);
  std::vector<double> f;
  for (int c : well_cell) f.push_back(res.head[c]);
  for (auto [lo, hi] : reach_rows) {
    double q = 0.0;
    for (int j = lo; j < hi; ++j) q += res.river_gain[j];
    f.push_back(q);
  }
  for (int c : pred_cell) f.push_back(res.head[c]);
  for (auto [lo, hi] : west_rows) {
    double q = 0.0;
    for (int j = lo; j < hi; ++j) q += res.west_out[j];
    f.push_back(q);
  }
  // The parameters themselves are appended still transformed, so an interval on a log parameter is
  // an interval on its logarithm.
  for (int j = 0; j < npi; ++j) f.push_back(b[j]);
  return f;
}

namespace {

void setup(Run& r) {
  const Settings& s = r.set;
  // Checked before the grid is built; three columns leave at least one free column between the
  // fixed west head and the river.
  if (s.nx < 3 || s.ny < 1 || s.zones < 1 || s.zones > 6)
    throw std::invalid_argument("the grid needs at least 3 columns and 1 row, and 1 to 6 zones");
  r.aquifer = Aquifer(s.nx, s.ny, s.zones);
  const int nz = s.zones;
  if (s.linear) {
    for (int z = 0; z < nz; ++z) {
      r.parnam.push_back("RCH_ZONE" + std::to_string(z + 1));
      r.beta_true.push_back(kTrueRecharge * (1.0 + 0.25 * z));
      r.ln.push_back(0);
    }
    r.parnam.push_back("HEAD_WEST");
    r.beta_true.push_back(kWestHead);
    r.ln.push_back(0);
  } else {
    for (int z = 0; z < nz; ++z) {
      r.parnam.push_back("K_ZONE" + std::to_string(z + 1));
      r.beta_true.push_back(std::log(kTrueK[z % 6]));
      r.ln.push_back(1);
    }
    r.parnam.push_back("RECHARGE");
    r.beta_true.push_back(kTrueRecharge);
    r.ln.push_back(0);
    r.parnam.push_back("RIV_COND");
    r.beta_true.push_back(std::log(kTrueCriv));
    r.ln.push_back(1);
  }
  r.npar = static_cast<int>(r.parnam.size());
  apply_generating_zonation(r);
  r.nh = s.heads;
  r.nqt = s.flows;
  r.nobs = r.nh + r.nqt;
  r.npri = s.npri;
  r.nprf = s.nprf;
  r.ndat = r.nobs + r.npri + r.nprf;
  r.nhi = s.nhi;
  r.nqi = s.nqi;
  r.npi = s.npi;
  r.noint = r.nhi + r.nqi + r.npi;
  const int active = (s.nx - 1) * s.ny;
  if (r.nh < 0 || r.nqt < 0 || r.npri < 0 || r.nprf < 0 || r.nhi < 0 || r.nqi < 0 || r.npi < 0)
    throw std::invalid_argument("counts must not be negative");
  // Wells and predicted heads are drawn from one list without repetition, so their sum is what
  // must fit: a 12 by 8 grid has 11 * 8 = 88 cells to share.
  if (r.nh + r.nhi > active) throw std::invalid_argument("more wells and head predictions than cells");
  if (r.nqt > s.ny || r.nqi > s.ny) throw std::invalid_argument("more river reaches or west segments than rows");
  if (r.nprf > r.npar || r.npi > r.npar)
    throw std::invalid_argument("more full-matrix priors or parameter intervals than parameters");
  // The residual variance and the F quantiles use NDAT - NPAR degrees of freedom, which must be
  // positive.
  if (r.ndat <= r.npar) throw std::invalid_argument("NDAT must exceed NPAR");

  // Wells and prediction cells are placed by a generator of their own, so the
  // noise seed changes the errors only.
  Normal place(20031031u);
  // Column 0 is left out because its head is prescribed and carries no information on the
  // parameters.
  std::vector<int> cells;
  for (int j = 0; j < s.ny; ++j)
    for (int i = 1; i < s.nx; ++i) cells.push_back(i + s.nx * j);
  // A Fisher-Yates shuffle: position k is swapped with one of 0..k, so every cell stays in the
  // list exactly once.
  for (int k = static_cast<int>(cells.size()) - 1; k > 0; --k)
    std::swap(cells[k], cells[static_cast<int>(place.uniform() * (k + 1))]);
  r.well_cell.assign(cells.begin(), cells.begin() + r.nh);
  r.pred_cell.assign(cells.begin() + r.nh, cells.begin() + r.nh + r.nhi);
  // Sorting comes after the split, which keeps the two sets disjoint, and before the names and
  // sigmas are assigned, since those follow the position in the sorted list.
  std::sort(r.well_cell.begin(), r.well_cell.end());
  std::sort(r.pred_cell.begin(), r.pred_cell.end());
  r.reach_rows = split_rows(s.ny, r.nqt);
  r.west_rows = split_rows(s.ny, r.nqi);

  for (int k = 0; k < r.nh; ++k) {
    r.obsnam.push_back(cell_name("H_", r.aquifer, r.well_cell[k]));
    // Every fourth well is less precise, so the head weights are not all equal.
    r.sigma_h.push_back(k % 4 == 3 ? 0.25 : 0.1);
  }
  for (int k = 0; k < r.nqt; ++k) r.obsnam.push_back("Q_REACH" + std::to_string(k + 1));
  for (int c : r.pred_cell) r.gnam.push_back(cell_name("P_", r.aquifer, c));
  for (int k = 0; k < r.nqi; ++k) r.gnam.push_back("P_QWEST" + std::to_string(k + 1));
  for (int j = 0; j < r.npi; ++j) r.gnam.push_back("P_" + r.parnam[j]);
}

// Observed values, prior information and the true error covariance, with seeded errors.
void observe(Run& r) {
  // All noise comes from one generator in a fixed sequence: observations, single priors,
  // full-matrix priors. Adding or moving a draw changes all later values for the same seed.
  const std::vector<double> truth = generating_values(r);
  Normal noise(r.set.seed);
  std::vector<double> sq;
  for (int k = 0; k < r.nqt; ++k) sq.push_back(flow_sigma(truth[r.nh + k]));
  const Mat sigma_q = sequential_covariance(sq, 0.5);
  if (r.nqt > 0) {
    // The weight matrix and its symmetric root come from the same covariance; weight() applies the
    // root, so that squared weighted residuals sum to the quadratic form in wq.
    r.wq = inverse_spd(sigma_q);
    r.wq_sqrt = symmetric_power(sigma_q, -0.5);
  }
  r.vtrue = Mat(r.nobs, r.nobs);
  // Correlation between wells enters the true covariance only. The weighting divides each head by
  // its own sigma, and analyse measures what that neglect does to the intervals.
  for (int b = 0; b < r.nh; ++b)
    for (int a = 0; a < r.nh; ++a)
      r.vtrue(a, b) = r.sigma_h[a] * r.sigma_h[b] * head_correlation(r, r.well_cell[a], r.well_cell[b]);
  for (int b = 0; b < r.nqt; ++b)
    for (int a = 0; a < r.nqt; ++a) r.vtrue(r.nh + a, r.nh + b) = sigma_q(a, b);
  r.head_bias.assign(r.nobs, 0.0);
  for (int k = 0; k < r.nh; ++k) r.head_bias[k] = r.set.bias;
  std::vector<double> u(r.nobs);
  for (double& v : u) v = noise.next();
  // Multiplying independent unit errors by the Cholesky factor gives errors with covariance vtrue.
  const Mat l = r.nobs > 0 ? cholesky(r.vtrue) : Mat();
  const std::vector<double> err = l * u;
  for (int k = 0; k < r.nobs; ++k) r.yobs.push_back(truth[k] + r.head_bias[k] + err[k]);

  r.prm = Mat(r.npar, r.npri);
  for (int k = 0; k < r.npri; ++k) {
    double sigma;
    // The first prior equation constrains the difference of parameters 1 and 2, with the two
    // spreads combined as for independent errors: 0.5 and 0.5 give about 0.71. Later ones
    // constrain one parameter each, starting again at the first when there are more priors than
    // parameters.
    if (k == 0 && r.npar >= 2) {
      r.prm(0, k) = 1.0;
      r.prm(1, k) = -1.0;
      sigma = std::hypot(prior_sigma(r, 0), prior_sigma(r, 1));
      r.prinam.push_back("PR_DIF_1_2");
    } else {
      const int j = k % r.npar;
      r.prm(j, k) = 1.0;
      sigma = prior_sigma(r, j);
      r.prinam.push_back("PR_" + r.parnam[j]);
    }
    double value = 0.0;
    for (int j = 0; j < r.npar; ++j) value += r.prm(j, k) * r.beta_true[j];
    r.prior_value.push_back(value + sigma * noise.next());
    r.wp.push_back(1.0 / (sigma * sigma));
  }
  std::vector<double> sp;
  for (int m = 0; m < r.nprf; ++m) {
    // Full-matrix priors take the parameters from the last one backwards; nipr keeps one-based
    // numbers, so with five parameters it reads 5, 4, and so on. Users of nipr subtract 1.
    const int j = r.npar - 1 - m;
    r.nipr.push_back(j + 1);
    sp.push_back(prior_sigma(r, j));
    r.prinam.push_back("PF_" + r.parnam[j]);
  }
  if (r.nprf > 0) {
    const Mat sigma_p = sequential_covariance(sp, 0.5);
    r.wtp = inverse_spd(sigma_p);
    r.wtp_sqrt = symmetric_power(sigma_p, -0.5);
    std::vector<double> v(r.nprf);
    for (double& x : v) x = noise.next();
    const std::vector<double> pe = cholesky(sigma_p) * v;
    for (int m = 0; m < r.nprf; ++m) r.bpri.push_back(r.beta_true[r.nipr[m] - 1] + pe[m]);
  }

  // Interval weights and the true second moments of the prediction errors.
  r.cp = Mat(r.nobs, r.noint);
  for (int g = 0; g < r.noint; ++g) {
    double sigma;
    if (g < r.nhi) {
      sigma = 0.1;
      // Only predicted heads share errors with the observations, through the distance to each
      // well; for flows and parameters the column of cp stays zero.
      for (int k = 0; k < r.nh; ++k)
        r.cp(k, g) = sigma * r.sigma_h[k] * head_correlation(r, r.pred_cell[g], r.well_cell[k]);
    } else if (g < r.nhi + r.nqi) {
      // Here g already counts the predicted heads, so nobs + g lands on the west flow in the
      // simulated order.
      sigma = flow_sigma(truth[r.nobs + g]);
    } else {
      sigma = prior_sigma(r, g - r.nhi - r.nqi);
    }
    r.wg.push_back(1.0 / (sigma * sigma));
    r.vp.push_back(sigma * sigma);
  }
}

// The weighting S applied to a full regression vector (observations, then prior rows).
std::vector<double> weight(const Run& r, const std::vector<double>& v) {
  // Applies a linear, block-wise operator: heads, flows, single priors and full-matrix priors
  // never mix. The analysis relies on this when it passes columns with zero prior rows. The vector
  // must have NDAT entries.
  std::vector<double> w(r.ndat, 0.0);
  for (int k = 0; k < r.nh; ++k) w[k] = v[k] / r.sigma_h[k];
  for (int a = 0; a < r.nqt; ++a)
    for (int b = 0; b < r.nqt; ++b) w[r.nh + a] += r.wq_sqrt(a, b) * v[r.nh + b];
  for (int k = 0; k < r.npri; ++k) w[r.nobs + k] = v[r.nobs + k] * std::sqrt(r.wp[k]);
  const int o = r.nobs + r.npri;
  for (int a = 0; a < r.nprf; ++a)
    for (int b = 0; b < r.nprf; ++b) w[o + a] += r.wtp_sqrt(a, b) * v[o + b];
  return w;
}

// Simulated values of all regression rows: observations and prior equations.
std::vector<double> rows(const Run& r, const std::vector<double>& f, const std::vector<double>& b) {
  // Prior rows are linear combinations of the transformed parameters, in the same order as
  // observed_rows, so the two vectors can be subtracted entry by entry.
  std::vector<double> v(f.begin(), f.begin() + r.nobs);
  for (int k = 0; k < r.npri; ++k) {
    double s = 0.0;
    for (int j = 0; j < r.npar; ++j) s += r.prm(j, k) * b[j];
    v.push_back(s);
  }
  for (int m = 0; m < r.nprf; ++m) v.push_back(b[r.nipr[m] - 1]);
  return v;
}

// Sensitivities of all simulated quantities, by central differences: column j per parameter.
Mat sensitivities(const Run& r, const std::vector<double>& b) {
  Mat jac;
  for (int j = 0; j < r.npar; ++j) {
    // A linear model has no truncation error, so a long step only lessens rounding.
    const double h = (r.set.linear ? 0.1 : 1e-5) * (b[j] != 0.0 ? std::fabs(b[j]) : 1.0);
    std::vector<double> bp(b), bm(b);
    bp[j] += h;
    bm[j] -= h;
    const std::vector<double> fp = r.simulate(bp), fm = r.simulate(bm);
    if (j == 0) jac = Mat(static_cast<int>(fp.size()), r.npar);
    // Dividing by the difference of the two stored arguments rather than by 2h removes the
    // rounding made in forming them.
    for (int i = 0; i < jac.rows(); ++i) jac(i, j) = (fp[i] - fm[i]) / (bp[j] - bm[j]);
  }
  return jac;
}

// Weighted sensitivities of the regression rows.
Mat weighted_rows(const Run& r, const Mat& jac) {
  Mat xw(r.ndat, r.npar);
  for (int j = 0; j < r.npar; ++j) {
    std::vector<double> col(r.ndat, 0.0);
    for (int i = 0; i < r.nobs; ++i) col[i] = jac(i, j);
    // The derivative of a prior equation is its own coefficient, so these rows need no
    // differencing.
    for (int k = 0; k < r.npri; ++k) col[r.nobs + k] = r.prm(j, k);
    for (int m = 0; m < r.nprf; ++m) col[r.nobs + r.npri + m] = (r.nipr[m] - 1 == j) ? 1.0 : 0.0;
    col = weight(r, col);
    for (int i = 0; i < r.ndat; ++i) xw(i, j) = col[i];
  }
  return xw;
}

double sum_squares(const std::vector<double>& v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return s;
}

std::vector<double> weighted_residuals(const Run& r, const std::vector<double>& b) {
  const std::vector<double> y = r.observed_rows(), f = r.simulated_rows(b);
  std::vector<double> d(r.ndat);
  for (int i = 0; i < r.ndat; ++i) d[i] = y[i] - f[i];
  return weight(r, d);
}

// Levenberg-Marquardt least squares on the weighted residuals. Each iteration fixes the Jacobian
// and the normal matrix, then tries up to 30 dampings until a step does not raise the sum of
// squares.
void regress(Run& r) {
  std::vector<double> b(r.beta_true);
  // The start is moved off the true values, by +0.5 or -0.4 for log parameters and by 30 percent
  // for the others, so the fit has a distance to cover.
  for (int j = 0; j < r.npar; ++j) b[j] += r.ln[j] ? (j % 2 ? -0.4 : 0.5) : 0.3 * b[j];
  std::vector<double> e = weighted_residuals(r, b);
  double ss = sum_squares(e), mu = 1e-3;
  for (r.iterations = 1; r.iterations <= 100; ++r.iterations) {
    const Mat xw = weighted_rows(r, sensitivities(r, b));
    const Mat m = transpose(xw) * xw;
    const std::vector<double> g = transpose(xw) * e;
    bool accepted = false, small = false;
    for (int tries = 0; tries < 30 && !accepted; ++tries) {
      Mat a = m;
      // Damping scales the diagonal instead of adding a constant, so it acts alike on parameters
      // of very different size.
      for (int j = 0; j < r.npar; ++j) a(j, j) *= 1.0 + mu;
      const std::vector<double> step = solve_spd(a, g);
      small = true;
      // Each step is measured by the change it makes in the weighted residuals, which makes one
      // tolerance fit all parameters.
      for (int j = 0; j < r.npar; ++j) small = small && std::fabs(step[j]) * std::sqrt(m(j, j)) < 1e-9;
      std::vector<double> bn(b);
      for (int j = 0; j < r.npar; ++j) bn[j] += step[j];
      std::vector<double> en;
      double sn;
      try {
        en = weighted_residuals(r, bn);
        sn = sum_squares(en);
      } catch (const std::runtime_error&) {
        sn = INFINITY;  // a step that leaves the model unsolvable is rejected like one that fits worse
      }
      if (sn <= ss) {
        b = bn;
        e = en;
        ss = sn;
        mu *= 0.1;
        accepted = true;
      } else {
        // The added constant lets the damping grow again even if repeated successes have driven it
        // to almost nothing.
        mu = mu * 10.0 + 1e-12;
      }
      if (small) break;
    }
    // Ends on a negligible step, accepted or not, or when no damping gave an acceptable one; b
    // then still holds the best point found.
    if (small || !accepted) break;
  }
  r.beta = b;
}

void analyse(Run& r) {
  const std::vector<double> f = r.simulate(r.beta);
  const Mat jac = sensitivities(r, r.beta);
  r.fopt.assign(f.begin(), f.begin() + r.nobs);
  r.gopt.assign(f.begin() + r.nobs, f.end());
  // x and z hold parameters in rows, the transpose of jac.
  r.x = Mat(r.npar, r.nobs);
  r.z = Mat(r.npar, r.noint);
  for (int j = 0; j < r.npar; ++j) {
    for (int i = 0; i < r.nobs; ++i) r.x(j, i) = jac(i, j);
    for (int g = 0; g < r.noint; ++g) r.z(j, g) = jac(r.nobs + g, j);
  }
  r.e = weighted_residuals(r, r.beta);
  r.fw = weight(r, rows(r, f, r.beta));
  r.xw = weighted_rows(r, jac);
  r.varc = sum_squares(r.e) / (r.ndat - r.npar);
  r.normal = transpose(r.xw) * r.xw;
  const Mat minv = inverse_spd(r.normal);
  r.cov = Mat(r.npar, r.npar);
  for (int j = 0; j < r.npar; ++j)
    for (int i = 0; i < r.npar; ++i) r.cov(i, j) = r.varc * minv(i, j);
  r.fcrit = f_quantile(0.95, r.npar, r.ndat - r.npar);
  // The square root of F with 1 and n degrees of freedom is the two-sided 95 percent Student t
  // value.
  r.tcrit = std::sqrt(f_quantile(0.95, 1, r.ndat - r.npar));

  const Eigen eig = eigen_symmetric(r.cov);
  for (int k = 0; k < r.npar; ++k)
    for (double sign : {1.0, -1.0}) {
      // These points are the ends of the principal axes of the linear confidence ellipsoid, where
      // the quadratic form in the inverse covariance equals NPAR * fcrit; there are two per
      // parameter.
      const double len = sign * std::sqrt(r.npar * r.fcrit * eig.values[k]);
      std::vector<double> b(r.beta);
      for (int j = 0; j < r.npar; ++j) b[j] += len * eig.vectors(j, k);
      r.region_samples.push_back(b);
    }

  // Weighted true covariance of the observation errors and the hat matrix.
  Mat vw(r.nobs, r.nobs);
  // Two passes form S V S': the first weights the columns of V, the transpose turns the result
  // round, and the second pass weights the other side.
  for (int c = 0; c < r.nobs; ++c) {
    std::vector<double> col(r.ndat, 0.0);
    for (int i = 0; i < r.nobs; ++i) col[i] = r.vtrue(i, c);
    col = weight(r, col);
    for (int i = 0; i < r.nobs; ++i) vw(i, c) = col[i];
  }
  vw = transpose(vw);
  for (int c = 0; c < r.nobs; ++c) {
    std::vector<double> col(r.ndat, 0.0);
    for (int i = 0; i < r.nobs; ++i) col[i] = vw(i, c);
    col = weight(r, col);
    for (int i = 0; i < r.nobs; ++i) vw(i, c) = col[i];
  }
  const Mat dmat = minv * transpose(r.xw);  // NPAR x NDAT
  const Mat hat = r.xw * dmat;
  const int nprt = r.npri + r.nprf;
  double trv = 0.0, trvh = 0.0, trp = 0.0, dfu = r.nobs, dfc = r.nobs;
  for (int i = 0; i < r.nobs; ++i) {
    trv += vw(i, i);
    dfu -= hat(i, i);
    for (int k = 0; k < r.nobs; ++k) {
      trvh += vw(i, k) * hat(k, i);
      dfc -= hat(i, k);
    }
  }
  for (int i = r.nobs; i < r.ndat; ++i) trp += hat(i, i);
  // If the weights are the inverse of the true covariance, vw is the identity, trvh + trp is the
  // trace of the hat matrix, NPAR, and bfac, afac and fac are all 1. Departures from 1 measure
  // wrong weights.
  const double bfac = (trv + nprt) / r.ndat;
  const double afac = (trp + trvh) / (bfac * r.npar);
  const double fac = (r.ndat - r.npar) / (r.ndat - r.npar * afac);
  r.cr = fac * afac;
  // dfu - dfc is the sum of the off-diagonal hat entries. With unit weighted variances and one
  // common correlation c, afac is 1 + c * (dfu - dfc) / NPAR, so this expression returns c.
  r.ec = r.set.ec_auto ? r.npar * (afac - 1.0) / (dfu - dfc) : r.set.ec;
  // Rounding leaves a trace of correlation where the errors have none.
  if (r.set.ec_auto) r.ec = r.ec < 1e-9 ? 0.0 : std::min(r.ec, 1.0);

  for (int g = 0; g < r.noint; ++g) {
    std::vector<double> zg(r.npar);
    for (int j = 0; j < r.npar; ++j) zg[j] = r.z(j, g);
    const std::vector<double> d = minv * zg;
    double zd = 0.0;
    for (int j = 0; j < r.npar; ++j) zd += zg[j] * d[j];
    const bool predict = r.set.ityp == 2;
    // A prediction interval adds the error variance of the predicted quantity itself; a confidence
    // interval has only the part from the parameters.
    const double zcz = zd + (predict ? 1.0 / r.wg[g] : 0.0);
    for (double sign : {1.0, -1.0}) {
      std::vector<double> b(r.beta);
      // Moves along the direction that changes prediction g most for a given loss of fit. Without
      // the added variance, the linear change in the prediction is tcrit * sqrt(varc * zd).
      for (int j = 0; j < r.npar; ++j) b[j] += sign * r.tcrit * std::sqrt(r.varc / zcz) * d[j];
      r.interval_samples.push_back(b);
    }
    // Every other interval carries its correction factor.
    double cc = 0.0;
    // Odd intervals keep a factor of zero; even ones get the ratio of the variance under the true
    // covariance to the one the weights imply.
    if (g % 2 == 0) {
      std::vector<double> q(r.ndat, 0.0);
      for (int i = 0; i < r.ndat; ++i)
        for (int j = 0; j < r.npar; ++j) q[i] += zg[j] * dmat(j, i);
      double ve = 0.0, vt = 0.0;
      for (int i = 0; i < r.ndat; ++i) ve += q[i] * q[i];
      // Weighted prior errors count as independent with unit variance, so their part is a plain
      // sum of squares; only observations go through vw.
      for (int i = r.nobs; i < r.ndat; ++i) vt += q[i] * q[i];
      for (int i = 0; i < r.nobs; ++i)
        for (int k = 0; k < r.nobs; ++k) vt += q[i] * vw(i, k) * q[k];
      if (predict) {
        std::vector<double> cpg(r.ndat, 0.0);
        for (int i = 0; i < r.nobs; ++i) cpg[i] = r.cp(i, g);
        cpg = weight(r, cpg);
        double ucp = 0.0;
        // Errors shared between a prediction and the observations partly cancel, hence the
        // covariance is subtracted twice below.
        for (int i = 0; i < r.nobs; ++i) ucp += q[i] * cpg[i];
        cc = fac * ((vt - 2.0 * ucp) / bfac + r.vp[g]) / (1.0 / r.wg[g] + ve);
      } else {
        cc = fac * vt / (ve * bfac);
      }
    }
    r.cc.push_back(cc);
  }
}

}  // namespace

std::vector<double> Run::simulated_rows(const std::vector<double>& b) const { return rows(*this, simulate(b), b); }

// The order, observations, single priors, full-matrix priors, must stay that of rows() and
// weight().
std::vector<double> Run::observed_rows() const {
  std::vector<double> y(yobs);
  y.insert(y.end(), prior_value.begin(), prior_value.end());
  y.insert(y.end(), bpri.begin(), bpri.end());
  return y;
}

Run calibrate(const Settings& s) {
  Run r;
  r.set = s;
  setup(r);
  observe(r);
  scale_errors(r);
  add_gross_errors(r);
  regress(r);
  analyse(r);
  return r;
}

}  // namespace example

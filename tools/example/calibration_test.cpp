// Tests of the synthetic calibration: the weighting, the optimum, the
// sensitivities, the covariance, the samples of the confidence region and of
// the intervals, and the correction factors. The expected values are worked
// out here from the public members of the run with dense matrices, apart from
// the tool's own loops.

#include "tools/example/calibration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace example {
namespace {

// The weight matrix S of all regression rows, NDAT x NDAT.
Mat weight_matrix(const example::Run& r) {
  Mat s(r.ndat, r.ndat);
  for (int k = 0; k < r.nh; ++k) s(k, k) = 1.0 / r.sigma_h[k];
  for (int a = 0; a < r.nqt; ++a)
    for (int b = 0; b < r.nqt; ++b) s(r.nh + a, r.nh + b) = r.wq_sqrt(a, b);
  for (int k = 0; k < r.npri; ++k) s(r.nobs + k, r.nobs + k) = std::sqrt(r.wp[k]);
  const int o = r.nobs + r.npri;
  for (int a = 0; a < r.nprf; ++a)
    for (int b = 0; b < r.nprf; ++b) s(o + a, o + b) = r.wtp_sqrt(a, b);
  return s;
}

// The weighted residuals with the dense weight matrix.
std::vector<double> residuals(const example::Run& r, const std::vector<double>& b) {
  std::vector<double> y = r.observed_rows();
  const std::vector<double> f = r.simulated_rows(b);
  for (int i = 0; i < r.ndat; ++i) y[i] -= f[i];
  return weight_matrix(r) * y;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double quad(const Mat& m, const std::vector<double>& d) { return dot(d, m * d); }

std::vector<double> minus(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> d(a);
  for (size_t i = 0; i < d.size(); ++i) d[i] -= b[i];
  return d;
}

std::vector<double> column(const Mat& m, int j) {
  std::vector<double> c(m.rows());
  for (int i = 0; i < m.rows(); ++i) c[i] = m(i, j);
  return c;
}

// Central differences of the model, step h_j = rel |b_j|.
Mat finite_differences(const example::Run& r, const std::vector<double>& b, double rel) {
  const int n = static_cast<int>(r.simulate(b).size());
  Mat d(n, r.npar);
  for (int j = 0; j < r.npar; ++j) {
    std::vector<double> bp(b), bm(b);
    const double h = rel * std::max(std::fabs(b[j]), 1e-12);
    bp[j] += h;
    bm[j] -= h;
    const std::vector<double> fp = r.simulate(bp), fm = r.simulate(bm);
    for (int i = 0; i < n; ++i) d(i, j) = (fp[i] - fm[i]) / (2.0 * h);
  }
  return d;
}

Settings settings(bool linear, double corr = 0.0, unsigned seed = 1, int ityp = 1) {
  Settings s;
  s.linear = linear;
  s.corr = corr;
  s.seed = seed;
  s.ityp = ityp;
  return s;
}

// The calibrations the tests look at, each computed once.
const example::Run& example_run() {  // the committed example: --corr 1.5 --krdcv 1
  static const example::Run r = [] {
    Settings s = settings(false, 1.5);
    s.krdcv = 1;
    return calibrate(s);
  }();
  return r;
}
const example::Run& independent_run() {
  static const example::Run r = calibrate(settings(false));
  return r;
}
const example::Run& linear_run() {
  static const example::Run r = calibrate(settings(true, 1.5));
  return r;
}
const example::Run& prediction_run() {
  static const example::Run r = calibrate(settings(false, 0.0, 3, 2));
  return r;
}

std::vector<const example::Run*> all_runs() {
  return {&example_run(), &independent_run(), &linear_run(), &prediction_run()};
}

TEST(Calibration, SizesAndNames) {
  const example::Run& r = example_run();
  EXPECT_EQ(r.npar, 5);
  EXPECT_EQ(r.nobs, 34);
  EXPECT_EQ(r.ndat, 38);
  EXPECT_EQ(r.noint, 7);
  EXPECT_EQ(r.parnam, (std::vector<std::string>{"K_ZONE1", "K_ZONE2", "K_ZONE3", "RECHARGE", "RIV_COND"}));
  EXPECT_EQ(r.ln, (std::vector<int>{1, 1, 1, 0, 1}));
  const std::vector<double> u = r.untransformed(r.beta_true);
  const std::vector<double> want = {8.0, 25.0, 3.0, 4e-4, 150.0};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(u[j], want[j], 1e-12 * want[j]);
  ASSERT_EQ(r.well_cell.size(), 30u);
  for (int k = 0; k < 30; ++k) {
    const int c = r.well_cell[k];
    EXPECT_NE(c % 12, 0) << "a well in the fixed-head column";
    char name[32];
    std::snprintf(name, sizeof name, "H_R%02dC%02d", c / 12 + 1, c % 12 + 1);
    EXPECT_EQ(r.obsnam[k], name);
    EXPECT_DOUBLE_EQ(r.sigma_h[k], k % 4 == 3 ? 0.25 : 0.1);
  }
  for (int c : r.pred_cell) EXPECT_EQ(std::count(r.well_cell.begin(), r.well_cell.end(), c), 0);
  const example::Run& l = linear_run();
  EXPECT_EQ(l.parnam, (std::vector<std::string>{"RCH_ZONE1", "RCH_ZONE2", "RCH_ZONE3", "HEAD_WEST"}));
  EXPECT_EQ(l.untransformed(l.beta), l.beta);
}

struct BadCase {
  const char* what;
  Settings s;
};

TEST(Calibration, RejectsImpossibleSizes) {
  auto with = [](auto f) {
    Settings s;
    f(s);
    return s;
  };
  const BadCase cases[] = {
      {"2 columns", with([](Settings& s) { s.nx = 2; })},
      {"no rows", with([](Settings& s) { s.ny = 0; })},
      {"7 zones", with([](Settings& s) { s.zones = 7; })},
      {"no zones", with([](Settings& s) { s.zones = 0; })},
      {"negative count", with([](Settings& s) { s.npri = -1; })},
      {"too many wells", with([](Settings& s) { s.heads = 86; })},  // 88 active cells, 3 predictions
      {"more reaches than rows", with([](Settings& s) { s.flows = 9; })},
      {"more west segments than rows", with([](Settings& s) { s.nqi = 9; })},
      {"more full priors than parameters", with([](Settings& s) { s.nprf = 6; })},
      {"more parameter intervals than parameters", with([](Settings& s) { s.npi = 6; })},
      {"NDAT = NPAR", with([](Settings& s) {
         s.heads = 1;
         s.flows = 1;
         s.npri = 1;
         s.nprf = 2;
       })},
  };
  for (const BadCase& c : cases) EXPECT_THROW(calibrate(c.s), std::invalid_argument) << c.what;
}

TEST(Calibration, SimulatedFlowsBalanceTheRecharge) {
  // The reaches and the west segments each cover all rows: their flows add up
  // to the recharge of the 11 x 8 active cells.
  const example::Run& r = example_run();
  const std::vector<double> f = r.simulate(r.beta_true);
  double out = 0.0;
  for (int k = 0; k < r.nqt; ++k) out += f[r.nh + k];
  for (int k = 0; k < r.nqi; ++k) out += f[r.nobs + r.nhi + k];
  EXPECT_NEAR(out, 4e-4 * 500.0 * 500.0 * 88, 1e-8 * out);
  // The parameters of interest are the first parameters themselves.
  const std::vector<double> g = r.simulate(r.beta);
  for (int j = 0; j < r.npi; ++j) EXPECT_EQ(g[r.nobs + r.nhi + r.nqi + j], r.beta[j]);
}

TEST(Calibration, WeightsAreTheInverseAssumedCovariances) {
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    // Flows: sigma = 8 % of the true gain + 10 m3/d, correlation 0.5 between neighbours.
    const std::vector<double> truth = r.simulate(r.beta_true);
    Mat vq(r.nqt, r.nqt);
    for (int a = 0; a < r.nqt; ++a)
      for (int b = 0; b < r.nqt; ++b) {
        const double sa = 0.08 * std::fabs(truth[r.nh + a]) + 10.0, sb = 0.08 * std::fabs(truth[r.nh + b]) + 10.0;
        vq(a, b) = sa * sb * std::pow(0.5, std::abs(a - b));
        EXPECT_NEAR(r.vtrue(r.nh + a, r.nh + b), vq(a, b), 1e-12 * vq(a, b));
      }
    for (int a = 0; a < r.nqt; ++a)
      for (int b = 0; b < r.nqt; ++b) {
        EXPECT_NEAR((r.wq * vq)(a, b), a == b ? 1.0 : 0.0, 1e-12);
        EXPECT_NEAR((r.wq_sqrt * r.wq_sqrt)(a, b), r.wq(a, b), 1e-12 * r.wq(a, a));
        EXPECT_NEAR((r.wq_sqrt * vq * r.wq_sqrt)(a, b), a == b ? 1.0 : 0.0, 1e-12);
      }
    // Heads: sigma_a sigma_b exp(-distance / L).
    for (int a = 0; a < r.nh; ++a)
      for (int b = 0; b < r.nh; ++b) {
        const int ca = r.well_cell[a], cb = r.well_cell[b];
        const double dist = std::hypot(ca % r.set.nx - cb % r.set.nx, ca / r.set.nx - cb / r.set.nx);
        const double rho = a == b ? 1.0 : (r.set.corr > 0.0 ? std::exp(-dist / r.set.corr) : 0.0);
        EXPECT_NEAR(r.vtrue(a, b), r.sigma_h[a] * r.sigma_h[b] * rho, 1e-15);
      }
    for (int a = 0; a < r.nh; ++a)
      for (int b = r.nh; b < r.nobs; ++b) EXPECT_EQ(r.vtrue(a, b), 0.0);
    // Full-matrix priors: the inverse of their covariance, correlation 0.5.
    Mat vp(r.nprf, r.nprf);
    for (int a = 0; a < r.nprf; ++a)
      for (int b = 0; b < r.nprf; ++b) {
        auto sig = [&](int m) {
          const int j = r.nipr[m] - 1;
          return r.ln[j] || (r.set.linear && j == r.npar - 1) ? 0.5 : 0.3 * std::fabs(r.beta_true[j]);
        };
        vp(a, b) = sig(a) * sig(b) * std::pow(0.5, std::abs(a - b));
      }
    for (int a = 0; a < r.nprf; ++a)
      for (int b = 0; b < r.nprf; ++b) {
        EXPECT_NEAR((r.wtp * vp)(a, b), a == b ? 1.0 : 0.0, 1e-12);
        EXPECT_NEAR((r.wtp_sqrt * vp * r.wtp_sqrt)(a, b), a == b ? 1.0 : 0.0, 1e-12);
      }
  }
}

TEST(Calibration, ResidualsAndWeightedValuesAtTheOptimum) {
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    const std::vector<double> e = residuals(r, r.beta);
    ASSERT_EQ(r.e.size(), e.size());
    for (int i = 0; i < r.ndat; ++i) EXPECT_NEAR(r.e[i], e[i], 1e-9 * (1.0 + std::fabs(e[i]))) << "row " << i;
    const std::vector<double> fw = weight_matrix(r) * r.simulated_rows(r.beta);
    for (int i = 0; i < r.ndat; ++i) EXPECT_NEAR(r.fw[i], fw[i], 1e-12 * (1.0 + std::fabs(fw[i]))) << "row " << i;
    const std::vector<double> f = r.simulate(r.beta);
    for (int i = 0; i < r.nobs; ++i) EXPECT_EQ(r.fopt[i], f[i]);
    for (int g = 0; g < r.noint; ++g) EXPECT_EQ(r.gopt[g], f[r.nobs + g]);
    EXPECT_NEAR(r.varc, dot(e, e) / (r.ndat - r.npar), 1e-12 * r.varc);
  }
}

TEST(Calibration, SensitivitiesAgreeWithFiniteDifferencesOfTheModel) {
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    const Mat fd = finite_differences(r, r.beta, 1e-4);
    for (int j = 0; j < r.npar; ++j) {
      double scale = 0.0;
      for (int i = 0; i < fd.rows(); ++i) scale = std::max(scale, std::fabs(fd(i, j)));
      ASSERT_GT(scale, 0.0);
      for (int i = 0; i < r.nobs; ++i) EXPECT_NEAR(r.x(j, i), fd(i, j), 1e-6 * scale) << r.parnam[j] << " obs " << i;
      for (int g = 0; g < r.noint; ++g)
        EXPECT_NEAR(r.z(j, g), fd(r.nobs + g, j), 1e-6 * scale) << r.parnam[j] << " interval " << g;
    }
  }
}

TEST(Calibration, SensitivitiesObeyTheMassBalance) {
  // Total outflow = recharge of the active cells: its derivative is the
  // recharged area for the recharge and zero for conductivities, riverbed and west head.
  const double area = 500.0 * 500.0;
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    std::vector<double> dout(r.npar, 0.0), scale(r.npar, 0.0);
    for (int j = 0; j < r.npar; ++j) {
      for (int k = 0; k < r.nqt; ++k) dout[j] += r.x(j, r.nh + k);
      for (int k = 0; k < r.nqi; ++k) dout[j] += r.z(j, r.nhi + k);
      for (int k = 0; k < r.nqt; ++k) scale[j] += std::fabs(r.x(j, r.nh + k));
    }
    const int nz = r.aquifer.zones();
    for (int j = 0; j < r.npar; ++j) {
      double want = 0.0;
      if (r.set.linear && j < nz) {
        for (int jj = 0; jj < r.set.ny; ++jj)
          for (int i = 1; i < r.set.nx; ++i) want += r.aquifer.zone(i, jj) == j ? area : 0.0;
      } else if (!r.set.linear && j == nz) {
        want = area * (r.set.nx - 1) * r.set.ny;
      }
      EXPECT_NEAR(dout[j], want, 1e-6 * (scale[j] + want)) << r.parnam[j];
    }
    // Recharge raises every head; in the linear model a higher west head raises every head by less.
    for (int i = 0; i < r.nh; ++i) {
      if (r.set.linear) {
        EXPECT_GT(r.x(nz, i), 0.0);
        EXPECT_LT(r.x(nz, i), 1.0);
        for (int z = 0; z < nz; ++z) EXPECT_GE(r.x(z, i), 0.0);
      } else {
        EXPECT_GT(r.x(nz, i), 0.0);
      }
    }
  }
}

TEST(Calibration, WeightedSensitivitiesNormalMatrixAndCovariance) {
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    // Xw = S [X^T; coefficients of the prior equations; unit rows of the prior values].
    Mat j(r.ndat, r.npar);
    for (int c = 0; c < r.npar; ++c) {
      for (int i = 0; i < r.nobs; ++i) j(i, c) = r.x(c, i);
      for (int k = 0; k < r.npri; ++k) j(r.nobs + k, c) = r.prm(c, k);
      for (int m = 0; m < r.nprf; ++m) j(r.nobs + r.npri + m, c) = r.nipr[m] - 1 == c ? 1.0 : 0.0;
    }
    const Mat xw = weight_matrix(r) * j;
    for (int c = 0; c < r.npar; ++c) {
      double scale = 0.0;
      for (int i = 0; i < r.ndat; ++i) scale = std::max(scale, std::fabs(xw(i, c)));
      for (int i = 0; i < r.ndat; ++i) EXPECT_NEAR(r.xw(i, c), xw(i, c), 1e-12 * scale) << "row " << i << " col " << c;
    }
    const Mat m = transpose(xw) * xw;
    const Mat prod = r.cov * m;
    for (int a = 0; a < r.npar; ++a)
      for (int b = 0; b < r.npar; ++b) {
        EXPECT_NEAR(r.normal(a, b), m(a, b), 1e-10 * std::sqrt(m(a, a) * m(b, b)));
        EXPECT_NEAR(r.cov(a, b), r.cov(b, a), 1e-14 * std::sqrt(r.cov(a, a) * r.cov(b, b)));
        // COV M = VARC I.
        EXPECT_NEAR(prod(a, b) / r.varc, a == b ? 1.0 : 0.0, 1e-8 * std::sqrt(r.cov(a, a) * m(b, b)) / r.varc);
      }
  }
}

TEST(Calibration, OptimumIsAStationaryMinimum) {
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    // Gradient of e^T e: -2 Xw^T e, zero at the optimum.
    const double ne = std::sqrt(dot(r.e, r.e));
    for (int j = 0; j < r.npar; ++j)
      EXPECT_LT(std::fabs(dot(column(r.xw, j), r.e)), 1e-7 * ne * std::sqrt(r.normal(j, j))) << r.parnam[j];
    // Along every principal axis the sum of squares rises, by d^T M d to first order.
    const double ss = dot(r.e, r.e);
    const Eigen eig = eigen_symmetric(r.cov);
    for (int k = 0; k < r.npar; ++k)
      for (double sign : {1.0, -1.0}) {
        std::vector<double> b(r.beta), d(r.npar);
        for (int i = 0; i < r.npar; ++i) {
          d[i] = sign * 0.01 * std::sqrt(eig.values[k]) * eig.vectors(i, k);
          b[i] += d[i];
        }
        const std::vector<double> e = residuals(r, b);
        const double rise = dot(e, e) - ss, want = quad(r.normal, d);
        EXPECT_GT(rise, 0.0);
        EXPECT_NEAR(rise, want, 0.05 * want) << "axis " << k;
      }
    EXPECT_LE(ss, dot(residuals(r, r.beta_true), residuals(r, r.beta_true)));
    EXPECT_GE(r.iterations, 2);
    EXPECT_LE(r.iterations, 100);
  }
}

TEST(Calibration, LinearModelOptimumIsTheLeastSquaresSolution) {
  // For a model linear in its parameters e(b) = e(b0) - Xw (b - b0) exactly,
  // so the optimum is b0 + M^-1 Xw^T e(b0) from any b0: one Gauss-Newton step.
  const example::Run& r = linear_run();
  for (const std::vector<double>& b0 : {r.beta_true, r.region_samples[0], r.interval_samples[3]}) {
    const std::vector<double> e0 = residuals(r, b0);
    std::vector<double> g(r.npar);
    for (int j = 0; j < r.npar; ++j) g[j] = dot(column(r.xw, j), e0);
    const std::vector<double> step = solve_spd(r.normal, g);
    for (int j = 0; j < r.npar; ++j)
      EXPECT_NEAR(r.beta[j], b0[j] + step[j], 1e-7 / std::sqrt(r.normal(j, j))) << r.parnam[j];
  }
  // And the linear model is linear: the residuals at b0 + d are e(b0) - Xw d.
  std::vector<double> d(r.npar);
  for (int j = 0; j < r.npar; ++j) d[j] = (j % 2 ? -1.0 : 2.0) / std::sqrt(r.normal(j, j));
  std::vector<double> b(r.beta);
  for (int j = 0; j < r.npar; ++j) b[j] += d[j];
  const std::vector<double> e = residuals(r, b), xd = r.xw * d;
  for (int i = 0; i < r.ndat; ++i) EXPECT_NEAR(e[i], r.e[i] - xd[i], 1e-7);
}

TEST(Calibration, EstimatesLieWithinTheirConfidenceLimitsOfTheTruth) {
  // With the weights the inverse of the true error covariance, the estimates
  // differ from the true values by a few of their standard errors at most.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u})
    for (bool linear : {false, true}) {
      const example::Run r = calibrate(settings(linear, 0.0, seed));
      for (int j = 0; j < r.npar; ++j)
        EXPECT_LT(std::fabs(r.beta[j] - r.beta_true[j]), 4.5 * std::sqrt(r.cov(j, j)))
            << "seed " << seed << " " << r.parnam[j];
    }
}

TEST(Calibration, ConfidenceRegionSamplesLieOnItsBoundary) {
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    EXPECT_DOUBLE_EQ(r.fcrit, f_quantile(0.95, r.npar, r.ndat - r.npar));
    EXPECT_DOUBLE_EQ(r.tcrit * r.tcrit, f_quantile(0.95, 1, r.ndat - r.npar));
    ASSERT_EQ(r.region_samples.size(), static_cast<size_t>(2 * r.npar));
    const double target = r.npar * r.varc * r.fcrit;
    std::vector<std::vector<double>> d;
    for (const auto& b : r.region_samples) d.push_back(minus(b, r.beta));
    for (int k = 0; k < 2 * r.npar; ++k) EXPECT_NEAR(quad(r.normal, d[k]), target, 1e-9 * target) << "sample " << k;
    for (int k = 0; k < r.npar; ++k) {
      // Pairs at opposite ends of the principal axes, which are conjugate: d_k^T M d_l = 0.
      for (int j = 0; j < r.npar; ++j)
        EXPECT_NEAR(d[2 * k][j], -d[2 * k + 1][j], 1e-12 * (1.0 + std::fabs(d[2 * k][j])));
      for (int l = k + 1; l < r.npar; ++l) EXPECT_NEAR(dot(d[2 * k], r.normal * d[2 * l]), 0.0, 1e-6 * target);
    }
  }
}

TEST(Calibration, IntervalSamplesMaximizeTheirVariableOnTheEllipsoid) {
  // d = +- t (VARC / ZCZ)^1/2 M^-1 z: M d is parallel to z, d^T M d = t^2 VARC ZD / ZCZ
  // with ZD = z^T M^-1 z, ZCZ = ZD (+ 1/wg for predictions), and z^T d = +- t (VARC / ZCZ)^1/2 ZD.
  for (const example::Run* p : all_runs()) {
    const example::Run& r = *p;
    ASSERT_EQ(r.interval_samples.size(), static_cast<size_t>(2 * r.noint));
    for (int g = 0; g < r.noint; ++g) {
      const std::vector<double> z = column(r.z, g);
      const double zd = dot(z, solve_spd(r.normal, z));
      const double zcz = zd + (r.set.ityp == 2 ? 1.0 / r.wg[g] : 0.0);
      const double amp = r.tcrit * std::sqrt(r.varc / zcz);
      for (int s = 0; s < 2; ++s) {
        const double sign = s == 0 ? 1.0 : -1.0;
        const std::vector<double> d = minus(r.interval_samples[2 * g + s], r.beta);
        const std::vector<double> md = r.normal * d;
        for (int j = 0; j < r.npar; ++j)
          EXPECT_NEAR(md[j], sign * amp * z[j], 1e-8 * amp * std::sqrt(dot(z, z))) << "interval " << g;
        const double t2v = r.tcrit * r.tcrit * r.varc * zd / zcz;
        EXPECT_NEAR(quad(r.normal, d), t2v, 1e-9 * t2v);
        EXPECT_NEAR(dot(z, d), sign * amp * zd, 1e-9 * amp * zd);
      }
    }
  }
}

TEST(Calibration, CorrectionFactorsAreOneWhenTheWeightsAreRight) {
  // Uncorrelated head errors: S V S = I, so B = 1, A = tr H / NPAR = 1, FAC = 1,
  // CR = 1, CC = 1 (the prediction moments of distinct cells vanish) and no effective correlation.
  for (const example::Run* p : {&independent_run(), &prediction_run()}) {
    const example::Run& r = *p;
    EXPECT_NEAR(r.cr, 1.0, 1e-9);
    EXPECT_EQ(r.ec, 0.0);
    ASSERT_EQ(r.cc.size(), static_cast<size_t>(r.noint));
    for (int g = 0; g < r.noint; ++g) {
      if (g % 2 == 0) EXPECT_NEAR(r.cc[g], 1.0, 1e-9) << "interval " << g;
      else EXPECT_EQ(r.cc[g], 0.0) << "interval " << g;
    }
  }
}

TEST(Calibration, CorrectionFactorsOfCorrelatedHeadErrors) {
  for (const example::Run* p : {&example_run(), &linear_run()}) {
    const example::Run& r = *p;
    const Mat s = weight_matrix(r);
    Mat v(r.ndat, r.ndat);  // the true covariance of the observation rows, zero for the prior rows
    for (int i = 0; i < r.nobs; ++i)
      for (int k = 0; k < r.nobs; ++k) v(i, k) = r.vtrue(i, k);
    const Mat vw = s * v * s;
    const Mat minv = inverse_spd(transpose(r.xw) * r.xw);
    const Mat hat = r.xw * minv * transpose(r.xw);
    const int nprt = r.npri + r.nprf;
    double trv = 0.0, trh = 0.0, trvh = 0.0;
    for (int i = 0; i < r.nobs; ++i) trv += vw(i, i);
    for (int i = r.nobs; i < r.ndat; ++i) trh += hat(i, i);
    const Mat vh = vw * hat;
    for (int i = 0; i < r.nobs; ++i) trvh += vh(i, i);
    const double b = (trv + nprt) / r.ndat;
    const double a = (trh + trvh) / (b * r.npar);
    const double fac = (r.ndat - r.npar) / (r.ndat - r.npar * a);
    EXPECT_NEAR(r.cr, fac * a, 1e-9 * fac * a);
    EXPECT_GT(std::fabs(r.cr - 1.0), 1e-3);  // the correlation matters here
    EXPECT_GT(r.ec, 0.0);
    EXPECT_LE(r.ec, 1.0);
    for (int g = 0; g < r.noint; ++g) {
      if (g % 2) {
        EXPECT_EQ(r.cc[g], 0.0);
        continue;
      }
      const std::vector<double> q = r.xw * (minv * column(r.z, g));
      std::vector<double> qp(q);
      for (int i = 0; i < r.nobs; ++i) qp[i] = 0.0;
      const double xi = (dot(qp, qp) + quad(vw, q) - quad(vw, qp)) / (dot(q, q) * b);
      EXPECT_NEAR(r.cc[g], fac * xi, 1e-9 * fac * xi) << "interval " << g;
    }
  }
}

}  // namespace
}  // namespace example

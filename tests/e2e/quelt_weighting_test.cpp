// Correlated simulated errors in whole runs of the residual analysis: the
// square root S of the error covariance V is weighted from the left, Ws S with
// Ws = diag(W, WQ), so the simulated errors Ws S z have the covariance
// Ws V Ws' of the weighted observation errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dense.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::right;

using taltest::RunResult;
using taltest::TempDir;

using taltest::Matrix;
using taltest::multiply;
using taltest::transpose;

std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Values in fields of `width` columns, `per_line` to a line.
std::string fields(const std::vector<double>& v, size_t width, size_t per_line) {
  std::string out;
  for (size_t k = 0; k < v.size(); ++k) {
    out += right(number(v[k]), width);
    if ((k + 1) % per_line == 0 || k + 1 == v.size()) out += "\n";
  }
  return out;
}

struct Case {
  int npar = 1, nh = 0, nqt = 0, nsets = 0, iseed = -1, krdet = 0;
  double cov = 0;            // the one parameter's variance
  std::vector<double> w, x;  // square-root head weights; sensitivities
  Matrix wq, v;              // other-observation weights; error covariance
  std::vector<double> et;    // mean true errors (KRDET on when given)

  int nobs() const { return nh + nqt; }
  // The data sets of a run with NPAR = 1, no prior equations, VARC = VART = 1
  // and the simulated sets printed.
  void write(const TempDir& dir) const {
    dir.write("run.nam", "OBS 8 run.obs\n");
    dir.write("run.obs", "case\n");
    std::string ws;
    for (int i = 0; i < nobs(); ++i)
      ws += right(number(1.0 + i), 15) + " " + right(number(0.1 * (i % 3 - 1)), 15) + " " + right("1", 5) + "  o" +
            std::to_string(i + 1) + "\n";
    dir.write("case._ws", ws);
    std::string rs;
    for (int c : {npar, nobs(), nh, nqt, 0, 0, nsets}) rs += right(std::to_string(c), 5);
    rs += right(std::to_string(iseed), 10) + right("1.0", 25) + right("1.0", 10);
    for (int s : {0, 1, et.empty() ? 0 : 1, 1}) rs += right(std::to_string(s), 5);
    rs += "\nPAR1\n" + right(number(cov), 25) + "\n";
    if (nh > 0) rs += fields(w, 15, 16);
    for (const auto& row : wq) rs += fields(row, 15, 16);
    for (double s : x) rs += fields({s}, 15, 16);
    for (double e : et) rs += number(e) + " ";
    if (!et.empty()) rs += "\n";
    for (const auto& row : v) {
      for (double e : row) rs += number(e) + " ";
      rs += "\n";
    }
    dir.write("case._rs", rs);
  }
};

// The simulated weighted residuals of every set (report block 10), in reading
// order, from the printed entries "number name value".
std::vector<std::vector<double>> simulated_sets(const std::string& report, size_t ndat) {
  std::vector<std::vector<double>> sets;
  std::istringstream in(report);
  std::string line;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.find("  NO.     NAME          G") != std::string::npos) {
      in_block = true;
      sets.emplace_back(ndat, NAN);
      continue;
    }
    if (!in_block) continue;
    if (line.empty()) {
      in_block = false;
      continue;
    }
    std::istringstream words(line);
    size_t k;
    std::string name, value;
    while (words >> k >> name >> value) sets.back().at(k - 1) = std::stod(value);
  }
  return sets;
}

// Ws = diag(W, WQ): the weighting of the observation errors.
Matrix error_weighting(const Case& r) {
  const size_t n = static_cast<size_t>(r.nobs()), nh = static_cast<size_t>(r.nh);
  Matrix ws(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < nh; ++i) ws[i][i] = r.w[i];
  for (size_t q = 0; q < r.wq.size(); ++q)
    for (size_t k = 0; k < r.wq.size(); ++k) ws[nh + q][nh + k] = r.wq[q][k];
  return ws;
}

// The normal deviates of the run's generator, from its description: a
// subtractive generator over 55 whole numbers below 4000000, and pairs of
// uniform numbers turned into deviates by the polar method, the second of a
// pair handed out first.
class Deviates {
 public:
  explicit Deviates(int seed) {
    double m = 1618033.0 - std::abs(seed);
    m -= std::trunc(static_cast<float>(m / kModulus)) * kModulus;
    t_[55] = m;
    double a = m, b = 1.0;
    for (int i = 1; i <= 54; ++i) {
      t_[(21 * i) % 55] = b;
      double c = a - b;
      if (c < 0) c += kModulus;
      a = b;
      b = c;
    }
    for (int pass = 0; pass < 4; ++pass)
      for (int i = 1; i <= 55; ++i) {
        t_[i] -= t_[1 + (i + 30) % 55];
        if (t_[i] < 0) t_[i] += kModulus;
      }
  }
  double next() {
    if (saved_) {
      saved_ = false;
      return saved_value_;
    }
    double y1, y2;
    float s;
    do {
      y1 = 2 * uniform() - 1;
      y2 = 2 * uniform() - 1;
      s = static_cast<float>(y1 * y1 + y2 * y2);
    } while (s >= 1.0f);
    const float l = static_cast<float>(std::log(s));
    const float f = static_cast<float>(std::sqrt(-2.0 * l / s));
    saved_value_ = static_cast<float>(y1 * f);
    saved_ = true;
    return static_cast<float>(y2 * f);
  }

 private:
  static constexpr double kModulus = 4000000.0;
  double uniform() {
    a_ = a_ % 55 + 1;
    b_ = b_ % 55 + 1;
    double m = t_[a_] - t_[b_];
    if (m < 0) m += kModulus;
    t_[a_] = m;
    return m * static_cast<double>(2.5e-7f);
  }
  double t_[56] = {};
  int a_ = 0, b_ = 31;
  bool saved_ = false;
  double saved_value_ = 0;
};

TEST(QueltWeighting, DeviatesOfTheTestGeneratorAreTheKnownSequence) {
  Deviates g(-1);
  const double known[] = {-0.21651, 0.77535, 0.48296, -0.41381, -0.94796, 0.16512};
  for (double k : known) EXPECT_NEAR(g.next(), k, 5e-6);
}

// Two heads with weights 1 and 2, one other observation with weight factor 3,
// all sensitivities 1: the weighted sensitivities are x = (1, 2, 3) and, with
// COV = VARC / |x|^2 = 1/14, I - R = I - x x' / 14. The error covariance is
// V = S S for the symmetric positive definite
//
//       | 2    1    0.5 |             | 5.25  5.5   3    |
//   S = | 1    3    1   |,  so   V =  | 5.5   11    5.5  |
//       | 0.5  1    2   |             | 3     5.5   5.25 |
//
// and S, the only symmetric positive semi-definite matrix whose square is V,
// is its square root. Each set is D = (I - R)(Ws S z + Ws ET) for the next
// three deviates z; two sets use the first six deviates of seed -1, the second
// set starting with the deviate left over from the first.
TEST(QueltWeighting, SimulatedResidualsOfAHandWorkedCase) {
  Case r;
  r.nh = 2;
  r.nqt = 1;
  r.nsets = 2;
  r.iseed = -1;
  r.cov = 1.0 / 14.0;
  r.w = {1.0, 2.0};
  r.wq = {{3.0}};
  r.x = {1.0, 1.0, 1.0};
  r.et = {0.25, -0.5, 0.125};
  const Matrix s = {{2, 1, 0.5}, {1, 3, 1}, {0.5, 1, 2}};
  r.v = multiply(s, s);
  ASSERT_EQ(r.v[0][1], 5.5);
  ASSERT_EQ(r.v[0][2], 3.0);
  ASSERT_EQ(r.v[1][1], 11.0);

  TempDir dir;
  r.write(dir);
  const RunResult run = taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::vector<double>> printed = simulated_sets(dir.read("case.#nr"), 3);
  ASSERT_EQ(printed.size(), 2u);

  const Matrix ws_s = multiply(error_weighting(r), s);
  const double x[3] = {1, 2, 3}, et_w[3] = {0.25, -1.0, 0.375};
  Deviates g(-1);
  for (size_t set = 0; set < 2; ++set) {
    double z[3], u[3] = {0, 0, 0}, d[3];
    for (double& e : z) e = g.next();
    for (size_t i = 0; i < 3; ++i) {
      for (size_t j = 0; j < 3; ++j) u[i] += ws_s[i][j] * z[j];
      u[i] += et_w[i];
    }
    const double xu = x[0] * u[0] + x[1] * u[1] + x[2] * u[2];
    for (size_t i = 0; i < 3; ++i) d[i] = u[i] - x[i] * xu / 14.0;
    for (size_t i = 0; i < 3; ++i) {
      // Five significant digits are printed: half a unit of the last one, and
      // a little for the single-precision arithmetic of the run.
      const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(d[i]))) - 4);
      EXPECT_NEAR(printed[set][i], d[i], 0.5 * unit + 2e-6 * std::max(1.0, std::fabs(d[i])))
          << "set " << set + 1 << " residual " << i + 1;
    }
  }
}

// Many sets of a generated case with unequal head weights, a full (not
// symmetric) weight matrix for four other observations and correlations
// between all errors. A zero parameter covariance makes the hat matrix zero,
// so the printed simulated residuals are the simulated weighted errors
// themselves. Their sample covariance C(i,j) = mean of u_i u_j (the errors have
// mean zero) must agree with Ws V Ws' = Sigma element by element within four
// standard errors, the standard error of C(i,j) over N normal sets being
// ((Sigma_ii Sigma_jj + Sigma_ij^2) / N)^1/2. The plain-loop build prints the
// same report and plot data.
TEST(QueltWeighting, SimulatedErrorsHaveTheCovarianceOfTheWeightedErrors) {
  Case r;
  r.nh = 8;
  r.nqt = 4;
  r.nsets = 4000;
  r.iseed = -3;
  r.cov = 0.0;
  const int n = r.nobs();
  for (int i = 0; i < r.nh; ++i) r.w.push_back(0.5 * (i + 1));
  r.wq = {{1.0, 0.5, 0.25, -0.5}, {0.0, 2.0, 0.75, 0.25}, {0.0, 0.0, 0.5, 1.0}, {0.0, 0.0, 0.0, 1.5}};
  r.x.assign(static_cast<size_t>(n), 1.0);
  // V = A A' + I with A in quarters from a small congruential sequence: exact
  // in single precision, positive definite, every pair correlated.
  Matrix a(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n)));
  std::uint32_t seq = 12345;
  for (auto& row : a)
    for (double& e : row) {
      seq = seq * 1103515245u + 12345u;
      e = static_cast<double>((seq >> 16) % 9) * 0.25 - 0.5;
    }
  r.v = multiply(a, transpose(a));
  for (int i = 0; i < n; ++i) r.v[i][i] += 1.0;

  TempDir fast_dir, plain_dir;
  r.write(fast_dir);
  r.write(plain_dir);
  const RunResult fast = taltest::run_program(QUELT_EXE, fast_dir, {"run.nam"}, "");
  const RunResult plain = taltest::run_program(QUELT_PLAIN_EXE, plain_dir, {"run.nam"}, "");
  ASSERT_EQ(fast.status, 0) << fast.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string report = fast_dir.read("case.#nr");
  EXPECT_EQ(report, plain_dir.read("case.#nr"));
  EXPECT_EQ(fast_dir.read("case._md"), plain_dir.read("case._md"));

  const std::vector<std::vector<double>> sets = simulated_sets(report, static_cast<size_t>(n));
  ASSERT_EQ(sets.size(), static_cast<size_t>(r.nsets));
  const Matrix ws = error_weighting(r);
  const Matrix sigma = multiply(multiply(ws, r.v), transpose(ws));
  const double count = static_cast<double>(sets.size());
  double worst = 0;
  for (size_t i = 0; i < static_cast<size_t>(n); ++i)
    for (size_t j = i; j < static_cast<size_t>(n); ++j) {
      double c = 0;
      for (const auto& u : sets) c += u[i] * u[j];
      c /= count;
      const double se = std::sqrt((sigma[i][i] * sigma[j][j] + sigma[i][j] * sigma[i][j]) / count);
      const double z = (c - sigma[i][j]) / se;
      worst = std::max(worst, std::fabs(z));
      EXPECT_LE(std::fabs(z), 4.0) << "(" << i + 1 << "," << j + 1 << "): sample " << c << ", expected " << sigma[i][j]
                                   << ", standard error " << se;
    }
  RecordProperty("largest_standard_errors_off", std::to_string(worst));
  std::printf("largest deviation of the sample covariance: %.2f standard errors\n", worst);
}

}  // namespace

// The weighting, the hat matrix, the interval sums and a bound of the interval
// factors: small cases worked by hand, and the fast loops against the plain ones
// on random data of many shapes, bit for bit.

#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "drumel/datasets.hpp"
#include "drumel/factors.hpp"
#include "drumel/hatmat.hpp"
#include "drumel/parallel.hpp"
#include "drumel/transforms.hpp"

namespace {

using drumel::Kernel;

// The work split as for 1, 2, 3 and 16 threads, whatever the machine has.
constexpr size_t kSplits[] = {1, 2, 3, 16};

struct SplitAsFor {
  explicit SplitAsFor(size_t threads) { tal::run_context().split_as_for(threads); }
  ~SplitAsFor() { tal::run_context().split_as_for(0); }
};

std::vector<float> random_floats(size_t n, std::mt19937& gen) {
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (float& x : v) x = u(gen);
  return v;
}

std::vector<double> random_doubles(size_t n, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  std::vector<double> v(n);
  for (double& x : v) x = u(gen);
  return v;
}

TEST(Transx, FullWeightPriorRowsAreSpreadOntoTheirParameters) {
  // NPAR = 3, one head (WH = 2), two others with a diagonal WQ = diag(3, 5),
  // one prior equation (WP = 0.5) and two full-weight-matrix prior equations
  // on parameters 3 and 3 again: the later entry stands.
  const int npar = 3, nobs = 3, nh = 1, nqt = 2, npri = 1, nprf = 2, ndat = 6;
  std::vector<float> X = {1, 2, 3, 1, 1, 1, 2, 0, -1, 4, 4, 4, 0, 0, 0, 0, 0, 0};
  const std::vector<float> WH = {2}, WQ = {3, 0, 0, 5}, WP = {0.5f}, WTP = {2, 7, 9, 11};
  const std::vector<std::int32_t> NIPR = {3, 3};
  std::vector<double> D(static_cast<size_t>(npar * ndat));
  drumel::TRANSX(ndat, nobs, nh, nqt, npri, nprf, npar, X, WH, WQ, WP, WTP, NIPR, D);
  const std::vector<float> expected = {2, 4, 6, 3, 3, 3, 10, 0, -5, 2, 2, 2, 0, 0, 9, 0, 0, 11};
  EXPECT_EQ(X, expected);
}

TEST(Transv, DiagonalWeightsScaleTheBlocks) {
  // NH = 1, NQT = 2, WH = 2, WQ = diag(3, 5): V(i,j) is multiplied by the
  // weights of i and j; the lower halves are overwritten from the upper ones
  // (head rows) and the other block is used whole.
  std::vector<double> V = {1, 100, 100, 2, 3, 7, 4, 5, 6};  // by columns
  const std::vector<float> WH = {2}, WQ = {3, 0, 0, 5};
  std::vector<double> plain = V, fast = V;
  drumel::TRANSV<Kernel::Plain>(1, 2, plain, WH, WQ);
  drumel::TRANSV<Kernel::Fast>(1, 2, fast, WH, WQ);
  const std::vector<double> expected = {4, 12, 40, 12, 27, 105, 40, 105, 150};
  EXPECT_EQ(plain, expected);
  EXPECT_EQ(fast, expected);
}

TEST(Transcp, FullWeightMatrixFromTheLeft) {
  std::vector<float> CP = {1, 2, 3};
  drumel::TRANSCP(3, 1, 2, CP, std::vector<float>{4}, std::vector<float>{1, 0.5f, 0, 2});  // WQ = [1 0; 0.5 2]
  EXPECT_EQ(CP, (std::vector<float>{4, 2, 7}));
}

TEST(Hatmat, OneParameter) {
  // D = x / |x|^2; DFU = NOBS - sum_e x_e^2 / |x|^2 over the observations.
  const std::vector<float> X = {1, 2, 2, 4};  // three observations, one prior equation
  std::vector<double> D(4);
  ASSERT_TRUE(drumel::solve_normal_equations(1, 4, X, D));
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(D[k], X[k] / 25.0, 1e-16);
  std::vector<double> CF(9);
  float DFC = 0, DFU = 0;
  drumel::observation_block(1, 3, X, D, CF, DFC, DFU);
  EXPECT_FLOAT_EQ(DFU, 3.0f - 9.0f / 25.0f);
  EXPECT_FLOAT_EQ(DFC, 3.0f - 25.0f / 25.0f);
  EXPECT_FLOAT_EQ(drumel::prior_sum(1, 4, 3, 1, X, D), 1.0f - 16.0f / 25.0f);
}

TEST(Hatmat, TwoParametersAgainstTheInverse) {
  // X' = [1 0; 0 1; 1 1]: X X' = [2 1; 1 2], its inverse [2 -1; -1 2] / 3.
  const std::vector<float> X = {1, 0, 0, 1, 1, 1};
  std::vector<double> D(6);
  ASSERT_TRUE(drumel::solve_normal_equations(2, 3, X, D));
  const double expected[] = {2.0 / 3, -1.0 / 3, -1.0 / 3, 2.0 / 3, 1.0 / 3, 1.0 / 3};
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(D[k], expected[k], 1e-15);
}

TEST(Hatmat, SingularCases) {
  std::vector<double> D(6);
  drumel::Singular why;
  // Proportional: the second pivot of the scaled matrix [1 1; 1 1] is 0.
  EXPECT_FALSE(drumel::solve_normal_equations(2, 3, std::vector<float>{1, 2, 2, 4, 3, 6}, D, &why));
  EXPECT_FALSE(why.no_sensitivity);
  EXPECT_EQ(why.pivot.k, 2);
  EXPECT_LT(why.pivot.value, 1e-13);
  // A zero row: the second parameter has no sensitivity at all.
  why = {};
  EXPECT_FALSE(drumel::solve_normal_equations(2, 3, std::vector<float>{1, 0, 2, 0, 3, 0}, D, &why));
  EXPECT_TRUE(why.no_sensitivity);
  EXPECT_EQ(why.pivot.k, 2);
  EXPECT_EQ(why.pivot.value, 0.0);
}

// A prediction interval with SNEG = -1, VE = 1, VP = 7, EC = 0.5, FACB = 1:
// r = sqrt 7 in single precision is 2.64575124, XINB = 1 + 2r + 7 =
// 13.291502 and 1.66143775 once divided by VE + VP = 8, and CPB =
// (8 x 0.5 + 13.291502 x 0.5) / 8 = 1.33071887. With r in double precision
// they would be 1.66143787 and 1.33071899.
TEST(PredictionFactors, TheNegativeBoundUsesTheRootOfVpInSinglePrecision) {
  drumel::IntervalSums q;
  q.VE = 1.0f;
  q.SNEG = -1.0;
  drumel::RegionFactors region;
  region.FACB = 1.0f;
  const drumel::IntervalFactors f = drumel::prediction_factors(q, false, region, 0.5f, 1.0, 7.0f, 0.0, 0.0f);
  EXPECT_EQ(f.XIPB, 0.0f);
  EXPECT_EQ(f.XINB, 1.66143775f);
  EXPECT_EQ(f.BOUND, 1.33071887f);
  EXPECT_EQ(f.VE, 1.0f);
}

TEST(Kernels, FastTransvEqualsPlain) {
  std::mt19937 gen(11);
  const std::pair<int, int> shapes[] = {{0, 5}, {5, 0}, {1, 1}, {7, 9}, {37, 17}, {100, 3}, {3, 70}, {203, 45}};
  for (const auto& [nh, nq] : shapes) {
    const size_t n = static_cast<size_t>(nh + nq);
    const std::vector<double> V = random_doubles(n * n, gen);
    const std::vector<float> WH = random_floats(static_cast<size_t>(nh), gen);
    const std::vector<float> WQ = random_floats(static_cast<size_t>(nq * nq), gen);
    std::vector<double> plain = V;
    drumel::TRANSV<Kernel::Plain>(nh, nq, plain, WH, WQ);
    for (const size_t split : kSplits) {
      const SplitAsFor as(split);
      std::vector<double> fast = V;
      drumel::TRANSV<Kernel::Fast>(nh, nq, fast, WH, WQ);
      EXPECT_TRUE(plain == fast) << nh << " " << nq << ", split " << split;
    }
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) ASSERT_EQ(plain[i + j * n], plain[j + i * n]);
  }
}

TEST(Kernels, FastObservationSumsEqualThePlainBlock) {
  std::mt19937 gen(12);
  const std::pair<int, int> shapes[] = {{1, 1}, {3, 7}, {5, 64}, {4, 1100}, {9, 333}, {7, 2100}, {30, 517}};
  for (const size_t split : kSplits) {
    for (const auto& [npar, nobs] : shapes) {
      const SplitAsFor as(split);
      const size_t np = static_cast<size_t>(npar), n = static_cast<size_t>(nobs);
      const std::vector<float> X = random_floats(np * n, gen);
      const std::vector<double> D = random_doubles(np * n, gen), V = random_doubles(n * n, gen);
      std::vector<double> CF(n * n);
      float DFC = 0, DFU = 0;
      drumel::observation_block(npar, nobs, X, D, CF, DFC, DFU);
      const float A = drumel::trace_product(nobs, V, CF, 0.25f);
      float fDFC = 0, fDFU = 0, fA = 0.25f;
      drumel::observation_sums(npar, nobs, X, D, V, fDFC, fDFU, fA);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(DFC), std::bit_cast<std::uint32_t>(fDFC))
          << npar << " " << nobs << ", split " << split;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(DFU), std::bit_cast<std::uint32_t>(fDFU)) << npar << " " << nobs;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(A), std::bit_cast<std::uint32_t>(fA)) << npar << " " << nobs;
      float nDFC = 0, nDFU = 0, nA = 0.25f;
      drumel::observation_sums(npar, nobs, X, D, {}, nDFC, nDFU, nA);
      EXPECT_EQ(nDFC, DFC);
      EXPECT_EQ(nA, 0.25f);
    }
  }
}

TEST(Kernels, AllIntervalSumsEqualThePlainOnes) {
  std::mt19937 gen(13);
  struct Shape {
    int npar, nobs, ndat, noint;
  };
  for (const Shape& shape : {Shape{4, 150, 153, 11}, Shape{7, 61, 61, 17}, Shape{1, 3, 5, 1}})
    for (const size_t split : kSplits) {
      const SplitAsFor as(split);
      drumel::DataSet s;
      s.npar = shape.npar;
      s.nobs = shape.nobs;
      s.ndat = shape.ndat;
      s.noint = shape.noint;
      s.Z = random_floats(static_cast<size_t>(s.npar * s.noint), gen);
      const std::vector<double> D = random_doubles(static_cast<size_t>(s.npar * s.ndat), gen);
      std::vector<double> V = random_doubles(static_cast<size_t>(s.nobs * s.nobs), gen);
      const size_t n = static_cast<size_t>(s.nobs);
      for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < i; ++k) V[i + k * n] = V[k + i * n];
      for (bool with_v : {true, false}) {
        const std::vector<drumel::IntervalSums> all =
            drumel::all_interval_sums(s, D, with_v ? V : std::vector<double>{});
        ASSERT_EQ(all.size(), static_cast<size_t>(s.noint));
        for (int j = 0; j < s.noint; ++j) {
          const drumel::IntervalSums q = drumel::interval_sums(s, D, with_v ? V : std::vector<double>{}, j);
          EXPECT_EQ(all[j].Q, q.Q);
          EXPECT_EQ(all[j].VE, q.VE);
          EXPECT_EQ(all[j].VEP, q.VEP);
          EXPECT_EQ(all[j].VT, q.VT) << j << ", nobs " << s.nobs << ", split " << split;
          EXPECT_EQ(all[j].SPOS, q.SPOS);
          EXPECT_EQ(all[j].SNEG, q.SNEG);
        }
      }
    }
}

}  // namespace

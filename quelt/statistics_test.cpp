#include "quelt/statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quelt/simulation.hpp"

namespace quelt {
namespace {

Header header(int npar, int nobs, int nh, int npri, int nprf) {
  Header h;
  h.NPAR = npar;
  h.NOBS = nobs;
  h.NH = nh;
  h.NQT = nobs - nh;
  h.NPRI = npri;
  h.NPRF = nprf;
  return h;
}

Arrays arrays(int npar, int nobs, int nh, int npri, int nprf) {
  return create_arrays(header(npar, nobs, nh, npri, nprf));
}

TEST(Statistics, ExchangeSortKeepsTheOrderOfEqualValues) {
  Arrays a = arrays(1, 3, 3, 0, 0);
  a.E = {2, 1, 1};
  a.DID1 = {"a", "b", "c"};
  a.ISYM1 = {1, 2, 3};
  sort_residuals(a);
  EXPECT_EQ(a.E, (std::vector<float>{1, 1, 2}));
  EXPECT_EQ(a.DID1, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(a.ISYM1, (std::vector<std::int32_t>{2, 3, 1}));
}

TEST(Statistics, PlottingPositionsAndNormalScores) {
  struct Case {
    int ndat;
    std::vector<float> frq, score;
  };
  const Case cases[] = {
      {4, {12.5f, 37.5f, 62.5f, 87.5f}, {-1.1505f, -0.31878f, 0.31878f, 1.1505f}},
      {1, {50.0f}, {0.0f}},
  };
  for (const Case& c : cases) {
    Arrays a = arrays(1, c.ndat, c.ndat, 0, 0);
    plotting_positions(a);
    for (int i = 0; i < c.ndat; ++i) {
      EXPECT_FLOAT_EQ(a.FRQ[i], c.frq[i]) << c.ndat << " " << i;
      EXPECT_NEAR(a.BUFF2[i], c.score[i], 5e-5) << c.ndat << " " << i;
    }
  }
}

TEST(Statistics, WeightingOfTrueErrorsAndPriorColumns) {
  Header h;
  h.KRDET = 1;
  Arrays a = arrays(4, 1, 1, 0, 1);
  a.ET.assign(1, 0.5f);
  a.W = {2.0f};
  a.NIPR = {3};
  a.WTPS = {2.0f};
  weight(h, a);
  EXPECT_EQ(a.ET[0], 1.0f);
  EXPECT_EQ(std::vector<float>(a.X.begin() + 4, a.X.end()), (std::vector<float>{0, 0, 2, 0}));
}

TEST(Statistics, CovarianceRootIsWeightedFromTheLeft) {
  // V_w = Ws V with Ws = diag(W, WQ); quarters keep every product exact.
  // Equal head weights without other observations scale every element alike.
  struct Case {
    int nobs, nh;
    std::vector<float> w, wq, v, weighted;  // matrices by columns
  };
  const Case cases[] = {
      {2, 2, {2, 2}, {}, {1, 0.5f, 0.5f, 3}, {2, 1, 1, 6}},
      // Heads 1 and 2 with weights 1 and 2, other observations 3 and 4 with
      // WQ = ((1, 2), (0, 3)) applied by rows: row 3 = row 3 + 2 row 4,
      // row 4 = 3 row 4, in every column, the cross blocks included.
      {4,
       2,
       {1, 2},
       {1, 0, 2, 3},
       {4, 1, 0.5f, 0.25f, 1, 3, 1, 0.5f, 0.5f, 1, 2, 1, 0.25f, 0.5f, 1, 5},
       {4, 2, 1, 0.75f, 1, 6, 2, 1.5f, 0.5f, 2, 4, 3, 0.25f, 1, 11, 15}},
  };
  for (const Case& c : cases) {
    Header h;
    h.KRDCV = 1;
    Arrays a = arrays(1, c.nobs, c.nh, 0, 0);
    a.W = c.w;
    a.WQ = c.wq;
    a.V = c.v;
    weight(h, a);
    EXPECT_EQ(a.V, c.weighted) << c.nobs;
  }
}

TEST(Statistics, ResidualsOrthogonalToTheSensitivitiesHaveNoIntrinsicNonlinearity) {
  // x = (1, 1), COV = VARC / 2: the hat matrix has all entries 1/2.
  Arrays a = arrays(1, 2, 2, 0, 0);
  a.X = {1, 1};
  a.COV = {0.5};
  a.E = {0.5f, -0.5f};
  a.F = {1, 2};
  hat_matrix(a, 1.0);
  EXPECT_EQ(std::vector<float>(a.R.begin(), a.R.end()), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  const Statistics s = residual_statistics(a);
  EXPECT_EQ(s.QINT, 0.0f);
  EXPECT_EQ(s.SSQ, 0.5f);
  EXPECT_EQ(s.EM, 0.0f);
  EXPECT_FLOAT_EQ(s.SLP, -1.0f);
  identity_minus_hat(a);
  EXPECT_EQ(std::vector<float>(a.R.begin(), a.R.end()), (std::vector<float>{0.5f, -0.5f, -0.5f, 0.5f}));
}

// The bit patterns of a sequence of floats, so that NaNs and the sign of zero
// are compared too.
template <class V>
std::vector<std::uint32_t> bits(const V& v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

// A run with random weights, sensitivities, true errors, error covariance
// root, prior equations, covariance and residuals.
Arrays random_run(Header& h, int npar, int nobs, int nh, int npri, int nprf, unsigned seed) {
  h = header(npar, nobs, nh, npri, nprf);
  h.KRDET = 1;
  h.KRDCV = 1;
  Arrays a = create_arrays(h);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto* v : {&a.W, &a.WQ, &a.X, &a.PRM, &a.WP, &a.WTPS, &a.ET, &a.V, &a.F, &a.E})
    for (float& x : *v) x = u(gen);
  for (float& w : a.W) w += 2.0f;
  for (size_t k = 0; k < a.NIPR.size(); ++k) a.NIPR[k] = static_cast<std::int32_t>(gen() % npar) + 1;
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  for (double& x : a.COV) x = d(gen);
  return a;
}

// The weighting, hat matrix, statistics and identity minus hat of the fast
// kernels give the bits of the plain loops, at every thread count, for sizes
// on and off the tile and panel edges.
TEST(Statistics, FastSetUpGivesThePlainLoopsBits) {
  struct Case {
    int npar, nobs, nh, npri, nprf;
  };
  const Case cases[] = {{1, 1, 1, 0, 0},   {2, 3, 0, 0, 0},   {3, 9, 4, 1, 1},     {5, 17, 10, 2, 0},
                        {4, 33, 33, 0, 3}, {7, 70, 41, 3, 2}, {20, 130, 97, 2, 1}, {9, 200, 0, 0, 0}};
  unsigned seed = 1;
  for (const Case& c : cases)
    for (int threads : {1, 2, 3, 16}) {
      Header h;
      Arrays plain = random_run(h, c.npar, c.nobs, c.nh, c.npri, c.nprf, seed);
      Arrays fast = random_run(h, c.npar, c.nobs, c.nh, c.npri, c.nprf, seed++);
      weight<Kernel::Plain>(h, plain);
      weight<Kernel::Fast>(h, fast, threads);
      const std::string at = std::to_string(c.nobs) + " observations, " + std::to_string(threads) + " threads";
      EXPECT_EQ(bits(fast.X), bits(plain.X)) << at;
      EXPECT_EQ(bits(fast.ET), bits(plain.ET)) << at;
      EXPECT_EQ(bits(fast.V), bits(plain.V)) << at;
      hat_matrix<Kernel::Plain>(plain, 0.7);
      hat_matrix<Kernel::Fast>(fast, 0.7, threads);
      EXPECT_EQ(bits(fast.R), bits(plain.R)) << at;
      const Statistics sp = residual_statistics<Kernel::Plain>(plain);
      const Statistics sf = residual_statistics<Kernel::Fast>(fast, threads);
      EXPECT_EQ(bits(std::vector<float>{sf.EM, sf.SSQ, sf.SLP, sf.QINT}),
                bits(std::vector<float>{sp.EM, sp.SSQ, sp.SLP, sp.QINT}))
          << at;
      identity_minus_hat<Kernel::Plain>(plain);
      identity_minus_hat<Kernel::Fast>(fast, threads);
      EXPECT_EQ(bits(fast.R), bits(plain.R)) << at;
    }
}

// The columns of H and of I - H formed from T and X, in panels of every
// width and offset (across the diagonal and the groups of the sums), have
// the bits of the held matrices of the plain loops, and QINT from them too.
TEST(Statistics, FormedColumnsGiveTheHeldMatrixBits) {
  struct Case {
    int npar, nobs, nh, npri, nprf;
  };
  const Case cases[] = {{1, 1, 1, 0, 0}, {3, 9, 4, 1, 1}, {4, 33, 33, 0, 3}, {20, 130, 97, 2, 1}, {6, 301, 250, 1, 0}};
  unsigned seed = 11;
  for (const Case& c : cases) {
    Header h;
    Arrays plain = random_run(h, c.npar, c.nobs, c.nh, c.npri, c.nprf, seed++);
    weight<Kernel::Plain>(h, plain);
    const HatColumns hat(plain, 0.7, 3);
    hat_matrix<Kernel::Plain>(plain, 0.7);
    const size_t ndat = extent(plain.ndat);
    const std::vector<float> held_hat(plain.R.begin(), plain.R.end());
    const Statistics sp = residual_statistics<Kernel::Plain>(plain);
    for (int threads : {1, 2, 16}) {
      const Statistics sf = residual_statistics(plain, hat, threads);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(sf.QINT), std::bit_cast<std::uint32_t>(sp.QINT)) << c.nobs;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(sf.SLP), std::bit_cast<std::uint32_t>(sp.SLP)) << c.nobs;
    }
    identity_minus_hat<Kernel::Plain>(plain);
    for (const bool minus : {false, true}) {
      const std::vector<float> held = minus ? std::vector<float>(plain.R.begin(), plain.R.end()) : held_hat;
      for (size_t width : {size_t{1}, size_t{3}, size_t{8}, size_t{64}})
        for (size_t i0 = 0; i0<ndat; i0 += width> 1 ? width - 1 : 1) {
          const size_t n = std::min(width, ndat - i0);
          std::vector<float> out(n * ndat, -1.0f);
          hat.columns(i0, n, minus, out.data(), ndat);
          const std::vector<float> want(held.begin() + static_cast<std::ptrdiff_t>(i0 * ndat),
                                        held.begin() + static_cast<std::ptrdiff_t>((i0 + n) * ndat));
          ASSERT_EQ(bits(out), bits(want))
              << c.nobs << " observations, columns " << i0 << " to " << i0 + n - 1 << (minus ? ", I - H" : ", H");
        }
    }
  }
}

// The fast sort gives the exchange sort's order of values, names and symbols:
// with distinct values, with ties, with +0 and -0, with NaNs among them, and
// in descending order; with distinct values but for one pair of equal ones,
// or but for a -0 and a +0.
TEST(Statistics, FastSortGivesTheExchangeSortsPermutation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 gen(7);
  std::vector<std::vector<float>> cases = {
      {}, {1}, {2, 1, 1}, {3, 2, 1, 0}, {0.0f, -0.0f, 1, -0.0f}, {nan, 2, nan, 1, 0}, {5, 5, 5, 5, 5}};
  for (int n : {10, 257, 1000, 3002}) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> distinct(n), ties(n), with_nan(n);
    for (int i = 0; i < n; ++i) {
      distinct[i] = u(gen);
      ties[i] = static_cast<float>(gen() % 7) - 3.0f;
      with_nan[i] = gen() % 10 == 0 ? nan : u(gen);
    }
    cases.push_back(distinct);
    std::vector<float> one_tie = distinct, zeros = distinct;
    one_tie[n / 3] = one_tie[n - 2];
    zeros[1] = 0.0f;
    zeros[n / 2] = -0.0f;
    cases.push_back(one_tie);
    cases.push_back(zeros);
    cases.push_back(ties);
    cases.push_back(with_nan);
    std::sort(ties.begin(), ties.end(), [](float x, float y) { return x > y; });
    cases.push_back(ties);  // descending: more exchanges than the tree takes on
  }
  for (const std::vector<float>& e : cases) {
    const int n = static_cast<int>(e.size());
    Arrays plain = arrays(1, n, n, 0, 0);
    plain.E = e;
    for (int i = 0; i < n; ++i) {
      plain.DID1[i] = "obs" + std::to_string(i);
      plain.ISYM1[i] = i;
    }
    Arrays fast = plain;
    sort_residuals<Kernel::Plain>(plain);
    sort_residuals<Kernel::Fast>(fast);
    EXPECT_EQ(bits(fast.E), bits(plain.E)) << n;
    EXPECT_EQ(fast.DID1, plain.DID1) << n;
    EXPECT_EQ(fast.ISYM1, plain.ISYM1) << n;
  }
}

TEST(Simulation, LimitPositions) {
  struct Case {
    long long n, k99, k95, k90;
  };
  const Case cases[] = {{100, 99, 94, 89}, {1000, 990, 949, 899}, {10, 9, 9, 8}, {2, 1, 1, 1}, {1, 0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(limit_position(c.n, 0.99f), c.k99) << c.n;
    EXPECT_EQ(limit_position(c.n, 0.95f), c.k95) << c.n;
    EXPECT_EQ(limit_position(c.n, 0.90f), c.k90) << c.n;
  }
}

TEST(Simulation, ProbabilityOfTheCorrelation) {
  const std::vector<float> ce = {0.90f, 0.95f, 0.97f, 0.99f};
  struct Case {
    float ced2, prob;
  };
  const Case cases[] = {{0.96f, 0.75f}, {0.95f, 0.75f}, {0.5f, 0.25f}, {0.995f, 1.0f}};
  for (const Case& c : cases) EXPECT_EQ(correlation_probability(c.ced2, ce), c.prob) << c.ced2;
}

TEST(Simulation, ValueSortLeavesNotANumberWhereTheExchangeSortDoes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> v = {3, nan, 1, 2, nan, 0};
  sort_values(v);
  EXPECT_EQ(v[0], 0);
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(v[3], 2);
  EXPECT_TRUE(std::isnan(v[4]));
  EXPECT_EQ(v[5], 3);
}

// E = (1, 0, 0) against F = (1000, 1001, 1002): the least-squares slope is
// -1/2, but the slope is formed with the single-precision mean EM =
// 11184811 / 2**25 (1/3 rounded): (1000 - 3003 EM) / 2 = -0.500014916...,
// printed -0.50001 where the unrounded mean would print -0.50000.
TEST(Statistics, SlopeUsesTheSinglePrecisionMean) {
  Arrays a = arrays(1, 3, 3, 0, 0);
  a.E = {1, 0, 0};
  a.F = {1000, 1001, 1002};
  const Statistics s = residual_statistics(a);
  EXPECT_EQ(s.EM, 11184811.0f / 33554432.0f);
  EXPECT_EQ(s.SLP, static_cast<float>((1000.0 - 3003.0 * 11184811.0 / 33554432.0) / 2.0));
}

}  // namespace
}  // namespace quelt

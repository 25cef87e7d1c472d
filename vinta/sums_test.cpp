#include "vinta/sums.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "vinta/kernel.hpp"
#include "vinta/normal.hpp"

namespace vinta {
namespace {

// One parameter and one head observation with sensitivity 1.
Regression one_head(float weight) {
  Regression r;
  r.NPAR = 1;
  r.NOBS = 1;
  r.NH = 1;
  r.PARNAM = {"P         "};
  r.BOPT = {1.0f};
  r.OBSNAM = {"h           "};
  r.FOPT = {0.0f};
  r.FOBS = {0.0f};
  r.X = {1.0f};
  r.WH = {weight};
  r.LN = {0};
  return r;
}

// A head with weight -1 and residual 2: it counts as 1.0E-20 in the total sum
// of squares and the normal equations, and not at all in the other sums.
TEST(Sums, NegativeHeadWeight) {
  const Regression r = one_head(-1.0f);
  Normal n;
  SETC(r, n);
  EXPECT_EQ(n.IND, 0);
  EXPECT_NEAR(n.SCLE[0], 1.0e-10, 1.0e-17);  // sqrt(1.0E-20 as a real)
  Sample s = create_sample(r);
  s.B = {1.0f};
  s.F = {2.0f};
  SETG(r, n, s, nullptr);
  EXPECT_EQ(s.F[0], 2.0f);
  EXPECT_NEAR(static_cast<double>(s.G[0]), 2.0, 1e-12);  // the step fits the residual exactly
  EXPECT_EQ(SUMQT(r, s), 4.0L * 1.0e-20f);
  EXPECT_EQ(SUMQI(r, s), 0.0L);
  EXPECT_EQ(SUMQL(r, s), 0.0L);
  EXPECT_EQ(SUMQLB(r, s), 0.0L);
}

// A sample at the optimum: no residual, no step; SUMQL = 0 and the cross sums
// with a direction D vanish.
TEST(Sums, SampleAtTheOptimum) {
  const Regression r = one_head(4.0f);
  Normal n;
  SETC(r, n);
  EXPECT_DOUBLE_EQ(n.SCLE[0], 2.0);
  Sample s = create_sample(r);
  s.B = {1.0f};
  s.F = {0.0f};
  SETG(r, n, s, nullptr);
  EXPECT_EQ(s.G[0], 0.0);
  const std::vector<double> D{0.25};
  EXPECT_EQ(SUMQT(r, s), 0.0L);
  EXPECT_EQ(SUMQL(r, s), 0.0L);
  EXPECT_EQ(SUMCI(r, s, D), 0.0L);
  EXPECT_EQ(SUMCIB(r, s, D), 0.0L);
  // The fused evaluation gives the members' values.
  s.B = {2.0f};
  s.F = {3.0f};
  SETG(r, n, s, nullptr);  // e = 3 - 1 = 2, G = 4*2 / 4 = 2
  EXPECT_NEAR(static_cast<double>(s.G[0]), 2.0, 1e-12);
  const RegionSums rs = region_sums(r, s, true);
  EXPECT_EQ(rs.SUMQT, SUMQT(r, s));
  EXPECT_EQ(rs.SUMQI, SUMQI(r, s));
  EXPECT_EQ(rs.SUMQL, SUMQL(r, s));
  EXPECT_EQ(rs.SUMQLB, SUMQLB(r, s));
  EXPECT_EQ(rs.SUMQT, 16.0L);
  EXPECT_EQ(rs.SUMQL, 4.0L);
  EXPECT_NEAR(static_cast<double>(rs.SUMQLB), 36.0, 1e-10);  // 4 (1 + 2)^2
  const IntervalSums is = interval_sums(r, s, D, true);
  EXPECT_EQ(is.SUMCI, SUMCI(r, s, D));
  EXPECT_EQ(is.SUMCIB, SUMCIB(r, s, D));
  EXPECT_NEAR(static_cast<double>(is.SUMCIB), -4 * 0.25 * 3, 1e-10);
}

// Two parameters with prior values and WTP = ((1, 3), (0, 1)), not
// symmetric; no observation counts. With D = (1,0), G = (0,1) and the change
// v = (1,0): SUMCI = -D' WTP G = -3 and SUMCIB = -D' WTP (v + G) = -4
// (WTP transposed would give 0 and -1).
TEST(Sums, CrossSumsWithANonSymmetricPriorWeightMatrix) {
  Regression r = one_head(0.0f);
  r.NPAR = 2;
  r.PARNAM = {"P1        ", "P2        "};
  r.BOPT = {1.0f, 1.0f};
  r.X = {0.0f, 0.0f};
  r.LN = {0, 0};
  r.NPRF = 2;
  r.NIPR = {1, 2};
  r.BPRI = {1.0f, 1.0f};
  r.WTP = {1.0f, 0.0f, 3.0f, 1.0f};  // by columns
  Sample s = create_sample(r);
  s.B = {2.0f, 1.0f};
  s.F = {0.0f};
  s.G = {0.0, 1.0};
  const std::vector<double> D{1.0, 0.0};
  EXPECT_EQ(SUMCI(r, s, D), -3.0L);
  EXPECT_EQ(SUMCIB(r, s, D), -4.0L);
  const IntervalSums is = interval_sums(r, s, D, true);
  EXPECT_EQ(is.SUMCI, -3.0L);
  EXPECT_EQ(is.SUMCIB, -4.0L);
}

// The same bits, NaN included.
bool same(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

// A regression of 4 parameters, 12 heads and 30 observations with a full
// weight matrix that is mostly zero: a band of three, some -0 weights and
// three rows whose diagonal weight is not positive.
Regression banded(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Regression r;
  r.NPAR = 4;
  r.NH = 12;
  r.NQT = 30;
  r.NOBS = r.NH + r.NQT;
  const size_t np = 4, nobs = 42, nqt = 30;
  r.PARNAM.assign(np, "P         ");
  r.OBSNAM.assign(nobs, "o           ");
  r.BOPT = {1.0f, 2.0f, 0.5f, 1.5f};
  r.LN.assign(np, 0);
  for (size_t i = 0; i < nobs; ++i) {
    r.FOPT.push_back(u(rng));
    r.FOBS.push_back(u(rng));
  }
  for (size_t i = 0; i < np * nobs; ++i) r.X.push_back(u(rng));
  for (size_t i = 0; i < 12; ++i) r.WH.push_back(i == 3 ? -1.0f : 1.0f + u(rng));
  r.WQ.assign(nqt * nqt, 0.0f);
  for (size_t m = 0; m < nqt; ++m) {
    r.WQ[m + m * nqt] = m % 11 == 5 ? (m == 5 ? 0.0f : -1.0f) : 2.0f + u(rng);
    if (m + 1 < nqt) r.WQ[m + (m + 1) * nqt] = r.WQ[m + 1 + m * nqt] = m % 7 == 2 ? -0.0f : 0.3f * u(rng);
  }
  r.WQ[2 + 20 * nqt] = 0.25f;  // one weight far from the band, not mirrored
  if constexpr (kKernel == Kernel::Fast) {
    r.XT.resize(np * nobs);
    for (size_t i = 0; i < nobs; ++i)
      for (size_t j = 0; j < np; ++j) r.XT[i + j * nobs] = r.X[j + i * np];
  }
  pack_full_weights(r);
  return r;
}

// The normal equations, the step and every sum over a mostly zero full
// weight matrix are those over all its weights, bit for bit, also when an
// observation's value or a sensitivity is not finite (the zero weights'
// terms are then NaN and must be taken).
TEST(Sums, ZeroFullWeightsSkippedOnlyWhereTheirTermsVanish) {
  enum Fault { kNone, kInfiniteValue, kNaNValue, kInfiniteSensitivity };
  for (const Fault fault : {kNone, kInfiniteValue, kNaNValue, kInfiniteSensitivity}) {
    SCOPED_TRACE(fault);
    std::mt19937 rng(17 + fault);
    Regression sparse = banded(rng);
    if (kKernel == Kernel::Fast) {
      ASSERT_FALSE(sparse.WQS.empty());
    }
    if (fault == kInfiniteSensitivity) {
      sparse.X[1 + 4 * (12 + 9)] = std::numeric_limits<float>::infinity();
      sparse.XT[12 + 9 + 1 * 42] = std::numeric_limits<float>::infinity();
    }
    Regression dense = sparse;
    dense.WQS = {};
    Normal ns, nd;
    SETC(sparse, ns);
    SETC(dense, nd);
    ASSERT_EQ(ns.C.size(), nd.C.size());
    for (size_t k = 0; k < ns.C.size(); ++k) ASSERT_TRUE(same(ns.C[k], nd.C[k])) << k;
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const std::vector<double> D{0.5, -0.25, 1.0, 0.125};
    const float z[4] = {0.5f, 1.0f, -0.5f, 0.25f};
    for (int sample = 0; sample < 4; ++sample) {
      Sample s = create_sample(sparse);
      for (float& b : s.B) b = 1.0f + 0.1f * u(rng);
      for (float& f : s.F) f = u(rng);
      if (fault == kInfiniteValue) s.F[12 + 7] = -std::numeric_limits<float>::infinity();
      if (fault == kNaNValue) s.F[12 + 21] = std::numeric_limits<float>::quiet_NaN();
      Sample t = s;
      IntervalSample is{2.0f, 0.5f, 0.25f, &D, z}, it = is;
      SETG(sparse, ns, s, sample % 2 ? &is : nullptr);
      SETG(dense, nd, t, sample % 2 ? &it : nullptr);
      for (size_t j = 0; j < 4; ++j) ASSERT_TRUE(same(s.G[j], t.G[j])) << j;
      const RegionSums a = region_sums(sparse, s, true), b = region_sums(dense, t, true);
      EXPECT_TRUE(same(a.SUMQT, b.SUMQT));
      EXPECT_TRUE(same(a.SUMQI, b.SUMQI));
      EXPECT_TRUE(same(a.SUMQL, b.SUMQL));
      EXPECT_TRUE(same(a.SUMQLB, b.SUMQLB));
      const IntervalSums c = interval_sums(sparse, s, D, true), d = interval_sums(dense, t, D, true);
      EXPECT_TRUE(same(c.SUMQI, d.SUMQI));
      EXPECT_TRUE(same(c.SUMCI, d.SUMCI));
      EXPECT_TRUE(same(c.SUMQLB, d.SUMQLB));
      EXPECT_TRUE(same(c.SUMCIB, d.SUMCIB));
      EXPECT_TRUE(same(SUMQC(sparse, s), SUMQC(dense, t)));
      if (fault == kNone) {
        EXPECT_TRUE(std::isfinite(a.SUMQT) && std::isfinite(c.SUMCIB));
      } else if (fault != kInfiniteSensitivity) {
        EXPECT_TRUE(std::isnan(a.SUMQT));
      }
    }
  }
}

}  // namespace
}  // namespace vinta

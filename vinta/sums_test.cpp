#include "vinta/sums.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vinta

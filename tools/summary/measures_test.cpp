#include "tools/summary/measures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"
#include "tools/diagnostics/distributions.hpp"
#include "tools/summary/assessment.hpp"
#include "tools/summary/page.hpp"

namespace summary {
namespace {

// F_0.95(df1, df2) from the published tables of the F distribution.
TEST(FQuantile, PublishedTableValues) {
  struct Row {
    int df1, df2;
    double f;
  } table[] = {{1, 10, 4.9646},  {2, 10, 4.1028}, {3, 20, 3.0984}, {5, 30, 2.5336},
               {10, 10, 2.9782}, {4, 60, 2.5252}, {2, 30, 3.3158}, {1, 120, 3.9201}};
  for (const Row& r : table)
    EXPECT_NEAR(diag::fisher_f_quantile(0.95, r.df1, r.df2), r.f, 1e-4) << r.df1 << ", " << r.df2;
}

TEST(Linearity, ThresholdsAtPointZeroNineAndOneOverF) {
  const double F = 4.0;  // thresholds 0.0225 and 0.25
  EXPECT_EQ(linearity(0.02, F), Linearity::Linear);
  EXPECT_EQ(linearity(0.0225, F), Linearity::Uncertain);
  EXPECT_EQ(linearity(0.25, F), Linearity::Uncertain);
  EXPECT_EQ(linearity(0.26, F), Linearity::Nonlinear);
  EXPECT_EQ(linearity(NAN, F), Linearity::Undefined);
}

// The lower points against a sort of the values: the k-th smallest, k the
// position of the table.
TEST(LowerPoints, AreTheSortedValuesAtTheirPositions) {
  struct Row {
    size_t n;
    size_t k5, k10;  // 0: too few sets
  } table[] = {{9, 0, 0}, {10, 0, 1}, {19, 0, 1}, {20, 1, 2}, {40, 2, 4}, {200, 10, 20}, {1000, 50, 100}};
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> u(0.8f, 1.0f);
  for (const Row& r : table) {
    std::vector<float> ce(r.n);
    for (float& v : ce) v = u(gen);
    std::vector<float> sorted = ce;
    std::sort(sorted.begin(), sorted.end());
    const LowerPoints p = lower_points(sorted);
    ASSERT_EQ(p.five.has_value(), r.k5 > 0) << r.n;
    ASSERT_EQ(p.ten.has_value(), r.k10 > 0) << r.n;
    if (r.k5) {
      EXPECT_EQ(*p.five, static_cast<float>(std::sqrt(double{sorted[r.k5 - 1]}))) << r.n;
    }
    if (r.k10) {
      EXPECT_EQ(*p.ten, static_cast<float>(std::sqrt(double{sorted[r.k10 - 1]}))) << r.n;
    }
  }
}

// A small nonlinear case: f_i(a, b) = a exp(b t_i) for six heads with unequal
// weights, one prior equation on b, and 2p = 4 samples placed on the boundary
// of the linearized confidence region along the two axes,
// v = +-sqrt(p s^2 F / M_jj) e_j with M = X'WX + prior, so that
// ||f0(b_k) - f(b^)||^2 = p s^2 F for every sample and Linssen's M has the
// closed form sum_k ||f(b_k) - f0(b_k)||^2 / (2p p s^2 F^2).
class ExponentialCase : public ::testing::Test {
 protected:
  static constexpr int kP = 2, kObs = 6;
  const double t[kObs] = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0};
  const double w[kObs] = {4.0, 1.0, 2.5, 1.0, 0.5, 2.0};
  const double wp = 3.0;  // prior on b: coefficients (0, 1)
  const double varc = 0.5;
  const double a0 = 2.0, b0 = -0.4;

  // A real field as the data set holds it, and the value read back.
  static std::string field(double v, int w, double& read) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*E", w, w - 7, v);
    read = std::strtod(buf, nullptr);
    read = static_cast<float>(read);
    return buf;
  }
  static double f(double a, double b, double ti) { return a * std::exp(b * ti); }

  taltest::TempDir dir;
  double M_direct = 0, N_direct = 0, M_closed = 0, F = 0;

  void SetUp() override { make(1, varc, false); }

  // The samples on the boundary of the region widened by `cr` (1: the 95 %
  // region), with the variance `s2`; CFR = cr in record A1 when `cfr`.
  double placement_closed = 0;
  void make(double cr, double s2, bool cfr) {
    const int n = kObs + 1;
    F = diag::fisher_f_quantile(0.95, kP, n - kP);
    double a, b, vs, x[kObs][kP], fopt[kObs], wr[kObs], wpr;
    std::string b1;
    char head[128];
    std::snprintf(head, sizeof head, "%10d%10d%10d%10d%10d", kP, kObs, 0, 1, 0);
    double cfr_read = 0;
    b1 += head + field(s2, 14, vs) + (cfr ? field(cr, 14, cfr_read) : std::string("            0.")) + "\n";
    b1 += "A          B         \n";
    b1 += field(a0, 13, a) + field(b0, 13, b) + "\n";
    for (int i = 0; i < kObs; ++i) b1 += "H" + std::to_string(i + 1) + std::string(10, ' ') + " ";
    b1 += "\n";
    std::string line;
    for (int i = 0; i < kObs; ++i) line += field(f(a, b, t[i]), 13, fopt[i]);
    b1 += line + "\n" + line + "\n";  // simulated and observed values
    for (int i = 0; i < kObs; ++i) b1 += field(w[i], 15, wr[i]);
    b1 += "\n";
    for (int i = 0; i < kObs; ++i)
      b1 += field(std::exp(b * t[i]), 13, x[i][0]) + field(a * t[i] * std::exp(b * t[i]), 13, x[i][1]) + "\n";
    double zero, one, prior;
    b1 += field(0, 15, zero) + field(1, 15, one) + field(b0, 15, prior) + field(wp, 15, wpr) + "\n";
    b1 += "         0         0\n";
    dir.write("case._b1", b1);

    // The weighted normal matrix of the values as read.
    double m[kP][kP] = {};
    for (int i = 0; i < kObs; ++i)
      for (int j = 0; j < kP; ++j)
        for (int k = 0; k < kP; ++k) m[j][k] += wr[i] * x[i][j] * x[i][k];
    m[1][1] += wpr;

    std::string b2;
    double total = 0, lin2 = 0, change2 = 0;
    for (int s = 0; s < 2 * kP; ++s) {
      const int j = s / 2;
      const double c = (s % 2 ? -1 : 1) * std::sqrt(cr * kP * vs * F / m[j][j]);
      double bk[kP] = {a, b};
      bk[j] += c;
      double read[kP];
      b2 += field(bk[0], 13, read[0]) + field(bk[1], 13, read[1]) + "\n";
      const double v[kP] = {read[0] - a, read[1] - b};
      double nl2 = 0, lin = 0, change = 0;
      std::string values;
      for (int i = 0; i < kObs; ++i) {
        double fk;
        values += field(f(read[0], read[1], t[i]), 13, fk);
        const double dl = v[0] * x[i][0] + v[1] * x[i][1];
        nl2 += wr[i] * (fk - fopt[i] - dl) * (fk - fopt[i] - dl);
        lin += wr[i] * dl * dl;
        change += wr[i] * (fk - fopt[i]) * (fk - fopt[i]);
      }
      lin += wpr * v[1] * v[1];
      change += wpr * v[1] * v[1];
      b2 += values + "\n";
      total += nl2;
      lin2 += lin * lin;
      change2 += change * change;
    }
    dir.write("case._b2", b2);
    M_direct = kP * vs * total / lin2;
    N_direct = kP * vs * total / change2;
    M_closed = total / (2 * kP * kP * vs * F * F * cr * cr);
    placement_closed = cr;
  }

  RegionMeasures measures() {
    tal::LineReader b1, b2;
    EXPECT_TRUE(b1.open((dir.path() / "case._b1").string()));
    EXPECT_TRUE(b2.open((dir.path() / "case._b2").string()));
    vinta::Header h;
    return region_measures(b1, &b2, h);
  }
};

TEST_F(ExponentialCase, LinssenAndBealeAgainstTheDirectComputation) {
  tal::LineReader b1, b2;
  ASSERT_TRUE(b1.open((dir.path() / "case._b1").string()));
  ASSERT_TRUE(b2.open((dir.path() / "case._b2").string()));
  vinta::Header h;
  const RegionMeasures m = region_measures(b1, &b2, h);
  ASSERT_TRUE(m.complete);
  EXPECT_EQ(m.samples, 4);
  EXPECT_EQ(m.p, 2);
  EXPECT_EQ(m.n, 7);
  EXPECT_DOUBLE_EQ(m.F, F);
  EXPECT_NEAR(m.F, 5.7861, 1e-4);  // F_0.95(2, 5) of the tables
  EXPECT_DOUBLE_EQ(m.linear_below, 0.09 / F);
  EXPECT_DOUBLE_EQ(m.nonlinear_above, 1 / F);
  EXPECT_NEAR(m.M, M_direct, 1e-6 * M_direct);
  EXPECT_NEAR(m.N, N_direct, 1e-6 * N_direct);
  // The samples lie on the boundary up to the rounding of their values.
  EXPECT_NEAR(m.M, M_closed, 1e-4 * M_closed);
  // Nonlinear enough for the comparison to mean something.
  EXPECT_GT(m.M, 1e-2);
  EXPECT_NE(m.M, m.N);
}

TEST_F(ExponentialCase, ASampleSetThatEndsEarlyGivesNoMeasures) {
  std::string b2 = dir.read("case._b2");
  b2 = b2.substr(0, b2.rfind('\n', b2.rfind('\n', b2.size() - 2) - 1) + 1);  // the last sample removed
  dir.write("case._b2", b2);
  tal::LineReader b1, in;
  ASSERT_TRUE(b1.open((dir.path() / "case._b1").string()));
  ASSERT_TRUE(in.open((dir.path() / "case._b2").string()));
  vinta::Header h;
  const RegionMeasures m = region_measures(b1, &in, h);
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.samples, 3);
}

// The standard deviations of EM and SLP against the covariance s^2 (I - H)
// of the weighted residuals formed in full: H = X (X'X)^-1 X' from an
// explicit 2 x 2 inverse, then 1'(I - H)1 and a'(I - H)a summed element by
// element.
TEST(FitDeviations, AgainstTheFullHatMatrix) {
  constexpr int n = 6, p = 2;
  const double x[n][p] = {{1, 0.5}, {1, 1.5}, {0.8, 2.0}, {1.2, 3.1}, {0.9, 4.2}, {1.1, 5.0}};
  const double f[n] = {3.0, 4.5, 4.9, 7.2, 8.0, 9.9};
  const double s2 = 0.37;
  double m[2][2] = {};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j)
      for (int k = 0; k < p; ++k) m[j][k] += x[i][j] * x[i][k];
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double inv[2][2] = {{m[1][1] / det, -m[0][1] / det}, {-m[1][0] / det, m[0][0] / det}};
  quelt::Header h;
  h.VARC = s2;
  quelt::Arrays a;
  a.npar = p;
  a.ndat = n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < p; ++j) a.X.push_back(static_cast<float>(x[i][j]));
  for (int k = 0; k < p; ++k)
    for (int j = 0; j < p; ++j) a.COV.push_back(s2 * inv[j][k]);
  for (int i = 0; i < n; ++i) a.F.push_back(static_cast<float>(f[i]));
  double H[n][n];
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < n; ++l) {
      H[i][l] = 0;
      for (int j = 0; j < p; ++j)
        for (int k = 0; k < p; ++k) H[i][l] += static_cast<float>(x[i][j]) * inv[j][k] * static_cast<float>(x[l][k]);
    }
  double fbar = 0;
  for (int i = 0; i < n; ++i) fbar += static_cast<float>(f[i]);
  fbar /= n;
  double one = 0, aa = 0, aHa = 0;
  for (int i = 0; i < n; ++i) {
    const double ai = static_cast<float>(f[i]) - fbar;
    aa += ai * ai;
    for (int l = 0; l < n; ++l) {
      const double al = static_cast<float>(f[l]) - fbar;
      one += (i == l) - H[i][l];
      aHa += ai * H[i][l] * al;
    }
  }
  const FitDeviations d = fit_deviations(h, a);
  ASSERT_TRUE(d.EM && d.SLP);
  EXPECT_NEAR(*d.EM, std::sqrt(s2 * one) / n, 1e-6 * *d.EM);
  EXPECT_NEAR(*d.SLP, std::sqrt(s2 * (aa - aHa)) / aa, 1e-6 * *d.SLP);
}

// The region widened by CR: samples on both boundaries. To second order M
// does not depend on the region's size (the departures grow as the fourth
// power of the radius, like the squared lengths in the denominator), so the
// difference between the two boundaries shrinks in proportion to the radius;
// the samples' placement SUMQL / (p s^2 F) tells the boundaries apart; and the
// verdict reads M against 0.09/(F CR) and 1/(F CR).
TEST_F(ExponentialCase, OnBothBoundariesOfTheRegionWidenedByCR) {
  const double cr = 2.3383;
  const auto pair = [&](double s2) {
    make(1, s2, false);
    const RegionMeasures plain = measures();
    EXPECT_NEAR(plain.M, M_direct, 1e-6 * M_direct);
    EXPECT_NEAR(plain.placement, 1, 1e-4);
    make(cr, s2, true);
    const RegionMeasures wide = measures();
    EXPECT_NEAR(wide.M, M_direct, 1e-6 * M_direct);
    EXPECT_NEAR(wide.M, M_closed, 1e-4 * M_closed);
    EXPECT_NEAR(wide.placement, cr, 1e-4 * cr);
    return std::fabs(wide.M / plain.M - 1);
  };
  // The odd powers of the radius cancel between the samples at +c and -c, so
  // the difference falls with the square of the radius: radii in the ratio
  // 10, differences in the ratio 100.
  const double large = pair(0.05), small = pair(0.0005);
  EXPECT_LT(large, 0.5);
  EXPECT_GT(large, 0);
  EXPECT_NEAR(small / large, 0.01, 0.002) << large << " " << small;

  // The verdict's thresholds with drumel-2k's CR, and the placement check.
  for (const bool widened : {false, true}) {
    make(widened ? cr : 1, 0.5, true);
    Summary s;
    s.prefix = "case";
    s.nonlinearity.found = {ReportStatus::Present, "case.#be", ""};
    s.nonlinearity.report.BNT = Printed{"1.0000", 1.0f};
    s.nonlinearity.CFR = static_cast<float>(cr);
    s.nonlinearity.measures = measures();
    s.correction.found = {ReportStatus::Present, "case.#cf", ""};
    s.correction.report.CR = Printed{"2.3383", 2.3383f};
    const Assessment a = assess(s);
    const double M = s.nonlinearity.measures->M;
    EXPECT_DOUBLE_EQ(*a.numbers.linear_below, 0.09 / (F * 2.3383));
    EXPECT_DOUBLE_EQ(*a.numbers.nonlinear_above, 1 / (F * 2.3383));
    const Level want = M * F * 2.3383 < 0.09 ? Level::Good : M * F * 2.3383 > 1 ? Level::Bad : Level::Uncertain;
    EXPECT_EQ(a.verdicts.nonlinearity.level, want) << M;
    const bool off =
        std::any_of(a.checks.begin(), a.checks.end(), [](const Check& c) { return c.id == "samples-off-region"; });
    EXPECT_EQ(off, !widened);
  }
}

}  // namespace
}  // namespace summary

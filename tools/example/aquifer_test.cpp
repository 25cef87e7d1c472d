// Tests of the finite-difference aquifer against the closed-form solution of
// the discrete one-row problem, the mass balance, the discrete flow equations
// and the linearity of the heads in recharge and the west head.

#include "tools/example/aquifer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace example {
namespace {

constexpr double kThickness = 20.0;  // the aquifer's thickness, m
constexpr double kCell = 500.0;      // side of a cell, m

double harmonic_conductance(double k1, double k2) { return 2.0 * kThickness * k1 * k2 / (k1 + k2); }

// One row (ny = 1), cells i = 0..n-1, n = nx. Cell 0 holds the head H; cell
// i >= 1 receives Q_i = R_zone(i) a^2; cell n-1 gives G = C (h_{n-1} - s) to
// the river. Let c_k be the conductance between cells k-1 and k and
// w_k = c_k (h_k - h_{k-1}) the flow westward across that face. The balance of
// cell k (w_k - w_{k+1} = Q_k for k < n-1, w_{n-1} + G = Q_{n-1}) gives, with
// P_k = Q_k + ... + Q_{n-1},
//
//   w_k = P_k - G,   h_i = H + sum_{k=1..i} (P_k - G) / c_k,
//
// and h_{n-1} = H + sum_k P_k / c_k - G S0 with S0 = sum_{k=1..n-1} 1/c_k, so
//
//   G = C (H - s + sum_k P_k / c_k) / (1 + C S0),   west outflow = w_1 = P_1 - G.
//
// With one zone (c_k = c = bK, Q_k = Q) this is the quadratic profile
// h_i = H + Q (n i - i (i + 1) / 2) / c - i G / c, on which the three-point
// stencil is exact, and G = C (H - s + n (n - 1) Q / (2 c)) / (1 + (n - 1) C / c).
struct Row {
  std::vector<double> head;
  double gain, west_out;
};

Row row_closed_form(const Aquifer& aq, const AquiferInput& in) {
  const int n = aq.nx();
  std::vector<double> c(n), p(n + 1, 0.0);
  for (int k = 1; k < n; ++k) c[k] = harmonic_conductance(in.k[aq.zone(k - 1, 0)], in.k[aq.zone(k, 0)]);
  for (int k = n - 1; k >= 1; --k) p[k] = p[k + 1] + in.recharge[aq.zone(k, 0)] * kCell * kCell;
  double s0 = 0.0, sp = 0.0;
  for (int k = 1; k < n; ++k) {
    s0 += 1.0 / c[k];
    sp += p[k] / c[k];
  }
  Row r;
  r.gain = in.criv * (in.west_head - aq.stage(0) + sp) / (1.0 + in.criv * s0);
  r.west_out = p[1] - r.gain;
  r.head.assign(n, in.west_head);
  for (int i = 1; i < n; ++i) r.head[i] = r.head[i - 1] + (p[i] - r.gain) / c[i];
  return r;
}

struct RowCase {
  int nx, zones;
  std::vector<double> k, recharge;
  double criv, west_head;
};

class OneRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(OneRow, HeadsAndFlowsAreTheClosedFormOfTheDiscreteProblem) {
  const RowCase& c = GetParam();
  const Aquifer aq(c.nx, 1, c.zones);
  const AquiferInput in{c.k, c.recharge, c.criv, c.west_head};
  const AquiferResult r = aq.solve(in);
  const Row x = row_closed_form(aq, in);
  ASSERT_EQ(r.head.size(), static_cast<size_t>(c.nx));
  for (int i = 0; i < c.nx; ++i) EXPECT_NEAR(r.head[i], x.head[i], 1e-9 * (1.0 + std::fabs(x.head[i]))) << "cell " << i;
  ASSERT_EQ(r.river_gain.size(), 1u);
  ASSERT_EQ(r.west_out.size(), 1u);
  EXPECT_NEAR(r.river_gain[0], x.gain, 1e-9 * (1.0 + std::fabs(x.gain)));
  EXPECT_NEAR(r.west_out[0], x.west_out, 1e-9 * (1.0 + std::fabs(x.west_out)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneRow,
    ::testing::Values(RowCase{12, 1, {8.0}, {4e-4}, 150.0, 100.0},  // the example's recharge and riverbed
                      RowCase{3, 1, {1.0}, {1e-3}, 10.0, 50.0},     // the smallest grid
                      RowCase{20, 1, {25.0}, {0.0}, 1e4, 96.0},     // no recharge, river at the fixed head: flat
                      RowCase{20, 1, {25.0}, {0.0}, 300.0, 90.0},   // river above the west head: flow to the west
                      RowCase{7, 1, {2.0}, {2e-3}, 1e-3, 100.0},    // nearly no river: all recharge leaves westward
                      RowCase{
                          12, 3, {8.0, 25.0, 3.0}, {4e-4, 4e-4, 4e-4}, 150.0, 100.0},  // harmonic means at zone edges
                      RowCase{15, 4, {1.0, 40.0, 0.5, 12.0}, {1e-4, 6e-4, 0.0, 3e-4}, 80.0, 98.0}));

TEST(OneRow, UniformProfileIsQuadratic) {
  // The quadratic itself, with one zone: h_i = H + Q (n i - i (i+1)/2) / c - i G / c.
  const int n = 10;
  const double k = 5.0, r = 5e-4, criv = 40.0, h0 = 100.0, s = 96.0;
  const double c = kThickness * k, q = r * kCell * kCell;
  const double g = criv * (h0 - s + n * (n - 1) * q / (2.0 * c)) / (1.0 + (n - 1) * criv / c);
  const AquiferResult res = Aquifer(n, 1, 1).solve({{k}, {r}, criv, h0});
  for (int i = 0; i < n; ++i) {
    const double h = h0 + q * (n * i - i * (i + 1) / 2.0) / c - i * g / c;
    EXPECT_NEAR(res.head[i], h, 1e-9 * h) << "cell " << i;
  }
  EXPECT_NEAR(res.river_gain[0], g, 1e-9 * g);
  EXPECT_NEAR(res.west_out[0], (n - 1) * q - g, 1e-9 * g);
  // Second differences: -Q / c inside the row.
  for (int i = 1; i + 1 < n; ++i) EXPECT_NEAR(res.head[i + 1] - 2.0 * res.head[i] + res.head[i - 1], -q / c, 1e-9);
}

struct GridCase {
  int nx, ny, zones;
  std::vector<double> k, recharge;
  double criv, west_head;
};

const GridCase kGrids[] = {
    {12, 8, 3, {8.0, 25.0, 3.0}, {4e-4, 4e-4, 4e-4}, 150.0, 100.0},  // the example's true model
    {12, 8, 3, {8.0, 25.0, 3.0}, {1e-4, 7e-4, 2e-4}, 150.0, 100.0},
    {5, 3, 2, {1.0, 30.0}, {1e-3, 0.0}, 5.0, 99.0},
    {9, 11, 6, {8.0, 25.0, 3.0, 12.0, 40.0, 1.5}, {4e-4, 1e-4, 0.0, 8e-4, 2e-4, 5e-4}, 500.0, 97.0},
    {3, 1, 1, {10.0}, {1e-3}, 20.0, 100.0},
};

class Grid : public ::testing::TestWithParam<GridCase> {};

double recharge_of_active_cells(const Aquifer& aq, const AquiferInput& in) {
  double total = 0.0;
  for (int j = 0; j < aq.ny(); ++j)
    for (int i = 1; i < aq.nx(); ++i) total += in.recharge[aq.zone(i, j)] * kCell * kCell;
  return total;
}

TEST_P(Grid, RechargeLeavesThroughTheRiverAndTheWestBoundary) {
  const GridCase& c = GetParam();
  const Aquifer aq(c.nx, c.ny, c.zones);
  const AquiferInput in{c.k, c.recharge, c.criv, c.west_head};
  const AquiferResult r = aq.solve(in);
  double out = 0.0, scale = 0.0;
  for (int j = 0; j < c.ny; ++j) {
    out += r.river_gain[j] + r.west_out[j];
    scale += std::fabs(r.river_gain[j]) + std::fabs(r.west_out[j]);
  }
  const double total = recharge_of_active_cells(aq, in);
  EXPECT_NEAR(out, total, 1e-10 * (scale + total + 1.0));
}

TEST_P(Grid, HeadsSatisfyTheFlowEquationOfEveryCell) {
  const GridCase& c = GetParam();
  const Aquifer aq(c.nx, c.ny, c.zones);
  const AquiferInput in{c.k, c.recharge, c.criv, c.west_head};
  const AquiferResult r = aq.solve(in);
  auto h = [&](int i, int j) { return r.head[i + c.nx * j]; };
  auto kz = [&](int i, int j) { return c.k[aq.zone(i, j)]; };
  for (int j = 0; j < c.ny; ++j) EXPECT_EQ(h(0, j), c.west_head);
  for (int j = 0; j < c.ny; ++j)
    for (int i = 1; i < c.nx; ++i) {
      double out = 0.0, scale = 0.0;
      auto face = [&](int i2, int j2) {
        const double q = harmonic_conductance(kz(i, j), kz(i2, j2)) * (h(i, j) - h(i2, j2));
        out += q;
        scale += std::fabs(q);
      };
      face(i - 1, j);
      if (i + 1 < c.nx) face(i + 1, j);
      if (j > 0) face(i, j - 1);
      if (j + 1 < c.ny) face(i, j + 1);
      if (i == c.nx - 1) {
        const double q = c.criv * (h(i, j) - aq.stage(j));
        EXPECT_NEAR(r.river_gain[j], q, 1e-12 * (1.0 + std::fabs(q)));
        out += q;
        scale += std::fabs(q);
      }
      const double rch = c.recharge[aq.zone(i, j)] * kCell * kCell;
      EXPECT_NEAR(out, rch, 1e-9 * (scale + rch + 1.0)) << "cell " << i << "," << j;
    }
  for (int j = 0; j < c.ny; ++j) {
    const double q = harmonic_conductance(kz(0, j), kz(1, j)) * (h(1, j) - c.west_head);
    EXPECT_NEAR(r.west_out[j], q, 1e-12 * (1.0 + std::fabs(q)));
  }
}

// The heads and flows are affine in the recharges and the west head:
// D(R, H) = F(R, H) - F(0, 0) is linear.
TEST_P(Grid, HeadsAndFlowsAreLinearInRechargeAndWestHead) {
  const GridCase& c = GetParam();
  const Aquifer aq(c.nx, c.ny, c.zones);
  auto run = [&](const std::vector<double>& rch, double hw) {
    const AquiferResult r = aq.solve({c.k, rch, c.criv, hw});
    std::vector<double> v(r.head);
    v.insert(v.end(), r.river_gain.begin(), r.river_gain.end());
    v.insert(v.end(), r.west_out.begin(), r.west_out.end());
    return v;
  };
  std::vector<double> r1(c.recharge), r2(c.zones), r12(c.zones), r3(c.zones), zero(c.zones, 0.0);
  for (int z = 0; z < c.zones; ++z) {
    r2[z] = 1e-4 * (z + 1);
    r12[z] = r1[z] + r2[z];
    r3[z] = -2.5 * r1[z];
  }
  const double h1 = c.west_head, h2 = -7.0;
  const auto f0 = run(zero, 0.0), f1 = run(r1, h1), f2 = run(r2, h2), f12 = run(r12, h1 + h2), f3 = run(r3, -2.5 * h1);
  for (size_t i = 0; i < f0.size(); ++i) {
    const double d1 = f1[i] - f0[i], d2 = f2[i] - f0[i];
    const double tol = 1e-9 * (std::fabs(f0[i]) + std::fabs(f1[i]) + std::fabs(f2[i]) + 1.0);
    EXPECT_NEAR(f12[i] - f0[i], d1 + d2, tol) << "entry " << i;
    EXPECT_NEAR(f3[i] - f0[i], -2.5 * d1, 3.0 * tol) << "entry " << i;
  }
}

// Scaling every conductivity, the riverbed conductance and the recharge by the
// same factor leaves the heads unchanged and scales the flows.
TEST_P(Grid, HeadsDependOnRatiosOfConductivityRechargeAndRiverbed) {
  const GridCase& c = GetParam();
  const Aquifer aq(c.nx, c.ny, c.zones);
  const AquiferResult a = aq.solve({c.k, c.recharge, c.criv, c.west_head});
  const double f = 3.7;
  std::vector<double> k(c.k), rch(c.recharge);
  for (double& v : k) v *= f;
  for (double& v : rch) v *= f;
  const AquiferResult b = aq.solve({k, rch, c.criv * f, c.west_head});
  for (size_t i = 0; i < a.head.size(); ++i) EXPECT_NEAR(b.head[i], a.head[i], 1e-10 * a.head[i]);
  for (int j = 0; j < c.ny; ++j) {
    EXPECT_NEAR(b.river_gain[j], f * a.river_gain[j], 1e-8 * (1.0 + std::fabs(a.river_gain[j])));
    EXPECT_NEAR(b.west_out[j], f * a.west_out[j], 1e-8 * (1.0 + std::fabs(a.west_out[j])));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Grid, ::testing::ValuesIn(kGrids));

TEST(Grid, NoRechargeAndRiverAtTheWestHeadLeavesTheAquiferAtRest) {
  // One row, stage 96 m in row 1: with H = 96 m and no recharge nothing flows.
  const AquiferResult r = Aquifer(8, 1, 2).solve({{3.0, 9.0}, {0.0, 0.0}, 100.0, 96.0});
  for (double h : r.head) EXPECT_NEAR(h, 96.0, 1e-12);
  EXPECT_NEAR(r.river_gain[0], 0.0, 1e-9);
  EXPECT_NEAR(r.west_out[0], 0.0, 1e-9);
}

TEST(Grid, RiverStageRisesNorthward) {
  const Aquifer aq(12, 8, 3);
  for (int j = 0; j < 8; ++j) EXPECT_DOUBLE_EQ(aq.stage(j), 96.0 + 0.3 * j);
  EXPECT_DOUBLE_EQ(aq.cell(), kCell);
}

TEST(Grid, ZonesAreObliqueBandsFromWestToEast) {
  for (int zones = 1; zones <= 6; ++zones) {
    const Aquifer aq(12, 8, zones);
    std::vector<int> used(zones, 0);
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 12; ++i) {
        const int z = aq.zone(i, j);
        ASSERT_GE(z, 0);
        ASSERT_LT(z, zones);
        ++used[z];
        if (i > 0) {
          EXPECT_GE(z, aq.zone(i - 1, j));  // never decreasing eastward
        }
        if (j > 0) {
          EXPECT_GE(z, aq.zone(i, j - 1));  // nor northward
        }
      }
    for (int z = 0; z < zones; ++z) EXPECT_GT(used[z], 0) << zones << " zones, zone " << z;
    EXPECT_EQ(aq.zone(0, 0), 0);
    EXPECT_EQ(aq.zone(11, 7), zones - 1);
  }
}

}  // namespace
}  // namespace example

#include "common/numeric/solve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tal {
namespace {

struct Case {
  const char* what;
  int n;
  std::vector<double> a;  // by columns
  std::vector<double> rhs;
  int ind;
  float det;
  std::vector<double> factors;  // empty: not checked
  std::vector<double> sol;      // empty: SOL must stay as it was
};

TEST(Solve, WorkedCases) {
  const double nan = std::nan("");
  const Case cases[] = {
      {"one equation", 1, {4.0}, {2.0}, 0, 4.0f, {4.0}, {0.5}},
      {"one equation, pivot too small", 1, {1.0e-14}, {2.0}, 1, 1.0e-14f, {}, {}},
      {"one equation, pivot at the threshold", 1, {1.0e-13}, {1.0e-13}, 0, 1.0e-13f, {}, {1.0}},
      {"two equations", 2, {1.0, 0.5, 0.5, 1.0}, {1.0, 1.0}, 0, 0.75f, {1.0, 0.5, 0.5, 0.75}, {2.0 / 3, 2.0 / 3}},
      {"values above the diagonal are ignored", 2, {1.0, 0.5, nan, 1.0}, {1.0, 1.0}, 0, 0.75f, {}, {2.0 / 3, 2.0 / 3}},
      {"negative first pivot", 2, {-2.0, 0.5, 0.5, 1.0}, {1.0, 1.0}, 1, -2.0f, {-2.0, 0.5, 0.5, 1.0}, {}},
      {"singular: last pivot zero", 2, {1.0, 1.0, 1.0, 1.0}, {1.0, 1.0}, 1, 0.0f, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> a = c.a, x = c.rhs;
    std::vector<double> sol(c.n, -7.0);
    int ind = -1;
    float det = -1;
    SolvePivot failed{-1, -1};
    SOLVE(a.data(), sol.data(), x.data(), c.n, c.n, 1, ind, det, SolveRule::FactorThenSolve, &failed);
    if (c.ind == 0) EXPECT_EQ(failed.k, -1) << c.what;
    else EXPECT_EQ(failed.value, c.n == 2 && c.det == 0.0f ? 0.0 : c.a[0]) << c.what;
    EXPECT_EQ(ind, c.ind) << c.what;
    EXPECT_FLOAT_EQ(det, c.det) << c.what;
    for (size_t i = 0; i < c.factors.size(); ++i) EXPECT_DOUBLE_EQ(a[i], c.factors[i]) << c.what << " factor " << i;
    const std::vector<double> expected = c.sol.empty() ? std::vector<double>(c.n, -7.0) : c.sol;
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(sol[i], expected[i], 1e-15) << c.what << " x" << i + 1;
  }
}

// A 4 x 4 positive definite matrix: the solution of a factoring call equals
// that of solve-only calls on its factors, and both satisfy A x = b to
// rounding (checked with the unfactored matrix in long double).
TEST(Solve, LaterSolvesReuseTheFactorsAndLeaveThemAlone) {
  const int n = 4, nd = 5;  // a leading dimension larger than the order
  std::vector<double> m(nd * n, 99.0);
  const double full[4][4] = {{4, 1, 0.5, 0.2}, {1, 3, 0.4, 0.1}, {0.5, 0.4, 2, 0.3}, {0.2, 0.1, 0.3, 1}};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) m[i + j * nd] = full[i][j];
  std::vector<double> a = m;
  std::vector<double> x{1, 2, 3, 4};
  int ind = -1;
  float det = 0;
  SOLVE(a.data(), x.data(), x.data(), n, nd, 1, ind, det, SolveRule::FactorThenSolve);
  ASSERT_EQ(ind, 0);
  for (int i = 0; i < n; ++i) {
    long double r = 0;
    for (int j = 0; j < n; ++j) r += static_cast<long double>(full[i][j]) * x[j];
    EXPECT_NEAR(static_cast<double>(r), i + 1.0, 1e-13) << "row " << i + 1;
  }
  const std::vector<double> factors = a;
  std::vector<double> y{1, 2, 3, 4};
  float det2 = 123.0f;
  ind = -1;
  SOLVE(a.data(), y.data(), y.data(), n, nd, 0, ind, det2, SolveRule::FactorThenSolve);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(det2, 123.0f);
  EXPECT_EQ(a, factors);
  EXPECT_EQ(y, x);
  EXPECT_EQ(a[4], 99.0);  // the padding row below the matrix is never touched
}

// The correction-factor rule: KOP = 1 factors only, KOP = 2 factors and
// solves; the pivot product is double precision.
TEST(Solve, OneFactorsOnlyRule) {
  const double a0[4] = {1.0, 0.5, 0.5, 1.0};
  std::vector<double> a(a0, a0 + 4), x{1.0, 1.0};
  int ind = -1;
  double det = 0;
  SOLVE(a.data(), x.data(), x.data(), 2, 2, 1, ind, det, SolveRule::OneFactorsOnly);
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(det, 0.75);
  EXPECT_EQ(x, (std::vector<double>{1.0, 1.0}));
  SOLVE(a.data(), x.data(), x.data(), 2, 2, 0, ind, det, SolveRule::OneFactorsOnly);
  EXPECT_NEAR(x[0], 2.0 / 3, 1e-15);
  EXPECT_NEAR(x[1], 2.0 / 3, 1e-15);

  std::vector<double> b(a0, a0 + 4), y{1.0, 1.0};
  SOLVE(b.data(), y.data(), y.data(), 2, 2, 2, ind, det, SolveRule::OneFactorsOnly);
  EXPECT_EQ(b, a);
  EXPECT_EQ(y, x);

  // 1/3 is not a float: the product stays double.
  std::vector<double> c{1.0 / 3};
  SOLVE(c.data(), y.data(), y.data(), 1, 1, 1, ind, det, SolveRule::OneFactorsOnly);
  EXPECT_EQ(det, 1.0 / 3);
}

TEST(Solve, OrderBelowOneReturnsAtOnce) {
  double a = 1, x = 5;
  int ind = 0;
  float det = 2;
  SOLVE(&a, &x, &x, 0, 1, 1, ind, det, SolveRule::FactorThenSolve);
  EXPECT_EQ(ind, 1);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(det, 2);
}

}  // namespace
}  // namespace tal

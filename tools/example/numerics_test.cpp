// Tests of the dense and banded linear algebra, the eigen-decomposition, the
// symmetric matrix powers, the normal generator and the F quantile.

#include "tools/example/numerics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace example {
namespace {

// Lets the tests write matrices row by row although Mat stores them by columns. The width is taken
// from the first row, so there must be at least one row and the others must be no shorter.
Mat from_rows(const std::vector<std::vector<double>>& rows) {
  Mat m(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j < m.cols(); ++j) m(i, j) = rows[i][j];
  return m;
}

// Compares sizes before elements, since unequal sizes would make the indexing invalid. A failed
// ASSERT leaves only this helper, not the calling test. A tolerance of 0 demands exact equality,
// which suits products of small integers.
void expect_mat_near(const Mat& a, const Mat& b, double tol) {
  ASSERT_EQ(a.rows(), b.rows());
  ASSERT_EQ(a.cols(), b.cols());
  for (int i = 0; i < a.rows(); ++i)
    for (int j = 0; j < a.cols(); ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "(" << i << "," << j << ")";
}

// A = L L^T with L = [2 0 0; 1 3 0; -1 2 4], worked out by hand.
const Mat kL = from_rows({{2, 0, 0}, {1, 3, 0}, {-1, 2, 4}});
// Typed in rather than computed from kL, so that the product test checks the two against each
// other; the last element is 1 + 4 + 16 = 21.
const Mat kA = from_rows({{4, 2, -2}, {2, 10, 5}, {-2, 5, 21}});

// A symmetric positive definite 6 x 6 matrix without structure: B^T B + I.
Mat spd6() {
  Mat b(6, 6);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) b(i, j) = std::sin(1.0 + 3.0 * i + 1.7 * j * j);
  Mat a = transpose(b) * b;
  // B^T B has no negative eigenvalue, so adding 1 to the diagonal lifts them all to at least 1 and
  // the matrix is positive definite whatever the rank of B.
  for (int i = 0; i < 6; ++i) a(i, i) += 1.0;
  return a;
}

TEST(Mat, ProductsAndTranspose) {
  const Mat a = from_rows({{1, 2, 3}, {4, 5, 6}});
  const Mat b = from_rows({{7, 8}, {9, 10}, {11, 12}});
  // Small integers are exact in a double, so no tolerance is needed: the first element is 1*7 +
  // 2*9 + 3*11 = 58.
  expect_mat_near(a * b, from_rows({{58, 64}, {139, 154}}), 0.0);
  expect_mat_near(transpose(a), from_rows({{1, 4}, {2, 5}, {3, 6}}), 0.0);
  const std::vector<double> y = a * std::vector<double>{1.0, -1.0, 2.0};
  EXPECT_EQ(y, (std::vector<double>{5.0, 11.0}));
  expect_mat_near(Mat::identity(3) * kA, kA, 0.0);
  expect_mat_near(kL * transpose(kL), kA, 0.0);
}

TEST(Cholesky, FactorOfAKnownMatrix) {
  expect_mat_near(cholesky(kA), kL, 1e-14);
  expect_mat_near(cholesky(from_rows({{9}})), from_rows({{3}}), 0.0);
}

TEST(Cholesky, RejectsMatricesThatAreNotPositiveDefinite) {
  // The second pivot is 1 - 2*2 = -3. In the singular case below it is exactly 0, which must be
  // refused as well.
  EXPECT_THROW(cholesky(from_rows({{1, 2}, {2, 1}})), std::runtime_error);
  EXPECT_THROW(cholesky(from_rows({{1, 1}, {1, 1}})), std::runtime_error);  // singular
  EXPECT_THROW(cholesky(from_rows({{-1}})), std::runtime_error);
  EXPECT_THROW(solve_spd(from_rows({{0, 1}, {1, 0}}), {1.0, 1.0}), std::runtime_error);
}

TEST(Cholesky, SolvesAKnownSystem) {
  // A (1, -2, 3) = (-6, -3, 51).
  const std::vector<double> x = solve_spd(kA, {-6.0, -3.0, 51.0});
  ASSERT_EQ(x.size(), 3u);
  EXPECT_NEAR(x[0], 1.0, 1e-14);
  EXPECT_NEAR(x[1], -2.0, 1e-14);
  EXPECT_NEAR(x[2], 3.0, 1e-14);
}

TEST(Cholesky, InverseOfKnownMatrices) {
  // [4 2; 2 3]^-1 = [3 -2; -2 4] / 8.
  expect_mat_near(inverse_spd(from_rows({{4, 2}, {2, 3}})), from_rows({{0.375, -0.25}, {-0.25, 0.5}}), 1e-15);
  // kA^-1 = L^-T L^-1, L^-1 = [1/2 0 0; -1/6 1/3 0; 5/24 -1/6 1/4] worked out by hand.
  const Mat linv = from_rows({{0.5, 0, 0}, {-1.0 / 6, 1.0 / 3, 0}, {5.0 / 24, -1.0 / 6, 0.25}});
  const Mat inv = inverse_spd(kA);
  expect_mat_near(inv, transpose(linv) * linv, 1e-15);
  expect_mat_near(inv * kA, Mat::identity(3), 1e-14);
  // The 6 x 6 inverse has no hand-worked counterpart, so it is checked through its product with
  // the matrix. The loop after it asks for exact symmetry, not merely symmetry within rounding.
  const Mat a6 = spd6(), i6 = inverse_spd(a6);
  expect_mat_near(a6 * i6, Mat::identity(6), 1e-11);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(i6(i, j), i6(j, i));
}

struct EigenCase {
  Mat a;
  std::vector<double> values;  // known eigenvalues, any order; empty where unknown
};

// Collects small matrices with known eigenvalues, awkward ones (diagonal, singular, repeated
// values) and two whose eigenvalues are left empty, for which only the general properties are
// tested.
std::vector<EigenCase> eigen_cases() {
  const double r2 = std::sqrt(2.0);
  std::vector<EigenCase> c;
  c.push_back({from_rows({{2, 1}, {1, 2}}), {1.0, 3.0}});
  c.push_back({from_rows({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}), {2.0 - r2, 2.0, 2.0 + r2}});
  c.push_back({from_rows({{5, 0, 0}, {0, -1, 0}, {0, 0, 3}}), {5.0, -1.0, 3.0}});  // already diagonal
  c.push_back({from_rows({{1, 0, 2}, {0, 7, 0}, {2, 0, 1}}), {-1.0, 7.0, 3.0}});   // a zero off-diagonal pair
  c.push_back({from_rows({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}), {0.0, 0.0, 3.0}});    // repeated, singular
  // The second-difference matrix of order 7: eigenvalues 2 - 2 cos(k pi / 8).
  Mat t(7, 7);
  std::vector<double> tv;
  for (int i = 0; i < 7; ++i) {
    t(i, i) = 2.0;
    // Row 0 has no left neighbour; the other rows set both mirrored elements, which keeps t
    // symmetric.
    if (i > 0) t(i, i - 1) = t(i - 1, i) = -1.0;
    // The index i counts from 0 and k from 1, hence i + 1. For i = 3 the angle is pi/2 and the
    // value is 2.
    tv.push_back(2.0 - 2.0 * std::cos((i + 1) * std::numbers::pi / 8.0));
  }
  c.push_back({t, tv});
  c.push_back({spd6(), {}});
  c.push_back({from_rows({{1e6, 1e-3}, {1e-3, 1e-6}}), {}});  // widely spread
  return c;
}

// Tests properties instead of fixed vectors, because the sign of an eigenvector, and the basis for
// a repeated eigenvalue, are not unique.
TEST(EigenSymmetric, ReconstructsTheMatrixWithOrthonormalVectors) {
  for (const EigenCase& c : eigen_cases()) {
    const int n = c.a.rows();
    const Eigen e = eigen_symmetric(c.a);
    ASSERT_EQ(e.values.size(), static_cast<size_t>(n));
    ASSERT_EQ(e.vectors.rows(), n);
    ASSERT_EQ(e.vectors.cols(), n);
    // The largest element sets the size of the rounding errors, so the tolerances on A are
    // multiplied by it: the matrix with 1e6 is held to 1e-7. Orthonormality does not depend on the
    // size of A and keeps a plain tolerance.
    double scale = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) scale = std::max(scale, std::fabs(c.a(i, j)));
    expect_mat_near(transpose(e.vectors) * e.vectors, Mat::identity(n), 1e-13);
    Mat d(n, n);
    for (int k = 0; k < n; ++k) d(k, k) = e.values[k];
    expect_mat_near(e.vectors * d * transpose(e.vectors), c.a, 1e-13 * scale);
    // Every column is an eigenvector of its value: A v = l v.
    for (int k = 0; k < n; ++k)
      for (int i = 0; i < n; ++i) {
        double av = 0.0;
        for (int j = 0; j < n; ++j) av += c.a(i, j) * e.vectors(j, k);
        EXPECT_NEAR(av, e.values[k] * e.vectors(i, k), 1e-13 * scale);
      }
    if (!c.values.empty()) {
      // Sorts copies, since the order of the values is not prescribed and e.values itself must
      // stay paired with the columns of e.vectors.
      std::vector<double> got(e.values), want(c.values);
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], 1e-13 * scale) << "value " << k;
    }
  }
}

TEST(SymmetricPower, SquareRootSquaredIsTheMatrix) {
  for (const Mat& a : {kA, spd6(), from_rows({{4, 2}, {2, 3}}), from_rows({{9}})}) {
    const Mat r = symmetric_power(a, 0.5);
    // The factor 25 lies above the largest element among these matrices, the 21 in kA, and makes
    // the tolerance roughly relative.
    expect_mat_near(r * r, a, 1e-12 * 25.0);
    for (int i = 0; i < a.rows(); ++i)
      for (int j = 0; j < a.rows(); ++j) EXPECT_EQ(r(i, j), r(j, i));
    // Squaring cannot tell a root from its negative: both 3 and -3 give 9. cholesky throws unless
    // r is positive definite, so this line singles out the positive root.
    EXPECT_GT(cholesky(r)(0, 0), 0.0);  // the positive definite root
  }
  expect_mat_near(symmetric_power(from_rows({{9}}), 0.5), from_rows({{3}}), 1e-15);
  // The root of a diagonal matrix is the root of its diagonal.
  expect_mat_near(symmetric_power(from_rows({{4, 0}, {0, 16}}), 0.5), from_rows({{2, 0}, {0, 4}}), 1e-15);
}

// Checks powers against each other and against the Cholesky-based inverse, a separate route to the
// same matrix. With w = a^(-1/2), w a w is the identity; the power 0 turns the eigenvalues into 1
// and leaves Z Z^T, again the identity.
TEST(SymmetricPower, MinusOneIsTheInverseAndMinusHalfWhitens) {
  for (const Mat& a : {kA, spd6(), from_rows({{4, 2}, {2, 3}})}) {
    const int n = a.rows();
    expect_mat_near(symmetric_power(a, -1.0), inverse_spd(a), 1e-12);
    expect_mat_near(symmetric_power(a, 1.0), a, 1e-12 * 25.0);
    const Mat w = symmetric_power(a, -0.5);
    expect_mat_near(w * a * w, Mat::identity(n), 1e-12);
    expect_mat_near(w * w, inverse_spd(a), 1e-12);
    expect_mat_near(symmetric_power(a, 0.0), Mat::identity(n), 1e-13);
  }
}

TEST(SymmetricPower, RejectsMatricesThatAreNotPositiveDefinite) {
  // The eigenvalues are 3 and -1, and -1 has no real square root. The next matrix has the
  // eigenvalue 0, whose inverse root does not exist.
  EXPECT_THROW(symmetric_power(from_rows({{1, 2}, {2, 1}}), 0.5), std::runtime_error);
  EXPECT_THROW(symmetric_power(from_rows({{1, 1}, {1, 1}}), -0.5), std::runtime_error);
}

// A banded SPD matrix of order n and half-bandwidth bw, as a dense matrix.
Mat banded(int n, int bw) {
  Mat a(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = std::max(0, i - bw); j < i; ++j) a(i, j) = a(j, i) = -std::fabs(std::sin(1.3 * i + 0.7 * j)) - 0.1;
  // Runs after the off-diagonal elements are filled, because it sums them. A diagonal 0.5 above
  // the sum of their absolute values keeps the eigenvalues at 0.5 or more, so the matrix is
  // positive definite.
  for (int i = 0; i < n; ++i) {
    double s = 0.5;
    for (int j = 0; j < n; ++j)
      if (j != i) s += std::fabs(a(i, j));
    a(i, i) = s;  // diagonally dominant
  }
  return a;
}

TEST(BandCholesky, AgreesWithTheDenseSolver) {
  // The pairs include the limits of the band: half-bandwidth 0 is a diagonal matrix, and 11 with
  // order 12 is a full one.
  for (auto [n, bw] : {std::pair{1, 0}, {5, 0}, {6, 1}, {10, 3}, {12, 11}, {30, 5}}) {
    const Mat a = banded(n, bw);
    BandCholesky b(n, bw);
    // Only the lower band is stored, so j runs from the edge of the band up to i; at() has no
    // place for other elements.
    for (int i = 0; i < n; ++i)
      for (int j = std::max(0, i - bw); j <= i; ++j) b.at(i, j) = a(i, j);
    // Overwrites the band with its factor and must come before solve. The dense copy a remains for
    // the comparison and the residual.
    b.factor();
    std::vector<double> rhs(n);
    for (int i = 0; i < n; ++i) rhs[i] = std::cos(0.9 * i) * (i + 1);
    // BandCholesky::solve takes its argument by value, so rhs is unchanged for the dense solver
    // and for the residual check.
    const std::vector<double> x = b.solve(rhs), y = solve_spd(a, rhs);
    const std::vector<double> ax = a * x;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[i], y[i], 1e-12 * (1.0 + std::fabs(y[i]))) << "n " << n << " bw " << bw << " i " << i;
      EXPECT_NEAR(ax[i], rhs[i], 1e-11 * (1.0 + std::fabs(rhs[i])));
    }
  }
}

TEST(BandCholesky, RejectsAMatrixThatIsNotPositiveDefinite) {
  BandCholesky b(2, 1);
  b.at(0, 0) = 1.0;
  b.at(1, 0) = 2.0;
  b.at(1, 1) = 1.0;
  EXPECT_THROW(b.factor(), std::runtime_error);
}

TEST(Normal, ReproducibleUniformsAndStandardNormals) {
  // a and b share a seed and must agree deviate by deviate; c has another seed and needs to differ
  // only once.
  Normal a(12345u), b(12345u), c(54321u);
  bool differs = false;
  for (int k = 0; k < 100; ++k) {
    const double x = a.next(), y = b.next(), z = c.next();
    EXPECT_EQ(x, y);
    differs = differs || x != z;
  }
  EXPECT_TRUE(differs);
  Normal u(7u);
  double umin = 1.0, umax = 0.0;
  for (int k = 0; k < 20000; ++k) {
    const double v = u.uniform();
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 1.0);
    umin = std::min(umin, v);
    umax = std::max(umax, v);
  }
  // With 20000 uniform draws, the chance that none falls below 0.001 is about 2e-9, so a failure
  // points to a generator that does not reach the ends of its range.
  EXPECT_LT(umin, 1e-3);
  EXPECT_GT(umax, 1.0 - 1e-3);
  // Moments of 100000 deviates, fixed seed: the bounds are many standard errors wide.
  Normal g(2024u);
  const int n = 100000;
  double s1 = 0.0, s2 = 0.0, s4 = 0.0;
  int within1 = 0;
  for (int k = 0; k < n; ++k) {
    const double x = g.next();
    s1 += x;
    s2 += x * x;
    s4 += x * x * x * x;
    within1 += std::fabs(x) < 1.0;
  }
  // The standard error of the mean is 1/sqrt(100000), about 0.003, so 0.02 is some six of them. A
  // standard normal has second moment 1, fourth moment 3 and probability 0.682689 within one
  // deviation.
  EXPECT_NEAR(s1 / n, 0.0, 0.02);
  EXPECT_NEAR(s2 / n, 1.0, 0.03);
  EXPECT_NEAR(s4 / n, 3.0, 0.15);
  EXPECT_NEAR(static_cast<double>(within1) / n, 0.682689, 0.01);
}

// The field tol has two meanings: from 1e-3 upwards it is an absolute bound for rounded table
// values, below that a bound relative to f for exact ones.
struct FCase {
  double p, d1, d2, f, tol;
};

// Tabulated quantiles (4 to 5 digits), and exact ones from closed forms:
// with d1 = 2, P(F <= f) = 1 - (1 + 2 f / d2)^(-d2/2), so f = (d2/2)((1-p)^(-2/d2) - 1);
// with d1 = 1, F = T^2 for Student's T: d2 = 1 gives f = tan^2(pi p / 2), d2 = 2 gives
// f = 2 p^2 / (1 - p^2); F(p; d1, d2) = 1 / F(1 - p; d2, d1); the median of F(d, d) is 1.
std::vector<FCase> f_cases() {
  const double pi = std::numbers::pi;
  // The closed form for d1 = 2. two(0.95, 2) is 1 * (1/0.05 - 1) = 19, the value written out in
  // one of the rows; the row with d2 = 2 uses it through the reciprocal rule.
  auto two = [](double p, double d2) { return 0.5 * d2 * (std::pow(1.0 - p, -2.0 / d2) - 1.0); };
  return {
      {0.95, 1, 10, 4.9646, 1e-3},
      {0.95, 2, 20, 3.4928, 1e-3},
      {0.95, 5, 30, 2.5336, 1e-3},
      {0.99, 1, 10, 10.0443, 1e-3},
      {0.95, 1, 30, 4.1709, 1e-3},
      {0.95, 1, 20, 4.3512, 1e-3},
      {0.95, 3, 20, 3.0984, 1e-3},
      {0.95, 10, 10, 2.9782, 1e-3},
      {0.95, 1, 1, 161.4476, 1e-3},
      {0.95, 2, 20, two(0.95, 20), 1e-9},
      {0.99, 2, 7, two(0.99, 7), 1e-9},
      {0.5, 2, 33, two(0.5, 33), 1e-9},
      {0.95, 2, 2, 19.0, 1e-9},
      {0.95, 1, 1, std::pow(std::tan(0.475 * pi), 2), 1e-9},
      {0.9, 1, 1, std::pow(std::tan(0.45 * pi), 2), 1e-9},
      {0.95, 1, 2, 2.0 * 0.95 * 0.95 / (1.0 - 0.95 * 0.95), 1e-9},
      {0.95, 9, 2, 1.0 / two(0.05, 9), 1e-9},
      {0.5, 4, 4, 1.0, 1e-9},
      {0.5, 33, 33, 1.0, 1e-9},
  };
}

TEST(FQuantile, TabulatedAndClosedFormValues) {
  for (const FCase& c : f_cases()) {
    const double f = f_quantile(c.p, c.d1, c.d2);
    const double tol = c.tol >= 1e-3 ? c.tol : c.tol * c.f;
    EXPECT_NEAR(f, c.f, tol) << "F(" << c.p << "; " << c.d1 << ", " << c.d2 << ")";
  }
}

TEST(FQuantile, ReciprocalOfTheSwappedDegreesAndMonotone) {
  for (double d1 : {1.0, 3.0, 5.0, 12.0})
    for (double d2 : {2.0, 7.0, 33.0, 100.0})
      for (double p : {0.05, 0.5, 0.9, 0.95, 0.99}) {
        const double f = f_quantile(p, d1, d2);
        EXPECT_NEAR(f * f_quantile(1.0 - p, d2, d1), 1.0, 1e-9) << p << " " << d1 << " " << d2;
        // The step of 0.005 keeps the largest probability at 0.995, still below 1, where the
        // quantile is finite.
        EXPECT_LT(f, f_quantile(p + 0.005, d1, d2));
      }
  // More denominator degrees of freedom, smaller upper quantiles.
  for (double d2 : {5.0, 10.0, 30.0}) EXPECT_GT(f_quantile(0.95, 4, d2), f_quantile(0.95, 4, 2 * d2));
}

}  // namespace
}  // namespace example

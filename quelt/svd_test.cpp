/*
 * Checks the symmetric square root of a covariance matrix as a whole, then its stages, its fast
 * kernels and its console warning. The SvdSquareRoot tests hand a Matrix to square_root, which
 * overwrites it and gathers the result, the buffers and the warning count in an Outcome. The root
 * is compared with known values, or squared and compared with a copy of the input; after a fault
 * the input must be unchanged bit for bit. The stages work in place on shared arrays, ssvd2 taking
 * over what ssvd1 leaves there, so a test that needs an earlier state copies it first. The kernel
 * test runs the plain loops once per matrix and holds the fast forms to their bits.
 */
#include "quelt/svd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace quelt {
namespace {

// Whether `text` holds `part`, for messages.
::testing::AssertionResult Holds(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  // Both strings go into the message, since a bare EXPECT_TRUE on a bool would not show the text
  // that was searched.
  return ::testing::AssertionFailure() << "\"" << text << "\" does not hold \"" << part << "\"";
}

// A small whole number is exact in single precision, so an untouched cell can be tested with plain
// equality.
constexpr float kSentinel = 77.0f;

// An n x n matrix in an np x np array by columns; cells outside the n x n
// part hold kSentinel.
struct Matrix {
  int n;
  int np;
  std::vector<float> v;

  // The whole array gets the sentinel first and the n x n part is then cleared, so with np > n the
  // rows below and the columns to the right stay marked.
  Matrix(int n_, int np_) : n(n_), np(np_), v(static_cast<std::size_t>(np_) * np_, kSentinel) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) (*this)(i, j) = 0.0f;
    }
  }
  // 0-based element (i, j).
  float& operator()(int i, int j) { return v[static_cast<std::size_t>(i + j * np)]; }
  float operator()(int i, int j) const { return v[static_cast<std::size_t>(i + j * np)]; }

  // The list is packed n to a row while the storage is by columns np apart: for n = 2, np = 3
  // element (0,1) is read from rows[1] and goes to v[3], and (1,0) goes from rows[2] to v[1].
  static Matrix from_rows(int n, int np, const std::vector<double>& rows) {
    Matrix m(n, np);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) m(i, j) = static_cast<float>(rows[static_cast<std::size_t>(i * n + j)]);
    }
    return m;
  }
};

struct Outcome {
  SvdResult result;
  std::vector<double> buff1;
  std::vector<double> buff3;
  int warnings = 0;
};

// Runs the build's default kernel on one thread and leaves the root, or on a fault the input, in
// m. The callback refers to the local run, so it is valid only until this function returns.
Outcome square_root(Matrix& m) {
  Outcome run;
  run.buff1.assign(static_cast<std::size_t>(m.np) * m.np, 0.0);
  run.buff3.assign(static_cast<std::size_t>(m.np), 0.0);
  run.result = svd(m.n, m.v, run.buff1, run.buff3, m.np, [&run] { ++run.warnings; });
  return run;
}

// Gives the scale for relative tolerances. It stays inside the n x n part, because a sentinel of
// 77 would otherwise swamp the elements and loosen the bounds.
double largest_magnitude(const Matrix& m) {
  double big = 0.0;
  for (int j = 0; j < m.n; ++j) {
    for (int i = 0; i < m.n; ++i) big = std::max(big, double(std::fabs(m(i, j))));
  }
  return big;
}

// max |S S - V| over the n x n part, the product in double.
double square_error(const Matrix& s, const Matrix& v) {
  double worst = 0.0;
  for (int j = 0; j < s.n; ++j) {
    for (int i = 0; i < s.n; ++i) {
      double sum = 0.0;
      for (int k = 0; k < s.n; ++k) sum += double(s(i, k)) * s(k, j);
      worst = std::max(worst, std::fabs(sum - v(i, j)));
    }
  }
  return worst;
}

// Checks the cells in the rows below and the columns beside the n x n part. With np equal to n
// there are none, and nothing is tested.
void expect_sentinels_kept(const Matrix& m) {
  for (int j = 0; j < m.np; ++j) {
    for (int i = 0; i < m.np; ++i) {
      if (i >= m.n || j >= m.n) {
        EXPECT_EQ(m(i, j), kSentinel) << "cell (" << i + 1 << "," << j + 1 << ")";
      }
    }
  }
}

struct Example {
  int n;
  int np;
  std::vector<double> matrix;                // row by row
  std::vector<double> root;                  // row by row
  std::vector<double> roots_of_eigenvalues;  // ascending
};

TEST(SvdSquareRoot, ExamplesWorkedByHand) {
  // For {2, 1, 1, 2} the eigenvalues are 1 and 3 with eigenvectors along (1,-1) and (1,1), so the
  // root has (sqrt(3) + 1) / 2 = 1.366025 on the diagonal and (sqrt(3) - 1) / 2 = 0.366025 beside
  // it.
  const Example cases[] = {
      {1, 1, {4.0}, {2.0}, {2.0}},
      {2, 2, {4.0, 0.0, 0.0, 9.0}, {2.0, 0.0, 0.0, 3.0}, {2.0, 3.0}},
      {2, 2, {2.0, 1.0, 1.0, 2.0}, {1.366025, 0.366025, 0.366025, 1.366025}, {1.0, 1.7320508}},
      // The same in a larger array: only the 2 x 2 part is used and changed.
      {2, 3, {2.0, 1.0, 1.0, 2.0}, {1.366025, 0.366025, 0.366025, 1.366025}, {1.0, 1.7320508}},
  };
  for (const Example& c : cases) {
    SCOPED_TRACE(testing::Message() << "n = " << c.n << ", np = " << c.np);
    Matrix m = Matrix::from_rows(c.n, c.np, c.matrix);
    const Outcome run = square_root(m);
    ASSERT_EQ(run.result.fault, SvdFault::none);
    EXPECT_EQ(run.warnings, 0);
    for (int i = 0; i < c.n; ++i) {
      for (int j = 0; j < c.n; ++j) {
        EXPECT_NEAR(m(i, j), c.root[static_cast<std::size_t>(i * c.n + j)], 1e-6)
            << "element (" << i + 1 << "," << j + 1 << ")";
      }
    }
    // The eigenvalues come in no set order, so a copy is sorted before the comparison. Only the
    // first n entries belong to the matrix; the buffer has np.
    std::vector<double> roots(run.buff3.begin(), run.buff3.begin() + c.n);
    std::sort(roots.begin(), roots.end());
    for (int i = 0; i < c.n; ++i) EXPECT_NEAR(roots[i], c.roots_of_eigenvalues[i], 1e-6);
    expect_sentinels_kept(m);
  }
}

// Row 3 has a zero just left of the diagonal, so the first reflection takes
// g = -sqrt(h) for f = 0. The expected root was worked out step by step in
// the precisions of the algorithm (the sub-diagonal in single precision);
// with g = +sqrt(h) the off-diagonal elements come out a few units of the
// last place apart (0.397166848, 0.483434767, -0.0862679482).
TEST(SvdSquareRoot, ZeroLeftOfTheDiagonalReflectsWithTheNegativeRoot) {
  // The reduction starts at row 3 with x = (1, 0): scale = 1, h = 1 and f = 0, so g = -1, u
  // becomes (1, 1), H = 1 and the sub-diagonal element is -1.
  Matrix m = Matrix::from_rows(3, 3, {2, 1, 1, 1, 2, 0, 1, 0, 1});
  const Outcome run = square_root(m);
  ASSERT_EQ(run.result.fault, SvdFault::none);
  const float root[3][3] = {{1.26828599f, 0.397166818f, 0.483434677f},
                            {0.397166818f, 1.35455394f, -0.0862679556f},
                            {0.483434677f, -0.0862679556f, 0.871119201f}};
  for (int i = 0; i < 3; ++i) {
    // Exact equality is needed here: the other sign of g changes only the last digits, 0.397166848
    // against 0.397166818, which a tolerance would let pass.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m(i, j), root[i][j]) << "element (" << i + 1 << "," << j + 1 << ")";
  }
}

// B B^T / k + ridge I for a random n x k matrix B.
Matrix random_covariance(int n, int np, int k, double ridge, unsigned seed) {
  // A fixed seed makes the draw repeatable with a given standard library, so a failing case can be
  // run again.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(n) * k);
  for (double& x : b) x = uniform(gen);
  Matrix m(n, np);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = 0.0;
      for (int t = 0; t < k; ++t)
        sum += b[static_cast<std::size_t>(i * k + t)] * b[static_cast<std::size_t>(j * k + t)];
      // One rounded value is stored in both triangles, which keeps the matrix exactly symmetric. B
      // B^T has rank k at most, so for k < n the smallest eigenvalues are the ridge alone, up to
      // rounding; k must not be zero.
      m(i, j) = m(j, i) = static_cast<float>(sum / k + (i == j ? ridge : 0.0));
    }
  }
  return m;
}

// rank is the number of columns of B in random_covariance; below n, with ridge 0, it makes the
// matrix singular.
struct RandomCase {
  int n;
  int np;
  int rank;
  double ridge;
};

TEST(SvdSquareRoot, SquaresBackToRandomCovarianceMatrices) {
  const RandomCase cases[] = {
      {60, 64, 60, 0.05},  // positive definite
      {45, 45, 15, 0.0},   // rank 15: thirty eigenvalues zero up to rounding, some below
  };
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "n = " << c.n << ", rank " << c.rank);
    const Matrix v = random_covariance(c.n, c.np, c.rank, c.ridge, 20030625u + c.n);
    Matrix s = v;
    const Outcome run = square_root(s);
    ASSERT_EQ(run.result.fault, SvdFault::none) << svd_fault_message(run.result);
    EXPECT_EQ(run.warnings, 0);
    for (int j = 0; j < c.n; ++j) {
      // The two triangles must agree exactly, not just closely, because ssvd3 forms one of them
      // and copies it to the other.
      for (int i = 0; i < c.n; ++i) EXPECT_EQ(s(i, j), s(j, i));
    }
    // The bound scales with the largest element because the root is held in single precision,
    // whose rounding is relative to the size of the values.
    EXPECT_LE(square_error(s, v), 2e-6 * largest_magnitude(v));
    expect_sentinels_kept(s);
  }
}

// Q diag(lambda) Q^T for a fixed 3 x 3 rotation Q.
Matrix with_spectrum(double l1, double l2, double l3) {
  // The three angles turn about one axis each, so the product is orthogonal and the matrix is
  // full, yet its eigenvalues are the chosen ones up to rounding.
  const double a = 0.7, b = -0.4, g = 1.1;
  const double rx[3][3] = {{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}};
  const double ry[3][3] = {{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}};
  const double rz[3][3] = {{std::cos(g), -std::sin(g), 0}, {std::sin(g), std::cos(g), 0}, {0, 0, 1}};
  double q[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        // Sums over both inner indices at once, which gives rx ry rz without an intermediate
        // matrix.
        for (int t = 0; t < 3; ++t) q[i][j] += rx[i][k] * ry[k][t] * rz[t][j];
      }
    }
  }
  const double lambda[3] = {l1, l2, l3};
  Matrix m(3, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += q[i][k] * lambda[k] * q[j][k];
      m(i, j) = static_cast<float>(sum);
    }
  }
  // Elements (i, j) and (j, i) multiply their factors in a different order and may round
  // differently, so the upper triangle is copied over the lower to make the symmetry exact.
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) m(i, j) = m(j, i);
  }
  return m;
}

// Zeros left of the diagonal give scale = 0 in each row of the reduction, so no reflection is made
// and the diagonal passes through without rounding.
Matrix diagonal(double l1, double l2, double l3) {
  Matrix m(3, 3);
  m(0, 0) = static_cast<float>(l1);
  m(1, 1) = static_cast<float>(l2);
  m(2, 2) = static_cast<float>(l3);
  return m;
}

// lowest and largest are read only when semi_definite is false.
struct SpectrumCase {
  const char* what;
  Matrix matrix;
  bool semi_definite;
  double lowest;  // for a fault: the eigenvalue reported
  double largest;
};

TEST(SvdSquareRoot, NegativeEigenvaluesBeyondRoundingAreReported) {
  // The limit is -1.0E-6 times the largest eigenvalue. With a largest of 2 that is -2.0E-6, so
  // -3e-7 counts as zero and -1e-5 is a fault.
  const SpectrumCase cases[] = {
      {"a zero eigenvalue", with_spectrum(2.0, 1.0, 0.0), true, 0, 0},
      {"-1.5E-7 of the largest", with_spectrum(2.0, 1.0, -3e-7), true, 0, 0},
      {"-5E-6 of the largest", with_spectrum(2.0, 1.0, -1e-5), false, -1e-5, 2.0},
      {"an indefinite matrix", with_spectrum(2.0, -1.0, 1.0), false, -1.0, 2.0},
      {"a negative definite matrix", with_spectrum(-1.0, -2.0, -3.0), false, -3.0, -1.0},
      // Diagonal matrices keep their eigenvalues exactly: the edge of the rounding band.
      {"-0.99E-6 of the largest, diagonal", diagonal(1.0, -0.99e-6, 0.5), true, 0, 0},
      {"-1.01E-6 of the largest, diagonal", diagonal(1.0, -1.01e-6, 0.5), false, -1.01e-6, 1.0},
  };
  for (const SpectrumCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix v = c.matrix;
    Matrix s = v;
    const Outcome run = square_root(s);
    if (c.semi_definite) {
      ASSERT_EQ(run.result.fault, SvdFault::none) << svd_fault_message(run.result);
      EXPECT_LE(square_error(s, v), 1e-6 * largest_magnitude(v));
    } else {
      ASSERT_EQ(run.result.fault, SvdFault::not_semi_definite);
      // The fixed term is needed for small eigenvalues: storing the matrix in single precision
      // shifts them in proportion to the largest eigenvalue, about 1e-7 here, not to their own
      // size.
      EXPECT_NEAR(run.result.value, c.lowest, 1e-6 + 1e-6 * std::fabs(c.lowest));
      EXPECT_NEAR(run.result.largest, c.largest, 1e-6 * std::fabs(c.largest));
      EXPECT_EQ(0, std::memcmp(s.v.data(), v.v.data(), v.v.size() * sizeof(float)));
      const std::string text = svd_fault_message(run.result);
      EXPECT_TRUE(Holds(text, "NOT POSITIVE SEMI-DEFINITE"));
      // The faulty eigenvalues are negative, so the minus sign right after the word shows that the
      // number itself was printed.
      EXPECT_TRUE(Holds(text, "EIGENVALUE -"));
    }
  }
}

// cells and values run in parallel: values[k] is written to cells[k].
struct NonFiniteCase {
  std::vector<std::pair<int, int>> cells;  // 1-based (row, column) spoilt, in order
  std::vector<float> values;
  int row;
  int col;
  const char* shown;
};

TEST(SvdSquareRoot, NonFiniteElementsAreReportedInReadingOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const NonFiniteCase cases[] = {
      {{{2, 3}}, {nan}, 2, 3, "(2,3)"},
      {{{1, 1}}, {inf}, 1, 1, "(1,1)"},
      {{{3, 1}}, {-inf}, 3, 1, "(3,1)"},
      // Only the lower triangle enters the decomposition, but any spoilt value is refused.
      {{{1, 3}}, {nan}, 1, 3, "(1,3)"},
      // Row by row, as the matrix is read: (2,3) comes before (3,1).
      {{{3, 1}, {2, 3}}, {nan, inf}, 2, 3, "(2,3)"},
  };
  for (const NonFiniteCase& c : cases) {
    SCOPED_TRACE(c.shown);
    // The eigenvalues 3, 2 and 1 make the base matrix acceptable, so a fault can come only from
    // the spoilt cells.
    Matrix v = with_spectrum(3.0, 2.0, 1.0);
    // The mirror element is left finite, so the case (1,3) tests the upper triangle alone.
    for (std::size_t k = 0; k < c.cells.size(); ++k) v(c.cells[k].first - 1, c.cells[k].second - 1) = c.values[k];
    Matrix s = v;
    const Outcome run = square_root(s);
    ASSERT_EQ(run.result.fault, SvdFault::non_finite);
    // In the last case (3,1) lies at offset 2 of the storage and (2,3) at offset 7, so a search in
    // storage order would report the wrong cell.
    EXPECT_EQ(run.result.row, c.row);
    EXPECT_EQ(run.result.col, c.col);
    EXPECT_FALSE(std::isfinite(run.result.value));
    // The bytes are compared because a NaN is not equal to itself.
    EXPECT_EQ(0, std::memcmp(s.v.data(), v.v.data(), v.v.size() * sizeof(float)));
    EXPECT_TRUE(Holds(svd_fault_message(run.result), c.shown));
  }
}

TEST(SvdSquareRoot, ValuesBeyondSinglePrecisionInTheTridiagonalFormAreReported) {
  Matrix v(3, 3);
  for (int j = 0; j < 3; ++j) {
    // 3e38 is still finite in single precision, so the element check passes. In the reduction of
    // row 3 scale = 6e38 and u = (0.5, 0.5), so g = -0.7071 and scale * g = -4.24e38, beyond the
    // largest float of about 3.4e38.
    for (int i = 0; i < 3; ++i) v(i, j) = 3e38f;
  }
  Matrix s = v;
  const Outcome run = square_root(s);
  EXPECT_EQ(run.result.fault, SvdFault::overflow);
  EXPECT_EQ(0, std::memcmp(s.v.data(), v.v.data(), v.v.size() * sizeof(float)));
  EXPECT_TRUE(Holds(svd_fault_message(run.result), "TOO LARGE"));
}

// A diagonal that is not a number never passes the convergence test: one
// warning at 30 steps, and the iteration ends after 1000.
TEST(SvdStages, AnEigenvalueNotFoundEndsTheIterationAfterOneWarning) {
  const int n = 3;
  std::vector<double> d = {1.0, std::nan(""), 2.0};
  std::vector<float> e = {0.0f, 0.5f, 0.5f};
  std::vector<double> z(n * n, 0.0);
  for (int i = 0; i < n; ++i) z[static_cast<std::size_t>(i * n + i)] = 1.0;
  int warnings = 0;
  // The stage is called directly, since the square root refuses a NaN before it gets here. The
  // result is 1 although the NaN is in d(2): the search for the first eigenvalue is the one that
  // fails.
  EXPECT_EQ(ssvd2(d, e, n, n, z, [&warnings] { ++warnings; }), 1);
  EXPECT_EQ(warnings, 1);

  SvdResult result;
  result.fault = SvdFault::no_convergence;
  result.eigenvalue = 1;
  EXPECT_TRUE(Holds(svd_fault_message(result), "EIGENVALUE 1"));
  EXPECT_TRUE(Holds(svd_fault_message(result), "1000 ITERATIONS"));
}

// The two stages on an indefinite matrix, which the square root refuses:
// Q^T A Q is the tridiagonal (d, e) and Z diag(lambda) Z^T is A, Q and Z orthogonal.
TEST(SvdStages, TridiagonalFormAndEigenvectorsOfAnIndefiniteMatrix) {
  const int n = 7;
  const int np = 9;
  std::mt19937 gen(1618033u);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(np) * np, 0.0);
  auto at = [np](int i, int j) { return static_cast<std::size_t>(i + j * np); };
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) a[at(i, j)] = a[at(j, i)] = uniform(gen);
  }
  // Both stages overwrite a, so the checks need this copy.
  const std::vector<double> original = a;

  std::vector<double> d(n);
  std::vector<float> e(n);
  ssvd1(a, n, np, d, e);
  EXPECT_EQ(e[0], 0.0f);
  // Element (i, j) of q^T mid q. With the identity as mid it becomes q^T q, which tests that the
  // columns of q are orthonormal.
  auto sandwich = [&](const std::vector<double>& q, int i, int j, const std::vector<double>& mid) {
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
      for (int t = 0; t < n; ++t) sum += q[at(k, i)] * mid[at(k, t)] * q[at(t, j)];
    }
    return sum;
  };
  std::vector<double> identity(static_cast<std::size_t>(np) * np, 0.0);
  for (int i = 0; i < n; ++i) identity[at(i, i)] = 1.0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // e[i] couples rows i - 1 and i, so T(3,2) and T(2,3), counted from 1, are both e[2], and
      // e[0] is not used.
      const double t = i == j ? d[i] : i == j + 1 ? e[i] : j == i + 1 ? e[j] : 0.0;
      // The sub-diagonal is kept in single precision, which limits this check to 1e-6; the
      // transformation is formed in double and can be held to 1e-12.
      EXPECT_NEAR(sandwich(a, i, j, original), t, 1e-6) << "T(" << i + 1 << "," << j + 1 << ")";
      EXPECT_NEAR(sandwich(a, i, j, identity), i == j ? 1.0 : 0.0, 1e-12);
    }
  }

  int warnings = 0;
  // a enters holding Q from ssvd1 and leaves holding the eigenvectors of the original matrix. With
  // an identity in its place the result would be the eigenvectors of T.
  ASSERT_EQ(ssvd2(d, e, n, np, a, [&warnings] { ++warnings; }), 0);
  EXPECT_EQ(warnings, 0);
  // Makes sure that the drawn matrix really has a negative eigenvalue, as the test intends.
  EXPECT_LT(*std::min_element(d.begin(), d.end()), 0.0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += a[at(i, k)] * d[k] * a[at(j, k)];
      EXPECT_NEAR(sum, original[at(i, j)], 1e-6);
      EXPECT_NEAR(sandwich(a, i, j, identity), i == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

// Comparing the bits as integers is stricter than comparing values: 0.0 and -0.0 differ, while
// equal NaN patterns match.
std::vector<std::uint64_t> bits(std::span<const double> x) {
  std::vector<std::uint64_t> b(x.size());
  std::memcpy(b.data(), x.data(), x.size() * sizeof(double));
  return b;
}

std::vector<std::uint32_t> bits(std::span<const float> x) {
  std::vector<std::uint32_t> b(x.size());
  std::memcpy(b.data(), x.data(), x.size() * sizeof(float));
  return b;
}

// The fast stages give the bits of the straight loops at every thread count:
// odd orders, arrays larger than the matrix, teams of one to nine members,
// a matrix whose rows start with zeros (the reflections left out) and one of
// exponentially decaying correlation, as the covariance of a model run.
TEST(SvdKernels, FastStagesGiveTheBitsOfThePlainLoops) {
  struct Case {
    int n;
    int np;
    int kind;  // 0 random covariance, 1 decaying correlation, 2 rows starting with zeros
  };
  const Case cases[] = {{1, 1, 0},     {2, 3, 0},     {3, 3, 2},     {5, 7, 0},     {67, 67, 1},
                        {130, 131, 0}, {203, 203, 2}, {300, 301, 1}, {520, 523, 2}, {577, 577, 0}};
  for (const Case& c : cases) {
    // For n = 1 the half is 0, which would divide by zero in random_covariance, hence at least one
    // column.
    Matrix v = random_covariance(c.n, c.np, std::max(c.n / 2, 1), 0.01, 4711u + c.n);
    if (c.kind == 1) {
      for (int j = 0; j < c.n; ++j) {
        // The correlation falls by a factor e every 10 places: 1 on the diagonal, 0.368 at
        // distance 10.
        for (int i = 0; i < c.n; ++i) v(i, j) = static_cast<float>(std::exp(-std::abs(i - j) / 10.0));
      }
    } else if (c.kind == 2) {
      // For n = 520 the last row, index 519, is one of those cleared, so the reduction begins with
      // scale = 0 and leaves that reflection out.
      for (int i = 0; i < c.n; i += 3) {
        for (int k = 0; k < i; ++k) v(i, k) = v(k, i) = 0.0f;
      }
    }
    const std::size_t cells = static_cast<std::size_t>(c.np) * c.np;
    std::vector<double> a_plain(cells, 0.0);
    for (int j = 0; j < c.n; ++j) {
      for (int i = 0; i < c.n; ++i) a_plain[static_cast<std::size_t>(i + j * c.np)] = v(i, j);
    }
    std::vector<double> d_plain(static_cast<std::size_t>(c.n));
    std::vector<float> e_plain(static_cast<std::size_t>(c.n));
    ssvd1<Kernel::Plain>(std::span<double>(a_plain), c.n, c.np, d_plain, e_plain);
    // The second stage overwrites these arrays, so the results of the first are kept for their own
    // comparison.
    const std::vector<double> a_reduced = a_plain, d_reduced = d_plain;
    const std::vector<float> e_reduced = e_plain;
    ASSERT_EQ(ssvd2<Kernel::Plain>(d_plain, e_plain, c.n, c.np, a_plain, {}), 0);
    // Starting from v carries the sentinels along, so the later comparison of whole arrays also
    // shows a write outside the n x n part.
    Matrix root_plain = v;
    ssvd3<Kernel::Plain>(c.n, c.np, a_plain, d_plain, root_plain.v);

    // 16 threads are more than the smallest matrices have columns, so sharing out the work with
    // too little to go round is tested too.
    for (int threads : {1, 2, 3, 16}) {
      SCOPED_TRACE(testing::Message() << "n = " << c.n << ", np = " << c.np << ", " << threads << " threads");
      std::vector<double> a(cells, 0.0);
      for (int j = 0; j < c.n; ++j) {
        for (int i = 0; i < c.n; ++i) a[static_cast<std::size_t>(i + j * c.np)] = v(i, j);
      }
      std::vector<double> d(static_cast<std::size_t>(c.n));
      std::vector<float> e(static_cast<std::size_t>(c.n));
      ssvd1<Kernel::Fast>(std::span<double>(a), c.n, c.np, d, e, threads);
      // Comparing after each stage shows which one a difference comes from, before the next stage
      // spreads it.
      EXPECT_EQ(bits(a), bits(a_reduced));
      EXPECT_EQ(bits(d), bits(d_reduced));
      EXPECT_EQ(bits(e), bits(e_reduced));
      ASSERT_EQ(ssvd2<Kernel::Fast>(d, e, c.n, c.np, a, {}, threads), 0);
      // e is left out here because ssvd2 destroys it and its contents are no longer a result.
      EXPECT_EQ(bits(a), bits(a_plain));
      EXPECT_EQ(bits(d), bits(d_plain));
      Matrix root = v;
      ssvd3<Kernel::Fast>(c.n, c.np, a, d, root.v, threads);
      EXPECT_EQ(bits(root.v), bits(root_plain.v));
    }
  }
}

// typed is the whole input, and left is the part that must still be unread after the warning.
struct WarningCase {
  bool interactive;
  const char* typed;
  const char* left;
};

TEST(SvdWarning, WritesTheLineAndWaitsForOneTypedLineAtATerminal) {
  const WarningCase cases[] = {
      {true, "go on\nnext\n", "next\n"},
      {true, "", ""},  // end of input: goes on
      {false, "go on\n", "go on\n"},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "interactive " << c.interactive << ", typed \"" << c.typed << "\"");
    std::ostringstream shown;
    std::istringstream typed(c.typed);
    tal::ConsoleUnit out(shown);
    tal::Console console{out, typed};
    // Passing the flag explicitly makes the test independent of whether it is itself run at a
    // terminal.
    const IterationWarning warn = console_iteration_warning(console, c.interactive);
    warn();
    EXPECT_EQ(shown.str(), " TOO MANY ITERATIONS\n");
    typed.clear();
    // Reads the rest of the buffer character by character, line ends included, so it shows that
    // exactly one line was taken, or none when not interactive.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(typed), {}), c.left);
  }
}

}  // namespace
}  // namespace quelt

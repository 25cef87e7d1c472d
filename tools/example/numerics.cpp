/*
 * Does the numerical work of the example run: dense and banded solves, matrix powers, random
 * deviates and F quantiles. cholesky carries the dense solvers: solve_spd and inverse_spd factor
 * once and hand the factor to cholesky_solve, and the exception for a bad pivot passes through to
 * their callers. symmetric_power rests on eigen_symmetric instead and tests the eigenvalues
 * itself. BandCholesky overwrites its own storage, so its elements must be set first, then factor
 * called once, then solve as often as needed. Callers must pass operands of matching size.
 */
#include "tools/example/numerics.hpp"

#include <cmath>
#include <stdexcept>

namespace example {

Mat Mat::identity(int n) {
  Mat m(n, n);
  for (int i = 0; i < n; ++i) m(i, i) = 1.0;
  return m;
}

// The innermost loop runs down a column of a and of c, which are contiguous in the column storage.
// The sums rely on Mat filling c with zeros.
Mat operator*(const Mat& a, const Mat& b) {
  Mat c(a.rows(), b.cols());
  for (int j = 0; j < b.cols(); ++j)
    for (int k = 0; k < a.cols(); ++k) {
      const double t = b(k, j);
      for (int i = 0; i < a.rows(); ++i) c(i, j) += a(i, k) * t;
    }
  return c;
}

Mat transpose(const Mat& a) {
  Mat t(a.cols(), a.rows());
  for (int j = 0; j < a.cols(); ++j)
    for (int i = 0; i < a.rows(); ++i) t(j, i) = a(i, j);
  return t;
}

std::vector<double> operator*(const Mat& a, const std::vector<double>& x) {
  std::vector<double> y(a.rows(), 0.0);
  for (int j = 0; j < a.cols(); ++j)
    for (int i = 0; i < a.rows(); ++i) y[i] += a(i, j) * x[j];
  return y;
}

// Works column by column and reads only the lower triangle of a; the upper triangle of the result
// stays zero. For [4 2; 2 3] it gives l00 = 2, l10 = 2/2 = 1 and l11 = sqrt(3 - 1).
Mat cholesky(const Mat& a) {
  const int n = a.rows();
  Mat l(n, n);
  for (int j = 0; j < n; ++j) {
    double s = a(j, j);
    for (int k = 0; k < j; ++k) s -= l(j, k) * l(j, k);
    // Written as a negated comparison so that a NaN pivot is rejected as well as a zero or
    // negative one.
    if (!(s > 0.0)) throw std::runtime_error("matrix not positive definite");
    l(j, j) = std::sqrt(s);
    for (int i = j + 1; i < n; ++i) {
      double t = a(i, j);
      for (int k = 0; k < j; ++k) t -= l(i, k) * l(j, k);
      l(i, j) = t / l(j, j);
    }
  }
  return l;
}

namespace {

// Solves L y = b downwards, then L^T x = y upwards, both in the by-value copy b. The second pass
// reads l(k, i) because only the lower triangle is filled.
std::vector<double> cholesky_solve(const Mat& l, std::vector<double> b) {
  const int n = l.rows();
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < i; ++k) b[i] -= l(i, k) * b[k];
    b[i] /= l(i, i);
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) b[i] -= l(k, i) * b[k];
    b[i] /= l(i, i);
  }
  return b;
}

}  // namespace

std::vector<double> solve_spd(const Mat& a, const std::vector<double>& b) { return cholesky_solve(cholesky(a), b); }

Mat inverse_spd(const Mat& a) {
  const int n = a.rows();
  const Mat l = cholesky(a);
  Mat inv(n, n);
  for (int j = 0; j < n; ++j) {
    std::vector<double> e(n, 0.0);
    e[j] = 1.0;
    e = cholesky_solve(l, e);
    for (int i = 0; i < n; ++i) inv(i, j) = e[i];
  }
  // Solving column by column leaves the two halves different by rounding; averaging makes them
  // exactly equal.
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) inv(i, j) = inv(j, i) = 0.5 * (inv(i, j) + inv(j, i));
  return inv;
}

Eigen eigen_symmetric(const Mat& a0) {
  const int n = a0.rows();
  Mat a = a0;
  Mat z = Mat::identity(n);
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int j = 0; j < n; ++j) {
      diag += a(j, j) * a(j, j);
      for (int i = 0; i < j; ++i) off += a(i, j) * a(i, j);
    }
    // Ends when the squared off-diagonal sum is negligible against the squared diagonal. A
    // diagonal or zero matrix leaves at the first test with identity vectors.
    if (off <= 1e-32 * diag) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        // A zero element needs no rotation, and theta would divide by it.
        if (a(p, q) == 0.0) continue;
        const double theta = (a(q, q) - a(p, p)) / (2.0 * a(p, q));
        // Takes the smaller root t of t^2 + 2 theta t - 1 = 0, so the rotation is at most 45
        // degrees. For [2 1; 1 2] theta is 0 and t is 1, and the diagonal becomes 1 and 3.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = a(k, p), akq = a(k, q);
          a(k, p) = c * akp - s * akq;
          a(k, q) = s * akp + c * akq;
        }
        // The rows are rotated after the columns, on the already changed a; together the two loops
        // form J^T A J, which keeps the eigenvalues.
        for (int k = 0; k < n; ++k) {
          const double apk = a(p, k), aqk = a(q, k);
          a(p, k) = c * apk - s * aqk;
          a(q, k) = s * apk + c * aqk;
        }
        for (int k = 0; k < n; ++k) {
          const double zkp = z(k, p), zkq = z(k, q);
          z(k, p) = c * zkp - s * zkq;
          z(k, q) = s * zkp + c * zkq;
        }
      }
  }
  Eigen e;
  e.values.resize(n);
  // The values stay in diagonal order, unsorted, to match the columns of z.
  for (int i = 0; i < n; ++i) e.values[i] = a(i, i);
  e.vectors = z;
  return e;
}

Mat symmetric_power(const Mat& a, double p) {
  const int n = a.rows();
  const Eigen e = eigen_symmetric(a);
  Mat r(n, n);
  for (int k = 0; k < n; ++k) {
    // Required for every p, even where the power of a zero or negative value would exist.
    if (!(e.values[k] > 0.0)) throw std::runtime_error("matrix not positive definite");
    const double f = std::pow(e.values[k], p);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) r(i, j) += e.vectors(i, k) * f * e.vectors(j, k);
  }
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) r(i, j) = r(j, i) = 0.5 * (r(i, j) + r(j, i));
  return r;
}

// Goes row by row, replacing each element by its factor; the elements used in s have been replaced
// before. A second call would factor the factor.
void BandCholesky::factor() {
  for (int i = 0; i < n_; ++i) {
    const int lo = i - bw_ < 0 ? 0 : i - bw_;
    for (int j = lo; j <= i; ++j) {
      double s = at(i, j);
      const int klo = (j - bw_ > lo) ? j - bw_ : lo;
      for (int k = klo; k < j; ++k) s -= lat(i, k) * lat(j, k);
      if (i == j) {
        if (!(s > 0.0)) throw std::runtime_error("flow matrix not positive definite");
        at(i, i) = std::sqrt(s);
      } else {
        at(i, j) = s / lat(j, j);
      }
    }
  }
}

std::vector<double> BandCholesky::solve(std::vector<double> b) const {
  for (int i = 0; i < n_; ++i) {
    const int lo = i - bw_ < 0 ? 0 : i - bw_;
    for (int k = lo; k < i; ++k) b[i] -= lat(i, k) * b[k];
    b[i] /= lat(i, i);
  }
  for (int i = n_ - 1; i >= 0; --i) {
    // Column i of the factor reaches at most bw rows below the diagonal, cut off at the last row:
    // with n 10 and bw 3, row 8 uses only row 9.
    const int hi = i + bw_ >= n_ ? n_ - 1 : i + bw_;
    for (int k = i + 1; k <= hi; ++k) b[i] -= lat(k, i) * b[k];
    b[i] /= lat(i, i);
  }
  return b;
}

double Normal::uniform() {
  // Keeps 27 and 26 high bits of two draws. a * 2^26 + b is at most 2^53 - 1, so division by 2^53
  // stays below 1. Swapping the draws would change every seeded sequence.
  const std::uint64_t a = gen_() >> 5, b = gen_() >> 6;
  return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) * (1.0 / 9007199254740992.0);
}

// Each accepted point in the unit circle yields two deviates; the second is kept for the next
// call, which then draws nothing. Points with s = 0 are refused because of the logarithm and the
// division.
double Normal::next() {
  if (have_) {
    have_ = false;
    return spare_;
  }
  double u, v, s;
  do {
    u = 2.0 * uniform() - 1.0;
    v = 2.0 * uniform() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double m = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * m;
  have_ = true;
  return u * m;
}

namespace {

// Continued fraction of the incomplete beta function (modified Lentz).
double beta_fraction(double a, double b, double x) {
  const double tiny = 1e-300;
  double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1.0 / d;
  double h = d;
  // Each pass applies two coefficients of the fraction, the even and the odd one. The replacements
  // by tiny keep the divisions away from zero.
  for (int m = 1; m <= 1000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((a - 1.0 + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1.0 + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    // The neighbours of 1 among the doubles are more than 1e-16 away, so the loop ends early only
    // when del is exactly 1.
    if (std::fabs(del - 1.0) < 1e-16) break;
  }
  return h;
}

double incomplete_beta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double lead =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  // The fraction converges fast below this bound; above it the identity I_x(a,b) = 1 -
  // I_(1-x)(b,a) moves the argument to the fast side.
  if (x < (a + 1.0) / (a + b + 2.0)) return lead * beta_fraction(a, b, x) / a;
  return 1.0 - lead * beta_fraction(b, a, 1.0 - x) / b;
}

}  // namespace

double f_quantile(double p, double d1, double d2) {
  double lo = 0.0, hi = 1.0;
  for (int it = 0; it < 200 && hi - lo > 0.0; ++it) {
    const double mid = 0.5 * (lo + hi);
    // Once lo and hi are neighbouring doubles, the midpoint equals one of them and no further
    // halving is possible.
    if (mid == lo || mid == hi) break;
    if (incomplete_beta(0.5 * d1, 0.5 * d2, mid) < p) lo = mid;
    else hi = mid;
  }
  const double x = 0.5 * (lo + hi);
  // Solves x = d1 f / (d1 f + d2) for f; with d1 = d2, x = 0.5 gives f = 1.
  return d2 * x / (d1 * (1.0 - x));
}

}  // namespace example

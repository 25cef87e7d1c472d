#pragma once
// Dense and banded linear algebra, a reproducible normal generator and the
// quantiles of the F distribution, for the example model run.
//
// Matrices are stored by columns. The symmetric functions of a matrix (square
// root, inverse square root) come from its eigen-decomposition by cyclic
// Jacobi rotations, A = Z diag(l) Z^T, f(A) = Z diag(f(l)) Z^T. Normal
// deviates come from std::mt19937 through the polar method. The F quantile
// inverts P(F <= f) = I_x(d1/2, d2/2), x = d1 f / (d1 f + d2), by bisection on
// x, with the regularized incomplete beta function I_x(a,b) from its
// continued fraction.

#include <cstdint>
#include <random>
#include <vector>

namespace example {

class Mat {
 public:
  Mat() = default;
  Mat(int rows, int cols, double v = 0.0) : r_(rows), c_(cols), a_(static_cast<size_t>(rows) * cols, v) {}
  static Mat identity(int n);
  double& operator()(int i, int j) { return a_[i + static_cast<size_t>(j) * r_]; }
  double operator()(int i, int j) const { return a_[i + static_cast<size_t>(j) * r_]; }
  int rows() const { return r_; }
  int cols() const { return c_; }

 private:
  int r_ = 0, c_ = 0;
  std::vector<double> a_;
};

Mat operator*(const Mat& a, const Mat& b);
Mat transpose(const Mat& a);
std::vector<double> operator*(const Mat& a, const std::vector<double>& x);

// Lower Cholesky factor of a symmetric positive definite matrix.
Mat cholesky(const Mat& a);
// Solves a x = b for symmetric positive definite a.
std::vector<double> solve_spd(const Mat& a, const std::vector<double>& b);
Mat inverse_spd(const Mat& a);

struct Eigen {
  std::vector<double> values;
  Mat vectors;  // column k belongs to values[k]
};
Eigen eigen_symmetric(const Mat& a);
// Z diag(l^p) Z^T for a symmetric positive definite matrix.
Mat symmetric_power(const Mat& a, double p);

// Symmetric positive definite band matrix of half-bandwidth bw, factored in place.
class BandCholesky {
 public:
  BandCholesky(int n, int bw) : n_(n), bw_(bw), a_(static_cast<size_t>(n) * (bw + 1), 0.0) {}
  // Element (i, j) of the lower band, i >= j, i - j <= bw.
  double& at(int i, int j) { return a_[static_cast<size_t>(i) * (bw_ + 1) + (i - j)]; }
  void factor();
  std::vector<double> solve(std::vector<double> b) const;

 private:
  double lat(int i, int j) const { return a_[static_cast<size_t>(i) * (bw_ + 1) + (i - j)]; }
  int n_, bw_;
  std::vector<double> a_;
};

class Normal {
 public:
  explicit Normal(std::uint32_t seed) : gen_(seed) {}
  double next();
  // Uniform on [0, 1) with 53 random bits.
  double uniform();

 private:
  std::mt19937 gen_;
  bool have_ = false;
  double spare_ = 0.0;
};

// The p-quantile of the F distribution with d1 and d2 degrees of freedom.
double f_quantile(double p, double d1, double d2);

}  // namespace example

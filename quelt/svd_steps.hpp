#pragma once
// The steps of the square root that its plain loops (svd_plain.cpp) and its
// fast kernels (svd.cpp) share, each written once, so that both forms make
// the same operations in the same order and give the same bits:
//   the reflector of a row, u = x / scale with u_l - g in place of u_l,
//     g = -sign(u_l) |u|, H = |u|^2 - u_l g, the sub-diagonal element scale g;
//   the rank-two terms from p = A u: eq = p / H (a real), K = eq^T u / 2H,
//     q = eq - K u, eq then q rounded to a real;
//   the update A(j,k) <- A(j,k) - u_j eq_k - q_j u_k.
// Storage is by columns; indices are 0-based.

#include <cmath>
#include <cstddef>

namespace quelt::svd_steps {

// The index of element (i, j) of a matrix stored by columns, ld apart.
inline std::size_t by_columns(int i, int j, int ld) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld);
}

// A matrix stored by columns, ld apart.
class ColumnMajor {
 public:
  ColumnMajor(double* data, int ld) : data_(data), ld_(static_cast<std::size_t>(ld)) {}
  // 0-based element (i, j).
  double& operator()(int i, int j) const {
    return data_[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ld_];
  }
  double* column(int j) const { return data_ + static_cast<std::size_t>(j) * ld_; }

 private:
  double* data_;
  std::size_t ld_;
};

// Element (j, k) of the reduction's rank-two update A - u eq^T - q u^T, in
// the one order of operations of all its forms.
inline double rank_two(double a_jk, double u_j, double eq_k, double q_j, double u_k) {
  return a_jk - u_j * eq_k - q_j * u_k;
}

// The Householder reflector of a row x(0..l-1), l > 1, whose scale
// sum |x(k)| is not zero: u = x / scale, then u(l-1) - g in place of u(l-1)
// with g = -sign(u(l-1)) |u|. Returns H = |u|^2 - u(l-1) g and the
// sub-diagonal element scale * g. u(k) may be the element x(k) itself.
struct Reflector {
  double h;
  float e;
};
template <class X, class U>
Reflector make_reflector(X x, U u, int l, double scale) {
  const double rscale = 1.0 / scale;
  double h = 0.0;
  for (int k = 0; k < l; ++k) {
    u(k) = x(k) * rscale;
    h = h + u(k) * u(k);
  }
  const double f = u(l - 1);
  const double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
  u(l - 1) = f - g;
  return {h - f * g, static_cast<float>(scale * g)};
}

// The terms of the rank-two update from p = A u and H: eq = p / H rounded to
// a real, K = eq^T u / 2H, q = eq - K u, and eq then q rounded to a real.
template <class P, class U>
void rank_two_terms(P p, U u, int l, double h, double* q, float* eq) {
  const double rh = 1.0 / h;
  double f = 0.0;
  for (int j = 0; j < l; ++j) {
    eq[j] = static_cast<float>(p(j) * rh);
    f = f + double(eq[j]) * u(j);
  }
  const double hh = f / (h + h);
  for (int j = 0; j < l; ++j) {
    q[j] = double(eq[j]) - hh * u(j);
    eq[j] = static_cast<float>(q[j]);
  }
}

}  // namespace quelt::svd_steps

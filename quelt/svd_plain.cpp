// The plain loops of the square root's first and third stages, in the order
// of the formulas: the reference that the fast kernels (svd.cpp) match bit
// for bit. The second stage has one form, whose rotations the fast build
// applies by bands (svd.cpp).
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "quelt/svd.hpp"
#include "quelt/svd_steps.hpp"

namespace quelt {

using namespace svd_steps;

// The straight loops.
template <>
void ssvd1<Kernel::Plain>(std::span<double> a_store, int n, int np, std::span<double> d, std::span<float> e, int) {
  if (n <= 0) return;
  const ColumnMajor a(a_store.data(), np);
  std::vector<double> p(static_cast<std::size_t>(n)), q(static_cast<std::size_t>(n));
  for (int i = n - 1; i >= 1; --i) {
    const int l = i;
    double h = 0.0;
    if (l > 1) {
      double scale = 0.0;
      for (int k = 0; k < l; ++k) scale += std::fabs(a(i, k));
      if (scale == 0.0) {
        e[i] = static_cast<float>(a(i, l - 1));
      } else {
        const auto u = [&](int k) -> double& { return a(i, k); };
        const Reflector r = make_reflector(u, u, l, scale);
        e[i] = r.e;
        h = r.h;
        for (int j = 0; j < l; ++j) {
          a(j, i) = a(i, j) * (1.0 / h);
          double g = 0.0;
          for (int k = 0; k <= j; ++k) g = g + a(j, k) * a(i, k);
          for (int k = j + 1; k < l; ++k) g = g + a(k, j) * a(i, k);
          p[j] = g;
        }
        rank_two_terms([&](int j) { return p[j]; }, u, l, h, q.data(), e.data());
        for (int j = 0; j < l; ++j)
          for (int k = 0; k <= j; ++k) a(j, k) = rank_two(a(j, k), a(i, j), double(e[k]), q[j], a(i, k));
      }
    } else {
      e[i] = static_cast<float>(a(i, l - 1));
    }
    d[i] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0f;

  for (int i = 0; i < n; ++i) {
    const int l = i;
    if (d[i] != 0.0) {
      for (int j = 0; j < l; ++j) {
        double g = 0.0;
        for (int k = 0; k < l; ++k) g = g + a(i, k) * a(k, j);
        for (int k = 0; k < l; ++k) a(k, j) = a(k, j) - g * a(k, i);
      }
    }
    d[i] = a(i, i);
    a(i, i) = 1.0;
    for (int j = 0; j < l; ++j) {
      a(i, j) = 0.0;
      a(j, i) = 0.0;
    }
  }
}

// The straight loops, in place: row q of the product is still intact when
// element (j, q) is formed.
template <>
void ssvd3<Kernel::Plain>(int n, int np, std::span<const double> z, std::span<const double> d, std::span<float> v,
                          int) {
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) v[by_columns(k, i, np)] = static_cast<float>(d[i] * z[by_columns(k, i, np)]);
  }
  for (int j = 0; j < n; ++j) {
    for (int q = j; q < n; ++q) {
      float sum = 0.0f;
      for (int k = 0; k < n; ++k) sum = static_cast<float>(sum + v[by_columns(q, k, np)] * z[by_columns(j, k, np)]);
      v[by_columns(j, q, np)] = sum;
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int q = j + 1; q < n; ++q) v[by_columns(q, j, np)] = v[by_columns(j, q, np)];
  }
}

}  // namespace quelt

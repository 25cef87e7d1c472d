/*
 * V = Z diag(lambda) Z^T in two stages, then V^1/2 = Z diag(sqrt(lambda)) Z^T.
 *
 * ssvd1, Householder: for i = n down to 2, with x row i left of the diagonal
 * scaled by 1 / sum |x_k|, g = -sign(x_l) |x|, u = x - g e_l, H = |x|^2 - x_l g:
 *   p = A u / H,   K = u^T p / 2H,   q = p - K u,   A <- A - q u^T - u q^T,
 * the scale times g being the sub-diagonal element; the reflections
 * I - u u^T / H are then multiplied together into Z.
 * ssvd2, QL with implicit shifts: the block l..m is shifted by the eigenvalue
 * of its leading 2 x 2 block nearest d_l and brought back to tridiagonal form
 * by plane rotations from the bottom up, which are multiplied into Z; e_m
 * counts as zero when |e_m| + (|d_m| + |d_m+1|) == |d_m| + |d_m+1|.
 * ssvd3: V^1/2(j,q) = sum over k of sqrt(lambda_k) Z(q,k) Z(j,k).
 *
 * Storage is by columns. Wherever the natural loop runs along a row, the same
 * operations are regrouped to run down columns, every sum still taken term by
 * term in its own order, so the results are those of the row-wise loops.
 */
#include "quelt/svd.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstddef>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

#include "common/report/format.hpp"
#include "common/runtime/threads.hpp"

namespace quelt {

namespace {

// The warning comes at 30 steps for one eigenvalue; the iteration goes on,
// but not for ever: it gives up at kGiveUpSteps.
constexpr int kWarnSteps = 30;
constexpr int kGiveUpSteps = 1000;
constexpr double kRoundingNoise = 1.0e-6;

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

std::size_t at(int i, int j, int ld) {
  return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(ld);
}

bool all_finite(std::span<const double> x) {
  return std::all_of(x.begin(), x.end(), [](double t) { return std::isfinite(t); });
}

bool all_finite(std::span<const float> x) {
  return std::all_of(x.begin(), x.end(), [](float t) { return std::isfinite(t); });
}

// The element-wise kernels below run in fixed-length pieces, which the
// compiler turns into vector instructions (AVX2 where the processor has it);
// each element still gets exactly the operations written.
constexpr int kLanes = 8;

// c(k) = c(k) - g w(k).
__attribute__((target_clones("avx2", "default")))
void subtract_multiple(double* __restrict c, const double* __restrict w, double g, int len) {
  int k = 0;
  for (; k + kLanes <= len; k += kLanes) {
    for (int t = 0; t < kLanes; ++t) c[k + t] = c[k + t] - g * w[k + t];
  }
  for (; k < len; ++k) c[k] = c[k] - g * w[k];
}

// c(j) = c(j) - u(j) ek - q(j) uk.
__attribute__((target_clones("avx2", "default")))
void subtract_rank2(double* __restrict c, const double* __restrict u, const double* __restrict q,
                    double ek, double uk, int len) {
  int j = 0;
  for (; j + kLanes <= len; j += kLanes) {
    for (int t = 0; t < kLanes; ++t) c[j + t] = c[j + t] - u[j + t] * ek - q[j + t] * uk;
  }
  for (; j < len; ++j) c[j] = c[j] - u[j] * ek - q[j] * uk;
}

// The plane rotation of columns i and i+1, rows of one piece.
__attribute__((target_clones("avx2", "default")))
void rotate(double* __restrict zi, double* __restrict zi1, double c, double s, int len) {
  int k = 0;
  for (; k + kLanes <= len; k += kLanes) {
    for (int t = 0; t < kLanes; ++t) {
      const double f = zi1[k + t];
      zi1[k + t] = s * zi[k + t] + c * f;
      zi[k + t] = c * zi[k + t] - s * f;
    }
  }
  for (; k < len; ++k) {
    const double f = zi1[k];
    zi1[k] = s * zi[k] + c * f;
    zi[k] = c * zi[k] - s * f;
  }
}

// acc(q) = acc(q) + p(q) z, rounded to single precision.
__attribute__((target_clones("avx2", "default")))
void add_product(float* __restrict acc, const float* __restrict p, double z, int len) {
  int q = 0;
  for (; q + kLanes <= len; q += kLanes) {
    for (int t = 0; t < kLanes; ++t) acc[q + t] = static_cast<float>(acc[q + t] + p[q + t] * z);
  }
  for (; q < len; ++q) acc[q] = static_cast<float>(acc[q] + p[q] * z);
}

double dot(const double* u, const double* c, int len) {
  double g = 0.0;
  for (int k = 0; k < len; ++k) g = g + u[k] * c[k];
  return g;
}

// p(j) = sum over k < l of A(j,k) u(k), A(j,k) read from the lower triangle
// (A(k,j) for k > j), each sum term by term in ascending k. Going down the
// columns, column c adds its terms below the diagonal to p(k), k > c, and
// completes p(c); four columns at a time keep four sums running.
void lower_product(const ColumnMajor& a, const double* u, double* p, int l) {
  std::fill(p, p + l, 0.0);
  int c = 0;
  for (; c + 4 <= l; c += 4) {
    const double* col[4] = {a.column(c), a.column(c + 1), a.column(c + 2), a.column(c + 3)};
    double sum[4];
    for (int t = 0; t < 4; ++t) {
      const int ct = c + t;
      double st = p[ct] + col[t][ct] * u[ct];
      for (int k = ct + 1; k < c + 4; ++k) {
        st = st + col[t][k] * u[k];
        p[k] = p[k] + col[t][k] * u[ct];
      }
      sum[t] = st;
    }
    const double u0 = u[c], u1 = u[c + 1], u2 = u[c + 2], u3 = u[c + 3];
    for (int k = c + 4; k < l; ++k) {
      const double uk = u[k];
      sum[0] = sum[0] + col[0][k] * uk;
      sum[1] = sum[1] + col[1][k] * uk;
      sum[2] = sum[2] + col[2][k] * uk;
      sum[3] = sum[3] + col[3][k] * uk;
      double pk = p[k];
      pk = pk + col[0][k] * u0;
      pk = pk + col[1][k] * u1;
      pk = pk + col[2][k] * u2;
      pk = pk + col[3][k] * u3;
      p[k] = pk;
    }
    for (int t = 0; t < 4; ++t) p[c + t] = sum[t];
  }
  for (; c < l; ++c) {
    const double* col = a.column(c);
    const double uc = u[c];
    double sc = p[c] + col[c] * uc;
    for (int k = c + 1; k < l; ++k) {
      sc = sc + col[k] * u[k];
      p[k] = p[k] + col[k] * uc;
    }
    p[c] = sc;
  }
}

// The accumulation of the reflections, for i = 0..n-1 in turn:
//   if d(i) != 0: g(j) = sum over k < i of A(i,k) A(k,j), A(k,j) -= g(j) A(k,i), j < i;
//   then d(i) = A(i,i), A(i,i) = 1, row i and column i left of and above it zero.
// Column j of A changes only through its own g(j), so reflections i0..i1-1
// are applied to one column after another while the column is at hand, each
// column taking them in order; reflector column i is read before its own turn
// clears it.
// Groups of four columns per range: each costs about 8 x rows x i0
// operations, and below 128 columns starting threads does not pay.
std::size_t quad_grain(int i0, int threads) {
  const std::size_t quads = static_cast<std::size_t>(i0 / 4);
  if (threads <= 1 || i0 < 128) return std::max<std::size_t>(quads, 1);
  return std::max<std::size_t>(quads / static_cast<std::size_t>(threads), 8);
}

void accumulate(const ColumnMajor& a, int n, std::span<double> d, int threads) {
  constexpr int kGroup = 16;
  const std::size_t width = static_cast<std::size_t>(n);
  std::vector<double> rows(kGroup * width);
  bool active[kGroup];
  auto row = [&](int i, int i0) { return &rows[static_cast<std::size_t>(i - i0) * width]; };

  for (int i0 = 0; i0 < n; i0 += kGroup) {
    const int i1 = std::min(n, i0 + kGroup);
    for (int i = i0; i < i1; ++i) {
      active[i - i0] = d[i] != 0.0;
      double* ui = row(i, i0);
      for (int k = 0; k < i; ++k) ui[k] = a(i, k);
    }

    // Columns left of the group change only by the group's rows: groups of
    // four columns are independent.
    const int quads = i0 / 4;
    tal::parallel_for(threads, static_cast<std::size_t>(quads), quad_grain(i0, threads),
                      [&](std::size_t q0, std::size_t q1) {
      for (int j = static_cast<int>(q0) * 4; j < static_cast<int>(q1) * 4; j += 4) {
        double* c0 = a.column(j);
        double* c1 = a.column(j + 1);
        double* c2 = a.column(j + 2);
        double* c3 = a.column(j + 3);
        for (int i = i0; i < i1; ++i) {
          if (active[i - i0]) {
            const double* ui = row(i, i0);
            double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
            for (int k = 0; k < i; ++k) {
              const double uk = ui[k];
              g0 = g0 + uk * c0[k];
              g1 = g1 + uk * c1[k];
              g2 = g2 + uk * c2[k];
              g3 = g3 + uk * c3[k];
            }
            const double* w = a.column(i);
            subtract_multiple(c0, w, g0, i);
            subtract_multiple(c1, w, g1, i);
            subtract_multiple(c2, w, g2, i);
            subtract_multiple(c3, w, g3, i);
          }
          c0[i] = c1[i] = c2[i] = c3[i] = 0.0;
        }
      }
    });
    int j = quads * 4;
    for (; j < i1; ++j) {
      double* cj = a.column(j);
      if (j >= i0) {
        d[j] = cj[j];
        cj[j] = 1.0;
        std::fill(cj, cj + j, 0.0);
      }
      for (int i = std::max(i0, j + 1); i < i1; ++i) {
        if (active[i - i0]) subtract_multiple(cj, a.column(i), dot(row(i, i0), cj, i), i);
        cj[i] = 0.0;
      }
    }
  }
}

}  // namespace

void ssvd1(std::span<double> a_store, int n, int np, std::span<double> d, std::span<float> e, int threads) {
  if (n <= 0) return;
  const ColumnMajor a(a_store.data(), np);
  std::vector<double> u(static_cast<std::size_t>(n));

  for (int i = n - 1; i >= 1; --i) {
    const int l = i;  // row i has l elements left of the diagonal
    double h = 0.0;
    if (l > 1) {
      double scale = 0.0;
      for (int k = 0; k < l; ++k) scale += std::fabs(a(i, k));
      if (scale == 0.0) {
        e[i] = static_cast<float>(a(i, l - 1));
      } else {
        const double rscale = 1.0 / scale;
        for (int k = 0; k < l; ++k) {
          a(i, k) = a(i, k) * rscale;
          h = h + a(i, k) * a(i, k);
        }
        double f = a(i, l - 1);
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = static_cast<float>(scale * g);
        h = h - f * g;
        a(i, l - 1) = f - g;
        for (int k = 0; k < l; ++k) u[k] = a(i, k);

        const double rh = 1.0 / h;
        double* col_i = a.column(i);
        for (int j = 0; j < l; ++j) col_i[j] = u[j] * rh;

        // d(0..l-1) is not yet in use: it holds p, then q.
        double* p = d.data();
        lower_product(a, u.data(), p, l);
        f = 0.0;
        for (int j = 0; j < l; ++j) {
          e[j] = static_cast<float>(p[j] * rh);
          f = f + double(e[j]) * u[j];
        }
        const double hh = f / (h + h);
        double* q = p;
        for (int j = 0; j < l; ++j) {
          q[j] = double(e[j]) - hh * u[j];
          e[j] = static_cast<float>(q[j]);
        }
        for (int k = 0; k < l; ++k) {
          subtract_rank2(a.column(k) + k, u.data() + k, q + k, e[k], u[k], l - k);
        }
      }
    } else {
      e[i] = static_cast<float>(a(i, l - 1));
    }
    d[i] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0f;

  accumulate(a, n, d, threads);
}

namespace {

// The rotations of the QL steps do not depend on Z, so they are collected and
// applied to Z a band of rows at a time, each band taking them all in order:
// every element gets the same operations as when each rotation sweeps its
// two columns at once, with far less traffic through memory.
class PendingRotations {
 public:
  PendingRotations(const ColumnMajor& z, int n, int threads) : z_(z), n_(n), threads_(threads) {
    list_.reserve(kBatch);
  }

  void add(int i, double c, double s) {
    list_.push_back({i, c, s});
    if (list_.size() == kBatch) apply();
  }

  // Every rotation acts on each row of z alone: bands of rows are
  // independent and may go to different threads.
  void apply() {
    if (list_.empty()) return;
    const std::size_t bands = static_cast<std::size_t>((n_ + kBand - 1) / kBand);
    const std::size_t grain = threads_ > 1 && list_.size() * static_cast<std::size_t>(n_) > 100000
                                  ? std::max<std::size_t>(bands / static_cast<std::size_t>(threads_ * 2), 1)
                                  : bands;
    tal::parallel_for(threads_, bands, grain, [&](std::size_t b0, std::size_t b1) {
      // The band is copied to consecutive storage, column after column.
      std::vector<double> band(static_cast<std::size_t>(n_) * kBand);
      const auto piece = [&](int j) { return band.data() + static_cast<std::size_t>(j) * kBand; };
      for (std::size_t b = b0; b < b1; ++b) {
        const int k0 = static_cast<int>(b) * kBand;
        const int len = std::min(kBand, n_ - k0);
        for (int j = 0; j < n_; ++j) std::copy_n(z_.column(j) + k0, len, piece(j));
        for (const Rotation& r : list_) rotate(piece(r.i), piece(r.i + 1), r.c, r.s, len);
        for (int j = 0; j < n_; ++j) std::copy_n(piece(j), len, z_.column(j) + k0);
      }
    });
    list_.clear();
  }

 private:
  struct Rotation {
    int i;
    double c;
    double s;
  };
  static constexpr std::size_t kBatch = std::size_t{1} << 16;
  static constexpr int kBand = 32;

  const ColumnMajor& z_;
  int n_;
  int threads_;
  std::vector<Rotation> list_;
};

}  // namespace

int ssvd2(std::span<double> d, std::span<float> e, int n, int np, std::span<double> z_store,
          const IterationWarning& warn, int threads) {
  if (n <= 0) return 0;
  const ColumnMajor z(z_store.data(), np);
  PendingRotations rotations(z, n, threads);
  for (int i = 1; i < n; ++i) e[i - 1] = e[i];
  e[n - 1] = 0.0f;

  for (int l = 0; l < n; ++l) {
    int steps = 0;
    while (true) {
      int m = l;
      for (; m < n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (double(std::fabs(e[m])) + dd == dd) break;
      }
      if (m == l) break;
      // Also the bound of the iteration: values that are not numbers never
      // pass the test above.
      if (steps == kWarnSteps && warn) warn();
      if (steps == kGiveUpSteps) {
        rotations.apply();
        return l + 1;
      }
      ++steps;

      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::sqrt(g * g + 1.0);
      g = d[m] - d[l] + e[l] / (g >= 0.0 ? g + r : g - r);
      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      for (int i = m - 1; i >= l; --i) {
        const double f = s * e[i];
        const double b = c * e[i];
        if (std::fabs(f) >= std::fabs(g)) {
          c = g / f;
          r = std::sqrt(c * c + 1.0);
          e[i + 1] = static_cast<float>(f * r);
          s = 1.0 / r;
          c = c * s;
        } else {
          s = f / g;
          r = std::sqrt(s * s + 1.0);
          e[i + 1] = static_cast<float>(g * r);
          c = 1.0 / r;
          s = s * c;
        }
        g = d[i + 1] - p;
        r = (d[i] - g) * s + 2.0 * c * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        rotations.add(i, c, s);
      }
      d[l] = d[l] - p;
      e[l] = static_cast<float>(g);
      e[m] = 0.0f;
    }
  }
  rotations.apply();
  return 0;
}

void ssvd3(int n, int np, std::span<const double> z, std::span<const double> d,
           std::span<float> v, int threads) {
  if (n <= 0) return;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) v[at(k, i, np)] = static_cast<float>(d[i] * z[at(k, i, np)]);
  }

  // Rows j0..j1-1 of the result are formed in a block from the rows q >= j0
  // of the product and written back in place. A block overwrites rows that
  // only it and the blocks before it read, so blocks may be formed at the
  // same time but are written back in order, each after all before it.
  constexpr int kRows = 16;
  constexpr int kCols = 256;
  const std::size_t width = static_cast<std::size_t>(n);
  const std::size_t blocks = static_cast<std::size_t>((n + kRows - 1) / kRows);
  std::mutex m;
  std::condition_variable written_cv;
  std::size_t written = 0;
  const std::size_t grain = threads > 1 && n >= 2 * kRows ? 1 : blocks;
  tal::parallel_for(threads, blocks, grain, [&](std::size_t b0, std::size_t b1) {
    std::vector<float> block(kRows * width);
    for (std::size_t b = b0; b < b1; ++b) {
      const int j0 = static_cast<int>(b) * kRows;
      const int j1 = std::min(n, j0 + kRows);
      for (int q0 = j0; q0 < n; q0 += kCols) {
        const int q1 = std::min(n, q0 + kCols);
        for (int j = j0; j < j1; ++j) {
          float* acc = &block[static_cast<std::size_t>(j - j0) * width];
          std::fill(acc + q0, acc + q1, 0.0f);
        }
        for (int k = 0; k < n; ++k) {
          const float* pk = &v[at(0, k, np)];
          const double* zk = &z[at(0, k, np)];
          for (int j = j0; j < j1; ++j) {
            add_product(&block[static_cast<std::size_t>(j - j0) * width] + q0, pk + q0, zk[j],
                        q1 - q0);
          }
        }
      }
      {
        std::unique_lock<std::mutex> lock(m);
        written_cv.wait(lock, [&] { return written == b; });
      }
      for (int j = j0; j < j1; ++j) {
        const float* acc = &block[static_cast<std::size_t>(j - j0) * width];
        for (int q = j; q < n; ++q) v[at(j, q, np)] = acc[q];
      }
      {
        std::lock_guard<std::mutex> lock(m);
        written = b + 1;
      }
      written_cv.notify_all();
    }
  });

  for (int j = 0; j < n; ++j) {
    for (int q = j + 1; q < n; ++q) v[at(q, j, np)] = v[at(j, q, np)];
  }
}

SvdResult svd(int n, std::span<float> v, std::span<double> buff1, std::span<double> buff3,
              int np, const IterationWarning& warn, int threads) {
  SvdResult result;
  if (n <= 0) return result;

  // The first element that is not finite in the order the matrix is read, row by row.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(v[at(i, j, np)])) {
        if (result.fault == SvdFault::none || i + 1 < result.row) {
          result.fault = SvdFault::non_finite;
          result.row = i + 1;
          result.col = j + 1;
          result.value = v[at(i, j, np)];
        }
        break;
      }
    }
  }
  if (result.fault != SvdFault::none) return result;

  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) buff1[at(i, j, np)] = v[at(i, j, np)];
  }
  std::vector<float> e(static_cast<std::size_t>(n));
  const std::span<double> d = buff3.first(static_cast<std::size_t>(n));

  ssvd1(buff1, n, np, d, e, threads);
  if (!all_finite(std::span<const double>(d)) || !all_finite(std::span<const float>(e))) {
    result.fault = SvdFault::overflow;
    return result;
  }
  if (const int missing = ssvd2(d, e, n, np, buff1, warn, threads); missing != 0) {
    result.fault = SvdFault::no_convergence;
    result.eigenvalue = missing;
    return result;
  }
  if (!all_finite(std::span<const double>(d))) {
    result.fault = SvdFault::overflow;
    return result;
  }

  const double largest = *std::max_element(d.begin(), d.end());
  const double lowest = *std::min_element(d.begin(), d.end());
  if (lowest < 0.0 && lowest < -kRoundingNoise * largest) {
    result.fault = SvdFault::not_semi_definite;
    result.value = lowest;
    result.largest = largest;
    return result;
  }
  for (double& x : d) x = x > 0.0 ? std::sqrt(x) : 0.0;
  ssvd3(n, np, buff1, d, v, threads);
  return result;
}

std::string svd_fault_message(const SvdResult& result) {
  char text[200];
  switch (result.fault) {
    case SvdFault::none:
      return {};
    case SvdFault::non_finite:
      std::snprintf(text, sizeof text,
                    "ERROR IN SVD -- ELEMENT (%d,%d) OF THE ERROR COVARIANCE MATRIX IS %.7G, "
                    "NOT A FINITE NUMBER",
                    result.row, result.col, result.value);
      return text;
    case SvdFault::overflow:
      return "ERROR IN SVD -- THE ERROR COVARIANCE MATRIX HOLDS VALUES TOO LARGE FOR SINGLE "
             "PRECISION IN ITS TRIDIAGONAL FORM";
    case SvdFault::no_convergence:
      std::snprintf(text, sizeof text,
                    "ERROR IN SVD -- EIGENVALUE %d OF THE ERROR COVARIANCE MATRIX NOT FOUND IN "
                    "%d ITERATIONS",
                    result.eigenvalue, kGiveUpSteps);
      return text;
    case SvdFault::not_semi_definite:
      std::snprintf(text, sizeof text,
                    "ERROR IN SVD -- THE ERROR COVARIANCE MATRIX IS NOT POSITIVE SEMI-DEFINITE: "
                    "EIGENVALUE %.7G, LARGEST EIGENVALUE %.7G",
                    result.value, result.largest);
      return text;
  }
  return {};
}

IterationWarning console_iteration_warning(tal::Console& console, bool interactive) {
  return [&console, interactive] {
    tal::write_list(console.out, {" TOO MANY ITERATIONS"});
    console.out.flush();
    if (interactive) {
      std::string line;
      std::getline(console.in, line);
    }
  };
}

}  // namespace quelt

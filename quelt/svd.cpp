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
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/numeric/lanes.hpp"
#include "common/report/format.hpp"
#include "common/runtime/threads.hpp"
#include "quelt/svd_steps.hpp"

namespace quelt {

using tal::Doubles4u;
using tal::Floats4u;
using namespace svd_steps;

namespace {

// The warning comes at 30 steps for one eigenvalue; the iteration goes on,
// but not for ever: it gives up at kGiveUpSteps.
constexpr int kWarnSteps = 30;
constexpr int kGiveUpSteps = 1000;
constexpr double kRoundingNoise = 1.0e-6;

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
__attribute__((target_clones("avx2", "default"))) void subtract_multiple(double* __restrict c,
                                                                         const double* __restrict w, double g,
                                                                         int len) {
  int k = 0;
  for (; k + kLanes <= len; k += kLanes) {
    for (int t = 0; t < kLanes; ++t) c[k + t] = c[k + t] - g * w[k + t];
  }
  for (; k < len; ++k) c[k] = c[k] - g * w[k];
}

// c(j) = c(j) - u(j) ek - q(j) uk.
__attribute__((target_clones("avx2", "default"))) void subtract_rank2(double* __restrict c, const double* __restrict u,
                                                                      const double* __restrict q, double ek, double uk,
                                                                      int len) {
  int j = 0;
  for (; j + kLanes <= len; j += kLanes) {
    for (int t = 0; t < kLanes; ++t) c[j + t] = rank_two(c[j + t], u[j + t], ek, q[j + t], uk);
  }
  for (; j < len; ++j) c[j] = rank_two(c[j], u[j], ek, q[j], uk);
}

// A plane rotation of columns i and i+1 of Z.
struct Rotation {
  int i;
  double c;
  double s;
};

constexpr int kBandRows = 16;

// The rotations r(0..count-1) in order on a band of kBandRows rows held
// column after column: for each row, f = Z(i+1); Z(i+1) = s Z(i) + c f;
// Z(i) = c Z(i) - s f. A QL step gives rotations of columns i, i-1, i-2, ...
// in turn, so the column i just rotated stays in registers as the next
// rotation's column i+1 and goes to memory only when the run ends.
__attribute__((target_clones("avx2", "default"))) void rotate_band(double* band, const Rotation* r, std::size_t count) {
  const auto column = [band](int j) {
    return reinterpret_cast<Doubles4u*>(band + static_cast<std::size_t>(j) * kBandRows);
  };
  std::size_t next = 0;
  while (next < count) {
    int i = r[next].i;
    const Doubles4u* top = column(i + 1);
    Doubles4u f0 = top[0], f1 = top[1], f2 = top[2], f3 = top[3];
    while (true) {
      const double c = r[next].c;
      const double s = r[next].s;
      const Doubles4u* x = column(i);
      const Doubles4u x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
      Doubles4u* upper = column(i + 1);
      upper[0] = s * x0 + c * f0;
      upper[1] = s * x1 + c * f1;
      upper[2] = s * x2 + c * f2;
      upper[3] = s * x3 + c * f3;
      f0 = c * x0 - s * f0;
      f1 = c * x1 - s * f1;
      f2 = c * x2 - s * f2;
      f3 = c * x3 - s * f3;
      ++next;
      if (next == count || r[next].i != i - 1) break;
      --i;
    }
    Doubles4u* bottom = column(i);
    bottom[0] = f0;
    bottom[1] = f1;
    bottom[2] = f2;
    bottom[3] = f3;
  }
}

// Widened element by element, which compilers turn into one instruction.
#define TALVERN_WIDEN(x) (Doubles4u{(x)[0], (x)[1], (x)[2], (x)[3]})

constexpr int kPanel = 8;      // columns q of P side by side
constexpr int kRootRows = 16;  // rows j of Z side by side

// S(j+t, q+c) = sum over k of P(q+c,k) Z(j+t,k), t < 4, c < 8, each a running
// sum over k = 0..n-1 rounded to single precision after every addition, kept
// in registers. p holds P(q..q+7, k) at p[8k..8k+7], z holds Z(j..j+3, k) at
// z[16k..16k+3]; the sums go to out[8t + c].
__attribute__((target_clones("avx2", "default"))) void root_tile(const float* p, const double* z, int n, float* out) {
  Doubles4u s00 = {}, s01 = {}, s10 = {}, s11 = {}, s20 = {}, s21 = {}, s30 = {}, s31 = {};
  // Each sum rounded to single precision and held in double.
#define TALVERN_ROOT_STEP(sum, x, zt) sum = TALVERN_WIDEN(__builtin_convertvector(sum + x * zt, Floats4u))
  for (int k = 0; k < n; ++k) {
    const Floats4u* pk = reinterpret_cast<const Floats4u*>(p + static_cast<std::size_t>(k) * kPanel);
    const Doubles4u lo = TALVERN_WIDEN(pk[0]);
    const Doubles4u hi = TALVERN_WIDEN(pk[1]);
    const double* zk = z + static_cast<std::size_t>(k) * kRootRows;
    const double z0 = zk[0], z1 = zk[1], z2 = zk[2], z3 = zk[3];
    TALVERN_ROOT_STEP(s00, lo, z0);
    TALVERN_ROOT_STEP(s01, hi, z0);
    TALVERN_ROOT_STEP(s10, lo, z1);
    TALVERN_ROOT_STEP(s11, hi, z1);
    TALVERN_ROOT_STEP(s20, lo, z2);
    TALVERN_ROOT_STEP(s21, hi, z2);
    TALVERN_ROOT_STEP(s30, lo, z3);
    TALVERN_ROOT_STEP(s31, hi, z3);
  }
#undef TALVERN_ROOT_STEP
  const Doubles4u rows[4][2] = {{s00, s01}, {s10, s11}, {s20, s21}, {s30, s31}};
  for (int t = 0; t < 4; ++t) {
    Floats4u* o = reinterpret_cast<Floats4u*>(out + t * kPanel);
    o[0] = __builtin_convertvector(rows[t][0], Floats4u);
    o[1] = __builtin_convertvector(rows[t][1], Floats4u);
  }
}
#undef TALVERN_WIDEN

double dot(const double* u, const double* c, int len) {
  double g = 0.0;
  for (int k = 0; k < len; ++k) g = g + u[k] * c[k];
  return g;
}

// The members of the team for an order-n matrix: a step of the reduction
// costs about n^2 operations before its sync, of which a member should have
// some 64 columns. The steps of a large matrix are bound by the memory's
// rate, which every further member raises.
int team_size(int n, int threads) { return std::clamp(n / 64, 1, std::max(threads, 1)); }

// [begin, end) of the member's share of `count` items split evenly, in whole
// groups of `unit`.
std::pair<int, int> share(int count, int unit, int member, int members) {
  const int units = (count + unit - 1) / unit;
  const int b = static_cast<int>(static_cast<long long>(units) * member / members) * unit;
  const int e = static_cast<int>(static_cast<long long>(units) * (member + 1) / members) * unit;
  return {std::min(b, count), std::min(e, count)};
}

// Columns of the team's shares, in whole groups.
constexpr int kBlock = 8;

// The reduction with both triangles held: S(j,k) = S(k,j) = A(max, min), so
// that row j of the lower triangle is also column j and the product
// p(j) = sum over k < l of A(j,k) u(k) (ascending k: row j, then column j
// below the diagonal) is the sum down column j of S. Each member owns a
// range of whole columns: in one pass over each it applies the previous
// step's rank-two update (every element the operations of the plain loops:
// the lower element (j,k) gets A - u_j eq_k - q_j u_k, its mirror the same
// value), then sums it against the new reflector. One sync a step makes p
// whole; every member then forms the scalars, q and the update itself, and
// the next row, S's column i-1, with the update applied.

// sum += the four rows t = 0..3 of the columns c0..c3 (four rows of a column
// each), row t times u[t]: the columns turned so that one vector holds row t
// of all four, the rows added in turn, each lane one column's running sum.
__attribute__((always_inline)) inline void add_rows4(Doubles4u& sum, const Doubles4u& c0, const Doubles4u& c1,
                                                     const Doubles4u& c2, const Doubles4u& c3, const double* u) {
  const Doubles4u t0 = __builtin_shufflevector(c0, c1, 0, 4, 2, 6);
  const Doubles4u t1 = __builtin_shufflevector(c0, c1, 1, 5, 3, 7);
  const Doubles4u t2 = __builtin_shufflevector(c2, c3, 0, 4, 2, 6);
  const Doubles4u t3 = __builtin_shufflevector(c2, c3, 1, 5, 3, 7);
  sum = sum + __builtin_shufflevector(t0, t2, 0, 1, 4, 5) * u[0];
  sum = sum + __builtin_shufflevector(t1, t3, 0, 1, 4, 5) * u[1];
  sum = sum + __builtin_shufflevector(t0, t2, 2, 3, 6, 7) * u[2];
  sum = sum + __builtin_shufflevector(t1, t3, 2, 3, 6, 7) * u[3];
}

// s(t) = sum over k < len of x_t(k) u(k) for the four columns x_0..x_3, each
// a running sum in ascending k: four rows of the four columns at a time,
// turned so that one vector holds row k of all four.
__attribute__((target_clones("avx2", "default"))) void column_dots4(const double* x0, const double* x1,
                                                                    const double* x2, const double* x3, const double* u,
                                                                    int len, double* s) {
  Doubles4u sum = {0.0, 0.0, 0.0, 0.0};
  int k = 0;
  for (; k + 4 <= len; k += 4) {
    const Doubles4u c0 = *reinterpret_cast<const Doubles4u*>(x0 + k), c1 = *reinterpret_cast<const Doubles4u*>(x1 + k);
    const Doubles4u c2 = *reinterpret_cast<const Doubles4u*>(x2 + k), c3 = *reinterpret_cast<const Doubles4u*>(x3 + k);
    add_rows4(sum, c0, c1, c2, c3, u + k);
  }
  double r[4] = {sum[0], sum[1], sum[2], sum[3]};
  for (; k < len; ++k) {
    r[0] = r[0] + x0[k] * u[k];
    r[1] = r[1] + x1[k] * u[k];
    r[2] = r[2] + x2[k] * u[k];
    r[3] = r[3] + x3[k] * u[k];
  }
  for (int t = 0; t < 4; ++t) s[t] = r[t];
}

// The rank-two update of one step: A(j,k) -= u(j) eq(k) + q(j) u(k) for
// k <= j < size, eq held as doubles (exact).
struct Update {
  bool on = false;
  std::vector<double> u, q, eq;
  std::vector<float> eq_real;  // eq as rank_two_terms rounds it
  explicit Update(int n) : u(static_cast<std::size_t>(n)), q(u), eq(u), eq_real(static_cast<std::size_t>(n)) {}

  // The update of a step from its sums p and reflector u (l values, H = h),
  // or none when the step did not reflect.
  void set(bool reflect, const double* p, const double* reflector, int l, double h) {
    on = reflect;
    if (!reflect) return;
    rank_two_terms([p](int j) { return p[j]; }, [reflector](int j) { return reflector[j]; }, l, h, q.data(),
                   eq_real.data());
    for (int j = 0; j < l; ++j) {
      eq[j] = eq_real[j];
      u[j] = reflector[j];
    }
  }
};

// Row i of a step with the update of the step before (when on) applied to
// `stored`, row i as it stands, into `row` (i + 1 values), and the reflector
// of its l = i elements left of the diagonal into u: whether the step
// reflects (l > 1 and a scale that is not zero), H, and the sub-diagonal
// element.
struct StepRow {
  bool reflect;
  double h;
  float e;
};
StepRow step_row(const double* stored, const Update& pending, int i, double* row, double* u) {
  if (pending.on) {
    const double ui = pending.u[static_cast<std::size_t>(i)], qi = pending.q[static_cast<std::size_t>(i)];
    for (int j = 0; j <= i; ++j) row[j] = rank_two(stored[j], ui, pending.eq[j], qi, pending.u[j]);
  } else {
    std::copy(stored, stored + i + 1, row);
  }
  const int l = i;
  double scale = 0.0;
  if (l > 1)
    for (int k = 0; k < l; ++k) scale += std::fabs(row[k]);
  if (l > 1 && scale != 0.0) {
    const Reflector r =
        make_reflector([row](int k) { return row[k]; }, [u](int k) -> double& { return u[k]; }, l, scale);
    return {true, r.h, r.e};
  }
  return {false, 0.0, static_cast<float>(row[l - 1])};
}

struct FusedWork {
  std::vector<double> p[2];  // the product of the steps of each parity
  explicit FusedWork(int n)
      : p{std::vector<double>(static_cast<std::size_t>(n)), std::vector<double>(static_cast<std::size_t>(n))} {}
};

// The reduction on one thread, on the lower triangle alone, in tiles of
// kTile rows by kTile columns, a block of columns after the other and each
// from its diagonal down. In one pass over a tile it applies the previous
// step's rank-two update to each element and adds the element's two terms
// of the product: A(j,k) u(k) to the sum p(j) of row j and A(j,k) u(j) to the
// sum p(k) of column k. Each sum p(j) runs term by term in ascending k, row j
// up to the diagonal and then column j below it: in this order of the tiles
// the terms of row j come in ascending column order, and a column's sum
// goes on down its tiles once its row is done.
constexpr int kTile = 32;

// What a step's tiles need: the update of the step before (when on), the
// reflector u (when reflect), the sums p, and row l-1 after the update.
struct TileStep {
  const Update* pending;
  bool reflect;
  const double* u;
  double* p;
  double* next_row;
  int l;
};

// Rows ra..rb-1 of columns c..c+3, all below c+3: the update, then the row
// sums of the rows (the four columns' terms in turn) and the column sums of
// the four columns (rows in turn, the four columns side by side).
__attribute__((target_clones("avx2", "default"))) void tile_group4(const ColumnMajor& a, const TileStep& t, int c,
                                                                   int ra, int rb) {
  double* x0 = a.column(c);
  double* x1 = a.column(c + 1);
  double* x2 = a.column(c + 2);
  double* x3 = a.column(c + 3);
  const bool on = t.pending->on;
  const double* pu = t.pending->u.data();
  const double* pq = t.pending->q.data();
  const double* peq = t.pending->eq.data();
  const double e0 = peq[c], e1 = peq[c + 1], e2 = peq[c + 2], e3 = peq[c + 3];
  const double v0 = pu[c], v1 = pu[c + 1], v2 = pu[c + 2], v3 = pu[c + 3];
  if (!t.reflect) {
    if (on) {
      for (int j = ra; j < rb; ++j) {
        x0[j] = rank_two(x0[j], pu[j], e0, pq[j], v0);
        x1[j] = rank_two(x1[j], pu[j], e1, pq[j], v1);
        x2[j] = rank_two(x2[j], pu[j], e2, pq[j], v2);
        x3[j] = rank_two(x3[j], pu[j], e3, pq[j], v3);
      }
    }
    return;
  }
  const double* u = t.u;
  double* p = t.p;
  const double w0 = u[c], w1 = u[c + 1], w2 = u[c + 2], w3 = u[c + 3];
  Doubles4u sum = {p[c], p[c + 1], p[c + 2], p[c + 3]};
  int j = ra;
  for (; j + 4 <= rb; j += 4) {
    Doubles4u c0 = *reinterpret_cast<const Doubles4u*>(x0 + j), c1 = *reinterpret_cast<const Doubles4u*>(x1 + j);
    Doubles4u c2 = *reinterpret_cast<const Doubles4u*>(x2 + j), c3 = *reinterpret_cast<const Doubles4u*>(x3 + j);
    if (on) {
      const Doubles4u uj = *reinterpret_cast<const Doubles4u*>(pu + j);
      const Doubles4u qj = *reinterpret_cast<const Doubles4u*>(pq + j);
      c0 = c0 - uj * e0 - qj * v0;
      c1 = c1 - uj * e1 - qj * v1;
      c2 = c2 - uj * e2 - qj * v2;
      c3 = c3 - uj * e3 - qj * v3;
      *reinterpret_cast<Doubles4u*>(x0 + j) = c0;
      *reinterpret_cast<Doubles4u*>(x1 + j) = c1;
      *reinterpret_cast<Doubles4u*>(x2 + j) = c2;
      *reinterpret_cast<Doubles4u*>(x3 + j) = c3;
    }
    Doubles4u pj = *reinterpret_cast<const Doubles4u*>(p + j);
    pj = pj + c0 * w0;
    pj = pj + c1 * w1;
    pj = pj + c2 * w2;
    pj = pj + c3 * w3;
    *reinterpret_cast<Doubles4u*>(p + j) = pj;
    add_rows4(sum, c0, c1, c2, c3, u + j);
  }
  double s[4] = {sum[0], sum[1], sum[2], sum[3]};
  for (; j < rb; ++j) {
    double y0 = x0[j], y1 = x1[j], y2 = x2[j], y3 = x3[j];
    if (on) {
      y0 = x0[j] = rank_two(y0, pu[j], e0, pq[j], v0);
      y1 = x1[j] = rank_two(y1, pu[j], e1, pq[j], v1);
      y2 = x2[j] = rank_two(y2, pu[j], e2, pq[j], v2);
      y3 = x3[j] = rank_two(y3, pu[j], e3, pq[j], v3);
    }
    double pj = p[j];
    pj = pj + y0 * w0;
    pj = pj + y1 * w1;
    pj = pj + y2 * w2;
    pj = pj + y3 * w3;
    p[j] = pj;
    s[0] = s[0] + y0 * u[j];
    s[1] = s[1] + y1 * u[j];
    s[2] = s[2] + y2 * u[j];
    s[3] = s[3] + y3 * u[j];
  }
  for (int k = 0; k < 4; ++k) p[c + k] = s[k];
}

// Rows ra..rb-1 of column c in order (ra = c on the diagonal), element by
// element.
void tile_column(const ColumnMajor& a, const TileStep& t, int c, int ra, int rb) {
  double* x = a.column(c);
  const Update& pending = *t.pending;
  const std::size_t cs = static_cast<std::size_t>(c);
  if (pending.on) {
    for (int j = ra; j < rb; ++j) {
      const std::size_t js = static_cast<std::size_t>(j);
      x[j] = rank_two(x[j], pending.u[js], pending.eq[cs], pending.q[js], pending.u[cs]);
    }
  }
  if (!t.reflect) return;
  const double uc = t.u[c];
  double s = t.p[c];
  for (int j = ra; j < rb; ++j) {
    if (j == c) {
      s = s + x[j] * uc;
    } else {
      t.p[j] = t.p[j] + x[j] * uc;
      s = s + x[j] * t.u[j];
    }
  }
  t.p[c] = s;
}

// Tile (R, C) of a step.
void reduce_tile(const ColumnMajor& a, const TileStep& t, int rb_, int cb_) {
  const int r0 = rb_ * kTile, r1 = std::min(t.l, r0 + kTile);
  const int c0 = cb_ * kTile, c1 = std::min(t.l, c0 + kTile);
  if (t.reflect && cb_ == 0) std::fill(t.p + r0, t.p + r1, 0.0);
  const bool diagonal = rb_ == cb_;
  int c = c0;
  for (; c + 4 <= c1; c += 4) {
    if (diagonal) {
      // The triangle of the four columns in order, then the rows below it.
      for (int k = c; k < c + 4; ++k) tile_column(a, t, k, k, c + 4);
      tile_group4(a, t, c, c + 4, r1);
    } else {
      tile_group4(a, t, c, r0, r1);
    }
  }
  for (; c < c1; ++c) tile_column(a, t, c, diagonal ? c : r0, r1);
  // Row l-1 after the update: the next step's reflector row.
  if (r1 == t.l) {
    for (int k = c0; k < c1; ++k) t.next_row[k] = a(t.l - 1, k);
  }
}

struct TileWork {
  std::vector<double> p, row, u, next_row;
  explicit TileWork(int n) : p(static_cast<std::size_t>(n)), row(p), u(p), next_row(p) {}
};

void tridiagonalize_by_tiles(const ColumnMajor& a, int n, std::span<double> d, std::span<float> e, TileWork& w) {
  Update pending(n), next(n);
  double* u = w.u.data();
  double* row = w.row.data();
  // Row n-1 as it stands: the first step's reflector row; then row l-1 of
  // each step after its update.
  for (int k = 0; k < n; ++k) w.next_row[static_cast<std::size_t>(k)] = a(n - 1, k);
  for (int i = n - 1; i >= 1; --i) {
    const int l = i;
    // Row i with the update of step i+1, and its reflector.
    const StepRow step = step_row(w.next_row.data(), pending, i, row, u);
    const bool reflect = step.reflect;
    const double h = step.h;
    const TileStep t{&pending, reflect, u, w.p.data(), w.next_row.data(), l};
    const int blocks = (l + kTile - 1) / kTile;
    for (int cb = 0; cb < blocks; ++cb)
      for (int rb = cb; rb < blocks; ++rb) reduce_tile(a, t, rb, cb);
    // Row i keeps u, its column above the diagonal u / H (for the
    // accumulation), the diagonal its value after the update.
    double* col_i = a.column(i);
    if (reflect) {
      const double rh = 1.0 / h;
      for (int k = 0; k < l; ++k) {
        a(i, k) = u[k];
        col_i[k] = u[k] * rh;
      }
    } else {
      for (int k = 0; k < l; ++k) a(i, k) = row[k];
    }
    col_i[i] = row[i];
    e[i] = step.e;
    d[i] = h;
    next.set(reflect, w.p.data(), u, l, h);
    std::swap(pending, next);
  }
}

void tridiagonalize_on_team(const ColumnMajor& a, int n, std::span<double> d, std::span<float> e, tal::Team& team,
                            FusedWork& w, int member) {
  const int members = team.size();
  // Both triangles: the upper part of each column from the lower triangle.
  {
    const auto [c0, c1] = share(n, kBlock, member, members);
    for (int k = c0; k < c1; ++k) {
      double* col = a.column(k);
      for (int j = 0; j < k; ++j) col[j] = a(k, j);
    }
  }
  team.sync();

  Update pending(n), next(n);
  std::vector<double> row(static_cast<std::size_t>(n)), u(static_cast<std::size_t>(n));
  // The column of the step before, written in this one by member 0: u / H
  // above the diagonal when it reflected, and the diagonal.
  std::vector<double> written_u(static_cast<std::size_t>(n));
  int written = -1;
  bool written_upper = false;
  double written_diagonal = 0.0;

  for (int i = n - 1; i >= 1; --i) {
    const int l = i;
    // Row i, S's column i, with the update of step i+1, and its reflector.
    const StepRow step = step_row(a.column(i), pending, i, row.data(), u.data());
    const bool reflect = step.reflect;
    const double h = step.h, rh = reflect ? 1.0 / h : 0.0;
    const float ei = step.e;

    if (member == 0 && written >= 0) {
      double* cw = a.column(written);
      if (written_upper) std::copy(written_u.begin(), written_u.begin() + written, cw);
      cw[written] = written_diagonal;
    }
    // The member's columns, four at a time: the update in rows 0..i (row i,
    // the reflector's, becomes u), then their sums against u while the four
    // are still in the cache.
    double* p = w.p[i % 2].data();
    const auto [c0, c1] = share(l, kBlock, member, members);
    for (int k0 = c0; k0 < c1; k0 += 4) {
      const int k1 = std::min(c1, k0 + 4);
      for (int k = k0; k < k1; ++k) {
        double* x = a.column(k);
        if (pending.on) {
          const std::size_t ks = static_cast<std::size_t>(k);
          // Above the diagonal the mirror of (k,j): A - u_k eq_j - q_k u_j.
          subtract_rank2(x, pending.eq.data(), pending.u.data(), pending.u[ks], pending.q[ks], k);
          subtract_rank2(x + k, pending.u.data() + k, pending.q.data() + k, pending.eq[ks], pending.u[ks], i + 1 - k);
        }
        if (reflect) x[i] = u[k];
      }
      if (!reflect) continue;
      if (k1 - k0 == 4) {
        column_dots4(a.column(k0), a.column(k0 + 1), a.column(k0 + 2), a.column(k0 + 3), u.data(), l, p + k0);
      } else {
        for (int k = k0; k < k1; ++k) p[k] = dot(u.data(), a.column(k), l);
      }
    }
    team.sync();

    // The scalars from the whole product, and the update of this step.
    written = i;
    written_upper = reflect;
    written_diagonal = row[i];
    next.set(reflect, p, u.data(), l, h);
    if (reflect)
      for (int j = 0; j < l; ++j) written_u[j] = u[j] * rh;
    if (member == 0) {
      e[i] = ei;
      d[i] = h;
    }
    std::swap(pending, next);
  }
  if (member == 0 && written >= 0) a(written, written) = written_diagonal;
  team.sync();
}

// The reflections multiplied into Z together: `rows` of the accumulation
// holds this many rows of n.
constexpr int kReflectionGroup = 16;
static_assert(kReflectionGroup <= 64);

// Columns side by side in the accumulation: element (k, t) at 16k + t.
constexpr int kReflectPanel = 16;
static_assert(kReflectPanel == 16, "reflect_panel holds four vectors of four");

// The reflections i0..i1-1 in turn on kReflectPanel columns side by side:
// where on[i - i0], g(t) = sum over k < i of u_i(k) C(k,t) (one running sum
// per column, in ascending k) and C(k,t) -= g(t) A(k,i) for k < i; then
// C(i,t) = 0. u_i is at rows[(i - i0) width].
__attribute__((target_clones("avx2", "default"))) void reflect_panel(double* c, const double* rows, std::size_t width,
                                                                     const ColumnMajor& a, int i0, int i1,
                                                                     const bool* on) {
  for (int i = i0; i < i1; ++i) {
    if (on[i - i0]) {
      const double* u = rows + static_cast<std::size_t>(i - i0) * width;
      Doubles4u g0 = {}, g1 = {}, g2 = {}, g3 = {};
      for (int k = 0; k < i; ++k) {
        const Doubles4u* ck = reinterpret_cast<const Doubles4u*>(c + static_cast<std::size_t>(k) * kReflectPanel);
        const double uk = u[k];
        g0 = g0 + uk * ck[0];
        g1 = g1 + uk * ck[1];
        g2 = g2 + uk * ck[2];
        g3 = g3 + uk * ck[3];
      }
      const double* w = a.column(i);
      for (int k = 0; k < i; ++k) {
        Doubles4u* ck = reinterpret_cast<Doubles4u*>(c + static_cast<std::size_t>(k) * kReflectPanel);
        const double wk = w[k];
        ck[0] = ck[0] - g0 * wk;
        ck[1] = ck[1] - g1 * wk;
        ck[2] = ck[2] - g2 * wk;
        ck[3] = ck[3] - g3 * wk;
      }
    }
    std::fill_n(c + static_cast<std::size_t>(i) * kReflectPanel, kReflectPanel, 0.0);
  }
}

// The accumulation of the reflectors, for i = 0..n-1 in turn:
//   if d(i) != 0: g(j) = sum over k < i of A(i,k) A(k,j), A(k,j) -= g(j) A(k,i), j < i;
//   then d(i) = A(i,i), A(i,i) = 1, row i and column i left of and above it zero.
// Column j of A changes only through its own g(j), so reflections i0..i1-1
// are applied to one column after another while the column is at hand, each
// column taking them in order; reflector column i is read before its own turn
// clears it. Columns left of the group change only by the group's rows:
// panels of them are shared among the members; member 0 then takes the
// group's own columns.
void accumulate_reflections(const ColumnMajor& a, int n, std::span<double> d, tal::Team& team,
                            std::vector<double>& rows, std::vector<double>& panel_store, int member) {
  double* panel = panel_store.data();
  const int members = team.size();
  const std::size_t width = static_cast<std::size_t>(n);
  auto row = [&](int i, int i0) { return &rows[static_cast<std::size_t>(i - i0) * width]; };
  auto active = [&](int i) { return d[i] != 0.0; };

  for (int i0 = 0; i0 < n; i0 += kReflectionGroup) {
    const int i1 = std::min(n, i0 + kReflectionGroup);
    // d(i) of the group is read here and replaced in the group's own turn
    // below, after the sync.
    const auto [g0, g1] = share(i1 - i0, 1, member, members);
    for (int i = i0 + g0; i < i0 + g1; ++i) {
      double* ui = row(i, i0);
      for (int k = 0; k < i; ++k) ui[k] = a(i, k);
    }
    bool on[kReflectionGroup];
    for (int i = i0; i < i1; ++i) on[i - i0] = active(i);
    team.sync();

    const int panels = i0 / kReflectPanel;
    const auto [p0, p1] = share(panels, 1, member, members);
    for (int j = p0 * kReflectPanel; j < p1 * kReflectPanel; j += kReflectPanel) {
      for (int k = 0; k < i1; ++k) {
        for (int t = 0; t < kReflectPanel; ++t) panel[static_cast<std::size_t>(k) * kReflectPanel + t] = a(k, j + t);
      }
      reflect_panel(panel, rows.data(), width, a, i0, i1, on);
      for (int k = 0; k < i1; ++k) {
        for (int t = 0; t < kReflectPanel; ++t) a(k, j + t) = panel[static_cast<std::size_t>(k) * kReflectPanel + t];
      }
    }
    team.sync();
    if (member == 0) {
      for (int j = panels * kReflectPanel; j < i1; ++j) {
        double* cj = a.column(j);
        if (j >= i0) {
          d[j] = cj[j];
          cj[j] = 1.0;
          std::fill(cj, cj + j, 0.0);
        }
        for (int i = std::max(i0, j + 1); i < i1; ++i) {
          if (on[i - i0]) subtract_multiple(cj, a.column(i), dot(row(i, i0), cj, i), i);
          cj[i] = 0.0;
        }
      }
    }
    team.sync();
  }
}

}  // namespace

template <>
void ssvd1<Kernel::Fast>(std::span<double> a_store, int n, int np, std::span<double> d, std::span<float> e,
                         int threads) {
  if (n <= 0) return;
  const ColumnMajor a(a_store.data(), np);
  tal::Team team(team_size(n, threads));
  FusedWork work(team.size() > 1 ? n : 0);
  TileWork tiles(team.size() > 1 ? 0 : n);
  std::vector<double> rows(static_cast<std::size_t>(kReflectionGroup) * static_cast<std::size_t>(n));
  std::vector<std::vector<double>> panels(static_cast<std::size_t>(team.size()),
                                          std::vector<double>(static_cast<std::size_t>(kReflectPanel) * n));
  team.run([&](int member) {
    if (team.size() == 1) tridiagonalize_by_tiles(a, n, d, e, tiles);
    else tridiagonalize_on_team(a, n, d, e, team, work, member);
    if (member == 0) {
      d[0] = 0.0;
      e[0] = 0.0f;
    }
    team.sync();
    accumulate_reflections(a, n, d, team, rows, panels[static_cast<std::size_t>(member)], member);
  });
}

namespace {

// The rotations of the QL steps do not depend on Z, so they are collected and
// applied to Z a band of rows at a time, each band taking them all in order:
// every element gets the same operations as when each rotation sweeps its
// two columns at once, with far less traffic through memory. The bands of a
// full batch are applied by the other threads while this one goes on with
// the steps, and by this one too once it has the next batch; a batch begins
// only once every band of the one before it is done.
class PendingRotations {
 public:
  PendingRotations(const ColumnMajor& z, int n, int threads)
      : batch_(std::max<std::size_t>(kMinBatch, kBatchPerRow * static_cast<std::size_t>(n))),
        z_(z),
        n_(n),
        threads_(threads),
        bands_(static_cast<std::size_t>((n + kBand - 1) / kBand)) {}
  ~PendingRotations() { join(); }
  PendingRotations(const PendingRotations&) = delete;
  PendingRotations& operator=(const PendingRotations&) = delete;

  void add(int i, double c, double s) {
    if (list_.empty()) list_.reserve(batch_);
    list_.push_back({i, c, s});
    if (list_.size() == batch_) start();
  }

  // Applies every rotation added so far, and returns when they are done.
  void apply() {
    start();
    wait();
  }

 private:
  // Begins applying the rotations added so far, after the batch before.
  void start() {
    wait();
    if (list_.empty()) return;
    std::swap(list_, applying_);
    list_.clear();
    next_band_ = 0;
    // The workers lent; this one applies bands too, in wait().
    appliers_ = tal::run_context().start(threads_ - 1, [this] {
      try {
        apply_bands();
      } catch (...) {
        std::lock_guard<std::mutex> lock(failure_mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
    });
  }

  // Applies bands of the batch begun last until none is left, waits for the
  // other threads; what made the batch fail comes out here.
  void wait() {
    if (!applying_.empty()) apply_bands();
    join();
    applying_.clear();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

  void join() { appliers_.join(); }

  // Every rotation acts on each row of z alone: bands of rows are
  // independent, each taken by one thread.
  void apply_bands() {
    // The band is copied to consecutive storage, column after column; the
    // rows of the last band past the matrix are zeros.
    std::vector<double> band(static_cast<std::size_t>(n_) * kBand);
    const auto piece = [&](int j) { return band.data() + static_cast<std::size_t>(j) * kBand; };
    for (std::size_t b; (b = next_band_.fetch_add(1)) < bands_;) {
      const int k0 = static_cast<int>(b) * kBand;
      const int len = std::min(kBand, n_ - k0);
      for (int j = 0; j < n_; ++j) std::copy_n(z_.column(j) + k0, len, piece(j));
      rotate_band(band.data(), applying_.data(), applying_.size());
      for (int j = 0; j < n_; ++j) std::copy_n(piece(j), len, z_.column(j) + k0);
    }
  }

  // A batch copies all of Z, n^2 elements, into bands and back, while each of
  // its rotations changes 2 n elements: with 64 n rotations a batch, the
  // copies move a sixty-fourth of what the rotations change.
  static constexpr std::size_t kBatchPerRow = 64;
  static constexpr std::size_t kMinBatch = 4096;
  static constexpr int kBand = kBandRows;

  std::size_t batch_;
  const ColumnMajor& z_;
  int n_;
  int threads_;
  std::size_t bands_;
  std::vector<Rotation> list_, applying_;
  std::atomic<std::size_t> next_band_{0};
  tal::Crew appliers_;
  std::mutex failure_mutex_;
  std::exception_ptr failure_;
};

}  // namespace

template <Kernel K>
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
        if constexpr (K == Kernel::Plain) {
          for (int k = 0; k < n; ++k) {
            const double t = z(k, i + 1);
            z(k, i + 1) = s * z(k, i) + c * t;
            z(k, i) = c * z(k, i) - s * t;
          }
        } else {
          rotations.add(i, c, s);
        }
      }
      d[l] = d[l] - p;
      e[l] = static_cast<float>(g);
      e[m] = 0.0f;
    }
  }
  rotations.apply();
  return 0;
}

template int ssvd2<Kernel::Plain>(std::span<double>, std::span<float>, int, int, std::span<double>,
                                  const IterationWarning&, int);
template int ssvd2<Kernel::Fast>(std::span<double>, std::span<float>, int, int, std::span<double>,
                                 const IterationWarning&, int);

template <>
void ssvd3<Kernel::Fast>(int n, int np, std::span<const double> z, std::span<const double> d, std::span<float> v,
                         int threads) {
  if (n <= 0) return;
  // P(q,k) = D(k) Z(q,k) in single precision, packed in panels of kPanel
  // rows q (zeros past n), element (q,k) of a panel at 8k + q mod 8. With P
  // apart from V, the result goes straight into place.
  const int panels = (n + kPanel - 1) / kPanel;
  const std::size_t panel_size = static_cast<std::size_t>(n) * kPanel;
  std::vector<float> packed(static_cast<std::size_t>(panels) * panel_size, 0.0f);
  tal::parallel_for(threads, static_cast<std::size_t>(panels), 16, [&](std::size_t b0, std::size_t b1) {
    for (std::size_t b = b0; b < b1; ++b) {
      float* panel = &packed[b * panel_size];
      const int q0 = static_cast<int>(b) * kPanel;
      const int q1 = std::min(n, q0 + kPanel);
      for (int k = 0; k < n; ++k) {
        for (int q = q0; q < q1; ++q) {
          panel[static_cast<std::size_t>(k) * kPanel + static_cast<std::size_t>(q - q0)] =
              static_cast<float>(d[k] * z[by_columns(q, k, np)]);
        }
      }
    }
  });

  // Blocks of kRootRows rows j, each with its rows of Z side by side (zeros
  // past n), form V(j,q) for q >= j in tiles of 4 rows by 8 columns.
  const std::size_t blocks = static_cast<std::size_t>((n + kRootRows - 1) / kRootRows);
  tal::parallel_for(threads, blocks, 1, [&](std::size_t b0, std::size_t b1) {
    std::vector<double> rows(static_cast<std::size_t>(n) * kRootRows);
    float tile[4 * kPanel];
    for (std::size_t b = b0; b < b1; ++b) {
      const int j0 = static_cast<int>(b) * kRootRows;
      const int j1 = std::min(n, j0 + kRootRows);
      for (int k = 0; k < n; ++k) {
        double* rk = &rows[static_cast<std::size_t>(k) * kRootRows];
        for (int j = j0; j < j0 + kRootRows; ++j) rk[j - j0] = j < j1 ? z[by_columns(j, k, np)] : 0.0;
      }
      for (int panel = j0 / kPanel; panel < panels; ++panel) {
        const int q0 = panel * kPanel;
        for (int jt = j0; jt < j1; jt += 4) {
          root_tile(&packed[static_cast<std::size_t>(panel) * panel_size], &rows[static_cast<std::size_t>(jt - j0)], n,
                    tile);
          for (int t = 0; t < 4 && jt + t < j1; ++t) {
            const int j = jt + t;
            for (int c = std::max(0, j - q0); c < kPanel && q0 + c < n; ++c) {
              v[by_columns(j, q0 + c, np)] = tile[t * kPanel + c];
            }
          }
        }
      }
    }
  });

  for (int j = 0; j < n; ++j) {
    for (int q = j + 1; q < n; ++q) v[by_columns(q, j, np)] = v[by_columns(j, q, np)];
  }
}

template <Kernel K>
SvdResult svd(int n, std::span<float> v, std::span<double> buff1, std::span<double> buff3, int np,
              const IterationWarning& warn, int threads) {
  SvdResult result;
  if (n <= 0) return result;

  // The first element that is not finite in the order the matrix is read, row by row.
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(v[by_columns(i, j, np)])) {
        if (result.fault == SvdFault::none || i + 1 < result.row) {
          result.fault = SvdFault::non_finite;
          result.row = i + 1;
          result.col = j + 1;
          result.value = v[by_columns(i, j, np)];
        }
        break;
      }
    }
  }
  if (result.fault != SvdFault::none) return result;

  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) buff1[by_columns(i, j, np)] = v[by_columns(i, j, np)];
  }
  std::vector<float> e(static_cast<std::size_t>(n));
  const std::span<double> d = buff3.first(static_cast<std::size_t>(n));

  ssvd1<K>(buff1, n, np, d, e, threads);
  if (!all_finite(std::span<const double>(d)) || !all_finite(std::span<const float>(e))) {
    result.fault = SvdFault::overflow;
    return result;
  }
  if (const int missing = ssvd2<K>(d, e, n, np, buff1, warn, threads); missing != 0) {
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
  ssvd3<K>(n, np, buff1, d, v, threads);
  return result;
}

template SvdResult svd<Kernel::Plain>(int, std::span<float>, std::span<double>, std::span<double>, int,
                                      const IterationWarning&, int);
template SvdResult svd<Kernel::Fast>(int, std::span<float>, std::span<double>, std::span<double>, int,
                                     const IterationWarning&, int);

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

#include "quelt/set_product.hpp"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define QUELT_FUSED_KERNEL 1
#else
#define QUELT_FUSED_KERNEL 0
#endif

#include "common/numeric/lanes.hpp"

namespace quelt {

using tal::Doubles4;
using tal::Doubles4u;

namespace {

constexpr std::size_t kOutputs = kOutputTile;
constexpr std::size_t kChunk = 192;  // terms of the sums per chunk
constexpr std::size_t kBand = 16;    // tiles of outputs whose sums are held together
constexpr std::size_t kTile = kOutputs * kSetLanes;

// The running sums of one tile, acc[c*kSetLanes + s] for output c and set s,
// carried over kc terms: mp holds the four outputs' matrix elements of term
// j at mp[4j .. 4j+3], up the twelve sets' values at up[12j .. 12j+11].
// Multiply, then add: each sum its own lane, its terms in order.
void tile_separate(const double* mp, const double* up, std::size_t kc, double* acc, const float* const*) {
  Doubles4 a[kOutputs][3];
  for (std::size_t c = 0; c < kOutputs; ++c)
    for (std::size_t v = 0; v < 3; ++v) a[c][v] = *reinterpret_cast<const Doubles4u*>(acc + c * kSetLanes + 4 * v);
  for (std::size_t j = 0; j < kc; ++j, mp += kOutputs, up += kSetLanes) {
    const Doubles4 u0 = *reinterpret_cast<const Doubles4u*>(up);
    const Doubles4 u1 = *reinterpret_cast<const Doubles4u*>(up + 4);
    const Doubles4 u2 = *reinterpret_cast<const Doubles4u*>(up + 8);
    for (std::size_t c = 0; c < kOutputs; ++c) {
      const double r = mp[c];
      a[c][0] += r * u0;
      a[c][1] += r * u1;
      a[c][2] += r * u2;
    }
  }
  for (std::size_t c = 0; c < kOutputs; ++c)
    for (std::size_t v = 0; v < 3; ++v) *reinterpret_cast<Doubles4u*>(acc + c * kSetLanes + 4 * v) = a[c][v];
}

// mp[4j + c] = col[c][j] for j < kc: four columns of a chunk side by side.
void pack_columns(const float* const* col, std::size_t kc, double* mp) {
  for (std::size_t j = 0; j < kc; ++j)
    for (std::size_t c = 0; c < kOutputs; ++c) mp[j * kOutputs + c] = col[c][j];
}

#if QUELT_FUSED_KERNEL
// The same with fused multiply-adds, twelve sums in registers.
// While it runs it fetches the chunks of the columns `next` (when given) a
// cache line at a time: the walk over the matrix jumps from column to column,
// which the processor does not foresee.
__attribute__((target("avx2,fma"))) void tile_fused(const double* mp, const double* up, std::size_t kc, double* acc,
                                                    const float* const* next) {
  __m256d a00 = _mm256_loadu_pd(acc), a01 = _mm256_loadu_pd(acc + 4), a02 = _mm256_loadu_pd(acc + 8);
  __m256d a10 = _mm256_loadu_pd(acc + 12), a11 = _mm256_loadu_pd(acc + 16), a12 = _mm256_loadu_pd(acc + 20);
  __m256d a20 = _mm256_loadu_pd(acc + 24), a21 = _mm256_loadu_pd(acc + 28), a22 = _mm256_loadu_pd(acc + 32);
  __m256d a30 = _mm256_loadu_pd(acc + 36), a31 = _mm256_loadu_pd(acc + 40), a32 = _mm256_loadu_pd(acc + 44);
  for (std::size_t j = 0; j < kc; ++j, mp += kOutputs, up += kSetLanes) {
    if (next != nullptr && j % 16 == 0)
      for (std::size_t c = 0; c < kOutputs; ++c) _mm_prefetch(reinterpret_cast<const char*>(next[c] + j), _MM_HINT_T0);
    const __m256d u0 = _mm256_loadu_pd(up), u1 = _mm256_loadu_pd(up + 4), u2 = _mm256_loadu_pd(up + 8);
    __m256d r = _mm256_broadcast_sd(mp);
    a00 = _mm256_fmadd_pd(r, u0, a00);
    a01 = _mm256_fmadd_pd(r, u1, a01);
    a02 = _mm256_fmadd_pd(r, u2, a02);
    r = _mm256_broadcast_sd(mp + 1);
    a10 = _mm256_fmadd_pd(r, u0, a10);
    a11 = _mm256_fmadd_pd(r, u1, a11);
    a12 = _mm256_fmadd_pd(r, u2, a12);
    r = _mm256_broadcast_sd(mp + 2);
    a20 = _mm256_fmadd_pd(r, u0, a20);
    a21 = _mm256_fmadd_pd(r, u1, a21);
    a22 = _mm256_fmadd_pd(r, u2, a22);
    r = _mm256_broadcast_sd(mp + 3);
    a30 = _mm256_fmadd_pd(r, u0, a30);
    a31 = _mm256_fmadd_pd(r, u1, a31);
    a32 = _mm256_fmadd_pd(r, u2, a32);
  }
  _mm256_storeu_pd(acc, a00);
  _mm256_storeu_pd(acc + 4, a01);
  _mm256_storeu_pd(acc + 8, a02);
  _mm256_storeu_pd(acc + 12, a10);
  _mm256_storeu_pd(acc + 16, a11);
  _mm256_storeu_pd(acc + 20, a12);
  _mm256_storeu_pd(acc + 24, a20);
  _mm256_storeu_pd(acc + 28, a21);
  _mm256_storeu_pd(acc + 32, a22);
  _mm256_storeu_pd(acc + 36, a30);
  _mm256_storeu_pd(acc + 40, a31);
  _mm256_storeu_pd(acc + 44, a32);
}

// pack_columns with vector loads and a 4 x 4 transposition.
__attribute__((target("avx2,fma"))) void pack_columns_avx2(const float* const* col, std::size_t kc, double* mp) {
  std::size_t j = 0;
  for (; j + 4 <= kc; j += 4) {
    const __m256d r0 = _mm256_cvtps_pd(_mm_loadu_ps(col[0] + j)), r1 = _mm256_cvtps_pd(_mm_loadu_ps(col[1] + j));
    const __m256d r2 = _mm256_cvtps_pd(_mm_loadu_ps(col[2] + j)), r3 = _mm256_cvtps_pd(_mm_loadu_ps(col[3] + j));
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    _mm256_storeu_pd(mp + 4 * j, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(mp + 4 * j + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(mp + 4 * j + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(mp + 4 * j + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
  }
  for (; j < kc; ++j)
    for (std::size_t c = 0; c < kOutputs; ++c) mp[j * kOutputs + c] = col[c][j];
}

bool fused_available() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return yes;
}
#endif

}  // namespace

SetProductWork::SetProductWork(std::size_t n_in, std::size_t nb) {
  const std::size_t nq = (nb + kSetLanes - 1) / kSetLanes;
  ut.reserve(packed_size(n_in, nb));
  mp.reserve(kChunk * kOutputs);
  acc.reserve(kBand * nq * kTile);
  zeros.reserve(kChunk);
}

void SetProductWork::reserve_packed(std::size_t nb) {
  mp.reserve(kChunk * kOutputs);
  acc.reserve(kBand * ((nb + kSetLanes - 1) / kSetLanes) * kTile);
  zeros.reserve(kChunk);
}

std::size_t packed_size(std::size_t n_in, std::size_t nb) {
  return (nb + kSetLanes - 1) / kSetLanes * n_in * kSetLanes;
}

void pack_sets(const float* u, std::size_t stride, std::size_t n_in, std::size_t nb, std::size_t q0, std::size_t q1,
               double* ut) {
  for (std::size_t q = q0; q < q1; ++q) {
    double* dst = ut + q * n_in * kSetLanes;
    const std::size_t s0 = q * kSetLanes, ns = s0 < nb ? std::min(kSetLanes, nb - s0) : 0;
    for (std::size_t s = 0; s < ns; ++s) {
      const float* src = u + (s0 + s) * stride;
      for (std::size_t j = 0; j < n_in; ++j) dst[j * kSetLanes + s] = src[j];
    }
    for (std::size_t s = ns; s < kSetLanes; ++s)
      for (std::size_t j = 0; j < n_in; ++j) dst[j * kSetLanes + s] = 0.0;
  }
}

void multiply_sets(const float* m, std::size_t ld, std::size_t n_in, std::size_t n_out, const float* u,
                   std::size_t stride, std::size_t nb, SetProductWork& w, float* out, TileArithmetic arithmetic) {
  if (nb == 0 || n_out == 0) return;
  w.ut.resize(packed_size(n_in, nb));
  pack_sets(u, stride, n_in, nb, 0, (nb + kSetLanes - 1) / kSetLanes, w.ut.data());
  multiply_packed(m, ld, n_in, n_out, w.ut.data(), nb, 0, n_out, w, out, arithmetic);
}

void multiply_packed(const float* m, std::size_t ld, std::size_t n_in, std::size_t n_out, const double* ut,
                     std::size_t nb, std::size_t i_begin, std::size_t i_end, SetProductWork& w, float* out,
                     TileArithmetic arithmetic, std::size_t m_first) {
  i_end = std::min(i_end, n_out);
  if (nb == 0 || i_begin >= i_end) return;
  const std::size_t nq = (nb + kSetLanes - 1) / kSetLanes;   // groups of sets
  const std::size_t pb = i_begin / kOutputs;                 // first tile of outputs
  const std::size_t np = (i_end + kOutputs - 1) / kOutputs;  // past the last tile
  const std::size_t chunk = std::min(kChunk, std::max<std::size_t>(n_in, 1));
  const std::size_t band = std::min(kBand, np - pb);  // tiles of outputs summed together
  w.mp.resize(chunk * kOutputs);
  w.acc.resize(band * nq * kTile);
#if QUELT_FUSED_KERNEL
  const bool fused = arithmetic == TileArithmetic::Best && fused_available();
  const auto tile = fused ? tile_fused : tile_separate;
  const auto pack = fused ? pack_columns_avx2 : pack_columns;
#else
  (void)arithmetic;
  const auto tile = tile_separate;
  const auto pack = pack_columns;
#endif
  // Columns past the last output read a column of zeros.
  if (n_out % kOutputs != 0) w.zeros.assign(chunk, 0.0f);
  const auto columns = [&](std::size_t p, std::size_t j0, const float** col) {
    for (std::size_t c = 0; c < kOutputs; ++c) {
      const std::size_t i = p * kOutputs + c;
      col[c] = i < n_out ? m + (i - m_first) * ld + j0 : w.zeros.data();
    }
  };

  // A band of outputs at a time, its running sums held in the cache, over
  // the chunks of terms in order; in a chunk, the four columns of each tile
  // of the band serve every group of sets.
  for (std::size_t p0 = pb; p0 < np; p0 += band) {
    const std::size_t p1 = std::min(np, p0 + band);
    std::fill(w.acc.begin(), w.acc.end(), 0.0);  // every sum starts from zero
    for (std::size_t j0 = 0; j0 < n_in; j0 += chunk) {
      const std::size_t kc = std::min(chunk, n_in - j0);
      for (std::size_t p = p0; p < p1; ++p) {
        const float* col[kOutputs];
        columns(p, j0, col);
        pack(col, kc, w.mp.data());
        // The columns of the next tile in this order are fetched during the
        // first group.
        const float* next[kOutputs];
        const bool more = p + 1 < p1 || j0 + kc < n_in || p1 < np;
        if (p + 1 < p1) columns(p + 1, j0, next);
        else if (j0 + kc < n_in) columns(p0, j0 + kc, next);
        else if (p1 < np) columns(p1, 0, next);
        for (std::size_t q = 0; q < nq; ++q)
          tile(w.mp.data(), ut + (q * n_in + j0) * kSetLanes, kc, w.acc.data() + ((p - p0) * nq + q) * kTile,
               q == 0 && more ? next : nullptr);
      }
    }
    for (std::size_t p = p0; p < p1; ++p) {
      const std::size_t i0 = p * kOutputs, no = std::min(kOutputs, i_end - i0);
      for (std::size_t q = 0; q < nq; ++q) {
        const double* acc = w.acc.data() + ((p - p0) * nq + q) * kTile;
        const std::size_t s0 = q * kSetLanes, ns = std::min(kSetLanes, nb - s0);
        for (std::size_t c = 0; c < no; ++c)
          for (std::size_t s = 0; s < ns; ++s)
            out[(s0 + s) * n_out + i0 + c] = static_cast<float>(acc[c * kSetLanes + s]);
      }
    }
  }
}

}  // namespace quelt

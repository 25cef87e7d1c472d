#include "quelt/hat_columns.hpp"

#include <algorithm>

#include "common/numeric/lanes.hpp"
#include "common/runtime/threads.hpp"

namespace quelt {

using tal::Doubles4;
using tal::Floats4u;

namespace {

// Terms of a column summed together, in groups of four positions.
constexpr std::size_t kChunk = 256;
constexpr std::size_t kGroup = 16;

std::size_t padded(std::size_t ndat) { return (ndat + 3) / 4 * 4 + kGroup; }

[[gnu::always_inline]] inline void load4(const float* p, Doubles4& out) {
  out = __builtin_convertvector(*reinterpret_cast<const Floats4u*>(p), Doubles4);
}

// out[j] = single(rv * sum over p of a[j + p*ld] b[p]) for j0 <= j < j1, each
// sum over p in order from zero; the vectors run across j, never across the
// terms of one sum. Reads a up to 16 positions past j1 rounded up to four.
__attribute__((target_clones("avx2", "default"))) void column_sums(const float* a, std::size_t ld, std::size_t npar,
                                                                   const double* b, std::size_t j0, std::size_t j1,
                                                                   double rv, float* out) {
  for (std::size_t g = j0 / 4 * 4; g < j1; g += kGroup) {
    Doubles4 s0 = {}, s1 = {}, s2 = {}, s3 = {};
    const float* t = a + g;
    for (std::size_t p = 0; p < npar; ++p, t += ld) {
      Doubles4 t0, t1, t2, t3;
      load4(t, t0);
      load4(t + 4, t1);
      load4(t + 8, t2);
      load4(t + 12, t3);
      const double x = b[p];
      s0 += t0 * x;
      s1 += t1 * x;
      s2 += t2 * x;
      s3 += t3 * x;
    }
    const Doubles4 s[4] = {s0, s1, s2, s3};
    for (std::size_t jj = 0; jj < kGroup; ++jj) {
      const std::size_t j = g + jj;
      if (j >= j0 && j < j1) out[j] = static_cast<float>(rv * s[jj / 4][jj % 4]);
    }
  }
}

}  // namespace

double hat_columns_bytes(double ndat, double npar) { return 2.0 * (ndat + 4 + kGroup) * npar * sizeof(float); }

HatColumns::HatColumns(const Arrays& a, double varc, int threads)
    : ndat_(extent(a.ndat)),
      npar_(extent(a.npar)),
      ldt_(padded(ndat_)),
      rv_(1.0 / varc),
      tt_(ldt_ * npar_, 0.0f),
      xt_(ldt_ * npar_, 0.0f) {
  tal::parallel_for(threads, ndat_, 256, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      for (std::size_t p = 0; p < npar_; ++p) {
        float t = 0;
        for (std::size_t k = 0; k < npar_; ++k)
          t = static_cast<float>(t + static_cast<double>(a.X[k + i * npar_]) * a.COV[k + p * npar_]);
        tt_[i + p * ldt_] = t;
        xt_[i + p * ldt_] = a.X[p + i * npar_];
      }
  });
}

void HatColumns::columns(std::size_t i0, std::size_t n, bool identity_minus, float* out, std::size_t ld) const {
  std::vector<double> bx(n * npar_), bt(n * npar_);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t p = 0; p < npar_; ++p) {
      bx[k * npar_ + p] = xt_[i0 + k + p * ldt_];
      bt[k * npar_ + p] = tt_[i0 + k + p * ldt_];
    }
  // A chunk of positions of every column at a time, so that the rows of T and
  // X it reads stay in the cache for all the columns.
  for (std::size_t c0 = 0; c0 < ndat_; c0 += kChunk) {
    const std::size_t c1 = std::min(ndat_, c0 + kChunk);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = i0 + k;
      float* o = out + k * ld;
      // Above the diagonal T of column i and X of row j; from it down, T of
      // row j and X of column i.
      const std::size_t above = std::min(c1, i);
      if (c0 < above) column_sums(xt_.data(), ldt_, npar_, &bt[k * npar_], c0, above, rv_, o);
      const std::size_t below = std::max(c0, i);
      if (below < c1) column_sums(tt_.data(), ldt_, npar_, &bx[k * npar_], below, c1, rv_, o);
    }
  }
  if (!identity_minus) return;
  for (std::size_t k = 0; k < n; ++k) {
    float* o = out + k * ld;
    for (std::size_t j = 0; j < ndat_; ++j) o[j] = -o[j];
    o[i0 + k] = static_cast<float>(o[i0 + k] + 1.0);
  }
}

}  // namespace quelt

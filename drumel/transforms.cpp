#include "drumel/transforms.hpp"

#include <algorithm>
#include <vector>

#include "drumel/parallel.hpp"
#include "drumel/vec.hpp"

namespace drumel {

void TRANSX(int NDAT, int NOBS, int NH, int NQT, int NPRI, int NPRF, int NPAR, std::span<float> X,
            std::span<const float> WH, std::span<const float> WQ, std::span<const float> WP, std::span<const float> WTP,
            std::span<const std::int32_t> NIPR, std::span<double> D) {
  (void)NDAT;
  const size_t np = static_cast<size_t>(NPAR), nh = static_cast<size_t>(NH), nq = static_cast<size_t>(NQT);
  for (size_t i = 0; i < nh; ++i)
    for (size_t k = 0; k < np; ++k) X[k + i * np] = static_cast<float>(static_cast<double>(WH[i]) * X[k + i * np]);
  if (nq >= 1) {
    for (size_t h = 0; h < nq; ++h)
      for (size_t k = 0; k < np; ++k) {
        double s = 0;
        for (size_t t = 0; t < nq; ++t) s += static_cast<double>(X[k + (nh + t) * np]) * WQ[h + t * nq];
        D[k + h * np] = s;
      }
    for (size_t h = 0; h < nq; ++h)
      for (size_t k = 0; k < np; ++k) X[k + (nh + h) * np] = static_cast<float>(D[k + h * np]);
  }
  const size_t nobs = static_cast<size_t>(NOBS);
  for (size_t i = 0; i < static_cast<size_t>(NPRI); ++i)
    for (size_t k = 0; k < np; ++k)
      X[k + (nobs + i) * np] = static_cast<float>(static_cast<double>(WP[i]) * X[k + (nobs + i) * np]);
  const size_t nf = static_cast<size_t>(NPRF), first = nobs + static_cast<size_t>(NPRI);
  for (size_t i = 0; i < nf; ++i)
    for (size_t k = 0; k < nf; ++k) X[static_cast<size_t>(NIPR[i] - 1) + (first + k) * np] = WTP[k + i * nf];
}

namespace {

// Step 2, plain: T = WQ V22 WQ' by its lower triangle, with
// s(u,w) = sum_n V22(w,n) WQ(u,n) and T(k,u) += WQ(k,w) s(u,w) over w.
void other_block_plain(size_t nh, size_t nq, size_t n, std::span<double> V, std::span<const float> WQ,
                       std::vector<double>& T) {
  for (size_t u = 0; u < nq; ++u)
    for (size_t w = 0; w < nq; ++w) {
      double s = 0;
      for (size_t m = 0; m < nq; ++m) s += V[(nh + w) + (nh + m) * n] * WQ[u + m * nq];
      for (size_t k = u; k < nq; ++k) T[k + u * nq] += WQ[k + w * nq] * s;
    }
}

// The same sums, each in the same order, a column u of T per task and the
// s(u,.) formed down the columns of V.
void other_block_fast(size_t nh, size_t nq, size_t n, std::span<double> V, std::span<const float> WQ,
                      std::vector<double>& T) {
  tal::for_shares(nq, 8, [&](size_t u0, size_t u1) {
    std::vector<double> s(nq);
    for (size_t u = u0; u < u1; ++u) {
      std::fill(s.begin(), s.end(), 0.0);
      for (size_t m = 0; m < nq; ++m) {
        const double wq = WQ[u + m * nq];
        const double* v = &V[nh + (nh + m) * n];
        in_groups_of_8(nq, [&](size_t w) { s[w] += v[w] * wq; });
      }
      double* t = &T[u * nq + u];
      for (size_t w = 0; w < nq; ++w) {
        const float* wq = &WQ[u + w * nq];
        const double sw = s[w];
        in_groups_of_8(nq - u, [&](size_t k) { t[k] += wq[k] * sw; });
      }
    }
  });
}

// Coupling block, plain: V(i,NH+j) = WH(i) sum_n V(i,NH+n) WQ(j,n), for each
// head row i from its values as read.
void coupling_block_plain(size_t nh, size_t nq, size_t n, std::span<double> V, std::span<const float> WH,
                          std::span<const float> WQ) {
  std::vector<double> row(nq);
  for (size_t i = 0; i < nh; ++i) {
    for (size_t j = 0; j < nq; ++j) {
      double s = 0;
      for (size_t m = 0; m < nq; ++m) s += V[i + (nh + m) * n] * WQ[j + m * nq];
      row[j] = WH[i] * s;
    }
    for (size_t j = 0; j < nq; ++j) {
      V[i + (nh + j) * n] = row[j];
      V[(nh + j) + i * n] = row[j];
    }
  }
}

// s(r, jj) = sum over m of v(r + m ld) wq4(jj + 4 m), for the eight rows r
// and four columns jj of a tile, in double precision, the terms in the order
// of m, as the plain loop forms each sum; the vectors run across rows.
__attribute__((target_clones("avx2", "default"))) void coupling_tile(const double* v, size_t ld, size_t nq,
                                                                     const double* wq4, double s[4][8]) {
  Doubles4 a0 = {}, a1 = {}, b0 = {}, b1 = {}, c0 = {}, c1 = {}, d0 = {}, d1 = {};
  for (size_t m = 0; m < nq; ++m, v += ld, wq4 += 4) {
    Doubles4 v0, v1, w;
    load4(v, v0);
    load4(v + 4, v1);
    splat4(wq4[0], w);
    a0 += v0 * w;
    a1 += v1 * w;
    splat4(wq4[1], w);
    b0 += v0 * w;
    b1 += v1 * w;
    splat4(wq4[2], w);
    c0 += v0 * w;
    c1 += v1 * w;
    splat4(wq4[3], w);
    d0 += v0 * w;
    d1 += v1 * w;
  }
  store4(s[0], a0);
  store4(s[0] + 4, a1);
  store4(s[1], b0);
  store4(s[1] + 4, b1);
  store4(s[2], c0);
  store4(s[2] + 4, c1);
  store4(s[3], d0);
  store4(s[3] + 4, d1);
}

// The same values, by tiles of eight head rows and four columns j of WQ',
// the tiles of 64 rows at a time, so that their part of the upper coupling
// block is read from the cache. The results go to the lower coupling block,
// which is not read, and are mirrored once all are formed.
void coupling_block_fast(size_t nh, size_t nq, size_t n, std::span<double> V, std::span<const float> WH,
                         std::span<const float> WQ) {
  const size_t groups = (nq + 3) / 4;
  std::vector<double> wq4(groups * 4 * nq, 0.0);
  for (size_t j = 0; j < nq; ++j)
    for (size_t m = 0; m < nq; ++m) wq4[(j / 4) * 4 * nq + m * 4 + j % 4] = WQ[j + m * nq];
  constexpr size_t kRows = 64;
  tal::for_shares((nh + kRows - 1) / kRows, 1, [&](size_t b0, size_t b1) {
    for (size_t b = b0; b < b1; ++b) {
      const size_t i0 = b * kRows, i1 = std::min(nh, i0 + kRows);
      for (size_t g = 0; g < groups; ++g) {
        const size_t j0 = g * 4, j1 = std::min(nq, j0 + 4);
        size_t i = i0;
        for (; i + 8 <= i1; i += 8) {
          double sum[4][8];
          coupling_tile(&V[i + nh * n], n, nq, &wq4[g * 4 * nq], sum);
          for (size_t j = j0; j < j1; ++j)
            for (size_t r = 0; r < 8; ++r) V[(nh + j) + (i + r) * n] = WH[i + r] * sum[j - j0][r];
        }
        // The rows past the last whole tile.
        for (; i < i1; ++i)
          for (size_t j = j0; j < j1; ++j) {
            double sum = 0;
            for (size_t m = 0; m < nq; ++m) sum += V[i + (nh + m) * n] * WQ[j + m * nq];
            V[(nh + j) + i * n] = WH[i] * sum;
          }
      }
    }
  });
  tal::for_shares(nq, 16, [&](size_t j0, size_t j1) {
    for (size_t j = j0; j < j1; ++j)
      for (size_t i = 0; i < nh; ++i) V[i + (nh + j) * n] = V[(nh + j) + i * n];
  });
}

// Head block: t = WH(j) WH(i) V(i,j) from the upper triangle, to both halves.
void head_block(size_t nh, size_t n, std::span<double> V, std::span<const float> WH, size_t i) {
  for (size_t j = i; j < nh; ++j) {
    const double t = WH[j] * (WH[i] * V[i + j * n]);
    V[i + j * n] = t;
    V[j + i * n] = t;
  }
}

}  // namespace

template <Kernel K>
void TRANSV(int NH, int NQT, std::span<double> V, std::span<const float> WH, std::span<const float> WQ) {
  const size_t nh = static_cast<size_t>(NH), nq = static_cast<size_t>(NQT), n = nh + nq;
  if constexpr (K == Kernel::Plain) {
    for (size_t i = 0; i < nh; ++i) head_block(nh, n, V, WH, i);
  } else {
    // Every pair (i,j) writes only its own two elements, by tiles of 64 x 64
    // on and above the diagonal, each with its mirror in the cache; rows of
    // tiles dealt out in turn share the triangle's work evenly.
    constexpr size_t kTile = 64;
    const size_t tiles = (nh + kTile - 1) / kTile;
    const size_t parts = std::min(tiles, tal::run_context().shares() * 4);
    tal::run_context().run_parts(parts, [&](size_t p) {
      for (size_t t = p; t < tiles; t += parts) {
        const size_t i0 = t * kTile, i1 = std::min(nh, i0 + kTile);
        for (size_t j0 = i0; j0 < nh; j0 += kTile)
          for (size_t j = j0; j < std::min(nh, j0 + kTile); ++j)
            for (size_t i = i0; i < std::min(i1, j + 1); ++i) {
              const double v = WH[j] * (WH[i] * V[i + j * n]);
              V[i + j * n] = v;
              V[j + i * n] = v;
            }
      }
    });
  }
  if (nq < 1) return;
  std::vector<double> T(nq * nq, 0.0);
  if constexpr (K == Kernel::Plain) other_block_plain(nh, nq, n, V, WQ, T);
  else other_block_fast(nh, nq, n, V, WQ, T);
  for (size_t i = 0; i < nq; ++i) {
    V[(nh + i) + (nh + i) * n] = T[i + i * nq];
    for (size_t k = i + 1; k < nq; ++k) {
      V[(nh + k) + (nh + i) * n] = T[k + i * nq];
      V[(nh + i) + (nh + k) * n] = T[k + i * nq];
    }
  }
  if (nh < 1) return;
  if constexpr (K == Kernel::Plain) coupling_block_plain(nh, nq, n, V, WH, WQ);
  else coupling_block_fast(nh, nq, n, V, WH, WQ);
}

template void TRANSV<Kernel::Plain>(int, int, std::span<double>, std::span<const float>, std::span<const float>);
template void TRANSV<Kernel::Fast>(int, int, std::span<double>, std::span<const float>, std::span<const float>);

void TRANSCP(int NOBS, int NH, int NQT, std::span<float> CP, std::span<const float> WH, std::span<const float> WQ) {
  (void)NOBS;
  const size_t nh = static_cast<size_t>(NH), nq = static_cast<size_t>(NQT);
  for (size_t i = 0; i < nh; ++i) CP[i] = static_cast<float>(static_cast<double>(WH[i]) * CP[i]);
  if (nq < 1) return;
  std::vector<float> y(nq);
  for (size_t c = 0; c < nq; ++c) {
    double s = 0;
    for (size_t i = 0; i < nq; ++i) s += static_cast<double>(CP[nh + i]) * WQ[c + i * nq];
    y[c] = static_cast<float>(s);
  }
  for (size_t c = 0; c < nq; ++c) CP[nh + c] = y[c];
}

}  // namespace drumel

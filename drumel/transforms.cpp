#include "drumel/transforms.hpp"

#include <algorithm>
#include <vector>

#include "drumel/parallel.hpp"

namespace drumel {

void TRANSX(int NDAT, int NOBS, int NH, int NQT, int NPRI, int NPRF, int NPAR, std::span<float> X,
            std::span<const float> WH, std::span<const float> WQ, std::span<const float> WP,
            std::span<const float> WTP, std::span<const std::int32_t> NIPR, std::span<double> D) {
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
  parallel_for(nq, 8, [&](size_t u0, size_t u1) {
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

// The same values, eight columns j of WQ' per task, summed down the columns
// of the upper coupling block. The results go to the lower coupling block,
// which is not read, and are mirrored once all are formed.
void coupling_block_fast(size_t nh, size_t nq, size_t n, std::span<double> V, std::span<const float> WH,
                         std::span<const float> WQ) {
  constexpr size_t kGroup = 8;
  parallel_for((nq + kGroup - 1) / kGroup, 1, [&](size_t g0, size_t g1) {
    std::vector<double> s(kGroup * nh);
    for (size_t g = g0; g < g1; ++g) {
      const size_t j0 = g * kGroup, j1 = std::min(nq, j0 + kGroup);
      std::fill(s.begin(), s.end(), 0.0);
      for (size_t m = 0; m < nq; ++m) {
        const double* v = &V[(nh + m) * n];
        for (size_t j = j0; j < j1; ++j) {
          const double wq = WQ[j + m * nq];
          double* sj = &s[(j - j0) * nh];
          in_groups_of_8(nh, [&](size_t i) { sj[i] += v[i] * wq; });
        }
      }
      for (size_t j = j0; j < j1; ++j)
        for (size_t i = 0; i < nh; ++i) V[(nh + j) + i * n] = WH[i] * s[(j - j0) * nh + i];
    }
  });
  parallel_for(nq, 16, [&](size_t j0, size_t j1) {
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
    // Every pair (i,j) writes only its own two elements; rows dealt out in
    // turn share the triangle's work evenly.
    const size_t parts = std::min(nh, thread_count() * 4);
    run_parts(parts, [&](size_t p) {
      for (size_t i = p; i < nh; i += parts) head_block(nh, n, V, WH, i);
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

void TRANSCP(int NOBS, int NH, int NQT, std::span<float> CP, std::span<const float> WH,
             std::span<const float> WQ) {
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

#include "drumel/hatmat.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric/solve.hpp"
#include "drumel/parallel.hpp"

namespace drumel {

namespace {

// h = sum_k X(k,e) D(k,f), the running sum rounded to single precision.
float hat_element(size_t np, const float* x, const double* d) {
  float h = 0;
  for (size_t k = 0; k < np; ++k) h = static_cast<float>(h + static_cast<double>(x[k]) * d[k]);
  return h;
}

}  // namespace

bool solve_normal_equations(int NPAR, int NDAT, std::span<const float> X, std::span<double> D,
                            Singular* why) {
  const size_t np = static_cast<size_t>(NPAR), nd = static_cast<size_t>(NDAT);
  std::vector<double> C(np * np, 0.0), SCLE(np);
  for (size_t m = 0; m < nd; ++m)
    for (size_t f = 0; f < np; ++f) {
      const double t = X[f + m * np];
      for (size_t i = f; i < np; ++i) C[f + i * np] += X[i + m * np] * t;
    }
  for (size_t i = 0; i < np; ++i) {
    SCLE[i] = std::sqrt(C[i + i * np]);
    // A zero scale would turn the scaling into divisions by zero that the
    // pivot test cannot see.
    if (!(SCLE[i] > 0)) {
      if (why != nullptr) *why = Singular{{static_cast<int>(i + 1), C[i + i * np]}, true};
      return false;
    }
  }
  for (size_t j = 0; j + 1 < np; ++j) {
    for (size_t i = j + 1; i < np; ++i) {
      C[j + i * np] = C[j + i * np] / (SCLE[j] * SCLE[i]);
      C[i + j * np] = C[j + i * np];
    }
    C[j + j * np] = 1;
  }
  C[(np - 1) + (np - 1) * np] = 1;
  int IND = 0;
  double DET = 0;
  tal::SOLVE<double>(C.data(), D.data(), D.data(), NPAR, NPAR, 1, IND, DET, tal::SolveRule::OneFactorsOnly,
                     why != nullptr ? &why->pivot : nullptr);
  if (IND > 0) return false;
  for (size_t h = 0; h < nd; ++h) {
    double* d = &D[h * np];
    for (size_t k = 0; k < np; ++k) d[k] = X[k + h * np] / SCLE[k];
    tal::SOLVE<double>(C.data(), d, d, NPAR, NPAR, 0, IND, DET, tal::SolveRule::OneFactorsOnly);
    for (size_t k = 0; k < np; ++k) d[k] = d[k] / SCLE[k];
  }
  return true;
}

float prior_sum(int NPAR, int NDAT, int NOBS, int NPRT, std::span<const float> X, std::span<const double> D) {
  const size_t np = static_cast<size_t>(NPAR);
  float DFP = 0;
  for (size_t j = static_cast<size_t>(NOBS); j < static_cast<size_t>(NDAT); ++j)
    DFP = static_cast<float>(DFP + hat_element(np, &X[j * np], &D[j * np]));
  return static_cast<float>(NPRT - static_cast<double>(DFP));
}

void observation_block(int NPAR, int NOBS, std::span<const float> X, std::span<const double> D,
                       std::span<double> CF, float& DFC, float& DFU) {
  const size_t np = static_cast<size_t>(NPAR), n = static_cast<size_t>(NOBS);
  DFC = 0;
  DFU = 0;
  for (size_t e = 0; e < n; ++e) {
    for (size_t f = 0; f < n; ++f) {
      const float h = hat_element(np, &X[e * np], &D[f * np]);
      CF[e + f * n] = h;
      DFC = static_cast<float>(DFC + h);
    }
    DFU = static_cast<float>(DFU + CF[e + e * n]);
  }
  DFU = static_cast<float>(NOBS - static_cast<double>(DFU));
  DFC = static_cast<float>(NOBS - static_cast<double>(DFC));
}

float trace_product(int NOBS, std::span<const double> V, std::span<const double> CF, float A) {
  const size_t n = static_cast<size_t>(NOBS);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) A = static_cast<float>(A + V[j + i * n] * CF[i + j * n]);
  return A;
}

void observation_sums(int NPAR, int NOBS, std::span<const float> X, std::span<const double> D,
                      std::span<const double> V, float& DFC, float& DFU, float& A) {
  const size_t np = static_cast<size_t>(NPAR), n = static_cast<size_t>(NOBS);
  // D by rows, so that a row of H is formed along contiguous memory.
  std::vector<double> Dt(np * n);
  for (size_t f = 0; f < n; ++f)
    for (size_t k = 0; k < np; ++k) Dt[f + k * n] = D[k + f * np];
  const size_t rows = std::max<size_t>(1, std::min<size_t>(n, (size_t{1} << 20) / std::max<size_t>(1, n)));
  std::vector<float> H(rows * n);
  DFC = 0;
  DFU = 0;
  const bool with_v = !V.empty();
  for (size_t e0 = 0; e0 < n; e0 += rows) {
    const size_t e1 = std::min(n, e0 + rows);
    parallel_for(e1 - e0, 1, [&](size_t b, size_t end) {
      for (size_t r = b; r < end; ++r) {
        float* h = &H[r * n];
        std::fill(h, h + n, 0.0f);
        const float* x = &X[(e0 + r) * np];
        for (size_t k = 0; k < np; ++k) {
          const double xk = x[k];
          const double* d = &Dt[k * n];
          in_groups_of_8(n, [&](size_t f) { h[f] = static_cast<float>(h[f] + xk * d[f]); });
        }
      }
    });
    for (size_t e = e0; e < e1; ++e) {
      const float* h = &H[(e - e0) * n];
      if (with_v) {
        const double* v = &V[e * n];
        for (size_t f = 0; f < n; ++f) {
          DFC = static_cast<float>(DFC + h[f]);
          A = static_cast<float>(A + v[f] * h[f]);
        }
      } else {
        for (size_t f = 0; f < n; ++f) DFC = static_cast<float>(DFC + h[f]);
      }
      DFU = static_cast<float>(DFU + h[e]);
    }
  }
  DFU = static_cast<float>(NOBS - static_cast<double>(DFU));
  DFC = static_cast<float>(NOBS - static_cast<double>(DFC));
}

}  // namespace drumel

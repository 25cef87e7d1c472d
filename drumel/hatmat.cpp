#include "drumel/hatmat.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric/solve.hpp"
#include "drumel/parallel.hpp"
#include "drumel/vec.hpp"

namespace drumel {

namespace {

// h = sum_k X(k,e) D(k,f), the running sum rounded to single precision.
float hat_element(size_t np, const float* x, const double* d) {
  float h = 0;
  for (size_t k = 0; k < np; ++k) h = static_cast<float>(h + static_cast<double>(x[k]) * d[k]);
  return h;
}

// Rows e and e' of H, from their columns x and x2 of X: h(f) = sum over k
// of x(k) Dt(f + k n), the running sum rounded to single precision after
// every term, the terms in the order of k, as hat_element forms it; sixteen
// elements f at a time in vectors (across f, never across terms). Without
// out2 only the first row is stored.
__attribute__((target_clones("avx2", "default"))) void hat_rows(const float* x, const float* x2, size_t np,
                                                                const double* Dt, size_t n, float* out, float* out2) {
  size_t f = 0;
  for (; f + 16 <= n; f += 16) {
    Doubles4 a0 = {}, a1 = {}, a2 = {}, a3 = {}, b0 = {}, b1 = {}, b2 = {}, b3 = {};
    const double* d = Dt + f;
    for (size_t k = 0; k < np; ++k, d += n) {
      Doubles4 d0, d1, d2, d3, w;
      load4(d, d0);
      load4(d + 4, d1);
      load4(d + 8, d2);
      load4(d + 12, d3);
      splat4(x[k], w);
      a0 += w * d0;
      a1 += w * d1;
      a2 += w * d2;
      a3 += w * d3;
      splat4(x2[k], w);
      b0 += w * d0;
      b1 += w * d1;
      b2 += w * d2;
      b3 += w * d3;
      round_to_real(a0, a1, a2, a3, b0, b1, b2, b3);
    }
    for (size_t t = 0; t < 4; ++t) {
      out[f + t] = static_cast<float>(a0[t]);
      out[f + 4 + t] = static_cast<float>(a1[t]);
      out[f + 8 + t] = static_cast<float>(a2[t]);
      out[f + 12 + t] = static_cast<float>(a3[t]);
    }
    if (out2 != nullptr)
      for (size_t t = 0; t < 4; ++t) {
        out2[f + t] = static_cast<float>(b0[t]);
        out2[f + 4 + t] = static_cast<float>(b1[t]);
        out2[f + 8 + t] = static_cast<float>(b2[t]);
        out2[f + 12 + t] = static_cast<float>(b3[t]);
      }
  }
  for (; f < n; ++f) {
    float h = 0, h2 = 0;
    for (size_t k = 0; k < np; ++k) {
      h = static_cast<float>(h + static_cast<double>(x[k]) * Dt[f + k * n]);
      h2 = static_cast<float>(h2 + static_cast<double>(x2[k]) * Dt[f + k * n]);
    }
    out[f] = h;
    if (out2 != nullptr) out2[f] = h2;
  }
}

}  // namespace

bool solve_normal_equations(int NPAR, int NDAT, std::span<const float> X, std::span<double> D, Singular* why) {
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

void observation_block(int NPAR, int NOBS, std::span<const float> X, std::span<const double> D, std::span<double> CF,
                       float& DFC, float& DFU) {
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
  // Blocks of rows of H, formed by all threads but one while that one adds
  // up the block before, in the order of the plain loops.
  const size_t rows = std::max<size_t>(1, std::min<size_t>(n, (size_t{1} << 19) / std::max<size_t>(1, n)));
  std::vector<float> H[2] = {std::vector<float>(rows * n), std::vector<float>(rows * n)};
  const bool with_v = !V.empty();
  // The sums in locals, which no store through the rows of H can touch. The
  // sum with V is a chain of additions of its own, added up apart from the
  // other two (each in the order of the plain loops), so that the chains run
  // on two threads.
  float dfc = 0, dfu = 0, a = A;
  const auto add_up = [&](size_t e0, size_t e1, const float* block) {
    float c = dfc, u = dfu;
    for (size_t e = e0; e < e1; ++e) {
      const float* h = &block[(e - e0) * n];
      for (size_t f = 0; f < n; ++f) c = static_cast<float>(c + h[f]);
      u = static_cast<float>(u + h[e]);
    }
    dfc = c;
    dfu = u;
  };
  const auto add_up_v = [&](size_t e0, size_t e1, const float* block) {
    float s = a;
    for (size_t e = e0; e < e1; ++e) {
      const float* h = &block[(e - e0) * n];
      const double* v = &V[e * n];
      for (size_t f = 0; f < n; ++f) s = static_cast<float>(s + v[f] * h[f]);
    }
    a = s;
  };
  const size_t sums = with_v ? 2 : 1;
  // Part p < sums of the tasks adds up the block [e0, e1) in `block`.
  const auto add_part = [&](size_t p, size_t e0, size_t e1, const float* block) {
    if (p == 0) add_up(e0, e1, block);
    else add_up_v(e0, e1, block);
  };
  // Rows [e0, e1) of H into `block`, two rows at a time.
  const auto form = [&](size_t e0, size_t e1, size_t r0, size_t r1, float* block) {
    for (size_t r = r0; r < r1; r += 2) {
      const size_t e = e0 + r, second = std::min(e + 1, e1 - 1);
      hat_rows(&X[e * np], &X[second * np], np, Dt.data(), n, &block[r * n],
               second > e ? &block[(r + 1) * n] : nullptr);
    }
  };
  const size_t workers = std::max<size_t>(1, tal::run_context().shares() - 1);
  size_t before = 0, before_end = 0;
  for (size_t e0 = 0, b = 0; e0 < n; e0 += rows, ++b) {
    const size_t e1 = std::min(n, e0 + rows), len = e1 - e0;
    float* block = H[b % 2].data();
    const float* last = H[(b + 1) % 2].data();
    // Pairs of rows dealt out in runs, four a thread, so that a thread done
    // with its sum forms rows too; the first parts add up the block before.
    const size_t pairs = (len + 1) / 2, pieces = std::min(pairs, (workers + 1) * 4);
    const size_t step = (pairs + pieces - 1) / pieces;
    const size_t adds = b > 0 ? sums : 0;
    tal::run_context().run_parts(pieces + adds, [&](size_t p) {
      if (p < adds) {
        add_part(p, before, before_end, last);
        return;
      }
      const size_t q = p - adds;
      form(e0, e1, std::min(len, q * step * 2), std::min(len, (q + 1) * step * 2), block);
    });
    before = e0;
    before_end = e1;
  }
  if (before_end > before) {
    const float* last = H[((n + rows - 1) / rows + 1) % 2].data();
    tal::run_context().run_parts(sums, [&](size_t p) { add_part(p, before, before_end, last); });
  }
  A = a;
  DFU = static_cast<float>(NOBS - static_cast<double>(dfu));
  DFC = static_cast<float>(NOBS - static_cast<double>(dfc));
}

}  // namespace drumel

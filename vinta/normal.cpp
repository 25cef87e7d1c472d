#include "vinta/normal.hpp"

#include <cmath>
#include <cstddef>

#include "vinta/kernel.hpp"

namespace vinta {

namespace {

// f(b, w) for the weights w = WQA(a,b) of row a in the order of b: every one,
// or only the nonzero ones when WQS holds them and the factors they meet are
// finite (a zero weight's term then adds +-0 to a sum begun at +0).
template <typename F>
void for_each_weight(const Regression& r, size_t a, bool factors_finite, F&& f) {
  if (factors_finite && !r.WQS.empty()) {
    const Regression::SparseRows& q = r.WQS;
    for (size_t k = q.start[a]; k < q.start[a + 1]; ++k) f(static_cast<size_t>(q.col[k]), q.w[k]);
    return;
  }
  const size_t na = r.QACT.size();
  const float* w = r.WQA.data() + a * na;
  for (size_t b = 0; b < na; ++b) f(b, w[b]);
}

// s(j) = s(j) + w x(j) for j < n.
__attribute__((target_clones("avx2", "default"))) void add_multiple(size_t n, float w, const double* __restrict x,
                                                                    double* __restrict s) {
  const double wd = w;
  for (size_t j = 0; j < n; ++j) s[j] = s[j] + wd * x[j];
}

}  // namespace

void SETC(const Regression& r, Normal& n) {
  const int npar = r.NPAR;
  const size_t np = extent(npar), nh = extent(r.NH);
  n.NPD = npar;
  n.C.assign(np * np, 0.0);
  std::vector<double> G(np, 0.0);
  n.SCLE.assign(np, 0.0);
  auto C = [&](size_t k, size_t j) -> double& { return n.C[k + j * np]; };
  auto X = [&](size_t j, size_t i) { return static_cast<double>(r.X[j + i * np]); };

  for (size_t i = 0; i < nh; ++i) {
    const double w = head_weight_total(r.WH[i]);
    for (size_t j = 0; j < np; ++j) {
      const double t = w * X(j, i);
      for (size_t k = j; k < np; ++k) C(k, j) = C(k, j) + t * X(k, i);
    }
  }

  // The rows and columns of WQ whose diagonal weight is positive: in the
  // fast build packed by rows once (QACT, WQA), here looked up.
  const std::vector<int>& act = r.QACT;
  const size_t na = act.size(), nqt = extent(r.NQT);
  if constexpr (kKernel == Kernel::Plain) {
    for (size_t j = 0; j < np; ++j)
      for (size_t a = 0; a < na; ++a) {
        double s = 0;
        for (size_t l = 0; l < nqt; ++l)
          if (r.WQ[l + l * nqt] > 0) s = s + static_cast<double>(r.WQ[act[a] + l * nqt]) * X(j, nh + l);
        for (size_t k = j; k < np; ++k) C(k, j) = C(k, j) + s * X(k, nh + act[a]);
      }
  } else {
    // The sums s(j,a) over l of every parameter side by side, each in the
    // order of l, then added in as the loops above add them.
    std::vector<double> xq(na * np);
    bool finite = true;
    for (size_t b = 0; b < na; ++b)
      for (size_t j = 0; j < np; ++j) {
        xq[j + b * np] = X(j, nh + act[b]);
        finite = finite && std::isfinite(xq[j + b * np]);
      }
    std::vector<double> S(na * np, 0.0);
    for (size_t a = 0; a < na; ++a)
      for_each_weight(r, a, finite, [&](size_t b, float w) { add_multiple(np, w, &xq[b * np], &S[a * np]); });
    for (size_t j = 0; j < np; ++j)
      for (size_t a = 0; a < na; ++a) {
        const double s = S[j + a * np];
        for (size_t k = j; k < np; ++k) C(k, j) = C(k, j) + s * X(k, nh + act[a]);
      }
  }

  for (size_t q = 0; q < extent(r.NPRI); ++q) {
    const float* p = r.PRM.data() + q * (np + 1);
    for (size_t j = 0; j < np; ++j) {
      if (p[j] == 0) continue;
      const double t = static_cast<double>(p[j]) * r.WP[q];
      for (size_t k = j; k < np; ++k) C(k, j) = C(k, j) + t * p[k];
    }
  }

  const size_t nprf = extent(r.NPRF);
  for (size_t j = 0; j < np; ++j)
    for (size_t k = j; k < np; ++k)
      for (size_t l = 0; l < nprf; ++l) {
        if (static_cast<size_t>(r.NIPR[l]) != j + 1) continue;
        for (size_t m = 0; m < nprf; ++m)
          if (static_cast<size_t>(r.NIPR[m]) == k + 1) C(k, j) = C(k, j) + r.WTP[m + l * nprf];
      }

  for (size_t j = 0; j < np; ++j) n.SCLE[j] = C(j, j) > 1.0e-30 ? std::sqrt(C(j, j)) : 1.0;
  for (size_t j = 0; j + 1 < np; ++j) {
    for (size_t i = j + 1; i < np; ++i) {
      C(i, j) = C(i, j) / (n.SCLE[j] * n.SCLE[i]);
      C(j, i) = C(i, j);
    }
    C(j, j) = 1.0;
  }
  if (np > 0) C(np - 1, np - 1) = 1.0;

  float det = 0;
  n.failed = {};
  tal::SOLVE(n.C.data(), G.data(), G.data(), npar, n.NPD, 1, n.IND, det, tal::SolveRule::FactorThenSolve, &n.failed);
}

namespace {

// G(j) += F(i) (w(i) X(j,i)) over the heads i, each G(j) in the order of i;
// the parameters side by side.
__attribute__((target_clones("avx2", "default"))) void head_right_side(const float* X, const float* WH, const float* F,
                                                                       size_t nh, size_t np, double* __restrict G) {
  for (size_t i = 0; i < nh; ++i) {
    const double w = head_weight_total(WH[i]);
    const double f = F[i];
    const float* __restrict x = X + i * np;
    for (size_t j = 0; j < np; ++j) G[j] = G[j] + f * (w * static_cast<double>(x[j]));
  }
}

}  // namespace

void SETG(const Regression& r, const Normal& n, Sample& smp, IntervalSample* interval) {
  const size_t np = extent(r.NPAR), nobs = extent(r.NOBS), nh = extent(r.NH);
  std::vector<double>& G = smp.G;
  std::vector<float>& F = smp.F;
  const std::vector<float>& B = smp.B;
  G.assign(np, 0.0);
  auto X = [&](size_t j, size_t i) { return r.X[j + i * np]; };

  std::vector<long double> v(np);
  for (size_t j = 0; j < np; ++j) v[j] = static_cast<long double>(B[j]) - r.BOPT[j];
  // Four observations at a time: four independent sums, each in its order;
  // the fast build keeps them for the sums of the forms.
  if (kKernel == Kernel::Fast) smp.XV.resize(nobs);
  size_t i = 0;
  for (; kKernel == Kernel::Fast && i + 4 <= nobs; i += 4) {
    long double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (size_t j = 0; j < np; ++j) {
      const long double vj = v[j];
      s0 += vj * static_cast<long double>(X(j, i));
      s1 += vj * static_cast<long double>(X(j, i + 1));
      s2 += vj * static_cast<long double>(X(j, i + 2));
      s3 += vj * static_cast<long double>(X(j, i + 3));
    }
    const long double s[4] = {s0, s1, s2, s3};
    for (size_t t = 0; t < 4; ++t) {
      F[i + t] = static_cast<float>((static_cast<long double>(F[i + t]) - r.FOPT[i + t]) - s[t]);
      smp.XV[i + t] = s[t];
    }
  }
  for (; i < nobs; ++i) {
    long double s = 0;
    for (size_t j = 0; j < np; ++j) s += v[j] * static_cast<long double>(X(j, i));
    F[i] = static_cast<float>((static_cast<long double>(F[i]) - r.FOPT[i]) - s);
    if (kKernel == Kernel::Fast) smp.XV[i] = s;
  }

  head_right_side(r.X.data(), r.WH.data(), F.data(), nh, np, G.data());

  const std::vector<int>& act = r.QACT;
  const size_t na = act.size();
  if constexpr (kKernel == Kernel::Plain) {
    const size_t nqt = extent(r.NQT);
    auto WQ = [&](size_t m, size_t l) { return r.WQ[m + l * nqt]; };
    for (size_t j = 0; j < np; ++j)
      for (size_t m = 0; m < nqt; ++m) {
        if (!(WQ(m, m) > 0)) continue;
        double t = 0;
        for (size_t l = 0; l < nqt; ++l)
          if (WQ(l, l) > 0) t = t + static_cast<double>(WQ(m, l)) * F[nh + l];
        G[j] = G[j] + t * X(j, nh + m);
      }
  } else {
    // The sum over l does not depend on the parameter: formed once per m,
    // four rows side by side (four independent sums, each in its order).
    std::vector<double> f(na);
    bool finite = true;
    for (size_t b = 0; b < na; ++b) {
      f[b] = F[nh + act[b]];
      finite = finite && std::isfinite(f[b]);
    }
    std::vector<double> s(na, 0.0);
    size_t a = 0;
    if (finite && !r.WQS.empty()) {
      for (; a < na; ++a) {
        double t = 0;
        for_each_weight(r, a, true, [&](size_t b, float w) { t = t + static_cast<double>(w) * f[b]; });
        s[a] = t;
      }
    }
    for (; a + 4 <= na; a += 4) {
      const float* w0 = r.WQA.data() + a * na;
      const float *w1 = w0 + na, *w2 = w1 + na, *w3 = w2 + na;
      double t0 = 0, t1 = 0, t2 = 0, t3 = 0;
      for (size_t b = 0; b < na; ++b) {
        const double fb = f[b];
        t0 = t0 + static_cast<double>(w0[b]) * fb;
        t1 = t1 + static_cast<double>(w1[b]) * fb;
        t2 = t2 + static_cast<double>(w2[b]) * fb;
        t3 = t3 + static_cast<double>(w3[b]) * fb;
      }
      s[a] = t0;
      s[a + 1] = t1;
      s[a + 2] = t2;
      s[a + 3] = t3;
    }
    for (; a < na; ++a) {
      const float* w = r.WQA.data() + a * na;
      double t = 0;
      for (size_t b = 0; b < na; ++b) t = t + static_cast<double>(w[b]) * f[b];
      s[a] = t;
    }
    for (size_t j = 0; j < np; ++j)
      for (size_t a = 0; a < na; ++a) G[j] = G[j] + s[a] * X(j, nh + act[a]);
  }

  if (interval != nullptr) {
    const std::vector<double>& D = *interval->D;
    long double dz = 0;
    for (size_t j = 0; j < np; ++j)
      dz += (static_cast<long double>(B[j]) - r.BOPT[j]) * static_cast<long double>(interval->ZI[j]);
    interval->RGP = static_cast<float>((static_cast<long double>(interval->GP) - interval->GOPTI) - dz);
    double gd = 0;
    for (size_t j = 0; j < np; ++j) gd = gd + G[j] * D[j];
    interval->XLAM = static_cast<float>(gd / interval->ZCZ);
    for (size_t j = 0; j < np; ++j) G[j] = G[j] - static_cast<double>(interval->XLAM) * interval->ZI[j];
  }

  for (size_t j = 0; j < np; ++j) G[j] = G[j] / n.SCLE[j];
  tal::solve_factored(n.C.data(), G.data(), G.data(), r.NPAR, n.NPD);
  for (size_t j = 0; j < np; ++j) G[j] = G[j] / n.SCLE[j];
}

}  // namespace vinta

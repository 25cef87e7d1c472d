#include "vinta/normal.hpp"

#include <cmath>
#include <cstddef>

#ifndef VINTA_PLAIN_LOOPS
#define VINTA_PLAIN_LOOPS 0
#endif

namespace vinta {

namespace {

// The observations of the full weight matrix that take part: those whose
// diagonal weight is positive (0-based positions among the NQT).
std::vector<int> active_full_weights(const Regression& r) {
  std::vector<int> act;
  const size_t nqt = extent(r.NQT);
  for (size_t m = 0; m < nqt; ++m)
    if (r.WQ[m + m * nqt] > 0) act.push_back(static_cast<int>(m));
  return act;
}

}  // namespace

void SETC(const Regression& r, Normal& n) {
  const int npar = r.NPAR;
  const size_t np = extent(npar), nqt = extent(r.NQT), nh = extent(r.NH);
  n.NPD = npar;
  n.C.assign(np * np, 0.0);
  n.G.assign(np, 0.0);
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

  const std::vector<int> act = active_full_weights(r);
  for (size_t j = 0; j < np; ++j)
    for (int m : act) {
      double s = 0;
      for (int l : act) s = s + static_cast<double>(r.WQ[m + l * nqt]) * X(j, nh + l);
      for (size_t k = j; k < np; ++k) C(k, j) = C(k, j) + s * X(k, nh + m);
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
  tal::SOLVE(n.C.data(), n.G.data(), n.G.data(), npar, n.NPD, 1, n.IND, det, tal::SolveRule::FactorThenSolve,
             &n.failed);
}

void SETG(Regression& r, Normal& n, IntervalSample* interval) {
  const size_t np = extent(r.NPAR), nobs = extent(r.NOBS), nh = extent(r.NH), nqt = extent(r.NQT);
  std::vector<double>& G = n.G;
  G.assign(np, 0.0);
  auto X = [&](size_t j, size_t i) { return r.X[j + i * np]; };

  for (size_t i = 0; i < nobs; ++i) {
    long double s = 0;
    for (size_t j = 0; j < np; ++j)
      s += (static_cast<long double>(r.B[j]) - r.BOPT[j]) * static_cast<long double>(X(j, i));
    r.F[i] = static_cast<float>((static_cast<long double>(r.F[i]) - r.FOPT[i]) - s);
  }

  for (size_t i = 0; i < nh; ++i) {
    const double w = head_weight_total(r.WH[i]);
    for (size_t j = 0; j < np; ++j) G[j] = G[j] + static_cast<double>(r.F[i]) * (w * X(j, i));
  }

  const std::vector<int> act = active_full_weights(r);
  auto weighted_residual = [&](int m) {
    double t = 0;
    for (int l : act) t = t + static_cast<double>(r.WQ[m + l * nqt]) * r.F[nh + l];
    return t;
  };
  if (VINTA_PLAIN_LOOPS) {
    for (size_t j = 0; j < np; ++j)
      for (int m : act) G[j] = G[j] + weighted_residual(m) * X(j, nh + m);
  } else {
    // The sum over l does not depend on the parameter: formed once per m.
    std::vector<double> s(nqt, 0.0);
    for (int m : act) s[m] = weighted_residual(m);
    for (size_t j = 0; j < np; ++j)
      for (int m : act) G[j] = G[j] + s[m] * X(j, nh + m);
  }

  if (interval != nullptr) {
    const std::vector<double>& D = *interval->D;
    long double dz = 0;
    for (size_t j = 0; j < np; ++j)
      dz += (static_cast<long double>(r.B[j]) - r.BOPT[j]) * static_cast<long double>(interval->ZI[j]);
    interval->RGP = static_cast<float>((static_cast<long double>(interval->GP) - interval->GOPTI) - dz);
    double gd = 0;
    for (size_t j = 0; j < np; ++j) gd = gd + G[j] * D[j];
    interval->XLAM = static_cast<float>(gd / interval->ZCZ);
    for (size_t j = 0; j < np; ++j) G[j] = G[j] - static_cast<double>(interval->XLAM) * interval->ZI[j];
  }

  for (size_t j = 0; j < np; ++j) G[j] = G[j] / n.SCLE[j];
  int ind = 0;
  float det = 0;
  tal::SOLVE(n.C.data(), G.data(), G.data(), r.NPAR, n.NPD, 0, ind, det, tal::SolveRule::FactorThenSolve);
  for (size_t j = 0; j < np; ++j) G[j] = G[j] / n.SCLE[j];
}

}  // namespace vinta

#include "quelt/statistics.hpp"

#include <utility>
#include <vector>

#include "quelt/normal.hpp"

namespace quelt {

namespace {

// V = Ws V, with V the square root S of the error covariance and Ws the
// weighting of the errors (W on the head rows, WQ on the rows of the other
// observations), so that S_w z has the covariance Ws S S' Ws' of the weighted
// errors. Every column is weighted, the cross blocks with the rest of their
// rows.
void weight_covariance_root(Arrays& a) {
  const size_t nh = extent(a.nh), nqt = extent(a.nqt), nobs = extent(a.nobs);
  std::vector<double> other(nqt);
  for (size_t j = 0; j < nobs; ++j) {
    float* col = &a.V[j * nobs];
    for (size_t i = 0; i < nh; ++i) col[i] = static_cast<float>(static_cast<double>(a.W[i]) * col[i]);
    if (nqt == 0) continue;
    // Row q of WQ applied to the rows of the other observations; the sums of
    // a column are all formed before any is stored.
    for (size_t q = 0; q < nqt; ++q) {
      double s = 0;
      for (size_t k = 0; k < nqt; ++k) s += static_cast<double>(a.WQ[q + k * nqt]) * col[nh + k];
      other[q] = s;
    }
    for (size_t q = 0; q < nqt; ++q) col[nh + q] = static_cast<float>(other[q]);
  }
}

}  // namespace

void weight(const Header& h, Arrays& a) {
  const size_t npar = extent(a.npar), nh = extent(a.nh), nqt = extent(a.nqt), nobs = extent(a.nobs);
  const bool true_errors = h.KRDET > 0, covariance = h.KRDCV > 0;

  for (size_t i = 0; i < nh; ++i) {
    const float t = a.W[i];
    for (size_t j = 0; j < npar; ++j) a.X[j + i * npar] = t * a.X[j + i * npar];
    if (true_errors) a.ET[i] = t * a.ET[i];
  }

  if (nqt > 0) {
    // Row q of WQ applied to the sensitivities of the other observations.
    std::vector<float> x0(npar * nqt);
    for (size_t q = 0; q < nqt; ++q)
      for (size_t j = 0; j < npar; ++j) {
        double s = 0;
        for (size_t k = 0; k < nqt; ++k)
          s += static_cast<double>(a.X[j + (nh + k) * npar]) * a.WQ[q + k * nqt];
        x0[j + q * npar] = static_cast<float>(s);
      }
    for (size_t q = 0; q < nqt; ++q)
      for (size_t j = 0; j < npar; ++j) a.X[j + (nh + q) * npar] = x0[j + q * npar];

    if (true_errors) {
      std::vector<float> et(nqt);
      for (size_t q = 0; q < nqt; ++q) {
        double s = 0;
        for (size_t k = 0; k < nqt; ++k) s += static_cast<double>(a.WQ[q + k * nqt]) * a.ET[nh + k];
        et[q] = static_cast<float>(s);
      }
      for (size_t q = 0; q < nqt; ++q) a.ET[nh + q] = et[q];
    }
  }

  if (covariance) weight_covariance_root(a);

  for (size_t k = 0; k < extent(a.npri); ++k)
    for (size_t j = 0; j < npar; ++j) a.X[j + (nobs + k) * npar] = a.PRM[j + k * npar] * a.WP[k];

  const size_t nprf = extent(a.nprf), first = nobs + extent(a.npri);
  for (size_t i = 0; i < nprf; ++i)
    for (size_t k = 0; k < nprf; ++k) {
      const std::int32_t p = a.NIPR[k];  // checked to lie in 1..NPAR when read
      a.X[static_cast<size_t>(p - 1) + (first + i) * npar] = a.WTPS[k + i * nprf];
    }
}

void hat_matrix(Arrays& a, double varc) {
  const size_t npar = extent(a.npar), ndat = extent(a.ndat);
  // T(p,i) = sum over k of X(k,i) COV(k,p), rounded to single after every
  // addition; held as Tt(i,p) so that the second product runs along i.
  std::vector<float> tt(ndat * npar);
  for (size_t i = 0; i < ndat; ++i)
    for (size_t p = 0; p < npar; ++p) {
      float t = 0;
      for (size_t k = 0; k < npar; ++k)
        t = static_cast<float>(t + static_cast<double>(a.X[k + i * npar]) * a.COV[k + p * npar]);
      tt[i + p * ndat] = t;
    }
  const double rv = 1.0 / varc;
  std::vector<double> acc(ndat);
  for (size_t i = 0; i < ndat; ++i) {
    for (size_t j = i; j < ndat; ++j) acc[j] = 0;
    for (size_t p = 0; p < npar; ++p) {
      const double x = a.X[p + i * npar];
      const float* t = tt.data() + p * ndat;
      for (size_t j = i; j < ndat; ++j) acc[j] += static_cast<double>(t[j]) * x;
    }
    for (size_t j = i; j < ndat; ++j) {
      const float r = static_cast<float>(rv * acc[j]);
      a.R[j + i * ndat] = r;
      a.R[i + j * ndat] = r;
    }
  }
}

Statistics residual_statistics(const Arrays& a) {
  const size_t ndat = extent(a.ndat);
  Statistics s;
  float sum = 0, ssq = 0;
  double sum_f = 0, sum_ef = 0;
  for (size_t i = 0; i < ndat; ++i) {
    sum = static_cast<float>(sum + static_cast<double>(a.E[i]));
    ssq = static_cast<float>(ssq + static_cast<double>(a.E[i]) * a.E[i]);
    sum_f += a.F[i];
    sum_ef += static_cast<double>(a.E[i]) * a.F[i];
  }
  const double n = static_cast<double>(a.ndat);
  s.EM = static_cast<float>(sum / n);
  s.SSQ = ssq;
  const double fbar = sum_f / n;
  double sxx = 0;
  for (size_t i = 0; i < ndat; ++i) sxx += (a.F[i] - fbar) * (a.F[i] - fbar);
  s.SLP = static_cast<float>((sum_ef - static_cast<double>(s.EM) * sum_f) / sxx);
  float qint = 0;
  for (size_t i = 0; i < ndat; ++i) {
    double p = 0;
    const float* r = &a.R[i * ndat];
    for (size_t j = 0; j < ndat; ++j) p += static_cast<double>(r[j]) * a.E[j];
    qint = static_cast<float>(qint + p * p);
  }
  s.QINT = qint;
  return s;
}

void identity_minus_hat(Arrays& a) {
  const size_t ndat = extent(a.ndat);
  for (float& r : a.R) r = -r;
  for (size_t i = 0; i < ndat; ++i) a.R[i + i * ndat] = static_cast<float>(a.R[i + i * ndat] + 1.0);
}

void plotting_positions(Arrays& a) {
  const size_t ndat = extent(a.ndat);
  const double step = 1.0 / static_cast<double>(a.ndat);
  for (size_t i = 0; i < ndat; ++i) {
    a.DM[i] = 0;
    a.DV[i] = 0;
    a.FRQ[i] = static_cast<float>((static_cast<double>(i + 1) - 0.5) * step);
    a.BUFF2[i] = normal_deviate(a.FRQ[i]);
    a.FRQ[i] = static_cast<float>(100.0 * a.FRQ[i]);
  }
}

void sort_residuals(Arrays& a) {
  const size_t ndat = extent(a.ndat);
  for (size_t i = 0; i < ndat; ++i)
    for (size_t j = i; j < ndat; ++j)
      if (a.E[j] < a.E[i]) {
        std::swap(a.E[i], a.E[j]);
        std::swap(a.DID1[i], a.DID1[j]);
        std::swap(a.ISYM1[i], a.ISYM1[j]);
      }
}

}  // namespace quelt

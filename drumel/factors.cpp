#include "drumel/factors.hpp"

#include <algorithm>
#include <cmath>

#include "drumel/parallel.hpp"
#include "drumel/vec.hpp"

namespace drumel {

namespace {

float to_real(double v) { return static_cast<float>(v); }

// Q(i) = sum_k Z(k,j) D(k,i), the running sum rounded to single precision;
// VE, VEP, SPOS and SNEG from it.
IntervalSums plain_sums(const DataSet& s, std::span<const double> D, int j) {
  const size_t np = static_cast<size_t>(s.npar), nd = static_cast<size_t>(s.ndat), nobs = static_cast<size_t>(s.nobs);
  IntervalSums q;
  q.Q.assign(nd, 0.0f);
  const float* z = &s.Z[static_cast<size_t>(j) * np];
  for (size_t i = 0; i < nd; ++i) {
    float v = 0;
    for (size_t k = 0; k < np; ++k) v = to_real(v + static_cast<double>(z[k]) * D[k + i * np]);
    q.Q[i] = v;
    q.VE = to_real(q.VE + static_cast<double>(v) * v);
  }
  for (size_t i = nobs; i < nd; ++i) q.VEP += static_cast<double>(q.Q[i]) * q.Q[i];
  double all = 0;
  for (size_t i = 0; i < nobs; ++i) {
    if (q.Q[i] > 0) q.SPOS += q.Q[i];
    all += q.Q[i];
  }
  q.SNEG = all - q.SPOS;
  return q;
}

// out[c][jj] = sum over k of q8(jj + 8 k) v_c(k), for four columns v_c of V
// (V symmetric, so column i holds row i) and eight intervals jj, the running
// sum rounded to single precision after every term, the terms in the order
// of k, as the plain loop forms each S(i,J); the vectors run across
// intervals, never across terms.
__attribute__((target_clones("avx2", "default"))) void interval_tile(const double* const v[4], size_t n,
                                                                     const double* q8, float out[4][8]) {
  Doubles4 a0 = {}, a1 = {}, b0 = {}, b1 = {}, c0 = {}, c1 = {}, d0 = {}, d1 = {};
  for (size_t k = 0; k < n; ++k, q8 += 8) {
    Doubles4 q0, q1, x;
    load4(q8, q0);
    load4(q8 + 4, q1);
    splat4(v[0][k], x);
    a0 += q0 * x;
    a1 += q1 * x;
    splat4(v[1][k], x);
    b0 += q0 * x;
    b1 += q1 * x;
    splat4(v[2][k], x);
    c0 += q0 * x;
    c1 += q1 * x;
    splat4(v[3][k], x);
    d0 += q0 * x;
    d1 += q1 * x;
    round_to_real(a0, a1, b0, b1, c0, c1, d0, d1);
  }
  for (size_t r = 0; r < 4; ++r) {
    out[0][r] = static_cast<float>(a0[r]);
    out[0][4 + r] = static_cast<float>(a1[r]);
    out[1][r] = static_cast<float>(b0[r]);
    out[1][4 + r] = static_cast<float>(b1[r]);
    out[2][r] = static_cast<float>(c0[r]);
    out[2][4 + r] = static_cast<float>(c1[r]);
    out[3][r] = static_cast<float>(d0[r]);
    out[3][4 + r] = static_cast<float>(d1[r]);
  }
}

}  // namespace

RegionFactors region_factors(const DataSet& s, float EC, bool exact, std::span<const double> V, float A,
                             const HatSums& h) {
  RegionFactors f;
  const double N = s.ndat, P = s.npar, NmP = s.ndat - s.npar;
  if (exact) {
    const size_t n = static_cast<size_t>(s.nobs);
    float B = 0;
    for (size_t i = 0; i < n; ++i) B = to_real(B + V[i + i * n]);
    f.B = to_real((static_cast<double>(B) + s.nprt) / N);
    f.A = to_real(A / (static_cast<double>(f.B) * P));
    f.C = to_real(P * (static_cast<double>(f.A) - 1) / (static_cast<double>(h.DFU) - h.DFC));
    f.FAC = to_real(NmP / (N - P * f.A));
    f.CR = to_real(static_cast<double>(f.FAC) * f.A);
  }
  const double ec = EC;
  f.DFB = to_real((1 - ec) * h.DFU + ec * h.DFC + h.DFP);
  f.FACB = to_real(NmP / f.DFB);
  f.CRB = to_real((ec * (static_cast<double>(h.DFU) - h.DFC) + P) * f.FACB / P);
  return f;
}

IntervalSums interval_sums(const DataSet& s, std::span<const double> D, std::span<const double> V, int j) {
  IntervalSums q = plain_sums(s, D, j);
  if (V.empty()) return q;
  const size_t n = static_cast<size_t>(s.nobs);
  q.VT = q.VEP;
  for (size_t i = 0; i < n; ++i) {
    float si = 0;
    for (size_t k = 0; k < n; ++k) si = to_real(si + static_cast<double>(q.Q[k]) * V[i + k * n]);
    q.VT += static_cast<double>(q.Q[i]) * si;
  }
  return q;
}

std::vector<IntervalSums> all_interval_sums(const DataSet& s, std::span<const double> D, std::span<const double> V) {
  const size_t ni = static_cast<size_t>(s.noint), n = static_cast<size_t>(s.nobs);
  std::vector<IntervalSums> all(ni);
  tal::for_shares(ni, 1, [&](size_t b, size_t e) {
    for (size_t j = b; j < e; ++j) all[j] = plain_sums(s, D, static_cast<int>(j));
  });
  if (V.empty() || ni == 0) return all;
  // S(i,J) = sum_k Q_J(k) V(i,k), the running sum rounded to single
  // precision, for four rows i and eight intervals J at a time, the rows
  // read down the columns of V (symmetric); Q by groups of eight intervals
  // (zero past the last).
  const size_t groups = (ni + 7) / 8;
  std::vector<double> q8(groups * 8 * n, 0.0);
  for (size_t j = 0; j < ni; ++j)
    for (size_t k = 0; k < n; ++k) q8[(j / 8) * 8 * n + k * 8 + j % 8] = all[j].Q[k];
  std::vector<float> S(n * ni, 0.0f);
  // Each tile of rows of V is read once, for every group of intervals in turn
  // (the groups of Q stay in the cache).
  tal::for_shares((n + 3) / 4, 4, [&](size_t t0, size_t t1) {
    for (size_t t = t0; t < t1; ++t)
      for (size_t g = 0; g < groups; ++g) {
        const size_t i0 = t * 4;
        // Past the last row the tile repeats it; those sums are not kept.
        const double* v[4];
        for (size_t c = 0; c < 4; ++c) v[c] = &V[std::min(i0 + c, n - 1) * n];
        float out[4][8];
        interval_tile(v, n, &q8[g * 8 * n], out);
        for (size_t c = 0; c < 4 && i0 + c < n; ++c)
          for (size_t jj = 0; jj < 8 && g * 8 + jj < ni; ++jj) S[i0 + c + (g * 8 + jj) * n] = out[c][jj];
      }
  });
  for (size_t j = 0; j < ni; ++j) {
    IntervalSums& q = all[j];
    q.VT = q.VEP;
    for (size_t i = 0; i < n; ++i) q.VT += static_cast<double>(q.Q[i]) * S[i + j * n];
  }
  return all;
}

IntervalFactors confidence_factors(const IntervalSums& q, bool exact, const RegionFactors& r, float EC, double VARC) {
  IntervalFactors f;
  const double VE = q.VE, ec = EC;
  if (exact) {
    f.XI = to_real(q.VT / (VE * r.B));
    f.CORR = to_real(static_cast<double>(r.FAC) * f.XI);
  }
  float XIPB = to_real(q.SPOS * q.SPOS), XINB = to_real(q.SNEG * q.SNEG);
  const double XIMX = XINB > XIPB ? XINB : XIPB;
  const double VO = VE - q.VEP;
  f.BOUND = to_real((VO * (1 - ec) + XIMX * ec + q.VEP) * r.FACB / VE);
  f.XIPB = to_real(XIPB / VE);
  f.XINB = to_real(XINB / VE);
  f.VE = to_real(VE * VARC);
  return f;
}

IntervalFactors prediction_factors(const IntervalSums& q, bool exact, const RegionFactors& r, float EC, double VARC,
                                   float VP, double UCP, float WG) {
  IntervalFactors f;
  f.prediction = true;
  const double VE = q.VE, ec = EC, vp = VP;
  if (exact) {
    const double wg = WG;
    f.XI = to_real(((q.VT - 2 * UCP) / r.B + vp) / (1 / (wg * wg) + VE));
    f.CORR = to_real(static_cast<double>(r.FAC) * f.XI);
  }
  const double root = to_real(std::sqrt(vp));
  float XIPB = to_real(q.SPOS * q.SPOS), XINB = to_real(q.SNEG * q.SNEG - 2 * q.SNEG * root + vp);
  const double XIMX = XINB > XIPB ? XINB : XIPB;
  const double VO = VE - q.VEP;
  f.BOUND = to_real(((VO + vp) * (1 - ec) + XIMX * ec + q.VEP) * r.FACB / (VE + vp));
  f.XIPB = to_real(XIPB / (VE + vp));
  f.XINB = to_real(XINB / (VE + vp));
  f.VE = to_real(VE * VARC);
  return f;
}

}  // namespace drumel

#include "vinta/sums.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "vinta/kernel.hpp"
#include "vinta/normal.hpp"

namespace vinta {

namespace {

using Ext = long double;

// A vector as the forms see it: its linearized change of every observation
// and every prior equation, and the parameter vector itself.
struct Operand {
  std::vector<Ext> obs;    // NOBS
  std::vector<Ext> prior;  // NPRI
  std::vector<Ext> par;    // NPAR
};

enum class Heads { Positive, All };  // H or H*

// (Xa)(i) for the observations [i0, i0+M) and K parameter vectors a[k], the
// sum over the parameters of every observation rounded to single precision
// after every term, into acc[k*M .. (k+1)*M): the parameters in the outer
// loop and the observations side by side, each observation's sum in its own
// order, so that each block of X is loaded once for all K vectors. M is
// fixed so that the loop is vectorized whole; the two sizes used are
// compiled for AVX2 and for the rest (a template cannot be cloned so by
// every compiler).
template <size_t M>
[[gnu::always_inline]] inline void linearize_block(const float* XT, size_t nobs, size_t np, const double* const* a,
                                                   size_t K, size_t i0, float* __restrict acc) {
  for (size_t t = 0; t < K * M; ++t) acc[t] = 0;
  for (size_t j = 0; j < np; ++j) {
    const float* __restrict x = XT + j * nobs + i0;
    for (size_t k = 0; k < K; ++k) {
      const double aj = a[k][j];
      float* __restrict s = acc + k * M;
      for (size_t t = 0; t < M; ++t) s[t] = static_cast<float>(s[t] + aj * static_cast<double>(x[t]));
    }
  }
}

constexpr size_t kBlock = 1024, kTail = 8, kMostVectors = 3;

__attribute__((target_clones("avx2", "default"))) void linearize_full_block(const float* XT, size_t nobs, size_t np,
                                                                            const double* const* a, size_t K, size_t i0,
                                                                            float* acc) {
  linearize_block<kBlock>(XT, nobs, np, a, K, i0, acc);
}

__attribute__((target_clones("avx2", "default"))) void linearize_short_block(const float* XT, size_t nobs, size_t np,
                                                                             const double* const* a, size_t K,
                                                                             size_t i0, float* acc) {
  linearize_block<kTail>(XT, nobs, np, a, K, i0, acc);
}

// (Xa) and (Pa) for each of the K parameter vectors a, the sums over the
// parameters rounded to single precision after every term (each term and
// addition in double precision).
template <size_t K>
std::array<Operand, K> linearize(const Regression& r, const std::array<const std::vector<double>*, K>& as) {
  static_assert(K <= kMostVectors);
  const size_t np = extent(r.NPAR), nobs = extent(r.NOBS), npri = extent(r.NPRI);
  std::array<Operand, K> os;
  for (Operand& o : os) {
    o.obs.resize(nobs);
    o.prior.resize(npri);
  }
  if (kKernel == Kernel::Fast && r.XT.size() == r.X.size()) {
    // Blocks of observations whose sums stay in the first-level cache.
    const double* a[K];
    for (size_t k = 0; k < K; ++k) a[k] = as[k]->data();
    float acc[kMostVectors * kBlock];
    size_t i0 = 0;
    for (; i0 + kBlock <= nobs; i0 += kBlock) {
      linearize_full_block(r.XT.data(), nobs, np, a, K, i0, acc);
      for (size_t k = 0; k < K; ++k)
        for (size_t t = 0; t < kBlock; ++t) os[k].obs[i0 + t] = acc[k * kBlock + t];
    }
    for (; i0 + kTail <= nobs; i0 += kTail) {
      linearize_short_block(r.XT.data(), nobs, np, a, K, i0, acc);
      for (size_t k = 0; k < K; ++k)
        for (size_t t = 0; t < kTail; ++t) os[k].obs[i0 + t] = acc[k * kTail + t];
    }
    for (; i0 < nobs; ++i0)
      for (size_t k = 0; k < K; ++k) {
        float sum = 0;
        for (size_t j = 0; j < np; ++j)
          sum = static_cast<float>(sum + a[k][j] * static_cast<double>(r.XT[i0 + j * nobs]));
        os[k].obs[i0] = sum;
      }
  } else {
    const float* X = r.X.data();
    for (size_t k = 0; k < K; ++k)
      for (size_t i = 0; i < nobs; ++i) {
        float acc = 0;
        for (size_t j = 0; j < np; ++j)
          acc = static_cast<float>(acc + (*as[k])[j] * static_cast<double>(X[j + i * np]));
        os[k].obs[i] = acc;
      }
  }
  for (size_t k = 0; k < K; ++k) {
    // (Pa)(q) = sum_j PRM(j,q) a(j): the same terms, the factors the other way round.
    const std::vector<double>& av = *as[k];
    for (size_t q = 0; q < npri; ++q) {
      const float* p = r.PRM.data() + q * (np + 1);
      float acc = 0;
      for (size_t j = 0; j < np; ++j) acc = static_cast<float>(acc + static_cast<double>(p[j]) * av[j]);
      os[k].prior[q] = acc;
    }
    os[k].par.assign(av.begin(), av.end());
  }
  return os;
}

Operand linearize(const Regression& r, const std::vector<double>& a) { return std::move(linearize<1>(r, {&a})[0]); }

// The same with extended sums, not rounded; the sums over the observations
// taken from obs when given.
Operand linearize_extended(const Regression& r, const std::vector<Ext>& a, const std::vector<Ext>* obs = nullptr) {
  const size_t np = extent(r.NPAR), nobs = extent(r.NOBS), npri = extent(r.NPRI);
  Operand o;
  o.prior.resize(npri);
  if (obs != nullptr) {
    o.obs = *obs;
  } else {
    o.obs.resize(nobs);
    size_t i = 0;
    // Four observations at a time: four independent sums, each in its order.
    for (; kKernel == Kernel::Fast && i + 4 <= nobs; i += 4) {
      const float* x = r.X.data() + i * np;
      Ext s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (size_t j = 0; j < np; ++j) {
        const Ext aj = a[j];
        s0 += aj * static_cast<Ext>(x[j]);
        s1 += aj * static_cast<Ext>(x[j + np]);
        s2 += aj * static_cast<Ext>(x[j + 2 * np]);
        s3 += aj * static_cast<Ext>(x[j + 3 * np]);
      }
      o.obs[i] = s0;
      o.obs[i + 1] = s1;
      o.obs[i + 2] = s2;
      o.obs[i + 3] = s3;
    }
    for (; i < nobs; ++i) {
      const float* x = r.X.data() + i * np;
      Ext s = 0;
      for (size_t j = 0; j < np; ++j) s += a[j] * static_cast<Ext>(x[j]);
      o.obs[i] = s;
    }
  }
  for (size_t k = 0; k < npri; ++k) {
    const float* p = r.PRM.data() + k * (np + 1);
    Ext s = 0;
    for (size_t j = 0; j < np; ++j) s += static_cast<Ext>(p[j]) * a[j];
    o.prior[k] = s;
  }
  o.par = a;
  return o;
}

// v = B - BOPT in extended precision.
std::vector<Ext> change(const Regression& r, const Sample& smp) {
  std::vector<Ext> v(extent(r.NPAR));
  for (size_t j = 0; j < v.size(); ++j) v[j] = static_cast<Ext>(smp.B[j]) - r.BOPT[j];
  return v;
}

// s = v + G in double precision.
std::vector<double> change_plus_step(const Regression& r, const Sample& smp) {
  std::vector<double> v(extent(r.NPAR));
  for (size_t j = 0; j < v.size(); ++j) v[j] = (static_cast<double>(smp.B[j]) - r.BOPT[j]) + smp.G[j];
  return v;
}

// The residual left after the step, r = e - XG with the prior part of G,
// from the linearized step o = XG.
Operand remainder(const Sample& smp, Operand o) {
  for (size_t i = 0; i < o.obs.size(); ++i) o.obs[i] = static_cast<Ext>(smp.F[i]) - o.obs[i];
  return o;
}

Operand remainder(const Regression& r, const Sample& smp) { return remainder(smp, linearize(r, smp.G)); }

// SETG's sums for the sample's change when it kept them.
const std::vector<Ext>* kept_change_sums(const Regression& r, const Sample& smp) {
  return smp.XV.size() == extent(r.NOBS) ? &smp.XV : nullptr;
}

Operand residual(const Sample& smp) {
  Operand o;
  o.obs.assign(smp.F.begin(), smp.F.end());
  return o;
}

// One member: its two operands, its head rule and the sign of its prior part
// (0: none).
struct Form {
  const Operand* u;
  const Operand* u2;
  Heads heads;
  int prior_sign;
};

// The factors u2(NH+l) of a form's full-weight-matrix terms, in the order of
// the positive diagonal weights; held in double when every one is a double
// (loads of doubles are cheaper), otherwise in extended precision. Either way
// the terms are the same.
struct Gathered {
  std::vector<double> d;
  std::vector<Ext> x;
  bool exact_double = true;
  bool finite = true;
};

Gathered gather(const Regression& r, const Operand& u2) {
  const size_t nh = extent(r.NH), na = r.QACT.size();
  Gathered g;
  g.d.resize(na);
  for (size_t b = 0; b < na; ++b) {
    const Ext v = u2.obs[nh + r.QACT[b]];
    g.d[b] = static_cast<double>(v);
    if (static_cast<Ext>(g.d[b]) != v) g.exact_double = false;
    if (!std::isfinite(v)) g.finite = false;
  }
  if (!g.exact_double) {
    g.x.resize(na);
    for (size_t b = 0; b < na; ++b) g.x[b] = u2.obs[nh + r.QACT[b]];
    g.d.clear();
  }
  return g;
}

// Whether the factors u(NH+m) of the rows are all finite.
bool finite_rows(const Regression& r, const Operand& u) {
  const size_t nh = extent(r.NH);
  for (const int m : r.QACT)
    if (!std::isfinite(u.obs[nh + static_cast<size_t>(m)])) return false;
  return true;
}

// The terms row by row, over every weight of WQA or, with Sparse, over the
// nonzero ones of WQS.
template <bool Sparse, typename V1, typename V2>
void full_weight_terms(const Regression& r, const Operand& u1, const V1* v1, const Operand* u2, const V2* v2, Ext& s1,
                       Ext& s2) {
  const size_t nh = extent(r.NH), na = r.QACT.size();
  const Regression::SparseRows& q = r.WQS;
  Ext a1 = s1, a2 = s2;
  for (size_t a = 0; a < na; ++a) {
    const size_t k0 = Sparse ? q.start[a] : 0, k1 = Sparse ? q.start[a + 1] : na;
    const float* row = Sparse ? q.w.data() : r.WQA.data() + a * na;
    const int* col = q.col.data();
    const Ext f1 = u1.obs[nh + r.QACT[a]];
    if (u2 == nullptr) {
      for (size_t k = k0; k < k1; ++k) {
        const size_t b = Sparse ? static_cast<size_t>(col[k]) : k;
        a1 += f1 * (static_cast<Ext>(row[k]) * static_cast<Ext>(v1[b]));
      }
      continue;
    }
    const Ext f2 = u2->obs[nh + r.QACT[a]];
    for (size_t k = k0; k < k1; ++k) {
      const size_t b = Sparse ? static_cast<size_t>(col[k]) : k;
      const Ext w = row[k];
      a1 += f1 * (w * static_cast<Ext>(v1[b]));
      a2 += f2 * (w * static_cast<Ext>(v2[b]));
    }
  }
  s1 = a1;
  s2 = a2;
}

template <bool Sparse>
void full_weight_terms(const Regression& r, const Operand& u1, const Gathered& g1, const Operand* u2,
                       const Gathered& g2, Ext& s1, Ext& s2) {
  if (g1.exact_double && g2.exact_double) full_weight_terms<Sparse>(r, u1, g1.d.data(), u2, g2.d.data(), s1, s2);
  else if (g1.exact_double) full_weight_terms<Sparse>(r, u1, g1.d.data(), u2, g2.x.data(), s1, s2);
  else if (g2.exact_double) full_weight_terms<Sparse>(r, u1, g1.x.data(), u2, g2.d.data(), s1, s2);
  else full_weight_terms<Sparse>(r, u1, g1.x.data(), u2, g2.x.data(), s1, s2);
}

// The full-weight-matrix terms u(NH+m) (WQ(m,l) u2(NH+l)) of one or two forms
// in one pass over the weights, added to s1 and s2. Two sums and their two
// factors u(NH+m) stay in the floating-point registers. Not called in the
// plain-loop build.
[[maybe_unused]] void full_weight_part(const Regression& r, const Form& f1, const Form* f2, Ext& s1, Ext& s2) {
  const Gathered g1 = gather(r, *f1.u2);
  const Gathered g2 = f2 != nullptr ? gather(r, *f2->u2) : Gathered{};
  Ext unused = 0;
  Ext& t2 = f2 != nullptr ? s2 : unused;
  const Operand* u2 = f2 != nullptr ? f2->u : nullptr;
  const bool sparse =
      !r.WQS.empty() && g1.finite && g2.finite && finite_rows(r, *f1.u) && (u2 == nullptr || finite_rows(r, *u2));
  if (sparse) full_weight_terms<true>(r, *f1.u, g1, u2, g2, s1, t2);
  else full_weight_terms<false>(r, *f1.u, g1, u2, g2, s1, t2);
}

// Evaluates K forms in one pass over the weights; every form keeps its own
// sum with its terms in its order, so the values are those of K separate passes.
template <size_t K>
std::array<Ext, K> evaluate(const Regression& r, const std::array<Form, K>& forms) {
  const size_t nh = extent(r.NH), npri = extent(r.NPRI), nprf = extent(r.NPRF);
  std::array<Ext, K> sum{};
  for (size_t i = 0; i < nh; ++i) {
    const float w = r.WH[i];
    for (size_t f = 0; f < K; ++f) {
      const Form& form = forms[f];
      if (form.heads == Heads::Positive) {
        if (w > 0) sum[f] += static_cast<Ext>(w) * form.u->obs[i] * form.u2->obs[i];
      } else {
        sum[f] += static_cast<Ext>(head_weight_total(w)) * form.u->obs[i] * form.u2->obs[i];
      }
    }
  }
  if constexpr (kKernel == Kernel::Plain) {
    const size_t nqt = extent(r.NQT);
    auto WQ = [&](size_t m, size_t l) { return r.WQ[m + l * nqt]; };
    for (size_t f = 0; f < K; ++f)
      for (size_t m = 0; m < nqt; ++m) {
        if (!(WQ(m, m) > 0)) continue;
        for (size_t l = 0; l < nqt; ++l)
          if (WQ(l, l) > 0) sum[f] += forms[f].u->obs[nh + m] * (static_cast<Ext>(WQ(m, l)) * forms[f].u2->obs[nh + l]);
      }
  } else {
    for (size_t f = 0; f < K; f += 2)
      full_weight_part(r, forms[f], f + 1 < K ? &forms[f + 1] : nullptr, sum[f], f + 1 < K ? sum[f + 1] : sum[f]);
  }
  for (size_t f = 0; f < K; ++f) {
    const Form& form = forms[f];
    if (form.prior_sign == 0) continue;
    const Ext sign = form.prior_sign;
    for (size_t k = 0; k < npri; ++k)
      sum[f] += sign * (static_cast<Ext>(r.WP[k]) * form.u->prior[k] * form.u2->prior[k]);
    for (size_t l = 0; l < nprf; ++l) {
      const Ext al = form.u->par[r.NIPR[l] - 1];
      for (size_t m = 0; m < nprf; ++m)
        sum[f] += sign * (al * (static_cast<Ext>(r.WTP[l + m * nprf]) * form.u2->par[r.NIPR[m] - 1]));
    }
  }
  return sum;
}

Ext one(const Regression& r, const Form& form) { return evaluate<1>(r, {form})[0]; }

}  // namespace

long double SUMQT(const Regression& r, const Sample& smp) {
  const Operand e = residual(smp);
  return one(r, {&e, &e, Heads::All, 0});
}

long double SUMQI(const Regression& r, const Sample& smp) {
  const Operand rem = remainder(r, smp);
  return one(r, {&rem, &rem, Heads::Positive, 1});
}

long double SUMQL(const Regression& r, const Sample& smp) {
  const Operand v = linearize_extended(r, change(r, smp));
  return one(r, {&v, &v, Heads::Positive, 1});
}

long double SUMQC(const Regression& r, const Sample& smp) {
  // The model's own change of every observation, with the linearized prior part.
  std::vector<Ext> model(extent(r.NOBS));
  for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<Ext>(smp.F[i]) - r.FOPT[i];
  const Operand c = linearize_extended(r, change(r, smp), &model);
  return one(r, {&c, &c, Heads::Positive, 1});
}

long double SUMQLB(const Regression& r, const Sample& smp) {
  const Operand s = linearize(r, change_plus_step(r, smp));
  return one(r, {&s, &s, Heads::Positive, 1});
}

long double SUMCI(const Regression& r, const Sample& smp, const std::vector<double>& D) {
  const Operand d = linearize(r, D), rem = remainder(r, smp);
  return one(r, {&d, &rem, Heads::Positive, -1});
}

long double SUMCIB(const Regression& r, const Sample& smp, const std::vector<double>& D) {
  const Operand d = linearize(r, D), s = linearize(r, change_plus_step(r, smp));
  return -one(r, {&d, &s, Heads::Positive, 1});
}

RegionSums region_sums(const Regression& r, const Sample& smp, bool with_l) {
  RegionSums s;
  if constexpr (kKernel == Kernel::Plain) {
    s.SUMQT = SUMQT(r, smp);
    s.SUMQI = SUMQI(r, smp);
    if (with_l) {
      s.SUMQL = SUMQL(r, smp);
      s.SUMQLB = SUMQLB(r, smp);
    }
    return s;
  }
  const Operand e = residual(smp);
  if (!with_l) {
    const Operand rem = remainder(r, smp);
    const auto v = evaluate<2>(r, {Form{&e, &e, Heads::All, 0}, Form{&rem, &rem, Heads::Positive, 1}});
    s.SUMQT = v[0];
    s.SUMQI = v[1];
    return s;
  }
  const std::vector<double> step = change_plus_step(r, smp);
  auto [lg, ls] = linearize<2>(r, {&smp.G, &step});
  const Operand rem = remainder(smp, std::move(lg));
  const Operand lv = linearize_extended(r, change(r, smp), kept_change_sums(r, smp));
  const auto v = evaluate<4>(r, {Form{&e, &e, Heads::All, 0}, Form{&rem, &rem, Heads::Positive, 1},
                                 Form{&lv, &lv, Heads::Positive, 1}, Form{&ls, &ls, Heads::Positive, 1}});
  s.SUMQT = v[0];
  s.SUMQI = v[1];
  s.SUMQL = v[2];
  s.SUMQLB = v[3];
  return s;
}

IntervalSums interval_sums(const Regression& r, const Sample& smp, const std::vector<double>& D, bool with_b) {
  IntervalSums s;
  if constexpr (kKernel == Kernel::Plain) {
    s.SUMQI = SUMQI(r, smp);
    s.SUMCI = SUMCI(r, smp, D);
    if (with_b) {
      s.SUMQLB = SUMQLB(r, smp);
      s.SUMCIB = SUMCIB(r, smp, D);
    }
    return s;
  }
  if (!with_b) {
    auto [lg, d] = linearize<2>(r, {&smp.G, &D});
    const Operand rem = remainder(smp, std::move(lg));
    const auto v = evaluate<2>(r, {Form{&rem, &rem, Heads::Positive, 1}, Form{&d, &rem, Heads::Positive, -1}});
    s.SUMQI = v[0];
    s.SUMCI = v[1];
    return s;
  }
  const std::vector<double> step = change_plus_step(r, smp);
  auto [lg, d, ls] = linearize<3>(r, {&smp.G, &D, &step});
  const Operand rem = remainder(smp, std::move(lg));
  const auto v = evaluate<4>(r, {Form{&rem, &rem, Heads::Positive, 1}, Form{&d, &rem, Heads::Positive, -1},
                                 Form{&ls, &ls, Heads::Positive, 1}, Form{&d, &ls, Heads::Positive, 1}});
  s.SUMQI = v[0];
  s.SUMCI = v[1];
  s.SUMQLB = v[2];
  s.SUMCIB = -v[3];
  return s;
}

}  // namespace vinta

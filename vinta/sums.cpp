#include "vinta/sums.hpp"

#include <array>
#include <cstddef>

#include "vinta/normal.hpp"

#ifndef VINTA_PLAIN_LOOPS
#define VINTA_PLAIN_LOOPS 0
#endif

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

enum class Inner { Single, Extended };
enum class Heads { Positive, All };  // H or H*

// (Xa) and (Pa) for the parameter vector a.
Operand linearize(const Regression& r, std::vector<Ext> a, Inner inner) {
  const size_t np = extent(r.NPAR), nobs = extent(r.NOBS), npri = extent(r.NPRI);
  Operand o;
  o.obs.resize(nobs);
  o.prior.resize(npri);
  auto sum = [&](const float* coef) {
    Ext s = 0;
    if (inner == Inner::Extended) {
      for (size_t j = 0; j < np; ++j) s += a[j] * static_cast<Ext>(coef[j]);
    } else {
      float f = 0;
      for (size_t j = 0; j < np; ++j) f = static_cast<float>(f + a[j] * static_cast<Ext>(coef[j]));
      s = f;
    }
    return s;
  };
  for (size_t i = 0; i < nobs; ++i) o.obs[i] = sum(r.X.data() + i * np);
  // (Pa)(k) = sum_j PRM(j,k) a(j): the same terms, the factors the other way round.
  for (size_t k = 0; k < npri; ++k) {
    const float* p = r.PRM.data() + k * (np + 1);
    Ext s = 0;
    if (inner == Inner::Extended) {
      for (size_t j = 0; j < np; ++j) s += static_cast<Ext>(p[j]) * a[j];
    } else {
      float f = 0;
      for (size_t j = 0; j < np; ++j) f = static_cast<float>(f + static_cast<Ext>(p[j]) * a[j]);
      s = f;
    }
    o.prior[k] = s;
  }
  o.par = std::move(a);
  return o;
}

std::vector<Ext> extended(const std::vector<double>& a) { return std::vector<Ext>(a.begin(), a.end()); }

// v = B - BOPT, or s = v + G when G is given.
std::vector<Ext> change(const Regression& r, const std::vector<double>* G) {
  std::vector<Ext> v(extent(r.NPAR));
  for (size_t j = 0; j < v.size(); ++j) {
    v[j] = static_cast<Ext>(r.B[j]) - r.BOPT[j];
    if (G != nullptr) v[j] += (*G)[j];
  }
  return v;
}

// The residual left after the step: r = e - XG, with the prior part of G.
Operand remainder(const Regression& r, const std::vector<double>& G) {
  Operand o = linearize(r, extended(G), Inner::Single);
  for (size_t i = 0; i < o.obs.size(); ++i) o.obs[i] = static_cast<Ext>(r.F[i]) - o.obs[i];
  return o;
}

Operand residual(const Regression& r) {
  Operand o;
  o.obs.assign(r.F.begin(), r.F.end());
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

// Evaluates K forms in one pass over the weights; every form keeps its own
// sum with its terms in its order, so the values are those of K separate passes.
template <size_t K>
std::array<Ext, K> evaluate(const Regression& r, const std::array<Form, K>& forms) {
  const size_t nh = extent(r.NH), nqt = extent(r.NQT), npri = extent(r.NPRI), nprf = extent(r.NPRF);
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
  std::vector<int> act;
  for (size_t m = 0; m < nqt; ++m)
    if (r.WQ[m + m * nqt] > 0) act.push_back(static_cast<int>(m));
  for (int m : act) {
    std::array<Ext, K> um;
    for (size_t f = 0; f < K; ++f) um[f] = forms[f].u->obs[nh + m];
    for (int l : act) {
      const Ext w = r.WQ[m + static_cast<size_t>(l) * nqt];
      for (size_t f = 0; f < K; ++f) sum[f] += um[f] * (w * forms[f].u2->obs[nh + l]);
    }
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

long double SUMQT(const Regression& r) {
  const Operand e = residual(r);
  return one(r, {&e, &e, Heads::All, 0});
}

long double SUMQI(const Regression& r, const std::vector<double>& G) {
  const Operand rem = remainder(r, G);
  return one(r, {&rem, &rem, Heads::Positive, 1});
}

long double SUMQL(const Regression& r) {
  const Operand v = linearize(r, change(r, nullptr), Inner::Extended);
  return one(r, {&v, &v, Heads::Positive, 1});
}

long double SUMQLB(const Regression& r, const std::vector<double>& G) {
  const Operand s = linearize(r, change(r, &G), Inner::Single);
  return one(r, {&s, &s, Heads::Positive, 1});
}

long double SUMCI(const Regression& r, const std::vector<double>& G, const std::vector<double>& D) {
  const Operand d = linearize(r, extended(D), Inner::Single), rem = remainder(r, G);
  return one(r, {&d, &rem, Heads::Positive, -1});
}

long double SUMCIB(const Regression& r, const std::vector<double>& G, const std::vector<double>& D) {
  const Operand d = linearize(r, extended(D), Inner::Single), s = linearize(r, change(r, &G), Inner::Single);
  return -one(r, {&d, &s, Heads::Positive, 1});
}

RegionSums region_sums(const Regression& r, const std::vector<double>& G, bool with_l) {
  RegionSums s;
  if (VINTA_PLAIN_LOOPS) {
    s.SUMQT = SUMQT(r);
    s.SUMQI = SUMQI(r, G);
    if (with_l) {
      s.SUMQL = SUMQL(r);
      s.SUMQLB = SUMQLB(r, G);
    }
    return s;
  }
  const Operand e = residual(r), rem = remainder(r, G);
  if (!with_l) {
    const auto v = evaluate<2>(r, {Form{&e, &e, Heads::All, 0}, Form{&rem, &rem, Heads::Positive, 1}});
    s.SUMQT = v[0];
    s.SUMQI = v[1];
    return s;
  }
  const Operand lv = linearize(r, change(r, nullptr), Inner::Extended);
  const Operand ls = linearize(r, change(r, &G), Inner::Single);
  const auto v = evaluate<4>(r, {Form{&e, &e, Heads::All, 0}, Form{&rem, &rem, Heads::Positive, 1},
                                 Form{&lv, &lv, Heads::Positive, 1}, Form{&ls, &ls, Heads::Positive, 1}});
  s.SUMQT = v[0];
  s.SUMQI = v[1];
  s.SUMQL = v[2];
  s.SUMQLB = v[3];
  return s;
}

IntervalSums interval_sums(const Regression& r, const std::vector<double>& G, const std::vector<double>& D,
                           bool with_b) {
  IntervalSums s;
  if (VINTA_PLAIN_LOOPS) {
    s.SUMQI = SUMQI(r, G);
    s.SUMCI = SUMCI(r, G, D);
    if (with_b) {
      s.SUMQLB = SUMQLB(r, G);
      s.SUMCIB = SUMCIB(r, G, D);
    }
    return s;
  }
  const Operand rem = remainder(r, G), d = linearize(r, extended(D), Inner::Single);
  if (!with_b) {
    const auto v = evaluate<2>(r, {Form{&rem, &rem, Heads::Positive, 1}, Form{&d, &rem, Heads::Positive, -1}});
    s.SUMQI = v[0];
    s.SUMCI = v[1];
    return s;
  }
  const Operand ls = linearize(r, change(r, &G), Inner::Single);
  const auto v = evaluate<4>(r, {Form{&rem, &rem, Heads::Positive, 1}, Form{&d, &rem, Heads::Positive, -1},
                                 Form{&ls, &ls, Heads::Positive, 1}, Form{&d, &ls, Heads::Positive, 1}});
  s.SUMQI = v[0];
  s.SUMCI = v[1];
  s.SUMQLB = v[2];
  s.SUMCIB = -v[3];
  return s;
}

}  // namespace vinta

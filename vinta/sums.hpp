#pragma once
// The weighted sums of squares of the nonlinearity measures: one family of
// quadratic and bilinear forms of the regression's weighting, applied to the
// current sample's vectors (after SETG). For observation vectors u, u2 and
// parameter vectors a, a2:
//
//   H(u,u2)  = sum_{i <= NH, WH(i) > 0} WH(i) u(i) u2(i)
//   H*(u,u2) = the same over all heads, a negative weight counted as 1.0E-20
//   Q(u,u2)  = sum_{m, WQ(m,m) > 0} u(NH+m) sum_{l, WQ(l,l) > 0} WQ(m,l) u2(NH+l)
//   P(a,a2)  = sum_k WP(k) (Pa)(k) (Pa2)(k) + sum_l a(NIPR(l)) sum_m WTP(l,m) a2(NIPR(m))
//
// with (Xa)(i) = sum_j a(j) X(j,i) and (Pa)(k) = sum_j PRM(j,k) a(j). With the
// residual e = F, the remainder r = e - XG, the change v = B - BOPT and
// s = v + G:
//
//   SUMQT  = H*(e,e) + Q(e,e)
//   SUMQI  = H(r,r) + Q(r,r) + P(G,G)
//   SUMQL  = H(Xv,Xv) + Q(Xv,Xv) + P(v,v)
//   SUMQLB = H(Xs,Xs) + Q(Xs,Xs) + P(s,s)
//   SUMCI  = H(XD,r) + Q(XD,r) - P(D,G)
//   SUMCIB = -(H(XD,Xs) + Q(XD,Xs) + P(D,s))
//
// Each member adds its terms, heads first, then the full-weight-matrix
// observations (m outer, l inner), the prior equations and the full-matrix
// prior values (l outer, m inner), to one extended-precision sum. The sums over
// the parameters (Xa), (Pa) are rounded to single precision after every term,
// except in SUMQL, where they are extended.

#include <vector>

#include "vinta/datasets.hpp"

namespace vinta {

// `s` is the sample after SETG: e = s.F, G = s.G, B = s.B.
long double SUMQT(const Regression& r, const Sample& s);
long double SUMQI(const Regression& r, const Sample& s);
long double SUMQL(const Regression& r, const Sample& s);
long double SUMQLB(const Regression& r, const Sample& s);
long double SUMCI(const Regression& r, const Sample& s, const std::vector<double>& D);
long double SUMCIB(const Regression& r, const Sample& s, const std::vector<double>& D);

// The weighted squared length of the model's own change from the optimum,
// H(c,c) + Q(c,c) + P(v,v) with c = F - FOPT, for a sample whose F still
// holds its simulated values (before SETG); the prior equations are linear,
// so their change is Pv. Summed with extended terms, as SUMQL.
long double SUMQC(const Regression& r, const Sample& s);

// The four sums of a confidence-region sample, and those of an interval
// sample (qb and rb only when `with_b`), each the same value as its member's.
struct RegionSums {
  long double SUMQT = 0, SUMQI = 0, SUMQL = 0, SUMQLB = 0;
};
RegionSums region_sums(const Regression& r, const Sample& s, bool with_l);

struct IntervalSums {
  long double SUMQI = 0, SUMCI = 0, SUMQLB = 0, SUMCIB = 0;
};
IntervalSums interval_sums(const Regression& r, const Sample& s, const std::vector<double>& D, bool with_b);

}  // namespace vinta

#pragma once
// The regression's linear algebra for the nonlinearity measures.
//
// SETC forms, once, the weighted normal matrix at the optimum
//
//   M = sum_heads w(i) x(i) x(i)' + sum_{m,l} WQ(m,l) x(NH+l) x(NH+m)'
//       + sum_k WP(k) p(k) p(k)' + sum_{l,m} WTP(m,l) e(NIPR(m)) e(NIPR(l))'
//
// (x(i) column i of X, p(k) the coefficients of prior equation k, a negative
// head weight counted as 1.0E-20, rows of WQ with a diagonal that is not
// positive left out), scales it to the unit diagonal, S^-1 M S^-1 with
// S = diag(SCLE), SCLE(j) = sqrt(M(j,j)) (1 where M(j,j) <= 1.0E-30), and
// factors it.
//
// SETG turns a sample's simulated values F into the nonlinear residual
// e = F - FOPT - X'(B - BOPT) and solves M G = g for the step G, where g is
// the weighted right-hand side X W e (heads and full-weight-matrix
// observations; prior equations are linear and add nothing). For an interval
// sample the right-hand side first loses XLAM z, with XLAM = d'g / ZCZ
// (d = M^-1 z), so that the step keeps the linearized interval variable
// unchanged when ZCZ = z'd; RGP is the interval variable's
// departure from its linearization, GP - GOPT - z'(B - BOPT).

#include <vector>

#include "common/numeric/solve.hpp"
#include "vinta/datasets.hpp"

namespace vinta {

// The factored scaled normal matrix and its scaling.
struct Normal {
  int NPD = 0;               // leading dimension of C, NPAR
  std::vector<double> C;     // NPAR x NPAR
  std::vector<double> SCLE;  // NPAR
  int IND = 0;               // 1 when the factoring met a pivot below the threshold
  tal::SolvePivot failed;    // that pivot
};

// The weight of head i in the normal equations and the total sum of squares:
// a negative weight counts as 1.0E-20.
inline float head_weight_total(float w) { return w < 0 ? 1.0e-20f : w; }

void SETC(const Regression& r, Normal& n);

// The interval part of SETG (IFLAG = 1).
struct IntervalSample {
  float ZCZ = 0, GP = 0, GOPTI = 0;
  const std::vector<double>* D = nullptr;  // M^-1 z
  const float* ZI = nullptr;               // z, NPAR values
  float XLAM = 0, RGP = 0;                 // out
};

// Overwrites s.F with the nonlinear residual and s.G with the step. With
// `interval` null the sample is a confidence-region sample (IFLAG = 0).
void SETG(const Regression& r, const Normal& n, Sample& s, IntervalSample* interval);

}  // namespace vinta

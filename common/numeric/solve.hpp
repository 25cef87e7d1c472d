#pragma once
// Solution of A x = b for a symmetric positive definite matrix A (a scaled
// normal matrix) by Gaussian elimination without pivoting on the lower
// triangle. The factors stay in A, so one factoring serves any number of
// later right-hand sides:
//
//   A(k,k)  = 1 / p(k) for k < N, A(N,N) = p(N)      (p: the pivots)
//   A(i,k)  = column k of the partly reduced matrix, i > k
//
// Forward elimination then gives y(i) = b(i) - sum_k<i (A(k,k) y(k)) A(i,k),
// and back substitution x(N) = y(N) / A(N,N), x(i) = (y(i) - sum_j>i x(j) A(j,i)) A(i,i),
// the sums of the back substitution in extended precision. Elements above the
// diagonal are never read or written.
//
// The nonlinearity and correction-factor programs share this routine; they
// differ in the precision of the pivot product DET (float or double) and in
// what KOP selects (SolveRule).

namespace tal {

enum class SolveRule {
  // KOP > 0: factor, then solve; KOP <= 0: solve with the factors in AMAT.
  FactorThenSolve,
  // KOP = 1: factor only; KOP >= 2: factor, then solve; KOP <= 0: solve only.
  OneFactorsOnly,
};

// Pivots below this value (zero and negative ones included) end the factoring.
inline constexpr double kSolvePivotMin = 1.0e-13;

// The pivot that ended a factoring: its number (1 to N) and its value.
struct SolvePivot {
  int k = 0;
  double value = 0;
};

// AMAT: order N, leading dimension NDIM, by columns. SOL and RHS may be the
// same array. IND is set to 0, or to 1 when a pivot below the threshold was
// met (nothing is solved then; DET holds the product up to that pivot). DET is
// set only when the call factors. N < 1 returns at once with IND = 1. When
// `failed` is given, a pivot that ends the factoring is stored there.
template <typename Det>
void SOLVE(double* AMAT, double* SOL, const double* RHS, int N, int NDIM, int KOP, int& IND, Det& DET, SolveRule rule,
           SolvePivot* failed = nullptr);

// The solving part alone: AMAT holds the factors of an earlier factoring
// call and is only read.
void solve_factored(const double* AMAT, double* SOL, const double* RHS, int N, int NDIM);

extern template void SOLVE<float>(double*, double*, const double*, int, int, int, int&, float&, SolveRule, SolvePivot*);
extern template void SOLVE<double>(double*, double*, const double*, int, int, int, int&, double&, SolveRule,
                                   SolvePivot*);

}  // namespace tal

/*
 * Reduces the lower triangle of a matrix column by column, then substitutes forward and back for
 * one right-hand side. SOLVE does the reduction and passes the substitution to solve_factored,
 * which also works alone on kept factors. They share only what AMAT holds, so a factoring must
 * have ended with IND = 0 before its factors are used.
 */
#include "common/numeric/solve.hpp"

#include <cstddef>

namespace tal {

template <typename Det>
void SOLVE(double* AMAT, double* SOL, const double* RHS, int N, int NDIM, int KOP, int& IND, Det& DET, SolveRule rule,
           SolvePivot* failed) {
  IND = 0;
  if (N < 1) {
    IND = 1;
    return;
  }
  const std::size_t nd = static_cast<std::size_t>(NDIM);
  auto a = [&](int i, int j) -> double& { return AMAT[(i - 1) + (j - 1) * nd]; };

  const bool factor = KOP > 0;
  const bool solve = !(rule == SolveRule::OneFactorsOnly && KOP == 1);
  if (factor) {
    DET = 1;
    for (int k = 1; k <= N - 1; ++k) {
      const double p = a(k, k);
      // Multiplied in before the test, so DET includes the pivot that fails.
      DET = static_cast<Det>(static_cast<double>(DET) * p);
      if (p < kSolvePivotMin) {
        IND = 1;
        if (failed != nullptr) *failed = {k, p};
        return;
      }
      const double r = 1.0 / p;
      for (int j = k + 1; j <= N; ++j) {
        const double f = r * a(j, k);
        // Starting at i = j keeps to the lower triangle: for (1, 0.5; 0.5, 1), a(2,2) = 1 - 0.5 *
        // 0.5 = 0.75.
        for (int i = j; i <= N; ++i) a(i, j) = a(i, j) - f * a(i, k);
      }
      a(k, k) = r;
    }
    DET = static_cast<Det>(static_cast<double>(DET) * a(N, N));
    if (a(N, N) < kSolvePivotMin) {
      IND = 1;
      if (failed != nullptr) *failed = {N, a(N, N)};
      return;
    }
  }
  if (solve) solve_factored(AMAT, SOL, RHS, N, NDIM);
}

void solve_factored(const double* AMAT, double* SOL, const double* RHS, int N, int NDIM) {
  if (N < 1) return;
  const std::size_t nd = static_cast<std::size_t>(NDIM);
  auto a = [&](int i, int j) { return AMAT[(i - 1) + (j - 1) * nd]; };
  if (SOL != RHS)
    for (int i = 0; i < N; ++i) SOL[i] = RHS[i];
  for (int k = 1; k <= N - 1; ++k) {
    const double t = a(k, k) * SOL[k - 1];
    for (int i = k + 1; i <= N; ++i) SOL[i - 1] = SOL[i - 1] - t * a(i, k);
  }
  // Divides, since the last pivot is stored as itself, not as its reciprocal.
  SOL[N - 1] = SOL[N - 1] / a(N, N);
  for (int i = N - 1; i >= 1; --i) {
    long double s = 0;
    for (int j = i + 1; j <= N; ++j) s += static_cast<long double>(SOL[j - 1]) * static_cast<long double>(a(j, i));
    SOL[i - 1] = static_cast<double>((static_cast<long double>(SOL[i - 1]) - s) * static_cast<long double>(a(i, i)));
  }
}

// The template body is visible only here, so another Det type needs its own instantiation.
template void SOLVE<float>(double*, double*, const double*, int, int, int, int&, float&, SolveRule, SolvePivot*);
template void SOLVE<double>(double*, double*, const double*, int, int, int, int&, double&, SolveRule, SolvePivot*);

}  // namespace tal

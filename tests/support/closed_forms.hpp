#pragma once
// Distributions in closed form, the tests' own references for the
// statistics of the tools (which take theirs from Boost.Math).

#include <cmath>

namespace taltest {

// P(F <= f) for F with (d1, d2) degrees of freedom when d2 is even, from the
// finite series of the incomplete beta function with an integer second
// shape: I_x(a, b) = x^a sum_{j < b} Gamma(a + j) / (Gamma(a) j!) (1 - x)^j.
inline double f_cdf_even_d2(double f, int d1, int d2) {
  const double x = d1 * f / (d1 * f + d2), a = d1 / 2.0;
  double term = 1, sum = 1;
  for (int j = 1; j < d2 / 2; ++j) {
    term *= (a + j - 1) / j * (1 - x);
    sum += term;
  }
  return std::pow(x, a) * sum;
}

}  // namespace taltest

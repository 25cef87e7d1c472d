#pragma once
// Student's t and Fisher's F distributions, from Boost.Math: the two-sided
// tail probability and the quantiles that the diagnostics read their
// statistics against. Non-positive degrees of freedom or a probability
// outside (0, 1) give NaN.

namespace diag {

// P(|T| >= |t|) for T with `df` degrees of freedom.
double student_t_two_sided(double t, double df);
// The value that a T with `df` degrees of freedom stays below with probability p.
double student_t_quantile(double p, double df);
// The value that an F with (df1, df2) degrees of freedom stays below with probability p.
double fisher_f_quantile(double p, double df1, double df2);
// P(F <= f) and P(F > f) for F with (df1, df2) degrees of freedom.
double fisher_f_cdf(double f, double df1, double df2);
double fisher_f_upper(double f, double df1, double df2);
// P(B <= x) for B of the beta distribution with shapes a and b.
double beta_cdf(double x, double a, double b);

}  // namespace diag

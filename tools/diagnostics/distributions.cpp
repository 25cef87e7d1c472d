/*
 * Evaluates probabilities and quantiles by screening the arguments before Boost.Math sees them.
 * Bad parameters or a NaN argument give NaN first, then the probability functions answer arguments
 * at or beyond the limits directly, and only what remains reaches a distribution built with
 * Policy.
 */
#include "tools/diagnostics/distributions.hpp"

#include <cmath>
#include <limits>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

namespace diag {

namespace {

// Domain errors give NaN and overflows infinity instead of exceptions.
using Policy =
    boost::math::policies::policy<boost::math::policies::domain_error<boost::math::policies::ignore_error>,
                                  boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
                                  boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An infinite value is refused as well as NaN, so there is no limiting case for endless degrees of
// freedom. The beta shapes pass through the same check.
bool valid_df(double df) { return std::isfinite(df) && df > 0; }
// Both comparisons are false for NaN, so it is refused along with 0 and 1.
bool valid_p(double p) { return p > 0 && p < 1; }

}  // namespace

double student_t_two_sided(double t, double df) {
  if (!valid_df(df) || std::isnan(t)) return kNaN;
  if (std::isinf(t)) return 0;
  const boost::math::students_t_distribution<double, Policy> d(df);
  // Doubles the upper tail, as the distribution is symmetric: t = 1 or -1 with df = 1 gives 2 *
  // 0.25 = 0.5. The complement keeps small tails that 1 - cdf would round away.
  return 2 * boost::math::cdf(boost::math::complement(d, std::fabs(t)));
}

// The probability is one-sided: a two-sided 95% interval needs p = 0.975, and p below 0.5 gives a
// negative value.
double student_t_quantile(double p, double df) {
  if (!valid_df(df) || !valid_p(p)) return kNaN;
  const boost::math::students_t_distribution<double, Policy> d(df);
  return boost::math::quantile(d, p);
}

double fisher_f_quantile(double p, double df1, double df2) {
  if (!valid_df(df1) || !valid_df(df2) || !valid_p(p)) return kNaN;
  const boost::math::fisher_f_distribution<double, Policy> d(df1, df2);
  return boost::math::quantile(d, p);
}

double fisher_f_cdf(double f, double df1, double df2) {
  if (!valid_df(df1) || !valid_df(df2) || std::isnan(f)) return kNaN;
  if (f <= 0) return 0;
  if (std::isinf(f)) return 1;
  const boost::math::fisher_f_distribution<double, Policy> d(df1, df2);
  return boost::math::cdf(d, f);
}

double fisher_f_upper(double f, double df1, double df2) {
  if (!valid_df(df1) || !valid_df(df2) || std::isnan(f)) return kNaN;
  if (f <= 0) return 1;
  if (std::isinf(f)) return 0;
  const boost::math::fisher_f_distribution<double, Policy> d(df1, df2);
  // Computed as a complement, so a tiny tail does not become 0 where the cdf rounds to 1.
  return boost::math::cdf(boost::math::complement(d, f));
}

double beta_cdf(double x, double a, double b) {
  if (!valid_df(a) || !valid_df(b) || std::isnan(x)) return kNaN;
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const boost::math::beta_distribution<double, Policy> d(a, b);
  return boost::math::cdf(d, x);
}

}  // namespace diag

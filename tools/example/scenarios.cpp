/*
 * Alters the observations of a generated run: scale_errors stretches their distance from the true
 * model's values and the covariance with it, and add_gross_errors shifts single heads by multiples
 * of their deviation.
 */
#include "tools/example/scenarios.hpp"

#include <stdexcept>
#include <vector>

namespace example {

void scale_errors(Run& r) {
  const double f = r.set.error_scale;
  // Written as a negation so that NaN is refused too.
  if (!(f > 0)) throw std::invalid_argument("the error scale must be positive");
  if (f == 1) return;
  const std::vector<double> truth = r.simulate(r.beta_true);
  // With f = 2 an error of 0.3 becomes 0.6, hence f * f for the covariance.
  for (int k = 0; k < r.nobs; ++k) r.yobs[k] = truth[k] + f * (r.yobs[k] - truth[k]);
  for (int b = 0; b < r.nobs; ++b)
    for (int a = 0; a < r.nobs; ++a) r.vtrue(a, b) *= f * f;
}

void add_gross_errors(Run& r) {
  const int n = r.set.outliers;
  if (n < 0 || n > r.nh) throw std::invalid_argument("more outliers than heads");
  for (int k = 1; k <= n; ++k) {
    // Integer division spreads the wells evenly: two outliers among 30 heads fall on indices 10
    // and 20.
    const int well = k * r.nh / (n + 1);
    const double sign = k % 2 ? 1.0 : -1.0;
    r.yobs[well] += sign * r.set.outlier_size * r.sigma_h[well];
  }
}

}  // namespace example

/*
 * Makes the true values when the observations come from another zonation than the fitted one. The
 * first step averages the true ln K over each fitted zone into beta_true; the second simulates on
 * the generating zonation and copies its last npi entries from beta_true, so the averages must be
 * in place before it runs.
 */
#include "tools/example/zonations.hpp"

#include <cmath>
#include <stdexcept>

namespace example {

namespace {

bool differs(const Run& r) { return r.set.true_zones != 0 && r.set.true_zones != r.set.zones; }

}  // namespace

void apply_generating_zonation(Run& r) {
  if (!differs(r)) return;
  if (r.set.true_zones < 1 || r.set.true_zones > 6) throw std::invalid_argument("--true-zones takes 1 to 6 zones");
  if (r.set.linear) throw std::invalid_argument("--true-zones needs the model with ln K estimated (not --linear)");
  const Aquifer truth(r.set.nx, r.set.ny, r.set.true_zones);
  std::vector<double> sum(r.set.zones, 0.0);
  std::vector<int> cells(r.set.zones, 0);
  for (int j = 0; j < r.set.ny; ++j)
    for (int i = 0; i < r.set.nx; ++i) {
      const int z = r.aquifer.zone(i, j);
      // Averaging ln K gives the geometric mean of K: two cells with K of 1 and 100 count as 10,
      // not 50.5.
      sum[z] += std::log(kTrueK[truth.zone(i, j)]);
      ++cells[z];
    }
  for (int z = 0; z < r.set.zones; ++z)
    if (cells[z] > 0) r.beta_true[z] = sum[z] / cells[z];
}

std::vector<double> generating_values(const Run& r) {
  if (!differs(r)) return r.simulate(r.beta_true);
  Run truth = r;
  truth.aquifer = Aquifer(r.set.nx, r.set.ny, r.set.true_zones);
  std::vector<double> b;
  for (int z = 0; z < r.set.true_zones; ++z) b.push_back(std::log(kTrueK[z]));
  b.push_back(kTrueRecharge);
  b.push_back(std::log(kTrueCriv));
  // The parameters of interest are the fitted model's own.
  std::vector<double> f = truth.simulate(b);
  for (int j = 0; j < r.npi; ++j) f[f.size() - r.npi + j] = r.beta_true[j];
  return f;
}

}  // namespace example

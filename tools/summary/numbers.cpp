/*
 * Picks one notation for a whole column from its largest and smallest magnitudes, then prints the
 * finite values in it.
 */
#include "tools/summary/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace summary {

ColumnFormat::ColumnFormat(const std::vector<double>& values) {
  double largest = 0, smallest = INFINITY;
  for (const double v : values) {
    // A zero counted as the smallest magnitude would force scientific notation.
    if (!std::isfinite(v) || v == 0) continue;
    largest = std::max(largest, std::fabs(v));
    smallest = std::min(smallest, std::fabs(v));
  }
  if (largest == 0) return;
  scientific_ = largest < 1.0E-3 || largest >= 1.0E5 || smallest < largest * 1.0E-3;
  // A largest magnitude of 123.4 gets 4 - 2 = 2 decimals, 0.05 gets 4 + 2 = 6.
  decimals_ = std::max(0, 4 - static_cast<int>(std::floor(std::log10(largest))));
}

std::string ColumnFormat::operator()(double v) const {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  char buf[64];
  if (scientific_) std::snprintf(buf, sizeof buf, "%.4E", v);
  else std::snprintf(buf, sizeof buf, "%.*f", decimals_, v);
  return buf;
}

}  // namespace summary

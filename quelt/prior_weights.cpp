/*
 * Looks for the pair of mirrored entries in a square matrix that differs most beyond
 * single-precision rounding, and turns a find into one warning. The search returns a plain result
 * that the text builder formats, and the last function joins the two and emits the note. The
 * matrix itself is never changed.
 */
#include "quelt/prior_weights.hpp"

#include <algorithm>
#include <cmath>

#include "common/report/edit.hpp"
#include "common/runtime/messages.hpp"

namespace quelt {

namespace {

// Four units of the last place of a single-precision value.
constexpr double kRounding = 4.0 / 16777216.0;

}  // namespace

Asymmetry find_asymmetry(const std::vector<float>& a, std::size_t n) {
  Asymmetry s;
  // An array too short for n x n counts as symmetric, which keeps the loops inside its bounds.
  if (a.size() < n * n) return s;
  double largest = 0;
  for (std::size_t k = 0; k < n * n; ++k) largest = std::max(largest, std::fabs(static_cast<double>(a[k])));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double aij = a[i + j * n], aji = a[j + i * n];
      const double d = std::fabs(aij - aji);
      // Entries of 1E-6 and -1E-6 beside a largest of 1000 differ by 2E-6, below the bound of
      // about 2.4E-4, and are passed over.
      if (d > kRounding * std::max(std::fabs(aij), std::fabs(aji)) && d > kRounding * largest &&
          (!s.found || d > s.difference)) {
        s.found = true;
        s.difference = d;
        s.i = static_cast<int>(i + 1);
        s.j = static_cast<int>(j + 1);
      }
    }
  return s;
}

std::string asymmetry_warning(const Asymmetry& s, const std::string& file, long first, long last) {
  std::string d = tal::edit_G(s.difference, 12, 5, 1);
  d.erase(0, d.find_first_not_of(' '));
  d.erase(d.find_last_not_of(' ') + 1);
  return "warning: the weight factor matrix of the prior equations in file \"" + file + "\" (record R8b, lines " +
         std::to_string(first) + " to " + std::to_string(last) + ") is not symmetric (largest difference " + d +
         ", rows " + std::to_string(s.i) + " and " + std::to_string(s.j) +
         "): it is applied by columns, as its transpose";
}

void warn_if_not_symmetric(const std::vector<float>& WTPS, int nprf, const std::string& file, long first, long last) {
  // Besides skipping matrices without a mirrored pair, this keeps a negative count from becoming a
  // huge unsigned size.
  if (nprf < 2) return;
  const Asymmetry s = find_asymmetry(WTPS, static_cast<std::size_t>(nprf));
  if (s.found) tal::note(asymmetry_warning(s, file, first, last));
}

}  // namespace quelt

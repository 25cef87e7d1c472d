#include "common/input/exponent_real.hpp"

#include <cstdint>

namespace tal {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// 10**k for 0 <= k <= 22, exact doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

const char* convert_exponent_real(const char* p, const char* end, double& out) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int significant = 0, after_point = 0;
  const char* const first = p;
  while (p < end && *p == '0') ++p;
  for (; p < end && digit(*p); ++p, ++significant) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  bool any = p > first;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    if (significant == 0)
      while (p < end && *p == '0') ++p;
    for (; p < end && digit(*p); ++p, ++significant) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    after_point = static_cast<int>(p - fraction);
    any = any || p > fraction;
  }
  if (!any || significant > 19) return nullptr;
  int exponent = 0;
  if (p < end && (*p == 'E' || *p == 'e')) {
    ++p;
    bool exp_negative = false;
    if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
    const char* const exp_first = p;
    // Three digits at most: anything longer goes to the full conversion.
    for (; p < end && digit(*p) && p - exp_first < 4; ++p) exponent = exponent * 10 + (*p - '0');
    if (p == exp_first || p - exp_first > 3) return nullptr;
    if (exp_negative) exponent = -exponent;
  }
  if (p < end && *p != ' ') return nullptr;
  double value = 0;
  if (mantissa != 0) {
    // Both operands exact, so the one operation rounds correctly.
    const int e = exponent - after_point;
    if (mantissa > (std::uint64_t{1} << 53) || e < -22 || e > 22) return nullptr;
    value = static_cast<double>(mantissa);
    if (e > 0) value *= kPow10[e];
    else if (e < 0) value /= kPow10[-e];
  }
  out = negative ? -value : value;
  return p;
}

}  // namespace tal

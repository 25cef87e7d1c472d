#include "common/input/exponent_real.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/input/powers_of_ten.hpp"

namespace tal {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Up to eight digits from p on, when eight bytes can be read: adds them to
// the mantissa and returns their number (0 when p holds no digit, or when
// fewer than eight bytes remain: the caller then goes digit by digit).
// Zeros are taken as digits here, leading ones too; the caller counts them
// among the significant digits, which only sends more values to the full
// conversion.
int eight_digits(const char* p, const char* end, std::uint64_t& mantissa) {
  if (end - p < 8) return 0;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native != std::endian::little) return 0;
  const std::uint64_t d = w - 0x3030303030303030u;
  // A byte is a digit when its high half is 3 and its low half below 10.
  const std::uint64_t bad =
      ((w & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) | ((d + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u);
  const int count = bad == 0 ? 8 : std::countr_zero(bad) / 8;
  if (count == 0) return 0;
  // The digits to the high bytes, the first one highest, then combined in
  // pairs, fours and eights.
  std::uint64_t v = d << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
  static constexpr std::uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  mantissa = mantissa * kScale[count] + v;
  return count;
}

// Digits from p on into the mantissa, eight at a time where they can be.
const char* digits(const char* p, const char* end, std::uint64_t& mantissa, int& significant) {
  for (int k; significant <= 19 && (k = eight_digits(p, end, mantissa)) > 0;) {
    p += k;
    significant += k;
    if (k < 8) return p;
  }
  for (; p < end && digit(*p); ++p, ++significant) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  return p;
}

// The plain value at p: its sign, its digits as a whole number and the power
// of ten that scales them; the end of the value, or nullptr for any other
// form and for more than 19 significant digits.
const char* scan(const char* p, const char* end, bool& negative, std::uint64_t& mantissa, int& e) {
  negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  mantissa = 0;
  int significant = 0, after_point = 0;
  const char* const first = p;
  while (p < end && *p == '0') ++p;
  p = digits(p, end, mantissa, significant);
  bool any = p > first;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    if (significant == 0)
      while (p < end && *p == '0') ++p;
    p = digits(p, end, mantissa, significant);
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
  e = exponent - after_point;
  return p;
}

// value times 10^e, |e| <= 22: one correctly rounded operation by an exact
// power of ten.
void scale(double& value, int e) {
  if (e > 0) value *= kPow10[e];
  else if (e < 0) value /= kPow10[-e];
}

}  // namespace

const char* convert_exponent_real(const char* p, const char* end, double& out) {
  bool negative;
  std::uint64_t mantissa;
  int e;
  p = scan(p, end, negative, mantissa, e);
  if (p == nullptr) return nullptr;
  double value = 0;
  if (mantissa != 0) {
    // Both operands exact, so the one operation rounds correctly.
    if (mantissa > (std::uint64_t{1} << 53) || e < -22 || e > 22) return nullptr;
    value = static_cast<double>(mantissa);
    scale(value, e);
  }
  out = negative ? -value : value;
  return p;
}

const char* convert_exponent_real(const char* p, const char* end, float& out) {
  bool negative;
  std::uint64_t mantissa;
  int e;
  p = scan(p, end, negative, mantissa, e);
  if (p == nullptr) return nullptr;
  double value = 0;
  if (mantissa != 0) {
    if (mantissa > (std::uint64_t{1} << 53) || e < -44 || e > 44) return nullptr;
    // One or two operations, each correctly rounded: within two units of
    // the last place of the exact value (none when one exact operation does).
    value = static_cast<double>(mantissa);
    const int first = std::clamp(e, -22, 22), second = e - first;
    scale(value, first);
    scale(value, second);
    // Rounded once more to single precision, which gives the value of the
    // text unless a point halfway between two single-precision values may
    // lie between the double and the exact value; outside the normal range
    // convert_real decides.
    const double m = value;
    if (m < 2 * static_cast<double>(std::numeric_limits<float>::min()) ||
        m >= static_cast<double>(std::numeric_limits<float>::max()))
      return nullptr;
    constexpr std::uint64_t kLow = (std::uint64_t{1} << 29) - 1, kHalf = std::uint64_t{1} << 28;
    const std::uint64_t low = std::bit_cast<std::uint64_t>(value) & kLow;
    const std::uint64_t margin = second == 0 ? 1 : 4;
    if (low + margin - kHalf <= 2 * margin) return nullptr;
  }
  const float f = static_cast<float>(value);
  out = negative ? -f : f;
  return p;
}

}  // namespace tal

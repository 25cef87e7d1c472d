#include "common/report/edit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tal {

namespace detail {

bool round_small(double a, int n, std::uint64_t& digits, int& exponent);

namespace {

// Digits that the fast roundings handle: in double precision, and in
// extended precision where long double has a 64-bit significand.
constexpr int kSmallDigits = 9;
constexpr int kExtendedDigits = 15;

constexpr std::uint64_t kPow10[kExtendedDigits + 1] = {1ULL,
                                                       10ULL,
                                                       100ULL,
                                                       1000ULL,
                                                       10000ULL,
                                                       100000ULL,
                                                       1000000ULL,
                                                       10000000ULL,
                                                       100000000ULL,
                                                       1000000000ULL,
                                                       10000000000ULL,
                                                       100000000000ULL,
                                                       1000000000000ULL,
                                                       10000000000000ULL,
                                                       100000000000000ULL,
                                                       1000000000000000ULL};

// Powers of ten that long double holds exactly (5**27 < 2**64).
constexpr int kExactPowL = 27;
constexpr long double kPow10L[kExactPowL + 1] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                                 1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                                 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// a * 10**s in extended precision with at most two roundings.
long double scaled_extended(double a, int s) {
  const long double x = a;
  constexpr int k = kExactPowL;
  if (s >= 0) return s <= k ? x * kPow10L[s] : (x * kPow10L[k]) * kPow10L[s - k];
  s = -s;
  return s <= k ? x / kPow10L[s] : (x / kPow10L[k]) / kPow10L[s - k];
}

// As round_small (below), for 10 to 15 digits in extended precision.
bool round_extended(double a, int n, std::uint64_t& digits, int& exponent) {
  if (n > kExtendedDigits || std::numeric_limits<long double>::digits < 64) return false;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  if (biased == 0) return false;    // subnormal
  const int b = biased - 1022;      // 2**(b-1) <= a < 2**b
  int e = ((b - 1) * 78913) >> 18;  // floor((b-1) log10 2): floor(log10 a) is e or e+1
  int s = n - 1 - e;
  if (s > 2 * kExactPowL || s <= -2 * kExactPowL) return false;
  long double y = scaled_extended(a, s);
  if (y >= static_cast<long double>(kPow10[n])) {
    ++e;
    --s;
    y = scaled_extended(a, s);
  }
  std::uint64_t m = static_cast<std::uint64_t>(y);
  const long double frac = y - static_cast<long double>(m);
  if (std::fabs(frac - 0.5L) <= y * (4 * std::numeric_limits<long double>::epsilon())) return false;
  if (frac > 0.5L) ++m;
  if (m >= kPow10[n]) {
    m /= 10;
    ++e;
  }
  if (m < kPow10[n - 1] || m >= kPow10[n]) return false;
  digits = m;
  exponent = e;
  return true;
}

bool round_fast(double a, int n, Rounded& out) {
  std::uint64_t m = 0;
  int e = 0;
  bool ok = false;
  if (n <= kSmallDigits) ok = round_small(a, n, m, e);
  else ok = round_extended(a, n, m, e);
  if (!ok) return false;
  for (int k = n - 1; k >= 0; --k, m /= 10) out.digits[k] = static_cast<char>('0' + m % 10);
  out.count = n;
  out.exponent = e;
  return true;
}

void round_exact(double a, int n, Rounded& out) {
  char buf[sizeof out.digits + 16];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  out.count = 0;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') out.digits[out.count++] = *p;
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, r.ptr, out.exponent);
}

}  // namespace

Rounded round_significant(double a, int n, bool exact) {
  Rounded out;
  if (exact || !round_fast(a, n, out)) round_exact(a, n, out);
  return out;
}

// Powers of ten 10**k, |k| <= kTableRange, as the nearest doubles.
constexpr int kTableRange = 300;
const double* powers_of_ten() {
  static const auto table = [] {
    std::array<double, 2 * kTableRange + 1> t{};
    for (int k = -kTableRange; k <= kTableRange; ++k) t[static_cast<size_t>(k + kTableRange)] = std::pow(10.0, k);
    return t;
  }();
  return table.data() + kTableRange;
}

// The n <= 9 digits of a as one whole number, when the fast rounding is
// sure: y = a * 10**(n-1-e) in double precision carries at most about two
// rounding errors, far below the margin that sends a near-tie to the general
// conversion. The decimal exponent e is the estimate from the binary one or
// the next: both products are formed at once and the one below 10**n taken,
// so that no multiplication waits for a comparison. An exponent misjudged by
// one next to a power of ten shows as digits out of range and is sent to the
// general conversion too, or corrected.
// (Inline: the field edits take it into their own code.)
inline bool round_small_here(double a, int n, std::uint64_t& digits, int& exponent) {
  if (n > kSmallDigits) return false;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52) & 0x7ff;
  if (biased == 0) return false;  // subnormal
  const int b = biased - 1022;    // 2**(b-1) <= a < 2**b
  const double* p10 = powers_of_ten();
  int e = ((b - 1) * 78913) >> 18;  // floor((b-1) log10 2): floor(log10 a) is e or e+1
  const int s = n - 1 - e;
  if (s > kTableRange || s - 1 < -kTableRange) return false;
  const double low = a * p10[s];
  const double high = a * p10[s - 1];
  const bool next = low >= static_cast<double>(kPow10[n]);
  e += next ? 1 : 0;
  const double y = next ? high : low;
  // y < 10**n + 1, so the signed conversions, which need no test, hold it.
  const auto whole = static_cast<std::int64_t>(y);
  const double frac = y - static_cast<double>(whole);
  auto m = static_cast<std::uint64_t>(whole);
  if (std::fabs(frac - 0.5) <= y * (8 * std::numeric_limits<double>::epsilon())) return false;
  m += frac > 0.5 ? 1 : 0;  // (no branch: the digit after is as often above as below)
  if (m >= kPow10[n]) {
    if (m != kPow10[n]) return false;
    m = kPow10[n - 1];
    ++e;
  }
  if (m < kPow10[n - 1]) return false;
  digits = m;
  exponent = e;
  return true;
}

bool round_small(double a, int n, std::uint64_t& digits, int& exponent) {
  return round_small_here(a, n, digits, exponent);
}

}  // namespace detail

namespace {

using detail::round_significant;
using detail::Rounded;

constexpr int kMaxDigits = static_cast<int>(sizeof(Rounded::digits));
// Digits d for which the exponent form may be taken before the rounding to d.
constexpr int kExponentDigitsFirst = 15;

// Fields are composed in a small buffer and copied once into place.
class Text {
 public:
  void put(char c) { buf_[len_++] = c; }
  void put(const char* s, int n) {
    std::memcpy(buf_ + len_, s, static_cast<size_t>(n));
    len_ += n;
  }
  int size() const { return len_; }
  const char* data() const { return buf_; }

 private:
  char buf_[kMaxDigits + 32];
  int len_ = 0;
};

// n blanks at p, where the 8 bytes from p may be overwritten (the field goes
// on past them): short runs without a call.
inline void blanks_before(char* p, int n, bool room8) {
  if (room8 && n <= 8) std::memcpy(p, "        ", 8);
  else std::memset(p, ' ', static_cast<size_t>(n));
}

void stars(char* out, int w) {
  if (w > 0) std::memset(out, '*', static_cast<size_t>(w));
}

// s right-justified in w columns, then `trailing` blanks; asterisks in all
// w + trailing columns when it does not fit.
void right(char* out, const char* s, int n, int w, int trailing = 0) {
  if (n > w) {
    stars(out, w + trailing);
    return;
  }
  std::memset(out, ' ', static_cast<size_t>(w - n));
  std::memcpy(out + (w - n), s, static_cast<size_t>(n));
  if (trailing > 0) std::memset(out + w, ' ', static_cast<size_t>(trailing));
}

void right(char* out, std::string_view s, int w) { right(out, s.data(), static_cast<int>(s.size()), w); }

// Fixed form in w-4 columns plus 4 blanks: `k` digits before the point
// (k == 0: |x| < 1, and the leading 0 is written only when it fits).
void fixed_field(char* out, bool negative, const char* digits, int k, int count, int w) {
  const int room = w - 4;
  const bool zero_first = k == 0;
  const int length = (negative ? 1 : 0) + (zero_first ? 1 : 0) + count + 1;
  Text t;
  if (negative) t.put('-');
  if (zero_first && length <= room) t.put('0');
  t.put(digits, k);
  t.put('.');
  t.put(digits + k, count - k);
  if (room < 0) {
    stars(out, w);
    return;
  }
  right(out, t.data(), t.size(), room, 4);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the n digits of m (m < 10**n) into out[0..n), two at a time.
inline void put_digits(char* out, std::uint64_t m, int n) {
  int k = n;
  // Up to nine digits in 32-bit arithmetic, which is cheaper.
  for (; k > 9; k -= 2) {
    const std::uint64_t pair = m % 100;
    m /= 100;
    std::memcpy(out + k - 2, kDigitPairs + 2 * pair, 2);
  }
  auto small = static_cast<std::uint32_t>(m);
  for (; k >= 2; k -= 2) {
    const std::uint32_t pair = small % 100;
    small /= 100;
    std::memcpy(out + k - 2, kDigitPairs + 2 * pair, 2);
  }
  if (k == 1) out[0] = static_cast<char>('0' + small);
}

// The exponent of the exponent form in kExponentLength characters: "E", the
// sign and two digits up to 99, the sign and three digits up to 999 (a
// larger one does not fit: the field is asterisks). Returns the end.
constexpr int kExponentLength = 4;
constexpr int kMaxExponent = 999;
char* put_exponent(char* p, int exponent) {
  const int mag = exponent < 0 ? -exponent : exponent;
  if (mag <= 99) {
    p[0] = 'E';
    p[1] = exponent < 0 ? '-' : '+';
    std::memcpy(p + 2, kDigitPairs + 2 * mag, 2);
    return p + 4;
  }
  *p++ = exponent < 0 ? '-' : '+';
  if (mag > 99) *p++ = static_cast<char>('0' + mag / 100);
  *p++ = static_cast<char>('0' + mag / 10 % 10);
  *p++ = static_cast<char>('0' + mag % 10);
  return p;
}

// The fixed form from the d digits of m with k of them before the point,
// composed in place.
void fixed_digits(char* out, bool negative, std::uint64_t m, int k, int d, int w) {
  const int room = w - 4;
  int length = (negative ? 1 : 0) + d + 1;
  const bool zero = k == 0 && length + 1 <= room;
  if (zero) ++length;
  if (length > room) return stars(out, w);
  char* p = out;
  blanks_before(p, room - length, w >= 8);
  p += room - length;
  // The sign without a branch: a position not taken is written over.
  *p = '-';
  p += negative ? 1 : 0;
  if (zero) *p++ = '0';
  if (k > 0) {
    // The digits, then the point put in after the first k (no division by
    // a power of ten that is known only here).
    char digits[24];
    put_digits(digits, m, d);
    for (int i = 0; i < k; ++i) *p++ = digits[i];
    *p++ = '.';
    for (int i = k; i < d; ++i) p[i - k] = digits[i];
  } else {
    *p++ = '.';
    put_digits(p, m, d);
  }
  p += d - k;
  std::memset(p, ' ', 4);
}

// The exponent form from the n digits of m: "0." and the digits (scale 0,
// the 0 optional) or the first digit, "." and the rest (scale 1); then the
// exponent.
void exponent_digits(char* out, bool negative, std::uint64_t m, int n, int exponent, bool scale0, int w) {
  if (std::abs(exponent) > kMaxExponent) return stars(out, w);
  int length = (negative ? 1 : 0) + n + 1 + kExponentLength;
  bool zero = false;
  if (scale0) {
    zero = length + 1 <= w;
    if (zero) ++length;
  }
  if (length > w) return stars(out, w);
  char* p = out;
  blanks_before(p, w - length, w >= 8);
  p += w - length;
  // The sign without a branch: a position not taken is written over.
  *p = '-';
  p += negative ? 1 : 0;
  if (scale0) {
    if (zero) *p++ = '0';
    *p++ = '.';
    put_digits(p, m, n);
    p += n;
  } else {
    // All n digits one place on, then the first moved before the point.
    put_digits(p + 1, m, n);
    p[0] = p[1];
    p[1] = '.';
    p += n + 1;
  }
  put_exponent(p, exponent);
}

}  // namespace

void edit_I_into(char* out, std::int64_t value, int w) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  right(out, buf, static_cast<int>(r.ptr - buf), w);
}

// std::copy_n, unlike memcpy, takes the null data of an empty view.
size_t edit_A_into(char* out, std::string_view value, int w) {
  if (w <= 0) {
    std::copy_n(value.data(), value.size(), out);
    return value.size();
  }
  const size_t width = static_cast<size_t>(w);
  if (value.size() >= width) {
    std::copy_n(value.data(), width, out);
  } else {
    std::memset(out, ' ', width - value.size());
    std::copy_n(value.data(), value.size(), out + (width - value.size()));
  }
  return width;
}

void edit_G_into(char* out, double value, int w, int d, int scale) {
  if (std::isnan(value)) return right(out, "NaN", w);
  if (std::isinf(value)) return right(out, value < 0 ? "-Inf" : "Inf", w);
  if (d < 1 || d > kMaxDigits - 2) return stars(out, w);
  if (value == 0) {
    char zeros[kMaxDigits];
    std::memset(zeros, '0', static_cast<size_t>(d));
    return fixed_field(out, false, zeros, 0, d - 1, w);
  }
  const bool negative = value < 0;
  const double a = std::fabs(value);

  std::uint64_t m = 0;
  int e10 = 0;
  // With scale factor 1, a value far from the fixed range is rounded once,
  // to the d + 1 digits of its exponent form.
  // (Below 0.09 the rounding to d digits stays below 0.1.)
  if (scale == 1 && d < kExponentDigitsFirst && (a < 0.09 || a >= static_cast<double>(detail::kPow10[d])) &&
      detail::round_small_here(a, d + 1, m, e10))
    return exponent_digits(out, negative, m, d + 1, e10, false, w);
  if ((scale == 0 || scale == 1) && detail::round_small_here(a, d, m, e10)) {
    if (e10 >= -1 && e10 <= d - 1) return fixed_digits(out, negative, m, e10 + 1, d, w);
    if (scale == 0) return exponent_digits(out, negative, m, d, e10 + 1, true, w);
    if (detail::round_small_here(a, d + 1, m, e10)) return exponent_digits(out, negative, m, d + 1, e10, false, w);
  }

  const Rounded r = round_significant(a, d);
  if (r.exponent >= -1 && r.exponent <= d - 1) return fixed_field(out, negative, r.digits, r.exponent + 1, d, w);

  // Exponent form with scale factor k: for k <= 0 the significand is
  // 0.(-k zeros)(d+k digits); for k > 0 it has k digits before the point and
  // d-k+1 after. The exponent is one less per digit moved before the point.
  Text t;
  if (negative) t.put('-');
  int exponent = 0;
  bool optional_zero = false;
  if (scale <= 0) {
    if (scale <= -d) return stars(out, w);
    const Rounded e = scale == 0 ? r : round_significant(a, d + scale);
    t.put('0');
    t.put('.');
    for (int z = 0; z < -scale; ++z) t.put('0');
    t.put(e.digits, e.count);
    exponent = e.exponent + 1 - scale;
    optional_zero = true;
  } else {
    if (scale >= d + 2) return stars(out, w);
    const Rounded e = round_significant(a, d + 1);
    t.put(e.digits, scale);
    t.put('.');
    t.put(e.digits + scale, e.count - scale);
    exponent = e.exponent + 1 - scale;
  }
  if (std::abs(exponent) > kMaxExponent) return stars(out, w);
  char exponent_text[kExponentLength];
  put_exponent(exponent_text, exponent);
  t.put(exponent_text, kExponentLength);

  if (t.size() > w && optional_zero) {
    // Drop the 0 before the point: the sign (if any) moves up by one.
    Text shorter;
    const int at = negative ? 1 : 0;
    shorter.put(t.data(), at);
    shorter.put(t.data() + at + 1, t.size() - at - 1);
    return right(out, shorter.data(), shorter.size(), w);
  }
  right(out, t.data(), t.size(), w);
}

std::string edit_I(std::int64_t value, int w) {
  std::string s(static_cast<size_t>(w > 0 ? w : 0), ' ');
  if (w > 0) edit_I_into(s.data(), value, w);
  return s;
}

std::string edit_G(double value, int w, int d, int scale) {
  std::string s(static_cast<size_t>(w > 0 ? w : 0), ' ');
  if (w > 0) edit_G_into(s.data(), value, w, d, scale);
  return s;
}

std::string edit_A(std::string_view value, int w) {
  std::string s(edit_A_width(value, w), ' ');
  edit_A_into(s.data(), value, w);
  return s;
}

}  // namespace tal

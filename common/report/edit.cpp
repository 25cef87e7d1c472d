#include "common/report/edit.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tal {

namespace {

// Fields are built in a small buffer and copied once into the result.
constexpr int kMaxDigits = 120;

class Text {
 public:
  void put(char c) { buf_[len_++] = c; }
  void put(const char* s, int n) {
    std::memcpy(buf_ + len_, s, static_cast<size_t>(n));
    len_ += n;
  }
  int size() const { return len_; }
  std::string_view view() const { return {buf_, static_cast<size_t>(len_)}; }

 private:
  char buf_[kMaxDigits + 32];
  int len_ = 0;
};

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 0), '*'); }

// `s` right-justified in w columns, then `trailing` blanks.
std::string right(std::string_view s, int w, int trailing = 0) {
  if (static_cast<int>(s.size()) > w) return stars(w + trailing);
  std::string out(static_cast<size_t>(w + trailing), ' ');
  std::memcpy(out.data() + (w - static_cast<int>(s.size())), s.data(), s.size());
  return out;
}

// |x| (finite, non-zero) rounded to n significant digits: the digits, and the
// decimal exponent of the first one (x ~ d1.d2... * 10**e).
struct Rounded {
  char digits[kMaxDigits];
  int count = 0;
  int exponent = 0;
};

Rounded round_significant(double a, int n) {
  char buf[kMaxDigits + 16];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  Rounded out;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') out.digits[out.count++] = *p;
  ++p;
  if (*p == '+') ++p;
  std::from_chars(p, r.ptr, out.exponent);
  return out;
}

// Fixed form in w-4 columns plus 4 blanks: `k` digits before the point
// (k == 0: |x| < 1, and the leading 0 is written only when it fits).
std::string fixed_field(bool negative, const char* digits, int k, int count, int w) {
  const int room = w - 4;
  Text t;
  if (negative) t.put('-');
  const bool zero_first = k == 0;
  if (zero_first) t.put('0');
  t.put(digits, k);
  t.put('.');
  t.put(digits + k, count - k);
  std::string_view s = t.view();
  if (static_cast<int>(s.size()) > room && zero_first) {
    // Drop the 0 before the point.
    Text u;
    if (negative) u.put('-');
    u.put('.');
    u.put(digits, count);
    return right(u.view(), room, 4);
  }
  return right(s, room, 4);
}

}  // namespace

std::string edit_I(std::int64_t value, int w) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return right(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), w);
}

std::string edit_A(std::string_view value, int w) {
  if (w <= 0) return std::string(value);
  if (static_cast<int>(value.size()) >= w) return std::string(value.substr(0, static_cast<size_t>(w)));
  return std::string(static_cast<size_t>(w) - value.size(), ' ') + std::string(value);
}

std::string edit_G(double value, int w, int d, int scale) {
  if (std::isnan(value)) return right("NaN", w);
  if (std::isinf(value)) return right(value < 0 ? "-Inf" : "Inf", w);
  if (d < 1 || d > kMaxDigits - 2) return stars(w);
  if (value == 0) {
    char zeros[kMaxDigits];
    std::memset(zeros, '0', static_cast<size_t>(d));
    return fixed_field(false, zeros, 0, d - 1, w);
  }
  const bool negative = value < 0;
  const double a = std::fabs(value);

  const Rounded r = round_significant(a, d);
  if (r.exponent >= -1 && r.exponent <= d - 1) return fixed_field(negative, r.digits, r.exponent + 1, d, w);

  // Exponent form with scale factor k: for k <= 0 the significand is
  // 0.(-k zeros)(d+k digits); for k > 0 it has k digits before the point and
  // d-k+1 after. The exponent is one less per digit moved before the point.
  Text t;
  if (negative) t.put('-');
  int exponent = 0;
  bool optional_zero = false;
  if (scale <= 0) {
    if (scale <= -d) return stars(w);
    const Rounded e = round_significant(a, d + scale);
    t.put('0');
    t.put('.');
    for (int z = 0; z < -scale; ++z) t.put('0');
    t.put(e.digits, e.count);
    exponent = e.exponent + 1 - scale;
    optional_zero = true;
  } else {
    if (scale >= d + 2) return stars(w);
    const Rounded e = round_significant(a, d + 1);
    t.put(e.digits, scale);
    t.put('.');
    t.put(e.digits + scale, e.count - scale);
    exponent = e.exponent + 1 - scale;
  }
  const int mag = std::abs(exponent);
  if (mag > 999) return stars(w);
  if (mag <= 99) t.put('E');
  t.put(exponent < 0 ? '-' : '+');
  char exp_digits[4];
  const int ndig = mag <= 99 ? 2 : 3;
  for (int k = ndig - 1, m = mag; k >= 0; --k, m /= 10) exp_digits[k] = static_cast<char>('0' + m % 10);
  t.put(exp_digits, ndig);

  std::string_view s = t.view();
  if (static_cast<int>(s.size()) > w && optional_zero) {
    // Drop the 0 before the point: the sign (if any) moves up by one.
    std::string shorter(s);
    shorter.erase(negative ? 1 : 0, 1);
    return right(shorter, w);
  }
  return right(s, w);
}

}  // namespace tal

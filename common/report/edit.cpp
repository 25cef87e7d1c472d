#include "common/report/edit.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tal {

namespace {

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 0), '*'); }

std::string right(std::string_view s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + std::string(s);
}

// |x| (finite, non-zero) rounded to n significant digits: the digits, and the
// decimal exponent of the first one (x ~ d1.d2... * 10**e).
struct Rounded {
  std::string digits;
  int exponent = 0;
};

Rounded round_significant(double a, int n) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, n - 1);
  std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  Rounded out;
  size_t e = s.find('e');
  for (size_t k = 0; k < e; ++k)
    if (s[k] != '.') out.digits += s[k];
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), out.exponent);
  return out;
}

// Fixed form in w-4 columns plus 4 blanks. `int_part` empty means |x| < 1:
// the leading 0 is written only when it fits.
std::string fixed_field(bool negative, const std::string& int_part, const std::string& frac, int w) {
  int room = w - 4;
  std::string sign = negative ? "-" : "";
  std::string s = sign + (int_part.empty() ? "0" : int_part) + "." + frac;
  if (static_cast<int>(s.size()) > room && int_part.empty()) s = sign + "." + frac;
  if (static_cast<int>(s.size()) > room) return stars(w);
  return right(s, room) + "    ";
}

}  // namespace

std::string edit_I(std::int64_t value, int w) { return right(std::to_string(value), w); }

std::string edit_A(std::string_view value, int w) {
  if (w <= 0) return std::string(value);
  if (static_cast<int>(value.size()) >= w) return std::string(value.substr(0, static_cast<size_t>(w)));
  return std::string(static_cast<size_t>(w) - value.size(), ' ') + std::string(value);
}

std::string edit_G(double value, int w, int d, int scale) {
  if (std::isnan(value)) return right("NaN", w);
  if (std::isinf(value)) return right(value < 0 ? "-Inf" : "Inf", w);
  if (value == 0) return fixed_field(false, "", std::string(static_cast<size_t>(d - 1), '0'), w);
  const bool negative = value < 0;
  const double a = std::fabs(value);

  const Rounded r = round_significant(a, d);
  if (r.exponent >= -1 && r.exponent <= d - 1) {
    const size_t k = static_cast<size_t>(r.exponent + 1);  // digits before the point
    return fixed_field(negative, r.digits.substr(0, k), r.digits.substr(k), w);
  }

  // Exponent form with scale factor k: for k <= 0 the significand is
  // 0.(-k zeros)(d+k digits); for k > 0 it has k digits before the point and
  // d-k+1 after. The exponent is one less per digit moved before the point.
  std::string sig;
  int exponent = 0;
  bool optional_zero = false;
  if (scale <= 0) {
    if (scale <= -d) return stars(w);
    const Rounded e = round_significant(a, d + scale);
    sig = "0." + std::string(static_cast<size_t>(-scale), '0') + e.digits;
    exponent = e.exponent + 1 - scale;
    optional_zero = true;
  } else {
    if (scale >= d + 2) return stars(w);
    const Rounded e = round_significant(a, d + 1);
    const size_t k = static_cast<size_t>(scale);
    sig = e.digits.substr(0, k) + "." + e.digits.substr(k);
    exponent = e.exponent + 1 - scale;
  }
  const int mag = std::abs(exponent);
  std::string exp;
  if (mag <= 99) {
    exp = std::string("E") + (exponent < 0 ? '-' : '+') + (mag < 10 ? "0" : "") + std::to_string(mag);
  } else if (mag <= 999) {
    exp = std::string(1, exponent < 0 ? '-' : '+') + std::to_string(mag);
  } else {
    return stars(w);
  }
  const std::string sign = negative ? "-" : "";
  std::string s = sign + sig + exp;
  if (static_cast<int>(s.size()) > w && optional_zero) s = sign + sig.substr(1) + exp;
  return right(s, w);
}

}  // namespace tal

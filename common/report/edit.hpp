#pragma once
// Output edits of single fields.
//
// Gw.d: let R be |x| rounded to d significant digits. Zero, and any x with
// 0.1 <= R < 10**d, print in the fixed form: d significant digits, right-
// justified in w-4 columns, then 4 blanks. Otherwise the exponent form:
// 0.d1...dd with scale factor 0, d1.d2...d(d+1) with scale factor 1, then
// "E", sign and two digits (or sign and three digits from 100 to 999). The
// digit 0 before the point is written only when the field has room for it;
// a value that does not fit fills the field with asterisks. Digits are those
// of the exact binary value, rounded to nearest with ties to even. Negative
// zero prints as zero. NaN and Inf (-Inf) are right-justified in w columns.
//
// The *_into forms write the field straight into a caller's buffer, which
// must have room for it: w characters for Iw and Gw.d (w >= 1), and for A
// the length of the string. They allocate nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tal {

// Writes exactly w characters.
void edit_I_into(char* out, std::int64_t value, int w);
void edit_G_into(char* out, double value, int w, int d, int scale);
// Aw (w > 0): the first w characters of a longer string, a shorter one right-
// justified. A (w == 0): the whole string. Returns the characters written.
size_t edit_A_into(char* out, std::string_view value, int w);
// Characters that edit_A_into writes.
inline size_t edit_A_width(std::string_view value, int w) { return w > 0 ? static_cast<size_t>(w) : value.size(); }

// The same fields as strings.
std::string edit_I(std::int64_t value, int w);
std::string edit_G(double value, int w, int d, int scale);
std::string edit_A(std::string_view value, int w);

namespace detail {
// |x| (finite, positive) rounded to n significant digits (1 <= n <= 118):
// the digits, and the decimal exponent of the first one (x ~ d1.d2... *
// 10**exponent). `exact` forces the general conversion, which the fast one
// falls back on near a tie; both give the same digits.
struct Rounded {
  char digits[120];
  int count = 0;
  int exponent = 0;
};
Rounded round_significant(double a, int n, bool exact = false);
}  // namespace detail

}  // namespace tal

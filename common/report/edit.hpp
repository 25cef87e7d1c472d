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

#include <cstdint>
#include <string>
#include <string_view>

namespace tal {

std::string edit_I(std::int64_t value, int w);
std::string edit_G(double value, int w, int d, int scale);
// Aw (w > 0): the first w characters of a longer string, a shorter one right-
// justified. A (w == 0): the whole string.
std::string edit_A(std::string_view value, int w);

}  // namespace tal

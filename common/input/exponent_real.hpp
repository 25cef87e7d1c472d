#pragma once
// The quick conversion of the commonest free-form value written by a model
// run: an optional sign, digits with at most one point, and an optional
// exponent "E" or "e" with an optional sign and digits, e.g.
// "-0.2700055E-02", ended by a blank or by `end`. It gives the value that
// convert_real gives and returns the end of the value; it returns nullptr,
// leaving `out` alone, for any other form, for more than 19 significant
// digits and for a value that one operation cannot form exactly (convert_real
// then decides).

namespace tal {

const char* convert_exponent_real(const char* p, const char* end, double& out);
// The same for a single-precision value, formed in double precision by one
// or two operations (a power of ten up to 10**44) and rounded; it returns
// nullptr where that second rounding may differ from the value of the text.
const char* convert_exponent_real(const char* p, const char* end, float& out);

}  // namespace tal

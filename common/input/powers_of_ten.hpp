#pragma once
// The powers of ten that a double holds exactly, for the quick conversions
// of the readers: a mantissa of up to 2^53 scaled by one of them is rounded
// once, as the full conversion rounds it.

namespace tal {

// 10**k for 0 <= k <= 22.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace tal

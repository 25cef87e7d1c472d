#pragma once
// Four doubles in a vector register, for the tiles of the fast kernels; the
// compiler's clone for AVX2 holds one in a register, the default one in two.
// Every operation rounds as the scalar one does: no contraction to fused
// multiply-adds (the build forbids them), each lane its own sum.

#include <cstring>

#include "common/numeric/lanes.hpp"

namespace drumel {

using tal::Doubles4;
using tal::Floats4;

// Through references: a vector of this width passed by value would change
// the calling convention outside the AVX2 clone.
[[gnu::always_inline]] inline void load4(const double* p, Doubles4& out) { std::memcpy(&out, p, sizeof out); }
[[gnu::always_inline]] inline void store4(double* p, const Doubles4& v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void splat4(double x, Doubles4& out) { out = Doubles4{x, x, x, x}; }
// Each lane rounded to single precision, as a sum stored in a real is.
// (Widened lane by lane: the compiler makes one instruction of this form.)
[[gnu::always_inline]] inline void round_to_real(Doubles4& a) {
  const Floats4 f = __builtin_convertvector(a, Floats4);
  a = Doubles4{f[0], f[1], f[2], f[3]};
}
// Every one of the running sums of a tile rounded so.
template <typename... V>
[[gnu::always_inline]] inline void round_to_real(Doubles4& a, V&... rest) {
  round_to_real(a);
  (round_to_real(rest), ...);
}

}  // namespace drumel

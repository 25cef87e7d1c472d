#pragma once
// Four doubles in a vector register, for the tiles of the fast kernels; the
// compiler's clone for AVX2 holds one in a register, the default one in two.
// Every operation rounds as the scalar one does: no contraction to fused
// multiply-adds (the build forbids them), each lane its own sum.

#include <cstring>

namespace drumel {

typedef double v4d __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));

// Through references: a vector of this width passed by value would change
// the calling convention outside the AVX2 clone.
[[gnu::always_inline]] inline void load4(const double* p, v4d& out) { std::memcpy(&out, p, sizeof out); }
[[gnu::always_inline]] inline void store4(double* p, const v4d& v) { std::memcpy(p, &v, sizeof v); }
[[gnu::always_inline]] inline void splat4(double x, v4d& out) { out = v4d{x, x, x, x}; }
// Each lane rounded to single precision, as a sum stored in a real is.
// (Widened lane by lane: the compiler makes one instruction of this form.)
[[gnu::always_inline]] inline void round_to_real(v4d& a) {
  const v4f f = __builtin_convertvector(a, v4f);
  a = v4d{f[0], f[1], f[2], f[3]};
}
// Every one of the running sums of a tile rounded so.
template <typename... V>
[[gnu::always_inline]] inline void round_to_real(v4d& a, V&... rest) {
  round_to_real(a);
  (round_to_real(rest), ...);
}

}  // namespace drumel

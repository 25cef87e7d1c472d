#pragma once
// The loops of the large computations come in two forms that give the same
// values bit for bit: plain loops in the order of the formulas (the
// reference), and blocked, threaded loops that keep the order of every sum.

namespace drumel {

enum class Kernel { Plain, Fast };

}  // namespace drumel

#include <cstddef>

namespace drumel {

// Calls f(i) for i = 0 to n-1, in groups of eight of known length, which the
// compiler can turn into vector instructions; the order of the calls is kept.
template <typename F>
inline void in_groups_of_8(size_t n, F f) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    for (size_t t = 0; t < 8; ++t) f(i + t);
  for (; i < n; ++i) f(i);
}

}  // namespace drumel

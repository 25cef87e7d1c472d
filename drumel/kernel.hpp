#pragma once
// The form of the large computations in this build: the plain loops in
// drumel-2k-plain (built with DRUMEL_PLAIN_LOOPS=1), the fast kernels otherwise.
// Code chooses with if constexpr on kKernel; nothing else reads the macro.

#include <cstddef>

#include "common/runtime/kernel.hpp"

#ifndef DRUMEL_PLAIN_LOOPS
#define DRUMEL_PLAIN_LOOPS 0
#endif

namespace drumel {

using tal::Kernel;
inline constexpr Kernel kKernel = DRUMEL_PLAIN_LOOPS ? Kernel::Plain : Kernel::Fast;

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

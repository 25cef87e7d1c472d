#pragma once
// The form of the large computations in this build: the plain loops in
// quelt2-2k-plain (built with QUELT_PLAIN_LOOPS=1), the fast kernels otherwise.
// Code chooses with if constexpr on kKernel; nothing else reads the macro.

#include "common/runtime/kernel.hpp"

#ifndef QUELT_PLAIN_LOOPS
#define QUELT_PLAIN_LOOPS 0
#endif

namespace quelt {

using tal::Kernel;
inline constexpr Kernel kKernel = QUELT_PLAIN_LOOPS ? Kernel::Plain : Kernel::Fast;

}  // namespace quelt

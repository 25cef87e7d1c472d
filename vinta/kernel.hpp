#pragma once
// The form of the large computations in this build: the plain loops in
// vinta2-2k-plain (built with VINTA_PLAIN_LOOPS=1), the fast kernels otherwise.
// Code chooses with if constexpr on kKernel; nothing else reads the macro.

#include "common/runtime/kernel.hpp"

#ifndef VINTA_PLAIN_LOOPS
#define VINTA_PLAIN_LOOPS 0
#endif

namespace vinta {

using tal::Kernel;
inline constexpr Kernel kKernel = VINTA_PLAIN_LOOPS ? Kernel::Plain : Kernel::Fast;

}  // namespace vinta

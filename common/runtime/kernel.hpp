#pragma once
// The two forms of the large computations, which give the same values bit
// for bit: the plain loops in the order of the formulas (the reference) and
// the fast kernels (blocked, vectorized, threaded) that keep the order of
// every sum. Each program's kernel.hpp says which form its build uses.

namespace tal {

enum class Kernel { Plain, Fast };

}  // namespace tal

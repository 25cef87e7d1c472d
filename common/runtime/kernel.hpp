#pragma once
// The two forms of the large computations, which give the same values bit
// for bit: the plain loops in the order of the formulas (the reference) and
// the fast kernels (blocked, vectorized, threaded) that keep the order of
// every sum. Each program's kernel.hpp says which form its build uses.

namespace tal {

enum class Kernel { Plain, Fast };

}  // namespace tal

// A kernel compiled twice, for processors with AVX2 and for the rest, the
// copy chosen when the program is loaded. The choice runs before a thread
// sanitizer is ready and would crash under it, so such a build keeps the
// one copy.
#if defined(__SANITIZE_THREAD__)
#define TAL_VECTOR_CLONES
#else
#define TAL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

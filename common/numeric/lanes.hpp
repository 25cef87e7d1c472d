#pragma once
// The vector types of the fast kernels: four lanes of a vector register (one
// register in the compiler's clone for AVX2, two in the default one). Every
// operation on them rounds as the scalar one does: no contraction to fused
// multiply-adds (the build forbids them), each lane its own sum.
//
// The aligned forms are for values in registers; the forms ending in u are
// for loads and stores at any address of their element (they may alias it).

namespace tal {

typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4u __attribute__((vector_size(32), aligned(8), may_alias));
typedef float Floats4u __attribute__((vector_size(16), aligned(4), may_alias));

}  // namespace tal

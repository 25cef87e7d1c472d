#pragma once
// The loops of the large computations come in two forms that give the same
// values bit for bit: plain loops in the order of the formulas (the
// reference), and blocked, threaded loops that keep the order of every sum.

namespace drumel {

enum class Kernel { Plain, Fast };

}  // namespace drumel

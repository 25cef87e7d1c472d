#pragma once
// The normal deviates of a block of simulated sets: drawn on one thread, in
// the run's one sequence, and formed on any thread, a range at a time.
//
// The sequence is that of rndv, call after call: each new pair hands out its
// second deviate and carries its first (RandomState::ksave) to the next call.
// A block of n deviates therefore opens with the deviate carried from the
// block before when there is one (the lead), holds whole pairs, and closes,
// when n is short of a whole pair, on the second deviate of a new pair whose
// first is carried on to the next block (the tail). draw() takes the
// generator's numbers in that order; the logarithms and roots of the pairs
// are left to form().
//
// Invariant: blocks of n1, n2, ... deviates drawn in turn from one state give
// the deviates of n1 + n2 + ... calls of rndv, and leave the state those
// calls leave, the carried deviate included.

#include <cstddef>
#include <vector>

#include "quelt/random.hpp"

namespace quelt {

class BlockDeviates {
 public:
  // Room for the pairs of a block of n deviates.
  void reserve(std::size_t n) { pairs_.reserve(n / 2); }
  // Draws the n deviates of the next block from `rng`.
  void draw(RandomState& rng, std::size_t n);
  // u[k] = scale times deviate k of the block, rounded to a real, for k in
  // [k0, k1): the same value as float(scale * rndv) of the one-by-one draws.
  void form(double scale, std::size_t k0, std::size_t k1, float* u) const;

 private:
  std::vector<PolarDraw> pairs_;
  bool lead_ = false, tail_ = false;
  float lead_deviate_ = 0;   // carried from the block before
  double tail_deviate_ = 0;  // the second of a pair whose first is carried on
};

}  // namespace quelt

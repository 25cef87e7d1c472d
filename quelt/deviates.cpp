/*
 * Splits a block into an optional lead, whole pairs and an optional tail, then scales them into
 * reals. draw() must come first; form() changes no member and writes u within its range, so
 * threads can form disjoint ranges of one block together.
 */
#include "quelt/deviates.hpp"

namespace quelt {

void BlockDeviates::draw(RandomState& rng, std::size_t n) {
  std::size_t k = 0;
  lead_ = n > 0 && rng.ksave > 0;
  if (lead_) {
    lead_deviate_ = static_cast<float>(rndv(rng));  // the carried one
    k = 1;
  }
  // With a lead and n = 8 this makes three pairs, and a tail follows: 1 + 6 + 1.
  pairs_.resize((n - k) / 2);
  polar_draws(rng, pairs_.data(), pairs_.size());
  k += 2 * pairs_.size();
  tail_ = k < n;
  if (tail_) tail_deviate_ = rndv(rng);
}

void BlockDeviates::form(double scale, std::size_t k0, std::size_t k1, float* u) const {
  const std::size_t lead = lead_ ? 1 : 0, npairs = pairs_.size();
  std::size_t k = k0;
  if (k < k1 && k < lead) {
    u[k] = static_cast<float>(scale * static_cast<double>(lead_deviate_));
    ++k;
  }
  // With a lead, k = 1 and 2 share pair 0: a range starting at 2 takes y1 alone, one ending at 2
  // takes y2 alone.
  for (; k < k1 && (k - lead) / 2 < npairs; ++k) {
    const std::size_t p = (k - lead) / 2;
    const PolarPair pair = polar_pair(pairs_[p]);
    const float f = polar_factor(pair.s);
    if ((k - lead) % 2 == 0) {
      u[k] = static_cast<float>(scale * (pair.y2 * f));
      if (k + 1 < k1) {
        ++k;
        u[k] = static_cast<float>(scale * static_cast<double>(static_cast<float>(pair.y1 * f)));
      }
    } else {
      u[k] = static_cast<float>(scale * static_cast<double>(static_cast<float>(pair.y1 * f)));
    }
  }
  if (k < k1) u[k] = static_cast<float>(scale * tail_deviate_);  // the last deviate
}

}  // namespace quelt

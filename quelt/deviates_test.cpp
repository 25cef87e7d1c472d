// The deviates of blocks of sets drawn in turn are the run's one sequence,
// whatever the sizes of the blocks: a block may open with the deviate carried
// from the block before and close on half a pair.

#include "quelt/deviates.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quelt/random.hpp"

namespace quelt {
namespace {

RandomState seeded(std::int32_t seed) {
  RandomState state;
  state.iseed = seed;
  return state;
}

TEST(BlockDeviates, TwoBlocksGiveTheSequenceOfOne) {
  struct Case {
    std::int32_t seed;
    std::vector<std::size_t> blocks;  // deviates in each block, in turn
    std::size_t piece;                // formed in ranges of this many
  };
  const Case cases[] = {
      {-1, {10, 10}, 10},            // whole pairs only
      {-1, {7, 8}, 7},               // closes on half a pair; the next opens with its carried first
      {-12345, {7, 7, 7}, 3},        // open and close alike, ranges across the pairs
      {-12345, {1, 1, 1, 1, 5}, 1},  // blocks of one deviate: a lead or a tail alone
      {-999, {0, 9, 0, 24, 31}, 4},  // empty blocks change nothing
  };
  const double scale = 0.37;
  for (const Case& c : cases) {
    RandomState blocks = seeded(c.seed), one_by_one = seeded(c.seed);
    std::size_t drawn = 0;
    for (const std::size_t n : c.blocks) {
      SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", block of " << n << " after " << drawn);
      BlockDeviates d;
      d.draw(blocks, n);
      std::vector<float> u(n);
      for (std::size_t k0 = 0; k0 < n; k0 += c.piece) d.form(scale, k0, std::min(n, k0 + c.piece), u.data());
      for (std::size_t k = 0; k < n; ++k)
        EXPECT_EQ(u[k], static_cast<float>(scale * rndv(one_by_one))) << "deviate " << drawn + k;
      // The carried deviate (its value counts only while it is carried).
      ASSERT_EQ(blocks.ksave, one_by_one.ksave);
      if (one_by_one.ksave > 0) {
        EXPECT_EQ(blocks.savdev, one_by_one.savdev);
      }
      drawn += n;
    }
    // And the sequence goes on alike.
    EXPECT_EQ(rndv(blocks), rndv(one_by_one)) << "seed " << c.seed;
  }
}

}  // namespace
}  // namespace quelt

#include "quelt/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace quelt {
namespace {

// A value as printed, compared within half a unit of its last digit.
struct Printed {
  const char* text;
  double value() const { return std::strtod(text, nullptr); }
  double tolerance() const {
    const char* point = std::strchr(text, '.');
    const int decimals = point == nullptr ? 0 : static_cast<int>(std::strlen(point + 1));
    return 0.5 * std::pow(10.0, -decimals);
  }
};

struct Sequence {
  std::int32_t seed;
  std::vector<Printed> values;
};

RandomState seeded(std::int32_t seed) {
  RandomState state;
  state.iseed = seed;
  return state;
}

TEST(RanumSequence, FirstDrawsOfASeed) {
  const Sequence cases[] = {
      {0, {{"0.957655"}, {"0.204257"}, {"0.930266"}, {"0.602113"}, {"0.910272"}}},
      {-1, {{"0.0335295"}, {"0.2318482"}, {"0.909548"}, {"0.3856362"}, {"0.8914785"}}},
  };
  for (const Sequence& c : cases) {
    RandomState state = seeded(c.seed);
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      EXPECT_NEAR(ranum(state), c.values[k].value(), c.values[k].tolerance())
          << "seed " << c.seed << ", draw " << k + 1;
    }
    EXPECT_EQ(state.iseed, 1) << "seed " << c.seed;
  }
}

TEST(RndvSequence, FirstDeviatesOfASeed) {
  const Sequence cases[] = {
      {-1, {{"-0.21651"}, {"0.77535"}, {"0.48296"}, {"-0.41381"}, {"-0.94796"}, {"0.16512"}}},
      {0, {{"0.16184"}, {"0.68194"}, {"-0.04393"}, {"1.52204"}, {"-1.8013"}, {"-0.44846"}}},
  };
  for (const Sequence& c : cases) {
    RandomState state = seeded(c.seed);
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      EXPECT_NEAR(rndv(state), c.values[k].value(), c.values[k].tolerance())
          << "seed " << c.seed << ", deviate " << k + 1;
      // Deviates come in pairs: the second of each is kept for the next call.
      EXPECT_EQ(state.ksave, k % 2 == 0 ? 1 : 0) << "seed " << c.seed << ", deviate " << k + 1;
    }
  }
}

// The first ten deviates of seed 0 to the last bit of a float, worked out
// with the table, the logarithm and the root each rounded to single precision
// as the generator does; the ninth and tenth change in their last digits when
// the logarithm is left in double precision (0.261837363, -1.31566477).
TEST(RndvSequence, FirstDeviatesOfASeedToTheLastBit) {
  const float expected[] = {0.161841154f, 0.681937754f, -0.0439276546f, 1.52203715f, -1.8012985f,
                            -0.448460877f, 2.217489f,   1.77956319f,    0.261837393f, -1.31566501f};
  RandomState state = seeded(0);
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    EXPECT_EQ(static_cast<float>(rndv(state)), expected[k]) << "deviate " << k + 1;
  }
}

TEST(RndvSequence, ALongStreamIsStandardNormal) {
  RandomState state = seeded(-4711);
  constexpr int kCount = 200000;
  double sum = 0.0;
  double squares = 0.0;
  for (int k = 0; k < kCount; ++k) {
    const double x = rndv(state);
    sum += x;
    squares += x * x;
  }
  const double mean = sum / kCount;
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(squares / kCount - mean * mean, 1.0, 0.02);
}

TEST(RanumSeed, SeedsUpToTheSeedConstantAreValid) {
  for (std::int32_t seed : {0, 1, -1, 1618033, -1618033}) EXPECT_TRUE(seed_is_valid(seed)) << seed;
  for (std::int32_t seed : {1618034, -1618034, 5000000, -5000000,
                            std::numeric_limits<std::int32_t>::max(),
                            std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_FALSE(seed_is_valid(seed)) << seed;
  }
}

// Whether the draws and the table stay within their ranges for a while.
bool stays_in_range(std::int32_t seed) {
  RandomState state = seeded(seed);
  for (int k = 0; k < 20000; ++k) {
    const double u = ranum(state);
    if (!(u >= 0.0 && u < 1.0)) return false;
  }
  for (float t : state.restbl) {
    if (!(t >= 0.0f && t < 4000000.0f && t == std::trunc(t))) return false;
  }
  return true;
}

TEST(RanumSeed, ValidSeedsKeepTheGeneratorInRangeAndOthersDoNot) {
  for (std::int32_t seed : {0, -1, -1618032, -1618033}) EXPECT_TRUE(stays_in_range(seed)) << seed;
  EXPECT_FALSE(stays_in_range(-5000000));
}

}  // namespace
}  // namespace quelt

#include "quelt/random.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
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
  const float expected[] = {0.161841154f,  0.681937754f, -0.0439276546f, 1.52203715f,  -1.8012985f,
                            -0.448460877f, 2.217489f,    1.77956319f,    0.261837393f, -1.31566501f};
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
  for (std::int32_t seed : {1618034, -1618034, 5000000, -5000000, std::numeric_limits<std::int32_t>::max(),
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

// Many pairs at once are the pairs of polar_draw called in turn, and leave
// the same state: from a fresh table and from every position of the table
// (draws before them), for counts within, at and across the rounds of the
// quick form, and from a state whose indices are not 31 apart.
TEST(PolarDraws, ThePairsAndStateOfPolarDrawInTurn) {
  struct Case {
    std::int32_t seed;
    int before;  // uniform draws first
    std::size_t n;
  };
  std::vector<Case> cases = {{0, 0, 0},           {0, 0, 1},        {-1, 0, 2},
                             {-1618033, 0, 5000}, {-12345, 0, 240}, {-12345, 0, 241},
                             {-12345, 0, 188},    {-12345, 0, 189}, {-7, 0, 3001}};
  for (int before = 1; before <= 56; ++before) cases.push_back({-99, before, static_cast<std::size_t>(before * 37)});
  for (const Case& c : cases) {
    RandomState turn = seeded(c.seed);
    for (int k = 0; k < c.before; ++k) ranum(turn);
    RandomState many = turn;
    std::vector<PolarDraw> want(c.n), got(c.n);
    for (PolarDraw& d : want) d = polar_draw(turn);
    polar_draws(many, got.data(), c.n);
    const std::string at = std::to_string(c.seed) + " after " + std::to_string(c.before) + ", " + std::to_string(c.n);
    for (std::size_t k = 0; k < c.n; ++k) {
      ASSERT_EQ(got[k].m1, want[k].m1) << at << " pair " << k;
      ASSERT_EQ(got[k].m2, want[k].m2) << at << " pair " << k;
    }
    EXPECT_EQ(many.kra, turn.kra) << at;
    EXPECT_EQ(many.krb, turn.krb) << at;
    EXPECT_EQ(many.iseed, turn.iseed) << at;
    EXPECT_EQ(std::memcmp(many.restbl.data(), turn.restbl.data(), sizeof turn.restbl), 0) << at;
    EXPECT_EQ(ranum(many), ranum(turn)) << at;
  }
  RandomState odd = seeded(-3);
  ranum(odd);
  odd.krb = odd.kra % 55 + 1;  // the entry after the one replaced: a different lag
  RandomState turn = odd;
  std::vector<PolarDraw> got(50);
  polar_draws(odd, got.data(), got.size());
  for (const PolarDraw& d : got) {
    const PolarDraw w = polar_draw(turn);
    EXPECT_EQ(d.m1, w.m1);
    EXPECT_EQ(d.m2, w.m2);
  }
  EXPECT_EQ(ranum(odd), ranum(turn));
}

}  // namespace
}  // namespace quelt

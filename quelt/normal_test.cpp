#include "quelt/normal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "common/runtime/errors.hpp"

namespace quelt {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

// Values of Phi from the published four-decimal tables, at deviates where the
// table has a row: the interpolation adds nothing there, so both directions
// give them exactly; 1 - P is exact in single precision for P from 0.5 to 1.
TEST(UnormTable, PublishedValuesAreFoundExactlyInBothDirections) {
  const struct {
    float z, p;
  } published[] = {{0.0f, 0.5f}, {0.5f, 0.6915f}, {1.0f, 0.8413f}, {2.0f, 0.9772f}, {2.5f, 0.9938f}, {3.0f, 0.9987f}};
  for (const auto& r : published) {
    EXPECT_EQ(normal_probability(r.z), r.p) << "z = " << r.z;
    EXPECT_EQ(normal_probability(-r.z), 1.0f - r.p) << "z = " << -r.z;
    EXPECT_EQ(normal_deviate(r.p), r.z) << "p = " << r.p;
    EXPECT_EQ(normal_deviate(1.0f - r.p), -r.z) << "p = " << 1.0f - r.p;
  }
}

// Everywhere the table is within its rounding and the error of linear
// interpolation (below 2E-4, largest between 3.0 and 3.5) of Phi computed
// here from erfc; a wrong row shows as a larger difference.
TEST(UnormTable, FollowsTheNormalDistributionEverywhere) {
  for (int k = -6000; k <= 6000; ++k) {
    const float z = static_cast<float>(k) / 1000.0f;
    const double phi = 0.5 * std::erfc(-static_cast<double>(z) / std::sqrt(2.0));
    EXPECT_NEAR(normal_probability(z), phi, 2.5e-4) << "z = " << z;
  }
}

// The two directions interpolate between the same rows, so each undoes the
// other (to single-precision rounding) wherever the table rises.
TEST(UnormTable, TheDeviateUndoesTheProbability) {
  for (int k = -5400; k <= 5400; ++k) {
    const float z = static_cast<float>(k) / 1000.0f;
    const float p = normal_probability(z);
    if (p > 0.9999f || p < 0.0001f) continue;  // the last rows are too flat for single precision
    EXPECT_NEAR(normal_deviate(p), z, 2e-3) << "z = " << z;
  }
}

struct Case {
  float given;
  float expected;
  float tolerance;
};

TEST(UnormProbability, InterpolatesAndSaturates) {
  const Case cases[] = {
      {-1.0f, 0.1587f, 1e-7f},     {0.1f, 0.53973f, 5e-6f},  // between the first two rows
      {5.25f, 0.99999985f, 1e-7f},                           // between the last two rows
      {5.5f, 1.0f, 0.0f},          {-5.5f, 0.0f, 0.0f},     {6.0f, 1.0f, 0.0f},
      {-6.0f, 0.0f, 0.0f},         {kInf, 1.0f, 0.0f},      {-kInf, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(normal_probability(c.given), c.expected, c.tolerance) << "z = " << c.given;
  }
}

TEST(UnormDeviate, InterpolatesAndSaturates) {
  const Case cases[] = {
      {0.5f, 0.0f, 0.0f},
      {0.975f, 1.96057f, 5e-6f},
      {0.025f, -1.96057f, 5e-6f},
      {1.0f, 5.5f, 0.0f},
      {0.0f, -5.5f, 0.0f},
      {0.9999999f, 5.3f, 1e-6f},   // between the last two rows
      {0.99999994f, 5.4f, 1e-6f},  // the largest single below 1
      {1e-8f, -5.48322f, 5e-5f},   // 1 - p kept in double stays below 1
      {1e-30f, -5.5f, 0.0f},       // 1 - p is 1 even in double
      // The normal scores of four plotting positions.
      {0.125f, -1.1505f, 5e-5f},
      {0.375f, -0.31878f, 5e-6f},
      {0.625f, 0.31878f, 5e-6f},
      {0.875f, 1.1505f, 5e-5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(normal_deviate(c.given), c.expected, c.tolerance) << "p = " << c.given;
  }
}

// The stop that `call` ends with, or "" when it returns.
std::string stop_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const tal::StopRequest& stop) {
    EXPECT_EQ(stop.status, tal::kStatusWrong);
    EXPECT_TRUE(stop.has_message);
    return stop.message;
  }
  return "";
}

TEST(UnormStops, WhenNoRowQualifies) {
  for (float p : {1.2f, std::nextafter(1.0f, 2.0f), -0.1f, kNaN}) {
    EXPECT_EQ(stop_of([p] { normal_deviate(p); }), "ERROR IN UNORM -- RNORM NOT FOUND") << "p = " << p;
  }
  EXPECT_EQ(stop_of([] { normal_probability(kNaN); }), "ERROR IN UNORM -- U NOT FOUND");
}

}  // namespace
}  // namespace quelt

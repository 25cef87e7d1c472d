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

struct Row {
  float z;
  float p;
};

// The published table, row by row.
const Row kRows[] = {
    {0.0f, 0.5f},        {0.15f, 0.5596f},    {0.2f, 0.5793f},     {0.25f, 0.5987f},
    {0.3f, 0.6179f},     {0.35f, 0.6368f},    {0.4f, 0.6554f},     {0.45f, 0.6736f},
    {0.5f, 0.6915f},     {0.55f, 0.7088f},    {0.6f, 0.7257f},     {0.65f, 0.7422f},
    {0.7f, 0.758f},      {0.75f, 0.7734f},    {0.8f, 0.7881f},     {0.85f, 0.8023f},
    {0.9f, 0.8159f},     {0.95f, 0.8289f},    {1.0f, 0.8413f},     {1.05f, 0.8531f},
    {1.1f, 0.8643f},     {1.15f, 0.8749f},    {1.2f, 0.8849f},     {1.25f, 0.8944f},
    {1.3f, 0.9032f},     {1.35f, 0.91149f},   {1.4f, 0.91924f},    {1.45f, 0.92647f},
    {1.5f, 0.93319f},    {1.55f, 0.93943f},   {1.6f, 0.9452f},     {1.65f, 0.95053f},
    {1.7f, 0.95543f},    {1.75f, 0.95994f},   {1.8f, 0.96407f},    {1.85f, 0.96784f},
    {1.9f, 0.97128f},    {1.95f, 0.97441f},   {2.0f, 0.9772f},     {2.1f, 0.9821f},
    {2.2f, 0.9861f},     {2.3f, 0.9893f},     {2.4f, 0.9918f},     {2.5f, 0.9938f},
    {2.6f, 0.9953f},     {2.7f, 0.9965f},     {2.8f, 0.9974f},     {2.9f, 0.9981f},
    {3.0f, 0.9987f},     {3.5f, 0.99976736f}, {4.0f, 0.99996835f}, {4.5f, 0.9999966f},
    {5.0f, 0.9999997f},  {5.5f, 1.0f},
};

// At a row the interpolation adds nothing, so both directions give the row
// exactly; 1 - P is exact in single precision for P from 0.5 to 1.
TEST(UnormTable, EveryRowIsFoundExactlyInBothDirections) {
  for (const Row& r : kRows) {
    EXPECT_EQ(normal_probability(r.z), r.p) << "z = " << r.z;
    EXPECT_EQ(normal_probability(-r.z), 1.0f - r.p) << "z = " << -r.z;
    EXPECT_EQ(normal_deviate(r.p), r.z) << "p = " << r.p;
    EXPECT_EQ(normal_deviate(1.0f - r.p), -r.z) << "p = " << 1.0f - r.p;
  }
}

struct Case {
  float given;
  float expected;
  float tolerance;
};

TEST(UnormProbability, InterpolatesAndSaturates) {
  const Case cases[] = {
      {-1.0f, 0.1587f, 1e-7f},
      {0.1f, 0.53973f, 5e-6f},          // between the first two rows
      {5.25f, 0.99999985f, 1e-7f},      // between the last two rows
      {5.5f, 1.0f, 0.0f},
      {-5.5f, 0.0f, 0.0f},
      {6.0f, 1.0f, 0.0f},
      {-6.0f, 0.0f, 0.0f},
      {kInf, 1.0f, 0.0f},
      {-kInf, 0.0f, 0.0f},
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
      {0.9999999f, 5.3f, 1e-6f},        // between the last two rows
      {0.99999994f, 5.4f, 1e-6f},       // the largest single below 1
      {1e-8f, -5.48322f, 5e-5f},        // 1 - p kept in double stays below 1
      {1e-30f, -5.5f, 0.0f},            // 1 - p is 1 even in double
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
    EXPECT_EQ(stop_of([p] { normal_deviate(p); }), "ERROR IN UNORM -- RNORM NOT FOUND")
        << "p = " << p;
  }
  EXPECT_EQ(stop_of([] { normal_probability(kNaN); }), "ERROR IN UNORM -- U NOT FOUND");
}

}  // namespace
}  // namespace quelt

/*
 * Normal table lookups: Phi(z) and Phi^-1(p) by linear interpolation between
 * the rows (z_i, P_i) of the table below; see normal.hpp.
 */
#include "quelt/normal.hpp"

#include <array>
#include <cmath>

#include "common/runtime/errors.hpp"

namespace quelt {

namespace {

struct Row {
  float z;
  float p;
};

// Both columns must rise strictly: the lookups divide by the difference of neighbouring rows and
// take the first interval that holds the value. The steps in z are uneven (0.15, 0.05, 0.1, 0.5),
// so the row is searched for, not computed.
constexpr std::array<Row, 54> kTable{{
    {0.0f, 0.5f},        {0.15f, 0.5596f},   {0.2f, 0.5793f},    {0.25f, 0.5987f},  {0.3f, 0.6179f},
    {0.35f, 0.6368f},    {0.4f, 0.6554f},    {0.45f, 0.6736f},   {0.5f, 0.6915f},   {0.55f, 0.7088f},
    {0.6f, 0.7257f},     {0.65f, 0.7422f},   {0.7f, 0.758f},     {0.75f, 0.7734f},  {0.8f, 0.7881f},
    {0.85f, 0.8023f},    {0.9f, 0.8159f},    {0.95f, 0.8289f},   {1.0f, 0.8413f},   {1.05f, 0.8531f},
    {1.1f, 0.8643f},     {1.15f, 0.8749f},   {1.2f, 0.8849f},    {1.25f, 0.8944f},  {1.3f, 0.9032f},
    {1.35f, 0.91149f},   {1.4f, 0.91924f},   {1.45f, 0.92647f},  {1.5f, 0.93319f},  {1.55f, 0.93943f},
    {1.6f, 0.9452f},     {1.65f, 0.95053f},  {1.7f, 0.95543f},   {1.75f, 0.95994f}, {1.8f, 0.96407f},
    {1.85f, 0.96784f},   {1.9f, 0.97128f},   {1.95f, 0.97441f},  {2.0f, 0.9772f},   {2.1f, 0.9821f},
    {2.2f, 0.9861f},     {2.3f, 0.9893f},    {2.4f, 0.9918f},    {2.5f, 0.9938f},   {2.6f, 0.9953f},
    {2.7f, 0.9965f},     {2.8f, 0.9974f},    {2.9f, 0.9981f},    {3.0f, 0.9987f},   {3.5f, 0.99976736f},
    {4.0f, 0.99996835f}, {4.5f, 0.9999966f}, {5.0f, 0.9999997f}, {5.5f, 1.0f},
}};

// Must equal z of the last row; a larger value would leave deviates between the two without an
// interval, and they would end in the stop.
constexpr float kLastZ = 5.5f;

}  // namespace

float normal_probability(float z) {
  const float a = std::fabs(z);
  // Infinities are settled here. A NaN fails this comparison and each interval test below, and so
  // reaches the stop.
  if (a >= kLastZ) return z < 0.0f ? 0.0f : 1.0f;
  for (std::size_t i = 0; i + 1 < kTable.size(); ++i) {
    const Row& lo = kTable[i];
    const Row& hi = kTable[i + 1];
    if (lo.z <= a && a < hi.z) {
      // For z = -0.1 the rows 0 and 0.15 give 0.5 + 0.1 / 0.15 * 0.0596 = 0.53973, returned as
      // 0.46027.
      const float p =
          static_cast<float>(double(lo.p) + (double(a) - lo.z) / (double(hi.z) - lo.z) * (double(hi.p) - lo.p));
      return z < 0.0f ? static_cast<float>(1.0 - p) : p;
    }
  }
  tal::stop_message("ERROR IN UNORM -- U NOT FOUND", tal::kStatusWrong);
}

float normal_deviate(float p) {
  // d stays in double: rounding 1 - p to single would send probabilities
  // below 3E-8 to the end of the table.
  const double d = p >= 0.5f ? double(p) : 1.0 - p;
  // No interval contains 1, because each excludes its upper end. A p of 1E-30 also arrives here,
  // as 1 - p is 1 even in double, and gives -5.5.
  if (d == 1.0) return p < 0.5f ? -kLastZ : kLastZ;
  for (std::size_t i = 0; i + 1 < kTable.size(); ++i) {
    const Row& lo = kTable[i];
    const Row& hi = kTable[i + 1];
    if (lo.p <= d && d < hi.p) {
      // For p = 0.975 the rows 1.95 and 2.0 give 1.95 + 0.00059 / 0.00279 * 0.05 = 1.96057.
      const float z = static_cast<float>(double(lo.z) + (d - lo.p) / (double(hi.p) - lo.p) * (double(hi.z) - lo.z));
      return p < 0.5f ? -z : z;
    }
  }
  tal::stop_message("ERROR IN UNORM -- RNORM NOT FOUND", tal::kStatusWrong);
}

}  // namespace quelt

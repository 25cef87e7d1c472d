#include "quelt/prior_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quelt {
namespace {

// Matrices given by rows, as record R8b writes them; stored by columns.
std::vector<float> by_columns(const std::vector<std::vector<float>>& rows) {
  const size_t n = rows.size();
  std::vector<float> a(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) a[i + j * n] = rows[i][j];
  return a;
}

// 2**-22, the bound of a difference relative to the entries: 4 units of the
// last place of a single-precision value.
const float kU = std::ldexp(1.0f, -22);

TEST(PriorWeights, ASymmetricFactorWithinRoundingIsSymmetricAndOtherFactorsAreNot) {
  struct Case {
    const char* what;
    std::vector<std::vector<float>> rows;
    bool found;
    int i, j;
    double difference;
  };
  const Case cases[] = {
      {"one equation", {{2.0f}}, false, 0, 0, 0},
      {"symmetric square root", {{1.2f, 0.3f, -0.1f}, {0.3f, 0.9f, 0.2f}, {-0.1f, 0.2f, 1.5f}}, false, 0, 0, 0},
      {"upper Cholesky factor by rows", {{1.0f, 1.0f}, {0.0f, 1.0f}}, true, 1, 2, 1.0},
      {"the largest of two differences, rows 2 and 3",
       {{1.0f, 0.5f, 0.0f}, {0.25f, 1.0f, 2.0f}, {0.0f, -1.0f, 1.0f}},
       true,
       2,
       3,
       3.0},
      // 1 + 4u against 1: at the bound, not beyond it; 1 + 8u is beyond.
      {"four units apart", {{1.0f, 1.0f + kU}, {1.0f, 1.0f}}, false, 0, 0, 0},
      {"eight units apart", {{1.0f, 1.0f + 2 * kU}, {1.0f, 1.0f}}, true, 1, 2, 2.0 * kU},
      // Tiny entries that differ much among themselves but little beside the
      // largest entry of the matrix.
      {"small beside the largest entry", {{1000.0f, 1e-6f}, {-1e-6f, 1000.0f}}, false, 0, 0, 0},
      {"a zero against a value", {{1.0f, 0.0f}, {1e-3f, 1.0f}}, true, 1, 2, 1e-3f},
  };
  for (const Case& c : cases) {
    const Asymmetry s = find_asymmetry(by_columns(c.rows), c.rows.size());
    EXPECT_EQ(s.found, c.found) << c.what;
    if (!c.found) continue;
    EXPECT_EQ(s.i, c.i) << c.what;
    EXPECT_EQ(s.j, c.j) << c.what;
    EXPECT_DOUBLE_EQ(s.difference, c.difference) << c.what;
  }
}

TEST(PriorWeights, TheWarningNamesTheFileTheLinesTheDifferenceAndTheRows) {
  Asymmetry s;
  s.found = true;
  s.difference = 1.0;
  s.i = 1;
  s.j = 2;
  EXPECT_EQ(asymmetry_warning(s, "case._rs", 9, 10),
            "warning: the weight factor matrix of the prior equations in file \"case._rs\" (record R8b, lines 9 to "
            "10) is not symmetric (largest difference 1.0000, rows 1 and 2): it is applied by columns, as its "
            "transpose");
  s.difference = 2.5e-7;
  EXPECT_NE(asymmetry_warning(s, "f", 1, 2).find("(largest difference 2.50000E-07, rows 1 and 2)"), std::string::npos);
}

}  // namespace
}  // namespace quelt

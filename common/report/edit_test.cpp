#include "common/report/edit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tal {
namespace {

struct GCase {
  double value;
  int w, d, scale;
  const char* expected;
};

// Cases of the rendering rules, written out by hand from the rules.
TEST(EditG, RendersTheRulesCases) {
  const GCase cases[] = {
      {0.0, 11, 5, 0, " 0.0000    "},
      {-0.0, 11, 5, 0, " 0.0000    "},
      {0.0, 13, 6, 0, "  0.00000    "},
      {0.5, 11, 5, 0, "0.50000    "},
      {-0.5, 11, 5, 0, "-.50000    "},
      {-0.5, 12, 5, 0, "-0.50000    "},
      {123.456, 11, 5, 0, " 123.46    "},
      {0.099999999, 11, 5, 0, "0.10000    "},
      {99999.7, 11, 5, 0, "0.10000E+06"},
      {12345600, 11, 5, 0, "0.12346E+08"},
      {-12345600, 11, 5, 0, "-.12346E+08"},
      {0.00123456, 12, 5, 1, " 1.23456E-03"},
      {-1e-12, 13, 6, 1, "-1.000000E-12"},
      {1e-100, 12, 5, 1, " 1.00000-100"},
      {1e100, 12, 5, 0, " 0.10000+101"},
      {5.0, 11, 5, 1, " 5.0000    "},
      {0.125, 4, 1, 0, "****"},
      {-1e300, 10, 5, 0, "**********"},
  };
  for (const GCase& c : cases) {
    EXPECT_EQ(edit_G(c.value, c.w, c.d, c.scale), c.expected)
        << "value " << c.value << " G" << c.w << "." << c.d << " scale " << c.scale;
  }
}

TEST(EditG, ExactTiesRoundToEven) {
  EXPECT_EQ(edit_G(0.125, 8, 2, 0), "0.12    ");
  EXPECT_EQ(edit_G(0.375, 8, 2, 0), "0.38    ");
  EXPECT_EQ(edit_G(2.5, 6, 1, 0), "2.    ");
  EXPECT_EQ(edit_G(3.5, 6, 1, 0), "4.    ");
}

TEST(EditG, NotANumberAndInfinity) {
  EXPECT_EQ(edit_G(std::nan(""), 11, 5, 0), "        NaN");
  EXPECT_EQ(edit_G(std::numeric_limits<double>::infinity(), 11, 5, 0), "        Inf");
  EXPECT_EQ(edit_G(-std::numeric_limits<double>::infinity(), 12, 5, 1), "        -Inf");
}

TEST(EditI, RightJustifiesOrFillsWithAsterisks) {
  EXPECT_EQ(edit_I(12345, 4), "****");
  EXPECT_EQ(edit_I(-12, 3), "-12");
  EXPECT_EQ(edit_I(0, 6), "     0");
  EXPECT_EQ(edit_I(-7, 11), "         -7");
}

TEST(EditA, CutsOrRightJustifies) {
  EXPECT_EQ(edit_A("abcdef", 3), "abc");
  EXPECT_EQ(edit_A("ab", 4), "  ab");
  EXPECT_EQ(edit_A("ab  ", 0), "ab  ");
}

}  // namespace
}  // namespace tal

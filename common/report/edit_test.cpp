#include "common/report/edit.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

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
      {0.0, 11, 5, 0, " 0.0000    "},         {-0.0, 11, 5, 0, " 0.0000    "},     {0.0, 13, 6, 0, "  0.00000    "},
      {0.5, 11, 5, 0, "0.50000    "},         {-0.5, 11, 5, 0, "-.50000    "},     {-0.5, 12, 5, 0, "-0.50000    "},
      {123.456, 11, 5, 0, " 123.46    "},     {12345.6, 11, 5, 0, " 12346.    "},  // all five digits before the point
      {0.099999999, 11, 5, 0, "0.10000    "}, {99999.7, 11, 5, 0, "0.10000E+06"},  {12345600, 11, 5, 0, "0.12346E+08"},
      {-12345600, 11, 5, 0, "-.12346E+08"},   {1.5e98, 11, 5, 0, "0.15000E+99"},  // the largest two-digit exponent
      {1e20, 16, 10, 0, "0.1000000000E+21"},                                      // ten digits, the leading 0 just fits
      {0.00123456, 12, 5, 1, " 1.23456E-03"}, {-1e-12, 13, 6, 1, "-1.000000E-12"}, {1e-100, 12, 5, 1, " 1.00000-100"},
      {1e100, 12, 5, 0, " 0.10000+101"},      {5.0, 11, 5, 1, " 5.0000    "},      {0.125, 4, 1, 0, "****"},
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

// The fast rounding (one scaled product) against the general conversion of
// the C++ library, on random floats and doubles over the whole range, on
// exact decimal ties and on values one unit in the last place beside them.
TEST(RoundSignificant, FastRoundingGivesTheDigitsOfTheExactConversion) {
  std::mt19937_64 gen(20261221);
  std::vector<double> values;
  for (int k = 0; k < 20000; ++k) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(gen()) & 0x7fffffffu);
    if (std::isfinite(f) && f != 0) values.push_back(f);
    const double x = std::bit_cast<double>(gen() & 0x7fffffffffffffffULL);
    if (std::isfinite(x) && x != 0) values.push_back(x);
  }
  std::uniform_int_distribution<int> digits(1, 9);
  for (int k = 0; k < 20000; ++k) {
    // n digits and a 5 after them: a tie when the value is exact in binary.
    const int n = digits(gen);
    const double tie = (static_cast<double>(gen() % 1000000000ULL) + 0.5) / std::pow(10.0, n % 4);
    values.push_back(tie);
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(std::nextafter(tie, 1e300));
    values.push_back(static_cast<float>(tie));
  }
  const double powers[] = {1e-5, 0.1, 1, 10, 1e5, 1e9, 1e22, 1e23};
  for (double p : powers) {
    values.push_back(p);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, 1e300));
  }
  int mismatches = 0;
  for (double a : values)
    for (int n = 1; n <= 16; ++n) {
      const auto fast = detail::round_significant(a, n);
      const auto exact = detail::round_significant(a, n, true);
      const std::string f(fast.digits, static_cast<size_t>(fast.count));
      const std::string e(exact.digits, static_cast<size_t>(exact.count));
      if ((f != e || fast.exponent != exact.exponent) && ++mismatches <= 10)
        ADD_FAILURE() << "value " << a << " to " << n << " digits: fast " << f << "e" << fast.exponent << ", exact "
                      << e << "e" << exact.exponent;
    }
  EXPECT_EQ(mismatches, 0);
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
  // An empty view without data, at its own length and in a field.
  EXPECT_EQ(edit_A(std::string_view(), 0), "");
  EXPECT_EQ(edit_A(std::string_view(), 3), "   ");
}

}  // namespace
}  // namespace tal

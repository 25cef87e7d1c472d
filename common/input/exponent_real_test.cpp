#include "common/input/exponent_real.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "common/input/fields.hpp"

namespace tal {
namespace {

// The quick conversion gives the value that convert_real gives (and the
// library's), bit for bit, or leaves the value to convert_real; in double
// and in single precision.
template <typename T>
void expect_values_as_convert_real() {
  std::mt19937_64 gen(29);
  const char* const tails[] = {"", " ", "  7", "D-2", "-3", ",", "x", "\r", "*2", "/", "e", "E+", "         1.5"};
  const char* const exponents[] = {"", "E", "e", "E+", "E-", "e-", "D"};
  int quick = 0, with_exponent = 0;
  for (int k = 0; k < 160000; ++k) {
    std::string digits = std::to_string(gen());
    digits = std::string(gen() % 3, '0') + digits.substr(0, 1 + gen() % digits.size());
    if (gen() % 6 == 0) digits += std::to_string(gen());  // more than 19 digits
    const size_t point = gen() % (digits.size() + 2);
    std::string t = point <= digits.size() ? digits.substr(0, point) + "." + digits.substr(point) : digits;
    if (gen() % 20 == 0) t = gen() % 2 ? "." : "";
    const int sign = static_cast<int>(gen() % 3);
    std::string value = (sign == 0 ? "" : sign == 1 ? "-" : "+") + t;
    const char* const ex = exponents[gen() % std::size(exponents)];
    if (*ex != 0) {
      value += ex;
      const int e = static_cast<int>(gen() % (sizeof(T) == sizeof(float) ? 60 : 40));
      if (gen() % 8 != 0) value += (e < 10 && gen() % 2 ? "0" : "") + std::to_string(e);
      if (gen() % 50 == 0) value += "0001";
    }
    const std::string text = value + tails[gen() % std::size(tails)];
    T got = -7, expected = -7;
    const char* e = convert_exponent_real(text.data(), text.data() + text.size(), got);
    if (e == nullptr) {
      EXPECT_EQ(got, -7) << text;
      continue;
    }
    ++quick;
    // The value ends at a blank or at the end (an exponent letter without
    // digits may take its digits from the tail).
    const std::string read(text.data(), e);
    ASSERT_TRUE(e == text.data() + text.size() || *e == ' ') << text;
    if (read.size() < value.size() ||
        (read.size() > value.size() && !value.empty() && std::string("Ee+-").find(value.back()) == std::string::npos))
      ADD_FAILURE() << text << " read as " << read;
    if (read.find_first_of("Ee") != std::string::npos) ++with_exponent;
    std::string why;
    ASSERT_TRUE(convert_real(read, 0, expected, why)) << text << ": " << why;
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << ": " << got << " / " << expected;
    T library = 0;
    const size_t skip = read[0] == '+' ? 1 : 0;
    std::from_chars(read.data() + skip, read.data() + read.size(), library);
    EXPECT_EQ(std::memcmp(&got, &library, sizeof got), 0) << text;
  }
  EXPECT_GT(quick, 10000);
  EXPECT_GT(with_exponent, 5000);
}

TEST(ConvertExponentReal, ValuesWithAndWithoutExponentAsConvertRealReadsThem) {
  expect_values_as_convert_real<double>();
  expect_values_as_convert_real<float>();
}

// Single precision near its limits and at points halfway between two of its
// values: the value convert_real gives, or none.
TEST(ConvertExponentReal, SinglePrecisionNearItsLimitsAndHalfwayPoints) {
  for (const char* text :
       {"16777217", "16777219", "1.00000006", "0.500000029802322387695312", "3.4028235E38", "3.4028236E38",
        "1.17549435E-38", "1.1754944E-38", "1E-40", "7.0064923E-45", "1E-45", "3.5144114E-22", "2.8773566E-22",
        "9.99999944E-23", "1.5E30", "4.2E-31", "-0", "-0.0E-30", "3355443.25", "33554433E-30", "8.5070597E37",
        // 2**64 + 1000 and 2**64 - 1: twenty digits, more than a 64-bit whole number holds
        "18446744073709552616", "18446744073709551615", "-1844674407370955261.6E-5"}) {
    float got = -7, expected = -7;
    std::string why;
    const bool converts = convert_real(text, 0, expected, why);
    if (const char* e = convert_exponent_real(text, text + std::strlen(text), got)) {
      ASSERT_TRUE(converts) << text;
      EXPECT_EQ(e, text + std::strlen(text)) << text;
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text << ": " << got << " / " << expected;
    } else {
      EXPECT_EQ(got, -7) << text;
    }
  }
  for (const char* text : {"1E45", "1E-45", "3.5E38", "12345678901234567890", "9007199254740993E-30",
                           "18446744073709552616", "1844674407370955261.6E-5"}) {
    float v = -7;
    EXPECT_EQ(convert_exponent_real(text, text + std::strlen(text), v), nullptr) << text;
  }
}

// Forms that the quick conversion leaves to convert_real.
TEST(ConvertExponentReal, LeavesOtherFormsAlone) {
  for (const char* text : {"", "-", ".", "E5", "1.0D-03", "1.0E", "1.0E+", "1.0E-0001", "1.5-3", "1,2", "1.0E5x",
                           "12345678901234567890", "1E23", "1E-23", "9007199254740993",
                           // Twenty digits that a 64-bit whole number would wrap to 1000.
                           "18446744073709552616", "-184467440737095526.16E2", "1E999", "1E-999"}) {
    double v = -7;
    EXPECT_EQ(convert_exponent_real(text, text + std::strlen(text), v), nullptr) << text;
    EXPECT_EQ(v, -7) << text;
  }
}

}  // namespace
}  // namespace tal

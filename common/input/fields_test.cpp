/*
 * Checks the conversion of single fields first, then whole read statements, formatted and
 * free-form. The conversion tests hand text straight to convert_real and convert_int. The others
 * write a small file, open a shared reader on it and run statements one after another; each
 * statement starts at the line after the last one used before it, so the expected values depend on
 * the order of the calls.
 */
#include "common/input/fields.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace tal {
namespace {

// open() replaces the file and reopens the one reader, so references from earlier calls name the
// same object. Members are destroyed in reverse order, the reader before the directory that holds
// its file.
class FieldsTest : public ::testing::Test {
 protected:
  LineReader& open(const std::string& content) {
    path_ = dir_.write("data.txt", content);
    EXPECT_TRUE(in_.open(path_));
    return in_;
  }
  taltest::TempDir dir_;
  std::string path_;
  LineReader in_;
};

TEST(ConvertReal, FieldsOfTheRules) {
  struct Case {
    const char* field;
    int d;
    double expected;
  };
  // Without a point, "25" with d = 7 is 25 / 10**7 = 0.0000025, while the point in "2.5" overrides
  // d. An exponent applies after the implied point: "12345E2" with d = 2 is 123.45 * 100 = 12345.
  const Case cases[] = {
      {"  2.5E3       ", 0, 2500.0},
      {"25", 0, 25.0},
      {"              ", 0, 0.0},
      {"25", 7, 0.0000025},
      {"2.5", 7, 2.5},
      {" 1 . 5 ", 0, 1.5},
      {"1.5D2", 0, 150.0},
      {"1.5d-2", 0, 0.015},
      {"1.5e+2", 0, 150.0},
      {"1.5+3", 0, 1500.0},
      {"2.5-2", 0, 0.025},
      {"-12345", 2, -123.45},
      {"12345E2", 2, 12345.0},
      {"+.5", 0, 0.5},
      {"1e-400", 0, 0.0},
      // Twenty digits, beyond a 64-bit whole number (2**64 + 1000).
      {"18446744073709552616", 0, 18446744073709552616.0},
      {"-1844674407370955261.6E-5", 0, -18446744073709.552616},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a blank field must really store its 0.
    double v = -1;
    std::string why;
    EXPECT_TRUE(convert_real(c.field, c.d, v, why)) << c.field << ": " << why;
    EXPECT_DOUBLE_EQ(v, c.expected) << c.field;
  }
  // 1e400 is well formed but exceeds a double; its counterpart 1e-400 above is accepted as 0.
  for (const char* bad : {"2.5Q", "1.2.3", "NaN", "Inf", "1.0E", "--1", ".", "-", "1.0E+", "1,5", "1e400"}) {
    double v;
    std::string why;
    EXPECT_FALSE(convert_real(bad, 0, v, why)) << bad;
    EXPECT_FALSE(why.empty());
  }
}

TEST(ConvertReal, FloatFieldsAreRoundedOnceAndRangeChecked) {
  // Just above the midpoint between 1 and the next float: through double it
  // would become the midpoint and then round to 1.
  float f = 0;
  std::string why;
  // The midpoint is 1 + 2**-24 = 1.000000059604644775...; the text lies about 2.5e-17 above it,
  // less than half the spacing of doubles there (2.2e-16).
  ASSERT_TRUE(convert_real("1.0000000596046448", 0, f, why));
  EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
  EXPECT_FALSE(convert_real("1.0E39", 0, f, why));
  EXPECT_TRUE(convert_real("1.0E-50", 0, f, why));
  EXPECT_EQ(f, 0.0f);
  double d = 0;
  EXPECT_TRUE(convert_real("1.0E39", 0, d, why));
}

// Values of the forms that the data sets hold, read in place and formed by
// one exact operation where that is safe, against the C++ library's
// conversion of the same text: random digit strings with a point, an
// exponent or both, including values halfway between two floats.
TEST(ConvertReal, InPlaceReadingGivesTheLibraryConversion) {
  std::mt19937_64 gen(7);
  std::vector<std::string> texts;
  for (int k = 0; k < 40000; ++k) {
    std::string digits = std::to_string(gen() % 100000000000ULL);
    digits.resize(1 + gen() % digits.size());
    const size_t point = gen() % (digits.size() + 1);
    std::string t = digits.substr(0, point) + "." + digits.substr(point);
    // Exponents run from -30 to 20. With at most 11 digits, values other than zero lie between
    // 1E-31 and 1E31, inside the range of a float, so the conversions must succeed.
    if (gen() % 2) t += "E" + std::to_string(static_cast<int>(gen() % 51) - 30);
    texts.push_back(t);
  }
  // Floats halfway between two neighbours, written exactly.
  for (int k = 0; k < 2000; ++k) {
    const float f = static_cast<float>(gen() % 16777216) * std::ldexp(1.0f, static_cast<int>(gen() % 40) - 30);
    const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, mid, std::chars_format::scientific);
    texts.emplace_back(buf, r.ptr);
  }
  int mismatches = 0;
  for (const std::string& t : texts) {
    float ef = 0, gf = -1;
    double ed = 0, gd = -1;
    std::from_chars(t.data(), t.data() + t.size(), ef);
    std::from_chars(t.data(), t.data() + t.size(), ed);
    std::string why;
    const std::string field = "  -" + t + " ";
    ASSERT_TRUE(convert_real(field, 0, gf, why)) << t << ": " << why;
    ASSERT_TRUE(convert_real(field, 0, gd, why)) << t << ": " << why;
    // Bytes are compared because == would take 0 and -0 as equal. The library read the text
    // without its sign, so its results are negated first.
    if ((std::memcmp(&gf, &(ef = -ef), sizeof ef) != 0 || std::memcmp(&gd, &(ed = -ed), sizeof ed) != 0) &&
        ++mismatches <= 10)
      ADD_FAILURE() << t << ": read " << gf << " / " << gd << ", library " << ef << " / " << ed;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ConvertInt, BlanksSignsAndRange) {
  struct Case {
    const char* field;
    std::int32_t expected;
  };
  const Case cases[] = {{"1 2", 12},
                        {"     ", 0},
                        {"  -17", -17},
                        {"+5", 5},
                        {"2147483647", 2147483647},
                        {"-2147483648", -2147483647 - 1}};
  for (const Case& c : cases) {
    std::int32_t v = -1;
    std::string why;
    EXPECT_TRUE(convert_int(c.field, v, why)) << c.field;
    EXPECT_EQ(v, c.expected) << c.field;
  }
  // Holds the first value beyond each end of the range and one beyond 64 bits, which must fail and
  // not wrap. A sign after a digit is refused here, though in a real field it starts an exponent.
  for (const char* bad : {"12x", "8.0", "2147483648", "-2147483649", "99999999999999999999", "1-2", "-"}) {
    std::int32_t v;
    std::string why;
    EXPECT_FALSE(convert_int(bad, v, why)) << bad;
  }
}

TEST_F(FieldsTest, LayoutReversionAndPaddedLines) {
  std::string line1, line2;
  // Each value fills 15 columns, so 16 of them use up the layout on the first line.
  for (int k = 1; k <= 16; ++k) line1 += std::string(13, ' ') + std::to_string(k % 10) + ".";
  line2 = "           17.0           18.";
  LineReader& in = open(line1 + "\n" + line2 + "\r\nnext\n");
  Layout l("16F15.0");
  std::vector<float> v(18);
  FormatReader r(in, l);
  // The 17th value starts the layout again on a new line. That line ends one column short of the
  // 18th field, which is padded with a blank.
  for (float& x : v) r.get(x);
  r.finish();
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[15], 6.0f);
  EXPECT_EQ(v[17], 18.0f);
  std::string rest;
  EXPECT_EQ(in.read(rest), LineStatus::Ok);
  EXPECT_EQ(rest, "next");
}

TEST_F(FieldsTest, NamesSixPerLineAndCharacterWidths) {
  LineReader& in = open("PAR1       PAR2       PAR3       PAR4       PAR5       PAR6\nPAR7\n");
  Layout l("6(A10,1X)");
  std::vector<std::string> names(7);
  FormatReader r(in, l);
  // Six names of 11 columns use up the group; the seventh starts it again on the next line.
  for (auto& n : names) r.get(Chars{&n, 10});
  r.finish();
  EXPECT_EQ(names[5], "PAR6      ");
  EXPECT_EQ(names[6], "PAR7      ");

  LineReader& in2 = open("abcdefghij\n");
  std::string a, b;
  read(in2, Layout("A6,A2"), {Chars{&a, 4}, Chars{&b, 4}});
  EXPECT_EQ(a, "cdef");  // Aw with w >= L takes the rightmost L columns
  EXPECT_EQ(b, "gh  ");  // and with w < L pads on the right
}

TEST_F(FieldsTest, EmptyListConsumesALineAndSlashSkipsOne) {
  LineReader& in = open("one\ntwo\n    3\n");
  read(in, Layout("I5"), {});
  std::int32_t v = 0;
  // The statement starts on "two", the slash moves on to the third line, and I5 reads 3 there.
  read(in, Layout("/,I5"), {&v});
  EXPECT_EQ(v, 3);
}

TEST_F(FieldsTest, FailuresNameFileLineColumnsAndText) {
  LineReader& in = open("    1    2\n    3   x4\n");
  std::int32_t a, b, c, d;
  read(in, Layout("2I5"), {&a, &b});
  try {
    read(in, Layout("2I5"), {&c, &d});
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.file(), path_);
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.first_col(), 6);
    EXPECT_EQ(e.last_col(), 10);
    EXPECT_EQ(e.field(), "   x4");
    EXPECT_NE(std::string(e.what()).find("line 2, columns 6-10"), std::string::npos) << e.what();
  }
  EXPECT_THROW(read(in, Layout("I5"), {&a}), FileError);  // end of file
}

TEST_F(FieldsTest, FreeFormRepeatsNullsSlashAndLines) {
  LineReader& in = open("1.0 2.0 3*4.0\n5, ,7\n 8\n\n 9 /\n2*, 3*1\n10\n");
  float a = 0, b = 0, c = 0;
  // Two of the three copies of 4.0 are left over and end with the statement; the next one starts
  // on the second line.
  read_free(in, {&a, &b, &c});
  EXPECT_EQ(std::vector<float>({a, b, c}), std::vector<float>({1, 2, 4}));
  std::int32_t i = -1, j = -1, k = -1;
  read_free(in, {&i, &j, &k});
  EXPECT_EQ(std::vector<int>({i, j, k}), std::vector<int>({5, -1, 7}));  // null leaves j
  double x = -1, y = -1, z = -1;
  read_free(in, {&x, &y, &z});  // across lines; the slash leaves z
  EXPECT_EQ(x, 8.0);
  EXPECT_EQ(y, 9.0);
  EXPECT_EQ(z, -1.0);
  std::int32_t p = -1, q = -1, r = -1, s = -1;
  // The third copy of 1 is dropped.
  read_free(in, {&p, &q, &r, &s});  // 2* is two nulls
  EXPECT_EQ(std::vector<int>({p, q, r, s}), std::vector<int>({-1, -1, 1, 1}));
  read_free(in, {&p});
  EXPECT_EQ(p, 10);
  EXPECT_THROW(read_free(in, {&p}), FileError);
}

// The tab stays inside the value, so the whole line is one text that is no number.
TEST_F(FieldsTest, FreeFormTabIsNoSeparator) {
  LineReader& in = open("1.0\t2.0\n");
  float a, b;
  EXPECT_THROW(read_free(in, {&a, &b}), FileError);
}

TEST_F(FieldsTest, FreeFormBadValueIsReported) {
  LineReader& in = open("1.0 abc\n");
  float a, b;
  try {
    read_free(in, {&a, &b});
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_EQ(e.first_col(), 5);
    // A free-form error gives the value alone, without the blanks that a fixed field keeps.
    EXPECT_EQ(e.field(), "abc");
  }
}

}  // namespace
}  // namespace tal

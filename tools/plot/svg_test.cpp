/*
 * Pins the output of the SVG text helpers and the writer at their edges: broken UTF-8, rounding,
 * negative zero, NaN, and a group left open at the end.
 */
#include "tools/plot/svg.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plot {
namespace {

TEST(XmlText, MarkupAndBadBytes) {
  EXPECT_EQ(xml_text("A&B<C>\"D'"), "A&amp;B&lt;C&gt;&quot;D&apos;");
  EXPECT_EQ(xml_text("Brunnen_\xc3\xbc"), "Brunnen_\xc3\xbc");  // valid UTF-8 stays
  EXPECT_EQ(xml_text("X\xff\xfeY"), "X??Y");
  EXPECT_EQ(xml_text("a\tb\x01"), "a?b?");
  EXPECT_EQ(xml_text("\xc3"), "?");            // a sequence cut short
  EXPECT_EQ(xml_text("\xc0\xaf"), "??");       // an overlong form
  EXPECT_EQ(xml_text("\xed\xa0\x80"), "???");  // a surrogate
  // Ten bytes but nine characters: the last two bytes form one.
  EXPECT_EQ(shown_length("Brunnen_\xc3\xbc"), 9u);
}

TEST(Num, TwoDecimalsWithoutNegativeZero) {
  EXPECT_EQ(num(1.005), "1.00");  // 1.005 is stored a little below
  EXPECT_EQ(num(-0.001), "0.00");
  // The double nearest 12.345 lies a little above it, hence the final 5.
  EXPECT_EQ(num(-12.345), "-12.35");
  EXPECT_EQ(num(NAN), "0");
}

TEST(SvgWriter, ClosesOpenGroupsAndBreaksCommentDashes) {
  SvgWriter w(10, 20);
  w.open("g", {{"class", "a\"b"}});
  w.comment("x--y");
  w.text({{"x", "1"}}, "<t>");
  const std::string s = w.finish();
  EXPECT_NE(s.find("viewBox=\"0 0 10.00 20.00\""), std::string::npos);
  EXPECT_NE(s.find("class=\"a&quot;b\""), std::string::npos);
  EXPECT_NE(s.find("<!-- x- -y -->"), std::string::npos);
  EXPECT_NE(s.find("<text x=\"1\">&lt;t&gt;</text>"), std::string::npos);
  // The test never calls close(), so finish() must supply the closing g line; the two last lines
  // take 7 characters each, 14 in all.
  EXPECT_EQ(s.substr(s.size() - 14), "  </g>\n</svg>\n");
}

}  // namespace
}  // namespace plot

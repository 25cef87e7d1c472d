#include "common/report/format.hpp"

#include <gtest/gtest.h>

#include "tests/support/collect_unit.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace tal {
namespace {

using Lines = taltest::CollectUnit;

std::vector<std::string> render(const char* layout, std::vector<Value> values) {
  Lines out;
  Layout l(layout);
  write(out, l, std::span<const Value>(values));
  return out.lines;
}

using V = std::vector<std::string>;

TEST(WritingLayout, WritesInTheColumnsThatAreRead) {
  const struct {
    const char* reading;
    int digits;
    const char* writing;
  } cases[] = {
      {"8F15.0", 7, "8G15.7"},
      {"6(1X,F13.0)", 6, "6(1X,G13.6)"},
      {"5I10,2F14.0,2I10", 6, "5I10,2G14.6,2I10"},
      {"6(A10,1X)", 6, "6(A10,1X)"},
      {"7I5,I10,F25.0,F10.0,4I5", 16, "7I5,I10,G25.16,G10.3,4I5"},  // G10.16 would not fit
      {R"("F1.0 'F2.0'",f12.12,'F',F9.3)", 2, R"("F1.0 'F2.0'",G12.2,'F',G9.2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(writing_layout(c.reading, c.digits), c.writing) << c.reading;
}

TEST(FormatWriter, StopsAtTheNextDataItemWhenValuesRunOut) {
  // Two pairs of a three-pair layout: the line ends after the second value.
  EXPECT_EQ(render(R"(3X,3(I4,6X,G11.5,3X))", {1, 0.5f, 2, -2.0f}),
            V{"      1      0.50000          2      -2.0000    "});
  // One entry of a two-entry line ends after its value; the trailing 3X adds nothing.
  EXPECT_EQ(render(R"(3X,2(I3,2X,A,1X,G11.5,3X))", {7, std::string_view("NAME"), 1.0f}), V{"     7  NAME  1.0000    "});
}

TEST(FormatWriter, ReversionAndColon) {
  const char* row = R"(1X,A,1X,1P,G12.5,4(1X,G12.5),:,/,(11X,5(1X,G12.5)))";
  std::vector<Value> v{std::string_view("PARNAME   ")};
  for (int k = 1; k <= 12; ++k) v.emplace_back(static_cast<double>(k) * 1000000.0);
  V lines = render(row, v);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " PARNAME     1.00000E+06  2.00000E+06  3.00000E+06  4.00000E+06  5.00000E+06");
  EXPECT_EQ(lines[1], "             6.00000E+06  7.00000E+06  8.00000E+06  9.00000E+06  1.00000E+07");
  EXPECT_EQ(lines[2], "             1.10000E+07  1.20000E+07");
  v.resize(11);
  EXPECT_EQ(render(row, v).size(), 2u);  // no empty third line
  v.resize(6);
  EXPECT_EQ(render(row, v).size(), 1u);  // the colon ends the record
}

TEST(FormatWriter, ReversionWithoutGroupRestartsTheLayout) {
  EXPECT_EQ(render("3I4", {1, 2, 3, 4, 5, 6, 7}), (V{"   1   2   3", "   4   5   6", "   7"}));
  EXPECT_EQ(render(R"("X=",2I3)", {1, 2, 3}), (V{"X=  1  2", "X=  3"}));
}

TEST(FormatWriter, TextSlashesAndSkips) {
  EXPECT_EQ(render(R"(" Enter the name of the NAME file:",/)", {}), (V{" Enter the name of the NAME file:", ""}));
  EXPECT_EQ(render(R"(/," Error",/)", {}), (V{"", " Error", ""}));
  EXPECT_EQ(render(R"("a",//,"b")", {}), (V{"a", "", "b"}));
  EXPECT_EQ(render("1X", {}), V{" "});                            // a line holding one blank
  EXPECT_EQ(render(R"("A",/,5X,/,"B")", {}), (V{"A", "", "B"}));  // a skip alone in a line adds nothing
  EXPECT_EQ(render("A,3X", {std::string_view("ab")}), V{"ab"});   // trailing skip adds nothing
  EXPECT_EQ(render("2X,A", {std::string_view("ab")}), V{"  ab"});
  EXPECT_EQ(render(R"('it''s',1X,"say ""hi""")", {}), V{"it's say \"hi\""});
  EXPECT_EQ(render(R"("a",I3,"never")", {}), V{"a"});  // without values, up to the first data item
}

TEST(FormatWriter, ScaleFactorSurvivesReversionAndSparesTheFixedForm) {
  EXPECT_EQ(render("1P,G12.5,(G12.5)", {1.0e-3, 2.0e-3, 5.0}), (V{" 1.00000E-03 2.00000E-03", "  5.0000    "}));
}

TEST(FormatWriter, RepeatedItemsAndGroups) {
  EXPECT_EQ(render(R"(1X,10("."))", {}), V{" .........."});
  EXPECT_EQ(render("1X,5A1", {std::string_view("."), std::string_view("."), std::string_view(".")}), V{" ..."});
  EXPECT_EQ(render(R"("0",3(8X,I4))", {1, 2, 3}), V{"0           1           2           3"});
  // A group that ends, then one that begins with text: the step between
  // fields that gives up there leaves the ended group as it was.
  EXPECT_EQ(render(R"(2(I3),3("x",I2),2(1X,2(I2,"y")))", {1, 2, 3, 4, 5, 6, 7, 8, 9}),
            V{"  1  2x 3x 4x 5  6y 7y  8y 9y"});
  // Reversion into nested groups, several lines.
  EXPECT_EQ(render(R"(I2,:,/,(1X,2(I2,1X),:,"|"))", {1, 2, 3, 4, 5, 6}), (V{" 1", "  2  3 |", "  4  5 |", "  6"}));
}

// A text in a G field is edited as in A of the field's width (as gfortran
// writes it): right-justified, or cut to its first characters.
TEST(FormatWriter, TextInAGFieldIsEditedAsInA) {
  EXPECT_EQ(render(R"(5X,A,2X,1P,G13.6)", {std::string_view("RIV_COND  "), std::string_view("RECHARGE  ")}),
            V{"     RIV_COND       RECHARGE  "});
  EXPECT_EQ(render(R"(G4.2,"|")", {std::string_view("abcdef")}), V{"abcd|"});
}

TEST(FormatWriter, ValueOfTheWrongKindIsAProgrammingError) {
  EXPECT_THROW(render("I5", {1.0f}), std::logic_error);
  EXPECT_THROW(render("G11.5", {3}), std::logic_error);
  EXPECT_THROW(render(R"("no items")", {1}), std::logic_error);
}

TEST(Layout, RejectsMalformedText) {
  for (const char* bad : {"3(I4", "I", "G11", R"("open)", "X", "Q5", "G11.0"}) {
    EXPECT_THROW(Layout{bad}, std::invalid_argument) << bad;
  }
}

TEST(ListWrite, LeadingBlankThenTexts) {
  Lines out;
  write_list(out, {" Name file does not exist"});
  write_list(out, {});
  write_list(out, {"a", "b"});
  EXPECT_EQ(out.lines, (V{"  Name file does not exist", " ", " ab"}));
}

}  // namespace
}  // namespace tal

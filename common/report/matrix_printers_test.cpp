/*
 * Checks the matrix and label printers line by line against literal expected output. CollectUnit
 * gathers the written lines, so a test can compare them whole or pick one by its index: the blank
 * line, the label lines, the rule, then the rows. The cases cover wrapping, padding in the stored
 * columns, print codes out of range, stops for narrow columns and prints without columns. Expected
 * strings are split at field borders to keep the column positions readable.
 */
#include "common/report/matrix_printers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/runtime/errors.hpp"
#include "tests/support/collect_unit.hpp"

namespace tal {
namespace {

using Lines = std::vector<std::string>;
using taltest::CollectUnit;

// The leading blank is the 1X of the rule's layout and is not counted in n.
std::string dots(size_t n) { return " " + std::string(n, '.'); }

// The leading dimension is 4 for 3 columns, so a wrong stride would bring a -999 into the print.
// The values cover both forms of G12.5: 0.001 lies below 0.1 and 123456 has more than five digits
// before the point, so both take an exponent, while 4, 2.5 and 99.5 are printed without one and
// followed by four blanks.
TEST(Uparpm, ThreeColumnsOfCodeEight) {
  const std::vector<std::string> names{"ALPHA     ", "BETA      ", "GAMMA     "};
  const int nd = 4;
  // Column k is printed as row k; the fourth element of each column is padding.
  const std::vector<double> a{4.0,  0.001,  -1.23456e-5, -999.0,  //
                              0.0,  2.5,    123456.0,    -999.0,  //
                              -0.5, 1.0e10, 99.5,        -999.0};
  CollectUnit out;
  UPARPM(out, a, 3, 8, names, nd);
  EXPECT_EQ(out.lines, (Lines{" ",
                              " "
                              "            "
                              "ALPHA     "
                              "   "
                              "BETA      "
                              "   "
                              "GAMMA     ",
                              dots(49),
                              " ALPHA     "
                              " "
                              "  4.0000    "
                              " "
                              " 1.00000E-03"
                              " "
                              "-1.23456E-05",
                              " BETA      "
                              " "
                              "  0.0000    "
                              " "
                              "  2.5000    "
                              " "
                              " 1.23456E+05",
                              " GAMMA     "
                              " "
                              "-0.50000    "
                              " "
                              " 1.00000E+10"
                              " "
                              "  99.500    "}));
  // The first name stands in page columns 14 to 23, over the value field 13 to 24.
  EXPECT_EQ(out.lines[1].find("ALPHA"), 13u);
  // Index 14 follows from 11 characters of blank and name, the blank before the field and two
  // blanks inside it.
  EXPECT_EQ(out.lines[3].find("4.0000"), 14u);
}

// Code 8 puts 5 values on a line, so 12 need three lines, for the labels as for each row.
TEST(Uparpm, TwelveColumnsWrapIntoThreeLabelLinesAndThreeLinesPerRow) {
  const int n = 12;
  std::vector<std::string> names;
  // The extra zero keeps the one-digit names at 10 characters, the width the label printer
  // expects.
  for (int k = 1; k <= n; ++k) names.push_back((k < 10 ? "P0" : "P") + std::to_string(k) + "       ");
  std::vector<double> a(static_cast<size_t>(n * n));
  // A value names its own place: 100 * row + position, so 1211 is the 11th value of row 12.
  for (int k = 1; k <= n; ++k)
    for (int i = 1; i <= n; ++i) a[static_cast<size_t>((i - 1) + (k - 1) * n)] = 100.0 * k + i;
  CollectUnit out;
  UPARPM(out, a, n, 8, names, n);
  // One blank line, three label lines, the rule and 12 rows of three lines.
  ASSERT_EQ(out.lines.size(), 1u + 3u + 1u + 36u);
  const std::string gap = "   ";
  EXPECT_EQ(out.lines[1],
            " "
            "            "
            "P01       " +
                gap + "P02       " + gap + "P03       " + gap + "P04       " + gap + "P05       ");
  EXPECT_EQ(out.lines[2],
            " "
            "            "
            "P06       " +
                gap + "P07       " + gap + "P08       " + gap + "P09       " + gap + "P10       ");
  EXPECT_EQ(out.lines[3],
            " "
            "            "
            "P11       " +
                gap + "P12       ");
  // The rule covers one full line of labels, not all 12 columns: 5 * 13 + 10 = 75.
  EXPECT_EQ(out.lines[4], dots(75));
  EXPECT_EQ(out.lines[5],
            " P01       "
            " "
            "  101.00    "
            " "
            "  102.00    "
            " "
            "  103.00    "
            " "
            "  104.00    "
            " "
            "  105.00    ");
  // Continuation lines have 11 blanks where the name stood, which keeps the values under those of
  // the first line.
  EXPECT_EQ(out.lines[6],
            "           "
            " "
            "  106.00    "
            " "
            "  107.00    "
            " "
            "  108.00    "
            " "
            "  109.00    "
            " "
            "  110.00    ");
  EXPECT_EQ(out.lines[7],
            "           "
            " "
            "  111.00    "
            " "
            "  112.00    ");
  // Row 12 starts at index 5 + 11 * 3 = 38, so its third line is 40, the last of the print.
  EXPECT_EQ(out.lines[40],
            "           "
            " "
            "  1211.0    "
            " "
            "  1212.0    ");
}

// Counts of 5 and 10 fill their last line exactly, where the colon in the layout has to end the
// row before the slash or a reversion opens another line. With 11 a single value is carried to a
// third line.
TEST(Uparpm, ARowFillingItsLastLineIsNotFollowedByAnEmptyLine) {
  struct Case {
    int nc;
    size_t lines_per_row;
    std::string last;
  };
  const std::string one =
      " "
      "  1.0000    ";
  const Case cases[] = {
      {5, 1, " P         " + one + one + one + one + one},
      {10, 2, "           " + one + one + one + one + one},
      {11, 3, "           " + one},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> names(static_cast<size_t>(c.nc), "P         ");
    const std::vector<double> a(static_cast<size_t>(c.nc * c.nc), 1.0);
    CollectUnit out;
    UPARPM(out, a, c.nc, 8, names, c.nc);
    const size_t label_lines = static_cast<size_t>((c.nc - 1) / 5 + 1);
    // The 2 stands for the blank line and the rule; 10 columns give 2 + 2 + 10 * 2 = 24 lines.
    EXPECT_EQ(out.lines.size(), 2 + label_lines + static_cast<size_t>(c.nc) * c.lines_per_row) << c.nc;
    EXPECT_EQ(out.lines.back(), c.last) << c.nc;
  }
}

// Checks both sides of the range, 0 and -3 below it and 11 above. Code 1 has columns of 11, so the
// rule is 2 * 11 + 10 = 32 dots, and -2.000E+06 fills its field of 10 completely.
TEST(Uparpm, CodesOutsideOneToTenActAsCodeOne) {
  const std::vector<std::string> names{"ALPHA     ", "BETA      "};
  const std::vector<double> a{1.5, -0.25, 1.0e-3, -2.0e6};
  const Lines code_one{" ",
                       " "
                       "           "
                       "ALPHA     "
                       " "
                       "BETA      ",
                       dots(32),
                       " ALPHA     "
                       " "
                       "  1.50    "
                       " "
                       "-0.250    ",
                       " BETA      "
                       " "
                       " 1.000E-03"
                       " "
                       "-2.000E+06"};
  for (int kprc : {1, 0, 11, -3}) {
    CollectUnit out;
    UPARPM(out, a, 2, kprc, names, 2);
    EXPECT_EQ(out.lines, code_one) << "KPRC = " << kprc;
  }
}

// At width 13 the 12-character names leave no spare column, so just one blank separates them. The
// ones on the diagonal show the order: the first value of row 1, but the sixth of row 6, on its
// continuation line.
TEST(Urespm, TwelveCharacterNamesAndThirteenColumnContinuation) {
  const int n = 6;
  std::vector<std::string> names;
  for (int k = 1; k <= n; ++k) names.push_back("OBS_" + std::to_string(k) + "       ");
  std::vector<float> a(static_cast<size_t>(n * n), -0.0625f);
  for (int k = 0; k < n; ++k) a[static_cast<size_t>(k + k * n)] = 1.0f;
  CollectUnit out;
  URESPM(out, a, n, 8, names, n);
  ASSERT_EQ(out.lines.size(), 1u + 2u + 1u + 12u);
  EXPECT_EQ(out.lines[0], " ");
  EXPECT_EQ(out.lines[1],
            " "
            "             "
            "OBS_1       "
            " "
            "OBS_2       "
            " "
            "OBS_3       "
            " "
            "OBS_4       "
            " "
            "OBS_5       ");
  EXPECT_EQ(out.lines[2],
            " "
            "             "
            "OBS_6       ");
  // Five columns of 13 and 12 extra dots make 77.
  EXPECT_EQ(out.lines[3], dots(77));
  // A negative value in the exponent form fills its twelve columns.
  EXPECT_EQ(out.lines[4],
            " OBS_1       "
            " "
            "  1.0000    "
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02");
  EXPECT_EQ(out.lines[5],
            "             "
            " "
            "-6.25000E-02");
  // Row 6 follows five rows of two lines, which start at index 4, so it begins at 4 + 10 = 14.
  EXPECT_EQ(out.lines[14],
            " OBS_6       "
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02"
            " "
            "-6.25000E-02");
  EXPECT_EQ(out.lines[15],
            "             "
            " "
            "  1.0000    ");
}

// These codes give columns of 11 or 12, below the 13 that 12-character names need; code 0 acts as
// code 1. The exact list of lines also shows that no label, rule or row follows the message.
TEST(Urespm, NarrowCodesStopAfterTheBlankLineAndTheMessage) {
  struct Case {
    int kprc;
    const char* ndig_line;
  };
  const Case cases[] = {
      {1, " NDIG = 11   MINCOLSP = 13"}, {2, " NDIG = 12   MINCOLSP = 13"}, {6, " NDIG = 11   MINCOLSP = 13"},
      {7, " NDIG = 12   MINCOLSP = 13"}, {0, " NDIG = 11   MINCOLSP = 13"},
  };
  const std::vector<std::string> names{"OBS_1       ", "OBS_2       "};
  const std::vector<float> a{1, 0, 0, 1};
  for (const auto& c : cases) {
    CollectUnit out;
    try {
      URESPM(out, a, 2, c.kprc, names, 2);
      // Records a failure without leaving the test, so the output check and the remaining codes
      // still run.
      ADD_FAILURE() << "no stop for code " << c.kprc;
    } catch (const StopRequest& stop) {
      EXPECT_EQ(stop.status, kStatusWrong);
      // The text goes to the unit as ordinary lines, and the exception carries none.
      EXPECT_FALSE(stop.has_message);
    }
    EXPECT_EQ(out.lines, (Lines{" ", " SPECIFIED FIELD WIDTH TOO SMALL FOR DID--STOP EXECUTION (UCOLLBL)", c.ndig_line}))
        << "code " << c.kprc;
  }
}

// A width of 10 is one short of the minimum, a 10-character name and one blank.
TEST(Ucollbl, FieldWidthBelowElevenStops) {
  const std::vector<std::string> names{"ALPHA     "};
  CollectUnit out;
  EXPECT_THROW(UCOLLBL(out, 1, 1, 0, 5, 10, names), StopRequest);
  EXPECT_EQ(out.lines, (Lines{" ", " SPECIFIED FIELD WIDTH TOO SMALL FOR PARNAM--STOP EXECUTION (UCOLLBL)",
                              " NDIG = 10   MINCOLSP = 11"}));
}

// Labels start from column 3, yet A3 stands in the first position, because places are counted from
// the first column on the line. The nsp of 2 lengthens the rule without moving the names.
TEST(Ucollbl, FirstColumnAndExtraDots) {
  const std::vector<std::string> names{"A1        ", "A2        ", "A3        ", "A4        "};
  CollectUnit out;
  UCOLLBL(out, 3, 4, 2, 5, 11, names);
  EXPECT_EQ(out.lines, (Lines{" ",
                              " "
                              "           "
                              "A3        "
                              " "
                              "A4        ",
                              dots(11 * 2 + 2 + 10)}));
}

// Twenty columns of 11 and 10 extra dots make 230, which the layout of 200 a line splits into 200
// and 30.
TEST(Ucollbl, RuleBeyondTwoHundredContinuesAfterABlank) {
  const std::vector<std::string> names(20, "N         ");
  CollectUnit out;
  UCOLLBL(out, 1, 20, 0, 20, 11, names);
  ASSERT_EQ(out.lines.size(), 4u);
  // The last name ends past the 130-column buffer and is printed whole.
  EXPECT_EQ(out.lines[1].size(), 1u + 11u + 19u * 11u + 10u);
  // The last name starts after the line's first blank, 11 more and 19 columns of 11: 1 + 11 + 209
  // = 221.
  EXPECT_EQ(out.lines[1].substr(221), "N         ");
  EXPECT_EQ(out.lines[2], dots(200));
  EXPECT_EQ(out.lines[3], dots(30));
}

// A negative count must act like zero: the column count is clamped, so the rule keeps its 10 or 12
// dots, and the row printers return before they touch the empty matrix or names.
TEST(Ucollbl, NoColumnsGiveAnEmptyLabelLineAndTheBareRule) {
  const std::vector<std::string> none;
  for (int nc : {0, -4}) {
    CollectUnit par;
    UPARPM(par, {}, nc, 8, none, 1);
    EXPECT_EQ(par.lines, (Lines{" ", " ", dots(10)})) << nc;
    CollectUnit res;
    URESPM(res, {}, nc, 8, none, 1);
    EXPECT_EQ(res.lines, (Lines{" ", " ", dots(12)})) << nc;
  }
}

}  // namespace
}  // namespace tal

/*
 * The table printers are checked against expected text written out blank by blank. Each test
 * prints small data to a CollectUnit and compares the collected lines, in full or, for the larger
 * tables, at chosen positions. Adjacent string literals join into one line, cut roughly at the
 * fields of the layout, and a comma starts the next line. The calls leave out the thread count, so
 * they run with the default of run_context(), and the expected lines must hold whatever that is.
 */
#include "common/report/printers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/collect_unit.hpp"

namespace tal {
namespace {

using Lines = std::vector<std::string>;
using taltest::CollectUnit;

// Padded to 12 characters. A name prints at its own length, so the padding is part of the expected
// lines and shortening a name here would shift every field after it.
const std::vector<std::string> kObs{"HEAD01      ", "HEAD02      ", "HEAD03      ", "HEAD04      ", "HEAD05      "};

// `n` is the count passed to the printer, not the length of the data; all cases share the same
// five values and names.
struct TwoPerLineCase {
  int n;
  Lines expected;
};

// With n = 5 there are three lines: 1 beside 4, 2 beside 5, and 3 alone. The four blanks that end
// a line belong to G11.5, which pads its fixed form; the 3X after the last value leaves nothing in
// the output.
TEST(PrtotB12, RunsDownTheLeftHalfThenTheRight) {
  const std::vector<float> val{1.0f, 2.5f, -3.0f, 0.0f, 12.5f};
  const TwoPerLineCase cases[] = {
      {0, {}},
      {1,
       {"   "
        "  1  HEAD01        1.0000    "}},
      {2,
       {"   "
        "  1  HEAD01        1.0000       "
        "  2  HEAD02        2.5000    "}},
      {5,
       {"   "
        "  1  HEAD01        1.0000       "
        "  4  HEAD04        0.0000    ",
        "   "
        "  2  HEAD02        2.5000       "
        "  5  HEAD05        12.500    ",
        "   "
        "  3  HEAD03       -3.0000    "}},
  };
  for (const auto& c : cases) {
    CollectUnit out;
    PRTOTB12(out, val, kObs, c.n);
    EXPECT_EQ(out.lines, c.expected) << "N = " << c.n;
  }
}

// Line index l pairs entry l+1 with entry l+1001, so the right half is all asterisks, while the
// left half overflows I3 only on the last line.
TEST(PrtotB10, EntryNumbersFromOneThousandDoNotFitI3) {
  const int n = 2000;
  std::vector<float> val(n, 1.0f);
  // Five significant digits give 0.50000 but 1.0000, so the first value starts one column further
  // left than the others.
  val[0] = 0.5f;
  std::vector<std::string> names(n, "PARAM     ");
  CollectUnit out;
  PRTOTB10(out, val, names, n);
  // An ASSERT, because the checks below index up to lines[999] and must not run on a shorter
  // result.
  ASSERT_EQ(out.lines.size(), 1000u);
  EXPECT_EQ(out.lines[0],
            "   "
            "  1  PARAM      0.50000       "
            "***  PARAM       1.0000    ");
  // Entries 999 and 1999: the last number that fits three columns, beside one that does not.
  EXPECT_EQ(out.lines[998],
            "   "
            "999  PARAM       1.0000       "
            "***  PARAM       1.0000    ");
  EXPECT_EQ(out.lines[999],
            "   "
            "***  PARAM       1.0000       "
            "***  PARAM       1.0000    ");
}

// Three entries make two lines, 1 beside 3 and then 2. The fixed form of G11.5 has seven columns:
// -0.50000 would need eight, so the optional zero before the point is dropped. 99999.7 rounds to
// 100000 at five digits, too large for the fixed form, and the exponent form then fills all eleven
// columns with no blanks after it.
TEST(PrtotA, FourColumnNumbersAndNarrowerMargins) {
  const std::vector<float> val{-0.5f, 1234.5f, 99999.7f};
  CollectUnit out;
  PRTOTA(out, val, kObs, 3);
  EXPECT_EQ(out.lines, (Lines{"  "
                              "   1  HEAD01       -.50000      "
                              "   3  HEAD03       0.10000E+06",
                              "  "
                              "   2  HEAD02        1234.5    "}));
}

TEST(PrtotD2, OnePairPerLine) {
  const std::vector<float> v1{1.0f, -2.0f};
  const std::vector<float> v2{0.0f, 0.099999999f};
  CollectUnit out;
  PRTOTD2(out, kObs, v1, v2, 2);
  EXPECT_EQ(out.lines, (Lines{"   "
                              "   1"
                              "   "
                              "HEAD01      "
                              "   "
                              " 1.0000    "
                              "   "
                              " 0.0000    ",
                              "   "
                              "   2"
                              "   "
                              "HEAD02      "
                              "   "
                              "-2.0000    "
                              "   "
                              "0.10000    "}));
}

// Seven entries at three per line give a step of three: 1 4 7, 2 5, 3 6. Each value equals its
// entry number, so a misplaced one is easy to see.
TEST(Prtot, VectorThreeEntriesPerLineDownTheColumns) {
  const std::vector<float> a{1, 2, 3, 4, 5, 6, 7};
  CollectUnit seven;
  PRTOT(seven, a, 7, 1, 7);
  EXPECT_EQ(seven.lines, (Lines{"   "
                                "   1       1.0000       "
                                "   4       4.0000       "
                                "   7       7.0000    ",
                                "   "
                                "   2       2.0000       "
                                "   5       5.0000    ",
                                "   "
                                "   3       3.0000       "
                                "   6       6.0000    "}));
  // Three entries fit on one line. The vector is the same seven values, which shows that nr, not
  // the length of the span, sets the count.
  CollectUnit three;
  PRTOT(three, a, 3, 1, 3);
  EXPECT_EQ(three.lines, (Lines{"   "
                                "   1       1.0000       "
                                "   2       2.0000       "
                                "   3       3.0000    "}));
}

// The value at row i, column j is 100*i + j, so a printed number tells where it came from: 1201 is
// row 12, column 1.
TEST(Prtot, MatrixInBlocksOfTenColumns) {
  const int n = 12, nd = 13;
  // nd is one more than the number of rows. The spare element at the foot of each column stays
  // -999, which would show up in a row if the printer stepped by nr instead of nd.
  std::vector<float> a(static_cast<size_t>(nd * n), -999.0f);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[static_cast<size_t>((i - 1) + (j - 1) * nd)] = float(100 * i + j);
  CollectUnit out;
  PRTOT(out, a, n, n, nd);
  // Two blocks of 14 lines each: the header, the blank line and twelve rows. The second block
  // therefore starts at index 14 and ends at 27.
  ASSERT_EQ(out.lines.size(), 28u);
  EXPECT_EQ(out.lines[0],
            "0"
            "           1"
            "           2"
            "           3"
            "           4"
            "           5"
            "           6"
            "           7"
            "           8"
            "           9"
            "          10");
  // This line holds one blank, unlike the empty line that opens a block of the named matrix
  // printers.
  EXPECT_EQ(out.lines[1], " ");
  EXPECT_EQ(out.lines[2],
            " "
            "   1"
            "  101.00    "
            "  102.00    "
            "  103.00    "
            "  104.00    "
            "  105.00    "
            "  106.00    "
            "  107.00    "
            "  108.00    "
            "  109.00    "
            "  110.00    ");
  // Four digits before the point leave one decimal, 1201.0, where row 1 has 101.00; both keep five
  // significant digits.
  EXPECT_EQ(out.lines[13],
            " "
            "  12"
            "  1201.0    "
            "  1202.0    "
            "  1203.0    "
            "  1204.0    "
            "  1205.0    "
            "  1206.0    "
            "  1207.0    "
            "  1208.0    "
            "  1209.0    "
            "  1210.0    ");
  // Only columns 11 and 12 remain, and the header ends after the last number instead of being
  // filled out to ten fields.
  EXPECT_EQ(out.lines[14],
            "0"
            "          11"
            "          12");
  EXPECT_EQ(out.lines[15], " ");
  EXPECT_EQ(out.lines[16],
            " "
            "   1"
            "  111.00    "
            "  112.00    ");
  EXPECT_EQ(out.lines[27],
            " "
            "  12"
            "  1211.0    "
            "  1212.0    ");
}

// Zero or negative counts of entries or columns give no line at all. The first call has no rows
// but a single column, so it takes the vector path; with several columns, zero rows would still
// print headings.
TEST(Prtot, NothingToPrint) {
  const std::vector<float> a{1, 2, 3};
  const std::vector<std::string> pars{"PAR_A     "};
  const std::function<void(OutputUnit&)> calls[] = {
      [&](OutputUnit& o) { PRTOT(o, a, 0, 1, 1); },
      [&](OutputUnit& o) { PRTOT(o, a, 3, 0, 3); },
      [&](OutputUnit& o) { PRTOT(o, a, 3, -2, 3); },
      [&](OutputUnit& o) { PRTOTA(o, a, kObs, 0); },
      [&](OutputUnit& o) { PRTOTD2(o, kObs, a, a, 0); },
      [&](OutputUnit& o) { PRTOTB10(o, a, pars, -1); },
      [&](OutputUnit& o) { PRTOTX(o, a, 1, 0, 1, kObs, pars); },
      [&](OutputUnit& o) { PRTOTD(o, a, 1, 0, 1, kObs, 0); },
  };
  // Every call gets a fresh unit, so lines from one cannot be blamed on another, and the index in
  // the message identifies the failing call.
  for (size_t k = 0; k < std::size(calls); ++k) {
    CollectUnit out;
    calls[k](out);
    EXPECT_TRUE(out.lines.empty()) << "call " << k;
  }
}

// Seven columns split into blocks of five and two, and the row labels are repeated in the second
// block.
TEST(PrtotX, BlocksOfFiveColumnsEachAfterAnEmptyLine) {
  const int nd = 3;
  // The second row goes through the forms of G12.5. With one column more than G11.5, -0.50000
  // keeps its zero; 0.001 lies below 0.1 and 12345600 has more than five digits before the point,
  // so both take the exponent form.
  const float rows[2][7] = {{1, 2, 3, 4, 5, 6, 7}, {0, -0.5f, 0.001f, 12345600.0f, 0.5f, 100, -2}};
  std::vector<float> a(static_cast<size_t>(nd * 7), -999.0f);
  // `rows` is written row by row for reading, while the printer expects columns, so the copy
  // places (i, j) at i + j*nd. The third element of each column stays -999 and must not appear.
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 2; ++i) a[static_cast<size_t>(i + j * nd)] = rows[i][j];
  const std::vector<std::string> cnam{"OBS_1       ", "OBS_2       ", "OBS_3       ", "OBS_4       ",
                                      "OBS_5       ", "OBS_6       ", "OBS_7       "};
  const std::vector<std::string> rnam{"PAR_A     ", "PAR_B     "};

  CollectUnit out;
  PRTOTX(out, a, 2, 7, nd, cnam, rnam);
  // The leading slash of the heading layout produces the empty string that opens each block.
  EXPECT_EQ(out.lines, (Lines{"",
                              " PARAMETER   "
                              "OBS_1       "
                              " "
                              "OBS_2       "
                              " "
                              "OBS_3       "
                              " "
                              "OBS_4       "
                              " "
                              "OBS_5       ",
                              " ----------  "
                              "------------"
                              " "
                              "------------"
                              " "
                              "------------"
                              " "
                              "------------"
                              " "
                              "------------",
                              " PAR_A       "
                              "  1.0000    "
                              " "
                              "  2.0000    "
                              " "
                              "  3.0000    "
                              " "
                              "  4.0000    "
                              " "
                              "  5.0000    ",
                              " PAR_B       "
                              "  0.0000    "
                              " "
                              "-0.50000    "
                              " "
                              " 0.10000E-02"
                              " "
                              " 0.12346E+08"
                              " "
                              " 0.50000    ",
                              "",
                              " PARAMETER   "
                              "OBS_6       "
                              " "
                              "OBS_7       ",
                              " ----------  "
                              "------------"
                              " "
                              "------------",
                              " PAR_A       "
                              "  6.0000    "
                              " "
                              "  7.0000    ",
                              " PAR_B       "
                              "  100.00    "
                              " "
                              " -2.0000    "}));

  // Zero rows still give both headings, three lines per block and six in all, and no value of `a`
  // is read.
  CollectUnit no_rows;
  PRTOTX(no_rows, a, 0, 7, nd, cnam, rnam);
  EXPECT_EQ(no_rows.lines, (Lines{"",
                                  " PARAMETER   "
                                  "OBS_1       "
                                  " "
                                  "OBS_2       "
                                  " "
                                  "OBS_3       "
                                  " "
                                  "OBS_4       "
                                  " "
                                  "OBS_5       ",
                                  " ----------  "
                                  "------------"
                                  " "
                                  "------------"
                                  " "
                                  "------------"
                                  " "
                                  "------------"
                                  " "
                                  "------------",
                                  "",
                                  " PARAMETER   "
                                  "OBS_6       "
                                  " "
                                  "OBS_7       ",
                                  " ----------  "
                                  "------------"
                                  " "
                                  "------------"}));
}

// With an offset of 3, rows and columns 1 and 2 take names[3] and names[4], Q1 and Q2. An H name
// in the output would mean the offset was lost.
TEST(PrtotD, OffsetSelectsTheNamesOfTheFullWeightBlock) {
  const std::vector<std::string> names{"H1          ", "H2          ", "H3          ", "Q1          ", "Q2          "};
  // Stored by columns: 1 and 3 form the first column, so the rows read 1 2 and 3 4. Swapped
  // indices would print 1 3 first.
  const std::vector<float> a{1, 3, 2, 4};
  CollectUnit out;
  PRTOTD(out, a, 2, 2, 2, names, 3);
  EXPECT_EQ(out.lines, (Lines{"",
                              " OBSERVATION  "
                              " Q1          "
                              " Q2          ",
                              " ------------ "
                              " ------------"
                              " ------------",
                              " Q1           "
                              "   1.0000    "
                              "   2.0000    ",
                              " Q2           "
                              "   3.0000    "
                              "   4.0000    "}));
}

// The pointers are 1-based and need not ascend: 3 then 1 selects K3 then K1 for rows and columns
// alike, and K2 does not appear.
TEST(PrtotP, PointersChooseTheNames) {
  const std::vector<std::string> names{"K1        ", "K2        ", "K3        "};
  const std::vector<std::int32_t> iptr{3, 1};
  const std::vector<float> a{1, 3, 2, 4};
  CollectUnit out;
  PRTOTP(out, a, 2, 2, 2, names, iptr);
  // In the heading the 10-character names start one column to the right of the 12-character rule
  // beneath them, since the layout puts two blanks before a name and one before a rule segment.
  EXPECT_EQ(out.lines, (Lines{"",
                              " PARAMETER  "
                              "  K3         "
                              "  K1        ",
                              " ---------- "
                              " ------------"
                              " ------------",
                              " K3         "
                              "   1.0000    "
                              "   2.0000    ",
                              " K1         "
                              "   3.0000    "
                              "   4.0000    "}));
}

}  // namespace
}  // namespace tal

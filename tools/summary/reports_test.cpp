#include "tools/summary/reports.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace summary {
namespace {

// Block I4 of one interval of a correction-factor report, with or without
// its line of XIPB.
std::string interval_block(int k, const char* name, const char* xipb, bool with_xipb) {
  char head[96];
  std::snprintf(head, sizeof head, "** CONFIDENCE INTERVAL NO. %3d, FOR %12s\n", k, name);
  std::string s = std::string(head) + "\n" +
                  " CORRECTION FACTOR XI FOR C. I. ------ =  2.3549    \n"
                  " CORRECTION FACTOR (CC) -------------- =  2.7696    \n\n";
  if (with_xipb) s += std::string(" BOUND FOR XI USING POS. VALUES (XIPB) = ") + xipb + "\n";
  s += " BOUND FOR XI USING NEG. VALUES (XINB) = 0.39209    \n\n\n";
  return s;
}

// A value missing from one interval's block is missing there: it is never
// the next interval's value.
TEST(CorrectionReport, AValueMissingFromABlockIsNotTakenFromTheNext) {
  taltest::TempDir dir;
  const std::string name = dir.write("r.#cf", interval_block(1, "P_R06C11", " 8.6338    ", false) +
                                                  interval_block(2, "P_R08C07", " 10.367    ", true));
  const CorrectionReport r = read_correction_report(ReportLines(name));
  ASSERT_EQ(r.intervals.size(), 2u);
  EXPECT_EQ(r.intervals[0].name, "P_R06C11");
  EXPECT_FALSE(r.intervals[0].XIPB.has_value()) << r.intervals[0].XIPB->text;
  ASSERT_TRUE(r.intervals[1].XIPB.has_value());
  EXPECT_EQ(r.intervals[1].XIPB->text, "10.367");
  // The values of the region are no interval's, and none is there.
  EXPECT_FALSE(r.CR.has_value());
  EXPECT_FALSE(r.intervals[0].VE.has_value());
}

// A table of the combined intrinsic nonlinearity of `n` intervals as
// vinta2-2k writes it: down the first column, then the second, the entry
// number I3 (asterisks from 1000 on).
std::string name_table(const char* heading, int n, int wrong_entry = 0) {
  std::string s = std::string(heading) + "\n      INTERVAL NO.       BMI          INTERVAL NO.       BMI\n";
  const int rows = (n + 1) / 2;
  const auto entry = [&](int k) {
    char e[64];
    const int shown = k == wrong_entry ? k + 1 : k;
    if (shown > 999) std::snprintf(e, sizeof e, "***  %12s %11s   ", ("I" + std::to_string(k)).c_str(), "1.0000");
    else
      std::snprintf(e, sizeof e, "%3d  %12s %11s   ", shown, ("I" + std::to_string(k)).c_str(),
                    (std::to_string(k) + ".00").c_str());
    return std::string(e);
  };
  for (int r = 1; r <= rows; ++r) {
    s += "   " + entry(r);
    if (rows + r <= n) s += entry(rows + r);
    s += "\n";
  }
  return s + "\n";
}

std::string be_tables(int n, int wrong_entry = 0) {
  return name_table("                COMBINED INTRINSIC NONLINEARITY", n, wrong_entry) +
         name_table("      COMBINED INTRINSIC NONLINEARITY AS IF F WERE LINEAR ", n) +
         name_table("      COMBINED INTRINSIC NONLINEARITY AS IF G WERE LINEAR ", n) +
         name_table("           COMBINED INTRINSIC NONLINEARITY - MAX. SUM", n) + " END OF VINTA4.DAT\n";
}

// From interval 1000 on the entry numbers do not fit their field: the
// intervals are taken by their place in the table.
TEST(NonlinearityReport, IntervalsByTheirPlaceBeyondWhatTheNumbersPrint) {
  taltest::TempDir dir;
  const int n = 1003;
  const NonlinearityReport r = read_nonlinearity_report(ReportLines(dir.write("r.#be", be_tables(n))), n);
  ASSERT_EQ(r.intervals.size(), static_cast<size_t>(n));
  EXPECT_TRUE(r.intervals_ended);
  for (int k : {1, 502, 503, 999, 1000, 1003}) {
    EXPECT_EQ(r.intervals[static_cast<size_t>(k - 1)].name, "I" + std::to_string(k));
    ASSERT_TRUE(r.intervals[static_cast<size_t>(k - 1)].BMF0.has_value()) << k;
  }
  EXPECT_EQ(r.intervals[998].BMI->text, "999.00");
}

// A number that the report could print and that is not the entry's place
// is a damaged table: a failed read naming the line and the columns.
TEST(NonlinearityReport, AnEntryNumberOutOfPlaceIsAFailedRead) {
  taltest::TempDir dir;
  const std::string name = dir.write("r.#be", be_tables(7, 6));
  try {
    read_nonlinearity_report(ReportLines(name), 7);
    FAIL() << "no failed read";
  } catch (const tal::FileError& e) {
    EXPECT_EQ(e.line(), 4);  // entry 6: second column of the second row
    EXPECT_EQ(e.first_col(), 36);
    EXPECT_NE(std::string(e.what()).find("not entry number 6"), std::string::npos) << e.what();
  }
}

// A count too wide for its field in the report: the stale message gives
// the count of the data sets, not its asterisks.
TEST(StaleReason, GivesAWideCountInFull) {
  taltest::TempDir dir;
  const std::string name = dir.write("r.#be", " NUMBER OF ESTIMATED PARAMETERS...................:    5\n");
  vinta::Header h;
  h.NPAR = 123456;
  EXPECT_EQ(stale_reason(ReportLines(name), nonlinearity_echo(h, 1, nullptr)),
            "its NPAR is 5 (line 1), the data sets give 123456");
}

// Lines asked for by their number: in order, going back, past the end.
TEST(ReportLines, LinesByNumberInAnyOrder) {
  taltest::TempDir dir;
  const ReportLines rep(dir.write("r.txt", "one\ntwo\nthree\n"));
  EXPECT_EQ(rep.size(), 3);
  EXPECT_EQ(rep.line(0), "one");
  EXPECT_EQ(rep.line(2), "three");
  EXPECT_EQ(rep.line(1), "two");
  EXPECT_EQ(rep.line(3), "");
  EXPECT_EQ(rep.line(-1), "");
}

// Data sets without intervals and a report with them: the report is of
// other data sets (the counts of the regression alone would match).
TEST(StaleReason, IntervalsInTheReportOfDataSetsWithout) {
  drumel::Header h;
  h.NPAR = 5, h.NOBS = 34, h.NQT = 4, h.VARC = 0.5, h.EC = 0.2f, h.ITRANS = 0;
  drumel::IntervalHeader none;
  std::string report;
  for (const Echo& e : correction_echo(h, none)) {
    if (e.absent) continue;
    report += e.label + std::string(static_cast<size_t>(e.width) - e.expected.size(), ' ') + e.expected + "\n";
  }
  taltest::TempDir dir;
  EXPECT_EQ(stale_reason(ReportLines(dir.write("own.#cf", report)), correction_echo(h, none)), "");
  const std::string with = report + "\n TOTAL NUMBER OF INTERVALS (NOINT)......................:    7\n";
  EXPECT_EQ(stale_reason(ReportLines(dir.write("other.#cf", with)), correction_echo(h, none)),
            "its NOINT is 7 (line 11), the data sets give no intervals");
}

}  // namespace
}  // namespace summary

// Whole runs of the correction-factor program on small hand-made data sets.
//
// The base case has one parameter and five heads with unit weights and
// sensitivities x = (2, 1, 1, 1, 1), so |x|^2 = 8 and the hat matrix is
// x x' / 8 with entries 4/8, 2/8 and 1/8: trace 1, sum 36/8, so DFU = 4 and
// DFC = 0.5 exactly; VARC = 2. An interval with sensitivity z has
// Q = z x / 8, VE = z^2 / 8, SPOS = z 6/8 and SNEG = 0. With V = I: B = 1,
// A = 1, C = 0, FAC = 1, CR = 1, and Q'VQ = VE, so XI = 1 for a confidence
// interval.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/dense.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::has;
using taltest::right;

using taltest::RunResult;
using taltest::TempDir;

// Values right-justified in fields of width w.
std::string fields(size_t w, const std::vector<std::string>& values) {
  std::string s;
  for (const std::string& v : values) s += right(v, w);
  // The newline makes each call one whole line of the data set, so a record that spans several
  // lines takes one call per line.
  return s + "\n";
}

// One complete data set, held as pieces of text. The defaults form the base case and a test
// overwrites only what it varies. Nothing here ties the counts to the text blocks: a test that
// changes npar, nobs, nqt, npri, nprf or the interval counts must also supply names, weights,
// sensitivities and matrix rows to match, unless it wants the run to fail.
struct Case {
  int npar = 1, nobs = 5, nqt = 0, npri = 0, nprf = 0;
  // Kept as text so that a test decides the exact characters in the field, such as "-0.5" or "5",
  // and not a number formatter.
  std::string varc = "2.0", ec = "0.0", itrans = "1";
  std::string names = "PAR1\n";
  // Names stand 13 columns apart, 12 for the name and one blank, while the parameter names above
  // stand 11 apart. Both strings carry their own newline.
  std::string obs_names = "h1           h2           h3           h4           h5\n";
  // Groups 4 to 9.
  std::string weights_and_sensitivities = fields(15, {"1.0", "1.0", "1.0", "1.0", "1.0"}) + fields(13, {"2.0"}) +
                                          fields(13, {"1.0"}) + fields(13, {"1.0"}) + fields(13, {"1.0"}) +
                                          fields(13, {"1.0"});
  // In the order in which the report lists them: NOINT, NHI, NQI, NPI, the interval type and the
  // switch for differences. With NOINT = 0 no names, weights or sensitivities follow.
  std::string intervals = fields(10, {"0", "0", "0", "0", "1", "0"});                // groups 10 to 13
  // Written in several Fortran list-directed forms on purpose of coverage: blanks and commas as
  // separators, repeat counts such as 3*0, a row continued on the next line, and 4*, which stands
  // for four null values. Those four must come out as 0 for the last row to be 0 0 0 0 1.
  std::string covariance = "1 0 0 0 0\n0,1,0,0,0\n2*0 1\n 2*0\n3*0,1,0\n4*, 1.0\n";  // group 14: the identity
  std::string moments;                                                               // group 15

  // Joins the pieces in the order of the groups. The first line holds five counts of 10 columns
  // each; cutting at column 50 drops the newline that fields() adds, so that VARC, EC and ITRANS
  // follow on the same line in columns 51-64, 65-78 and 79-88.
  std::string text() const {
    return fields(10, {std::to_string(npar), std::to_string(nobs), std::to_string(nqt), std::to_string(npri),
                       std::to_string(nprf)})
               .substr(0, 50) +
           right(varc, 14) + right(ec, 14) + right(itrans, 10) + "\n" + names + obs_names + weights_and_sensitivities +
           intervals + covariance + moments;
  }
};

// A line of the two-per-line tables of weights and moments holding one
// entry: number, 12-character name and value.
std::string table_entry(int k, const std::string& name, const std::string& value) {
  // The name is padded to exactly 12 characters, and a longer one would be cut. The value must be
  // passed with its leading and trailing blanks, because callers compare the result with the
  // report character by character.
  std::string padded = name;
  padded.resize(12, ' ');
  return right(std::to_string(k), 6) + "  " + padded + " " + value;
}

// One interval of the base case, with sensitivity z and square-root weight wg.
std::string one_interval(const std::string& ityp, const std::string& z, const std::string& wg) {
  // Gives groups 10 to 13 for NOINT = NHI = 1. The last line holds a single sensitivity, so the
  // result fits only a data set with npar = 1.
  return fields(10, {"1", "1", "0", "0", ityp, "0"}) + "g1\n" + fields(15, {wg}) + fields(13, {z});
}

// Each test gets its own fixture object and so its own directory. Runs within one test share that
// directory and rewrite the same files, so report() must be called before the next run() if the
// earlier report is still needed.
class Drumel : public ::testing::Test {
 protected:
  RunResult run(const Case& c) { return run_text(c.text()); }
  // The program gets only run.nam as its argument. That file lists run.obs, whose one line is the
  // word case, and the data set and the report both carry that word as base name: case._cf is read
  // and case.#cf is written. The three names have to change together.
  RunResult run_text(const std::string& cf) {
    dir.write("run.nam", "OBS 8 run.obs\n");
    dir.write("run.obs", "case\n");
    dir.write("case._cf", cf);
    return taltest::run_program(DRUMEL_EXE, dir, {"run.nam"}, "");
  }
  // Also used after runs that end with status 1 or 2, since the report then still holds what was
  // written before the stop.
  std::string report() const { return dir.read("case.#cf"); }
  TempDir dir;
};

// Compared as the very start of the report, so the blanks after the date and the closing empty
// line count.
const std::string kTitle =
    "                                   DRUMEL-2k\n"
    "\n"
    "                TALVERN-2000 POST-PROCESSING PROGRAM TO CALCULATE\n"
    " CORRECTION FACTORS FOR CONFIDENCE REGION AND CONFIDENCE AND PREDICTION INTERVALS\n"
    "                             Version 1.0.0 31/10/2003                        \n"
    "\n";

// Ends after its own line. What follows supplies its own blank lines: region_exact() when the
// covariance matrix is used, region_bounds() directly when it is not.
const std::string kRegionHeading = "\n\n\n ****** CORRECTION FACTOR COMPUTED FOR CONFIDENCE REGION\n";

// The block computed from the covariance matrix. Each value is passed as its full 11 printed
// characters: five significant digits followed by the four blanks that Fortran G editing keeps
// free for an exponent, as in " 1.0000    " or "0.50000    ".
std::string region_exact(const std::string& a, const std::string& b, const std::string& c, const std::string& fac,
                         const std::string& cr) {
  return "\n\n CORRECTION FACTOR FOR N-P (A) ---- = " + a + "\n SCALING FACTOR (B) --------------- = " + b +
         "\n EFFECTIVE CORRELATION (C) -------- = " + c + "\n (N-P)/(N-A*P) VALUE (FAC) -------- = " + fac +
         "\n CORRECTION FACTOR (CR) ----------- = " + cr + "\n";
}

// The block that needs no covariance matrix: it follows from EC and the hat matrix alone, with CRB
// = (EC (DFU - DFC) + P) FACB / P, P being the number of parameters. It is therefore expected with
// ITRANS = 1 and with ITRANS = 0.
std::string region_bounds(const std::string& dfb, const std::string& facb, const std::string& crb) {
  return "\n\n APPROXIMATE N-A*P VALUE (DFB) ---- = " + dfb + "\n APPROX. (N-P)/(N-A*P) VALUE (FACB) = " + facb +
         "\n APPROXIMATE BOUND FOR CR (CRB) --- = " + crb + "\n";
}

// kind is "CC" for confidence and "CP" for prediction intervals and appears twice in the last
// line, the second time with a B added. ve is the printed value, already multiplied by VARC: VE =
// 1/8 with VARC = 2 is passed as 0.25. The two XI bounds are passed after division by VE + VP,
// where VP is 0 for a confidence interval.
std::string interval_bounds(const char* kind, const std::string& ve, const std::string& xipb, const std::string& xinb,
                            const std::string& bound) {
  return std::string("\n ESTIMATED VARIANCE OF PREDICTION (VE) = ") + ve +
         "\n BOUND FOR XI USING POS. VALUES (XIPB) = " + xipb + "\n BOUND FOR XI USING NEG. VALUES (XINB) = " + xinb +
         "\n APPROXIMATE BOUND FOR " + kind + " (" + kind + "B) ------ = " + bound + "\n";
}

// Checks the report from three sides: its exact beginning, the region blocks up to the interval
// heading, and its exact end. The tables in between are tested only for the line of the interval
// weight.
TEST_F(Drumel, IdentityCovarianceGivesUnitFactors) {
  Case c;
  // The weight 5.0 is deliberately not 0, so that the check at the end can tell a weight shown as
  // 0 from one that is merely echoed.
  c.intervals = one_interval("1", "1.0", "5.0");
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected = kTitle +
                               " NUMBER OF ESTIMATED PARAMETERS...................:    1\n"
                               " NUMBER OF HEAD OBSERVATIONS......................:    5\n"
                               " NUMBER OF ALL OTHER OBSERVATIONS.................:    0\n"
                               " TOTAL NUMBER OF OBSERVATIONS.....................:    5\n"
                               "\n"
                               " NUMBER OF PRIOR-INFORMATION EQUATIONS............:    0\n"
                               " NUMBER OF PRIOR INFORMATION W/ FULL WEIGHT MATRIX:    0\n"
                               " CALCULATED ERROR VARIANCE........................:  2.0000    \n"
                               "\n"
                               " EFFECTIVE CORRELATION (EC).......................:  0.0000    \n"
                               "\n"
                               " TRANSFORM WITH OBS. COV. MATRIX? (YES,NO)=(1,0)..:    1\n"
                               "\n"
                               "\n"
                               "           SQUARE-ROOT OF WEIGHTS FOR SAMPLE INFORMATION\n"
                               "    NO. OBSERVATION      W          NO. OBSERVATION      W\n"
                               "  HEADS:\n";
  const std::string rep = report();
  EXPECT_EQ(rep.substr(0, expected.size()), expected);
  // EC = 0: DFB = DFU + DFP = 4, FACB = 1, CRB = 1; the interval has VE = 1/8,
  // printed times VARC, XIPB = (6/8)^2 / VE = 4.5, XINB = 0, CCB = FACB.
  const std::string tail = kRegionHeading +
                           region_exact(" 1.0000    ", " 1.0000    ", " 0.0000    ", " 1.0000    ", " 1.0000    ") +
                           region_bounds(" 4.0000    ", " 1.0000    ", " 1.0000    ") +
                           "\n\n\n ****** CORRECTION FACTORS COMPUTED FOR CONFIDENCE INTERVALS\n";
  EXPECT_TRUE(has(rep, tail)) << rep;
  const std::string interval =
      "\n\n** CONFIDENCE INTERVAL NO.   1, FOR g1          \n"
      "\n CORRECTION FACTOR XI FOR C. I. ------ =  1.0000    \n"
      " CORRECTION FACTOR (CC) -------------- =  1.0000    \n" +
      interval_bounds("CC", "0.25000    ", " 4.5000    ", " 0.0000    ", " 1.0000    ");
  // The sizes are unsigned: for a report shorter than the expected tail the subtraction below
  // would wrap around and substr would throw, hiding the real failure. The other tail comparisons
  // have the same guard.
  ASSERT_GE(rep.size(), interval.size());
  EXPECT_EQ(rep.substr(rep.size() - interval.size()), interval);
  // A confidence interval's weight is shown as 0.
  EXPECT_TRUE(has(rep, "\n" + table_entry(1, "g1", " 0.0000    ") + "\n")) << rep;
}

TEST_F(Drumel, EffectiveCorrelationResetsAndTheirNotes) {
  struct Row {
    const char* ec;
    const char* line;
  };
  // Covers both sides of the accepted range 0 to 1. The limit 1.0 itself must be kept without a
  // note, and the base case does the same for 0.0; values outside on either side become 0.8, and
  // the note tells which limit was broken.
  const Row rows[] = {
      {"-0.5",
       " EFFECTIVE CORRELATION (EC).......................: 0.80000    (WAS RESET BECAUSE IN INPUT FILE EC<0.0)\n"},
      {"1.0", " EFFECTIVE CORRELATION (EC).......................:  1.0000    \n"},
      {"1.2",
       " EFFECTIVE CORRELATION (EC).......................: 0.80000    (WAS RESET BECAUSE IN INPUT FILE EC>1.0)\n"},
  };
  for (const Row& row : rows) {
    Case c;
    c.ec = row.ec;
    RunResult r = run(c);
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline in front and the extra one behind pin the whole line and the empty line after
    // it, so a note added to the accepted value 1.0 would fail.
    EXPECT_TRUE(has(report(), "\n" + std::string(row.line) + "\n")) << row.ec << "\n" << report();
  }
  // EC = 0.8 (reset): DFB = 0.2 x 4 + 0.8 x 0.5 = 1.2, FACB = 4 / 1.2,
  // CRB = (0.8 x 3.5 + 1) x FACB = 3.8 x 10 / 3.
  Case c;
  c.ec = "-0.5";
  ASSERT_EQ(run(c).status, 0);
  EXPECT_TRUE(has(report(), region_bounds(" 1.2000    ", " 3.3333    ", " 12.667    "))) << report();
  // EC = 1: DFB = DFC + DFP = 0.5, FACB = 8, CRB = (3.5 + 1) x 8 = 36.
  c.ec = "1.0";
  // Only EC differs from the run before; the data set and the report are rewritten in the same
  // directory.
  ASSERT_EQ(run(c).status, 0);
  EXPECT_TRUE(has(report(), region_bounds("0.50000    ", " 8.0000    ", " 36.000    "))) << report();
}

TEST_F(Drumel, TransformSwitchIsReducedToOneOrZero) {
  Case on;
  // Any agreement with the base case shows that 5 acts as 1: the line prints 1 and the block that
  // needs the matrix appears.
  on.itrans = "5";
  ASSERT_EQ(run(on).status, 0);
  const std::string with_v = report();
  EXPECT_TRUE(has(with_v, " TRANSFORM WITH OBS. COV. MATRIX? (YES,NO)=(1,0)..:    1\n"));
  EXPECT_TRUE(has(with_v, kRegionHeading +
                              region_exact(" 1.0000    ", " 1.0000    ", " 0.0000    ", " 1.0000    ", " 1.0000    ")));

  Case off;
  off.itrans = "-1";
  // With ITRANS = 0 the run must not try to read group 14. If it did, it would meet the end of the
  // file, which gives status 2, and the status check below would fail.
  off.covariance = "";  // no matrix in the file
  RunResult r = run(off);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  EXPECT_TRUE(has(rep, " TRANSFORM WITH OBS. COV. MATRIX? (YES,NO)=(1,0)..:    0\n"));
  // No R1: the heading is followed by R2, which ends the report (no intervals).
  const std::string tail = kRegionHeading + region_bounds(" 4.0000    ", " 1.0000    ", " 1.0000    ");
  ASSERT_GE(rep.size(), tail.size());
  EXPECT_EQ(rep.substr(rep.size() - tail.size()), tail);
}

// The default Case has NOINT = 0. Requiring the region blocks to be the very end of the report
// shows that no interval heading is printed for it.
TEST_F(Drumel, NoIntervalsEndsWithTheRegionBlocks) {
  RunResult r = run(Case{});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tail = region_exact(" 1.0000    ", " 1.0000    ", " 0.0000    ", " 1.0000    ", " 1.0000    ") +
                           region_bounds(" 4.0000    ", " 1.0000    ", " 1.0000    ");
  const std::string rep = report();
  ASSERT_GE(rep.size(), tail.size());
  EXPECT_EQ(rep.substr(rep.size() - tail.size()), tail);
}

TEST_F(Drumel, PredictionIntervalWithoutCovarianceUsesTheIntervalWeight) {
  // WG = 2 gives VP = 0.25. EC = 0.5: DFB = 2 + 0.25 = 2.25, FACB = 16/9,
  // CRB = (1.75 + 1) FACB = 44/9. VE = 1/8, SPOS = 3/4, r = 1/2, SNEG = 0:
  // XIPB = 9/16 / (3/8) = 1.5, XINB = VP / (3/8) = 2/3,
  // CPB = (3/8 x 1/2 + 9/16 x 1/2) FACB / (3/8) = 1.25 FACB = 20/9.
  Case c;
  // Without the matrix there are no moments to read either, so VP has to come from the interval
  // weight as 1/WG^2.
  c.itrans = "0";
  c.ec = "0.5";
  c.covariance = "";
  c.intervals = one_interval("2", "1.0", "2.0");
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tail = kRegionHeading + region_bounds(" 2.2500    ", " 1.7778    ", " 4.8889    ") +
                           "\n\n\n ****** CORRECTION FACTORS COMPUTED FOR PREDICTION INTERVALS\n";
  const std::string rep = report();
  EXPECT_TRUE(has(rep, tail)) << rep;
  // A prediction interval shows the weight it was given, unlike a confidence interval, whose
  // weight is printed as 0.
  EXPECT_TRUE(has(rep, "\n" + table_entry(1, "g1", " 2.0000    ") + "\n")) << rep;
  // The bounds follow the interval's heading directly: the lines for XI and CP need the covariance
  // matrix and must be absent here. A test on the exact end of the report catches them if they
  // appear.
  const std::string interval = "\n\n** PREDICTION INTERVAL NO.   1, FOR g1          \n" +
                               interval_bounds("CP", "0.25000    ", " 1.5000    ", "0.66667    ", " 2.2222    ");
  ASSERT_GE(rep.size(), interval.size());
  EXPECT_EQ(rep.substr(rep.size() - interval.size()), interval);
}

TEST_F(Drumel, PredictionIntervalsReadTheirMomentsOneByOne) {
  // Two prediction intervals, z = 1 and z = 2, WG = 2, V = I, EC = 0.5.
  // Interval 1: VP = 0.5, CP = (0.1, 0, ...): Q'CP = 0.25 x 0.1,
  //   XI = ((1/8 - 0.05) + 0.5) / (1/4 + 1/8) = 23/15, CPF = XI;
  //   XINB = VP, XIPB = 9/16: normalized by 5/8 to 0.9 and 0.8;
  //   CPB = (5/8 x 1/2 + 9/16 x 1/2) x 16/9 / (5/8) = 0.95 x 16/9.
  // Interval 2: Q = x/4, VE = 1/2, VP = 1, CP(5) = 0.2: Q'CP = 0.05,
  //   XI = (0.4 + 1) / 0.75 = 28/15; SPOS = 1.5, r = 1: XIPB = 2.25/1.5,
  //   XINB = 1/1.5; CPB = (1.5/2 + 2.25/2) x 16/9 / 1.5 = 20/9.
  Case c;
  c.ec = "0.5";
  c.intervals = fields(10, {"2", "2", "0", "0", "2", "1"}) + "g1           g2\n" + fields(15, {"2.0", "2.0"}) +
                fields(13, {"1.0"}) + fields(13, {"2.0"});
  // Each interval takes six values, VP and one CP for each of the five observations. The first set
  // runs over two lines; the second is complete after 1 + 4 + 1 values, and the words behind it
  // would be a read error if the reading went on to them.
  c.moments = "0.5 0.1 0 0\n 0 0\n1.0, 4*0, 0.2 and what follows is not read\n";
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  const std::string counts =
      "\n\n\n ****** CORRECTION FACTORS COMPUTED FOR PREDICTION INTERVALS\n"
      "\n\n TOTAL NUMBER OF INTERVALS (NOINT)......................:    2\n"
      " NUMBER OF INTERVALS FOR HEAD (NHI).....................:    2\n"
      " NUMBER OF INTERVALS FOR HEAD DEPENDENT FLOWS (NQI).....:    0\n"
      " NUMBER OF INTERVALS FOR PARAMETERS (NPI)...............:    0\n"
      " INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:    2\n"
      " HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:    1\n";
  // Must stop the test on failure, because the positions taken next are counted from where this
  // text was found.
  ASSERT_TRUE(has(rep, counts)) << rep;
  // The interval weights and sensitivities, echoed after reading (P8, P9) and
  // again at the head of the interval part (I2, I3).
  const std::string weights_heading =
      "\n           SQUARE-ROOT OF WEIGHTS FOR INTERVALS\n"
      "    NO.   INTERVAL       W          NO.   INTERVAL       W\n";
  // find() gives the first occurrence, which is the echo made right after reading; the one at the
  // head of the interval part lies behind the counts. The order check against the region heading
  // confirms that p8 is the early one.
  const size_t p8 = rep.find(weights_heading), i0 = rep.find(counts);
  const size_t i2 = i0 + counts.size(), i4 = rep.find("\n\n** PREDICTION INTERVAL NO.   1");
  ASSERT_LT(p8, rep.find(kRegionHeading));
  EXPECT_EQ(rep.substr(i2, weights_heading.size()), weights_heading);
  // The text from i2 to i4 is the whole second echo, weights and sensitivities. The same number of
  // characters from p8 must be identical, so both echoes are compared without spelling out the
  // sensitivity table.
  EXPECT_EQ(rep.substr(p8, i4 - i2), rep.substr(i2, i4 - i2));
  // The second entry on a line is written as three blanks and a number 3 wide. Together they fill
  // the same 6 columns as the number of the first entry.
  EXPECT_TRUE(has(rep, weights_heading + table_entry(1, "g1", " 2.0000    ") + "   " +
                           table_entry(2, "g2", " 2.0000    ").substr(3) +
                           "\n\n SENSITIVITIES FOR OPTIMUM PARAMETERS\n"))
      << rep;
  const std::string first =
      "\n\n** PREDICTION INTERVAL NO.   1, FOR g1          \n"
      "\n TRUE DIAGONAL PREDICTION SECOND MOMENT (VP) = 0.50000    \n"
      "\n               TRUE OFF-DIAGONAL PREDICTION SECOND MOMENTS\n"
      "   NO.          CP         NO.          CP         NO.          CP\n";
  EXPECT_TRUE(has(rep, first)) << rep;
  // The pattern ends in two blanks and not in a newline because this table puts three entries on a
  // line, so another one follows h1.
  EXPECT_TRUE(has(rep, "\n" + table_entry(1, "h1", "0.10000    ") + "  ")) << rep;
  // The pattern runs from the results of interval 1 into the heading and VP of interval 2. That
  // fixes the order of work: the second set of moments is shown only after the first interval is
  // finished.
  EXPECT_TRUE(has(rep,
                  "\n CORRECTION FACTOR XI FOR P. I. ------ =  1.5333    \n"
                  " CORRECTION FACTOR (CP) -------------- =  1.5333    \n" +
                      interval_bounds("CP", "0.25000    ", "0.90000    ", "0.80000    ", " 1.6889    ") +
                      "\n\n** PREDICTION INTERVAL NO.   2, FOR g2          \n"
                      "\n TRUE DIAGONAL PREDICTION SECOND MOMENT (VP) =  1.0000    \n"))
      << rep;
  const std::string second =
      "\n CORRECTION FACTOR XI FOR P. I. ------ =  1.8667    \n"
      " CORRECTION FACTOR (CP) -------------- =  1.8667    \n" +
      interval_bounds("CP", " 1.0000    ", " 1.5000    ", "0.66667    ", " 2.2222    ");
  ASSERT_GE(rep.size(), second.size());
  EXPECT_EQ(rep.substr(rep.size() - second.size()), second);
}

TEST_F(Drumel, DivisionsByZeroArePrintedAndTheRunGoesOn) {
  // An interval without sensitivity has VE = 0 and Q'VQ = 0: XI = 0/0; the
  // next interval is computed as usual.
  Case c;
  // Both intervals are confidence intervals. The first has z = 0, hence Q = 0, and the second is
  // the interval of the base case, so its factor must be 1 again and not be touched by the NaN
  // before it.
  c.intervals = fields(10, {"2", "2", "0", "0", "1", "0"}) + "g1           g2\n" + fields(15, {"1.0", "1.0"}) +
                fields(13, {"0.0"}) + fields(13, {"1.0"});
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(report(),
                  "** CONFIDENCE INTERVAL NO.   1, FOR g1          \n"
                  "\n CORRECTION FACTOR XI FOR C. I. ------ =         NaN\n"
                  " CORRECTION FACTOR (CC) -------------- =         NaN\n"))
      << report();
  EXPECT_TRUE(has(report(),
                  "** CONFIDENCE INTERVAL NO.   2, FOR g2          \n"
                  "\n CORRECTION FACTOR XI FOR C. I. ------ =  1.0000    \n"))
      << report();

  // A prediction interval of weight 0 without the covariance matrix: VP = 1/0.
  c.itrans = "0";
  c.covariance = "";
  // The three expected values follow from an infinite VP. XIPB is the finite 9/16 over infinity,
  // which is 0; XINB is infinity over infinity, which is NaN; and CPB has VP both above and below
  // the line, so it is NaN too.
  c.intervals = one_interval("2", "1.0", "0.0");
  r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(report(),
                  " BOUND FOR XI USING POS. VALUES (XIPB) =  0.0000    \n"
                  " BOUND FOR XI USING NEG. VALUES (XINB) =         NaN\n"
                  " APPROXIMATE BOUND FOR CP (CPB) ------ =         NaN\n"))
      << report();
}

TEST_F(Drumel, OptionalEchoBlocksFollowTheCounts) {
  // No heads: three other observations with WQ = 2 I (so the weighted
  // sensitivities are 2 x), one prior equation, and three full-weight-matrix
  // prior equations on parameters 3, 1 and 2.
  Case c;
  c.npar = 3;
  c.nobs = 3;
  // Equal to nobs, which leaves no heads: the line of head weights is missing from the data set
  // and the HEADS part from the report.
  c.nqt = 3;
  c.npri = 1;
  c.nprf = 3;
  c.itrans = "0";
  c.covariance = "";
  c.names = "PAR1       PAR2       PAR3\n";
  c.obs_names = "q1           q2           q3\n";
  // In order: three rows of WQ, three rows of sensitivities, one prior equation with coefficients
  // 1, 1, 0 and square-root weight 3, the parameter numbers 3, 1, 2, and the three rows of their
  // weight matrix. The fields are 15, 13 or 10 columns wide depending on the group.
  c.weights_and_sensitivities =
      fields(15, {"2.0", "0.0", "0.0"}) + fields(15, {"0.0", "2.0", "0.0"}) + fields(15, {"0.0", "0.0", "2.0"}) +
      fields(13, {"1.0", "0.0", "0.0"}) + fields(13, {"0.0", "1.0", "0.0"}) + fields(13, {"0.0", "0.0", "1.0"}) +
      fields(15, {"1.0", "1.0", "0.0", "3.0"}) + fields(10, {"3", "1", "2"}) + fields(13, {"1.0", "0.0", "0.0"}) +
      fields(13, {"0.0", "1.0", "0.0"}) + fields(13, {"0.0", "0.0", "1.0"});
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  // The column heading must be followed at once by the part for the full weight matrix, with
  // nothing for the absent heads between them.
  EXPECT_TRUE(has(rep,
                  "    NO. OBSERVATION      W          NO. OBSERVATION      W\n"
                  "\n OBSERVATIONS WITH A FULL WEIGHT MATRIX:\n"))
      << rep;
  EXPECT_FALSE(has(rep, "HEADS:"));
  EXPECT_TRUE(has(rep, "\n MULTIPLE PRIOR NUMBER  1, SQUARE-ROOT OF WEIGHT=  3.00    \n")) << rep;
  // The names appear in the order 3, 1, 2 of the data set and not in parameter order, two on a
  // line, so the third one starts a new line.
  EXPECT_TRUE(has(rep,
                  "\n\n PRIOR INFORMATION WITH FULL WEIGHT MATRIX\n"
                  "   PARAMETERS INVOLVED:\n"
                  "     PAR3        "
                  "   PAR1      \n"
                  "     PAR2      \n"
                  "\n   SQUARE-ROOT OF FULL WEIGHT MATRIX:\n"))
      << rep;
}

TEST_F(Drumel, SingularNormalMatrixStops) {
  struct Row {
    const char* what;
    std::vector<std::string> x;  // the two sensitivities of each head
    const char* said;            // the start of the explanation
  };
  // In the first row the second column is twice the first. The sums of squares are 16 and 64 and
  // the cross product is 32, so scaling by 4 and 8 gives a matrix of ones and the second pivot is
  // 1 - 1 x 1 = 0. In the second row the diagonal element itself is 0, so there is nothing to
  // scale by, and another message is expected.
  const Row rows[] = {
      {"proportional",
       {"1.0", "2.0", "2.0", "4.0", "1.0", "2.0", "3.0", "6.0", "1.0", "2.0"},
       "the scaled normal matrix is singular: pivot 2, of parameter 2 (PAR2), is 0.0000, below 1.0E-13"},
      {"zero",
       {"1.0", "0.0", "2.0", "0.0", "1.0", "0.0", "3.0", "0.0", "1.0", "0.0"},
       "the normal matrix is singular: parameter 2 (PAR2) has no weighted sensitivity"},
  };
  for (const Row& row : rows) {
    Case c;
    c.npar = 2;
    c.names = "PAR1       PAR2\n";
    c.weights_and_sensitivities = fields(15, {"1.0", "1.0", "1.0", "1.0", "1.0"});
    // x is a flat list of ten numbers, taken in pairs: one line with two sensitivities for each of
    // the five heads.
    for (size_t i = 0; i < 10; i += 2) c.weights_and_sensitivities += fields(13, {row.x[i], row.x[i + 1]});
    RunResult r = run(c);
    EXPECT_EQ(r.status, 1) << row.what;
    // The parameter and its pivot, then the stop text.
    EXPECT_EQ(r.err.rfind(std::string("drumel-2k: ") + row.said, 0), 0u) << row.what << r.err;
    EXPECT_TRUE(has(r.err, "\n C MATRIX SINGULAR\nProgram Completed\n")) << row.what << r.err;
    const std::string rep = report();
    EXPECT_TRUE(has(rep, " SENSITIVITIES FOR OPTIMUM PARAMETERS\n")) << row.what;
    // The input is echoed before the matrix is factored, so a singular case leaves a report that
    // ends before the first factor.
    EXPECT_FALSE(has(rep, "CORRECTION FACTOR COMPUTED")) << row.what;
  }
}

TEST_F(Drumel, RejectedDataSets) {
  struct Row {
    const char* what;
    Case c;
    const char* message;
  };
  // Each row stores a copy of c, so c can be set back to the base case and changed again for the
  // next row.
  std::vector<Row> rows;
  Case c;
  // One more than nobs = 5, which would leave -1 heads.
  c.nqt = 6;
  rows.push_back({"NQT > NOBS", c, " ERROR: NQT = 6 IN GROUP 1 OF FILE case._cf IS GREATER THAN NOBS = 5"});
  c = Case{};
  c.npar = 0;
  rows.push_back({"no parameter", c,
                  " ERROR: NUMBER OF ESTIMATED PARAMETERS NPAR = 0 IN GROUP 1 OF FILE case._cf IS LESS THAN 1"});
  c = Case{};
  c.npri = -2;
  rows.push_back({"negative NPRI", c, " ERROR: NEGATIVE COUNT NPRI = -2 IN GROUP 1 OF FILE case._cf"});
  c = Case{};
  c.nprf = 1;
  // Appended behind the base text because the full-weight prior equations come last in groups 4 to
  // 9: the line of parameter numbers, here the 2 that does not exist with npar = 1, then a weight
  // matrix of one element.
  c.weights_and_sensitivities += fields(10, {"2"}) + fields(13, {"1.0"});
  rows.push_back({"NIPR outside", c,
                  " ERROR: PARAMETER NUMBER 2 OF PRIOR EQUATION 1 WITH FULL WEIGHT MATRIX IN GROUP 8 OF FILE "
                  "case._cf IS OUTSIDE 1 TO NPAR = 1"});
  c = Case{};
  c.intervals = one_interval("3", "1.0", "1.0");
  rows.push_back({"interval type 3", c,
                  " ERROR: INTERVAL TYPE ITYP = 3 IN GROUP 10 OF FILE case._cf IS NEITHER 1 (CONFIDENCE) NOR 2 "
                  "(PREDICTION)"});
  c = Case{};
  c.intervals = fields(10, {"-1", "0", "0", "0", "1", "0"});
  rows.push_back({"negative NOINT", c, " ERROR: NEGATIVE COUNT NOINT = -1 IN GROUP 10 OF FILE case._cf"});
  for (const Row& row : rows) {
    RunResult r = run(row.c);
    EXPECT_EQ(r.status, 1) << row.what;
    // The complete error output is compared, so nothing may come before the message or after the
    // closing lines. The report holds the same message with one more blank in front. Status 1
    // marks data that were read but refused; a failure of the reading itself gives 2.
    EXPECT_EQ(r.err, std::string(row.message) + "\nProgram Completed\nPress Enter to Continue.\n") << row.what;
    EXPECT_TRUE(has(report(), std::string(" ") + row.message + "\n")) << row.what << "\n" << report();
  }
}

TEST_F(Drumel, CountsTooLargeForTheMemory) {
  // Arrays the machine cannot hold, in a data set far too short for them: the
  // reading ends at the end of the file, as for a file cut short.
  Case c;
  // Both counts fill their 10 columns and still fit a signed 32-bit integer, and their difference
  // leaves the usual 5 heads.
  c.nobs = 2000000000;
  c.nqt = 1999999995;
  RunResult r = run(c);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "drumel-2k: end of file in file \"case._cf\", line 17:")) << r.err;
  EXPECT_FALSE(has(r.err, "NOT ENOUGH MEMORY")) << r.err;
  // More rows than the arrays can number stop at once, here because the data
  // set is far too short for them.
  c.npri = 5;
  // NDAT is now 2000000000 + 5. The number of lines in the message, 4000000005, is above the
  // signed 32-bit limit of 2147483647, so a count that wrapped around would not match the text.
  r = run(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, " ERROR: FILE case._cf IS FAR TOO SHORT FOR ITS COUNTS (NDAT = 2000000005 AND NPAR = 1): "))
      << r.err;
  EXPECT_TRUE(has(r.err,
                  " BYTES, WHERE THE COUNTS CALL FOR AT LEAST 4000000005 LINES; A COUNT IS DAMAGED OR THE FILE "
                  "IS CUT SHORT\nProgram Completed\n"))
      << r.err;
}

TEST_F(Drumel, ReadFailuresInTheMatrixAndTheMoments) {
  Case early;  // the matrix ends after four rows
  early.covariance = "1 0 0 0 0\n0 1 0 0 0\n0 0 1 0 0\n0 0 0 1 0\n";
  RunResult r = run(early);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "case._cf\"")) << r.err;
  EXPECT_TRUE(has(r.err, "end of file")) << r.err;
  // The echo of the input before the matrix must already be in the report when the reading of the
  // matrix fails.
  EXPECT_TRUE(has(report(), " SENSITIVITIES FOR OPTIMUM PARAMETERS\n"));

  Case word;  // line 12 is the second row of the matrix
  word.covariance = "1 0 0 0 0\n0 1 zero 0 0\n0 0 1 0 0\n0 0 0 1 0\n0 0 0 0 1\n";
  r = run(word);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "case._cf\", line 12, columns 5-8 (\"zero\")")) << r.err;

  Case moments;  // the second interval's moments hold a value that is not a number
  moments.intervals = fields(10, {"2", "2", "0", "0", "2", "0"}) + "g1           g2\n" + fields(15, {"2.0", "2.0"}) +
                      fields(13, {"1.0"}) + fields(13, {"2.0"});
  moments.moments = "0.5 5*0\n1.0 0 0 1..5 0 0\n";
  r = run(moments);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "case._cf\", line 22, columns 9-12 (\"1..5\")")) << r.err;
  const std::string rep = report();
  EXPECT_TRUE(has(rep, "** PREDICTION INTERVAL NO.   2, FOR g2          \n")) << rep;
  // The heading of interval 2 is printed before its moments are read, so it is there, but its VP
  // line must not be.
  EXPECT_FALSE(has(rep.substr(rep.find("INTERVAL NO.   2")), "(VP)")) << rep;

  Case short_moments;  // the moments of the only interval end early
  short_moments.intervals = one_interval("2", "1.0", "2.0");
  // Three values where six are needed, VP and five CP.
  short_moments.moments = "0.5 0 0\n";
  r = run(short_moments);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "end of file")) << r.err;
}

// The numbers after `label` on the report lines that contain it, in order.
std::vector<double> values_after(const std::string& report, const std::string& label) {
  // Takes at most one number per line, the one behind the first occurrence of the label. The label
  // must reach up to the equals sign: std::stod skips blanks and stops after the number, but
  // throws if something else comes first. A printed NaN is returned as NaN.
  std::vector<double> out;
  std::istringstream in(report);
  for (std::string l; std::getline(in, l);) {
    const size_t p = l.find(label);
    if (p != std::string::npos) out.push_back(std::stod(l.substr(p + label.size())));
  }
  return out;
}

using taltest::Matrix;
using taltest::multiply;
using taltest::transpose;

// Swaps the diagonal, negates the rest and divides by the determinant, which must not be 0. The
// only use is on X'X of a matrix with independent columns.
Matrix inverse2(const Matrix& a) {
  const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
  return {{a[1][1] / det, -a[0][1] / det}, {-a[1][0] / det, a[0][0] / det}};
}

TEST_F(Drumel, FullWeightMatrixThatIsNotSymmetricWeightsBothSidesOfV) {
  // Two parameters, two heads with WH = (1, 2), two other observations with
  // WQ = [1 0; 0.5 2], one prior equation; V couples heads and the others.
  // The expected factors are formed here from Ws = diag(WH) + WQ directly:
  // the weighted covariance is Ws V Ws'.
  const Matrix Ws = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0.5, 2}};
  const Matrix Xo = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
  // Symmetric, as a covariance must be. The elements .1 and .3 outside the two diagonal blocks
  // link heads with the other observations.
  const Matrix V = {{1, .2, .1, 0}, {.2, 2, 0, .3}, {.1, 0, 1, .4}, {0, .3, .4, 3}};
  const std::vector<std::vector<double>> z = {{1, 0}, {0.5, -1}};
  const std::vector<double> wg = {1, 2}, vp = {2, 0.5};
  const Matrix cp = {{0.1, 0.2, 0.3, 0.4}, {-0.1, 0, 0.2, -0.3}};
  // Must equal the text in c.ec, just as vp, cp, z, wg and the matrices above must equal the
  // numbers written into the data set below.
  const double ec = 0.3;

  Case c;
  c.npar = 2;
  c.nobs = 4;
  c.nqt = 2;
  c.npri = 1;
  c.ec = "0.3";
  c.names = "PAR1       PAR2\n";
  c.obs_names = "h1           h2           q1           q2\n";
  c.weights_and_sensitivities = fields(15, {"1.0", "2.0"}) + fields(15, {"1.0", "0.0"}) + fields(15, {"0.5", "2.0"}) +
                                fields(13, {"1.0", "0.0"}) + fields(13, {"0.0", "1.0"}) + fields(13, {"1.0", "1.0"}) +
                                fields(13, {"1.0", "-1.0"}) + fields(15, {"1.0", "1.0", "1.0"});
  c.intervals = fields(10, {"2", "1", "1", "0", "2", "0"}) + "g1           g2\n" + fields(15, {"1.0", "2.0"}) +
                fields(13, {"1.0", "0.0"}) + fields(13, {"0.5", "-1.0"});
  c.covariance = "1 .2 .1 0\n.2 2 0 .3\n.1 0 1 .4\n0 .3 .4 3\n";
  c.moments = "2 0.1 0.2 0.3 0.4\n0.5 -0.1 0 0.2 -0.3\n";
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();

  Matrix X = multiply(Ws, Xo);
  // The prior equation has coefficients 1, 1 and weight 1, so its weighted row is unchanged. It
  // becomes row 4 of X, which is why index 4 stands for the prior equation from here on.
  X.push_back({1, 1});
  const Matrix Ninv = inverse2(multiply(transpose(X), X));
  const Matrix H = multiply(multiply(X, Ninv), transpose(X));
  const Matrix Vw = multiply(multiply(Ws, V), transpose(Ws));
  const int N = 5, P = 2, nobs = 4;
  double tr_h = 0, sum_h = 0, tr_v = 0, tr_vh = 0;
  // Runs over the four observations only. tr_vh adds Vw[i][j] H[j][i], which is the trace of the
  // product without forming it; the prior equation's share, H[4][4], is added separately in A.
  for (int i = 0; i < nobs; ++i) {
    tr_h += H[i][i];
    tr_v += Vw[i][i];
    for (int j = 0; j < nobs; ++j) {
      sum_h += H[i][j];
      tr_vh += Vw[i][j] * H[j][i];
    }
  }
  const double DFU = nobs - tr_h, DFC = nobs - sum_h, DFP = 1 - H[4][4];
  // The added 1 is the prior equation's variance, taken as 1 in weighted form. For V equal to the
  // identity in weighted form, tr_v = 4 gives B = 5/5 = 1 and A is the trace of H over P, which is
  // 1.
  const double B = (tr_v + 1) / N, A = (H[4][4] + tr_vh) / (B * P);
  const double FAC = (N - P) / (N - P * A);
  const double DFB = (1 - ec) * DFU + ec * DFC + DFP, FACB = (N - P) / DFB;
  struct Expected {
    const char* label;
    std::vector<double> values;
  };
  // The labels are cut so that each matches one kind of line. The last six lists start empty and
  // are filled by position, 9 to 14, in the loop over the intervals, so a new entry before them
  // shifts those numbers.
  std::vector<Expected> expected = {
      {"(A) ---- =", {A}},
      {"(B) --------------- =", {B}},
      {"(C) -------- =", {P * (A - 1) / (DFU - DFC)}},
      {"(FAC) -------- =", {FAC}},
      {"(CR) ----------- =", {FAC * A}},
      {"(DFB) ---- =", {DFB}},
      {"(FACB) =", {FACB}},
      {"(CRB) --- =", {(ec * (DFU - DFC) + P) * FACB / P}},
      {"(VP) =", vp},
      {"XI FOR P. I. ------ =", {}},
      {"(CP) -------------- =", {}},
      {"(VE) =", {}},
      {"(XIPB) =", {}},
      {"(XINB) =", {}},
      {"(CPB) ------ =", {}},
  };
  for (size_t j = 0; j < 2; ++j) {
    // One column with five elements, the interval's sensitivity to each weighted observation and,
    // last, to the prior equation.
    const Matrix Q = multiply(X, multiply(Ninv, Matrix{{z[j][0]}, {z[j][1]}}));
    // VT is Q'VQ and starts with the prior equation's term, which has unit variance and no
    // covariance with the observations; the double loop adds the rest.
    double VE = 0, VT = Q[4][0] * Q[4][0], UCP = 0, spos = 0, sneg = 0;
    for (int i = 0; i < N; ++i) VE += Q[i][0] * Q[i][0];
    for (int i = 0; i < nobs; ++i) {
      for (int k = 0; k < nobs; ++k) VT += Q[i][0] * Vw[i][k] * Q[k][0];
      // The moments are given for unweighted observations, so they are multiplied by Ws before the
      // product with Q. Off-diagonal 0.5 in WQ makes the fourth one a mix of two moments.
      double cpw = 0;
      for (int k = 0; k < nobs; ++k) cpw += Ws[i][k] * cp[j][k];
      UCP += Q[i][0] * cpw;
      (Q[i][0] > 0 ? spos : sneg) += Q[i][0];
    }
    // Only the part that comes from V and the moments is divided by B; VP enters as given. The
    // denominator uses the interval weight, 1/WG^2, and not VP.
    const double XI = ((VT - 2 * UCP) / B + vp[j]) / (1 / (wg[j] * wg[j]) + VE);
    const double xipb = spos * spos, xinb = (sneg - std::sqrt(vp[j])) * (sneg - std::sqrt(vp[j]));
    const double VEP = Q[4][0] * Q[4][0], VO = VE - VEP;
    // EC shifts weight from the observations' variance plus VP to the larger of the two squared
    // bounds, while the prior equation's part VEP stays outside this mix.
    const double CPB = ((VO + vp[j]) * (1 - ec) + std::max(xipb, xinb) * ec + VEP) * FACB / (VE + vp[j]);
    expected[9].values.push_back(XI);
    expected[10].values.push_back(FAC * XI);
    // The report prints VE times VARC, and VARC keeps its default of 2.0 in this case.
    expected[11].values.push_back(VE * 2.0);
    expected[12].values.push_back(xipb / (VE + vp[j]));
    expected[13].values.push_back(xinb / (VE + vp[j]));
    expected[14].values.push_back(CPB);
  }
  for (const Expected& e : expected) {
    const std::vector<double> got = values_after(rep, e.label);
    ASSERT_EQ(got.size(), e.values.size()) << e.label << "\n" << rep;
    // Five printed digits allow an error of up to 0.00005 at 1.0000. The tolerance is three times
    // that, relative for values above 1 and absolute below.
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], e.values[k], 1.5e-4 * std::max(1.0, std::fabs(e.values[k]))) << e.label << " " << k;
  }
  // With this WQ the weighting from one side only gives other factors.
  EXPECT_GT(std::fabs(A - 1), 0.01);
}

// The example model run: with uncorrelated true errors of the variances that
// the weights assume the weighted V is the identity and every exact factor is
// 1 up to rounding; with correlated head errors they are finite and larger.
TEST(DrumelExample, ExactFactorsFollowTheTrueErrors) {
  struct Row {
    std::vector<std::string> options;
    bool independent;
  };
  const Row rows[] = {
      {{"--corr", "0"}, true},
      {{"--corr", "0", "--ityp", "2"}, true},
      {{"--corr", "1.5"}, false},
      {{"--corr", "1.5", "--ityp", "2", "--ec", "0.4"}, false},
  };
  for (const Row& row : rows) {
    TempDir dir;
    std::vector<std::string> args = row.options;
    // The example is written to the current directory, which is the temporary one the program is
    // started in.
    args.push_back(".");
    const RunResult made = taltest::run_program(MAKE_EXAMPLE_EXE, dir, args, "");
    ASSERT_EQ(made.status, 0) << made.err;
    const RunResult r = taltest::run_program(DRUMEL_EXE, dir, {"model.nam"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = dir.read("model.#cf");
    std::vector<double> factors;
    for (const char* label : {"(A) ---- =", "(B) --------------- =", "(FAC) -------- =", "(CR) ----------- =",
                              " I. ------ =", "(CC) -------------- =", "(CP) -------------- ="})
      for (double v : values_after(rep, label)) factors.push_back(v);
    // A, B, FAC and CR appear once; each of the seven intervals adds XI and either CC or CP. The
    // label for XI starts at " I." so that it matches confidence and prediction intervals alike.
    ASSERT_EQ(factors.size(), 4u + 2u * 7u) << rep;
    const std::vector<double> c = values_after(rep, "(C) -------- =");
    ASSERT_EQ(c.size(), 1u);
    for (double f : factors) {
      ASSERT_TRUE(std::isfinite(f)) << rep;
      if (row.independent) {
        EXPECT_NEAR(f, 1.0, 2e-4) << rep;
      }
    }
    if (row.independent) {
      EXPECT_NEAR(c[0], 0.0, 1e-5);
    } else {
      // factors[0] is A because its label comes first in the list above.
      EXPECT_GT(factors[0], 1.2) << "A";  // correlated head errors add to the N-P correction
      EXPECT_GT(c[0], 0.05) << "C";
    }
  }
}

// The fast loops give the plain loops' report byte for byte.
TEST(DrumelKernels, FastEqualsPlain) {
  // The cases mix the optional parts: no other observations at all, only other observations and no
  // heads, no prior equations of either kind, both interval types, and a run without the
  // covariance matrix.
  const char* const cases[] = {
      // NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
      "8 301 57 2 3 5 2 1",
      "5 150 0 0 2 3 1 1",
      "4 90 90 1 0 2 2 1",
      "3 60 20 1 1 4 2 0",
  };
  for (const char* c : cases) {
    TempDir plain_dir, fast_dir;
    for (const TempDir* d : {&plain_dir, &fast_dir}) {
      // Both directories get a data set made with the same arguments, so that the two reports can
      // differ only through the program that wrote them.
      const std::string cmd = std::string(MAKE_DRUMEL_CASE_EXE) + " " + d->path().string() + " " + c;
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const RunResult p = taltest::run_program(DRUMEL_PLAIN_EXE, plain_dir, {"case.nam"}, "");
    const RunResult f = taltest::run_program(DRUMEL_EXE, fast_dir, {"case.nam"}, "");
    ASSERT_EQ(p.status, 0) << c << p.err;
    ASSERT_EQ(f.status, 0) << c << f.err;
    const std::string report = plain_dir.read("case.#cf");
    // This text occurs in the line for CR as well as in those for CC and CP. It keeps two reports
    // that are equal only because both are empty or cut short early from passing.
    EXPECT_TRUE(report.find("APPROXIMATE BOUND FOR C") != std::string::npos) << c;
    EXPECT_EQ(report, fast_dir.read("case.#cf")) << c;
  }
}

}  // namespace

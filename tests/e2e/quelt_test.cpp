// Whole runs of the residual analysis on small hand-made model runs whose
// values were worked out by hand: one parameter, two heads with square-root
// weights 1 and 2, one flow with weight factor 3, one prior equation with
// weight 1, all sensitivities 1, so the weighted sensitivities are
// x = (1, 2, 3, 1), VARC = 2 and COV = VARC / |x|^2 = 2/15. The hat matrix is
// x x^T / 15; with E = (0.3, -0.2, 0.1, -0.4) and F = (1, 2, 3, 4):
// EM = -0.05, SSQ = 0.30, SLP = -0.18, QINT = (x.E)^2 / 15 = 0.04/15.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::has;
using taltest::right;

using taltest::RunResult;
using taltest::TempDir;

// One run's input, kept as the values of record R1 plus the text that follows it. A test changes
// the fields it needs and run() writes the files, so the defaults are the worked case of the head
// comment. The counts aren't checked against the text: a test that changes nobs, npri or nprf must
// also supply matching residual lines and records, unless the mismatch is what it tests.
struct Case {
  // The program requires nobs = nh + nqt, here 3 = 2 + 1. Prior equations are counted apart, so
  // the residual file needs nobs + npri + nprf = 4 lines. The seed 7 appears in the report as -7.
  int npar = 1, nobs = 3, nh = 2, nqt = 1, npri = 1, nprf = 0, nsets = 0, iseed = 7;
  // Kept as text, so the file holds exactly the digits a test chose.
  std::string varc = "2.0", vart = "4.0";
  // Switches in the order of R1: print the I-R matrix, print the simulated sets, read mean true
  // errors, read the error covariance matrix. The last two make the program expect more records,
  // which a test gives in extra.
  int kprir = 1, kprsim = 0, krdet = 0, krdcv = 0;
  // Since empty selects the standard lines, a residual file with no lines can't be asked for
  // through this field. The same holds for after_header and a file that ends after R1.
  std::vector<std::string> residual_lines;  // ._ws; empty: the standard four
  std::string after_header;                 // ._rs after R1; empty: the standard records
  std::string extra;                        // records after the standard ones (R8 to R10)

  // Builds R1 by fixed widths: seven counts of 5, the seed in 10, VARC in 25, VART in 10 and four
  // switches of 5. The counts thus end at column 35, the seed at 45, VARC at 70, VART at 80 and
  // the last switch at 100. A changed order or width would shift every later field.
  std::string header() const {
    std::string h;
    for (int v : {npar, nobs, nh, nqt, npri, nprf, nsets}) h += right(std::to_string(v), 5);
    h += right(std::to_string(iseed), 10) + right(varc, 25) + right(vart, 10);
    for (int v : {kprir, kprsim, krdet, krdcv}) h += right(std::to_string(v), 5);
    return h + "\n";
  }
};

// Each line holds F, E, the plot symbol and the name, with the symbol in columns 33 to 37. Tests
// pick lines by index: 0 and 1 are the heads, 2 the flow, 3 the prior equation.
const char* const kStandardResiduals[] = {
    "      1.0000000       0.3000000     1  h1",
    "      2.0000000      -0.2000000     1  h2",
    "      3.0000000       0.1000000     2  q1",
    "      4.0000000      -0.4000000     3  p1",
};

const std::string kStandardRecords =
    "PAR1\n"
    "       0.1333333333333333\n"
    "            1.0            2.0\n"
    "            3.0\n"
    "            1.0\n"
    "            1.0\n"
    "            1.0\n"
    "            1.0            1.0\n";

// GoogleTest builds a new fixture for each test, so each starts with its own directory. Several
// runs within one test share it and rewrite the same files, so a report needed later must be
// copied before the next run.
class Quelt : public ::testing::Test {
 protected:
  // Writes the whole input of a case and starts the program on it. The exit status and error text
  // are returned for the test to judge, as many cases are meant to fail.
  RunResult run(const Case& c) {
    // The name file leads to run.obs, and the text in run.obs gives the base name: "case" makes
    // the files case._ws, case._rs, case.#nr and case._md.
    dir.write("run.nam", "OBS 8 run.obs\n");
    dir.write("run.obs", "case\n");
    std::string ws;
    if (c.residual_lines.empty())
      for (const char* l : kStandardResiduals) ws += std::string(l) + "\n";
    // Adds nothing when the standard lines were taken above, so exactly one of the two loops
    // supplies text.
    for (const std::string& l : c.residual_lines) ws += l + "\n";
    dir.write("case._ws", ws);
    // after_header replaces the standard records as a whole, while extra is appended in both
    // cases.
    dir.write("case._rs", c.header() + (c.after_header.empty() ? kStandardRecords : c.after_header) + c.extra);
    return taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "");
  }
  std::string report() const { return dir.read("case.#nr"); }
  std::string plot() const { return dir.read("case._md"); }
  TempDir dir;
};

// Shared by the two tests that compare a complete report. The trailing blanks of the version line
// belong to the comparison.
const std::string kTitle =
    "                                    QUELT2-2k\n"
    "\n"
    "                      TALVERN-2000 POST-PROCESSING PROGRAM\n"
    "               TO PERFORM ANALYSIS OF NON-LINEARITY AND RESIDUALS\n"
    "                            Version 1.0.0 25/06/2003                        \n"
    "\n";

// Compares the whole report byte for byte, so spacing and number forms count too. Some values by
// hand: SLP is -0.9 / 5 = -0.18 from the deviations of F about 2.5; the frequencies are (i - 0.5)
// / 4, hence 12.5 to 87.5 percent; I-R for h1 is 1 - 1/15 = 0.93333, and between h1 and p1 it is
// -1/15, printed with an exponent. The limit shown beside QINT is SSQ.
TEST_F(Quelt, ReportWithoutSimulation) {
  RunResult r = run(Case{});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected = kTitle +
                               " WEIGHTED RESIDUALS WILL BE READ FROM FILE case._ws\n"
                               "\n"
                               "\n"
                               " NUMBER OF ESTIMATED PARAMETERS..............      1\n"
                               " NUMBER OF OBSERVATIONS .....................      3\n"
                               " NUMBER OF HEADS ............................      2\n"
                               " NUMBER OF OBSERVATIONS OTHER THAN HEADS ....      1\n"
                               " NUMBER OF PRIOR EQUATIONS...................      1\n"
                               " NUMBER OF PRIOR WITH FULL WEIGHT MATRIX.....      0\n"
                               " NUMBER OF SETS OF RANDOM DEVIATES ..........      0\n"
                               " NUMBER FOR RANDOM NUMBER GENERATOR .........          -7\n"
                               " CALCULATED ERROR VARIANCE ..................   2.00000    \n"
                               " THEORETICAL ERROR VARIANCE .................   4.00000    \n"
                               " PRINT (I-R) MATRIX..........................      1\n"
                               " PRINT SIMULATED RESIDUALS...................      0\n"
                               " READ MEAN TRUE ERRORS.......................      0\n"
                               " READ OBSERVATION ERROR COVARIANCE MATRIX....      0\n"
                               "\n"
                               "\n"
                               " COVARIANCE MATRIX FOR ESTIMATED PARAMETERS\n"
                               " \n"
                               "             PAR1      \n"
                               " .......................\n"
                               " PAR1        0.13333    \n"
                               "\n"
                               "              RELIABILITY WEIGHTS FOR SAMPLE INFORMATION\n"
                               "        OBSERVATION                     OBSERVATION\n"
                               "  OBS#     NAME       W**.5       OBS#     NAME       W**.5\n"
                               "     1  h1            1.0000         2  h2            2.0000    \n"
                               " \n"
                               "  OBSERVATIONS WITH A FULL WEIGHT MATRIX:\n"
                               "      1       3.0000    \n"
                               "\n"
                               " SENSITIVITIES FOR OPTIMUM PARAMETERS\n"
                               "\n"
                               " PARAMETER   h1           h2           q1          \n"
                               " ----------  ------------ ------------ ------------\n"
                               " PAR1          1.0000       1.0000       1.0000    \n"
                               "\n"
                               "MEAN WEIGHTED RESIDUAL (EM) --------- = -.50000E-01\n"
                               "SLOPE OF WEIGHTED RESIDUAL PLOT (SLP) = -.18000    \n"
                               "INTRINSIC NONLINEARITY MEASURE (QINT) = 0.26667E-02 (SHOULD BE <<0.30000    )\n"
                               "\n"
                               "         ORDERED, WEIGHTED RESIDUALS\n"
                               "          OBSERVATION\n"
                               "    NO.      NAME            E         FRQ. (%)\n"
                               "      1   p1             -.40000        12.500    \n"
                               "      2   h2             -.20000        37.500    \n"
                               "      3   q1             0.10000        62.500    \n"
                               "      4   h1             0.30000        87.500    \n"
                               "\n"
                               "                       IDENTITY MINUS HAT MATRIX\n"
                               "   OBSERVATION NAME               I-R\n"
                               " \n"
                               "              h1           h2           q1           p1          \n"
                               " ................................................................\n"
                               " h1            0.93333     -0.13333     -0.20000     -6.66667E-02\n"
                               " h2           -0.13333      0.73333     -0.40000     -0.13333    \n"
                               " q1           -0.20000     -0.40000      0.40000     -0.20000    \n"
                               " p1           -6.66667E-02 -0.13333     -0.20000      0.93333    \n";
  EXPECT_EQ(report(), expected);
  // With no simulated sets the plot data file is still created, but holds no text.
  EXPECT_TRUE(dir.exists("case._md"));
  EXPECT_EQ(plot(), "");
}

// Checks the simulation blocks by their headings and order, and the plot data by column. The
// simulated numbers themselves aren't compared with fixed values, only between two runs.
TEST_F(Quelt, SimulatedSetsAndPlotData) {
  Case c;
  c.nsets = 3;
  c.kprsim = 1;
  c.kprir = 0;
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  for (int k = 1; k <= 3; ++k)
    EXPECT_TRUE(has(rep, " DATA GENERATED FROM RANDOM NUMBER SET NO.   " + std::to_string(k) + "\n")) << k;
  // The nine leading blanks matter: without them the search would also match the MEAN and STD.
  // DVS. headings, which end in the same words.
  EXPECT_TRUE(has(rep, "         ORDERED, SIMULATED WEIGHTED RESIDUALS\n"));
  EXPECT_TRUE(has(rep, "         MEAN ORDERED, SIMULATED WEIGHTED RESIDUALS\n"));
  EXPECT_TRUE(has(rep, "         STD. DVS. OF ORDERED, SIMULATED WEIGHTED RESIDUALS\n"));
  EXPECT_TRUE(has(rep, "\n99% CONFIDENCE LIMIT (CL99) ----- = "));
  // Follows from kprir = 0 above.
  EXPECT_FALSE(has(rep, "IDENTITY MINUS HAT MATRIX"));
  // Blocks 10 and 11 of a set come before the next set's.
  EXPECT_LT(rep.find("SET NO.   1"), rep.find("         ORDERED, SIMULATED"));
  // find gives the first match, so this places the block of set 1 before set 2. A missing heading
  // would give npos, the largest position, but the checks above have already shown that these
  // texts are present.
  EXPECT_LT(rep.find("         ORDERED, SIMULATED"), rep.find("SET NO.   2"));

  std::istringstream lines(plot());
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  // One heading and one row for each of the four weighted residuals. This must be an assertion
  // that stops the test, because the rows are indexed below.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0],
            "  \"ORD.WEIGHT.RES.\"  \"ORD.SIM.WT.RES.\"  \"STDVS.O.S.W.RS.\"  \"2*STDV.O.S.W.R.\"  "
            "\"FREQUENCY/PROB.\"  \"PROB.PLOT.POSI.\"  \"OBSERVATION\"   \"PLOT-SYMBOL\"");
  // The headings of the last two columns are wider than their data, so the heading line has 145
  // characters and a row 136. The six numeric columns take 19 each, which gives the offsets used
  // below: 76 = 4 * 19, 95 = 5 * 19 and 114 = 6 * 19.
  EXPECT_EQ(all[0].size(), 145u);
  for (size_t k = 1; k < all.size(); ++k) EXPECT_EQ(all[k].size(), 136u) << all[k];
  // Ordered residuals, plotting positions and normal scores of four ranks.
  EXPECT_EQ(all[1].substr(0, 19), "       -0.40000    ");
  // Two columns of rank 1: the frequency (1 - 0.5) / 4 = 12.5 percent and its normal score. The
  // digits are those of the program's approximation; the exact normal quantile at 0.125 is nearer
  // -1.1503, so another formula would change this text.
  EXPECT_EQ(all[1].substr(76, 38), "         12.500            -1.1505    ");
  // Rows follow the ordered residuals, so the first is p1 with -0.4, and 3 is the plot symbol from
  // its input line.
  EXPECT_EQ(all[1].substr(114), "  p1                 3");
  // Rank 4 lies at 0.875, the mirror image of rank 1, so the score differs only in sign.
  EXPECT_EQ(all[4].substr(76, 38), "         87.500             1.1505    ");
  // Rank 2, at (2 - 0.5) / 4 = 0.375.
  EXPECT_EQ(all[2].substr(95, 19), "       -0.31878    ");

  // A positive seed is made negative: 7 and -7 give the same report.
  const std::string first = rep;
  c.iseed = -7;
  ASSERT_EQ(run(c).status, 0);
  EXPECT_EQ(report(), first);
}

// A count of zero means that the matching records are absent from the input, not blank. Each case
// therefore leaves out both the records and the residual line, and the test looks at what the
// weight section of the report prints.
TEST_F(Quelt, OptionalBlocksFollowTheCounts) {
  Case noflow;  // two heads, a prior equation, no other observations
  // Lowered together with nqt to keep nobs = nh + nqt.
  noflow.nobs = 2;
  noflow.nqt = 0;
  noflow.residual_lines = {kStandardResiduals[0], kStandardResiduals[1], kStandardResiduals[3]};
  // Against the standard records, the flow's weight factor and its sensitivity line are gone: two
  // sensitivity lines for the heads are followed directly by the prior equation.
  noflow.after_header =
      "PAR1\n       0.2222222222222222\n            1.0            2.0\n"
      "            1.0\n            1.0\n            1.0            1.0\n";
  RunResult r = run(noflow);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(has(report(), "FULL WEIGHT MATRIX:"));
  EXPECT_TRUE(has(report(), "     1  h1            1.0000         2  h2            2.0000    \n"));

  Case nohead;  // one flow observation and a prior equation
  nohead.nobs = 1;
  nohead.nh = 0;
  nohead.residual_lines = {kStandardResiduals[2], kStandardResiduals[3]};
  // Without heads there is no record of square-root weights: 3.0 is the flow's factor, followed by
  // its sensitivity and the prior equation. Here x = (3, 1), so COV = 2 / 10 = 0.2.
  nohead.after_header = "PAR1\n       0.2\n            3.0\n            1.0\n            1.0            1.0\n";
  r = run(nohead);
  ASSERT_EQ(r.status, 0) << r.err;
  // The column headings for heads are printed even when no head follows; the line with one blank
  // comes straight after them.
  EXPECT_TRUE(has(report(),
                  "  OBS#     NAME       W**.5       OBS#     NAME       W**.5\n \n"
                  "  OBSERVATIONS WITH A FULL WEIGHT MATRIX:\n"));
}

// Runs one base case and two variants whose added input should have no effect, which tests the
// reading and use of that input without fixing any random numbers.
TEST_F(Quelt, CovarianceAndTrueErrorsThatChangeNothing) {
  // Unit weights and a prior equation without sensitivity, so x = (1, 1, 1, 0)
  // and COV = 2/3. An identity error covariance, and mean true errors along
  // x (removed by I - R), give the simulated sets of independent errors.
  Case plain;
  plain.nsets = 20;
  plain.kprir = 0;
  plain.after_header =
      "PAR1\n       0.6666666666666666\n            1.0            1.0\n            1.0\n"
      "            1.0\n            1.0\n            1.0\n            0.0            1.0\n";
  ASSERT_EQ(run(plain).status, 0);
  // Copied now, since the runs below overwrite the report and plot files.
  std::string base = report();
  const std::string base_plot = plot();

  Case correlated = plain;
  correlated.krdcv = 1;
  // The nine values of the 3 by 3 identity, split unevenly over two lines and separated by blanks
  // and commas: this record is read value by value, not by column or by matrix row.
  correlated.extra = "1 0 0\n0,1,0 0 0 1\n";
  RunResult r = run(correlated);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string rep = report();
  const std::string line0 = " READ OBSERVATION ERROR COVARIANCE MATRIX....      0\n";
  const std::string line1 = " READ OBSERVATION ERROR COVARIANCE MATRIX....      1\n";
  // Must hold before the replacement below: find would otherwise return npos, and replace would
  // throw.
  ASSERT_TRUE(has(rep, line1));
  // The echoed switch is the one line allowed to differ. It is set back to 0 so that all the rest
  // can be compared exactly.
  EXPECT_EQ(rep.replace(rep.find(line1), line1.size(), line0), base);
  EXPECT_EQ(plot(), base_plot);

  Case shifted = plain;
  shifted.krdet = 1;
  // One value for each of the three observations, none for the prior equation. The shift is 2.5 *
  // (1, 1, 1, 0) = 2.5 x, and the hat matrix maps x onto itself, so I - R takes it to zero.
  shifted.extra = "2.5 2.5\n 2.5\n";
  ASSERT_EQ(run(shifted).status, 0);
  rep = report();
  const std::string et0 = " READ MEAN TRUE ERRORS.......................      0\n";
  const std::string et1 = " READ MEAN TRUE ERRORS.......................      1\n";
  ASSERT_TRUE(has(rep, et1));
  rep.replace(rep.find(et1), et1.size(), et0);
  // (I - R) removes the shift only up to rounding: compare the correlation block.
  EXPECT_EQ(rep.substr(rep.find("CORRELATION (CED)")), base.substr(base.find("CORRELATION (CED)")));
}

// One set leaves no spread from which to estimate a standard deviation. The run must still end
// normally, printing NaN for the values that depend on it.
TEST_F(Quelt, OneSetPrintsUndefinedValuesAsNaN) {
  Case c;
  c.nsets = 1;
  c.kprir = 0;
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  EXPECT_TRUE(has(rep, "STD. DVS. OF ORDERED, SIMULATED WEIGHTED RESIDUALS\n")) << rep;
  EXPECT_TRUE(has(rep, "      1   p1         ")) << rep;
  // Searches from the heading of the standard deviations onward, so a NaN in an earlier block
  // doesn't satisfy the check.
  EXPECT_TRUE(has(rep.substr(rep.find("STD. DVS.")), "NaN")) << rep;
  EXPECT_TRUE(has(rep, "99% CONFIDENCE LIMIT (CL99) ----- =         NaN\n"));
  EXPECT_TRUE(has(rep, "PROBABILITY OF CORRELATION (PROB) =  1.0000    \n"));
}

// Two heads with unit weights and sensitivities (1, 0) and (0, 1), and two
// prior equations on parameters 1 and 2 whose weight factor is the upper
// Cholesky factor S = (1 1; 0 1), written by rows. The weighting applies S
// by columns, so the prior columns are (1, 0) and (1, 1): the weight matrix
// implied is S S' = (2 1; 1 1), the normal matrix (3 1; 1 2) and, with
// VARC = 1, COV its inverse (0.4 -0.2; -0.2 0.6). The hat matrix has the
// diagonal 0.4, 0.6, 0.4, 0.6 and QINT = 0.216. The run warns that S is not
// symmetric and writes the report it wrote before the warning was given.
Case full_weight_prior_case(const std::string& s12, const std::string& s21) {
  // s12 and s21 are the off-diagonal entries of S, passed as text so that a test controls their
  // digits. Everything else in the case is fixed.
  Case c;
  c.npar = 2;
  c.nobs = 2;
  c.nh = 2;
  c.nqt = 0;
  // Both prior equations go through the full weight matrix and none through the single-weight
  // record, so the total stays at 2 + 0 + 2 = 4 residuals.
  c.npri = 0;
  c.nprf = 2;
  c.varc = "1.0";
  c.vart = "1.0";
  // F and E are the standard ones and only the names change, so EM and SLP stay at -0.05 and
  // -0.18. QINT differs because it depends on the sensitivities.
  c.residual_lines = {kStandardResiduals[0], kStandardResiduals[1], "      3.0000000       0.1000000     3  p1",
                      "      4.0000000      -0.4000000     3  p2"};
  c.after_header = "PAR1       PAR2\n" + right("0.4", 25) + right("-0.2", 25) + "\n" + right("0.6", 25) + "\n" +
                   right("1.0", 15) + right("1.0", 15) + "\n" + right("1.0", 15) + right("0.0", 15) + "\n" +
                   right("0.0", 15) + right("1.0", 15) + "\n    1    2\n" + right("1.0", 15) + right(s12, 15) + "\n" +
                   right(s21, 15) + right("1.0", 15) + "\n";
  return c;
}

// Fixes both the warning and the numbers. Applied by columns, S gives the prior rows (1, 0) and
// (1, 1); by rows it would give (1, 1) and (0, 1), and the I-R matrix below would no longer match.
// The diagonal for p2 is 1 - (0.4 - 0.2 - 0.2 + 0.6) = 0.4.
TEST_F(Quelt, ANonSymmetricPriorWeightFactorIsWarnedOfAndAppliedByColumns) {
  const RunResult r = run(full_weight_prior_case("1.0", "0.0"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Held without the program name, so the same text serves for both tools. The difference is |1.0
  // - 0.0| between entries (1, 2) and (2, 1).
  const std::string warning =
      "warning: the weight factor matrix of the prior equations in file \"case._rs\" (record R8b, lines 9 to 10) is "
      "not symmetric (largest difference 1.0000, rows 1 and 2): it is applied by columns, as its transpose\n";
  // The whole error text is compared, so a second message or a repeated warning would fail here.
  // The status above stays 0: a warning doesn't stop the run.
  EXPECT_EQ(r.err, "quelt2-2k: " + warning + "Program Completed\nPress Enter to Continue.\n");
  const std::string expected = kTitle +
                               " WEIGHTED RESIDUALS WILL BE READ FROM FILE case._ws\n"
                               "\n"
                               "\n"
                               " NUMBER OF ESTIMATED PARAMETERS..............      2\n"
                               " NUMBER OF OBSERVATIONS .....................      2\n"
                               " NUMBER OF HEADS ............................      2\n"
                               " NUMBER OF OBSERVATIONS OTHER THAN HEADS ....      0\n"
                               " NUMBER OF PRIOR EQUATIONS...................      0\n"
                               " NUMBER OF PRIOR WITH FULL WEIGHT MATRIX.....      2\n"
                               " NUMBER OF SETS OF RANDOM DEVIATES ..........      0\n"
                               " NUMBER FOR RANDOM NUMBER GENERATOR .........          -7\n"
                               " CALCULATED ERROR VARIANCE ..................   1.00000    \n"
                               " THEORETICAL ERROR VARIANCE .................   1.00000    \n"
                               " PRINT (I-R) MATRIX..........................      1\n"
                               " PRINT SIMULATED RESIDUALS...................      0\n"
                               " READ MEAN TRUE ERRORS.......................      0\n"
                               " READ OBSERVATION ERROR COVARIANCE MATRIX....      0\n"
                               "\n"
                               "\n"
                               " COVARIANCE MATRIX FOR ESTIMATED PARAMETERS\n"
                               " \n"
                               "             PAR1         PAR2      \n"
                               " ....................................\n"
                               " PAR1        0.40000     -0.20000    \n"
                               " PAR2       -0.20000      0.60000    \n"
                               "\n"
                               "              RELIABILITY WEIGHTS FOR SAMPLE INFORMATION\n"
                               "        OBSERVATION                     OBSERVATION\n"
                               "  OBS#     NAME       W**.5       OBS#     NAME       W**.5\n"
                               "     1  h1            1.0000         2  h2            1.0000    \n"
                               "\n"
                               " SENSITIVITIES FOR OPTIMUM PARAMETERS\n"
                               "\n"
                               " PARAMETER   h1           h2          \n"
                               " ----------  ------------ ------------\n"
                               " PAR1          1.0000       0.0000    \n"
                               " PAR2          0.0000       1.0000    \n"
                               "\n"
                               "MEAN WEIGHTED RESIDUAL (EM) --------- = -.50000E-01\n"
                               "SLOPE OF WEIGHTED RESIDUAL PLOT (SLP) = -.18000    \n"
                               "INTRINSIC NONLINEARITY MEASURE (QINT) = 0.21600     (SHOULD BE <<0.30000    )\n"
                               "\n"
                               "         ORDERED, WEIGHTED RESIDUALS\n"
                               "          OBSERVATION\n"
                               "    NO.      NAME            E         FRQ. (%)\n"
                               "      1   p2             -.40000        12.500    \n"
                               "      2   h2             -.20000        37.500    \n"
                               "      3   p1             0.10000        62.500    \n"
                               "      4   h1             0.30000        87.500    \n"
                               "\n"
                               "                       IDENTITY MINUS HAT MATRIX\n"
                               "   OBSERVATION NAME               I-R\n"
                               " \n"
                               "              h1           h2           p1           p2          \n"
                               " ................................................................\n"
                               " h1            0.60000      0.20000     -0.40000     -0.20000    \n"
                               " h2            0.20000      0.40000      0.20000     -0.40000    \n"
                               " p1           -0.40000      0.20000      0.60000     -0.20000    \n"
                               " p2           -0.20000     -0.40000     -0.20000      0.40000    \n";
  // X'E = (0, -0.6), so with COV as given QINT is 0.36 * 0.6 = 0.216.
  EXPECT_EQ(report(), expected);

  // The influence tool reads the data set through the same readers and
  // weights it the same way: the same warning, under its own name.
  const RunResult inf = taltest::run_program(INFLUENCE_EXE, dir, {"run.nam"}, "");
  // This run uses the input files that run() left in the directory.
  EXPECT_EQ(inf.status, 0) << inf.err;
  EXPECT_EQ(inf.err, "talvern-influence: " + warning + "Program Completed\nPress Enter to Continue.\n");
}

// The two entries differ by 0.0000001, which must count as rounding. An exact comparison of the
// entries would bring back the warning in both tools.
TEST_F(Quelt, ASymmetricPriorWeightFactorGivesNoWarning) {
  // The symmetric factor (1 0.5; 0.5 1), the second entry written with the
  // rounding of seven digits.
  const RunResult r = run(full_weight_prior_case("0.5", "0.5000001"));
  ASSERT_EQ(r.status, 0) << r.err;
  // Equality with the closing lines alone shows that no warning of any kind was written.
  EXPECT_EQ(r.err, "Program Completed\nPress Enter to Continue.\n");
  const RunResult inf = taltest::run_program(INFLUENCE_EXE, dir, {"run.nam"}, "");
  EXPECT_EQ(inf.status, 0) << inf.err;
  EXPECT_EQ(inf.err, "Program Completed\nPress Enter to Continue.\n");
}

// Each case breaks one rule of the input and must end with status 1 and its own message; the last
// one ends in reading, with status 2.
TEST_F(Quelt, RejectedDataSets) {
  // what labels a failed check in the test output, and message is a part of the expected error
  // text.
  struct Bad {
    const char* what;
    Case c;
    const char* message;
  };
  std::vector<Bad> cases;
  {
    Bad b{"seed", Case{}, " ERROR: NUMBER FOR RANDOM NUMBER GENERATOR 5000000 IN FILE case._rs IS OUTSIDE"};
    b.c.nsets = 2;
    b.c.iseed = 5000000;
    cases.push_back(b);
  }
  {
    Bad b{"negative count", Case{}, " ERROR: NEGATIVE COUNT NQT = -1 IN FILE case._rs"};
    // The counts still add up, 3 + (-1) = 2, so the sum check can't catch this case; only a check
    // of the sign can.
    b.c.nobs = 2;
    b.c.nh = 3;
    b.c.nqt = -1;
    cases.push_back(b);
  }
  {
    Bad b{"counts", Case{}, " ERROR: NOBS NOT EQUAL TO NH+NQT"};
    // 5 against 2 + 1.
    b.c.nobs = 5;
    cases.push_back(b);
  }
  {
    Bad b{"prior parameter", Case{}, " ERROR: PARAMETER NUMBER 2 OF PRIOR EQUATION 1 WITH FULL WEIGHT MATRIX"};
    // With npar = 1 the only valid parameter number is 1, and extra names 2. The added equation
    // also needs a fifth residual line, since reading would otherwise stop at the end of that file
    // before the number is checked.
    b.c.nprf = 1;
    b.c.residual_lines = {kStandardResiduals[0], kStandardResiduals[1], kStandardResiduals[2], kStandardResiduals[3],
                          "      5.0000000       0.0000000     3  p2"};
    b.c.extra = "    2\n            1.0\n";
    cases.push_back(b);
  }
  {
    Bad b{"covariance not semi-definite", Case{}, "IN FILE case._rs"};
    b.c.krdcv = 1;
    // Read by rows this is (1 2 0; 2 1 0; 0 0 1), which is symmetric with eigenvalues 3, 1 and -1.
    // The negative one means that it can't be a covariance matrix.
    b.c.extra = "1 2 0 2 1 0 0 0 1\n";
    cases.push_back(b);
  }
  for (const Bad& b : cases) {
    RunResult r = run(b.c);
    // Status 1 stands for data that were read but rejected; failures of the reading itself give 2.
    EXPECT_EQ(r.status, 1) << b.what << r.err;
    EXPECT_TRUE(has(r.err, b.message)) << b.what << ": " << r.err;
    EXPECT_TRUE(has(r.err, "Program Completed\nPress Enter to Continue.\n")) << b.what;
    EXPECT_TRUE(has(report(), " NUMBER OF ESTIMATED PARAMETERS")) << b.what;
  }
  // 299997 weighted residuals need 360 GB for the identity-minus-hat matrix
  // alone, but the data sets hold four: the reading ends at the end of the
  // residuals, as for a file cut short, not in the memory check.
  Case huge;
  // 99999 is the largest count that fits a field of width 5. The counts are consistent, 99998 + 1
  // = 99999, so the run gets past the count check, and the total is 3 * 99999 = 299997.
  huge.nobs = 99999;
  huge.nh = 99998;
  huge.npri = 99999;
  huge.nprf = 99999;
  RunResult r = run(huge);
  EXPECT_EQ(r.status, 2) << r.err;
  // The residual file has four lines, so the fifth is the first one missing.
  EXPECT_TRUE(has(r.err, "quelt2-2k: end of file in file \"case._ws\", line 5:")) << r.err;
  EXPECT_TRUE(has(report(), " NUMBER OF ESTIMATED PARAMETERS"));
}

// 3 + 1 isn't 5. The error must appear in the report itself, directly below the echoed counts, so
// that a reader sees the values that caused it.
TEST_F(Quelt, CountsHeaderIsPrintedBeforeTheCountError) {
  Case c;
  c.nobs = 5;
  c.nh = 3;
  c.nqt = 1;
  ASSERT_EQ(run(c).status, 1);
  const std::string rep = report();
  EXPECT_TRUE(has(rep, " READ OBSERVATION ERROR COVARIANCE MATRIX....      0\n\n  ERROR: NOBS NOT EQUAL TO NH+NQT\n"));
}

// Input that can't be read ends the run with status 2 and a message giving the file, line and
// columns. The report written up to that point must survive.
TEST_F(Quelt, ReadFailuresKeepTheReport) {
  Case bad_rs;
  bad_rs.after_header = "PAR1\n       0.13x3\n";
  RunResult r = run(bad_rs);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "case._rs\", line 3, columns 1-25")) << r.err;
  EXPECT_TRUE(has(report(), " READ OBSERVATION ERROR COVARIANCE MATRIX....      0\n"));

  Case bad_ws;
  // The x is in column 37, the last of the symbol field, so the message quotes the whole field and
  // not just the bad character.
  bad_ws.residual_lines = {kStandardResiduals[0], "      2.0000000      -0.2000000    1x  h2"};
  r = run(bad_ws);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "case._ws\", line 2, columns 33-37 (\"   1x\")")) << r.err;

  Case not_a_number;  // values that are not numbers are not read
  not_a_number.krdcv = 1;
  // Here the columns mark the value itself, because this record isn't read by fixed fields. C's
  // strtod accepts "nan", so a plain conversion wouldn't reject it.
  not_a_number.extra = "1 0 0 0 nan 0 0 0 1\n";
  r = run(not_a_number);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "case._rs\", line 10, columns 9-11 (\"nan\")")) << r.err;

  Case short_rs;
  // The file ends where COV should begin.
  short_rs.after_header = "PAR1\n";
  r = run(short_rs);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "end of file")) << r.err;
}

// The blocked kernels give the numbers of the plain loops, byte for byte.
TEST(QueltKernels, BlockedEqualsPlain) {
  // Separate directories, because both programs write the same file names.
  TempDir plain_dir, blocked_dir;
  for (const TempDir* d : {&plain_dir, &blocked_dir}) {
    // 3 parameters, 45 observations (15 with the full weight matrix), 2 + 1
    // prior equations, 37 sets (not a whole number of blocks), covariance,
    // identity minus hat, simulated sets and true errors all on.
    const std::string cmd = std::string(MAKE_CASE_EXE) + " " + d->path().string() + " 3 45 30 15 2 1 37 1 1 1 1";
    // The case maker gets the same arguments for both directories; the comparison rests on it
    // writing the same input twice.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  RunResult p = taltest::run_program(QUELT_PLAIN_EXE, plain_dir, {"case.nam"}, "");
  RunResult b = taltest::run_program(QUELT_EXE, blocked_dir, {"case.nam"}, "");
  ASSERT_EQ(p.status, 0) << p.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(plain_dir.read("case.#nr"), blocked_dir.read("case.#nr"));
  EXPECT_EQ(plain_dir.read("case._md"), blocked_dir.read("case._md"));
  // Two empty files would also compare equal, so the plot data must be shown to hold something.
  EXPECT_NE(plain_dir.read("case._md"), "");
}

// The simulated sets and the square root shared among threads give the same
// report and plot data for every number of threads: one, two, three, more
// threads than blocks of sets, and the default (every usable processor).
TEST(QueltThreads, SameFilesForEveryThreadCount) {
  // One problem size to be run at every thread count.
  struct Size {
    // Begins with a blank, as it is appended directly to the directory path in the command.
    const char* args;  // NPAR NOBS NH NQT NPRI NPRF NSETS KRDCV KPRIR KPRSIM KRDET
    const char* what;
  };
  // The first size uses independent errors and prints every set; the second has krdcv = 1, so it
  // also goes through the matrix square root, here for 240 observations.
  const Size sizes[] = {
      {" 3 45 30 15 2 1 100 0 1 1 1", "independent errors, printed sets"},
      {" 3 240 200 40 2 1 70 1 1 0 1", "correlated errors"},
  };
  // The first entry, one thread, gives the reference for the others. The null pointer stands for
  // leaving the variable unset.
  const char* const counts[] = {"1", "2", "3", "64", nullptr};
  for (const Size& size : sizes) {
    // Declared inside the loop so that each size gets its own reference.
    std::string first_report, first_plot;
    for (const char* count : counts) {
      // A new directory for each count, so output from an earlier count can't be mistaken for this
      // one's.
      TempDir dir;
      const std::string cmd = std::string(MAKE_CASE_EXE) + " " + dir.path().string() + size.args;
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      // Set in the test's own environment for the program to inherit; the last argument lets it
      // replace an existing value.
      if (count != nullptr) setenv("OMP_NUM_THREADS", count, 1);
      else unsetenv("OMP_NUM_THREADS");
      const RunResult r = taltest::run_program(QUELT_EXE, dir, {"case.nam"}, "");
      // Cleared before the assertions, which may leave the test early, so the setting doesn't
      // reach later tests.
      unsetenv("OMP_NUM_THREADS");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string report = dir.read("case.#nr"), plot = dir.read("case._md");
      ASSERT_NE(plot, "");
      // An empty reference marks the first count: its files are stored, and there is nothing yet
      // to compare.
      if (first_report.empty()) {
        first_report = report;
        first_plot = plot;
        continue;
      }
      // A std::string can't be built from a null pointer, so the default case needs its own words.
      const std::string threads = count != nullptr ? count : "the default number of";
      // Compared with == inside EXPECT_TRUE, so a failure prints this short message, not both long
      // texts as EXPECT_EQ would.
      EXPECT_TRUE(report == first_report) << size.what << ": report with " << threads << " threads differs";
      EXPECT_TRUE(plot == first_plot) << size.what << ": plot data with " << threads << " threads differ";
    }
  }
}

}  // namespace

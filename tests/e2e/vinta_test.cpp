// Whole runs of the nonlinearity measures on small model runs whose results
// were worked out by hand.
//
// The base run: two parameters, three heads of weight 1, sensitivities
// x(h1) = (1,0), x(h2) = (0,1), x(h3) = (0,0), so the normal matrix is the
// identity; BOPT = (1,1), FOPT = (10,20,30), VARC = 2. The four region
// samples change the parameters by v = (1,0), (-1,0), (0,1), (0,-1) and carry
// the nonlinear residual e = (2,1,1): the step is G = (2,1), SUMQT = 6,
// SUMQI = 1 and SUMQL = 1 for every sample, and SUMQLB = |v + G|^2 = 10, 2,
// 8, 4. So STOT = 24, SINT = 4, SLIN = 4, SLINB = 184:
//   CFR = 1.5: t = 2*2*2 * 1.5 * 2 = 24, BNT = 1, BNI = 4/24
//   CFR = 0:   BNT = STOT / (VARC NPAR) = 6, BNI = SINT SLIN / (VARC NPAR SLINB) = 4/184
// Interval 1 (z = (1,0), CC = 1): samples v = (1,0), e = (1,0,1), RGP = 1
// and v = (0,1), e = (0,2,1), RGP = -1 give (q, r) = (2, 1) and (1, 0), so
// SQCI = 1 + 2, SQF0 = 1 + 1, SQG0 = 2 + 1; divided by 2 CC VARC = 4:
// BMI = 0.75, BMF0 = 0.5, BMG0 = 0.75, BMIMAX = max(1.75, 0.75) = 1.75.
// Interval 2 (z = (0,1), CC = 0): samples v = (1,0), e = (0,1,1), RGP = 1 and
// v = 0, e = (1,0,0), RGP = 2 give SQCI = 1 + 4, SQF0 = 1 + 4, SQG0 = 2 + 0
// and (qb, rb) = (1, 0) twice, SQCIB = 2^2 + 5^2 = 29; normalized by
// SLIN / (VARC NPAR SQCIB): with CFR = 0 u = 1, BMI = BMF0 = 5/29,
// BMG0 = 2/29, BMIMAX = 15/29; with CFR given SLIN = 0 and all are 0.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/spawn.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::has;
using taltest::right;

using taltest::RunResult;
using taltest::TempDir;

std::string left(const std::string& s, size_t w) { return s + std::string(w > s.size() ? w - s.size() : 0, ' '); }

// Fixed-column records: `per` values of `w` columns to a line, each after
// `skip` blank columns; names left-justified and followed by one blank.
std::string values(const std::vector<std::string>& v, size_t w, size_t per, size_t skip = 0) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    s += std::string(skip, ' ') + right(v[i], w);
    if ((i + 1) % per == 0 || i + 1 == v.size()) s += "\n";
  }
  return v.empty() ? "\n" : s;
}
std::string names(const std::vector<std::string>& v, size_t w) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    s += left(v[i], w) + " ";
    if ((i + 1) % 6 == 0 || i + 1 == v.size()) s += "\n";
  }
  return v.empty() ? "\n" : s;
}

struct Sample {
  std::vector<std::string> b, f;
  std::string gp;  // interval samples: the free-form record D3
};

struct Case {
  std::string counts = "2,3,0,0,0";
  std::string varc = "2.0", cfr = "1.5";
  std::vector<std::string> parnam{"P1", "P2"}, bopt{"1.0", "1.0"};
  std::vector<std::string> obsnam{"h1", "h2", "h3"}, fopt{"10.0", "20.0", "30.0"}, fobs{"10.5", "19.5", "30.5"};
  std::vector<std::string> wh{"1.0", "1.0", "1.0"};
  std::vector<std::vector<std::string>> wq;  // rows
  std::vector<std::vector<std::string>> x{{"1.0", "0.0"}, {"0.0", "1.0"}, {"0.0", "0.0"}};
  std::string prior;  // records A10 and A11, as written
  std::vector<std::string> ln{"0", "0"};
  std::vector<Sample> region{{{"2.0", "1.0"}, {"13.0", "21.0", "31.0"}, ""},
                             {{"0.0", "1.0"}, {"11.0", "21.0", "31.0"}, ""},
                             {{"1.0", "2.0"}, {"12.0", "22.0", "31.0"}, ""},
                             {{"1.0", "0.0"}, {"12.0", "20.0", "31.0"}, ""}};
  std::string interval_counts = "2,2,0,0,1,0";
  std::vector<std::string> gnam{"g1", "g2"}, gopt{"5.0", "8.0"}, wg{"0.5", "0.25"};
  std::vector<std::vector<std::string>> z{{"1.0", "0.0"}, {"0.0", "1.0"}};
  std::vector<std::string> cc{"1.0", "0.0"};
  std::vector<Sample> interval{{{"2.0", "1.0"}, {"12.0", "20.0", "31.0"}, "7.0"},
                               {{"1.0", "2.0"}, {"10.0", "23.0", "31.0"}, "  \n   4.0  ignored"},
                               {{"2.0", "1.0"}, {"11.0", "21.0", "31.0"}, "9.0"},
                               {{"1.0", "1.0"}, {"11.0", "20.0", "30.0"}, "10.0"}};

  static std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> v;
    size_t b = 0;
    for (size_t e; (e = s.find(',', b)) != std::string::npos; b = e + 1) v.push_back(s.substr(b, e - b));
    v.push_back(s.substr(b));
    return v;
  }
  std::string b1() const {
    std::string s = values(split(counts), 10, 5);
    s.pop_back();
    s += right(varc, 14) + right(cfr, 14) + "\n";
    s += names(parnam, 10) + values(bopt, 13, 6) + names(obsnam, 12) + values(fopt, 13, 6) + values(fobs, 13, 6);
    if (!wh.empty()) s += values(wh, 15, 8);
    for (const auto& row : wq) s += values(row, 15, 8);
    for (const auto& col : x) s += values(col, 13, 6);
    return s + prior + values(ln, 10, 8);
  }
  std::string b2() const {
    std::string s;
    for (const Sample& k : region) s += values(k.b, 13, 8) + values(k.f, 13, 6);
    return s;
  }
  std::string b3() const {
    std::string s = values(split(interval_counts), 10, 6);
    if (gnam.empty()) return s;
    s += names(gnam, 12) + values(gopt, 13, 6) + values(wg, 15, 8);
    for (const auto& col : z) s += values(col, 13, 6);
    return s + values(cc, 13, 6, 1);
  }
  std::string b4() const {
    std::string s;
    for (const Sample& k : interval) s += values(k.b, 13, 8) + values(k.f, 13, 6) + k.gp + "\n";
    return s;
  }
};

class Vinta : public ::testing::Test {
 protected:
  RunResult run(const Case& c, const std::string& b2_override = "-", const std::string& b4_override = "-") {
    write_case(c, b2_override, b4_override);
    return taltest::run_program(VINTA_EXE, dir, {"run.nam"}, "");
  }
  void write_case(const Case& c, const std::string& b2_override = "-", const std::string& b4_override = "-") {
    dir.write("run.nam", "OBS 8 run.obs\n");
    dir.write("run.obs", "case\n");
    dir.write("case._b1", c.b1());
    dir.write("case._b2", b2_override == "-" ? c.b2() : b2_override);
    dir.write("case._b3", c.b3());
    dir.write("case._b4", b4_override == "-" ? c.b4() : b4_override);
  }
  std::string report() const { return dir.read("case.#be"); }
  TempDir dir;
};

// G11.5 of a value written as `digits`: the fixed form right-justified in 7
// columns and 4 blanks, the exponent form in all 11.
std::string g115(const std::string& digits) {
  return digits.find('E') != std::string::npos ? right(digits, 11) : right(digits, 7) + "    ";
}
std::string g125(const std::string& digits) { return right(digits, 8) + "    "; }

// One line of the two-per-line tables of 12-character names.
std::string pair12(int k1, const std::string& n1, const std::string& v1, int k2 = 0, const std::string& n2 = "",
                   const std::string& v2 = "") {
  std::string s = "   " + right(std::to_string(k1), 3) + "  " + left(n1, 12) + " " + g115(v1);
  if (k2 > 0) s += "   " + right(std::to_string(k2), 3) + "  " + left(n2, 12) + " " + g115(v2);
  return s + "\n";
}
std::string pair10(int k1, const std::string& n1, const std::string& v1, int k2 = 0, const std::string& n2 = "",
                   const std::string& v2 = "") {
  std::string s = "   " + right(std::to_string(k1), 3) + "  " + left(n1, 10) + " " + g115(v1);
  if (k2 > 0) s += "   " + right(std::to_string(k2), 3) + "  " + left(n2, 10) + " " + g115(v2);
  return s + "\n";
}

const std::string kTitle =
    "                                   VINTA2-2k\n"
    "\n"
    "                TALVERN-2000 POST-PROCESSING PROGRAM TO CALCULATE\n"
    "        MEASURES OF TOTAL, INTRINSIC, AND COMBINED INTRINSIC NONLINEARITY\n"
    "                             Version 1.0.0 31/10/2003                        \n"
    "\n";

TEST_F(Vinta, EchoOfTheRegressionAndTheFirstSample) {
  RunResult r = run(Case{});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected = kTitle +
                               " NUMBER OF ESTIMATED PARAMETERS...................:    2\n"
                               " NUMBER OF HEAD OBSERVATIONS......................:    3\n"
                               " NUMBER OF ALL OTHER OBSERVATIONS.................:    0\n"
                               " TOTAL NUMBER OF OBSERVATIONS.....................:    3\n"
                               "\n"
                               " NUMBER OF PRIOR-INFORMATION EQUATIONS............:    0\n"
                               " NUMBER OF PRIOR INFORMATION W/ FULL WEIGHT MATRIX:    0\n"
                               " NUMBER OF DATA SETS USED FOR BEALES MEASURE......:    4\n"
                               "\n"
                               " CALCULATED ERROR VARIANCE........................:" +
                               g125("2.0000") +
                               "\n"
                               "\n"
                               " CORRECTION FACTOR FOR CONFIDENCE REGION..........:" +
                               g125("1.5000") +
                               "\n"
                               "\n"
                               "                       OPTIMUM PARAMETERS\n"
                               "    NO. NAME          BOPT        NO. NAME          BOPT\n" +
                               pair10(1, "P1", "1.0000", 2, "P2", "1.0000") +
                               "\n"
                               "      DEPENDENT VARIABLES COMPUTED WITH OPTIMUM PARAMETERS\n"
                               "    NO. OBSERVATION     FOPT        NO. OBSERVATION     FOPT\n" +
                               pair12(1, "h1", "10.000", 3, "h3", "30.000") + pair12(2, "h2", "20.000") +
                               "\n"
                               "           OBSERVED VALUES OF THE DEPENDENT VARIABLES\n"
                               "    NO. OBSERVATION     FOBS        NO. OBSERVATION     FOBS\n" +
                               pair12(1, "h1", "10.500", 3, "h3", "30.500") + pair12(2, "h2", "19.500") +
                               "\n"
                               "           RELIABILITY WEIGHTS FOR SAMPLE INFORMATION\n"
                               "    NO. OBSERVATION      W          NO. OBSERVATION      W\n"
                               "  HEADS:\n" +
                               pair12(1, "h1", "1.0000", 3, "h3", "1.0000") + pair12(2, "h2", "1.0000") +
                               "\n"
                               " SENSITIVITIES FOR OPTIMUM PARAMETERS\n"
                               "\n"
                               " PARAMETER   h1           h2           h3          \n"
                               " ----------  ------------ ------------ ------------\n"
                               " P1          " +
                               g125("1.0000") + " " + g125("0.0000") + " " + g125("0.0000") +
                               "\n"
                               " P2          " +
                               g125("0.0000") + " " + g125("1.0000") + " " + g125("0.0000") +
                               "\n"
                               "\n"
                               "         PARAMETER\n"
                               "   NO.     NAME       LN\n"
                               "     1   P1            0\n"
                               "     2   P2            0\n"
                               "\n"
                               "                     PARAMETERS FOR SAMPLE NO.   1\n"
                               "    NO. NAME            B         NO. NAME            B\n" +
                               pair10(1, "P1", "2.0000", 2, "P2", "1.0000") +
                               "\n"
                               "         DEPENDENT VARIABLES COMPUTED FOR SAMPLE NO.   1\n"
                               "    NO. OBSERVATION      FC         NO. OBSERVATION      FC\n" +
                               pair12(1, "h1", "13.000", 3, "h3", "31.000") + pair12(2, "h2", "21.000") + "\n";
  const std::string rep = report();
  ASSERT_GE(rep.size(), expected.size());
  EXPECT_EQ(rep.substr(0, expected.size()), expected);
}

// The results and the interval part of the base run, with and without CFR.
TEST_F(Vinta, BealesMeasuresAndIntervalMeasures) {
  const std::string interval_part =
      "\n\n\n ****** NONLINEARITY MEASURES FOR CONFIDENCE INTERVALS\n"
      "\n\n"
      " TOTAL NUMBER OF INTERVALS (NOINT)......................:    2\n"
      " NUMBER OF INTERVALS FOR HEAD (NHI).....................:    2\n"
      " NUMBER OF INTERVALS FOR HEAD DEPENDENT FLOWS (NQI).....:    0\n"
      " NUMBER OF INTERVALS FOR PARAMETERS (NPI)...............:    0\n"
      " INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:    1\n"
      " HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:    0\n"
      "\n"
      "      INTERVAL VARIABLES COMPUTED WITH OPTIMUM PARAMETERS\n"
      "    NO.  INTERVAL       GOPT        NO.  INTERVAL       GOPT\n" +
      pair12(1, "g1", "5.0000", 2, "g2", "8.0000") +
      "\n"
      "           RELIABILITY WEIGHTS FOR INTERVAL SAMPLE\n"
      "    NO.   INTERVAL       W          NO.   INTERVAL       W\n" +
      pair12(1, "g1", "0.0000", 2, "g2", "0.0000") +
      "\n"
      " SENSITIVITIES FOR OPTIMUM PARAMETERS\n"
      "\n"
      " PARAMETER   g1           g2          \n"
      " ----------  ------------ ------------\n"
      " P1          " +
      g125("1.0000") + " " + g125("0.0000") +
      "\n"
      " P2          " +
      g125("0.0000") + " " + g125("1.0000") +
      "\n"
      "\n"
      " CORRECTION FACTORS\n" +
      pair12(1, "g1", "1.0000", 2, "g2", "0.0000") +
      "\n\n *** INTERVAL NO.   1\n"
      "\n"
      "                     PARAMETERS FOR SAMPLE NO.   1\n";
  const auto tables = [](const std::string& bmi2, const std::string& bmf2, const std::string& bmg2,
                         const std::string& max2) {
    return "\n\n PREDICTED VALUE, GP=  10.000    \n"
           "\n"
           "                COMBINED INTRINSIC NONLINEARITY\n"
           "      INTERVAL NO.       BMI          INTERVAL NO.       BMI\n" +
           pair12(1, "g1", "0.75000", 2, "g2", bmi2) +
           "\n"
           "      COMBINED INTRINSIC NONLINEARITY AS IF F WERE LINEAR \n"
           "      INTERVAL NO.      BMF0          INTERVAL NO.      BMF0\n" +
           pair12(1, "g1", "0.50000", 2, "g2", bmf2) +
           "\n"
           "      COMBINED INTRINSIC NONLINEARITY AS IF G WERE LINEAR \n"
           "      INTERVAL NO.      BMG0          INTERVAL NO.      BMG0\n" +
           pair12(1, "g1", "0.75000", 2, "g2", bmg2) +
           "\n"
           "           COMBINED INTRINSIC NONLINEARITY - MAX. SUM\n"
           "      INTERVAL NO.      BMIMAX        INTERVAL NO.      BMIMAX\n" +
           pair12(1, "g1", "1.7500", 2, "g2", max2);
  };
  struct {
    const char* cfr;
    std::string results, tail;
  } cases[] = {
      {"1.5",
       "\n\n TOTAL NONLINEARITY (BNT).......... =  1.0000    \n INTRINSIC NONLINEARITY (BNI)...... = 0.16667    \n\n\n",
       tables("0.0000", "0.0000", "0.0000", "0.0000")},
      {"1.0E-11",
       "\n\n TOTAL NONLINEARITY (BNT).......... =  6.0000    \n INTRINSIC NONLINEARITY (BNI)...... = 0.21739E-01\n\n\n",
       tables("0.17241", "0.17241", "0.68966E-01", "0.51724")},
  };
  for (const auto& c : cases) {
    Case run_case;
    run_case.cfr = c.cfr;
    RunResult r = run(run_case);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = report();
    const std::string after_region = c.results + interval_part;
    EXPECT_TRUE(has(rep, pair12(2, "h2", "20.000") + after_region)) << c.cfr << "\n" << rep;
    ASSERT_GE(rep.size(), c.tail.size());
    EXPECT_EQ(rep.substr(rep.size() - c.tail.size()), c.tail) << c.cfr;
  }
  EXPECT_TRUE(has(report(), " CORRECTION FACTOR FOR CONFIDENCE REGION..........:" + g125("0.0000") + "\n"));
  // The free-form predicted value on the line after an empty one.
  EXPECT_TRUE(has(report(), "\n\n PREDICTED VALUE, GP=  4.0000    \n"));
}

// One interval, z = (1,0), CC = 1, of the base run; the results are divided
// by 2 CC VARC = 4.
// A prediction interval with weight 0.5: WGI = 2, ZCZ = 3. Samples v = (1,0),
// e = (3,0,1), RGP = 1 and v = (0,1), e = (0,0,2), RGP = 3 give XLAM = 1 and
// 0, p0 = 2 and 0, p1 = 4/3 and -2, so SQCI = (2 - 1/3 + 8/9) + (4 + 3 + 2),
// SQF0 = 1/3 + 3, SQG0 = (2 + 2) + 4; divided by 4: BMI = 2.8889,
// BMF0 = 0.83333, BMG0 = 2, BMIMAX = 4.5556.
// A confidence interval: sample 1 is the optimum with e = (2,0,0) and
// GP - GOPT = 1: XLAM = 2, G = 0, so q = 4, r = 2 and RGP = 1; sample 2 is
// the optimum itself and adds nothing. SQCI = 4 - 3, SQF0 = 1, SQG0 = 4:
// BMI = BMF0 = 0.25, BMG0 = 1, and BMIMAX = max(0.25 + 0.5, |0.25 - 2|) =
// 1.75, the second of the two. A prediction interval with weight 0 has
// WGI = 0 and gives the same.
TEST_F(Vinta, OneInterval) {
  const std::vector<Sample> at_optimum{{{"1.0", "1.0"}, {"12.0", "20.0", "30.0"}, "6.0"},
                                       {{"1.0", "1.0"}, {"10.0", "20.0", "30.0"}, "5.0"}};
  const struct {
    const char* counts;
    const char* wg;
    std::vector<Sample> samples;
    const char *w, *bmi, *bmf0, *bmg0, *bmimax;
  } cases[] = {
      {"1,1,0,0,2,1",
       "0.5",
       {{{"2.0", "1.0"}, {"14.0", "20.0", "31.0"}, "7.0"}, {{"1.0", "2.0"}, {"10.0", "21.0", "32.0"}, "8,"}},
       "0.50000",
       "2.8889",
       "0.83333",
       "2.0000",
       "4.5556"},
      {"1,1,0,0,1,0", "0.0", at_optimum, "0.0000", "0.25000", "0.25000", "1.0000", "1.7500"},
      {"1,1,0,0,2,0", "0.0", at_optimum, "0.0000", "0.25000", "0.25000", "1.0000", "1.7500"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.counts);
    Case c;
    c.interval_counts = k.counts;
    c.gnam = {"g1"};
    c.gopt = {"5.0"};
    c.wg = {k.wg};
    c.z = {{"1.0", "0.0"}};
    c.cc = {"1.0"};
    c.interval = k.samples;
    RunResult r = run(c);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = report();
    const bool prediction = Case::split(k.counts)[4] == "2";
    const std::string kind = prediction ? "PREDICTION" : "CONFIDENCE";
    EXPECT_TRUE(has(rep, "\n\n\n ****** NONLINEARITY MEASURES FOR " + kind + " INTERVALS\n"));
    EXPECT_TRUE(has(rep, " INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:    " +
                             std::string(prediction ? "2" : "1") + "\n"));
    EXPECT_TRUE(has(rep, "    NO.   INTERVAL       W          NO.   INTERVAL       W\n" + pair12(1, "g1", k.w)));
    EXPECT_TRUE(has(rep, "      INTERVAL NO.       BMI          INTERVAL NO.       BMI\n" + pair12(1, "g1", k.bmi)))
        << rep;
    EXPECT_TRUE(has(rep, "      INTERVAL NO.      BMF0          INTERVAL NO.      BMF0\n" + pair12(1, "g1", k.bmf0)));
    EXPECT_TRUE(has(rep, "      INTERVAL NO.      BMG0          INTERVAL NO.      BMG0\n" + pair12(1, "g1", k.bmg0)));
    EXPECT_TRUE(
        has(rep, "      INTERVAL NO.      BMIMAX        INTERVAL NO.      BMIMAX\n" + pair12(1, "g1", k.bmimax)));
  }
}

// A linear model: every sample is the optimum plus its linearized change.
TEST_F(Vinta, LinearModelHasNoNonlinearity) {
  Case c;
  c.region = {{{"2.0", "1.0"}, {"11.0", "20.0", "30.0"}, ""},
              {{"0.0", "1.0"}, {"9.0", "20.0", "30.0"}, ""},
              {{"1.0", "2.0"}, {"10.0", "21.0", "30.0"}, ""},
              {{"1.0", "0.0"}, {"10.0", "19.0", "30.0"}, ""}};
  c.interval = {{{"2.0", "1.0"}, {"11.0", "20.0", "30.0"}, "6.0"},
                {{"1.0", "2.0"}, {"10.0", "21.0", "30.0"}, "5.0"},
                {{"2.0", "1.0"}, {"11.0", "20.0", "30.0"}, "8.0"},
                {{"1.0", "1.0"}, {"10.0", "20.0", "30.0"}, " ,"}};  // a null value keeps GP = 8
  for (const char* cfr : {"1.5", "0.0"}) {
    c.cfr = cfr;
    RunResult r = run(c);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = report();
    EXPECT_TRUE(has(rep,
                    " TOTAL NONLINEARITY (BNT).......... =  0.0000    \n"
                    " INTRINSIC NONLINEARITY (BNI)...... =  0.0000    \n"))
        << cfr;
    const std::string zero = pair12(1, "g1", "0.0000", 2, "g2", "0.0000");
    int tables = 0;
    for (size_t p = rep.find(zero, rep.find("\n                COMBINED INTRINSIC NONLINEARITY\n"));
         p != std::string::npos; p = rep.find(zero, p + 1))
      ++tables;
    EXPECT_EQ(tables, 4) << cfr << "\n" << rep;
  }
}

}  // namespace

namespace {

// One parameter (BOPT = 2), two heads with weights 1 and -1, two other
// observations with WQ = ((2,1),(1,0)), one prior equation (coefficient 1,
// weight 3) and one prior value with WTP = 4; all sensitivities 1, VARC = 1.
// The second head counts as 1.0E-20 in the normal matrix and SUMQT and not at
// all elsewhere; the zero diagonal of WQ drops observation 4 entirely. So
// M = 1 + 2 + 3 + 4 = 10. Both samples (v = 1 and -1) have the residual
// e = (1,2,2,5): G = (1 + 2*2) / 10 = 0.5, SUMQT = 1 + 2*4 = 9,
// SUMQI = 0.5^2 + 2*1.5^2 + 7*0.5^2 = 6.5, SUMQL = 10, SUMQLB = 10 (v+G)^2 =
// 22.5 and 2.5. BNT = STOT / VARC = 18, BNI = SINT SLIN / SLINB =
// 13 * 200 / 512.5 = 5.0732.
Case weighted_case() {
  Case c;
  c.counts = "1,4,2,1,1";
  c.varc = "1.0";
  c.cfr = "0.0";
  c.parnam = {"K"};
  c.bopt = {"2.0"};
  c.obsnam = {"h1", "h2", "q1", "q2"};
  c.fopt = {"10.0", "20.0", "30.0", "40.0"};
  c.fobs = {"10.0", "20.0", "30.0", "40.0"};
  c.wh = {"1.0", "-1.0"};
  c.wq = {{"2.0", "1.0"}, {"1.0", "0.0"}};
  c.x = {{"1.0"}, {"1.0"}, {"1.0"}, {"1.0"}};
  c.prior =
      values({"1.0", "0.7", "3.0"}, 15, 8) + values({"1"}, 10, 8) + values({"2.0"}, 13, 6) + values({"4.0"}, 13, 6);
  c.ln = {"0"};
  c.region = {{{"3.0"}, {"12.0", "23.0", "33.0", "46.0"}, ""}, {{"1.0"}, {"10.0", "21.0", "31.0", "44.0"}, ""}};
  c.interval_counts = "0,0,0,0,1,0";
  c.gnam.clear();
  c.interval.clear();
  return c;
}

TEST_F(Vinta, FullWeightMatrixPriorInformationAndNegativeWeights) {
  RunResult r = run(weighted_case());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  EXPECT_TRUE(has(rep,
                  " TOTAL NONLINEARITY (BNT).......... =  18.000    \n"
                  " INTRINSIC NONLINEARITY (BNI)...... =  5.0732    \n"))
      << rep;
  EXPECT_TRUE(has(rep, "\n OBSERVATIONS WITH A FULL WEIGHT MATRIX:\n\n OBSERVATION   "));
  EXPECT_TRUE(has(rep, "\n MULTIPLE PRIOR NUMBER  1 ESTIMATE(LOG IF LN>0)= 0.700    , WEIGHT=  3.00    \n" +
                           pair10(1, "K", "1.0000")));
  EXPECT_TRUE(has(rep,
                  "\n PRIOR INFORMATION WITH FULL WEIGHT MATRIX\n   PARAMETERS INVOLVED AND PRIOR VALUES:\n"
                  "     K             2.00000    \n\n   FULL WEIGHT MATRIX:\n"))
      << rep;
  // No intervals: the report ends with the interval counts.
  const std::string end = " HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:    0\n";
  EXPECT_EQ(rep.substr(rep.size() - end.size()), end);
}

// The same run with the two other observations in the other order: the one
// that WQ drops now comes first, and its sensitivity (5) and simulated values
// must not enter any sum.
TEST_F(Vinta, ADroppedObservationBeforeAnActiveOne) {
  Case c = weighted_case();
  c.obsnam = {"h1", "h2", "q2", "q1"};
  c.fopt = {"10.0", "20.0", "40.0", "30.0"};
  c.fobs = c.fopt;
  c.wq = {{"0.0", "1.0"}, {"1.0", "2.0"}};
  c.x = {{"1.0"}, {"1.0"}, {"5.0"}, {"1.0"}};
  c.region = {{{"3.0"}, {"12.0", "23.0", "46.0", "33.0"}, ""}, {{"1.0"}, {"10.0", "21.0", "44.0", "31.0"}, ""}};
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(report(),
                  " TOTAL NONLINEARITY (BNT).......... =  18.000    \n"
                  " INTRINSIC NONLINEARITY (BNI)...... =  5.0732    \n"))
      << report();
}

// The confidence-region samples end early: block E2 follows the last complete
// sample, and the interval part follows it.
TEST_F(Vinta, RegionSamplesEndEarly) {
  const Case c;
  const std::string e2 =
      " END OF VINTA2.DAT\n"
      "  TALVERN-2000 SOLUTION MUST NOT HAVE CONVERGED FOR NEXT SET OF PARAMETER VALUES.\n"
      " CHECK PARAMETER VALUES; NEGATIVE VALUES CAN BE MADE TO STAY POSITIVE BY ESTIMATING THE LOG TRANSFORM\n";
  const std::string two_samples = values(c.region[0].b, 13, 8) + values(c.region[0].f, 13, 6) +
                                  values(c.region[1].b, 13, 8) + values(c.region[1].f, 13, 6);
  for (const std::string& b2 : {two_samples, std::string()}) {
    RunResult r = run(c, b2);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = report();
    EXPECT_FALSE(has(rep, "TOTAL NONLINEARITY (BNT)"));
    const std::string before = b2.empty() ? "     2   P2            0\n" : pair12(2, "h2", "21.000");
    EXPECT_TRUE(has(rep, before + e2 + "\n\n\n ****** NONLINEARITY MEASURES FOR CONFIDENCE INTERVALS\n")) << rep;
    EXPECT_TRUE(has(rep, "COMBINED INTRINSIC NONLINEARITY - MAX. SUM"));
  }
}

// The interval samples end early: block E4 ends the report, status 1.
TEST_F(Vinta, IntervalSamplesEndEarly) {
  Case c;
  c.interval.resize(2);
  RunResult r = run(c);
  EXPECT_EQ(r.status, 1);
  const std::string rep = report();
  const std::string e4 =
      "\n\n *** INTERVAL NO.   2\n"
      " END OF VINTA4.DAT\n"
      "  TALVERN-2000 SOLUTION MUST NOT HAVE CONVERGED FOR NEXT SET OF PARAMETER VALUES.\n"
      " CHECK PARAMETER VALUES; NEGATIVE VALUES CAN BE MADE TO STAY POSITIVE BY ESTIMATING THE LOG TRANSFORM\n";
  ASSERT_GE(rep.size(), e4.size());
  EXPECT_EQ(rep.substr(rep.size() - e4.size()), e4);
}

// Seven parameters: names, prior equations and flags continue on a second
// line, a sample's parameters fit on one. An exactly linear model.
TEST_F(Vinta, SevenParametersContinueOverTwoLines) {
  Case c;
  c.counts = "7,7,0,1,0";
  c.cfr = "0.0";
  c.parnam = {"A", "B", "C", "D", "E", "F", "G"};
  c.bopt.assign(7, "1.0");
  c.obsnam = {"o1", "o2", "o3", "o4", "o5", "o6", "o7"};
  c.fopt = {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0"};
  c.fobs = c.fopt;
  c.wh.assign(7, "1.0");
  c.x.clear();
  for (int i = 0; i < 7; ++i) {
    c.x.push_back(std::vector<std::string>(7, "0.0"));
    c.x.back()[i] = "1.0";
  }
  c.prior = values({"1.0", "0", "0", "0", "0", "0", "-1.0", "0.0", "2.5"}, 15, 8);
  c.ln.assign(7, "0");
  c.region.clear();
  for (int j = 0; j < 7; ++j)
    for (int sign : {1, -1}) {
      Sample s{std::vector<std::string>(7, "1.0"), c.fopt, ""};
      s.b[j] = sign > 0 ? "2.0" : "0.0";
      s.f[j] = std::to_string(j + 1 + sign) + ".0";
      c.region.push_back(s);
    }
  c.interval_counts = "0,0,0,0,1,0";
  c.gnam.clear();
  c.interval.clear();
  RunResult r = run(c);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report();
  EXPECT_TRUE(has(rep, pair10(3, "C", "1.0000", 7, "G", "1.0000") + pair10(4, "D", "1.0000"))) << rep;
  EXPECT_TRUE(has(rep, " MULTIPLE PRIOR NUMBER  1 ESTIMATE(LOG IF LN>0)=  0.00    , WEIGHT=  2.50    \n"));
  EXPECT_TRUE(has(rep, "     7   G             0\n"));
  EXPECT_TRUE(has(rep, "PARAMETERS FOR SAMPLE NO.  14\n"));
  EXPECT_TRUE(has(rep,
                  " TOTAL NONLINEARITY (BNT).......... =  0.0000    \n"
                  " INTRINSIC NONLINEARITY (BNI)...... =  0.0000    \n"))
      << rep;
}

// Data sets that cannot be used: a message naming the file, the record and the
// value, in the report and on standard error, and status 1.
TEST_F(Vinta, RejectedDataSets) {
  struct {
    const char* what;
    Case c;
    std::string message;
  } cases[] = {
      {"no parameter",
       [] {
         Case c;
         c.counts = "0,3,0,0,0";
         return c;
       }(),
       " ERROR: NUMBER OF ESTIMATED PARAMETERS NPAR = 0 IN THE HEADER (LINE 1) OF FILE case._b1 IS LESS THAN 1"},
      {"negative count",
       [] {
         Case c;
         c.counts = "2,3,0,-1,0";
         return c;
       }(),
       " ERROR: NEGATIVE COUNT NPRI = -1 IN THE HEADER (LINE 1) OF FILE case._b1"},
      {"NQT > NOBS",
       [] {
         Case c;
         c.counts = "2,3,4,0,0";
         return c;
       }(),
       " ERROR: NQT = 4 IN THE HEADER (LINE 1) OF FILE case._b1 IS GREATER THAN NOBS = 3"},
      {"prior parameter number",
       [] {
         Case c = weighted_case();
         c.prior = values({"1.0", "0.7", "3.0"}, 15, 8) + values({"2"}, 10, 8) + values({"2.0"}, 13, 6) +
                   values({"4.0"}, 13, 6);
         return c;
       }(),
       " ERROR: PARAMETER NUMBER 2 OF PRIOR EQUATION 1 WITH FULL WEIGHT MATRIX IN LINE 15 OF FILE case._b1 IS OUTSIDE "
       "1 TO NPAR = 1"},
      {"log of the optimum",
       [] {
         Case c;
         c.ln = {"0", "1"};
         c.bopt = {"1.0", "-2.0"};
         return c;
       }(),
       " ERROR: LOG-TRANSFORMED PARAMETER P2         HAS THE OPTIMUM VALUE -2.0000 IN FILE case._b1; ITS LOGARITHM "
       "IS UNDEFINED"},
      {"log of a sample",
       [] {
         Case c;
         c.ln = {"1", "0"};
         return c;
       }(),
       " ERROR: LOG-TRANSFORMED PARAMETER P1         HAS THE VALUE 0.0000 IN SAMPLE 2 OF FILE case._b2; ITS LOGARITHM "
       "IS UNDEFINED"},
  };
  for (const auto& k : cases) {
    RunResult r = run(k.c);
    EXPECT_EQ(r.status, 1) << k.what;
    EXPECT_TRUE(has(r.err, k.message + "\n")) << k.what << "\n" << r.err;
    EXPECT_TRUE(has(report(), " " + k.message + "\n")) << k.what;
  }
  // Counts whose arrays the machine cannot hold, in a data set far too short
  // for them: the reading ends at the end of the file, as for a file cut
  // short, not in the memory check.
  Case huge;
  huge.counts = "30000,2000000000,0,0,0";
  RunResult r = run(huge);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(has(r.err, "vinta2-2k: end of file in file \"case._b1\", line 12:")) << r.err;
  EXPECT_FALSE(has(r.err, "NOT ENOUGH MEMORY")) << r.err;
}

// Read failures name the data set, the line and the field; the report keeps
// what was written.
TEST_F(Vinta, ReadFailuresInEachDataSet) {
  struct {
    const char* what;
    Case c;
    std::string b2, b4, message;
  } cases[] = {
      {"._b1",
       [] {
         Case c;
         c.fopt[1] = "2x.0";
         return c;
       }(),
       "-", "-", "case._b1\", line 5, columns 14-26 (\"         2x.0\")"},
      {"._b2 within the simulated values", Case{}, values({"2.0", "1.0"}, 13, 8), "-",
       "end of file in file \"case._b2\", line 2"},
      {"._b3",
       [] {
         Case c;
         c.cc = {"1.0", "one"};
         return c;
       }(),
       "-", "-", "case._b3\", line 7, columns 16-28"},
      {"._b4 before GP", Case{}, "-", values({"2.0", "1.0"}, 13, 8) + values({"12.0", "20.0", "31.0"}, 13, 6),
       "end of file in file \"case._b4\", line 3"},
  };
  for (const auto& k : cases) {
    RunResult r = run(k.c, k.b2, k.b4);
    EXPECT_EQ(r.status, 2) << k.what;
    EXPECT_TRUE(has(r.err, k.message)) << k.what << "\n" << r.err;
    EXPECT_TRUE(has(report(), " NUMBER OF ESTIMATED PARAMETERS...................:    2\n")) << k.what;
  }
}

// Parameters that the sensitivities cannot tell apart: the factoring stops at
// the second pivot, the report is written as it is, and a warning says why.
TEST_F(Vinta, SingularNormalMatrixIsReported) {
  Case c;
  c.x = {{"1.0", "1.0"}, {"1.0", "1.0"}, {"0.0", "0.0"}};
  RunResult r = run(c);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(has(r.err, "vinta2-2k: warning: the scaled normal matrix is not positive definite: pivot 2 is "))
      << r.err;
  EXPECT_TRUE(has(report(), "COMBINED INTRINSIC NONLINEARITY - MAX. SUM"));
}

// A missing interval data set is found after the region part is complete.
TEST_F(Vinta, MissingIntervalDataSet) {
  run(Case{});
  dir.write("case._b3", "");
  std::filesystem::remove(dir.path() / "case._b3");
  RunResult r = taltest::run_program(VINTA_EXE, dir, {"run.nam"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "ERROR OPENING FILE \"case._b3\" -- STOP EXECUTION")) << r.out;
  const std::string rep = report();
  EXPECT_EQ(rep.substr(rep.size() - 3), "\n\n\n");
  EXPECT_TRUE(has(rep, " INTRINSIC NONLINEARITY (BNI)...... = 0.16667    \n\n\n"));
}

}  // namespace

namespace {

// The values of the two-per-line table under `heading`, in the order printed:
// rows hold number, name and value, twice.
std::vector<double> table_values(const std::string& report, const std::string& heading) {
  std::vector<double> v;
  size_t p = report.find(heading);
  if (p == std::string::npos) return v;
  p = report.find('\n', report.find('\n', p) + 1) + 1;  // past the column headings
  while (p < report.size() && report[p] != '\n') {
    const size_t e = report.find('\n', p);
    std::istringstream in(report.substr(p, e - p));
    std::string num, name, value;
    while (in >> num >> name >> value) v.push_back(std::stod(value));
    p = e + 1;
  }
  return v;
}

double number_after(const std::string& report, const std::string& label) {
  const size_t p = report.find(label);
  return p == std::string::npos ? NAN : std::stod(report.substr(p + label.size()));
}

// The example model run: linear in its parameters (--linear) every measure is
// 0 up to the rounding of the data sets; the nonlinear default model has
// positive, finite measures.
TEST(VintaExample, LinearAndNonlinearModels) {
  for (bool linear : {true, false}) {
    TempDir dir;
    std::vector<std::string> args;
    if (linear) args.push_back("--linear");
    args.push_back(".");
    const RunResult made = taltest::run_program(MAKE_EXAMPLE_EXE, dir, args, "");
    ASSERT_EQ(made.status, 0) << made.err;
    const RunResult r = taltest::run_program(VINTA_EXE, dir, {"model.nam"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = dir.read("model.#be");
    const double bnt = number_after(rep, "TOTAL NONLINEARITY (BNT).......... = ");
    const double bni = number_after(rep, "INTRINSIC NONLINEARITY (BNI)...... = ");
    const std::vector<double> bmi = table_values(rep, "                COMBINED INTRINSIC NONLINEARITY\n");
    ASSERT_FALSE(bmi.empty());
    if (linear) {
      EXPECT_LT(std::fabs(bnt), 1.0e-4);
      EXPECT_LT(std::fabs(bni), 1.0e-4);
      for (double b : bmi) EXPECT_LT(std::fabs(b), 1.0e-3);
    } else {
      EXPECT_TRUE(std::isfinite(bnt) && bnt > 0) << bnt;
      EXPECT_TRUE(std::isfinite(bni) && bni > 0) << bni;
      for (double b : bmi) EXPECT_TRUE(std::isfinite(b)) << b;
    }
  }
}

// The fast build on 1, 2, 3 and 16 threads gives the bytes of the plain
// loops (report, standard error, exit status), for confidence and prediction
// intervals, with and without CFR, and when a data set holds a bad field
// halfway or ends halfway: the same message after the same report text.
TEST(VintaKernels, FastEqualsPlain) {
  // Damages the middle line of a data set: a letter in a value's columns, or
  // the end of the file there.
  enum class Damage { None, BadField, Cut };
  const auto damage = [](const TempDir& d, const std::string& name, Damage how) {
    std::string text = d.read(name);
    size_t pos = 0;
    for (long lines = std::count(text.begin(), text.end(), '\n') / 2; lines > 0; --lines)
      pos = text.find('\n', pos) + 1;
    if (how == Damage::BadField) text[pos + 6] = 'x';
    if (how == Damage::Cut) text.resize(pos);
    d.write(name, text);
  };
  struct Variant {
    const char* file;
    Damage how;
  } variants[] = {{"case._b2", Damage::None},     {"case._b1", Damage::BadField}, {"case._b2", Damage::BadField},
                  {"case._b4", Damage::BadField}, {"case._b1", Damage::Cut},      {"case._b2", Damage::Cut},
                  {"case._b4", Damage::Cut}};
  for (const char* kind : {"1 0", "2 1.3"})
    for (const Variant& var : variants) {
      const std::string what = std::string(kind) + " " + var.file + " " + std::to_string(static_cast<int>(var.how));
      const auto make = [&](const TempDir& d) {
        // 5 parameters, 60 observations (17 with the full weight matrix), 3 + 2
        // prior equations, 7 intervals.
        const std::string cmd = std::string(MAKE_VINTA_CASE_EXE) + " " + d.path().string() + " 5 60 17 3 2 7 " + kind;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        damage(d, var.file, var.how);
      };
      TempDir plain_dir;
      make(plain_dir);
      const RunResult p = taltest::run_program(VINTA_PLAIN_EXE, plain_dir, {"case.nam"}, "");
      const std::string plain = plain_dir.read("case.#be");
      if (var.how == Damage::None) {
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_TRUE(plain.find("COMBINED INTRINSIC NONLINEARITY - MAX. SUM") != std::string::npos) << what;
      } else {
        EXPECT_NE(p.err.find(var.file), std::string::npos) << what << "\n" << p.err;
      }
      for (const char* threads : {"1", "2", "3", "16"}) {
        TempDir d;
        make(d);
        const RunResult f = taltest::run_program(
            "/usr/bin/env", d, {std::string("OMP_NUM_THREADS=") + threads, VINTA_EXE, "case.nam"}, "");
        EXPECT_EQ(f.status, p.status) << what << " on " << threads;
        EXPECT_EQ(f.err, p.err) << what << " on " << threads;
        EXPECT_EQ(d.read("case.#be"), plain) << what << " on " << threads;
      }
    }
}

// ------------------------------------------------------------ held runs

// A run held at the warning of an incomplete factoring (its standard error a
// pipe that is full until the test reads it): the report has received the
// echo of the regression and the run is not finished.
class HeldVinta : public Vinta {
 protected:
  static Case singular() {
    Case c;
    c.x = {{"1.0", "1.0"}, {"1.0", "1.0"}, {"0.0", "0.0"}};
    return c;
  }
  void start_held() {
    out_ = taltest::make_pipe();
    err_ = taltest::make_pipe(true);
    int in = ::open("/dev/null", O_RDONLY);
    pid_ = taltest::spawn(VINTA_EXE, dir, {"run.nam"}, in, out_.write, err_.write);
    taltest::close_fd(in);
    taltest::close_fd(out_.write);
    taltest::close_fd(err_.write);
    // Standard output is flushed just before the warning.
    ASSERT_TRUE(has(taltest::read_until(out_.read, "The NAME file is:"), "The NAME file is:"));
  }
  // Lets the run go on; its exit status, and its standard error in `err`.
  int release(std::string& err) {
    err = taltest::read_to_end(err_.read);
    taltest::read_to_end(out_.read);
    return taltest::wait_status(pid_);
  }
  bool temporary_files_left() const {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().extension() == ".tmp") return true;
    return false;
  }
  taltest::Pipe out_, err_;
  pid_t pid_ = -1;
};

// SIGINT and SIGTERM end a run with 128 + the signal number; the report is
// under its own name with every whole line written before the signal.
TEST_F(HeldVinta, SignalsKeepTheWholeLinesUnderTheReportsName) {
  ASSERT_EQ(run(singular()).status, 0);
  const std::string full = report();
  for (int sig : {SIGINT, SIGTERM}) {
    std::filesystem::remove(dir.path() / "case.#be");
    start_held();
    ASSERT_FALSE(dir.exists("case.#be")) << "the report has its name before the run stops";
    ::kill(pid_, sig);
    std::string err;
    EXPECT_EQ(release(err), 128 + sig);
    EXPECT_TRUE(has(err, std::string("vinta2-2k: stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"))) << err;
    EXPECT_FALSE(has(err, "Program Completed"));
    const std::string part = report();
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(part.back(), '\n');
    EXPECT_LT(part.size(), full.size());
    EXPECT_EQ(full.compare(0, part.size(), part), 0) << part;
    EXPECT_TRUE(has(part, " NUMBER OF ESTIMATED PARAMETERS")) << part;
    EXPECT_FALSE(temporary_files_left());
  }
}

// Two runs in one folder at once: the one held after its reading has begun
// and the other run from start to end each leave their whole report, the
// later one last.
TEST_F(HeldVinta, TwoRunsAtOnceEachLeaveTheirWholeReport) {
  ASSERT_EQ(run(Case{}).status, 0);
  const std::string other = report();
  ASSERT_EQ(run(singular()).status, 0);
  const std::string held = report();
  ASSERT_NE(held, other);
  start_held();
  // The second run reads the other case (the held run has read its ._b1).
  dir.write("next._b1", Case{}.b1());
  std::filesystem::rename(dir.path() / "next._b1", dir.path() / "case._b1");
  const RunResult second = taltest::run_program(VINTA_EXE, dir, {"run.nam"}, "");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(report(), other);
  std::string err;
  EXPECT_EQ(release(err), 0) << err;
  EXPECT_EQ(report(), held);
  EXPECT_FALSE(temporary_files_left());
}

}  // namespace

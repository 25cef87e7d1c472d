/*
 * Checks the conversion of single fields directly and the two text parsers through small files.
 * The Files fixture gives each test its own temporary directory, where write() creates a file and
 * returns its path for a LineReader to open. Expected values are written out by hand in the
 * columns of the real layouts, so a change of format shows up here.
 */
#include "tools/plot/inputs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/runtime/errors.hpp"

namespace plot {
namespace {

TEST(ConvertWrittenReal, NumbersAndNonFiniteSpellings) {
  struct Case {
    const char* field;
    bool ok;
    double value;  // NaN: expect NaN
  };
  // A written decimal point overrides the implied decimals, which is why -1.6357 stays as it is
  // while 12345 is scaled. Asterisks stand for a value only when nothing else is in the field, so
  // 1*2 is refused.
  const Case cases[] = {
      {"        -1.6357", true, -1.6357},  {"    0.47385E-01", true, 0.047385},  {"            NaN", true, NAN},
      {"            Inf", true, INFINITY}, {"           -Inf", true, -INFINITY}, {"***************", true, NAN},
      {"          12345", true, 0.12345},  // five implied decimals, as G15.5 reads
      {"          1.2.3", false, 0},       {"           NaNx", false, 0},        {"              *", true, NAN},
      {"          1*2  ", false, 0},
  };
  for (const Case& c : cases) {
    float v = 0;
    std::string why;
    ASSERT_EQ(convert_written_real(c.field, 5, v, why), c.ok) << c.field << " " << why;
    // For a refused field only the return value matters; what v holds then is not checked.
    if (!c.ok) continue;
    // NaN is unequal even to itself, so it needs its own check.
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(v)) << c.field;
    else EXPECT_EQ(v, static_cast<float>(c.value)) << c.field;
  }
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs a modifiable string, and the
    // final name is known only after the call.
    std::string t = (std::filesystem::temp_directory_path() / "plot-input-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) {
    const std::string p = (dir / name).string();
    // The temporary stream is closed at the end of this statement, so the text is on file before a
    // reader opens it.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path dir;
};

const char* const kHeading =
    R"(  "ORD.WEIGHT.RES."  "ORD.SIM.WT.RES."  "STDVS.O.S.W.RS."  "2*STDV.O.S.W.R."  "FREQUENCY/PROB."  "PROB.PLOT.POSI."  "OBSERVATION"   "PLOT-SYMBOL")";

// The second row carries non-finite values, a negative symbol and a name with a blank inside, none
// of which may shift the columns that follow.
TEST_F(Files, PlotDataColumnsAndAnEmptyFile) {
  const std::string p = write("a._md", std::string(kHeading) + "\n" +
                                           "        -1.6357            -1.9373            0.47385            0.94770   "
                                           "          1.3158            -2.2232      H_R02C07           1\n"
                                           "         0.5000                NaN                NaN                Inf   "
                                           "          50.000             0.0000      Q 1               -3\n");
  tal::LineReader in;
  ASSERT_TRUE(in.open(p));
  const auto rows = read_plot_data(in, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].e, -1.6357f);
  EXPECT_EQ(rows[0].dm, -1.9373f);
  EXPECT_EQ(rows[0].dv, 0.47385f);
  EXPECT_EQ(rows[0].dv2, 0.94770f);
  EXPECT_EQ(rows[0].frq, 1.3158f);
  EXPECT_EQ(rows[0].score, -2.2232f);
  // Names keep their full 12 characters: 8 letters and digits here, then 4 blanks.
  EXPECT_EQ(rows[0].name, "H_R02C07    ");
  EXPECT_EQ(rows[0].symbol, 1);
  EXPECT_TRUE(std::isnan(rows[1].dm));
  EXPECT_TRUE(std::isinf(rows[1].dv2));
  EXPECT_EQ(rows[1].name, "Q 1         ");
  EXPECT_EQ(rows[1].symbol, -3);

  // Five rows are asked for, but an empty file gives none and raises no error.
  tal::LineReader empty;
  ASSERT_TRUE(empty.open(write("b._md", "")));
  EXPECT_TRUE(read_plot_data(empty, 5).empty());
}

TEST_F(Files, BadPlotDataFieldIsNamed) {
  std::string line =
      "        -1.6357            -1.9373            0.47385            0.94770             1.3158            -2.2232  "
      "    H_R02C07           1";
  line.replace(99, 15, "            x.5");  // columns 100-114: the sixth real field
  const std::string p = write("a._md", std::string(kHeading) + "\n" + line + "\n");
  tal::LineReader in;
  ASSERT_TRUE(in.open(p));
  try {
    read_plot_data(in, 1);
    // Reached only if no exception was thrown, which would itself be the failure.
    FAIL();
  } catch (const tal::FileError& e) {
    EXPECT_EQ(e.file(), p);
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.first_col(), 100);
    EXPECT_EQ(e.last_col(), 114);
    EXPECT_EQ(e.field(), "            x.5");
  }
}

// Covers a line without a known label, values with trailing blanks, a value that ends before its
// 11 columns do, and a NaN kept as the report spells it.
TEST_F(Files, CorrelationLinesOfTheReport) {
  const std::string p = write("a.#nr",
                              " other\nCORRELATION (CED) --------------- = 0.99412    \n"
                              "PROBABILITY OF CORRELATION (PROB) = NaN        \n"
                              "95% CONFIDENCE LIMIT (CL95) ----- = 0.99447\n");
  tal::LineReader in;
  ASSERT_TRUE(in.open(p));
  const Correlation c = read_correlation(in);
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.ced_text, "0.99412");
  EXPECT_EQ(c.ced, 0.99412f);
  EXPECT_EQ(c.prob_text, "NaN");
  EXPECT_EQ(c.cl95, 0.99447f);

  // One label out of three is not enough for found.
  tal::LineReader partial;
  ASSERT_TRUE(partial.open(write("b.#nr", "CORRELATION (CED) --------------- = 0.5\n")));
  EXPECT_FALSE(read_correlation(partial).found);
}

}  // namespace
}  // namespace plot

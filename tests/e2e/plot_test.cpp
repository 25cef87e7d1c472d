// Whole runs of quelt2-plot: the pictures it writes are read back with a
// real XML parser (python3's xml.etree, through tests/e2e/svg_facts.py) and
// checked against the data they were drawn from: the points of each symbol,
// the band through the axis transform, the axis ranges, the names of the
// largest residuals, and that no two texts overlap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.hpp"
#include "tests/support/svg_facts.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::RunResult;
using taltest::TempDir;

// Builds input files in fixed columns, runs quelt2-plot on them and compares the facts read from
// its SVG files with positions worked out again from the same rows. A Case passes through
// write_case and run_plot, and read_picture then hands Facts to the two check functions; the
// example test runs the analysis program first to get its files. Expected values go through
// as_read before they are compared, since the program sees only the rounded text. The column
// layout appears in the writers, in the slices of the example test and in the expected error
// messages, so these change together. Each test has its own TempDir, so nothing carries over
// between tests.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- fixtures

struct WsRow {
  // The check functions place f along the horizontal axis and e, the weighted residual, along the
  // vertical one.
  double f, e;
  int symbol;
  std::string name;
};

// One ranked line, with the reals in the order md_text writes them. The picture check uses score
// as the horizontal position, e as the point, dm as the mean line and dm +/- dv2 as the band; dv
// and frq are written to the file but compared with nothing.
struct MdRow {
  double e, dm, dv, dv2, frq, score;
  std::string name;
  int symbol;
};

// Right-aligned field of the given width. The precision is width - 9, so sign, leading digit,
// point and exponent still fit: at width 15, -0.75 becomes "  -7.500000E-01", with six decimals
// and two blanks in front. NaN and infinities are written as words, because the numeric format
// could spell them differently.
std::string real_field(double v, int width) {
  char buf[64];
  if (std::isnan(v)) std::snprintf(buf, sizeof buf, "%*s", width, "NaN");
  else if (std::isinf(v)) std::snprintf(buf, sizeof buf, "%*s", width, v < 0 ? "-Inf" : "Inf");
  else std::snprintf(buf, sizeof buf, "%*.*E", width, width - 9, v);
  return buf;
}

// A value as the programs read it back from its field: rounded to the
// digits written, then to single precision.
double as_read(double v) {
  // Non-finite values keep their kind, so callers can still sort them out with isfinite.
  if (!std::isfinite(v)) return v;
  // Only seven significant digits survive the field: 100000.01 is written as 1.000000E+05 and
  // comes back as 100000. Comparing pictures with the unrounded value would fail for such input.
  return static_cast<float>(std::strtod(real_field(v, 15).c_str(), nullptr));
}

// Columns are 1-15 for f, 17-31 for e, 33-37 for the symbol and 40-51 for the name. The example
// test cuts its lines at these same places, and the bad-input cases quote them in their messages.
std::string ws_text(const std::vector<WsRow>& rows) {
  std::string s;
  char buf[128];
  for (const WsRow& r : rows) {
    // The name is padded to 12 characters but not cut, so a longer one would lengthen the line.
    std::snprintf(buf, sizeof buf, "%s %s %5d  %-12s\n", real_field(r.f, 15).c_str(), real_field(r.e, 15).c_str(),
                  r.symbol, r.name.c_str());
    s += buf;
  }
  return s;
}

// Seven integers of width 5 come first, which puts nobs in columns 6-10 and again in 11-15, and
// nsets in columns 31-35. The count in 6-10 is the field that the "rs header" case spoils.
std::string rs_header(int nobs, int nsets) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%5d%5d%5d%5d%10d%25.6f%10.3f%5d%5d%5d%5d\n", 1, nobs, nobs, 0, 0, 0, nsets,
                12345, 1.0, 0.0, 0, 0, 0, 0);
  return buf;
}

const char* const kMdHeading =
    R"(  "ORD.WEIGHT.RES."  "ORD.SIM.WT.RES."  "STDVS.O.S.W.RS."  "2*STDV.O.S.W.R."  "FREQUENCY/PROB."  "PROB.PLOT.POSI."  "OBSERVATION"   "PLOT-SYMBOL")";

// Each real takes 19 columns, four blanks and a field of 15, so the third one starts after 2 * 19
// + 4 = 42 characters, in column 43. The name and the symbol follow the six reals.
std::string md_text(const std::vector<MdRow>& rows) {
  std::string s = std::string(kMdHeading) + "\n";
  char buf[200];
  for (const MdRow& r : rows) {
    for (double v : {r.e, r.dm, r.dv, r.dv2, r.frq, r.score}) s += "    " + real_field(v, 15);
    std::snprintf(buf, sizeof buf, "  %-12s  %6d\n", r.name.c_str(), r.symbol);
    s += buf;
  }
  return s;
}

std::string nr_text(const std::string& ced, const std::string& prob, const std::string& cl95) {
  return "\n some report lines\n\nCORRELATION (CED) --------------- = " + ced +
         "\nPROBABILITY OF CORRELATION (PROB) = " + prob + "\n99% CONFIDENCE LIMIT (CL99) ----- = 0.99000\n" +
         "95% CONFIDENCE LIMIT (CL95) ----- = " + cl95 + "\n90% CONFIDENCE LIMIT (CL90) ----- = 0.90000\n";
}

// A model run with prefix "case": NAME and OBS file, _rs header, _ws, _md
// (ranked rows from the residuals: normal scores of the plotting positions
// and a band of 0.3 around the values), and a report.
struct Case {
  // Rows in file order; their number also becomes the observation count in the header.
  std::vector<WsRow> ws;
  // Left empty, it makes write_case derive the rows from ws with ranked_from.
  std::vector<MdRow> md;
  // When false, the plot-data file has no content at all, not even the heading, and md is ignored.
  bool with_md_rows = true;
  int nsets = 20;
};

// Ranked rows made from the residuals in a simple, independent way: sorted
// by value, scores spread evenly from -2 to 2, mean = 0.9 x value, band 0.3.
std::vector<MdRow> ranked_from(std::vector<WsRow> ws) {
  // The argument is a copy, so the caller's rows keep their file order. A stable sort leaves equal
  // residuals in that order too, which makes the ranked rows predictable for the all-equal cases.
  std::stable_sort(ws.begin(), ws.end(), [](const WsRow& a, const WsRow& b) { return a.e < b.e; });
  std::vector<MdRow> md;
  const size_t n = ws.size();
  for (size_t i = 0; i < n; ++i) {
    // A single row gets score 0, since n - 1 would divide by zero. With five rows the scores are
    // -2, -1, 0, 1 and 2.
    const double score = n == 1 ? 0.0 : -2.0 + 4.0 * static_cast<double>(i) / static_cast<double>(n - 1);
    // The percentage takes the middle of each rank: five rows give 10, 30, 50, 70 and 90.
    md.push_back(MdRow{ws[i].e, 0.9 * ws[i].e, 0.15, 0.3, 100.0 * (i + 0.5) / n, score, ws[i].name, ws[i].symbol});
  }
  return md;
}

// Writes the full set of inputs under the prefix "case". The NAME file points to case.obs, whose
// single line holds the prefix of the other files. Tests that need a spoiled or absent file call
// this first and change the folder afterwards.
void write_case(const TempDir& dir, const Case& c) {
  dir.write("case.nam", "OBS 8 case.obs\n");
  dir.write("case.obs", "case\n");
  dir.write("case._rs", rs_header(static_cast<int>(c.ws.size()), c.nsets));
  dir.write("case._ws", ws_text(c.ws));
  dir.write("case._md", c.with_md_rows ? md_text(c.md.empty() ? ranked_from(c.ws) : c.md) : "");
  dir.write("case.#nr", nr_text("0.97531", "0.40000", "0.95123"));
}

// ---------------------------------------------------------------- reading the pictures

using taltest::box_of;
using taltest::expect_texts_apart;
using taltest::Facts;
using taltest::read_picture;
using taltest::split;
using taltest::Text;
using taltest::vertices;
using Box = taltest::Box;

// Removes blanks on both sides, and only blanks; a string of nothing but blanks gives an empty
// one.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The names of the n largest residuals in absolute value, first in file order on a tie.
std::vector<std::string> largest_names(const std::vector<WsRow>& ws, size_t n) {
  std::vector<WsRow> v;
  for (WsRow r : ws) {
    // Rounded before ranking, because two residuals that differ only beyond the written digits are
    // a tie for the program.
    r.e = as_read(r.e);
    if (std::isfinite(r.e) && std::isfinite(r.f)) v.push_back(r);
  }
  // Stability is what keeps tied residuals in file order, so the choice of who is among the first
  // n stays fixed.
  std::stable_sort(v.begin(), v.end(), [](const WsRow& a, const WsRow& b) { return std::fabs(a.e) > std::fabs(b.e); });
  std::vector<std::string> out;
  for (size_t i = 0; i < std::min(n, v.size()); ++i) out.push_back(trim(v[i].name));
  // Alphabetical at the end, because the caller sorts the labels of the picture the same way and
  // compares the two lists whole.
  std::sort(out.begin(), out.end());
  return out;
}

// The residual picture shows every residual at its place, one point per
// residual and symbol, names beside the largest, clear of every named point.
void check_residual_picture(const Facts& f, const std::vector<WsRow>& ws) {
  // A failed ASSERT leaves only this function; the calling test goes on with its next statement.
  ASSERT_TRUE(f.has_area);
  EXPECT_LT(f.xlo, f.xhi);
  EXPECT_LT(f.ylo, f.yhi);
  // Zero has to lie inside the vertical range even when all residuals have one sign, as in the
  // "negative" case.
  EXPECT_LE(f.ylo, 0.0);
  EXPECT_GE(f.yhi, 0.0);
  std::map<std::string, int> expected;
  std::vector<WsRow> shown;
  for (WsRow r : ws) {
    // A residual is expected in the picture only if both of its coordinates are finite.
    if (!std::isfinite(r.f) || !std::isfinite(r.e)) continue;
    r.f = as_read(r.f);
    r.e = as_read(r.e);
    ++expected[std::to_string(r.symbol)];
    shown.push_back(r);
    EXPECT_LE(f.xlo, r.f);
    EXPECT_GE(f.xhi, r.f);
    EXPECT_LE(f.ylo, r.e);
    EXPECT_GE(f.yhi, r.e);
  }
  // Comparing whole maps catches a missing symbol as well as one that should not be there.
  EXPECT_EQ(f.points_per_symbol(), expected);
  ASSERT_EQ(f.points.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    // Points are grouped by symbol; find the one drawn for this residual.
    const double x = f.px(shown[i].f), y = f.py(shown[i].e);
    // The search accepts any point of the right symbol at the right place, so residuals that
    // coincide can match the same point. The count per symbol above is what notices if one of them
    // was not drawn.
    bool found = false;
    for (const auto& p : f.points)
      found = found ||
              (p.symbol == std::to_string(shown[i].symbol) && std::fabs(p.x - x) < 0.011 && std::fabs(p.y - y) < 0.011);
    EXPECT_TRUE(found) << "no point for " << shown[i].name;
  }

  std::vector<std::string> names;
  for (const Text& t : f.texts_of("name-label")) names.push_back(t.content);
  std::sort(names.begin(), names.end());
  // With fewer than five finite residuals, all of them must be named.
  EXPECT_EQ(names, largest_names(ws, 5));

  // Named points stay visible: no name covers the marker of a named point.
  const std::vector<Text> labels = f.texts_of("name-label");
  for (const Text& t : labels) {
    // Each label's box must stay inside the plotting area and off the markers of the named points;
    // covering an unnamed point is allowed.
    const Box b = box_of(t);
    EXPECT_GE(b.x0, f.x0);
    EXPECT_LE(b.x1, f.x1);
    EXPECT_GE(b.y0, f.y0);
    EXPECT_LE(b.y1, f.y1);
    for (const WsRow& r : shown) {
      if (std::find(names.begin(), names.end(), trim(r.name)) == names.end()) continue;
      double radius = 0;
      // The marker size is looked up through the point drawn at this place, since it depends on
      // the symbol and on the number of points.
      for (const auto& p : f.points)
        if (std::fabs(p.x - f.px(r.f)) < 0.011 && std::fabs(p.y - f.py(r.e)) < 0.011)
          radius = f.marker_radius.at(p.href);
      // The marker is treated as a square of side twice its radius, which is stricter than a
      // circle at the corners.
      const Box m{f.px(r.f) - radius, f.py(r.e) - radius, f.px(r.f) + radius, f.py(r.e) + radius};
      EXPECT_FALSE(b.overlaps(m)) << "name " << t.content << " covers the point of " << r.name;
    }
  }
  expect_texts_apart(f, 880, 600);
}

// The probability picture: one point per ranked residual at (score, value),
// the band's vertices at the mean +/- two standard deviations, the mean line.
void check_probability_picture(const Facts& f, const std::vector<MdRow>& md) {
  ASSERT_TRUE(f.has_area);
  std::map<std::string, int> expected;
  std::vector<std::pair<double, double>> upper, lower, mean;
  for (MdRow r : md) {
    // The loop runs over pointers so that the fields of the copy r are rounded in place; the
    // caller's rows stay as they were.
    for (double* v : {&r.e, &r.dm, &r.dv2, &r.score}) *v = as_read(*v);
    // A point, a mean vertex and a pair of band vertices each need different values to be finite.
    // A row with NaN in dv2 alone still gives a point and a mean vertex and loses only its two
    // band vertices.
    if (std::isfinite(r.score) && std::isfinite(r.e)) {
      ++expected[std::to_string(r.symbol)];
      EXPECT_LE(f.ylo, r.e);
      EXPECT_GE(f.yhi, r.e);
    }
    if (std::isfinite(r.score)) {
      EXPECT_LE(f.xlo, r.score);
      EXPECT_GE(f.xhi, r.score);
    }
    if (std::isfinite(r.score) && std::isfinite(r.dm)) mean.push_back({f.px(r.score), f.py(r.dm)});
    if (std::isfinite(r.score) && std::isfinite(r.dm) && std::isfinite(r.dv2)) {
      upper.push_back({f.px(r.score), f.py(r.dm + r.dv2)});
      lower.push_back({f.px(r.score), f.py(r.dm - r.dv2)});
    }
  }
  EXPECT_EQ(f.points_per_symbol(), expected);
  // The outline runs along the upper edge and back along the lower one. Three rows give upper 0,
  // 1, 2 and then lower 2, 1, 0; without the reversal the polygon would cross itself.
  std::vector<std::pair<double, double>> band = upper;
  band.insert(band.end(), lower.rbegin(), lower.rend());
  const auto drawn_band = vertices(f.polys.at("band"));
  // The sizes must agree before the loop, which indexes both lists with one counter.
  ASSERT_EQ(drawn_band.size(), band.size());
  for (size_t i = 0; i < band.size(); ++i) {
    EXPECT_NEAR(drawn_band[i].first, band[i].first, 0.011) << "band vertex " << i;
    EXPECT_NEAR(drawn_band[i].second, band[i].second, 0.011) << "band vertex " << i;
  }
  const auto drawn_mean = vertices(f.polys.at("mean"));
  ASSERT_EQ(drawn_mean.size(), mean.size());
  for (size_t i = 0; i < mean.size(); ++i) {
    EXPECT_NEAR(drawn_mean[i].first, mean[i].first, 0.011);
    EXPECT_NEAR(drawn_mean[i].second, mean[i].second, 0.011);
  }
  expect_texts_apart(f, 880, 600);
}

RunResult run_plot(const TempDir& dir, const std::vector<std::string>& args = {"case.nam"}) {
  return taltest::run_program(PLOT_EXE, dir, args, "");
}

// Repeatable rows without random numbers: f grows by 3 from 10, symbols cycle through 1, 2, 3 and
// the names are OBS0001, OBS0002 and so on. The first residual is exactly 0, as sin(0) is.
std::vector<WsRow> spread(int n) {
  std::vector<WsRow> ws;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "OBS%04d", i + 1);
    ws.push_back(WsRow{10.0 + 3.0 * i, std::sin(1.7 * i) * (1 + i % 5), 1 + i % 3, name});
  }
  return ws;
}

// ---------------------------------------------------------------- tests

TEST(PlotExample, PicturesOfTheExampleModelRunShowItsData) {
  TempDir dir;
  std::filesystem::copy(EXAMPLES_DIR "/model", dir.path(), std::filesystem::copy_options::recursive);
  // The plotting program reads the plot-data file and the report that this run writes, so the
  // order of the two runs matters.
  ASSERT_EQ(taltest::run_program(QUELT_EXE, dir, {"model.nam"}, "").status, 0);
  const RunResult r = taltest::run_program(PLOT_EXE, dir, {"model.nam"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("PICTURE WRITTEN TO model-residuals.svg"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PICTURE WRITTEN TO model-probability.svg"), std::string::npos) << r.out;

  // The data as the files hold them, read here with plain stream parsing.
  std::vector<WsRow> ws;
  {
    std::istringstream in(dir.read("model._ws"));
    for (std::string l; std::getline(in, l);)
      ws.push_back(
          WsRow{std::stod(l.substr(0, 15)), std::stod(l.substr(16, 15)), std::stoi(l.substr(32, 5)), l.substr(39, 12)});
  }
  std::vector<MdRow> md;
  {
    std::istringstream in(dir.read("model._md"));
    std::string l;
    // Skips the heading, which holds no numbers.
    std::getline(in, l);
    while (std::getline(in, l)) {
      std::istringstream w(l);
      MdRow m;
      // Splitting at white space works only while no observation name in the example contains a
      // blank.
      w >> m.e >> m.dm >> m.dv >> m.dv2 >> m.frq >> m.score >> m.name >> m.symbol;
      md.push_back(m);
    }
  }
  ASSERT_EQ(ws.size(), 38u);
  ASSERT_EQ(md.size(), 38u);

  const Facts res = read_picture(dir.path() / "model-residuals.svg");
  check_residual_picture(res, ws);
  const Facts prob = read_picture(dir.path() / "model-probability.svg");
  check_probability_picture(prob, md);
  EXPECT_NE(prob.all_text().find("CED = 0.99417"), std::string::npos) << prob.all_text();
  EXPECT_NE(prob.all_text().find("PROB = 0.93000"), std::string::npos);
  EXPECT_NE(prob.all_text().find("CL95 = 0.99462"), std::string::npos);
  EXPECT_NE(prob.all_text().find("200 simulated sets"), std::string::npos);
  EXPECT_NE(prob.all_text().find("symbol 1 (30)"), std::string::npos);

  // The pictures committed beside the example are the ones written here;
  // a change of the drawing is reviewed in their diff and committed anew.
  for (const char* name : {"model-residuals.svg", "model-probability.svg"}) {
    // Read from the examples folder, not from dir, where the run has just written over the copies.
    // A picture that cannot be opened gives an empty string and so fails the comparison.
    std::ifstream in(std::filesystem::path(EXAMPLES_DIR) / "model" / name, std::ios::binary);
    std::ostringstream committed;
    committed << in.rdbuf();
    // Compared as a truth value, so a difference reports the file name instead of printing two
    // whole SVG texts.
    EXPECT_TRUE(committed.str() == dir.read(name)) << name << " differs from the committed picture";
  }
}

// One input with unusual numbers. The text in what also becomes the name of the test, so it must
// stay distinct after its punctuation is replaced.
struct Awkward {
  const char* what;
  std::vector<WsRow> ws;
  std::vector<MdRow> md;  // empty: ranked from the residuals
  long left_out;          // non-finite values of the plot-data file
};

// GoogleTest finds this overload through the argument's namespace and prints the description;
// otherwise it would show the raw bytes of the struct.
void PrintTo(const Awkward& a, std::ostream* os) { *os << a.what; }

class PlotAwkward : public ::testing::TestWithParam<Awkward> {};

TEST_P(PlotAwkward, GivesValidPictures) {
  const Awkward& a = GetParam();
  TempDir dir;
  Case c;
  c.ws = a.ws;
  c.md = a.md;
  write_case(dir, c);
  const RunResult r = run_plot(dir);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  const Facts res = read_picture(dir.path() / "case-residuals.svg");
  check_residual_picture(res, a.ws);
  const Facts prob = read_picture(dir.path() / "case-probability.svg");
  // Has to make the same choice as write_case does for an empty md, or the expected points would
  // come from other rows than the file.
  check_probability_picture(prob, a.md.empty() ? ranked_from(a.ws) : a.md);
  for (const Facts* f : {&res, &prob}) {
    for (const Text& t : f->texts_of("tick-label")) EXPECT_EQ(t.content.find("nan"), std::string::npos);
    // Distinct ticks: the labels of one axis differ.
    std::map<std::string, int> seen;
    // The suffix keeps the axes apart: a label "0" on both is counted as "0y" and "0x", one each.
    // Labels anchored at their end are taken as those of the vertical axis.
    for (const Text& t : f->texts_of("tick-label")) ++seen[t.content + (t.anchor == "end" ? "y" : "x")];
    for (const auto& [label, n] : seen) EXPECT_EQ(n, 1) << label;
    EXPECT_GE(f->texts_of("tick-label").size(), 4u);
  }
  const std::vector<Text> notes = prob.texts_of("note");
  if (a.left_out > 0) {
    ASSERT_EQ(notes.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // singular form fits a note about one value and about several.
    EXPECT_EQ(notes[0].content.rfind(std::to_string(a.left_out) + " non-finite value", 0), 0u) << notes[0].content;
    EXPECT_NE(r.out.find(std::to_string(a.left_out) + " NON-FINITE VALUES LEFT OUT"), std::string::npos) << r.out;
  } else {
    EXPECT_TRUE(notes.empty());
  }
}

// Stepping by 7 modulo n mixes the order of the residuals: for n = 9 the factors are 0, 7, 5, 3,
// 1, 8, 6, 4, 2. They are all different as long as n is not a multiple of 7.
std::vector<WsRow> scaled(double f0, double df, double e0, double de, int n) {
  std::vector<WsRow> ws;
  for (int i = 0; i < n; ++i) ws.push_back(WsRow{f0 + df * i, e0 + de * ((i * 7) % n), 1, "W" + std::to_string(i + 1)});
  return ws;
}

// Indices count ranked rows, not file rows. Four values are made non-finite but the case expects 3
// left out, since dv is not drawn. Of eight rows, seven points, seven mean vertices and six pairs
// of band vertices remain.
std::vector<MdRow> with_non_finite() {
  std::vector<MdRow> md = ranked_from(spread(8));
  md[0].dv = md[0].dv2 = kNaN;  // one band vertex pair gone (the single deviation is not drawn)
  md[3].dm = kInf;              // a mean and its band vertices gone
  md[5].e = -kInf;              // a point gone
  return md;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlotAwkward,
                         ::testing::Values(Awkward{"all equal", scaled(5, 0, 2.5, 0, 6), {}, 0},
                                           Awkward{"all zero", scaled(0, 0, 0, 0, 4), {}, 0},
                                           Awkward{"one point", {WsRow{3.25, -0.75, 2, "ONLY"}}, {}, 0},
                                           Awkward{"huge", scaled(1e30, 3e29, -2e30, 7e29, 9), {}, 0},
                                           Awkward{"tiny", scaled(1e-30, 2e-31, 3e-31, -1e-31, 9), {}, 0},
                                           Awkward{"negative", scaled(-500, -40, -3, -0.25, 12), {}, 0},
                                           Awkward{"narrow", scaled(100000, 0.01, 1, 0.001, 10), {}, 0},
                                           Awkward{"non-finite in the plot data", spread(8), with_non_finite(), 3},
                                           Awkward{"crowded names", scaled(50, 0.01, 3, 0.001, 12), {}, 0}),
                         [](const ::testing::TestParamInfo<Awkward>& i) {
                           std::string n = i.param.what;
                           // GoogleTest allows only letters, digits and underscores here: "all
                           // equal" becomes "all_equal". The cast matters because isalnum is
                           // undefined for negative char values.
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(PlotCloud, ThousandsOfPointsAreSmallerAndLighterThanAFew) {
  TempDir few_dir, many_dir;
  Case few, many;
  few.ws = spread(10);
  many.ws = spread(4000);
  write_case(few_dir, few);
  write_case(many_dir, many);
  ASSERT_EQ(run_plot(few_dir).status, 0);
  ASSERT_EQ(run_plot(many_dir).status, 0);
  const Facts f = read_picture(few_dir.path() / "case-residuals.svg");
  const Facts m = read_picture(many_dir.path() / "case-residuals.svg");
  // The radius for 4000 points must be less than half of that for 10.
  EXPECT_LT(m.marker_radius.at("#m0") * 2, f.marker_radius.at("#m0"));
  const std::string svg = many_dir.read("case-residuals.svg");
  const size_t p = svg.find("fill-opacity=\"");
  ASSERT_NE(p, std::string::npos);
  // The searched text is 14 characters long, so the number starts right behind its opening
  // quotation mark, and stod stops at the closing one.
  EXPECT_LT(std::stod(svg.substr(p + 14)), 0.5);
  check_residual_picture(m, many.ws);
}

TEST(PlotEmpty, NoSimulatedSetsGiveTheResidualPictureAndAMessage) {
  TempDir dir;
  Case c;
  c.ws = spread(7);
  c.with_md_rows = false;
  // Zero sets make an empty plot-data file a normal result with status 0. The same empty file
  // beside a positive count is an error with status 1 when there are residuals.
  c.nsets = 0;
  write_case(dir, c);
  const RunResult r = run_plot(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("NO NORMAL PROBABILITY PLOT: THE PLOT-DATA FILE case._md IS EMPTY"), std::string::npos) << r.out;
  check_residual_picture(read_picture(dir.path() / "case-residuals.svg"), c.ws);
  const Facts prob = read_picture(dir.path() / "case-probability.svg");
  EXPECT_TRUE(prob.points.empty());
  ASSERT_EQ(prob.texts_of("message").size(), 1u);
  EXPECT_NE(prob.texts_of("message")[0].content.find("case._md is empty"), std::string::npos);
}

TEST(PlotEmpty, NoResidualsGiveAnEmptyFrameAndAMessage) {
  TempDir dir;
  Case c;
  // nsets stays at 20 here, yet the run succeeds: with no observations the message is about
  // missing residuals, not about an interrupted analysis.
  c.with_md_rows = false;
  write_case(dir, c);
  const RunResult r = run_plot(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("NO NORMAL PROBABILITY PLOT: NO WEIGHTED RESIDUALS IN case._rs"), std::string::npos) << r.out;
  const Facts res = read_picture(dir.path() / "case-residuals.svg");
  check_residual_picture(res, {});
  EXPECT_TRUE(res.points.empty());
  EXPECT_NE(res.all_text().find("no weighted residuals in case._ws"), std::string::npos);
  EXPECT_EQ(read_picture(dir.path() / "case-probability.svg").texts_of("message").size(), 1u);
}

TEST(PlotStart, PrefixOptionAndTypedBlankName) {
  TempDir dir;
  Case c;
  c.ws = spread(5);
  write_case(dir, c);
  // Without the NAME file the run can succeed only through the prefix given on the command line.
  std::filesystem::remove(dir.path() / "case.nam");
  const RunResult r = run_plot(dir, {"--prefix", "case"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("case-residuals.svg"));
  EXPECT_TRUE(dir.exists("case-probability.svg"));

  TempDir blank;
  // A blank line typed at the prompt ends the run with status 0 and no pictures.
  const RunResult b = taltest::run_program(PLOT_EXE, blank, {}, "\n");
  EXPECT_EQ(b.status, 0);
  EXPECT_NE(b.out.find("Enter the name of the NAME file:"), std::string::npos);
  // Only the error file of the discovery, as the programs leave it.
  for (const auto& e : std::filesystem::directory_iterator(blank.path())) EXPECT_EQ(e.path().filename(), "QPLOT.ERR");

  // The option without its value prints the usage on standard output and gives status 1.
  const RunResult u = run_plot(dir, {"--prefix"});
  EXPECT_EQ(u.status, 1);
  EXPECT_NE(u.out.find("USAGE"), std::string::npos);
}

// Bad input: the message names the file, the line and the field; the status
// is not 0; the pictures of an earlier run stay as they were, and no
// temporary file is left behind.
struct BadInput {
  const char* what;
  const char* file;     // file to spoil
  std::string content;  // its new content
  // In the cases below, 2 stands for a file whose content cannot be read as expected, and 1 for a
  // file that is missing or a prefix that is not found.
  int status;
  std::string message;  // expected part of standard error or output
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.what; }

class PlotBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(PlotBadInput, IsNamedAndLeavesThePicturesAlone) {
  const BadInput& b = GetParam();
  TempDir dir;
  Case c;
  c.ws = spread(4);
  write_case(dir, c);
  dir.write("case-residuals.svg", "old residuals");
  dir.write("case-probability.svg", "old probability");
  // The content "<remove>" is a marker, not text to write: it deletes the file.
  if (b.content == "<remove>") std::filesystem::remove(dir.path() / b.file);
  else dir.write(b.file, b.content);
  const RunResult r = run_plot(dir);
  EXPECT_EQ(r.status, b.status);
  EXPECT_NE((r.err + r.out).find(b.message), std::string::npos) << r.err << r.out;
  EXPECT_EQ(dir.read("case-residuals.svg"), "old residuals");
  EXPECT_EQ(dir.read("case-probability.svg"), "old probability");
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

std::string md_with_bad_field() {
  std::string md = md_text(ranked_from(spread(4)));
  // Line 3 (the second ranked line), third real field: columns 43-57.
  size_t p = 0;
  for (int i = 0; i < 2; ++i) p = md.find('\n', p) + 1;
  // Exactly 15 characters replace 15, so the later columns keep their places and only this field
  // is wrong.
  md.replace(p + 42, 15, "      1.2.3    ");
  return md;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotBadInput,
    ::testing::Values(
        BadInput{"md field", "case._md", md_with_bad_field(), 2,
                 "in file \"case._md\", line 3, columns 43-57 (\"      1.2.3    \")"},
        BadInput{"md heading", "case._md", "ORD.WEIGHT.RES.\n", 2, "not a plot-data file in file \"case._md\", line 1"},
        BadInput{"md short", "case._md", std::string(kMdHeading) + "\n", 2, "end of file in file \"case._md\", line 2"},
        BadInput{"ws field", "case._ws", ws_text(spread(2)) + "      abc          1.0        1  X\n", 2,
                 "in file \"case._ws\", line 3, columns 1-15 (\"      abc      \")"},
        BadInput{"ws nan", "case._ws", ws_text({WsRow{kNaN, 1, 1, "A"}}), 2,
                 "in file \"case._ws\", line 1, columns 1-15"},
        BadInput{"ws short", "case._ws", ws_text(spread(3)), 2, "end of file in file \"case._ws\", line 4"},
        BadInput{"rs header", "case._rs", "    1    x\n", 2, "in file \"case._rs\", line 1, columns 6-10"},
        BadInput{"nr value", "case.#nr", nr_text("0.97531", "0.4x000", "0.95123"), 2,
                 "in file \"case.#nr\", line 5, columns 37-47 (\"0.4x000    \")"},
        BadInput{"md missing", "case._md", "<remove>", 1, "ERROR OPENING FILE \"case._md\""},
        BadInput{"no prefix", "case.obs", "none\n", 1, "ERROR FINDING INPUT FILES"}),
    [](const ::testing::TestParamInfo<BadInput>& i) {
      std::string n = i.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(PlotWrite, AFailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  Case c;
  c.ws = spread(4);
  write_case(dir, c);
  // A folder in the way of the picture: the rename onto it fails.
  std::filesystem::create_directory(dir.path() / "case-residuals.svg");
  // Something inside the folder keeps it from being removed like an empty one, so the obstacle
  // stays in place.
  std::filesystem::create_directory(dir.path() / "case-residuals.svg" / "keep");
  const RunResult r = run_plot(dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("case-residuals.svg"), std::string::npos) << r.err;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST(PlotNames, MarkupAndBadBytesInNamesGiveWellFormedPictures) {
  TempDir dir;
  Case c;
  // The first name holds the characters that XML reserves, the second two bytes that are not valid
  // UTF-8. The escape for the second byte ends before Y only because Y is no hexadecimal digit.
  // With three residuals, all names are drawn.
  c.ws = {WsRow{1, 5, 1, "A&B<C>\"D'"}, WsRow{2, -4, 1, "X\xff\xfeY"}, WsRow{3, 0.5, 1, "Z"}};
  write_case(dir, c);
  ASSERT_EQ(run_plot(dir).status, 0);
  const Facts f = read_picture(dir.path() / "case-residuals.svg");
  std::vector<std::string> names;
  for (const Text& t : f.texts_of("name-label")) names.push_back(t.content);
  std::sort(names.begin(), names.end());
  // Markup characters must come back unchanged after parsing, while each bad byte becomes one
  // question mark.
  EXPECT_EQ(names, (std::vector<std::string>{"A&B<C>\"D'", "X??Y", "Z"}));
  // The result is dropped on purpose: the picture only has to be readable by the parser.
  read_picture(dir.path() / "case-probability.svg");
}

}  // namespace

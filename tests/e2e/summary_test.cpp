// Whole runs of talvern-summary on copies of the example model run: the page
// is read with an HTML5 parser (html5lib, through tests/e2e/page_facts.py)
// and its numbers compared with the reports and with values computed here;
// stale reports, missing analyses and bad input as a table of cases; and the
// page in a real browser (headless Chromium): the DOM it builds, and a
// screenshot that shows the pictures.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/files.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::joined;
using taltest::lines_of;
using taltest::RunResult;
using taltest::TempDir;

// A copy of the example model run, with the programs run on it.
struct ModelRun {
  TempDir dir;
  explicit ModelRun(const std::string& programs = "quelt vinta drumel") {
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
    // Only the data sets: the committed pictures and pages are what this run must write.
    for (const char* f : {"model-summary.html", "model-summary.png", "model-influence.csv", "model-influence.svg"})
      fs::remove(dir.path() / f);
    for (const auto& [name, exe] : {std::pair{"drumel", DRUMEL_EXE}, {"vinta", VINTA_EXE}, {"quelt", QUELT_EXE}})
      if (programs.find(name) != std::string::npos) run(exe);
  }
  void run(const char* exe) const {
    const RunResult r = taltest::run_program(exe, dir, {"model.nam"}, "");
    ASSERT_EQ(r.status, 0) << exe << ": " << r.err;
  }
  RunResult summary() const { return taltest::run_program(SUMMARY_EXE, dir, {"model.nam"}, ""); }
  std::vector<std::string> lines(const std::string& name) const { return lines_of(dir.read(name)); }
  void write(const std::string& name, const std::vector<std::string>& lines) const { dir.write(name, joined(lines)); }
  // Replaces `from` by `to` in the first line of the file that holds it.
  void replace(const std::string& name, const std::string& from, const std::string& to) const {
    std::vector<std::string> l = lines(name);
    for (std::string& line : l) {
      const size_t at = line.find(from);
      if (at == std::string::npos) continue;
      line.replace(at, from.size(), to);
      write(name, l);
      return;
    }
    ADD_FAILURE() << "no " << from << " in " << name;
  }
  fs::path path(const std::string& name) const { return dir.path() / name; }
};

// The elements with an id of a page: their data-value and their text.
struct Element {
  std::string value, text;
};
using Elements = std::map<std::string, Element>;

std::string shell_quote(const std::string& s) { return "'" + s + "'"; }

std::string python(const std::string& args, const fs::path& out) {
  const std::string cmd = std::string(HTML5_PYTHON3_EXE) + " " + shell_quote(PAGE_FACTS_SCRIPT) + " " + args + " > " +
                          shell_quote(out.string()) + " 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string text = taltest::file_content(out);
  EXPECT_EQ(rc, 0) << cmd << "\n" << text;
  return text;
}

Elements elements(const fs::path& page) {
  Elements e;
  for (const std::string& l : lines_of(python("ids " + shell_quote(page.string()), page.string() + ".ids"))) {
    const size_t a = l.find('\t'), b = l.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    e[l.substr(0, a)] = {l.substr(a + 1, b - a - 1), l.substr(b + 1)};
  }
  return e;
}

// The text of an element, or a note that it is missing.
std::string text_of(const Elements& e, const std::string& id) {
  const auto it = e.find(id);
  return it == e.end() ? "<no element " + id + ">" : it->second.text;
}

double value_of(const Elements& e, const std::string& id) {
  const auto it = e.find(id);
  if (it == e.end() || it->second.value.empty()) {
    ADD_FAILURE() << "no data-value of " << id;
    return NAN;
  }
  return std::stod(it->second.value);
}

// A value of a report line that starts with the label.
std::string report_value(const std::vector<std::string>& report, const std::string& label, size_t width = 11) {
  for (const std::string& l : report)
    if (l.compare(0, label.size(), label) == 0) {
      std::string v = l.substr(label.size(), width);
      v.erase(0, v.find_first_not_of(' '));
      v.erase(v.find_last_not_of(' ') + 1);
      return v;
    }
  return "<no " + label + ">";
}

bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

nlohmann::json json_of(const ModelRun& run) { return nlohmann::json::parse(run.dir.read("model-summary.json")); }

// The integral of the beta(a, b) density from x0 to x1 (Simpson's rule on
// 20000 panels; the density is finite on the range used here).
double beta_integral(double x0, double x1, double a, double b) {
  const double c = std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b);
  const auto pdf = [&](double x) {
    return x <= 0 || x >= 1 ? 0.0 : std::exp(c + (a - 1) * std::log(x) + (b - 1) * std::log1p(-x));
  };
  const int m = 20000;
  const double h = (x1 - x0) / m;
  double sum = pdf(x0) + pdf(x1);
  for (int k = 1; k < m; ++k) sum += (k % 2 ? 4 : 2) * pdf(x0 + k * h);
  return sum * h / 3;
}

// ------------------------------------------------------- the example run

TEST(Summary, ExampleModelRunAgainstItsReportsAndAnIndependentComputation) {
  ModelRun run;
  const RunResult r = run.summary();
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"FOUND RESIDUAL ANALYSIS: model.#nr", "FOUND NONLINEARITY MEASURES: model.#be",
                           "FOUND CORRECTION FACTORS: model.#cf", "PAGE WRITTEN TO model-summary.html"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  python("parse " + shell_quote(run.path("model-summary.html").string()), run.path("parse.txt"));
  const Elements e = elements(run.path("model-summary.html"));

  // Residual analysis: the numbers as the report prints them, the verdict by its rule.
  const std::vector<std::string> nr = run.lines("model.#nr");
  EXPECT_EQ(text_of(e, "EM"), report_value(nr, "MEAN WEIGHTED RESIDUAL (EM) --------- = "));
  EXPECT_EQ(text_of(e, "SLP"), report_value(nr, "SLOPE OF WEIGHTED RESIDUAL PLOT (SLP) = "));
  EXPECT_EQ(text_of(e, "QINT"), report_value(nr, "INTRINSIC NONLINEARITY MEASURE (QINT) = "));
  EXPECT_EQ(text_of(e, "SSQ"), "17.298");
  const std::string prob = report_value(nr, "PROBABILITY OF CORRELATION (PROB) = ");
  EXPECT_EQ(text_of(e, "PROB"), prob);
  EXPECT_EQ(text_of(e, "CED"), report_value(nr, "CORRELATION (CED) --------------- = "));
  for (const char* cl : {"99% CONFIDENCE LIMIT (CL99) ----- = ", "95% CONFIDENCE LIMIT (CL95) ----- = ",
                         "90% CONFIDENCE LIMIT (CL90) ----- = "})
    EXPECT_EQ(text_of(e, std::string("CL") + cl[0] + cl[1]), report_value(nr, cl));
  ASSERT_GT(std::stod(prob), 0.05);
  EXPECT_TRUE(contains(text_of(e, "verdict-normality"), "good: PROB = " + prob +
                                                            " is above 0.05: no evidence against "
                                                            "normal errors"))
      << text_of(e, "verdict-normality");
  const nlohmann::json j = json_of(run);
  EXPECT_EQ(j["schema"], 1);
  EXPECT_EQ(j["prefix"], "model");
  EXPECT_EQ(j["verdicts"]["normality"]["level"], "good");
  EXPECT_EQ(j["numbers"]["PROB"].get<double>(), std::stod(prob));
  EXPECT_EQ(j["numbers"]["NSETS"].get<double>(), 200);
  for (const char* a : {"residuals", "nonlinearity", "correction"}) EXPECT_EQ(j["analyses"][a]["state"], "found") << a;
  EXPECT_TRUE(j["checks"].empty()) << j["checks"].dump();
  // The box first on the page says the same as the JSON and the console.
  EXPECT_EQ(text_of(e, "glance-normality-level"), "good");
  EXPECT_TRUE(contains(r.out, "RESIDUALS CONSISTENT WITH NORMAL ERRORS: GOOD: " +
                                  j["verdicts"]["normality"]["text"].get<std::string>()));

  // The lower points against a sort of the 200 squared correlations.
  std::vector<double> ce;
  for (const std::string& l : run.lines("model._ce")) ce.push_back(static_cast<float>(std::stod(l)));
  ASSERT_EQ(ce.size(), 200u);
  std::sort(ce.begin(), ce.end());
  EXPECT_EQ(value_of(e, "lower5"), static_cast<float>(std::sqrt(ce[9])));
  EXPECT_EQ(value_of(e, "lower10"), static_cast<float>(std::sqrt(ce[19])));
  EXPECT_EQ(text_of(e, "lower5-reading"), "CED is not below it");
  // The report's CL95 is the same sort at position 189 (200 times 0.95 in
  // single precision, cut toward zero).
  char cl95[32];
  std::snprintf(cl95, sizeof cl95, "%.5f", std::sqrt(ce[188]));
  EXPECT_EQ(text_of(e, "CL95"), cl95);

  // Nonlinearity: BNT and BNI as printed; M with F and the thresholds.
  const std::vector<std::string> be = run.lines("model.#be");
  EXPECT_EQ(text_of(e, "BNT"), report_value(be, " TOTAL NONLINEARITY (BNT).......... = "));
  EXPECT_EQ(text_of(e, "BNI"), report_value(be, " INTRINSIC NONLINEARITY (BNI)...... = "));
  const double F = value_of(e, "F");
  EXPECT_NEAR(F, 2.5026, 1e-4);  // F_0.95(5, 33)
  // The thresholds in force with drumel-2k's CR: 0.09/(F CR) and 1/(F CR).
  const double CR = std::stod(text_of(e, "CR"));
  EXPECT_NEAR(value_of(e, "linear-below"), 0.09 / (F * CR), 1e-12);
  EXPECT_NEAR(value_of(e, "nonlinear-above"), 1 / (F * CR), 1e-12);
  // Without CFR, BNT = sum SUMQT / (p s^2); the samples lie on the boundary of
  // the 95 % region, ||f0(b_k) - f(b^)||^2 = p s^2 F, so M = BNT / (2p F^2).
  const double bnt = std::stod(text_of(e, "BNT"));
  EXPECT_NEAR(value_of(e, "M"), bnt / (10 * F * F), 2e-3 * value_of(e, "M"));
  const double M = value_of(e, "M");
  const std::string level = M * F * CR < 0.09 ? "good" : M * F * CR > 1 ? "bad" : "uncertain";
  EXPECT_EQ(j["verdicts"]["nonlinearity"]["level"], level);
  EXPECT_TRUE(contains(text_of(e, "verdict-nonlinearity"), level + ": M = ")) << text_of(e, "verdict-nonlinearity");
  EXPECT_TRUE(contains(text_of(e, "beale-n"), "Guttman and Meeter, 1965"));
  EXPECT_EQ(e.count("verdict-N"), 0u);  // N is shown, never a verdict
  EXPECT_TRUE(contains(text_of(e, "bnt-normalization"), "Here without CFR. BNT measures the model's whole departure"));
  // The intervals sorted by BMI, largest first.
  double last = INFINITY;
  for (int k = 1; k <= 7; ++k) {
    const double bmi = std::stod(text_of(e, "interval-" + std::to_string(k) + "-BMI"));
    EXPECT_LE(bmi, last) << k;
    last = bmi;
  }
  EXPECT_EQ(text_of(e, "interval-1-name"), "P_K_ZONE1");
  EXPECT_EQ(text_of(e, "interval-1-BMI"), "0.11272E-01");
  EXPECT_EQ(text_of(e, "interval-1-BMG0"), "0.11273E-01");
  EXPECT_EQ(text_of(e, "interval-1-observations"), "100 %");

  // Correction factors as printed; the widening of an interval is sqrt(CC).
  EXPECT_EQ(text_of(e, "CR"), "2.3383");
  EXPECT_EQ(text_of(e, "A"), "1.9882");
  EXPECT_EQ(text_of(e, "FAC"), "1.1761");
  EXPECT_EQ(text_of(e, "CRB"), "2.3383");
  EXPECT_EQ(text_of(e, "factor-1-name"), "P_R06C11");
  EXPECT_EQ(text_of(e, "factor-1-factor"), "2.7696");
  EXPECT_EQ(text_of(e, "factor-1-bound"), "2.9274");
  EXPECT_DOUBLE_EQ(value_of(e, "factor-1-widening"), std::sqrt(double{2.7696f}));
  EXPECT_TRUE(contains(text_of(e, "give-factors"), "give no CFR"));

  // The influence section: its table, its cut-offs and its link.
  EXPECT_EQ(text_of(e, "influence-csv"), "model-influence.csv");
  EXPECT_TRUE(run.dir.exists("model-influence.csv"));
  EXPECT_DOUBLE_EQ(value_of(e, "cutoff-leverage"), 2.0 * 5 / 38);
  EXPECT_DOUBLE_EQ(value_of(e, "cutoff-cook"), 4.0 / 38);
  // Its rows are the five largest Cook's distances of the table, largest first.
  struct Row {
    std::string name;
    double leverage, rstudent, cook;
  };
  std::vector<Row> rows;
  const std::vector<std::string> csv = run.lines("model-influence.csv");
  for (size_t i = 1; i < csv.size(); ++i) {
    std::vector<std::string> f;
    std::istringstream in(csv[i]);
    for (std::string x; std::getline(in, x, ',');) f.push_back(x);
    ASSERT_GT(f.size(), 9u) << csv[i];
    rows.push_back({f[1], std::stod(f[5]), std::stod(f[8]), std::stod(f[9])});
  }
  ASSERT_EQ(rows.size(), 38u);
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cook > b.cook; });
  for (size_t k = 0; k < 5; ++k) {
    const std::string id = "influence-" + std::to_string(k + 1);
    EXPECT_EQ(text_of(e, id + "-name"), rows[k].name) << k;
    EXPECT_EQ(value_of(e, id + "-cook"), rows[k].cook) << k;
    EXPECT_EQ(value_of(e, id + "-leverage"), rows[k].leverage) << k;
    EXPECT_EQ(value_of(e, id + "-rstudent"), rows[k].rstudent) << k;
  }

  // The counts expected by chance beyond |t| = 2 and |r| = 2, and Cook's
  // percentile, against integrals of the densities: with df = n - p - 1,
  // P(|T| > 2) = I_{df/(df+4)}(df/2, 1/2); r^2/(n - p) is beta(1/2, (n - p - 1)/2);
  // F(p, n - p) at D is I_{pD/(pD + n - p)}(p/2, (n - p)/2).
  const int n = 38, p = 5, df = n - p - 1;
  EXPECT_NEAR(value_of(e, "expected-rstudent"), n * beta_integral(0, df / (df + 4.0), df / 2.0, 0.5), 1e-6);
  EXPECT_NEAR(value_of(e, "expected-studentized"), n * beta_integral(4.0 / (n - p), 1, 0.5, (n - p - 1) / 2.0), 1e-6);
  const double D = value_of(e, "influence-1-cook");
  EXPECT_NEAR(value_of(e, "influence-1-cook-percentile"),
              100 * beta_integral(0, p * D / (p * D + n - p), p / 2.0, (n - p) / 2.0), 1e-6);

  // The page committed beside the example is this run's.
  EXPECT_TRUE(run.dir.read("model-summary.html") ==
              taltest::file_content(fs::path(EXAMPLES_DIR) / "model" / "model-summary.html"))
      << "examples/model/model-summary.html is not the page of the example model run";
  EXPECT_TRUE(run.dir.read("model-summary.json") ==
              taltest::file_content(fs::path(EXAMPLES_DIR) / "model" / "model-summary.json"))
      << "examples/model/model-summary.json is not the JSON of the example model run";
}

// The same samples with a correction factor CFR: the report's BNT changes
// by the factor 2 NPAR CFR, the measures the verdict rests on do not.
TEST(Summary, TheVerdictOnNonlinearityDoesNotDependOnCFR) {
  ModelRun plain("vinta"), with_cfr("");
  std::vector<std::string> b1 = with_cfr.lines("model._b1");
  b1[0].replace(64, 14, "           1.3");
  with_cfr.write("model._b1", b1);
  with_cfr.run(VINTA_EXE);
  ASSERT_EQ(plain.summary().status, 0);
  ASSERT_EQ(with_cfr.summary().status, 0);
  const Elements a = elements(plain.path("model-summary.html")), b = elements(with_cfr.path("model-summary.html"));
  EXPECT_EQ(value_of(a, "M"), value_of(b, "M"));
  EXPECT_EQ(value_of(a, "N"), value_of(b, "N"));
  ASSERT_EQ(a.count("verdict-nonlinearity"), 1u);
  EXPECT_EQ(text_of(a, "verdict-nonlinearity"), text_of(b, "verdict-nonlinearity"));
  const double ratio = std::stod(text_of(a, "BNT")) / std::stod(text_of(b, "BNT"));
  EXPECT_NEAR(ratio, 2 * 5 * 1.3, 1e-3 * ratio);
  EXPECT_TRUE(contains(text_of(b, "bnt-normalization"), "Here with CFR = 1.3000.")) << text_of(b, "bnt-normalization");
}

// ----------------------------------------------------- the table of cases

struct Case {
  const char* name;
  const char* programs;                         // run before the summary
  std::function<void(const ModelRun&)> change;  // then this, if any
  int status;
  std::vector<std::string> console;         // lines or parts of lines on standard output
  std::map<std::string, std::string> page;  // id -> part of its text (no page when status != 0)
  std::string err = "";                     // part of standard error
  // JSON pointer -> value (a string as it is, else its dump); "/checks" is the
  // ids of the checks joined by commas. A page part that starts with "!" must
  // not be in the element's text.
  std::map<std::string, std::string> json = {};
};

// Sets the weighted residual (columns 17-31) of lines of model._ws.
void set_residuals(const ModelRun& r, const std::map<int, const char*>& values) {
  std::vector<std::string> l = r.lines("model._ws");
  for (const auto& [line, v] : values) {
    char field[32];
    std::snprintf(field, sizeof field, "%15s", v);
    l[static_cast<size_t>(line - 1)].replace(16, 15, field);
  }
  r.write("model._ws", l);
}

// Multiplies VARC in record R1 of model._rs by `varc`, and the covariance
// matrix (lines 3 to 7) by `cov`.
void scale_variance(const ModelRun& r, double varc, double cov) {
  char field[32];
  std::vector<std::string> l = r.lines("model._rs");
  const std::string old = "0.52419034234575890";
  std::snprintf(field, sizeof field, "%.17f", std::stod(old) * varc);
  ASSERT_EQ(std::string(field).size(), old.size());
  l[0].replace(l[0].find(old), old.size(), field);
  for (size_t i = 2; i < 7; ++i) {
    std::istringstream in(l[i]);
    std::string out;
    for (double v; in >> v;) {
      std::snprintf(field, sizeof field, " %24.17E", v * cov);
      out += field;
    }
    l[i] = out;
  }
  r.write("model._rs", l);
}

// SSWR / (n - p) of the data sets, from a first summary's JSON.
double residual_variance(const ModelRun& r) {
  EXPECT_EQ(r.summary().status, 0);
  const nlohmann::json j = json_of(r);
  return j["numbers"]["SSWR"].get<double>() / (j["numbers"]["NDAT"].get<double>() - j["numbers"]["NPAR"].get<double>());
}

void drop_last_line(const ModelRun& r, const std::string& name) {
  std::vector<std::string> l = r.lines(name);
  l.pop_back();
  r.write(name, l);
}

// The example made again with prediction intervals (the true prediction
// moments follow the error covariance in model._cf) and drumel-2k run on it;
// then `from` replaced by `to` in the line `offset` lines after the
// covariance matrix (1: the first of the first interval's moments).
void change_prediction_moment(const ModelRun& r, size_t offset, const std::string& from, const std::string& to) {
  ASSERT_EQ(taltest::run_program(MAKE_EXAMPLE_EXE, r.dir, {"--ityp", "2", "."}, "").status, 0);
  r.run(DRUMEL_EXE);
  std::vector<std::string> l = r.lines("model._cf");
  size_t last = 0;  // the covariance matrix's last line
  while (last < l.size() && l[last].find("5632.20342657799") == std::string::npos) ++last;
  ASSERT_LT(last + offset, l.size());
  std::string& line = l[last + offset];
  const size_t at = line.find(from);
  ASSERT_NE(at, std::string::npos) << line;
  line.replace(at, from.size(), to);
  r.write("model._cf", l);
}

const Case kCases[] = {
    {"only residual analysis",
     "quelt",
     nullptr,
     0,
     {"FOUND RESIDUAL ANALYSIS: model.#nr", "NOT FOUND NONLINEARITY MEASURES: model.#be is not there (RUN vinta2-2k)",
      "NOT FOUND CORRECTION FACTORS: model.#cf is not there (RUN drumel-2k)"},
     {{"found-residuals", "residuals: found, model.#nr"},
      {"verdict-normality", "no evidence against normal errors"},
      {"nonlinearity-missing", "Run vinta2-2k model.nam"},
      {"correction-missing", "Run drumel-2k model.nam"}}},
    {"none of the three",
     "",
     nullptr,
     0,
     {"NOT FOUND RESIDUAL ANALYSIS: model.#nr is not there (RUN quelt2-2k)",
      "NONE OF THE THREE ANALYSES WAS FOUND FOR model"},
     {{"none-found", "None of the three analyses was found"}, {"residuals-missing", "Run quelt2-2k model.nam"}}},
    {"stale residual report",
     "quelt vinta drumel",
     [](const ModelRun& r) { r.replace("model._rs", "  200         7", "  100         7"); },
     0,
     {"STALE RESIDUAL ANALYSIS LEFT OUT: model.#nr: its NSETS is 200 (line 16), the data sets give 100 (RUN quelt2-2k "
      "AGAIN)",
      "FOUND NONLINEARITY MEASURES"},
     {{"found-residuals", "stale, model.#nr left out"},
      {"check-stale", "model.#nr is stale and left out"},
      {"residuals-missing", "model.#nr is stale and left out: its NSETS is 200"},
      {"found-nonlinearity", "found"}}},
    {"stale nonlinearity report",
     "vinta",
     [](const ModelRun& r) { r.replace("model._b1", "0.52419034", "0.62419034"); },
     0,
     {"STALE NONLINEARITY MEASURES LEFT OUT: model.#be: its VARC is 0.52419 (line 16), the data sets give 0.62419"},
     {{"nonlinearity-missing", "stale and left out: its VARC is 0.52419"}}},
    {"stale correction-factor report",
     "drumel",
     [](const ModelRun& r) {
       std::vector<std::string> l = r.lines("model._cf");
       l[0].replace(64, 14, "          0.25");  // EC
       r.write("model._cf", l);
     },
     0,
     {"STALE CORRECTION FACTORS LEFT OUT: model.#cf: its EC is 0.19500 (line 16), the data sets give 0.25000"},
     {{"correction-missing", "its EC is 0.19500"}}},
    {"correlations of another run",
     "quelt",
     [](const ModelRun& r) { drop_last_line(r, "model._ce"); },
     0,
     {"No lower points: model._ce is stale (it holds 199 correlations, NSETS is 200)"},
     {{"lower-missing", "model._ce is stale"}, {"verdict-normality", "no evidence"}}},
    {"correlations missing",
     "quelt",
     [](const ModelRun& r) { fs::remove(r.path("model._ce")); },
     0,
     {"No lower points: model._ce is missing"},
     {{"lower-missing", "model._ce is missing"}}},
    {"no simulated sets",
     "",
     [](const ModelRun& r) {
       r.replace("model._rs", "  200         7", "    0         7");
       r.run(QUELT_EXE);
     },
     0,
     {"No normal probability plot: model._md is empty"},
     {{"normality-missing", "No simulated sets"}, {"pictures-missing", "model._md is empty"}}},
    {"residual report that ends early",
     "quelt",
     [](const ModelRun& r) {
       std::vector<std::string> l = r.lines("model.#nr");
       l.resize(200);  // before the correlation block
       r.write("model.#nr", l);
     },
     0,
     {"FOUND RESIDUAL ANALYSIS: model.#nr"},
     {{"normality-missing", "model.#nr ends before its correlation"}, {"EM", "0.98800E-02"}}},
    {"region samples end early",
     "",
     [](const ModelRun& r) {
       std::vector<std::string> l = r.lines("model._b2");
       l.resize(l.size() - 7);  // the last sample: its parameters and its 34 values
       r.write("model._b2", l);
       r.run(VINTA_EXE);
     },
     0,
     {"No M and N: model._b2 ends after 9 of its 10 samples."},
     {{"region-ended", "END OF VINTA2.DAT"}, {"measures-missing", "ends after 9 of its 10 samples"}}},
    {"bad field in the residual report",
     "quelt",
     [](const ModelRun& r) { r.replace("model.#nr", "= 0.99417", "= 0.99x17"); },
     2,
     {},
     {},
     "in file \"model.#nr\", line 251, columns 37-47 (\"0.99x17    \")"},
    {"bad line of the correlations",
     "quelt",
     [](const ModelRun& r) { r.replace("model._ce", "0.", "x."); },
     2,
     {},
     {},
     "in file \"model._ce\", line 1"},
    {"bad field in the nonlinearity table",
     "vinta",
     [](const ModelRun& r) { r.replace("model.#be", "P_QWEST2 0.42739E-03", "P_QWEST2 0.4273?E-03"); },
     2,
     {},
     {},
     "in file \"model.#be\""},
    {"bad header of a data set",
     "vinta",
     [](const ModelRun& r) { r.replace("model._b1", "         5", "       5.x"); },
     2,
     {},
     {},
     "in file \"model._b1\", line 1"},
    // PROB exactly 0.05 (10 of 200 sets) is at most 0.05.
    {"PROB exactly 0.05",
     "quelt",
     [](const ModelRun& r) { r.replace("model.#nr", "(PROB) = 0.93000    ", "(PROB) = 0.50000E-01"); },
     0,
     {"RESIDUALS CONSISTENT WITH NORMAL ERRORS: BAD: PROB = 0.50000E-01 is at most 0.05"},
     {{"verdict-normality", "bad: PROB = 0.50000E-01 is at most 0.05: CED is lower than in 95 % of the sets"},
      {"glance-normality-level", "bad"}},
     "",
     {{"/verdicts/normality/level", "bad"}, {"/numbers/PROB", "0.05"}}},
    // CFR given in record A1: no advice to give one; the samples, placed by
    // the model run without it, lie on the unwidened region.
    {"CFR given but the samples on the unwidened region",
     "drumel",
     [](const ModelRun& r) {
       std::vector<std::string> b1 = r.lines("model._b1");
       b1[0].replace(64, 14, "        2.3383");
       r.write("model._b1", b1);
       r.run(VINTA_EXE);
     },
     0,
     {"DATA SETS CONSISTENT: BAD"},
     {{"give-factors", "!give no CFR"},
      {"check-samples-off-region", "CFR = 2.3383 is given in model._b1, but the samples lie on the unwidened region"},
      {"glance-consistency-level", "bad"}},
     "",
     {{"/checks", "samples-off-region"}, {"/verdicts/consistency/level", "bad"}}},
    {"ten simulated sets",
     "",
     [](const ModelRun& r) {
       r.replace("model._rs", "  200         7", "   10         7");
       r.run(QUELT_EXE);
     },
     0,
     {"RESIDUALS CONSISTENT WITH NORMAL ERRORS: CANNOT JUDGE: too few simulated sets to test at 5 %; give NSETS of 100 "
      "or more"},
     {{"glance-normality-level", "cannot judge"}, {"check-too-few-sets", "NSETS = 10 is below 20"}},
     "",
     {{"/verdicts/normality/level", "none"}, {"/checks", "too-few-sets"}, {"/numbers/NSETS", "10.0"}}},
    {"fifty simulated sets",
     "",
     [](const ModelRun& r) {
       r.replace("model._rs", "  200         7", "   50         7");
       r.run(QUELT_EXE);
     },
     0,
     {"PROB resolves only 1/NSETS"},
     {{"verdict-normality",
       "with few sets the test rejects somewhat too often (each set is part of the mean it is "
       "correlated with); give NSETS of 100 or more"}},
     "",
     {{"/checks", ""}}},
    {"residuals written by the model run removed",
     "quelt",
     [](const ModelRun& r) { fs::remove(r.path("model._ws")); },
     0,
     {"NOT FOUND RESIDUAL ANALYSIS: the data set model._ws is not there (THE MODEL RUN WRITES IT)"},
     {{"residuals-missing", "The model run writes it"},
      {"found-residuals", "missing"},
      {"glance-fit-next", "The model run writes model._ws"}},
     "",
     {{"/analyses/residuals/state", "missing"}, {"/verdicts/fit/level", "none"}}},
    // One residual changed after the run: stale by content, the pictures left out.
    {"a residual changed after the run",
     "quelt",
     [](const ModelRun& r) {
       set_residuals(r, {{3, "-.929162047"}});
     },
     0,
     {"STALE RESIDUAL ANALYSIS LEFT OUT: model.#nr: its line 130 reads"},
     {{"residuals-missing", "the data sets give \" 3 H_R02C02 -.92916"}, {"probability-picture", "!"}},
     "",
     {{"/analyses/residuals/state", "stale"}, {"/checks", "stale,varc-mismatch"}, {"/numbers/PROB", "null"}}},
    {"a sample value changed after the run",
     "vinta",
     [](const ModelRun& r) { r.replace("model._b2", "106.2659", "106.3659"); },
     0,
     {"STALE NONLINEARITY MEASURES LEFT OUT: model.#be: its line 190 reads"},
     {{"nonlinearity-missing", "106.37"}},
     "",
     {{"/analyses/nonlinearity/state", "stale"}, {"/numbers/M", "null"}, {"/numbers/BNT", "null"}}},
    {"an interval value of ._b3 changed after the run",
     "vinta",
     [](const ModelRun& r) { r.replace("model._b3", " 105.8757 ", " 109.8757 "); },
     0,
     {"STALE NONLINEARITY MEASURES LEFT OUT: model.#be: its line 462 reads"},
     {{"nonlinearity-missing", "the data sets give \" 1 P_R06C11 109.88"}},
     "",
     {{"/analyses/nonlinearity/state", "stale"}}},
    {"a parameter name of ._cf changed after the run",
     "drumel",
     [](const ModelRun& r) { r.replace("model._cf", "K_ZONE1 ", "K_ZONX1 "); },
     0,
     {"STALE CORRECTION FACTORS LEFT OUT: model.#cf: its line 53 reads \"    K_ZONE1   -4.5533"},
     {{"correction-missing", "the data sets give \" K_ZONX1 -4.5533"}},
     "",
     {{"/analyses/correction/state", "stale"}, {"/numbers/CR", "null"}, {"/checks", "stale"}}},
    // Every table that a report echoes from its data sets is compared: one
    // value changed in each after the run.
    {"a full weight changed after the run",
     "quelt",
     [](const ModelRun& r) { r.replace("model._rs", "0.138875406E-01", "0.148875406E-01"); },
     0,
     {"STALE RESIDUAL ANALYSIS LEFT OUT: model.#nr: its line 59 reads \"    2 -.27980E-02 0.13888E-01 -.33060E-02"},
     {{"residuals-missing", "the data sets give \" 2 -.27980E-02 0.14888E-01 -.33060E-02"},
      {"probability-picture", "!"}},
     "",
     {{"/analyses/residuals/state", "stale"}, {"/checks", "stale"}, {"/numbers/PROB", "null"}}},
    {"a sensitivity changed after the run",
     "quelt",
     [](const ModelRun& r) { r.replace("model._rs", "18343.9159", "18353.9159"); },
     0,
     {"STALE RESIDUAL ANALYSIS LEFT OUT: model.#nr: its line 70 reads \"   RECHARGE    18344.       32634."},
     {{"residuals-missing", "the data sets give \" RECHARGE 18354. 32634."}, {"probability-picture", "!"}},
     "",
     {{"/analyses/residuals/state", "stale"}, {"/checks", "stale"}, {"/numbers/PROB", "null"}}},
    {"the theoretical error variance changed after the run",
     "quelt",
     [](const ModelRun& r) { r.replace("model._rs", "     1.000  ", "     2.000  "); },
     0,
     {"STALE RESIDUAL ANALYSIS LEFT OUT: model.#nr: its line 19 reads \" THEORETICAL ERROR VARIANCE .................  "
      " "
      "1.00000\", the data sets give \" THEORETICAL ERROR VARIANCE .................   2.00000\""},
     {{"residuals-missing", "2.00000"}, {"probability-picture", "!"}},
     "",
     {{"/analyses/residuals/state", "stale"}, {"/checks", "stale"}, {"/numbers/PROB", "null"}}},
    {"an interval sample of ._b4 changed after the run",
     "vinta",
     [](const ModelRun& r) { r.replace("model._b4", " 110.7089 ", " 110.7189 "); },
     0,
     {"STALE NONLINEARITY MEASURES LEFT OUT: model.#be: its line 510 reads \"     2      H_R01C08  110.71"},
     {{"nonlinearity-missing", "the data sets give \" 2 H_R01C08 110.72 19 H_R06C03 106.90\""}},
     "",
     {{"/analyses/nonlinearity/state", "stale"},
      {"/checks", "stale"},
      {"/numbers/M", "null"},
      {"/numbers/BNT", "null"}}},
    {"a predicted value of ._b4 changed after the run",
     "vinta",
     [](const ModelRun& r) { r.replace("model._b4", "   105.933769295666", "   105.833769295666"); },
     0,
     {"STALE NONLINEARITY MEASURES LEFT OUT: model.#be: its line 528 reads \" PREDICTED VALUE, GP=  105.93\", the data "
      "sets give \" PREDICTED VALUE, GP=  105.83\""},
     {{"nonlinearity-missing", "GP= 105.83"}},
     "",
     {{"/analyses/nonlinearity/state", "stale"}, {"/checks", "stale"}, {"/numbers/M", "null"}}},
    {"a prediction moment VP of ._cf changed after the run",
     "",
     [](const ModelRun& r) { change_prediction_moment(r, 1, "0.100000000000000E-01", "0.200000000000000E-01"); },
     0,
     {"STALE CORRECTION FACTORS LEFT OUT: model.#cf: its line 209 reads \" TRUE DIAGONAL PREDICTION SECOND MOMENT (VP) "
      "= "
      "0.10000E-01\", the data sets give \" TRUE DIAGONAL PREDICTION SECOND MOMENT (VP) = 0.20000E-01\""},
     {{"correction-missing", "(VP) = 0.20000E-01"}},
     "",
     {{"/analyses/correction/state", "stale"}, {"/checks", "stale"}, {"/numbers/CR", "null"}}},
    {"a prediction moment CP of ._cf changed after the run",
     "",
     [](const ModelRun& r) { change_prediction_moment(r, 2, "   0.00000000000000 ", "   0.50000000000000 "); },
     0,
     {"STALE CORRECTION FACTORS LEFT OUT: model.#cf: its line 217 reads \"     5      H_R02C07  0.0000"},
     {{"correction-missing", "the data sets give \" 5 H_R02C07 0.50000 22 H_R07C05 0.0000\""}},
     "",
     {{"/analyses/correction/state", "stale"}, {"/checks", "stale"}, {"/numbers/CR", "null"}}},
    // Two gross outliers, VARC and COV made SSWR/(n - p) again.
    {"two gross outliers",
     "",
     [](const ModelRun& r) {
       set_residuals(r, {{5, "-6.63570157"}, {9, "6.50000000"}});
       const double f = residual_variance(r) / 0.52419034234575890;
       scale_variance(r, f, f);
       r.run(QUELT_EXE);
     },
     0,
     {"OUTLIERS: BAD: 2 residuals are outliers by the Bonferroni test at 0.05: H_R02C07 (t = "},
     {{"verdict-outliers", "H_R03C06 (t = "}, {"worth-a-look", "H_R02C07"}},
     "",
     {{"/verdicts/outliers/level", "bad"},
      {"/verdicts/outliers/names", "[\"H_R02C07\",\"H_R03C06\"]"},
      {"/checks", ""}}},
    // quelt2-2k stopped on a bad seed: its report ends with the error stop.
    {"residual report with an error stop",
     "",
     [](const ModelRun& r) {
       r.replace("model._rs", "  200         7", "  200   9999999");
       EXPECT_EQ(taltest::run_program(QUELT_EXE, r.dir, {"model.nam"}, "").status, 1);
     },
     0,
     {"FAILED RESIDUAL ANALYSIS LEFT OUT: model.#nr: it ends with its program's error stop: ERROR: NUMBER FOR RANDOM"},
     {{"residuals-missing", "model.#nr is left out: it ends with its program's error stop"},
      {"found-residuals", "failed"},
      {"probability-picture", "!"}},
     "",
     {{"/analyses/residuals/state", "failed"}, {"/verdicts/fit/level", "none"}, {"/verdicts/normality/level", "none"}}},
    // VARC halved without COV: the leverages double, one passes 1.
    {"VARC not the residual variance",
     "",
     [](const ModelRun& r) {
       scale_variance(r, 0.5, 1);
       r.run(QUELT_EXE);
     },
     0,
     {"VARC = 0.26210 in model._rs is not SSWR/(n - p) = 0.52419"},
     {{"check-varc-mismatch", "the hat matrix, QINT and every simulated set scale by their ratio"},
      {"check-leverage-above-one",
       "1 leverage is above 1 (the largest 1.5148): COV does not match VARC and the weights"},
      {"influence-notes", ": undefined: leverage above 1"}},
     "",
     {{"/checks", "varc-mismatch,leverage-above-one"}, {"/verdicts/consistency/level", "bad"}}},
};

class SummaryCases : public ::testing::TestWithParam<Case> {};

TEST_P(SummaryCases, ConsoleAndPage) {
  const Case& c = GetParam();
  ModelRun run(c.programs);
  if (c.change) c.change(run);
  const std::string earlier = "an earlier page\n";
  run.dir.write("model-summary.html", earlier);
  const RunResult r = run.summary();
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  for (const std::string& line : c.console) EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r.out;
  if (!c.err.empty()) {
    EXPECT_TRUE(contains(r.err, c.err)) << c.err << "\n" << r.err;
  }
  if (c.status != 0) {
    EXPECT_EQ(run.dir.read("model-summary.html"), earlier) << "a failed run replaced the earlier page";
    return;
  }
  python("parse " + shell_quote(run.path("model-summary.html").string()), run.path("parse.txt"));
  const Elements e = elements(run.path("model-summary.html"));
  for (const auto& [id, part] : c.page) {
    if (part.rfind("!", 0) == 0) {
      if (part.size() == 1) EXPECT_EQ(e.count(id), 0u) << id << " is on the page";
      else EXPECT_FALSE(contains(text_of(e, id), part.substr(1))) << id << ": " << text_of(e, id);
    } else {
      EXPECT_TRUE(contains(text_of(e, id), part)) << id << ": " << text_of(e, id);
    }
  }
  const nlohmann::json j = json_of(run);
  for (const auto& [pointer, want] : c.json) {
    if (pointer == "/checks") {
      std::string ids;
      for (const auto& check : j["checks"]) ids += (ids.empty() ? "" : ",") + check["id"].get<std::string>();
      EXPECT_EQ(ids, want) << j["checks"].dump();
      continue;
    }
    const nlohmann::json& v = j.at(nlohmann::json::json_pointer(pointer));
    EXPECT_EQ(v.is_string() ? v.get<std::string>() : v.dump(), want) << pointer;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SummaryCases, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// ------------------------------------------------------------ the browser

// Runs headless Chromium on a page: `what` is --dump-dom or --screenshot=...
std::string browse(const std::string& exe, const fs::path& page, const fs::path& profile, const std::string& what,
                   const fs::path& out) {
  std::string cmd = "timeout 120 " + shell_quote(exe) +
                    " --headless --disable-gpu --disable-quic --no-first-run "
                    "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
                    "--user-data-dir=" +
                    shell_quote(profile.string()) + " --window-size=1000,4400 ";
  if (geteuid() == 0) cmd += "--no-sandbox ";
  cmd += what + " " + shell_quote("file://" + page.string()) + " > " + shell_quote(out.string()) + " 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  return taltest::file_content(out);
}

// The band and the points of quelt2-plot's probability plot, in the picture's
// own pixels.
struct Plot {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;  // the band's extent
  double left_top = 0, left_bottom = 0;                                 // the band's left edge, a vertical segment
  std::vector<std::pair<double, double>> points;
};

Plot probability_plot(const ModelRun& run) {
  EXPECT_EQ(taltest::run_program(PLOT_EXE, run.dir, {"model.nam"}, "").status, 0);
  const std::string cmd = std::string(PYTHON3_EXE) + " " + shell_quote(SVG_FACTS_SCRIPT) + " " +
                          shell_quote(run.path("model-probability.svg").string()) + " > " +
                          shell_quote(run.path("facts.txt").string());
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  Plot p;
  for (const std::string& l : lines_of(taltest::file_content(run.path("facts.txt")))) {
    std::vector<std::string> w;
    std::istringstream in(l);
    for (std::string f; std::getline(in, f, '\t');) w.push_back(f);
    if (w[0] == "point") p.points.push_back({std::stod(w[2]), std::stod(w[3])});
    if (w[0] == "poly" && w[1] == "band") {
      std::istringstream pts(w[2]);
      for (std::string xy; pts >> xy;) {
        const double x = std::stod(xy.substr(0, xy.find(','))), y = std::stod(xy.substr(xy.find(',') + 1));
        p.x0 = std::min(p.x0, x), p.x1 = std::max(p.x1, x), p.y0 = std::min(p.y0, y), p.y1 = std::max(p.y1, y);
      }
      // The band runs along its upper edge and back along its lower one, from x0.
      std::istringstream again(w[2]);
      std::vector<double> ys;
      for (std::string xy; again >> xy;)
        if (std::stod(xy.substr(0, xy.find(','))) == p.x0) ys.push_back(std::stod(xy.substr(xy.find(',') + 1)));
      if (ys.size() == 2) p.left_top = std::min(ys[0], ys[1]), p.left_bottom = std::max(ys[0], ys[1]);
    }
  }
  return p;
}

// The page in the browser: every id of the page with its text in the DOM
// that Chromium builds, and a screenshot that is not blank and shows the
// band and the points of the probability plot where the picture has them.
void check_in_browser(const ModelRun& run, const std::string& exe, const fs::path& screenshot) {
  const fs::path page = run.path("model-summary.html");
  const fs::path dom = run.path("dom.html");
  browse(exe, page, run.path("profile-dom"), "--dump-dom", run.path("dom.out"));
  std::ofstream(dom, std::ios::binary) << taltest::file_content(run.path("dom.out"));
  const Elements want = elements(page), got = elements(dom);
  ASSERT_GT(want.size(), 20u);
  for (const auto& [id, el] : want) {
    ASSERT_TRUE(got.count(id)) << id << " is not in the browser's DOM";
    EXPECT_EQ(got.at(id).text, el.text) << id;
    EXPECT_EQ(got.at(id).value, el.value) << id;
  }

  browse(exe, page, run.path("profile-shot"), "--screenshot=" + shell_quote(screenshot.string()), run.path("shot.out"));
  ASSERT_TRUE(fs::exists(screenshot));

  // The band is #9ecae1 at opacity 0.6 over white; on the screen it has the
  // extent of the band in the picture, drawn at its own size, and the centre
  // of each point has the colour of a marker there: saturated, neither the
  // band nor white.
  const Plot plot = probability_plot(run);
  ASSERT_FALSE(plot.points.empty());
  const auto blend = [](int c) { return std::to_string(std::lround(0.6 * c + 0.4 * 255)); };
  std::string args = "shot " + shell_quote(screenshot.string()) + " " + blend(0x9e) + " " + blend(0xca) + " " +
                     blend(0xe1) + " 3 " + std::to_string(plot.x0) + " " + std::to_string(plot.left_top);
  for (const auto& [x, y] : plot.points) args += " " + std::to_string(x) + " " + std::to_string(y);
  std::istringstream shot(python(args, run.path("shot.txt")));
  std::string word;
  double coloured = 0, sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0, top = 0, bottom = 0;
  long colours = 0, count = 0;
  shot >> word >> coloured >> colours >> word >> count >> sx0 >> sy0 >> sx1 >> sy1 >> word >> top >> bottom;
  EXPECT_GT(coloured, 0.05) << "the screenshot is nearly blank";
  EXPECT_GT(colours, 100);
  ASSERT_GT(count, 20000) << "no band of the probability plot on the screenshot";
  // Thin tips of the band fall below the count of a row; the legend's swatch widens it.
  EXPECT_NEAR(sy1 - sy0, plot.y1 - plot.y0, 10);
  EXPECT_GE(sx1 - sx0, plot.x1 - plot.x0 - 3);
  ASSERT_GT(plot.left_bottom, plot.left_top);
  // The band's outline and the first point cover a few pixels of that edge.
  EXPECT_NEAR(bottom - top, plot.left_bottom - plot.left_top, 8);
  size_t marked = 0, seen = 0;
  for (std::string line; std::getline(shot, line);) {
    std::istringstream in(line);
    int r, g, b;
    if (!(in >> word) || word != "pixel" || !(in >> r >> g >> b)) continue;
    ++seen;
    if (std::max({r, g, b}) - std::min({r, g, b}) > 80) ++marked;
  }
  ASSERT_EQ(seen, plot.points.size());
  EXPECT_GE(marked * 10, plot.points.size() * 9) << marked << " of " << plot.points.size() << " points drawn";
}

TEST(QueltCorrelations, WrittenSortedOnlyWithSimulatedSets) {
  ModelRun run("quelt");
  const std::vector<std::string> ce = run.lines("model._ce");
  ASSERT_EQ(ce.size(), 200u);
  float last = 0;
  for (const std::string& l : ce) {
    ASSERT_EQ(l.size(), 17u) << l;  // G17.9: nine significant digits, enough for a float
    const float v = std::stof(l);
    EXPECT_GE(v, last);
    last = v;
  }
  ModelRun none("");
  none.replace("model._rs", "  200         7", "    0         7");
  none.run(QUELT_EXE);
  EXPECT_FALSE(none.dir.exists("model._ce"));
}

TEST(SummaryBrowser, PagesOfTheExampleAndOfAResidualAnalysisAlone) {
  const std::string exe = CHROMIUM_EXE;
  if (exe.empty()) GTEST_SKIP() << "chromium not found (Debian package chromium): the browser test is skipped";
  {
    ModelRun run;
    ASSERT_EQ(run.summary().status, 0);
    check_in_browser(run, exe, SUMMARY_SCREENSHOT);
    const Elements e = elements(run.path("dom.html"));
    EXPECT_TRUE(contains(text_of(e, "verdict-normality"), "no evidence against normal errors"));
    EXPECT_TRUE(contains(text_of(e, "verdict-nonlinearity"), "M = "));
    EXPECT_EQ(text_of(e, "glance-fit-level"), "good");
  }
  {
    ModelRun run("quelt");
    ASSERT_EQ(run.summary().status, 0);
    check_in_browser(run, exe, run.path("residuals-only.png"));
    const Elements e = elements(run.path("dom.html"));
    EXPECT_TRUE(contains(text_of(e, "nonlinearity-missing"), "Run vinta2-2k"));
    EXPECT_TRUE(contains(text_of(e, "correction-missing"), "Run drumel-2k"));
    EXPECT_EQ(e.count("verdict-nonlinearity"), 0u);
    EXPECT_EQ(text_of(e, "glance-nonlinearity-level"), "cannot judge");
  }
}

// The gallery's runs: the generator with each folder's OPTIONS, the three
// programs and the summary give the verdicts of the committed JSON, and those
// read as the gallery says (a clearly nonlinear model: M above 1/F; two gross
// outliers named by the Bonferroni test).
TEST(SummaryGallery, RunsMadeByTheGeneratorGiveTheCommittedVerdicts) {
  for (const char* name : {"nonlinear", "outliers"}) {
    const fs::path committed = fs::path(EXAMPLES_DIR) / name;
    const std::vector<std::string> options = lines_of(taltest::file_content(committed / "OPTIONS"));
    ASSERT_FALSE(options.empty()) << name;
    std::vector<std::string> args;
    std::istringstream in(options[0]);
    for (std::string w; in >> w;) args.push_back(w);
    args.push_back(".");
    TempDir dir;
    ASSERT_EQ(taltest::run_program(MAKE_EXAMPLE_EXE, dir, args, "").status, 0) << name;
    for (const char* exe : {DRUMEL_EXE, VINTA_EXE, QUELT_EXE, SUMMARY_EXE})
      ASSERT_EQ(taltest::run_program(exe, dir, {"model.nam"}, "").status, 0) << name << " " << exe;
    const nlohmann::json got = nlohmann::json::parse(dir.read("model-summary.json"));
    const nlohmann::json want = nlohmann::json::parse(taltest::file_content(committed / "model-summary.json"));
    for (const char* q : {"fit", "normality", "outliers", "nonlinearity", "correction", "consistency"})
      EXPECT_EQ(got["verdicts"][q]["level"], want["verdicts"][q]["level"]) << name << " " << q;
    EXPECT_EQ(got["verdicts"]["outliers"]["names"], want["verdicts"]["outliers"]["names"]) << name;
    const nlohmann::json& n = got["numbers"];
    if (std::string(name) == "nonlinear") {
      EXPECT_GT(n["M"].get<double>(), 1 / n["F"].get<double>());
      EXPECT_EQ(got["verdicts"]["nonlinearity"]["level"], "bad");
    } else {
      EXPECT_EQ(got["verdicts"]["outliers"]["names"].size(), 2u);
      EXPECT_EQ(got["verdicts"]["outliers"]["level"], "bad");
    }
  }
}

// The narrow (420 px) and print layouts in the real browser, through its
// DevTools protocol: the page never wider than the window, every table in a
// box of its own that scrolls, the pictures' text readable, and each verdict
// kept with its table in print.
TEST(SummaryBrowser, NarrowAndPrintLayouts) {
  const std::string exe = CHROMIUM_EXE;
  if (exe.empty()) GTEST_SKIP() << "chromium not found (Debian package chromium): the browser test is skipped";
  ModelRun run;
  ASSERT_EQ(run.summary().status, 0);
  const std::string script = fs::path(PAGE_FACTS_SCRIPT).parent_path() / "page_layout.py";
  const std::string cmd = "timeout 180 " + std::string(PYTHON3_EXE) + " " + shell_quote(script) + " " +
                          shell_quote(exe) + " " + shell_quote(run.path("model-summary.html").string()) + " " +
                          shell_quote(run.path("profile-layout").string()) + " > " +
                          shell_quote(run.path("layout.txt").string()) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << taltest::file_content(run.path("layout.txt"));
  std::map<std::string, double> f;
  for (const std::string& l : lines_of(taltest::file_content(run.path("layout.txt")))) {
    std::istringstream in(l);
    std::string name;
    double v;
    if (in >> name >> v) f[name] = v;
  }
  ASSERT_EQ(f["narrow_window_width"], 420) << taltest::file_content(run.path("layout.txt"));
  EXPECT_LE(f["narrow_body_width"], 420);
  EXPECT_EQ(f["narrow_overflowing"], 0);
  EXPECT_GE(f["narrow_tables"], 8);
  EXPECT_EQ(f["narrow_scrolling_tables"], f["narrow_tables"]);
  EXPECT_GE(f["narrow_smallest_svg_text"], 8);
  EXPECT_EQ(f["print_keep_avoid"], f["print_keep"]);
  EXPECT_GE(f["print_verdicts"], 5);
  EXPECT_EQ(f["print_verdicts_kept"], f["print_verdicts"]);
}

}  // namespace

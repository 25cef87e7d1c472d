// Whole runs of talvern-compare on alternative zonations of the example
// aquifer written by the example generator: the criteria against the normal
// log-likelihood evaluated here from its density (a dense solve and
// determinant of this file's own), sets that are not comparable, an averaged
// prediction worked by hand, and the page parsed as HTML5 and shown in
// headless Chromium with the same numbers as compare.json.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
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
using Matrix = std::vector<std::vector<double>>;  // rows

// Wraps a word in single quotes for the shell, so blanks and other special characters in a path
// stay literal. The text must hold no single quote of its own, since nothing is escaped here.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// Strips blanks only; tabs stay. A field of nothing but blanks gives an empty string, because the
// first search then returns npos and substr is not reached.
std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// ---------------------------------------------------------------- reading
// The data sets read here by their fixed fields: `per` values of `width`
// columns a line, every group on new lines. Stored data are single-precision
// reals (the covariance matrix excepted): they are rounded to float as read.
struct Fields {
  std::vector<std::string> lines;
  // Counts from zero and is shared by successive group calls, so the groups must be read in the
  // order of the file. Callers set it by hand to step over headers and names.
  size_t at = 0;  // next line
  // Starts at the beginning of line `at` and leaves it on the line after the last one used, so a
  // part-filled last line is never shared with the next group. With n = 0 it reads nothing and
  // does not advance. `skip` is the count of blanks before each value. Running out of lines, or
  // meeting a field that is no number, throws and so fails the test.
  std::vector<double> group(size_t n, int width, int per, int skip = 0, bool single = true) {
    std::vector<double> v;
    while (v.size() < n) {
      const std::string& l = lines.at(at++);
      for (int k = 0; k < per && v.size() < n; ++k) {
        // With width 13 and skip 1, the third value (k = 2) starts at 2 * 14 + 1 = 29, counted
        // from zero.
        const size_t col = static_cast<size_t>(k) * (width + skip) + skip;
        const double d = std::stod(l.substr(col, width));
        // The cast rounds to single precision and the result widens back to double, so later sums
        // run in double on the rounded values.
        v.push_back(single ? static_cast<float>(d) : d);
      }
    }
    return v;
  }
};

// One run as its ._rs and ._ws files hold it. The residuals and names have a row for each
// observation, then the npri prior equations, then the nprf ones; expected() relies on that order
// when it cuts the list short.
struct RunFiles {
  int npar = 0, nobs = 0, nh = 0, nqt = 0, npri = 0, nprf = 0;
  std::vector<std::string> names;  // NDAT
  std::vector<double> e;           // weighted residuals, NDAT
  Matrix cov, x;                   // NPAR x NPAR; NOBS rows of NPAR sensitivities
  // Square roots of the weights: they multiply a residual directly, and expected() squares them to
  // get the weight matrix.
  std::vector<double> w, wp;
  Matrix wq, prm, wtps;  // rows as read
  // Parameter numbers, counted from 1.
  std::vector<int> nipr;
};

// Reads the groups strictly in file order, because the position of each one follows only from the
// counts in the header and the sizes of the groups before it.
RunFiles read_run(const fs::path& prefix) {
  RunFiles r;
  Fields rs{lines_of(taltest::file_content(prefix.string() + "._rs"))};
  const std::string& h = rs.lines[0];
  int* counts[] = {&r.npar, &r.nobs, &r.nh, &r.nqt, &r.npri, &r.nprf};
  // Six counts of five columns each: k = 1 takes columns 6-10.
  for (int k = 0; k < 6; ++k) *counts[k] = std::stoi(h.substr(5 * k, 5));
  // The parameter names stand six to a line after the header and are stepped over. Five parameters
  // take (5 + 5) / 6 = 1 line, so the covariances start at index 2; seven would take two lines.
  rs.at = 1 + (r.npar + 5) / 6;
  for (int i = 0; i < r.npar; ++i) {
    // Only the upper triangle is stored: row i starts at its diagonal and holds npar - i values.
    // They are kept in double, unlike the other groups.
    const std::vector<double> row = rs.group(r.npar - i, 25, 16, 0, false);
    r.cov.resize(r.npar, std::vector<double>(r.npar));
    // row[0] is the diagonal term, hence the offset j - i; each value is mirrored so that cov can
    // be used as a full symmetric matrix.
    for (int j = i; j < r.npar; ++j) r.cov[i][j] = r.cov[j][i] = row[j - i];
  }
  if (r.nh > 0) r.w = rs.group(r.nh, 15, 16);
  for (int i = 0; i < r.nqt; ++i) r.wq.push_back(rs.group(r.nqt, 15, 16));
  for (int i = 0; i < r.nobs; ++i) r.x.push_back(rs.group(r.npar, 15, 16));
  for (int i = 0; i < r.npri; ++i) {
    // A prior equation is its npar coefficients followed by its weight in the same group, so the
    // last value is split off before the rest becomes a row of prm.
    std::vector<double> v = rs.group(r.npar + 1, 15, 8);
    r.wp.push_back(v.back());
    v.pop_back();
    r.prm.push_back(v);
  }
  if (r.nprf > 0) {
    // The numbers are read as reals through the common reader and cut back to int, which is exact
    // for numbers of at most five columns.
    for (double v : rs.group(r.nprf, 5, 16)) r.nipr.push_back(static_cast<int>(v));
    for (int i = 0; i < r.nprf; ++i) r.wtps.push_back(rs.group(r.nprf, 15, 8));
  }
  // Columns 17-31 hold the weighted residual and columns 40-51 the name. The names are cut to
  // those twelve columns, which is why a test that renames one pads it to twelve characters.
  for (const std::string& l : lines_of(taltest::file_content(prefix.string() + "._ws"))) {
    r.e.push_back(static_cast<float>(std::stod(l.substr(16, 15))));
    r.names.push_back(trim(l.substr(39, 12)));
  }
  return r;
}

// The predictions of a run as its ._b3 file holds them. Index m in names, g, cc and z refers to
// the same interval.
struct IntervalFiles {
  std::vector<std::string> names;
  std::vector<double> g, cc;
  Matrix z;  // one row of NPAR a interval
};

// npar must come from the ._rs file of the same run: it sets how many lines each row of z takes,
// and a wrong value would shift everything read after it.
IntervalFiles read_intervals(const fs::path& prefix, int npar) {
  IntervalFiles v;
  Fields b3{lines_of(taltest::file_content(prefix.string() + "._b3"))};
  const int noint = std::stoi(b3.lines[0].substr(0, 10));
  b3.at = 1;
  // Names are not numbers, so group() cannot read them: six to a line, thirteen columns apart,
  // twelve of them used.
  while (static_cast<int>(v.names.size()) < noint) {
    const std::string& l = b3.lines.at(b3.at++);
    for (int k = 0; k < 6 && static_cast<int>(v.names.size()) < noint; ++k)
      v.names.push_back(trim(l.substr(13 * k, 12)));
  }
  v.g = b3.group(noint, 13, 6);
  // The result is dropped; the call is needed to move past these lines to the rows of z.
  b3.group(noint, 15, 8);  // the weights
  for (int i = 0; i < noint; ++i) v.z.push_back(b3.group(npar, 13, 6));
  // This group has one blank before each field, so the values are 14 columns apart rather than 13.
  v.cc = b3.group(noint, 13, 6, 1);
  return v;
}

// ------------------------------------------------------- dense algebra here
// Elimination with partial pivoting: the solution of A x = b and ln |det A|.
struct Solved {
  std::vector<double> x;
  double lndet = 0;
};
// Takes the matrix and the right side by value, since elimination overwrites both. The matrix must
// be square and not singular: a zero pivot would give ln 0 and a division by zero.
Solved solve(Matrix a, std::vector<double> b) {
  const size_t n = a.size();
  Solved s;
  for (size_t k = 0; k < n; ++k) {
    size_t p = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[p][k])) p = i;
    // A swap of rows turns the sign of the determinant, which does not matter here as only its
    // absolute value is summed.
    std::swap(a[k], a[p]);
    std::swap(b[k], b[p]);
    // The determinant is the product of the pivots. Adding their logarithms keeps a large matrix
    // from overflowing or underflowing the product.
    s.lndet += std::log(std::fabs(a[k][k]));
    for (size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  s.x.assign(n, 0);
  // Back substitution from the last row up. The test comes before the decrement, so with an
  // unsigned index n = 3 visits 2, 1, 0 and then stops.
  for (size_t i = n; i-- > 0;) {
    double t = b[i];
    for (size_t j = i + 1; j < n; ++j) t -= a[i][j] * s.x[j];
    s.x[i] = t / a[i][i];
  }
  return s;
}

// Both matrices need the same number of rows, and at least one, as the sizes are taken from their
// first rows.
Matrix product_tn(const Matrix& a, const Matrix& b) {  // a' b
  Matrix c(a[0].size(), std::vector<double>(b[0].size(), 0));
  for (size_t k = 0; k < a.size(); ++k)
    for (size_t i = 0; i < a[0].size(); ++i)
      for (size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[k][i] * b[k][j];
  return c;
}

// The expected criteria of a run, from the normal density of its residuals.
struct Expected {
  double lnL, AIC, AICc, BIC, KIC;
};

// Builds the full covariance of the residuals and evaluates the normal density with it, rather
// than using the short form in SSWR and the weights. That keeps the expected values independent of
// such a shortcut. The sum of squares must not be zero, and n must exceed k + 1 for AICc.
Expected expected(const RunFiles& r, bool with_prior) {
  // k counts the error variance as one more estimated quantity beside the p parameters: five
  // parameters give k = 6.
  const int n = with_prior ? r.nobs + r.npri + r.nprf : r.nobs, p = r.npar, k = p + 1;
  // The weighting S of the rows (weighted = S unweighted), dense.
  Matrix s(n, std::vector<double>(n, 0));
  for (int i = 0; i < r.nh; ++i) s[i][i] = r.w[i];
  // The second group of observations has a full weight block, placed after the nh diagonal
  // entries. With nh = 30 and nqt = 4 it fills rows and columns 30 to 33. The remaining entries
  // between the two groups stay zero.
  for (int a = 0; a < r.nqt; ++a)
    for (int b = 0; b < r.nqt; ++b) s[r.nh + a][r.nh + b] = r.wq[a][b];
  Matrix x = r.x;  // unweighted sensitivities of the rows counted
  if (with_prior) {
    for (int i = 0; i < r.npri; ++i) {
      s[r.nobs + i][r.nobs + i] = r.wp[i];
      // The coefficients of a prior equation are the derivatives of its value by the parameters,
      // so they serve as its row of sensitivities.
      x.push_back(r.prm[i]);
    }
    const int o = r.nobs + r.npri;
    // Row i of the weighted full prior equations is column i of WTPS.
    for (int a = 0; a < r.nprf; ++a)
      for (int b = 0; b < r.nprf; ++b) s[o + a][o + b] = r.wtps[b][a];
    for (int m = 0; m < r.nprf; ++m) {
      std::vector<double> row(p, 0);
      // Each of these equations is on a single parameter, so its sensitivity is 1 there and 0
      // elsewhere. nipr counts from 1, hence the subtraction.
      row[r.nipr[m] - 1] = 1;
      x.push_back(row);
    }
  }
  // Keeps the first n rows: without the prior equations their residuals, stored at the end, drop
  // out of the sum of squares as well.
  const std::vector<double> e(r.e.begin(), r.e.begin() + n);
  double sswr = 0;
  for (double v : e) sswr += v * v;
  // The maximum likelihood estimate of the variance, which divides by n and not by n - p.
  const double s2 = sswr / n;
  // As the weighted residuals are S times the plain ones, their sum of squares is r' S'S r, which
  // makes S'S the weight matrix.
  const Matrix omega = product_tn(s, s);
  // The residuals themselves, and the covariance s2 omega^-1 column by column.
  const std::vector<double> res = solve(s, e).x;
  Matrix sigma(n, std::vector<double>(n));
  for (int j = 0; j < n; ++j) {
    std::vector<double> unit(n, 0);
    unit[j] = 1;
    const std::vector<double> col = solve(omega, unit).x;
    for (int i = 0; i < n; ++i) sigma[i][j] = s2 * col[i];
  }
  // One solve gives both things the density needs: sigma^-1 times the residuals, and ln |sigma|.
  const Solved q = solve(sigma, res);
  double quad = 0;
  // With s2 = SSWR / n this sum comes to n apart from rounding; it is still computed from sigma so
  // that the density is evaluated in full.
  for (int i = 0; i < n; ++i) quad += res[i] * q.x[i];
  Expected ex;
  ex.lnL = -0.5 * n * std::log(2 * std::numbers::pi) - 0.5 * q.lndet - 0.5 * quad;
  ex.AIC = -2 * ex.lnL + 2 * k;
  // With 34 observations and five parameters, k = 6 and the added term is 2 * 6 * 7 / (34 - 6 - 1)
  // = 84 / 27, about 3.11.
  ex.AICc = ex.AIC + 2.0 * k * (k + 1) / (n - k - 1);
  ex.BIC = -2 * ex.lnL + k * std::log(static_cast<double>(n));
  // X' omega X, divided below by s2, is the information matrix of the parameters. The
  // sensitivities are unweighted here because omega already carries the weights.
  Matrix fisher = product_tn(x, [&] {
    Matrix ox(n, std::vector<double>(p, 0));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < p; ++j)
        for (int m = 0; m < n; ++m) ox[i][j] += omega[i][m] * x[m][j];
    return ox;
  }());
  for (auto& row : fisher)
    for (double& v : row) v /= s2;
  // Only the determinant is wanted, so the right side is zeros. The 2 pi term uses p, not k: the
  // variance has no row in the information matrix.
  ex.KIC = -2 * ex.lnL - p * std::log(2 * std::numbers::pi) + solve(fisher, std::vector<double>(p, 0)).lndet;
  return ex;
}

// ------------------------------------------------------------- the runs
// Alternative zonations of one aquifer, fitted to the same observations.
struct Alternatives {
  TempDir dir;
  // Writes each alternative to its own folder, zones2 for z = 2, all with the same true zonation.
  // With `analyse` it then runs the four programs in the folder, in the order listed. A command
  // that fails is recorded without stopping, because gtest's fatal assertions cannot be used in a
  // constructor.
  Alternatives(const std::vector<int>& zones, const std::string& options, bool analyse = false) {
    for (int z : zones) {
      const std::string name = "zones" + std::to_string(z);
      std::string cmd = std::string(MAKE_EXAMPLE_EXE) + " --true-zones 3 --zones " + std::to_string(z) + " " + options +
                        " " + quote((dir.path() / name).string()) + " > /dev/null";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
      if (!analyse) continue;
      TempDir none;
      for (const char* exe : {DRUMEL_EXE, VINTA_EXE, QUELT_EXE, SUMMARY_EXE}) {
        const std::string run = "cd " + quote((dir.path() / name).string()) + " && " + quote(exe) +
                                " model.nam < /dev/null > /dev/null 2>&1";
        EXPECT_EQ(std::system(run.c_str()), 0) << run;
      }
    }
  }
  // The common start of a run's file names, without a suffix: callers append one as text, such as
  // \"._rs\".
  fs::path prefix(int z) const { return dir.path() / ("zones" + std::to_string(z)) / "model"; }
  // Runs in the temporary folder, so run names are given relative to it and the results are looked
  // up there.
  RunResult compare(const std::vector<std::string>& args) const {
    return taltest::run_program(COMPARE_EXE, dir, args, "");
  }
  nlohmann::json json(const std::string& name = "compare.json") const {
    return nlohmann::json::parse(taltest::file_content(dir.path() / name));
  }
};

// An option and its value are separate arguments, so two zonations give four entries.
std::vector<std::string> prefixes(const std::vector<int>& zones) {
  std::vector<std::string> a;
  for (int z : zones) {
    a.push_back("--prefix");
    a.push_back("zones" + std::to_string(z) + "/model");
  }
  return a;
}

struct CriteriaCase {
  const char* name;
  const char* options;  // of the example generator
  bool with_prior;
};

// An empty fixture that only carries the parameter of each case to the test.
class Criteria : public ::testing::TestWithParam<CriteriaCase> {};

TEST_P(Criteria, EqualTheLikelihoodFromItsDensityAndWeightTheRuns) {
  const CriteriaCase& c = GetParam();
  const std::vector<int> zones{2, 3, 6};
  // The same observations under all three zonations, without which the runs could not be ranked
  // together.
  const Alternatives alt(zones, c.options);
  std::vector<std::string> args = prefixes(zones);
  if (c.with_prior) args.push_back("--with-prior");
  const RunResult r = alt.compare(args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json j = alt.json();
  ASSERT_EQ(j["runs"].size(), 3u);
  EXPECT_EQ(j["ranked"], 3);
  // Keyed by criterion and gathered over the runs: the weights have to add up to one, and the best
  // run must have a difference of zero.
  std::map<std::string, double> sum, smallest;
  for (const nlohmann::json& run : j["runs"]) {
    // The name reported for a run is the prefix it was given, such as zones3/model, so it also
    // leads to the run's files.
    const std::string name = run["name"];
    const RunFiles f = read_run(alt.dir.path() / name);
    const Expected ex = expected(f, c.with_prior);
    EXPECT_EQ(run["n"], c.with_prior ? f.nobs + f.npri + f.nprf : f.nobs) << name;
    const double tol = 1e-9;
    EXPECT_NEAR(run["lnL"].get<double>(), ex.lnL, tol * std::fabs(ex.lnL) + 1e-9) << name;
    EXPECT_NEAR(run["AIC"].get<double>(), ex.AIC, tol * std::fabs(ex.AIC) + 1e-9) << name;
    EXPECT_NEAR(run["AICc"].get<double>(), ex.AICc, tol * std::fabs(ex.AICc) + 1e-9) << name;
    EXPECT_NEAR(run["BIC"].get<double>(), ex.BIC, tol * std::fabs(ex.BIC) + 1e-9) << name;
    // KIC adds the logarithm of a second determinant, and its tolerance is a hundred times wider
    // than that of the others.
    EXPECT_NEAR(run["KIC"].get<double>(), ex.KIC, 1e-7 * std::fabs(ex.KIC) + 1e-7) << name;
    for (const char* k : {"AIC", "AICc", "BIC", "KIC"}) {
      sum[k] += run["weight"][k].get<double>();
      // The right side of an assignment is evaluated first, so count() is still 0 for the first
      // run and INFINITY is used. An entry made earlier by operator[] would hold 0 and hide a
      // missing zero.
      smallest[k] = std::min(smallest.count(k) ? smallest[k] : INFINITY, run["delta"][k].get<double>());
    }
  }
  for (const char* k : {"AIC", "AICc", "BIC", "KIC"}) {
    EXPECT_NEAR(sum[k], 1.0, 1e-12) << k;
    // Exact equality holds because the best run's difference is its own value minus itself.
    EXPECT_EQ(smallest[k], 0.0) << k;
  }
  // The table is sorted by AICc, the default.
  EXPECT_EQ(j["criterion"], "AICc");
  for (size_t i = 1; i < j["runs"].size(); ++i)
    EXPECT_LE(j["runs"][i - 1]["AICc"].get<double>(), j["runs"][i]["AICc"].get<double>());
}

// The three cases differ in the weights and in whether prior equations count as data. Their names
// become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Weights, Criteria,
                         ::testing::Values(CriteriaCase{"IndependentWeights", "--flows 1 --npri 0 --nprf 0 --npi 0",
                                                        false},
                                           CriteriaCase{"FullWeightBlock", "--corr 1.5 --npi 0", false},
                                           CriteriaCase{"FullWeightPriorEquationsCounted", "--npi 0", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The observations come from three zones, so two zones fit them too coarsely and six spend
// parameters on little gain. The order checked is that of AICc, the default: three, six, two.
TEST(CompareRuns, TheZonationThatGeneratedTheDataRanksFirst) {
  const Alternatives alt({2, 3, 6}, "--corr 1.5 --npi 0");
  ASSERT_EQ(alt.compare(prefixes({2, 3, 6})).status, 0);
  const nlohmann::json j = alt.json();
  EXPECT_EQ(j["runs"][0]["name"], "zones3/model");
  EXPECT_EQ(j["runs"][2]["name"], "zones2/model");
}

// ---------------------------------------------------- not comparable
// Copies run `from` to `to` and replaces columns [first, first+text) of a
// line of one of its files.
void copy_run(const Alternatives& alt, int from, const std::string& to) {
  fs::create_directories(alt.dir.path() / to);
  for (const char* s : {"._rs", "._ws", "._b3"})
    fs::copy_file(alt.prefix(from).string() + s, (alt.dir.path() / to / "model").string() + s);
}
// Line and column count from 1, as in the comments of the tests. The text overwrites as many
// columns as it has characters, so it must fill the whole field, padded with blanks, or the tail
// of the old value remains.
void change(const fs::path& file, size_t line, size_t col, const std::string& text) {
  std::vector<std::string> l = lines_of(taltest::file_content(file));
  l.at(line - 1).replace(col - 1, text.size(), text);
  std::ofstream(file, std::ios::binary) << joined(l);
}

TEST(CompareRuns, ANotComparableRunIsNamedWithWhatDiffersOrTheRunStops) {
  const Alternatives alt({2, 3}, "--npi 0");
  // One observation renamed: row 5 of the residuals, line 5 of ._ws.
  copy_run(alt, 3, "renamed");
  change(alt.dir.path() / "renamed/model._ws", 5, 40, "H_RENAMED   ");
  // One weight changed: the first head weight, the first line of R4, after
  // the header, the names (one line for five) and the five rows of COV.
  copy_run(alt, 3, "reweighted");
  const size_t r4 = 1 + 1 + 5 + 1;
  // Fifteen characters, the full width of a weight field.
  change(alt.dir.path() / "reweighted/model._rs", r4, 1, " 11.0000000    ");

  // zones2 comes first and agrees with zones3, so these two are ranked and the changed copies are
  // reported against them.
  RunResult r = alt.compare({"--prefix", "zones2/model", "--prefix", "zones3/model", "--prefix", "renamed/model",
                             "--prefix", "reweighted/model"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json j = alt.json();
  EXPECT_EQ(j["ranked"], 2);
  std::map<std::string, nlohmann::json> by;
  // Looked up by name, so the checks do not depend on where the unranked runs stand in the list.
  for (const auto& run : j["runs"]) by[run["name"]] = run;
  EXPECT_TRUE(by["zones2/model"]["comparable"].get<bool>());
  EXPECT_FALSE(by["renamed/model"]["comparable"].get<bool>());
  EXPECT_TRUE(by["renamed/model"]["rank"].is_null());
  const std::string renamed = by["renamed/model"]["difference"];
  EXPECT_NE(renamed.find("row 5"), std::string::npos) << renamed;
  EXPECT_NE(renamed.find("H_RENAMED in renamed/model._ws line 5"), std::string::npos) << renamed;
  const std::string reweighted = by["reweighted/model"]["difference"];
  EXPECT_NE(reweighted.find("head 1"), std::string::npos) << reweighted;
  EXPECT_NE(reweighted.find("11 in reweighted/model._rs line " + std::to_string(r4)), std::string::npos) << reweighted;
  EXPECT_NE(reweighted.find("zones2/model._rs line " + std::to_string(r4 - 1)), std::string::npos)
      << reweighted << " (zones2 has four parameters: its R4 is a line earlier)";
  EXPECT_NE(r.out.find("NOT RANKED renamed/model: row 5"), std::string::npos) << r.out;
  EXPECT_NE(taltest::file_content(alt.dir.path() / "compare.html").find("H_RENAMED in renamed/model._ws line 5"),
            std::string::npos);
  // Both sets hold one comparable run of three: the run stops, writing nothing.
  fs::remove(alt.dir.path() / "compare.json");
  r = alt.compare({"--prefix", "zones3/model", "--prefix", "renamed/model", "--prefix", "reweighted/model"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no two runs are comparable"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(alt.dir.path() / "compare.json"));
}

TEST(CompareRuns, PriorWeightsMatterOnlyWhenThePriorEquationsAreCounted) {
  const Alternatives alt({2, 3}, "--npi 0");
  // WP**.5 of the first prior equation: the last of its NPAR + 1 = 6 values,
  // columns 76-90 of the first line of R7, after the header, the names, five
  // rows of COV, two lines of 30 head weights, four rows of WQ and 34 rows of
  // sensitivities.
  copy_run(alt, 3, "prior");
  const size_t r7 = 1 + 1 + 5 + 2 + 4 + 34 + 1;
  change(alt.dir.path() / "prior/model._rs", r7, 76, "  3.00000000   ");
  const std::vector<std::string> runs{"--prefix",     "zones2/model", "--prefix",
                                      "zones3/model", "--prefix",     "prior/model"};
  // Without --with-prior the changed weight does not enter the criteria, so all three runs stay
  // comparable.
  ASSERT_EQ(alt.compare(runs).status, 0);
  EXPECT_EQ(alt.json()["ranked"], 3);
  std::vector<std::string> with = runs;
  with.push_back("--with-prior");
  ASSERT_EQ(alt.compare(with).status, 0);
  const nlohmann::json j = alt.json();
  EXPECT_EQ(j["ranked"], 2);
  // Runs that are not ranked follow the ranked ones, whatever their criteria would have been.
  EXPECT_EQ(j["runs"][2]["name"], "prior/model");
  const std::string why = j["runs"][2]["difference"];
  EXPECT_NE(why.find("prior equation 1"), std::string::npos) << why;
  EXPECT_NE(why.find("3 in prior/model._rs line " + std::to_string(r7)), std::string::npos) << why;
}

// A prefix with no files behind it must not stop the program as long as two other runs can be
// compared: it keeps its row in the JSON and the CSV.
TEST(CompareRuns, ARunWithoutDataSetsIsShownAsMissingNotDropped) {
  const Alternatives alt({2, 3}, "--npi 0");
  const RunResult r =
      alt.compare({"--prefix", "zones2/model", "--prefix", "zones3/model", "--prefix", "nothing/model"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = alt.json();
  ASSERT_EQ(j["runs"].size(), 3u);
  EXPECT_EQ(j["runs"][2]["name"], "nothing/model");
  EXPECT_EQ(j["runs"][2]["analyses"]["residuals"]["state"], "missing");
  EXPECT_NE(j["runs"][2]["difference"].get<std::string>().find("nothing/model._rs"), std::string::npos);
  const std::vector<std::string> csv = lines_of(taltest::file_content(alt.dir.path() / "compare.csv"));
  // The header and one line for each of the three runs.
  ASSERT_EQ(csv.size(), 4u);
  EXPECT_EQ(csv[0].rfind("rank,run,comparable,residuals,nonlinearity,correction,", 0), 0u);
  // The empty first field is the rank, which an unranked run does not have. rfind with position 0
  // tests for the start of the line only.
  EXPECT_EQ(csv[3].rfind(",nothing/model,no,missing,missing,missing,", 0), 0u) << csv[3];
}

TEST(CompareRuns, ARunWhoseDataSetCannotBeReadIsShownAsFailedWithTheReason) {
  const Alternatives alt({2, 3}, "--npi 0", true);
  copy_run(alt, 3, "broken");
  // copy_run has already placed ._ws in the folder, so the copy must be allowed to overwrite it.
  for (const char* s : {"._ws", ".nam", ".obs"})
    fs::copy_file(alt.prefix(3).string() + s, (alt.dir.path() / "broken/model").string() + s,
                  fs::copy_options::overwrite_existing);
  // NPAR of the header is no number.
  change(alt.dir.path() / "broken/model._rs", 1, 1, "   x5");
  const RunResult r = alt.compare({"--prefix", "zones2/model", "--prefix", "zones3/model", "--prefix", "broken/model"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = alt.json();
  ASSERT_EQ(j["runs"].size(), 3u);
  const nlohmann::json& broken = j["runs"][2];
  EXPECT_EQ(broken["name"], "broken/model");
  EXPECT_FALSE(broken["comparable"].get<bool>());
  EXPECT_TRUE(broken["AICc"].is_null());
  const std::string why = broken["difference"];
  EXPECT_NE(why.find("broken/model._rs"), std::string::npos) << why;
  EXPECT_NE(why.find("x5"), std::string::npos) << why;
  // The file exists but cannot be read, so the state is failed; the test before this one expects
  // missing when there is no file.
  EXPECT_EQ(broken["analyses"]["residuals"]["state"], "failed") << broken["analyses"].dump();
  EXPECT_NE(r.out.find("NO CRITERIA FOR broken/model"), std::string::npos) << r.out;
}

// The three mistakes are a single run with nothing to compare it to, an unknown criterion and an
// unknown option. Each must end with the usage text on standard output.
TEST(CompareRuns, UsageMistakesStopWithStatusOne) {
  const Alternatives alt({3}, "--npi 0");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--prefix", "zones3/model"},
                                               {"--criterion", "XIC", "a", "b"},
                                               {"--bogus", "a", "b"}}) {
    const RunResult r = alt.compare(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.out.find("USAGE: talvern-compare"), std::string::npos) << r.out;
  }
}

// ------------------------------------------------------ averaged prediction
TEST(CompareRuns, AveragedPredictionEqualsTheHandComputation) {
  const Alternatives alt({2, 3, 6}, "--corr 1.5 --npi 0");
  // A list: NAME files and a prefix.
  alt.dir.write("runs.txt", "# the alternatives\nzones2/model.nam\n\nzones3/model\nzones6/model.nam\n");
  const RunResult r = alt.compare({"--list", "runs.txt", "--criterion", "AIC"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json j = alt.json();
  EXPECT_EQ(j["criterion"], "AIC");
  ASSERT_FALSE(j["averaged"].empty());
  // Both maps are keyed by run name, so a run's weight and its files stay paired.
  std::map<std::string, double> weight;
  std::map<std::string, std::string> folder;
  for (const auto& run : j["runs"]) {
    weight[run["name"]] = run["weight"]["AIC"].get<double>();
    folder[run["name"]] = run["prefix"];
  }
  for (const nlohmann::json& a : j["averaged"]) {
    const std::string name = a["name"];
    // g_i, s_i = sqrt(z' COV z), widened by sqrt(CC) where CC is given.
    std::vector<double> g, s, w;
    for (const auto& [run, wi] : weight) {
      const RunFiles f = read_run(alt.dir.path() / folder[run]);
      const IntervalFiles iv = read_intervals(alt.dir.path() / folder[run], f.npar);
      for (size_t m = 0; m < iv.names.size(); ++m) {
        if (iv.names[m] != name) continue;
        double v = 0;
        // The first-order variance of the prediction, z' COV z, from the gradient z and the
        // covariance of the parameters.
        for (int a2 = 0; a2 < f.npar; ++a2)
          for (int b = 0; b < f.npar; ++b) v += iv.z[m][a2] * f.cov[a2][b] * iv.z[m][b];
        // The factor applies to the variance: with v = 4 and CC = 2.25, v becomes 9 and the
        // standard deviation 3 instead of 2. Values below 1e-10 count as not given.
        if (iv.cc[m] >= 1e-10 && iv.cc[m] != 1) v *= iv.cc[m];
        g.push_back(iv.g[m]);
        s.push_back(std::sqrt(v));
        w.push_back(wi);
      }
    }
    // Each of the three runs must supply the prediction once; otherwise the average below would
    // cover a different set.
    ASSERT_EQ(g.size(), 3u) << name;
    double total = 0, mean = 0, sd = 0;
    for (double v : w) total += v;
    for (size_t i = 0; i < g.size(); ++i) mean += w[i] / total * g[i];
    // Adds the spread between the runs to each run's own uncertainty. Two runs of equal weight
    // with g = 10 and 14 and s = 1.5 have mean 12, and each term is sqrt(2.25 + 4) = 2.5, so sd is
    // 2.5 rather than 1.5.
    for (size_t i = 0; i < g.size(); ++i) sd += w[i] / total * std::sqrt(s[i] * s[i] + (g[i] - mean) * (g[i] - mean));
    EXPECT_NEAR(a["value"].get<double>(), mean, 1e-9 * std::fabs(mean)) << name;
    EXPECT_NEAR(a["sd"].get<double>(), sd, 1e-6 * sd) << name;
    // The 95 percent limits of a normal distribution. The mean 12 and sd 2.5 would give 7.1 and
    // 16.9.
    EXPECT_NEAR(a["lower"].get<double>(), mean - 1.96 * sd, 1e-6 * std::fabs(mean)) << name;
    EXPECT_NEAR(a["upper"].get<double>(), mean + 1.96 * sd, 1e-6 * std::fabs(mean)) << name;
  }
  // The example's odd-numbered intervals carry a correction factor.
  EXPECT_TRUE(j["averaged"][0]["runs"][0]["widened"].get<bool>());
  EXPECT_FALSE(j["averaged"][1]["runs"][0]["widened"].get<bool>());
}

// ------------------------------------------------------------ the page
struct Element {
  // `value` is the machine-readable number of an element, empty when it has none; `text` is what
  // the reader of the page sees.
  std::string value, text;
};
using Elements = std::map<std::string, Element>;

// Runs the page script through the shell and returns what it printed. Error output goes to the
// same file, so a failure shows its reason. `args` is passed as it stands, so callers quote the
// paths in it.
std::string python(const std::string& args, const fs::path& out) {
  const std::string cmd = std::string(HTML5_PYTHON3_EXE) + " " + quote(PAGE_FACTS_SCRIPT) + " " + args + " > " +
                          quote(out.string()) + " 2>&1";
  const int rc = std::system(cmd.c_str());
  const std::string text = taltest::file_content(out);
  EXPECT_EQ(rc, 0) << cmd << "\n" << text;
  return text;
}

// Each line is id, value and text, separated by tabs. The listing is written beside the page, so
// the page must lie in a folder that may be written to.
Elements elements(const fs::path& page) {
  Elements e;
  for (const std::string& l : lines_of(python("ids " + quote(page.string()), page.string() + ".ids"))) {
    // For an id of nine characters and the value 12.5, a = 9 and b = 14, and the value is the 14 -
    // 9 - 1 = 4 characters from position 10. If there is no tab, a + 1 wraps to 0, which is
    // harmless because the next line skips that case.
    const size_t a = l.find('\t'), b = l.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    e[l.substr(0, a)] = {l.substr(a + 1, b - a - 1), l.substr(b + 1)};
  }
  return e;
}

// Loads the page in headless Chromium with a profile folder of its own and returns its standard
// output, which is the document for --dump-dom. The time limit keeps a hanging browser from
// blocking the test. `what` goes to the shell unquoted, so a path in it has to be quoted by the
// caller.
std::string browse(const fs::path& page, const fs::path& profile, const std::string& what, const fs::path& out) {
  std::string cmd = "timeout 120 " + quote(CHROMIUM_EXE) +
                    " --headless --disable-gpu --disable-quic --no-first-run "
                    "--disable-background-networking --disable-component-update --disable-sync --hide-scrollbars "
                    "--user-data-dir=" +
                    quote(profile.string()) + " --window-size=1200,1800 ";
  // Chromium refuses to start as root with its sandbox on, which is the usual case inside a
  // container.
  if (geteuid() == 0) cmd += "--no-sandbox ";
  cmd += what + " " + quote("file://" + page.string()) + " > " + quote(out.string()) + " 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return taltest::file_content(out);
}

// The page's number under an id, as a double; NaN when the element has none.
double page_value(const Elements& e, const std::string& id) {
  const auto it = e.find(id);
  // NaN equals nothing, itself included, so a missing number fails an EXPECT_EQ without a check of
  // its own.
  if (it == e.end() || it->second.value.empty()) return NAN;
  return std::stod(it->second.value);
}

TEST(ComparePage, ParsesAsHtml5AndHoldsTheNumbersOfTheJson) {
  const Alternatives alt({2, 3, 6}, "--corr 1.5 --krdcv 1 --npi 0", true);
  // Here the runs are given as bare NAME files rather than with --prefix.
  const RunResult r = alt.compare({"zones2/model.nam", "zones3/model.nam", "zones6/model.nam"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path page = alt.dir.path() / "compare.html";
  python("parse " + quote(page.string()), alt.dir.path() / "parse.out");
  const std::string html = taltest::file_content(page);
  // The page has to stand alone: no scripts, no links and nothing loaded from elsewhere.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("href="), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);

  const Elements e = elements(page);
  const nlohmann::json j = alt.json();
  ASSERT_EQ(j["runs"].size(), 3u);
  for (size_t i = 0; i < j["runs"].size(); ++i) {
    const nlohmann::json& run = j["runs"][i];
    // The ids on the page count from 1, the JSON array from 0.
    const std::string id = "run-" + std::to_string(i + 1);
    // at() throws on an unknown id, so an element that is absent fails the test instead of
    // comparing as empty.
    EXPECT_EQ(e.at(id + "-name").text, run["name"].get<std::string>());
    for (const char* k : {"SSWR", "lnL", "AIC", "AICc", "BIC", "KIC"})
      EXPECT_EQ(page_value(e, id + "-" + k), run[k].get<double>()) << id << " " << k;
    for (const char* k : {"AIC", "AICc", "BIC", "KIC"}) {
      EXPECT_EQ(page_value(e, id + "-delta-" + std::string(k)), run["delta"][k].get<double>()) << id << " " << k;
      EXPECT_EQ(page_value(e, id + "-weight-" + std::string(k)), run["weight"][k].get<double>()) << id << " " << k;
    }
    // The analyses and verdicts of the summary, side by side.
    EXPECT_EQ(run["analyses"]["residuals"]["state"], "found");
    EXPECT_EQ(e.at(id + "-residuals").text, "found");
    EXPECT_EQ(e.at(id + "-nonlinearity").text, "found");
    EXPECT_EQ(e.at(id + "-correction").text, "found");
    EXPECT_TRUE(run["verdicts"].contains("normality"));
    EXPECT_NE(e.at(id + "-normality").text.find("PROB"), std::string::npos);
    EXPECT_NE(e.at(id + "-nonlinearity-level").text.find("M "), std::string::npos);
    EXPECT_NE(e.at(id + "-correction-level").text.find("CR "), std::string::npos);
  }
  ASSERT_FALSE(j["averaged"].empty());
  for (size_t a = 0; a < j["averaged"].size(); ++a) {
    const nlohmann::json& av = j["averaged"][a];
    const std::string id = "avg-" + std::to_string(a + 1);
    EXPECT_EQ(e.at(id + "-name").text, av["name"].get<std::string>());
    for (const char* k : {"value", "sd", "lower", "upper"})
      EXPECT_EQ(page_value(e, id + "-" + k), av[k].get<double>()) << id;
    for (size_t m = 0; m < av["runs"].size(); ++m) {
      const std::string rid = id + "-run-" + std::to_string(m + 1);
      for (const char* k : {"value", "sd", "weight"})
        EXPECT_EQ(page_value(e, rid + "-" + k), av["runs"][m][k].get<double>()) << rid;
    }
  }

  // Placed after the checks that need no browser, so those have run and can fail even where
  // Chromium is not installed.
  if (std::string(CHROMIUM_EXE).empty()) GTEST_SKIP() << "chromium not found: the browser half is skipped";
  const fs::path dom = alt.dir.path() / "dom.html";
  browse(page, alt.dir.path() / "profile-dom", "--dump-dom", dom);
  const Elements got = elements(dom);
  // Guards the loop below, which would pass without checking anything if the page had yielded no
  // elements.
  ASSERT_GT(e.size(), 50u);
  // Every id read from the file must survive the browser's own parser with the same text and
  // value. Ids that exist only in the browser's document are not looked at.
  for (const auto& [id, el] : e) {
    ASSERT_TRUE(got.count(id)) << id << " is not in the browser's DOM";
    EXPECT_EQ(got.at(id).text, el.text) << id;
    EXPECT_EQ(got.at(id).value, el.value) << id;
  }
  const fs::path shot = COMPARE_SCREENSHOT;
  browse(page, alt.dir.path() / "profile-shot", "--screenshot=" + quote(shot.string()), alt.dir.path() / "shot.out");
  ASSERT_TRUE(fs::exists(shot));
  // The bars of the ranking are #2b6cb0: the screenshot shows them.
  std::istringstream facts(python("shot " + quote(shot.string()) + " 43 108 176 3 0 0", alt.dir.path() / "shot.txt"));
  std::string word;
  double coloured = 0, x0, y0, x1, y1;
  long colours = 0, count = 0;
  // The words are labels and are discarded. Output in another form stops the reading and leaves
  // the counts at 0, so the checks below fail.
  facts >> word >> coloured >> colours >> word >> count >> x0 >> y0 >> x1 >> y1;
  EXPECT_GT(coloured, 0.05) << "the screenshot is nearly blank";
  EXPECT_GT(colours, 50);
  EXPECT_GT(count, 100) << "no bar of the ranking's weights on the screenshot";
}

}  // namespace

namespace {

TEST(CompareRuns, WriteTheSameBytesOnOneThreadAndOnThree) {
  // Analysed runs whose readers warn: a line left over after the last record
  // of every run's weighted residuals.
  const Alternatives alt({2, 3, 6}, "--npi 0 --krdcv 1", true);
  // Changed only after the analyses have run, so the extra line meets nothing but the comparison.
  for (int z : {2, 3, 6}) {
    std::ofstream ws(alt.dir.path() / ("zones" + std::to_string(z)) / "model._ws", std::ios::app);
    ws << "  left over\n";
  }
  std::vector<std::string> args = prefixes({2, 3, 6});
  // The output name is kept as the last argument so that the second call can replace it through
  // args.back().
  args.insert(args.end(), {"--out", "one"});
  const RunResult one = taltest::run_program(COMPARE_EXE, alt.dir, args, "", "export OMP_NUM_THREADS=1");
  ASSERT_EQ(one.status, 0);
  args.back() = "three";
  const RunResult three = taltest::run_program(COMPARE_EXE, alt.dir, args, "", "export OMP_NUM_THREADS=3");
  ASSERT_EQ(three.status, 0);
  // Makes sure there are warnings at all; otherwise the next check could pass on two empty texts.
  // It also holds their order, which must not depend on the threads.
  EXPECT_NE(one.err.find("zones6/model._ws"), std::string::npos) << one.err;
  EXPECT_EQ(one.err, three.err);
  for (const char* ext : {".html", ".csv", ".json"})
    EXPECT_EQ(taltest::file_content(alt.dir.path() / ("one" + std::string(ext))),
              taltest::file_content(alt.dir.path() / ("three" + std::string(ext))))
        << ext;
}

// The fields of a CSV line (RFC 4180 quoting).
std::vector<std::string> csv_fields(const std::string& line) {
  // Starts with one empty field, so an empty line gives one field and a comma at the end gives an
  // empty last one.
  std::vector<std::string> f(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    // Two quotes in a row inside a quoted field stand for one, and the second is skipped. The line
    // \"a \"\"b\"\", c\",d gives the fields a \"b\", c and d.
    if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') f.back() += '"', ++i;
    else if (ch == '"') quoted = !quoted;
    else if (ch == ',' && !quoted) f.emplace_back();
    else if (ch != '\r') f.back() += ch;
  }
  return f;
}

// Guards the committed example against drifting from the programs: the runs are made afresh with
// the recorded options and their CSV is compared field by field.
TEST(ExampleAlternatives, IsWhatTheGeneratorAndTheProgramsWrite) {
  const fs::path committed = fs::path(EXAMPLES_DIR) / "alternatives";
  const std::string options = lines_of(taltest::file_content(committed / "OPTIONS")).at(0);
  ASSERT_NE(options.find("--true-zones 3"), std::string::npos);
  // Cut out because Alternatives puts --true-zones 3 into the command itself.
  const std::string without = options.substr(0, options.find("--true-zones")) +
                              options.substr(options.find("--true-zones 3") + std::string("--true-zones 3").size());
  const Alternatives alt({2, 3, 6}, without, true);
  ASSERT_EQ(alt.compare({"zones2/model.nam", "zones3/model.nam", "zones6/model.nam"}).status, 0);
  const std::vector<std::string> got = lines_of(taltest::file_content(alt.dir.path() / "compare.csv"));
  const std::vector<std::string> want = lines_of(taltest::file_content(committed / "compare.csv"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const std::vector<std::string> g = csv_fields(got[i]), w = csv_fields(want[i]);
    ASSERT_EQ(g.size(), w.size()) << "line " << i + 1;
    for (size_t k = 0; k < g.size(); ++k) {
      char* end = nullptr;
      const double gv = std::strtod(g[k].c_str(), &end);
      // The header, empty fields and fields that are not wholly a number must match as text. The
      // empty case needs its own test, since strtod leaves `end` at the terminator there as it
      // does after a full number.
      if (i == 0 || g[k].empty() || *end != '\0') {
        EXPECT_EQ(g[k], w[k]) << "line " << i + 1 << " field " << k + 1;
        continue;
      }
      EXPECT_NEAR(gv, std::stod(w[k]), 1e-9 * std::fabs(gv) + 1e-300) << "line " << i + 1 << " field " << k + 1;
    }
  }
  // The committed page shows the committed JSON's numbers, and parses (read
  // from a copy: the reading leaves files beside the page).
  const fs::path page = alt.dir.path() / "committed.html";
  fs::copy_file(committed / "compare.html", page);
  python("parse " + quote(page.string()), alt.dir.path() / "parse.out");
  const Elements e = elements(page);
  // Page and JSON are both the committed ones here, so this checks that the two belong together,
  // not that they match the fresh runs.
  const nlohmann::json j = nlohmann::json::parse(taltest::file_content(committed / "compare.json"));
  for (size_t i = 0; i < j["runs"].size(); ++i)
    EXPECT_EQ(page_value(e, "run-" + std::to_string(i + 1) + "-AICc"), j["runs"][i]["AICc"].get<double>());
  EXPECT_TRUE(fs::exists(committed / "compare.png"));
}

}  // namespace

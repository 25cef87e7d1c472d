// The influence statistics of small weighted regressions written as data
// sets, against the direct definitions computed here: every weighted row is
// deleted in turn and the regression refitted, and the changes of the
// estimates, of the fitted value and of the variance are measured.
//
// The values of the cases are dyadic and small, so that the weighting in
// single precision is exact and the residuals, chosen orthogonal to the
// weighted sensitivities, are exactly the residuals of the fit of y = e.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/runtime/errors.hpp"
#include "tests/support/closed_forms.hpp"
#include "tests/support/csv.hpp"
#include "tests/support/temp_dir.hpp"
#include "tools/diagnostics/distributions.hpp"
#include "tools/diagnostics/influence.hpp"

namespace {

using Matrix = std::vector<std::vector<double>>;  // rows
using Vector = std::vector<double>;

// ---------------------------------------------------------------- small linear algebra

// Solves A z = b by Gaussian elimination with partial pivoting; also gives det A.
Vector solve(Matrix a, Vector b, double* det = nullptr) {
  const size_t n = a.size();
  double d = 1;
  for (size_t k = 0; k < n; ++k) {
    size_t piv = k;
    for (size_t i = k + 1; i < n; ++i)
      if (std::fabs(a[i][k]) > std::fabs(a[piv][k])) piv = i;
    if (piv != k) {
      std::swap(a[piv], a[k]);
      std::swap(b[piv], b[k]);
      d = -d;
    }
    d *= a[k][k];
    for (size_t i = k + 1; i < n; ++i) {
      const double m = a[i][k] / a[k][k];
      for (size_t j = k; j < n; ++j) a[i][j] -= m * a[k][j];
      b[i] -= m * b[k];
    }
  }
  Vector z(n);
  for (size_t k = n; k-- > 0;) {
    double s = b[k];
    for (size_t j = k + 1; j < n; ++j) s -= a[k][j] * z[j];
    z[k] = s / a[k][k];
  }
  if (det) *det = d;
  return z;
}

Matrix normal_matrix(const Matrix& x) {
  const size_t p = x[0].size();
  Matrix m(p, Vector(p, 0.0));
  for (const Vector& row : x)
    for (size_t j = 0; j < p; ++j)
      for (size_t k = 0; k < p; ++k) m[j][k] += row[j] * row[k];
  return m;
}

Matrix inverse(const Matrix& m) {
  const size_t p = m.size();
  Matrix inv(p, Vector(p));
  for (size_t k = 0; k < p; ++k) {
    Vector unit(p, 0.0);
    unit[k] = 1;
    const Vector col = solve(m, unit);
    for (size_t j = 0; j < p; ++j) inv[j][k] = col[j];
  }
  return inv;
}

double dot(const Vector& a, const Vector& b) {
  double s = 0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

// Two-sided tail probability of Student's t with an integer number of
// degrees of freedom, from the finite series of the distribution function.
double two_sided_t(double t, int df) {
  const double theta = std::atan(std::fabs(t) / std::sqrt(static_cast<double>(df)));
  const double s = std::sin(theta), c = std::cos(theta);
  double a;  // P(|T| < |t|)
  if (df % 2 == 1) {
    double sum = 0, term = c;
    if (df > 1) {
      sum = c;
      for (int k = 3; k <= df - 2; k += 2) {
        term *= c * c * (k - 1) / k;
        sum += term;
      }
    }
    a = 2 / std::numbers::pi * (theta + s * sum);
  } else {
    double sum = 1, term = 1;
    for (int k = 2; k <= df - 2; k += 2) {
      term *= c * c * (k - 1) / k;
      sum += term;
    }
    a = s * sum;
  }
  return 1 - a;
}

// ---------------------------------------------------------------- the cases

struct Case {
  std::vector<std::string> parnam;
  std::vector<double> w;    // square roots of the head weights
  Matrix wq;                // weight factor matrix of the other observations, by rows
  Matrix x;                 // raw sensitivities of the observations, one row per observation
  Matrix prm;               // prior equations with individual weights: coefficients
  std::vector<double> wp;   // and their square-root weights
  std::vector<int> nipr;    // prior equations with a full weight matrix: parameter numbers
  Matrix wtps;              // and the weight matrix, by rows
  std::vector<double> e;    // weighted residuals of the rows not solved for
  std::vector<int> solved;  // rows whose residuals make the residuals orthogonal to the columns
  bool zero_varc = false;
  double varc_factor = 1;              // VARC written is this times the one COV was computed with
  const char* cov_format = "%25.17E";  // as the covariance matrix is written

  int p() const { return static_cast<int>(parnam.size()); }
  int nh() const { return static_cast<int>(w.size()); }
  int nqt() const { return static_cast<int>(wq.size()); }
  int nobs() const { return static_cast<int>(x.size()); }
  int n() const { return nobs() + static_cast<int>(wp.size() + nipr.size()); }
};

// The weighted rows, by the definition of the weighting.
Matrix weighted_rows(const Case& c) {
  const size_t p = c.parnam.size();
  Matrix xw;
  for (int i = 0; i < c.nh(); ++i) {
    Vector r(p);
    for (size_t j = 0; j < p; ++j) r[j] = c.w[i] * c.x[i][j];
    xw.push_back(r);
  }
  for (int q = 0; q < c.nqt(); ++q) {
    Vector r(p, 0.0);
    for (int k = 0; k < c.nqt(); ++k)
      for (size_t j = 0; j < p; ++j) r[j] += c.wq[q][k] * c.x[c.nh() + k][j];
    xw.push_back(r);
  }
  for (size_t k = 0; k < c.wp.size(); ++k) {
    Vector r(p);
    for (size_t j = 0; j < p; ++j) r[j] = c.prm[k][j] * c.wp[k];
    xw.push_back(r);
  }
  for (size_t i = 0; i < c.nipr.size(); ++i) {
    Vector r(p, 0.0);
    for (size_t k = 0; k < c.nipr.size(); ++k) r[c.nipr[k] - 1] = c.wtps[k][i];  // the transpose of WTPS
    xw.push_back(r);
  }
  return xw;
}

// All residuals: those given, and those of the rows solved for so that
// X_w' e = 0 (the solved rows' weighted sensitivities are unit vectors).
Vector residuals(const Case& c, const Matrix& xw) {
  Vector e(c.n(), 0.0);
  size_t next = 0;
  for (int i = 0; i < c.n(); ++i)
    if (std::find(c.solved.begin(), c.solved.end(), i) == c.solved.end()) e[i] = c.e.at(next++);
  for (int i : c.solved) {
    int j = 0;
    while (xw[i][j] == 0) ++j;
    double s = 0;
    for (int k = 0; k < c.n(); ++k)
      if (k != i) s += xw[k][j] * e[k];
    e[i] = -s / xw[i][j];
  }
  return e;
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

std::string values(const Vector& v, const char* f, size_t per_line) {
  std::string s;
  for (size_t k = 0; k < v.size(); ++k) {
    s += fmt(f, v[k]);
    if ((k + 1) % per_line == 0 || k + 1 == v.size()) s += "\n";
  }
  return s;
}

struct Written {
  Matrix xw;
  Vector e;
  double varc = 0;
  Matrix cinv;  // (X_w' X_w)^-1
};

Written write_case(const taltest::TempDir& dir, const Case& c) {
  Written out;
  out.xw = weighted_rows(c);
  out.e = residuals(c, out.xw);
  const int n = c.n(), p = c.p();
  out.varc = c.zero_varc ? 0.0 : dot(out.e, out.e) / (n - p);
  out.cinv = inverse(normal_matrix(out.xw));
  const double cov_scale = c.zero_varc ? 1.0 : out.varc;

  char b[256];
  std::snprintf(b, sizeof b, "%5d%5d%5d%5d%5d%5d%5d%10d%25.17E%10.3f%5d%5d%5d%5d\n", p, c.nobs(), c.nh(), c.nqt(),
                static_cast<int>(c.wp.size()), static_cast<int>(c.nipr.size()), 0, 1, out.varc * c.varc_factor, 0.0, 0,
                0, 0, 0);
  std::string rs = b;
  for (int k = 0; k < p; ++k) {
    std::snprintf(b, sizeof b, "%10s ", c.parnam[k].c_str());
    rs += b;
    if ((k + 1) % 6 == 0 || k + 1 == p) rs += "\n";
  }
  for (int i = 0; i < p; ++i) {
    Vector row;
    for (int j = i; j < p; ++j) row.push_back(cov_scale * out.cinv[i][j]);
    rs += values(row, c.cov_format, 16);
  }
  if (c.nh() > 0) rs += values(c.w, "%15.7f", 16);
  for (const Vector& r : c.wq) rs += values(r, "%15.7f", 16);
  for (const Vector& r : c.x) rs += values(r, "%15.7f", 16);
  for (size_t k = 0; k < c.wp.size(); ++k) {
    Vector r = c.prm[k];
    r.push_back(c.wp[k]);
    rs += values(r, "%15.7f", 8);
  }
  if (!c.nipr.empty()) {
    for (int k : c.nipr) rs += fmt("%5.0f", k);
    rs += "\n";
    for (const Vector& r : c.wtps) rs += values(r, "%15.7f", 8);
  }
  dir.write("case._rs", rs);

  std::string ws;
  for (int i = 0; i < n; ++i) {
    // The residuals must be written exactly, or they are not orthogonal to X_w.
    if (std::stod(fmt("%15.7f", out.e[i])) != out.e[i]) ADD_FAILURE() << "residual " << i + 1 << " not exact";
    std::snprintf(b, sizeof b, "%15.7f %15.7f %5d  %-12s\n", 1.0 + i, out.e[i], 1 + i % 3,
                  ("OBS" + std::to_string(i + 1)).c_str());
    ws += b;
  }
  dir.write("case._ws", ws);
  return out;
}

// Heads with unequal weights, two other observations with a non-diagonal
// weight matrix, one prior equation of each kind. Heads 1 to 3 have the
// weighted sensitivities of unit vectors, so their residuals can be solved
// for exactly.
Case general_case() {
  Case c;
  c.parnam = {"K1", "K2", "RCH"};
  c.w = {1, 2, 0.5, 4, 1, 0.25};
  c.x = {{1, 0, 0}, {0, 0.5, 0}, {0, 0, 2}, {0.25, 0.5, 1}, {3, 1, -2}, {4, -8, 2}, {1, 2, -1}, {0.5, -1, 3}};
  c.wq = {{2, 0.5}, {0.5, 1}};
  c.prm = {{1, -1, 0}};
  c.wp = {2};
  c.nipr = {3};
  c.wtps = {{1.5}};
  c.solved = {0, 1, 2};
  c.e = {1.5, -2, 0.25, 0.75, -1.25, 0.5, -0.25};
  return c;
}

// ---------------------------------------------------------------- reading the table back

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  size_t col(const std::string& name) const {
    for (size_t k = 0; k < header.size(); ++k)
      if (header[k] == name) return k;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  const std::string& at(size_t row, const std::string& name) const { return rows.at(row).at(col(name)); }
};

Table read_table(const diag::Influence& inf) {
  const auto all = taltest::parse_csv(diag::influence_csv(inf));
  Table t;
  t.header = all.at(0);
  t.rows.assign(all.begin() + 1, all.end());
  for (const auto& r : t.rows) EXPECT_EQ(r.size(), t.header.size());
  return t;
}

void expect_close(const std::string& text, double expected, const std::string& what) {
  ASSERT_FALSE(text.empty()) << what << ": empty, expected " << expected;
  const double v = std::stod(text);
  EXPECT_LE(std::fabs(v - expected), 1e-9 * std::max(std::fabs(v), std::fabs(expected)) + 1e-300)
      << what << ": " << text << " against " << expected;
}

std::string prefix(const taltest::TempDir& dir) { return (dir.path() / "case").string(); }

// Cases in which some statistics are undefined: the fields are empty and
// the note says why.
struct Undefined {
  const char* name;
  Case c;
  int row;                           // the residual looked at (0-based)
  std::vector<const char*> defined;  // columns with a value
  std::vector<const char*> empty;    // columns without
  const char* note;                  // part of the note
};

Case exact_fit_case() {
  // RCH is seen by the prior equation with a full weight matrix alone: that
  // row is fitted exactly (h = 1, residual 0).
  Case c;
  c.parnam = {"K1", "RCH"};
  c.w = {1, 2, 0.5, 1};
  c.x = {{1, 0}, {0.5, 0}, {2, 0}, {3, 0}};
  c.nipr = {2};
  c.wtps = {{1.5}};
  c.solved = {0, 4};
  c.e = {0.5, -1.5, 0.25};
  return c;
}

// The same with the covariance matrix to seven digits, as a model run in
// single precision might write it: the leverage of the exact fit is 1 only
// to about that precision.
Case exact_fit_seven_digits_case() {
  Case c = exact_fit_case();
  c.cov_format = "%25.6E";
  return c;
}

Case no_freedom_case() {
  // n = 3, p = 2: n - p - 1 = 0.
  Case c;
  c.parnam = {"K1", "K2"};
  c.w = {1, 2, 0.5};
  c.x = {{1, 0}, {0, 0.5}, {2, 1}};
  c.solved = {0, 1};
  c.e = {0.75};
  return c;
}

Case zero_varc_case() {
  Case c = no_freedom_case();
  c.w.push_back(1);
  c.x.push_back({1, 1});
  c.e = {0, 0};
  c.zero_varc = true;
  return c;
}

// VARC a hundredth of the one COV was computed with: every leverage is a
// hundred times too large, which is no exact fit.
Case varc_scaled_down_case() {
  Case c = general_case();
  c.varc_factor = 0.01;
  return c;
}

// The other observations' weight factor singular: no unweighted
// sensitivities, so no leverage (the effect on their own fitted values); the
// deletion from the block needs only the weight matrix and stays defined.
Case singular_factor_case() {
  Case c = general_case();
  c.wq = {{1, 1}, {1, 1}};
  return c;
}

const char* const kLooColumns[] = {
    "loo_variance", "external_studentized_residual", "dffits", "covratio", "bonferroni_p", "dfbetas_K1"};

void PrintTo(const Undefined& u, std::ostream* os) { *os << u.name; }

class InfluenceUndefined : public testing::TestWithParam<Undefined> {};

TEST_P(InfluenceUndefined, LeavesTheFieldsEmptyWithANote) {
  const Undefined& u = GetParam();
  taltest::TempDir dir;
  write_case(dir, u.c);
  const diag::Influence inf = diag::compute_influence(prefix(dir));
  const Table t = read_table(inf);
  ASSERT_LT(static_cast<size_t>(u.row), t.rows.size());
  for (const char* col : u.defined) EXPECT_FALSE(t.at(u.row, col).empty()) << col;
  for (const char* col : u.empty) EXPECT_EQ(t.at(u.row, col), "") << col;
  EXPECT_NE(t.at(u.row, "note").find(u.note), std::string::npos) << t.at(u.row, "note");
  // Never a spelling that a spreadsheet would take for a number.
  for (const auto& r : t.rows)
    for (const std::string& f : r)
      for (const char* bad : {"nan", "inf", "NaN", "Inf"}) EXPECT_EQ(f.find(bad), std::string::npos) << f;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfluenceUndefined,
    testing::Values(
        Undefined{"ExactFit",
                  exact_fit_case(),
                  4,
                  {"leverage", "weighted_residual"},
                  {"studentized_residual", "cooks_distance", "loo_variance", "external_studentized_residual", "dffits",
                   "covratio", "bonferroni_p", "dfbetas_K1", "dfbetas_RCH"},
                  "fitted exactly (leverage 1)"},
        Undefined{"ExactFitToSevenDigits",
                  exact_fit_seven_digits_case(),
                  4,
                  {"leverage", "weighted_residual"},
                  {"studentized_residual", "cooks_distance", "loo_variance", "external_studentized_residual", "dffits",
                   "covratio", "bonferroni_p", "dfbetas_K1", "dfbetas_RCH"},
                  "fitted exactly (leverage 1)"},
        Undefined{"ExactFitLeavesTheOthers",
                  exact_fit_case(),
                  1,
                  {"leverage", "studentized_residual", "cooks_distance", "loo_variance",
                   "external_studentized_residual", "dffits", "covratio", "bonferroni_p", "dfbetas_K1", "dfbetas_RCH"},
                  {},
                  ""},
        Undefined{"NoDegreeOfFreedomLeft",
                  no_freedom_case(),
                  2,
                  {"leverage", "studentized_residual", "cooks_distance"},
                  {std::begin(kLooColumns), std::end(kLooColumns)},
                  "n - p - 1 = 0"},
        Undefined{"ZeroVarc",
                  zero_varc_case(),
                  2,
                  {"weighted_residual"},
                  {"leverage", "studentized_residual", "cooks_distance", "loo_variance",
                   "external_studentized_residual", "dffits", "covratio", "bonferroni_p", "dfbetas_K1"},
                  "VARC is not positive"},
        Undefined{"SingularWeightFactor",
                  singular_factor_case(),
                  6,
                  {"conditional_leverage", "studentized_residual", "cooks_distance", "external_studentized_residual",
                   "dffits", "covratio", "bonferroni_p", "dfbetas_K1"},
                  {"leverage"},
                  "the weight factor of its block is singular"},
        Undefined{"LeverageAboveOne",
                  varc_scaled_down_case(),
                  3,
                  {"leverage", "weighted_residual"},
                  {"studentized_residual", "cooks_distance", "external_studentized_residual"},
                  "leverage above 1 (COV is not VARC times the inverse"}),
    [](const testing::TestParamInfo<Undefined>& i) { return std::string(i.param.name); });

TEST(Influence, ExactFitHasLeverageOne) {
  taltest::TempDir dir;
  write_case(dir, exact_fit_case());
  const diag::Influence inf = diag::compute_influence(prefix(dir));
  ASSERT_TRUE(inf.rows.at(4).leverage);
  EXPECT_NEAR(*inf.rows[4].leverage, 1.0, 1e-12);
  EXPECT_FALSE(inf.rows[4].cook);
  // The row without a Cook's distance is not among the largest.
  for (size_t i : diag::largest_cook(inf, 10)) EXPECT_NE(i, 4u);
}

TEST(Influence, CutoffsFollowTheirRules) {
  const diag::Cutoffs c = diag::cutoffs_for(50, 5);
  EXPECT_DOUBLE_EQ(c.leverage, 0.2);
  EXPECT_DOUBLE_EQ(c.studentized, 2);
  EXPECT_DOUBLE_EQ(c.cook, 0.08);
  EXPECT_DOUBLE_EQ(c.dffits, 2 * std::sqrt(0.1));
  EXPECT_DOUBLE_EQ(c.dfbetas, 2 / std::sqrt(50.0));
  EXPECT_DOUBLE_EQ(c.covratio, 0.3);
  EXPECT_DOUBLE_EQ(c.bonferroni, 0.05);
  const std::vector<diag::CutoffRule> rules = diag::cutoff_rules(c);
  ASSERT_EQ(rules.size(), 7u);
  EXPECT_EQ(rules[0].rule, "leverage h above 2p/n");
  EXPECT_EQ(rules[5].rule, "|COVRATIO - 1| above 3p/n");

  diag::ResidualInfluence r;
  r.leverage = 0.25;
  r.rstudent = -2.5;
  r.covratio = 0.65;
  r.dfbetas = {0.1, std::nullopt, -0.3};
  const diag::Flags f = diag::flags(r, c);
  EXPECT_TRUE(f.leverage && f.rstudent && f.covratio && f.dfbetas);
  EXPECT_FALSE(f.studentized || f.cook || f.dffits || f.bonferroni);
}

TEST(Influence, NamesWithCommasAndQuotesAreQuoted) {
  diag::Influence inf;
  inf.parameters = {"K,1"};
  diag::ResidualInfluence r;
  r.number = 1;
  r.name = "A\"B,C";
  r.dfbetas = {std::nullopt};
  inf.rows.push_back(r);
  const std::string csv = diag::influence_csv(inf);
  EXPECT_NE(csv.find(",\"dfbetas_K,1\","), std::string::npos);
  EXPECT_NE(csv.find("\r\n1,\"A\"\"B,C\",0,head,0,"), std::string::npos) << csv;
}

TEST(Influence, ANonFiniteValueIsAnEmptyField) {
  diag::Influence inf;
  diag::ResidualInfluence r;
  r.number = 1;
  r.name = "A";
  r.residual = std::numeric_limits<double>::quiet_NaN();
  inf.rows.push_back(r);
  EXPECT_NE(diag::influence_csv(inf).find("\r\n1,A,0,head,,"), std::string::npos) << diag::influence_csv(inf);
}

TEST(Influence, AMissingDataSetStopsTheRun) {
  taltest::TempDir dir;
  EXPECT_THROW(diag::compute_influence(prefix(dir)), tal::StopRequest);
}

TEST(Influence, ABadFieldIsAFailedRead) {
  taltest::TempDir dir;
  write_case(dir, general_case());
  std::string ws = dir.read("case._ws");
  ws.replace(ws.find('\n') + 5, 3, "x.y");
  dir.write("case._ws", ws);
  try {
    diag::compute_influence(prefix(dir));
    FAIL() << "no failure";
  } catch (const tal::FileError& e) {
    EXPECT_NE(e.file().find("case._ws"), std::string::npos);
    EXPECT_EQ(e.line(), 2);
  }
}

// ---------------------------------------------------------------- the correlated refits

// The regression in the observations' own terms: raw rows, raw residuals as
// the response (the full fit has estimates 0, since X_w' e = 0), and the
// weights: a weight per independent row, a weight matrix per full block.
struct RawModel {
  Matrix z;
  Vector y;
  Vector weight;                        // independent rows; 0 for the rows of a block
  std::vector<std::vector<int>> block;  // the rows of each full block
  std::vector<Matrix> omega;            // and its weight matrix
};

Matrix transpose(const Matrix& m) {
  Matrix t(m[0].size(), Vector(m.size()));
  for (size_t i = 0; i < m.size(); ++i)
    for (size_t j = 0; j < m[0].size(); ++j) t[j][i] = m[i][j];
  return t;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix c(a.size(), Vector(b[0].size(), 0.0));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t k = 0; k < b.size(); ++k)
      for (size_t j = 0; j < b[0].size(); ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// The factor that quelt2-2k applies to the prior equations with a full
// weight matrix: the transpose of the matrix given (by rows) in the data set.
Matrix prior_factor(const Case& c) { return transpose(c.wtps); }

RawModel raw_model(const Case& c, const Written& wr) {
  RawModel m;
  const size_t p = c.parnam.size();
  m.weight.assign(c.n(), 0.0);
  m.y.assign(c.n(), 0.0);
  auto add_block = [&](int first, const Matrix& t) {
    const int q = static_cast<int>(t.size());
    Vector ew(q);
    std::vector<int> rows;
    for (int k = 0; k < q; ++k) {
      ew[k] = wr.e[first + k];
      rows.push_back(first + k);
    }
    const Vector yr = solve(t, ew);
    for (int k = 0; k < q; ++k) m.y[first + k] = yr[k];
    m.block.push_back(rows);
    m.omega.push_back(product(transpose(t), t));
  };
  for (int i = 0; i < c.nh(); ++i) {
    m.z.push_back(c.x[i]);
    m.weight[i] = c.w[i] * c.w[i];
    m.y[i] = wr.e[i] / c.w[i];
  }
  for (int k = 0; k < c.nqt(); ++k) m.z.push_back(c.x[c.nh() + k]);
  if (c.nqt() > 0) add_block(c.nh(), c.wq);
  for (size_t k = 0; k < c.wp.size(); ++k) {
    const int i = c.nobs() + static_cast<int>(k);
    m.z.push_back(c.prm[k]);
    m.weight[i] = c.wp[k] * c.wp[k];
    m.y[i] = wr.e[i] / c.wp[k];
  }
  for (int k : c.nipr) {
    Vector r(p, 0.0);
    r[k - 1] = 1;
    m.z.push_back(r);
  }
  if (!c.nipr.empty()) add_block(c.nobs() + static_cast<int>(c.wp.size()), prior_factor(c));
  return m;
}

bool contains(const std::vector<int>& v, int i) { return std::find(v.begin(), v.end(), i) != v.end(); }

// The fit without the rows `gone`: the remaining observations of a block
// keep their covariance, so their weight matrix is the inverse of the
// remaining part of the block's covariance (the inverse of its weight
// matrix).
struct Refit {
  Vector b;
  double ssr = 0;
  Matrix normal;
  double det = 0;
  Vector deleted;  // y_i less its prediction from the others, for each row gone
};

Refit refit_without(const RawModel& m, const std::vector<int>& gone) {
  const size_t p = m.z[0].size();
  Refit r;
  r.normal.assign(p, Vector(p, 0.0));
  Vector rhs(p, 0.0);
  struct Kept {
    std::vector<int> rows;
    Matrix w;  // weight matrix of the rows kept
  };
  std::vector<Kept> parts;
  for (size_t i = 0; i < m.z.size(); ++i)
    if (m.weight[i] > 0 && !contains(gone, static_cast<int>(i)))
      parts.push_back({{static_cast<int>(i)}, {{m.weight[i]}}});
  std::vector<Matrix> cov(m.block.size());
  for (size_t b = 0; b < m.block.size(); ++b) {
    cov[b] = inverse(m.omega[b]);
    Kept k;
    std::vector<size_t> local;
    for (size_t l = 0; l < m.block[b].size(); ++l)
      if (!contains(gone, m.block[b][l])) {
        k.rows.push_back(m.block[b][l]);
        local.push_back(l);
      }
    if (k.rows.empty()) continue;
    Matrix v(local.size(), Vector(local.size()));
    for (size_t a = 0; a < local.size(); ++a)
      for (size_t c = 0; c < local.size(); ++c) v[a][c] = cov[b][local[a]][local[c]];
    k.w = inverse(v);
    parts.push_back(k);
  }
  for (const Kept& k : parts)
    for (size_t a = 0; a < k.rows.size(); ++a)
      for (size_t c = 0; c < k.rows.size(); ++c) {
        const Vector& za = m.z[k.rows[a]];
        const Vector& zc = m.z[k.rows[c]];
        for (size_t j = 0; j < p; ++j) {
          rhs[j] += za[j] * k.w[a][c] * m.y[k.rows[c]];
          for (size_t l = 0; l < p; ++l) r.normal[j][l] += za[j] * k.w[a][c] * zc[l];
        }
      }
  r.b = solve(r.normal, rhs, &r.det);
  auto res = [&](int i) { return m.y[i] - dot(m.z[i], r.b); };
  for (const Kept& k : parts)
    for (size_t a = 0; a < k.rows.size(); ++a)
      for (size_t c = 0; c < k.rows.size(); ++c) r.ssr += res(k.rows[a]) * k.w[a][c] * res(k.rows[c]);
  // The deleted residuals: y_i less z_i' b and less the part of it that the
  // remaining residuals of its block predict, V_i,K V_K,K^-1 (y_K - Z_K b).
  for (int i : gone) {
    double d = res(i);
    for (size_t b = 0; b < m.block.size(); ++b) {
      const auto it = std::find(m.block[b].begin(), m.block[b].end(), i);
      if (it == m.block[b].end()) continue;
      const size_t li = static_cast<size_t>(it - m.block[b].begin());
      std::vector<size_t> local;
      for (size_t l = 0; l < m.block[b].size(); ++l)
        if (!contains(gone, m.block[b][l])) local.push_back(l);
      if (local.empty()) continue;
      Matrix v(local.size(), Vector(local.size()));
      Vector rk(local.size());
      for (size_t a = 0; a < local.size(); ++a) {
        for (size_t c = 0; c < local.size(); ++c) v[a][c] = cov[b][local[a]][local[c]];
        rk[a] = res(m.block[b][local[a]]);
      }
      const Vector coef = solve(v, rk);
      for (size_t a = 0; a < local.size(); ++a) d -= cov[b][li][local[a]] * coef[a];
    }
    r.deleted.push_back(d);
  }
  return r;
}

// The diagonal of Z (Z' Omega Z)^-1 Z' Omega: the effect of each
// observation on its own fitted value.
Vector own_effects(const RawModel& m, const Matrix& normal_inverse) {
  const size_t n = m.z.size(), p = m.z[0].size();
  Matrix oz(n, Vector(p, 0.0));  // rows of Omega Z
  for (size_t i = 0; i < n; ++i)
    if (m.weight[i] > 0)
      for (size_t j = 0; j < p; ++j) oz[i][j] = m.weight[i] * m.z[i][j];
  for (size_t b = 0; b < m.block.size(); ++b)
    for (size_t a = 0; a < m.block[b].size(); ++a)
      for (size_t c = 0; c < m.block[b].size(); ++c)
        for (size_t j = 0; j < p; ++j) oz[m.block[b][a]][j] += m.omega[b][a][c] * m.z[m.block[b][c]][j];
  Vector h(n, 0.0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < p; ++j)
      for (size_t k = 0; k < p; ++k) h[i] += m.z[i][j] * normal_inverse[j][k] * oz[i][k];
  return h;
}

using taltest::f_cdf_even_d2;

double sign(double v) { return v < 0 ? -1 : 1; }

// Cases with full blocks. The factors are dyadic, so that the weighting in
// single precision is exact.
Case other_block_case() {
  Case c;
  c.parnam = {"K1", "K2", "RCH"};
  c.w = {1, 2, 0.5, 4, 1, 0.25};
  c.x = {{1, 0, 0},  {0, 0.5, 0}, {0, 0, 2},    {0.25, 0.5, 1}, {3, 1, -2},
         {4, -8, 2}, {1, 2, -1},  {0.5, -1, 3}, {2, 1, 1}};
  c.wq = {{2, 0.5, 0}, {0.5, 1, 0.25}, {0, 0.25, 1.5}};
  c.solved = {0, 1, 2};
  c.e = {1.5, -2, 0.25, 0.75, -1.25, 0.5};
  return c;
}

Case prior_full_case() {
  Case c;
  c.parnam = {"K1", "K2", "RCH"};
  c.w = {1, 2, 0.5, 4, 1, 0.25};
  c.x = {{1, 0, 0}, {0, 0.5, 0}, {0, 0, 2}, {0.25, 0.5, 1}, {3, 1, -2}, {4, -8, 2}};
  c.prm = {{1, -1, 0}};
  c.wp = {2};
  c.nipr = {3, 1};
  c.wtps = {{1.5, 0.5}, {0, 1}};  // not symmetric: the weight matrix is WTPS WTPS'
  c.solved = {0, 1, 2};
  c.e = {1.5, -2, 0.25, 0.75, -1.25, 0.5};
  return c;
}

Case both_blocks_case() {
  Case c = other_block_case();
  c.w.push_back(0.5);
  c.x.insert(c.x.begin() + 6, Vector{-1, 0.5, 2});
  c.prm = {{1, -1, 0}};
  c.wp = {2};
  c.nipr = {3, 1};
  c.wtps = {{1.5, 0.5}, {0, 1}};
  c.e = {1.5, -2, 0.25, -0.5, 0.75, -1.25, 0.5, 1, -0.25, 0.5, 0.75};
  return c;
}

struct BlockCase {
  const char* name;
  Case c;
  std::vector<std::string> group;  // a group of names to delete together
};

void PrintTo(const BlockCase& b, std::ostream* os) { *os << b.name; }

class InfluenceRefit : public testing::TestWithParam<BlockCase> {};

// Every value of every row against the refit without that observation, and
// every group's against the refit without the group.
TEST_P(InfluenceRefit, EveryValueIsThatOfTheCorrelatedRefit) {
  const BlockCase& bc = GetParam();
  const Case& c = bc.c;
  taltest::TempDir dir;
  const Written wr = write_case(dir, c);
  const int n = c.n(), p = c.p();
  const diag::Influence inf = diag::compute_influence(prefix(dir), {bc.group});
  const Table t = read_table(inf);
  ASSERT_EQ(t.rows.size(), static_cast<size_t>(n));

  const RawModel m = raw_model(c, wr);
  const Refit full = refit_without(m, {});
  for (double b : full.b) ASSERT_LE(std::fabs(b), 1e-12);  // y = e is a residual
  const Matrix a_inv = inverse(full.normal);
  const double s2 = full.ssr / (n - p);
  ASSERT_LE(std::fabs(s2 - wr.varc), 1e-12 * s2);
  const Vector own = own_effects(m, a_inv);
  auto quad = [&](const Vector& d) {
    double q = 0;
    for (int j = 0; j < p; ++j)
      for (int k = 0; k < p; ++k) q += d[j] * full.normal[j][k] * d[k];
    return q;
  };

  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("residual " + std::to_string(i + 1));
    const Refit r = refit_without(m, {i});
    Vector db(p);
    for (int j = 0; j < p; ++j) db[j] = full.b[j] - r.b[j];
    const double s2i = r.ssr / (n - 1 - p), drop = full.ssr - r.ssr, d = sign(r.deleted[0]);
    const double ti = d * std::sqrt(drop / s2i);
    const double cook = quad(db) / (p * s2);
    const bool block = contains(m.block.empty() ? std::vector<int>{} : m.block[0], i) ||
                       (m.block.size() > 1 && contains(m.block[1], i));
    const char* kind = i < c.nh()                                     ? "head"
                       : i < c.nobs()                                 ? "other"
                       : i < c.nobs() + static_cast<int>(c.wp.size()) ? "prior"
                                                                      : "prior-full";
    EXPECT_EQ(t.at(i, "number"), std::to_string(i + 1));
    EXPECT_EQ(t.at(i, "name"), "OBS" + std::to_string(i + 1));
    EXPECT_EQ(t.at(i, "kind"), kind);
    EXPECT_EQ(t.at(i, "computed_as"), block ? "deleted from its block" : "row");
    expect_close(t.at(i, "weighted_residual"), wr.e[i], "e");
    expect_close(t.at(i, "leverage"), own[i], "h");
    expect_close(t.at(i, "conditional_leverage"), 1 - r.det / full.det, "conditional h");
    expect_close(t.at(i, "studentized_residual"), d * std::sqrt(drop / s2), "r");
    expect_close(t.at(i, "loo_variance"), s2i, "s_(i)^2");
    expect_close(t.at(i, "external_studentized_residual"), ti, "t");
    expect_close(t.at(i, "cooks_distance"), cook, "D");
    if ((n - p) % 2 == 0)
      expect_close(t.at(i, "cooks_distance_percentile"), 100 * f_cdf_even_d2(cook, p, n - p), "D percentile");
    expect_close(t.at(i, "dffits"), sign(ti) * std::sqrt(quad(db) / s2i), "DFFITS");
    for (int j = 0; j < p; ++j)
      expect_close(t.at(i, "dfbetas_" + c.parnam[j]), db[j] / std::sqrt(s2i * a_inv[j][j]), "DFBETAS " + c.parnam[j]);
    expect_close(t.at(i, "covratio"), std::pow(s2i / s2, p) * full.det / r.det, "COVRATIO");
    expect_close(t.at(i, "bonferroni_p"), std::min(1.0, n * two_sided_t(ti, n - p - 1)), "Bonferroni");
    EXPECT_EQ(t.at(i, "note"), "");
  }

  // The groups: each full block, then the one asked for.
  std::vector<std::vector<int>> groups = m.block;
  std::vector<int> asked;
  for (const std::string& name : bc.group)
    for (int i = 0; i < n; ++i)
      if (t.at(i, "name") == name) asked.push_back(i);
  std::sort(asked.begin(), asked.end());
  groups.push_back(asked);
  const auto g = taltest::parse_csv(diag::groups_csv(inf));
  ASSERT_EQ(g.size(), groups.size() + 1);
  EXPECT_EQ(g[0], (std::vector<std::string>{"group", "members", "leverage_sum", "cook", "F", "df1", "df2", "p_value",
                                            "names", "note"}));
  for (size_t k = 0; k < groups.size(); ++k) {
    SCOPED_TRACE("group " + g[k + 1][0]);
    const std::vector<int>& gone = groups[k];
    const int q = static_cast<int>(gone.size());
    const Refit r = refit_without(m, gone);
    Vector db(p);
    for (int j = 0; j < p; ++j) db[j] = full.b[j] - r.b[j];
    double lev = 0;
    for (int i : gone) lev += own[i];
    const int df2 = n - p - q;
    const double f = ((full.ssr - r.ssr) / q) / (r.ssr / df2);
    EXPECT_EQ(g[k + 1][1], std::to_string(q));
    expect_close(g[k + 1][2], lev, "leverage sum");
    expect_close(g[k + 1][3], quad(db) / (p * s2), "group Cook's distance");
    expect_close(g[k + 1][4], f, "F");
    EXPECT_EQ(g[k + 1][5], std::to_string(q));
    EXPECT_EQ(g[k + 1][6], std::to_string(df2));
    if (df2 % 2 == 0) expect_close(g[k + 1][7], 1 - f_cdf_even_d2(f, q, df2), "p-value");
    EXPECT_EQ(g[k + 1][9], "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InfluenceRefit,
                         testing::Values(BlockCase{"General", general_case(), {"OBS5", "OBS7"}},
                                         BlockCase{"OtherObservations", other_block_case(), {"OBS4", "OBS8", "OBS9"}},
                                         BlockCase{"PriorFullWeight", prior_full_case(), {"OBS8", "OBS2"}},
                                         BlockCase{"Both", both_blocks_case(), {"OBS3", "OBS9", "OBS13", "OBS11"}}),
                         [](const testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

// The same weight matrix of the other observations given by two roots: the
// symmetric one and the Cholesky factor (upper triangular, U'U = Omega),
// with the weighted residuals of the same raw residuals. Every value is the
// same; only the weighted residuals differ.
TEST(InfluenceRoot, TheSymmetricRootAndTheCholeskyFactorGiveTheSameValues) {
  const Matrix roots[] = {{{3, 4}, {4, 7}}, {{5, 8}, {0, 1}}};  // both square to [[25, 40], [40, 65]]
  const Vector raw = {0.25, -0.5};                              // raw residuals of the two observations
  std::vector<Table> tables;
  std::vector<std::vector<std::vector<std::string>>> groups;
  for (const Matrix& t : roots) {
    Case c;
    c.parnam = {"K1", "K2", "RCH"};
    c.w = {1, 2, 0.5, 4, 1, 0.25};
    c.x = {{1, 0, 0}, {0, 0.5, 0}, {0, 0, 2}, {0.25, 0.5, 1}, {3, 1, -2}, {4, -8, 2}, {1, 2, -1}, {0.5, -1, 3}};
    c.wq = t;
    c.solved = {0, 1, 2};
    c.e = {0.75, -1.25, 0.5, t[0][0] * raw[0] + t[0][1] * raw[1], t[1][0] * raw[0] + t[1][1] * raw[1]};
    taltest::TempDir dir;
    write_case(dir, c);
    const diag::Influence inf = diag::compute_influence(prefix(dir), {{"OBS7", "OBS2"}});
    tables.push_back(read_table(inf));
    groups.push_back(taltest::parse_csv(diag::groups_csv(inf)));
  }
  const Table& a = tables[0];
  const Table& b = tables[1];
  ASSERT_EQ(a.header, b.header);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (size_t i = 0; i < a.rows.size(); ++i)
    for (size_t k = 0; k < a.header.size(); ++k) {
      if (a.header[k] == "weighted_residual" || a.header[k] == "beyond_cutoffs") continue;
      const std::string& x = a.rows[i][k];
      const std::string& y = b.rows[i][k];
      SCOPED_TRACE("row " + std::to_string(i + 1) + " " + a.header[k]);
      const bool text =
          a.header[k] == "name" || a.header[k] == "kind" || a.header[k] == "computed_as" || a.header[k] == "note";
      if (text || x.empty() || y.empty()) EXPECT_EQ(x, y);
      else expect_close(y, std::stod(x), "value");
    }
  ASSERT_EQ(groups[0].size(), 3u);
  ASSERT_EQ(groups[1].size(), 3u);
  for (size_t r = 1; r < 3; ++r)
    for (size_t k : {2, 3, 4, 7}) expect_close(groups[1][r][k], std::stod(groups[0][r][k]), groups[0][0][k]);
}

// A group whose deletion loses the rank of the fit: RCH is seen by the
// prior equation with a full weight matrix alone.
TEST(InfluenceGroups, AGroupThatCannotBeDeletedHasEmptyValuesAndANote) {
  taltest::TempDir dir;
  write_case(dir, exact_fit_case());
  const diag::Influence inf = diag::compute_influence(prefix(dir), {{"OBS5", "OBS1"}});
  const auto g = taltest::parse_csv(diag::groups_csv(inf));
  ASSERT_EQ(g.size(), 3u);
  for (size_t r = 1; r < 3; ++r) {
    SCOPED_TRACE(g[r][0]);
    EXPECT_FALSE(g[r][2].empty());  // the leverage sum needs no deletion
    EXPECT_EQ(g[r][3], "");         // no Cook's distance
    EXPECT_NE(g[r][9].find("loses 1 dimension"), std::string::npos) << g[r][9];
    for (const std::string& f : g[r])
      for (const char* bad : {"nan", "inf", "NaN", "Inf"}) EXPECT_EQ(f.find(bad), std::string::npos) << f;
  }
  // The block alone (one equation): no shift can be told from RCH, no F test.
  for (size_t k : {4, 5, 6, 7}) EXPECT_EQ(g[1][k], "") << g[0][k];
  EXPECT_NE(g[1][9].find("no F test"), std::string::npos) << g[1][9];
  // OBS5 with OBS1: one shift is estimable; its F test against the refit
  // without both, in which RCH is left out.
  taltest::TempDir again;
  const Case c = exact_fit_case();
  const Written wr = write_case(again, c);
  RawModel m = raw_model(c, wr);
  const double ssr = refit_without(m, {}).ssr;
  for (Vector& z : m.z) z.erase(z.begin() + 1);
  const Refit r = refit_without(m, {0, 4});
  const int n = c.n(), p = c.p(), df2 = n - p - 1;
  EXPECT_EQ(g[2][5], "1");
  EXPECT_EQ(g[2][6], std::to_string(df2));
  expect_close(g[2][4], (ssr - r.ssr) / (r.ssr / df2), "F");
}

// Two prior equations with a full weight matrix on the same parameter: the
// weighted rows, as quelt2-2k builds them (the later coefficient kept), are
// no factor times the equations; they stay rows of their own, with a note,
// and no block of them is formed.
TEST(InfluenceGroups, PriorEquationsOnTheSameParameterStayRows) {
  taltest::TempDir dir;
  Case c = prior_full_case();
  c.nipr = {3, 3};
  c.wtps = {{1.5, 0}, {0, 1}};
  write_case(dir, c);
  const diag::Influence inf = diag::compute_influence(prefix(dir));
  for (size_t i = 7; i < 9; ++i) {
    EXPECT_FALSE(inf.rows.at(i).in_block);
    EXPECT_NE(inf.rows[i].note.find("name the same parameter"), std::string::npos) << inf.rows[i].note;
  }
  EXPECT_TRUE(inf.groups.empty());
}

TEST(InfluenceGroups, ANameNotAmongTheResidualsStopsTheRun) {
  taltest::TempDir dir;
  write_case(dir, general_case());
  try {
    diag::compute_influence(prefix(dir), {{"OBS1", "NOSUCH"}});
    FAIL() << "no stop";
  } catch (const tal::StopRequest& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_NE(s.message.find("NOSUCH"), std::string::npos) << s.message;
  }
}

TEST(InfluenceGroups, NamesAreSplitAtCommas) {
  EXPECT_EQ(diag::parse_group(" A , B,,C "), (diag::GroupRequest{"A", "B", "C"}));
  EXPECT_TRUE(diag::parse_group(" , ").empty());
}

// The rows expected beyond each cut-off, against the same probabilities
// read through Student's t alone: for normal errors r^2 > c exactly when
// |t| > sqrt(c (n - p - 1) / (n - p - c)), so the beta readings of Cook's
// distance and COVRATIO become t tails, computed here by the finite series.
TEST(InfluenceExpected, TheCountsExpectedBeyondTheCutoffsAreTheTailsOfT) {
  taltest::TempDir dir;
  const Case c = both_blocks_case();
  write_case(dir, c);
  const diag::Influence inf = diag::compute_influence(prefix(dir));
  const int n = inf.n, p = inf.p, m = n - p, df = n - p - 1;
  const diag::Cutoffs& cut = inf.cutoffs;
  auto t_of_r2 = [&](double r2) { return std::sqrt(r2 * df / (m - r2)); };
  auto p_r2_above = [&](double r2) { return r2 <= 0 ? 1.0 : r2 >= m ? 0.0 : two_sided_t(t_of_r2(r2), df); };
  double e_t = 0, e_cook = 0, e_dffits = 0, e_dfbetas = 0, e_cov = 0;
  long found[7] = {};
  for (const diag::ResidualInfluence& r : inf.rows) {
    ASSERT_TRUE(r.rstudent && r.conditional_leverage && r.leverage) << r.name;
    const double h = *r.conditional_leverage;
    e_t += two_sided_t(2, df);
    e_cook += p_r2_above(cut.cook * p * (1 - h) / h);
    e_dffits += two_sided_t(cut.dffits * std::sqrt((1 - h) / h), df);
    // max over j of |DFBETAS_ij / t_i| from the table's own values.
    double per_t = 0;
    for (const auto& d : r.dfbetas) per_t = std::max(per_t, std::fabs(*d / *r.rstudent));
    e_dfbetas += two_sided_t(cut.dfbetas / per_t, df);
    // COVRATIO = ((m - r^2) / (m - 1))^p / (1 - h) beyond 1 +- c where r^2
    // is below lo or above hi.
    const double lo = m - (m - 1) * std::pow((1 + cut.covratio) * (1 - h), 1.0 / p);
    const double hi = m - (m - 1) * std::pow((1 - cut.covratio) * (1 - h), 1.0 / p);
    e_cov += (1 - p_r2_above(lo)) + p_r2_above(hi);
    found[0] += *r.leverage > cut.leverage;
    found[1] += std::fabs(*r.rstudent) > 2;
    found[2] += *r.cook > cut.cook;
  }
  ASSERT_EQ(inf.expected.size(), 7u);
  EXPECT_FALSE(inf.expected[0].expected);
  EXPECT_NE(inf.expected[0].reading.find("design alone"), std::string::npos);
  const double want[] = {e_t, e_cook, e_dffits, e_dfbetas, e_cov, 0.05};
  for (size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(inf.expected[k + 1].rule);
    ASSERT_TRUE(inf.expected[k + 1].expected);
    EXPECT_NEAR(*inf.expected[k + 1].expected, want[k], 1e-9 * std::max(1.0, want[k]));
  }
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(inf.expected[k].found, found[k]) << inf.expected[k].rule;
}

// ---------------------------------------------------------------- the distributions

// Quantiles and tail probabilities against printed tables (the quantiles to
// the table's four significant digits) and exact values.
TEST(Distributions, StudentTAgainstTables) {
  struct {
    double p, df, t;
  } const quantiles[] = {{0.975, 1, 12.706}, {0.975, 10, 2.228}, {0.995, 5, 4.032}, {0.95, 20, 1.725},
                         {0.975, 30, 2.042}, {0.999, 3, 10.215}, {0.9, 120, 1.289}};
  for (const auto& q : quantiles) {
    EXPECT_NEAR(diag::student_t_quantile(q.p, q.df), q.t, 5e-4) << q.p << " " << q.df;
    EXPECT_NEAR(diag::student_t_quantile(1 - q.p, q.df), -q.t, 5e-4) << q.p << " " << q.df;
    EXPECT_NEAR(diag::student_t_two_sided(q.t, q.df), 2 * (1 - q.p), 2 * (1 - q.p) * 2e-3) << q.p << " " << q.df;
  }
  // Exact: the Cauchy distribution, and P(|T| >= t) = 1 - t / sqrt(2 + t^2) for two degrees of freedom.
  EXPECT_NEAR(diag::student_t_two_sided(1, 1), 0.5, 1e-15);
  EXPECT_NEAR(diag::student_t_two_sided(2, 2), 1 - 2 / std::sqrt(6.0), 1e-15);
  EXPECT_NEAR(diag::student_t_two_sided(-2, 2), 1 - 2 / std::sqrt(6.0), 1e-15);
  EXPECT_EQ(diag::student_t_two_sided(0, 7), 1);
  EXPECT_TRUE(std::isnan(diag::student_t_two_sided(1, 0)));
  EXPECT_TRUE(std::isnan(diag::student_t_quantile(1.5, 3)));
}

TEST(Distributions, FisherFAgainstTables) {
  struct {
    double p, d1, d2, f;
  } const quantiles[] = {
      {0.95, 1, 1, 161.45}, {0.95, 3, 10, 3.708}, {0.95, 5, 20, 2.711}, {0.99, 2, 10, 7.559}, {0.95, 10, 30, 2.165}};
  for (const auto& q : quantiles)
    EXPECT_NEAR(diag::fisher_f_quantile(q.p, q.d1, q.d2), q.f, q.f * 2e-4) << q.d1 << " " << q.d2;
  EXPECT_TRUE(std::isnan(diag::fisher_f_quantile(0.95, 0, 3)));
}

}  // namespace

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

// Least-squares estimates of y on the rows of x.
Vector fit(const Matrix& x, const Vector& y) {
  const size_t p = x[0].size();
  Vector rhs(p, 0.0);
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < p; ++j) rhs[j] += x[i][j] * y[i];
  return solve(normal_matrix(x), rhs);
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
    for (size_t k = 0; k < c.nipr.size(); ++k) r[c.nipr[k] - 1] = c.wtps[i][k];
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
                static_cast<int>(c.wp.size()), static_cast<int>(c.nipr.size()), 0, 1, out.varc, 0.0, 0, 0, 0, 0);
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

TEST(Influence, EveryValueOfTheTableIsTheLeaveOneOutRefit) {
  taltest::TempDir dir;
  const Case c = general_case();
  const Written wr = write_case(dir, c);
  const int n = c.n(), p = c.p();
  const diag::Influence inf = diag::compute_influence(prefix(dir));
  ASSERT_EQ(inf.n, n);
  ASSERT_EQ(inf.p, p);
  const Table t = read_table(inf);
  ASSERT_EQ(t.rows.size(), static_cast<size_t>(n));

  const Vector& y = wr.e;  // X_w' e = 0: the fit of y = e has estimates 0 and residuals e
  const Vector b = fit(wr.xw, y);
  const double s2 = dot(y, y) / (n - p);
  double det_full = 0;
  solve(normal_matrix(wr.xw), Vector(p, 0.0), &det_full);
  const char* const kinds[] = {"head", "head", "head", "head", "head", "head", "other", "other", "prior", "prior-full"};
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("residual " + std::to_string(i + 1));
    Matrix xi;
    Vector yi;
    for (int k = 0; k < n; ++k)
      if (k != i) {
        xi.push_back(wr.xw[k]);
        yi.push_back(y[k]);
      }
    const Vector bi = fit(xi, yi);
    double rss = 0;
    for (size_t k = 0; k < xi.size(); ++k) rss += std::pow(yi[k] - dot(xi[k], bi), 2);
    const double s2i = rss / (n - 1 - p);
    const Vector& x = wr.xw[i];
    double h = 0;
    for (int j = 0; j < p; ++j)
      for (int k = 0; k < p; ++k) h += x[j] * wr.cinv[j][k] * x[k];
    Vector db(p);
    for (int j = 0; j < p; ++j) db[j] = b[j] - bi[j];
    double cook = 0;
    const Matrix m = normal_matrix(wr.xw);
    for (int j = 0; j < p; ++j)
      for (int k = 0; k < p; ++k) cook += db[j] * m[j][k] * db[k];
    cook /= p * s2;
    double det_i = 0;
    solve(normal_matrix(xi), Vector(p, 0.0), &det_i);
    const double ti = y[i] / std::sqrt(s2i * (1 - h));

    EXPECT_EQ(t.at(i, "number"), std::to_string(i + 1));
    EXPECT_EQ(t.at(i, "name"), "OBS" + std::to_string(i + 1));
    EXPECT_EQ(t.at(i, "kind"), kinds[i]);
    expect_close(t.at(i, "weighted_residual"), y[i], "e");
    expect_close(t.at(i, "leverage"), h, "h");
    expect_close(t.at(i, "studentized_residual"), y[i] / std::sqrt(s2 * (1 - h)), "r");
    expect_close(t.at(i, "loo_variance"), s2i, "s_(i)^2");
    expect_close(t.at(i, "external_studentized_residual"), ti, "t");
    expect_close(t.at(i, "cooks_distance"), cook, "D");
    expect_close(t.at(i, "dffits"), dot(x, db) / std::sqrt(s2i * h), "DFFITS");
    for (int j = 0; j < p; ++j)
      expect_close(t.at(i, "dfbetas_" + c.parnam[j]), db[j] / std::sqrt(s2i * wr.cinv[j][j]), "DFBETAS " + c.parnam[j]);
    expect_close(t.at(i, "covratio"), std::pow(s2i / s2, p) * det_full / det_i, "COVRATIO");
    expect_close(t.at(i, "bonferroni_p"), std::min(1.0, n * two_sided_t(ti, n - p - 1)), "Bonferroni");
    EXPECT_EQ(t.at(i, "note"), "");
  }
}

// Cases in which some statistics are undefined: the fields are empty and
// the note says why.
struct Undefined {
  const char* name;
  Case c;
  int row;                              // the residual looked at (0-based)
  std::vector<const char*> defined;     // columns with a value
  std::vector<const char*> empty;       // columns without
  const char* note;                     // part of the note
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

const char* const kLooColumns[] = {"loo_variance", "external_studentized_residual", "dffits", "covratio",
                                   "bonferroni_p", "dfbetas_K1"};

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
        Undefined{"ExactFit", exact_fit_case(), 4, {"leverage", "weighted_residual"},
                  {"studentized_residual", "cooks_distance", "loo_variance", "external_studentized_residual", "dffits",
                   "covratio", "bonferroni_p", "dfbetas_K1", "dfbetas_RCH"},
                  "fitted exactly (leverage 1)"},
        Undefined{"ExactFitToSevenDigits", exact_fit_seven_digits_case(), 4, {"leverage", "weighted_residual"},
                  {"studentized_residual", "cooks_distance", "loo_variance", "external_studentized_residual", "dffits",
                   "covratio", "bonferroni_p", "dfbetas_K1", "dfbetas_RCH"},
                  "fitted exactly (leverage 1)"},
        Undefined{"ExactFitLeavesTheOthers", exact_fit_case(), 1,
                  {"leverage", "studentized_residual", "cooks_distance", "loo_variance", "external_studentized_residual",
                   "dffits", "covratio", "bonferroni_p", "dfbetas_K1", "dfbetas_RCH"},
                  {},
                  ""},
        Undefined{"NoDegreeOfFreedomLeft", no_freedom_case(), 2,
                  {"leverage", "studentized_residual", "cooks_distance"},
                  {std::begin(kLooColumns), std::end(kLooColumns)},
                  "n - p - 1 = 0"},
        Undefined{"ZeroVarc", zero_varc_case(), 2, {"weighted_residual"},
                  {"leverage", "studentized_residual", "cooks_distance", "loo_variance",
                   "external_studentized_residual", "dffits", "covratio", "bonferroni_p", "dfbetas_K1"},
                  "VARC is not positive"}),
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
  } catch (const tal::InputError& e) {
    EXPECT_NE(e.file().find("case._ws"), std::string::npos);
    EXPECT_EQ(e.line(), 2);
  }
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
  } const quantiles[] = {{0.95, 1, 1, 161.45}, {0.95, 3, 10, 3.708}, {0.95, 5, 20, 2.711}, {0.99, 2, 10, 7.559},
                         {0.95, 10, 30, 2.165}};
  for (const auto& q : quantiles)
    EXPECT_NEAR(diag::fisher_f_quantile(q.p, q.d1, q.d2), q.f, q.f * 2e-4) << q.d1 << " " << q.d2;
  EXPECT_TRUE(std::isnan(diag::fisher_f_quantile(0.95, 0, 3)));
}

}  // namespace

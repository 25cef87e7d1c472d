#include "tools/diagnostics/influence.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "common/input/findinp.hpp"
#include "common/input/line_reader.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/startup.hpp"
#include "common/runtime/output_units.hpp"
#include "quelt/driver.hpp"
#include "quelt/statistics.hpp"
#include "tools/diagnostics/distributions.hpp"
#include "tools/plot/inputs.hpp"

namespace diag {

namespace {

// |1 - h_i| at most this is a residual fitted exactly. The sensitivities are
// single precision (about seven digits) and COV comes from the model run, so
// a leverage this close to 1 cannot be told from 1: the residual alone
// determines a combination of the parameters.
constexpr double kExactFit = 1e-6;

// The rows lie in blocks, and the tests rely on that order. With nh = 3, nobs = 5 and npri = 2,
// indices 0 to 2 are Head, 3 and 4 Other, 5 and 6 Prior, and the rest PriorFull.
ResidualKind kind_of(int i, const quelt::Arrays& a) {
  if (i < a.nh) return ResidualKind::Head;
  if (i < a.nobs) return ResidualKind::Other;
  if (i < a.nobs + a.npri) return ResidualKind::Prior;
  return ResidualKind::PriorFull;
}

// Keeps a value only when it is a finite number; otherwise the note says which.
void add_note(std::string& note, const std::string& text) {
  if (!note.empty()) note += "; ";
  note += text;
}

std::optional<double> finite_or_note(double v, const char* what, std::string& note) {
  if (std::isfinite(v)) return v;
  add_note(note, std::string(what) + " not finite");
  return std::nullopt;
}

// The statistics of residual i from its weighted sensitivities x (p values),
// u = C x and its weighted residual e (for a row of a full block, the
// deletion vector and the conditional residual scaled by its weight).
void fill_row(ResidualInfluence& row, const std::vector<double>& x, const std::vector<double>& u, double e,
              const std::vector<double>& cdiag, int n, int p, double varc) {
  double h = 0;
  for (int j = 0; j < p; ++j) h += x[j] * u[j];
  std::string& note = row.note;
  row.leverage = finite_or_note(h, "leverage", note);
  if (!row.leverage) return;
  const double q = 1 - h;  // 1 - h_i
  if (q <= kExactFit && q >= -kExactFit) {
    add_note(note, "fitted exactly (leverage 1): studentized residuals, Cook's distance, DFFITS, DFBETAS, "
                   "COVRATIO and the outlier test are undefined");
    return;
  }
  if (q < 0) {
    add_note(note, "leverage above 1 (COV is not VARC times the inverse of the weighted normal matrix): "
                   "the other statistics are undefined");
    return;
  }
  const double s = std::sqrt(varc);
  const double r = e / (s * std::sqrt(q));
  row.studentized = finite_or_note(r, "studentized residual", note);
  if (p > 0) row.cook = finite_or_note(r * r * h / (p * q), "Cook's distance", note);

  const int df = n - p - 1;
  if (df < 1) {
    add_note(note, "n - p - 1 = " + std::to_string(df) +
                       ": no leave-one-out variance, so no externally studentized residual, DFFITS, DFBETAS, "
                       "COVRATIO or outlier test");
    return;
  }
  const double s2i = ((n - p) * varc - e * e / q) / df;
  if (!(s2i > 0)) {
    add_note(note, "leave-one-out variance not positive: no externally studentized residual, DFFITS, DFBETAS, "
                   "COVRATIO or outlier test");
    row.loo_variance = finite_or_note(s2i, "leave-one-out variance", note);
    return;
  }
  row.loo_variance = finite_or_note(s2i, "leave-one-out variance", note);
  const double si = std::sqrt(s2i);
  const double t = e / (si * std::sqrt(q));
  row.rstudent = finite_or_note(t, "externally studentized residual", note);
  row.dffits = finite_or_note(t * std::sqrt(std::max(h, 0.0) / q), "DFFITS", note);
  bool dfbetas_finite = true;
  double per_t = 0;
  for (int j = 0; j < p; ++j) {
    const double v = u[j] * e / (q * si * std::sqrt(cdiag[j]));
    row.dfbetas[j] = std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    dfbetas_finite = dfbetas_finite && std::isfinite(v);
    per_t = std::max(per_t, std::fabs(u[j]) / (std::sqrt(q) * std::sqrt(cdiag[j])));
  }
  if (dfbetas_finite && std::isfinite(per_t)) row.dfbetas_per_t = per_t;
  if (!dfbetas_finite) add_note(note, "DFBETAS not finite for a parameter whose variance is not positive");
  // The power by multiplications: the same bits on every system, where the
  // libraries' pow may differ in the last place.
  const double ratio = s2i / varc;
  double power = 1;
  for (int j = 0; j < p; ++j) power *= ratio;
  row.covratio = finite_or_note(power / q, "COVRATIO", note);
  if (row.rstudent)
    row.bonferroni = finite_or_note(std::min(1.0, n * student_t_two_sided(t, df)), "Bonferroni p-value", note);
}

}  // namespace

const char* kind_name(ResidualKind k) {
  switch (k) {
    case ResidualKind::Head: return "head";
    case ResidualKind::Other: return "other";
    case ResidualKind::Prior: return "prior";
    case ResidualKind::PriorFull: return "prior-full";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

// For n = 16 and p = 4: leverage 0.5, Cook's distance 0.25, DFFITS 1, DFBETAS 0.5, COVRATIO 0.75.
// The studentized and Bonferroni limits keep their defaults, as they do not depend on n or p.
Cutoffs cutoffs_for(int n, int p) {
  Cutoffs c;
  if (n <= 0) {
    const double inf = std::numeric_limits<double>::infinity();
    // Infinite limits avoid the division by zero, and no finite value can exceed them.
    c.leverage = c.cook = c.dffits = c.dfbetas = c.covratio = inf;
    return c;
  }
  const double dn = n, dp = p;
  c.leverage = 2 * dp / dn;
  c.cook = 4 / dn;
  c.dffits = 2 * std::sqrt(dp / dn);
  c.dfbetas = 2 / std::sqrt(dn);
  c.covratio = 3 * dp / dn;
  return c;
}

std::vector<CutoffRule> cutoff_rules(const Cutoffs& c) {
  // The rule texts repeat the formulas of cutoffs_for and the defaults in Cutoffs, so a change
  // there needs one here.
  return {{"leverage", c.leverage, "leverage h above 2p/n"},
          {"studentized residual", c.studentized, "|r| or |t| above 2"},
          {"Cook's distance", c.cook, "Cook's distance D above 4/n"},
          {"DFFITS", c.dffits, "|DFFITS| above 2 sqrt(p/n)"},
          {"DFBETAS", c.dfbetas, "|DFBETAS| above 2/sqrt(n)"},
          {"COVRATIO", c.covratio, "|COVRATIO - 1| above 3p/n"},
          {"Bonferroni p-value", c.bonferroni, "Bonferroni p-value below 0.05"}};
}

// The comparisons are strict: a value equal to its limit is not flagged. Each test checks for a
// value before it dereferences, and both studentized residuals share one limit.
Flags flags(const ResidualInfluence& r, const Cutoffs& c) {
  Flags f;
  f.leverage = r.leverage && *r.leverage > c.leverage;
  f.studentized = r.studentized && std::fabs(*r.studentized) > c.studentized;
  f.rstudent = r.rstudent && std::fabs(*r.rstudent) > c.studentized;
  f.cook = r.cook && *r.cook > c.cook;
  f.dffits = r.dffits && std::fabs(*r.dffits) > c.dffits;
  // One parameter beyond the limit is enough to flag the row.
  for (const std::optional<double>& d : r.dfbetas) f.dfbetas = f.dfbetas || (d && std::fabs(*d) > c.dfbetas);
  f.covratio = r.covratio && std::fabs(*r.covratio - 1) > c.covratio;
  f.bonferroni = r.bonferroni && *r.bonferroni < c.bonferroni;
  return f;
}

namespace {

// A full weight block: rows first .. first+q-1 of the weighted system, whose
// weighted rows are T times the raw rows (T(r,c) at t[r + c*q]).
struct Block {
  size_t first = 0, q = 0;
  std::vector<double> t;
  std::string name;
};

std::vector<Block> full_blocks(const quelt::Arrays& a) {
  std::vector<Block> blocks;
  const size_t nqt = quelt::extent(a.nqt), nprf = quelt::extent(a.nprf);
  if (nqt > 0) {
    Block b{quelt::extent(a.nh), nqt, std::vector<double>(nqt * nqt), "other observations"};
    for (size_t k = 0; k < nqt * nqt; ++k) b.t[k] = a.WQ[k];
    blocks.push_back(std::move(b));
  }
  // Two equations on the same parameter: quelt2-2k keeps the later
  // coefficient, so the weighted rows are no factor times the equations and
  // stay rows of their own.
  bool repeated = false;
  for (size_t k = 0; k < nprf; ++k)
    for (size_t l = 0; l < k; ++l) repeated = repeated || a.NIPR[k] == a.NIPR[l];
  if (nprf > 0 && !repeated) {
    // quelt2-2k gives row i of these equations the coefficients WTPS(k,i):
    // T is the transpose of WTPS and the weight matrix WTPS WTPS'.
    Block b{quelt::extent(a.nobs) + quelt::extent(a.npri), nprf, std::vector<double>(nprf * nprf),
            "prior equations, full weight matrix"};
    for (size_t r = 0; r < nprf; ++r)
      for (size_t c = 0; c < nprf; ++c) b.t[r + c * nprf] = a.WTPS[c + r * nprf];
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// Solves T Z = B in place (B: q rows, m columns, B(r,k) at b[r + k*q]) by
// Gaussian elimination with partial pivoting; false when T is singular to
// the precision of its single-precision values.
bool solve_in_place(std::vector<double> t, size_t q, std::vector<double>& b, size_t m) {
  double scale = 0;
  for (double v : t) scale = std::max(scale, std::fabs(v));
  if (!(scale > 0)) return false;
  for (size_t k = 0; k < q; ++k) {
    size_t piv = k;
    for (size_t r = k + 1; r < q; ++r)
      if (std::fabs(t[r + k * q]) > std::fabs(t[piv + k * q])) piv = r;
    if (!(std::fabs(t[piv + k * q]) > 1e-9 * scale)) return false;
    if (piv != k) {
      for (size_t c = 0; c < q; ++c) std::swap(t[k + c * q], t[piv + c * q]);
      for (size_t c = 0; c < m; ++c) std::swap(b[k + c * q], b[piv + c * q]);
    }
    const double d = t[k + k * q];
    for (size_t r = k + 1; r < q; ++r) {
      const double f = t[r + k * q] / d;
      if (f == 0) continue;
      for (size_t c = k + 1; c < q; ++c) t[r + c * q] -= f * t[k + c * q];
      for (size_t c = 0; c < m; ++c) b[r + c * q] -= f * b[k + c * q];
    }
  }
  for (size_t c = 0; c < m; ++c)
    for (size_t k = q; k-- > 0;) {
      double v = b[k + c * q];
      for (size_t j = k + 1; j < q; ++j) v -= t[k + j * q] * b[j + c * q];
      b[k + c * q] = v / t[k + k * q];
    }
  return true;
}

// What the deletion of one observation needs: g = X_w' w, a = w' e and
// omega = w' w, with w its column of the block's factor (the unit vector for
// an independent row); block and column in it (block -1: independent).
struct Deletion {
  std::vector<double> g;
  double a = 0, omega = 1;
  int block = -1;
  size_t column = 0;
};

double mat(const std::vector<double>& m, size_t np, size_t j, size_t k) { return m[j + k * np]; }

// w_k' w_l for two observations.
double shift_product(const std::vector<Block>& blocks, const Deletion& k, const Deletion& l, size_t ik, size_t il) {
  if (k.block < 0 || l.block < 0) return ik == il ? 1.0 : 0.0;
  if (k.block != l.block) return 0;
  const Block& b = blocks[static_cast<size_t>(k.block)];
  double s = 0;
  for (size_t r = 0; r < b.q; ++r) s += b.t[r + k.column * b.q] * b.t[r + l.column * b.q];
  return s;
}

// The deletion of a group through one mean shift per member.
void group_statistics(GroupInfluence& gi, const Influence& inf, const std::vector<Block>& blocks,
                      const std::vector<Deletion>& del, const std::vector<double>& c) {
  const size_t q = gi.members.size(), np = static_cast<size_t>(inf.p);
  const int n = inf.n, p = inf.p;
  if (q == 0) {
    gi.note = "no members";
    return;
  }
  bool all = true;
  double sum = 0;
  for (size_t i : gi.members) {
    all = all && inf.rows[i].leverage.has_value();
    if (inf.rows[i].leverage) sum += *inf.rows[i].leverage;
  }
  if (!(std::isfinite(inf.varc) && inf.varc > 0)) {
    add_note(gi.note, "VARC is not positive: no statistic");
    return;
  }
  if (all) gi.leverage_sum = finite_or_note(sum, "leverage sum", gi.note);
  else add_note(gi.note, "a member has no leverage (see its note): no leverage sum");

  // U = C Gx (p x q), K = W'W - Gx' U (q x q), a = W'e.
  std::vector<double> u(np * q, 0.0), k(q * q), a(q), gdiag(q);
  for (size_t m = 0; m < q; ++m) {
    const std::vector<double>& g = del[gi.members[m]].g;
    for (size_t j = 0; j < np; ++j) {
      double s = 0;
      for (size_t l = 0; l < np; ++l) s += mat(c, np, j, l) * g[l];
      u[j + m * np] = s;
    }
    a[m] = del[gi.members[m]].a;
  }
  for (size_t m = 0; m < q; ++m)
    for (size_t l = 0; l <= m; ++l) {
      const Deletion& dm = del[gi.members[m]];
      const Deletion& dl = del[gi.members[l]];
      double s = shift_product(blocks, dm, dl, gi.members[m], gi.members[l]);
      for (size_t j = 0; j < np; ++j) s -= dm.g[j] * u[j + l * np];
      k[m + l * q] = s;
      k[l + m * q] = s;
      if (m == l) gdiag[m] = shift_product(blocks, dm, dm, gi.members[m], gi.members[m]);
    }

  // Cholesky factor of K with the largest remaining pivot relative to its
  // shift's own weight first; a pivot that keeps at most 1e-6 of that weight
  // (a member fitted exactly by the others' absence) ends the rank.
  std::vector<size_t> order(q);
  for (size_t m = 0; m < q; ++m) order[m] = m;
  std::vector<double> lf(q * q, 0.0);  // factor rows in pivot order: lf[r + col*q]
  size_t rank = 0;
  std::vector<double> d(q);
  for (size_t m = 0; m < q; ++m) d[m] = k[m + m * q];
  for (; rank < q; ++rank) {
    size_t best = rank;
    double best_ratio = -1;
    for (size_t r = rank; r < q; ++r) {
      const size_t m = order[r];
      const double ratio = gdiag[m] > 0 ? d[m] / gdiag[m] : -1;
      if (ratio > best_ratio) {
        best_ratio = ratio;
        best = r;
      }
    }
    if (!(best_ratio > kExactFit)) break;
    std::swap(order[rank], order[best]);
    for (size_t j = 0; j < rank; ++j) std::swap(lf[rank + j * q], lf[best + j * q]);
    const size_t piv = order[rank];
    const double root = std::sqrt(d[piv]);
    lf[rank + rank * q] = root;
    for (size_t r = rank + 1; r < q; ++r) {
      const size_t m = order[r];
      double s = k[m + piv * q];
      for (size_t j = 0; j < rank; ++j) s -= lf[r + j * q] * lf[rank + j * q];
      lf[r + rank * q] = s / root;
      d[m] -= lf[r + rank * q] * lf[r + rank * q];
    }
  }
  // z = L^-1 a over the pivots kept: a' K^+ a = |z|^2.
  std::vector<double> z(rank);
  double ss = 0;
  for (size_t r = 0; r < rank; ++r) {
    double s = a[order[r]];
    for (size_t j = 0; j < r; ++j) s -= lf[r + j * q] * z[j];
    z[r] = s / lf[r + r * q];
    ss += z[r] * z[r];
  }
  const int lost = static_cast<int>(q - rank);
  if (lost == 0) {
    // The shifts K^-1 a, the change of the estimates U K^-1 a and its length
    // in the metric of the normal matrix, (Gx delta)' (U delta).
    std::vector<double> delta(q);
    for (size_t r = q; r-- > 0;) {
      double s = z[r];
      for (size_t j = r + 1; j < q; ++j) s -= lf[j + r * q] * delta[j];
      delta[r] = s / lf[r + r * q];
    }
    std::vector<double> shift(q);
    for (size_t r = 0; r < q; ++r) shift[order[r]] = delta[r];
    double quad = 0;
    for (size_t j = 0; j < np; ++j) {
      double gd = 0, ud = 0;
      for (size_t m = 0; m < q; ++m) {
        gd += del[gi.members[m]].g[j] * shift[m];
        ud += u[j + m * np] * shift[m];
      }
      quad += gd * ud;
    }
    if (p > 0) gi.cook = finite_or_note(quad / (p * inf.varc), "Cook's distance", gi.note);
  } else {
    add_note(gi.note, "deleting the group loses " + std::to_string(lost) +
                          (lost == 1 ? " dimension" : " dimensions") +
                          " of the fit (parameters seen by its members alone): the estimates without it are not "
                          "determined, so no Cook's distance");
  }
  const int df1 = static_cast<int>(rank), df2 = n - p - df1;
  if (df1 < 1) {
    add_note(gi.note, "no mean shift of the group can be told from the parameters: no F test");
    return;
  }
  if (df2 < 1) {
    add_note(gi.note, "n - p - df1 = " + std::to_string(df2) + ": no degrees of freedom left for the F test");
    return;
  }
  const double rest = (n - p) * inf.varc - ss;
  if (!(rest > 0)) {
    add_note(gi.note, "the residual sum of squares without the group is not positive: no F test");
    return;
  }
  gi.df1 = df1;
  gi.df2 = df2;
  gi.f = finite_or_note((ss / df1) / (rest / df2), "F", gi.note);
  if (gi.f) gi.p_value = finite_or_note(fisher_f_upper(*gi.f, df1, df2), "p-value", gi.note);
}

// The numbers of rows expected beyond the cut-offs under the model.
std::vector<Expectation> expectations(const Influence& inf) {
  const Cutoffs& c = inf.cutoffs;
  const std::vector<CutoffRule> rules = cutoff_rules(c);
  std::vector<Expectation> out(rules.size());
  for (size_t k = 0; k < rules.size(); ++k) out[k].rule = rules[k].rule;
  const int n = inf.n, p = inf.p, df = n - p - 1;
  const bool defined = std::isfinite(inf.varc) && inf.varc > 0 && df >= 1 && p >= 1;
  double e_t = 0, e_cook = 0, e_dffits = 0, e_dfbetas = 0, e_cov = 0, e_bonf = 0;
  for (const ResidualInfluence& r : inf.rows) {
    const Flags f = flags(r, c);
    if (f.leverage) ++out[0].found;
    if (f.rstudent) ++out[1].found;
    if (f.cook) ++out[2].found;
    if (f.dffits) ++out[3].found;
    if (f.dfbetas) ++out[4].found;
    if (f.covratio) ++out[5].found;
    if (f.bonferroni) ++out[6].found;
    if (!defined || !r.rstudent || !r.conditional_leverage) continue;
    const double h = *r.conditional_leverage;
    e_t += student_t_two_sided(c.studentized, df);
    const double m = n - p;
    // D = r^2 h / (p (1 - h)) beyond c where r^2 / (n - p) is beyond c p (1 - h) / (h (n - p)).
    if (r.cook && h > 0) e_cook += 1 - beta_cdf(c.cook * p * (1 - h) / (h * m), 0.5, (m - 1) / 2);
    if (h > 0) e_dffits += student_t_two_sided(c.dffits * std::sqrt((1 - h) / h), df);
    if (r.dfbetas_per_t && *r.dfbetas_per_t > 0) e_dfbetas += student_t_two_sided(c.dfbetas / *r.dfbetas_per_t, df);
    // COVRATIO = ((n - p - r^2) / (n - p - 1))^p / (1 - h), with
    // r^2 / (n - p) of the beta distribution (1/2, (n - p - 1)/2).
    auto bound = [&](double factor) { return (m - (m - 1) * std::pow(factor * (1 - h), 1.0 / p)) / m; };
    const double lo = bound(1 + c.covratio);
    double prob = lo > 0 ? beta_cdf(std::min(lo, 1.0), 0.5, (m - 1) / 2) : 0;
    if (c.covratio < 1) {
      const double hi = bound(1 - c.covratio);
      if (hi < 1) prob += 1 - beta_cdf(std::max(hi, 0.0), 0.5, (m - 1) / 2);
    }
    e_cov += prob;
    e_bonf += c.bonferroni / n;
  }
  out[0].reading = "none: the leverages depend on the design alone, never on chance";
  out[1].reading = "rows with |t| above 2: n P(|T| > 2), T Student's t with n - p - 1 degrees of freedom";
  out[2].reading = "the sum over the rows of the probability of r^2 / (n - p), of the beta distribution "
                   "(1/2, (n - p - 1)/2), beyond 4 p (1 - h) / (n h (n - p)); D is not F-distributed (its F "
                   "reading is the percentile column)";
  out[3].reading = "the sum over the rows of P(|T| > 2 sqrt(p/n) sqrt((1 - h)/h)), T as for t";
  out[4].reading = "the sum over the rows of P(|T| > (2/sqrt(n)) / max |DFBETAS / t|), T as for t";
  out[5].reading = "the sum over the rows of the probability of r^2 / (n - p), of the beta distribution "
                   "(1/2, (n - p - 1)/2), beyond the bounds the cut-off sets";
  out[6].reading = "each row's Bonferroni p-value is below 0.05 with probability 0.05/n";
  if (defined) {
    const double v[] = {e_t, e_cook, e_dffits, e_dfbetas, e_cov, e_bonf};
    for (size_t k = 0; k < 6; ++k)
      if (std::isfinite(v[k])) out[k + 1].expected = v[k];
  } else {
    for (size_t k = 1; k < out.size(); ++k)
      out[k].reading = "not computed: no externally studentized residuals (see the note of the table)";
  }
  return out;
}

}  // namespace

GroupRequest parse_group(const std::string& text) {
  GroupRequest g;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string name = plot::trim(text.substr(start, end - start));
    if (!name.empty()) g.push_back(name);
    start = end + 1;
  }
  return g;
}

Influence compute_influence(const quelt::Header& h, const quelt::Arrays& a, const std::vector<GroupRequest>& groups) {
  Influence inf;
  const int n = a.ndat, p = a.npar;
  inf.n = n;
  inf.p = p;
  inf.nh = a.nh;
  inf.nqt = a.nqt;
  inf.npri = a.npri;
  inf.nprf = a.nprf;
  inf.varc = h.VARC;
  inf.cutoffs = cutoffs_for(n, p);
  for (const std::string& name : a.PARNAM) inf.parameters.push_back(plot::trim(name));

  const bool varc_ok = std::isfinite(h.VARC) && h.VARC > 0;
  if (!varc_ok) {
    inf.note = "VARC is not positive: the leverages (COV / VARC) and every statistic are undefined";
  } else if (n - p - 1 < 1) {
    inf.note = "n - p - 1 = " + std::to_string(n - p - 1) +
               " is below 1: no leave-one-out variance, so no externally studentized residual, DFFITS, DFBETAS, "
               "COVRATIO or outlier test";
  }

  // C = COV / VARC, the inverse of the weighted normal matrix.
  const size_t np = static_cast<size_t>(p), nd = static_cast<size_t>(std::max(n, 0));
  std::vector<double> c(np * np), cdiag(np);
  for (size_t k = 0; k < np * np; ++k) c[k] = a.COV[k] / h.VARC;
  for (size_t j = 0; j < np; ++j) cdiag[j] = c[j + j * np];
  auto times_c = [&](const std::vector<double>& v, std::vector<double>& out) {
    for (size_t j = 0; j < np; ++j) {
      double s = 0;
      for (size_t k = 0; k < np; ++k) s += c[j + k * np] * v[k];
      out[j] = s;
    }
  };

  // The deletion vectors: the weighted row itself for an independent row,
  // the block's factor column applied to the block's rows otherwise; and the
  // raw rows of each block, T^-1 times its weighted rows, for the leverages.
  const std::vector<Block> blocks = full_blocks(a);
  std::vector<Deletion> del(nd);
  std::vector<std::optional<double>> own(nd);  // z_i' C g_i for the rows of a block
  std::vector<std::string> block_note(nd);
  for (size_t i = 0; i < nd; ++i) {
    del[i].g.assign(a.X.begin() + static_cast<std::ptrdiff_t>(i * np),
                    a.X.begin() + static_cast<std::ptrdiff_t>((i + 1) * np));
    del[i].a = a.E[i];
  }
  std::vector<double> u(np);
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Block& bl = blocks[b];
    std::vector<double> raw(bl.q * np);  // raw(r, j) at r + j*q
    for (size_t r = 0; r < bl.q; ++r)
      for (size_t j = 0; j < np; ++j) raw[r + j * bl.q] = a.X[j + (bl.first + r) * np];
    const bool invertible = solve_in_place(bl.t, bl.q, raw, np);
    for (size_t col = 0; col < bl.q; ++col) {
      Deletion& d = del[bl.first + col];
      d.block = static_cast<int>(b);
      d.column = col;
      d.g.assign(np, 0.0);
      d.a = 0;
      d.omega = 0;
      for (size_t r = 0; r < bl.q; ++r) {
        const double t = bl.t[r + col * bl.q];
        if (t == 0) continue;
        const size_t row = bl.first + r;
        for (size_t j = 0; j < np; ++j) d.g[j] += t * a.X[j + row * np];
        d.a += t * a.E[row];
        d.omega += t * t;
      }
      if (!invertible) {
        block_note[bl.first + col] = "the weight factor of its block is singular: no raw sensitivities, so no "
                                     "leverage (its effect on its own fitted value)";
        continue;
      }
      times_c(d.g, u);
      double s = 0;
      for (size_t j = 0; j < np; ++j) s += raw[col + j * bl.q] * u[j];
      own[bl.first + col] = s;
    }
  }

  inf.rows.resize(nd);
  std::vector<double> x(np);
  for (size_t i = 0; i < nd; ++i) {
    ResidualInfluence& row = inf.rows[i];
    const Deletion& d = del[i];
    row.number = static_cast<int>(i) + 1;
    row.name = plot::trim(a.DID[i]);
    row.symbol = a.ISYM[i];
    row.kind = kind_of(static_cast<int>(i), a);
    row.in_block = d.block >= 0;
    row.residual = a.E[i];
    row.dfbetas.assign(np, std::nullopt);
    if (!varc_ok) {
      row.note = "VARC is not positive: no statistic";
      continue;
    }
    if (!(d.omega > 0)) {
      row.note = "no weight in its block (its column of the weight factor is zero): no statistic";
      continue;
    }
    const double scale = row.in_block ? 1 / std::sqrt(d.omega) : 1.0;
    for (size_t j = 0; j < np; ++j) x[j] = d.g[j] * scale;
    times_c(x, u);
    fill_row(row, x, u, d.a * scale, cdiag, n, p, h.VARC);
    row.conditional_leverage = row.leverage;
    if (row.in_block) {
      row.leverage = own[i] ? finite_or_note(*own[i], "leverage", row.note) : std::nullopt;
      if (!own[i]) add_note(row.note, block_note[i]);
    }
    if (row.kind == ResidualKind::PriorFull && !row.in_block)
      add_note(row.note, "two prior equations with a full weight matrix name the same parameter (the later "
                         "coefficient is kept): the statistics are those of the weighted row");
    if (row.cook && n - p >= 1) {
      const double pc = 100 * fisher_f_cdf(*row.cook, p, n - p);
      if (std::isfinite(pc)) row.cook_percentile = pc;
    }
  }

  // The groups: the full blocks, then those asked for.
  for (const Block& bl : blocks) {
    GroupInfluence g;
    g.name = bl.name;
    for (size_t r = 0; r < bl.q; ++r) g.members.push_back(bl.first + r);
    inf.groups.push_back(g);
  }
  for (const GroupRequest& req : groups) {
    GroupInfluence g;
    for (const std::string& name : req) g.name += (g.name.empty() ? "" : ",") + name;
    for (const std::string& name : req) {
      bool found = false;
      for (size_t i = 0; i < nd; ++i)
        if (inf.rows[i].name == name) {
          found = true;
          if (std::find(g.members.begin(), g.members.end(), i) == g.members.end()) g.members.push_back(i);
        }
      if (!found)
        tal::stop_message("the group " + g.name + " names " + name +
                              ", which is not among the weighted residuals",
                          tal::kStatusWrong);
    }
    if (req.empty()) tal::stop_message("a group without names: give --group NAME1,NAME2,...", tal::kStatusWrong);
    std::sort(g.members.begin(), g.members.end());
    inf.groups.push_back(g);
  }
  for (GroupInfluence& g : inf.groups) group_statistics(g, inf, blocks, del, c);
  inf.expected = expectations(inf);
  return inf;
}

WeightedRegression read_weighted(const std::string& outnam, tal::Console& console) {
  WeightedRegression w;
  w.rs_name = tal::file_name(outnam, "._rs");
  w.ws_name = tal::file_name(outnam, "._ws");
  tal::LineReader ws;
  tal::open_data_set(ws, w.ws_name, console);
  tal::LineReader rs;
  tal::open_data_set(rs, w.rs_name, console);
  tal::NullUnit echo;  // the echo of the tables that quelt2-2k writes while it reads

  w.header = quelt::read_header(rs);
  // Only the records up to the prior information matter here: without the
  // switches the mean true errors and the error covariance are not read, and
  // without simulated sets the seed is not checked.
  quelt::Header h = w.header;
  h.NSETS = 0;
  h.KRDET = 0;
  h.KRDCV = 0;
  quelt::check_header(echo, h, h.ISEED, w.rs_name);
  w.arrays = quelt::begin_arrays(h, w.ws_name, w.rs_name);
  const bool rest_unread = w.header.KRDET > 0 || w.header.KRDCV > 0;
  quelt::read_data(ws, rs, echo, h, w.arrays, 1, rest_unread);
  quelt::add_prior_columns(w.arrays);
  quelt::weight(h, w.arrays);
  return w;
}

Influence compute_influence(const std::string& outnam, tal::Console& console,
                            const std::vector<GroupRequest>& groups) {
  const WeightedRegression w = read_weighted(outnam, console);
  Influence inf = compute_influence(w.header, w.arrays, groups);
  inf.prefix = tal::trimmed(outnam);
  inf.rs_name = w.rs_name;
  inf.ws_name = w.ws_name;
  return inf;
}

Influence compute_influence(const std::string& outnam, const std::vector<GroupRequest>& groups) {
  tal::ConsoleUnit out(std::cout);
  tal::Console console{out, std::cin};
  return compute_influence(outnam, console, groups);
}

std::vector<size_t> largest_cook(const Influence& inf, size_t k) {
  std::vector<size_t> idx;
  // Rows without a distance are dropped here, which lets the comparison below dereference without
  // a check. Distances 0.2, empty, 0.9, 0.2 with k = 2 give indices 2 and 0.
  for (size_t i = 0; i < inf.rows.size(); ++i)
    if (inf.rows[i].cook) idx.push_back(i);
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return *inf.rows[a].cook > *inf.rows[b].cook; });
  // The min stops resize from padding a short list with index 0, which would name a real row.
  idx.resize(std::min(idx.size(), k));
  return idx;
}

}  // namespace diag

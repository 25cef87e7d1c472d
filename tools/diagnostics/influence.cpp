#include "tools/diagnostics/influence.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "common/input/findinp.hpp"
#include "common/input/line_reader.hpp"
#include "common/runtime/startup.hpp"
#include "common/runtime/units.hpp"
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

// The statistics of residual i from its weighted sensitivities x (p values)
// and u = C x.
void fill_row(ResidualInfluence& row, const std::vector<double>& x, const std::vector<double>& u,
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
  const double e = row.residual, s = std::sqrt(varc);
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
  for (int j = 0; j < p; ++j) {
    const double v = u[j] * e / (q * si * std::sqrt(cdiag[j]));
    row.dfbetas[j] = std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    dfbetas_finite = dfbetas_finite && std::isfinite(v);
  }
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
  return "";
}

Cutoffs cutoffs_for(int n, int p) {
  Cutoffs c;
  if (n <= 0) {
    const double inf = std::numeric_limits<double>::infinity();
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
  return {{"leverage", c.leverage, "leverage h above 2p/n"},
          {"studentized residual", c.studentized, "|r| or |t| above 2"},
          {"Cook's distance", c.cook, "Cook's distance D above 4/n"},
          {"DFFITS", c.dffits, "|DFFITS| above 2 sqrt(p/n)"},
          {"DFBETAS", c.dfbetas, "|DFBETAS| above 2/sqrt(n)"},
          {"COVRATIO", c.covratio, "|COVRATIO - 1| above 3p/n"},
          {"Bonferroni p-value", c.bonferroni, "Bonferroni p-value below 0.05"}};
}

Flags flags(const ResidualInfluence& r, const Cutoffs& c) {
  Flags f;
  f.leverage = r.leverage && *r.leverage > c.leverage;
  f.studentized = r.studentized && std::fabs(*r.studentized) > c.studentized;
  f.rstudent = r.rstudent && std::fabs(*r.rstudent) > c.studentized;
  f.cook = r.cook && *r.cook > c.cook;
  f.dffits = r.dffits && std::fabs(*r.dffits) > c.dffits;
  for (const std::optional<double>& d : r.dfbetas) f.dfbetas = f.dfbetas || (d && std::fabs(*d) > c.dfbetas);
  f.covratio = r.covratio && std::fabs(*r.covratio - 1) > c.covratio;
  f.bonferroni = r.bonferroni && *r.bonferroni < c.bonferroni;
  return f;
}

Influence compute_influence(const quelt::Header& h, const quelt::Arrays& a) {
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
  const size_t np = static_cast<size_t>(p);
  std::vector<double> c(np * np), cdiag(np);
  for (size_t k = 0; k < np * np; ++k) c[k] = a.COV[k] / h.VARC;
  for (size_t j = 0; j < np; ++j) cdiag[j] = c[j + j * np];

  inf.rows.resize(static_cast<size_t>(std::max(n, 0)));
  std::vector<double> x(np), u(np);
  for (int i = 0; i < n; ++i) {
    ResidualInfluence& row = inf.rows[static_cast<size_t>(i)];
    row.number = i + 1;
    row.name = plot::trim(a.DID[i]);
    row.symbol = a.ISYM[i];
    row.kind = kind_of(i, a);
    row.residual = a.E[i];
    row.dfbetas.assign(np, std::nullopt);
    if (!varc_ok) {
      row.note = "VARC is not positive: no statistic";
      continue;
    }
    for (size_t j = 0; j < np; ++j) x[j] = a.X[j + static_cast<size_t>(i) * np];
    for (size_t j = 0; j < np; ++j) {
      double s = 0;
      for (size_t k = 0; k < np; ++k) s += c[j + k * np] * x[k];
      u[j] = s;
    }
    fill_row(row, x, u, cdiag, n, p, h.VARC);
  }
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

Influence compute_influence(const std::string& outnam, tal::Console& console) {
  const WeightedRegression w = read_weighted(outnam, console);
  Influence inf = compute_influence(w.header, w.arrays);
  inf.prefix = tal::trimmed(outnam);
  inf.rs_name = w.rs_name;
  inf.ws_name = w.ws_name;
  return inf;
}

Influence compute_influence(const std::string& outnam) {
  tal::ConsoleUnit out(std::cout);
  tal::Console console{out, std::cin};
  return compute_influence(outnam, console);
}

std::vector<size_t> largest_cook(const Influence& inf, size_t k) {
  std::vector<size_t> idx;
  for (size_t i = 0; i < inf.rows.size(); ++i)
    if (inf.rows[i].cook) idx.push_back(i);
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return *inf.rows[a].cook > *inf.rows[b].cook; });
  idx.resize(std::min(idx.size(), k));
  return idx;
}

}  // namespace diag

/*
 * Turns the residual data sets of one run into AIC, AICc, BIC and KIC, and turns a set of such
 * values into Delta and weights. criteria_of sums the squared residuals, takes the log determinant
 * of the weighting block by block, and forms the likelihood that the four criteria share. KIC
 * alone also needs the weighted sensitivities, which weighted_rows stacks into a matrix.
 * log_abs_det serves both the weighting and that matrix, and its empty result becomes a stated
 * reason instead of an infinite or NaN criterion. weights_of is separate and sees only values,
 * empty ones included.
 */
#include "tools/compare/criteria.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace compare {

const char* criterion_name(Criterion c) {
  switch (c) {
    case Criterion::AIC:
      return "AIC";
    case Criterion::AICc:
      return "AICc";
    case Criterion::BIC:
      return "BIC";
    default:
      return "KIC";
  }
}

// The match is exact and case-sensitive: "AICc" is found, "aicc" gives nullopt.
std::optional<Criterion> criterion_named(const std::string& s) {
  for (Criterion c : kCriteria)
    if (s == criterion_name(c)) return c;
  return std::nullopt;
}

// The matrix comes by value because elimination overwrites it. The determinant is the product of
// the pivots, so the logs of their sizes are summed, which avoids the overflow or underflow of the
// product itself. With n = 0 the result is 0, the log of an empty product.
std::optional<double> log_abs_det(std::vector<double> a, int n) {
  double sum = 0;
  const auto at = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) + static_cast<size_t>(j) * n]; };
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(at(i, k)) > std::fabs(at(piv, k))) piv = i;
    const double d = at(piv, k);
    // Written as a negated comparison so that a NaN pivot is refused as well as a zero one.
    if (!(std::fabs(d) > 0) || !std::isfinite(d)) return std::nullopt;
    // A row exchange only flips the sign of the determinant, which the absolute value drops, so
    // exchanges need no count. Columns before k are finished and need no swap.
    if (piv != k)
      for (int j = k; j < n; ++j) std::swap(at(k, j), at(piv, j));
    sum += std::log(std::fabs(d));
    for (int i = k + 1; i < n; ++i) {
      const double f = at(i, k) / d;
      if (f == 0) continue;
      // Column k below the pivot is not set to zero, since later steps read only columns from k +
      // 1 on.
      for (int j = k + 1; j < n; ++j) at(i, j) -= f * at(k, j);
    }
  }
  return sum;
}

namespace {

// A square block of a matrix stored by rows as read (row i of WQ is record
// group i), as doubles by columns.
std::vector<double> square(const std::vector<float>& m, int n) {
  // The order is not changed: reading rows as columns gives the transpose, which has the same
  // determinant.
  return std::vector<double>(m.begin(), m.begin() + static_cast<long>(n) * n);
}

// The weighted sensitivities of the rows counted, one row of NPAR a row.
std::vector<std::vector<double>> weighted_rows(const Residuals& r, bool with_prior) {
  const quelt::Arrays& a = r.a;
  const int p = a.npar, nh = a.nh, nq = a.nqt;
  const auto x = [&](int j, int i) {
    return static_cast<double>(a.X[static_cast<size_t>(j) + static_cast<size_t>(i) * p]);
  };
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < nh; ++i) {
    std::vector<double> row(p);
    for (int j = 0; j < p; ++j) row[j] = a.W[i] * x(j, i);
    rows.push_back(row);
  }
  // WQ(q,k) is entry q + k NQT: row q applied to the sensitivities.
  for (int q = 0; q < nq; ++q) {
    std::vector<double> row(p, 0.0);
    for (int k = 0; k < nq; ++k)
      for (int j = 0; j < p; ++j) row[j] += a.WQ[static_cast<size_t>(q) + static_cast<size_t>(k) * nq] * x(j, nh + k);
    rows.push_back(row);
  }
  if (!with_prior) return rows;
  for (int k = 0; k < a.npri; ++k) {
    std::vector<double> row(p);
    for (int j = 0; j < p; ++j) row[j] = a.PRM[static_cast<size_t>(j) + static_cast<size_t>(k) * p] * a.WP[k];
    rows.push_back(row);
  }
  for (int i = 0; i < a.nprf; ++i) {
    std::vector<double> row(p, 0.0);
    for (int k = 0; k < a.nprf; ++k) {
      // NIPR counts parameters from 1. An entry outside 1 to NPAR contributes nothing to the row.
      const int j = a.NIPR[k] - 1;
      if (j >= 0 && j < p) row[j] = a.WTPS[static_cast<size_t>(k) + static_cast<size_t>(i) * a.nprf];
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

Criteria criteria_of(const Residuals& r, bool with_prior) {
  const quelt::Arrays& a = r.a;
  Criteria c;
  c.n = with_prior ? a.ndat : a.nobs;
  c.p = a.npar;
  c.k = c.p + 1;
  // E is read from its start, so the prior equations are the entries after the first nobs and come
  // in only when n is ndat.
  for (int i = 0; i < c.n; ++i) c.SSWR += static_cast<double>(a.E[i]) * a.E[i];
  c.s2 = c.SSWR / c.n;

  // ln det(omega) = 2 ln |det S| for the weighting S, block by block.
  double lndet = 0;
  bool singular = false;
  const auto add_block = [&](const std::vector<float>& m, int n) {
    if (n <= 0) return;
    const std::optional<double> d = log_abs_det(square(m, n), n);
    if (d) lndet += 2 * *d;
    else singular = true;
  };
  for (int i = 0; i < a.nh; ++i) add_block({a.W[i]}, 1);
  add_block(a.WQ, a.nqt);
  if (with_prior) {
    for (int i = 0; i < a.npri; ++i) add_block({a.WP[i]}, 1);
    add_block(a.WTPS, a.nprf);
  }
  c.lndet_omega = lndet;

  // The count is tested first because with n = 0 the s2 above is no usable number. The likelihood
  // below is computed only when no reason was set here.
  if (c.n < 1 || c.p < 1) {
    c.undefined = "no observations or no parameters";
  } else if (singular) {
    c.undefined = "the weight matrix is singular (a weight is zero)";
  } else if (!(c.SSWR > 0) || !std::isfinite(c.SSWR)) {
    c.undefined =
        "the sum of squared weighted residuals is " + std::string(c.SSWR == 0 ? "zero" : "not a finite number");
  }
  const double n = c.n, k = c.k;
  if (c.undefined.empty()) {
    c.lnL = -0.5 * n * (std::log(2 * std::numbers::pi) + std::log(c.s2) + 1) + 0.5 * lndet;
    const double aic = -2 * c.lnL + 2 * k;
    c.value[0] = aic;
    // With n = 10 and k = 3 the correction is 2*3*4 / (10 - 3 - 1) = 4. At n = k + 1 the divisor
    // would be zero, and below that negative.
    if (n > k + 1) c.value[1] = aic + 2 * k * (k + 1) / (n - k - 1);
    else
      c.AICc_note =
          "AICc is undefined: n = " + std::to_string(c.n) + " is not larger than k + 1 = " + std::to_string(c.k + 1);
    c.value[2] = -2 * c.lnL + k * std::log(n);

    const std::vector<std::vector<double>> rows = weighted_rows(r, with_prior);
    std::vector<double> fisher(static_cast<size_t>(c.p) * c.p, 0.0);
    // Sums the outer products of the rows, giving X' omega X / s2 without forming omega itself.
    for (const std::vector<double>& row : rows)
      for (int j = 0; j < c.p; ++j)
        for (int i = 0; i < c.p; ++i)
          fisher[static_cast<size_t>(i) + static_cast<size_t>(j) * c.p] += row[i] * row[j] / c.s2;
    const std::optional<double> fd = log_abs_det(fisher, c.p);
    if (fd && std::isfinite(*fd)) {
      c.lndet_fisher = *fd;
      c.value[3] = -2 * c.lnL - c.p * std::log(2 * std::numbers::pi) + *fd;
    } else {
      c.KIC_note = "KIC is undefined: X' omega X is singular (the rows counted do not determine every parameter)";
    }
  } else {
    c.AICc_note = c.KIC_note = "undefined: " + c.undefined;
  }
  return c;
}

// Subtracting the smallest value before the exponential makes the best run contribute exactly 1.
// The sum is then at least 1 and cannot underflow to zero, however large the criteria are. Empty
// values stay empty at their own index, so results line up with the input.
Weights weights_of(const std::vector<std::optional<double>>& values) {
  Weights w;
  w.delta.resize(values.size());
  w.weight.resize(values.size());
  std::optional<double> best;
  for (const auto& v : values)
    if (v && (!best || *v < *best)) best = *v;
  if (!best) return w;
  double sum = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i]) {
      w.delta[i] = *values[i] - *best;
      sum += std::exp(-0.5 * *w.delta[i]);
    }
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i]) w.weight[i] = std::exp(-0.5 * *w.delta[i]) / sum;
  return w;
}

}  // namespace compare

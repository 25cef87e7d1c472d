/*
 * Decides which runs were fitted to the same data with the same weights, ranks those by a
 * criterion and averages their predictions. compare_runs sorts the runs into classes with
 * difference, which returns the first mismatch in words or an empty string, and keeps the largest
 * class as the ranked set. Deltas and weights are computed over that set, the table is sorted, and
 * average then combines the intervals of the ranked runs. That last step relies on the ranked runs
 * standing first in the table.
 */
#include "tools/compare/comparison.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

#include "common/input/findinp.hpp"

namespace compare {

namespace {

// A name with the blanks at both ends removed (names may be written right-justified).
std::string name12(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : tal::trimmed(s.substr(b));
}

// Compares bits, not values: 0 and -0 differ, while a NaN equals a NaN of the same bits, which ==
// would deny.
bool same(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

std::string value_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(v));
  return buf;
}

std::string where(const std::string& file, long line) { return file + " line " + std::to_string(line); }

// The first weight of a block that differs, in words; `line(i)` the line of value i.
template <class Line>
std::string weight_difference(const char* what, const std::vector<float>& wa, const std::vector<float>& wb,
                              const Residuals& a, const Residuals& b, Line line) {
  for (size_t i = 0; i < wa.size() && i < wb.size(); ++i)
    if (!same(wa[i], wb[i]))
      return std::string(what) + " " + std::to_string(i + 1) + " is " + value_text(wa[i]) + " in " +
             where(a.rs_name, line(a, i)) + " but " + value_text(wb[i]) + " in " + where(b.rs_name, line(b, i));
  return {};
}

}  // namespace

// The counts come first because the later loops and line numbers build on them: rows are indexed
// in both runs up to the count of `a`. The prior equations take part only when `with_prior` is
// set.
std::string difference(const Residuals& a, const Residuals& b, bool with_prior) {
  const quelt::Header &ha = a.h, &hb = b.h;
  const auto count = [&](const char* what, int va, int vb) -> std::string {
    if (va == vb) return {};
    return std::string(what) + " is " + std::to_string(va) + " in " + where(a.rs_name, 1) + " but " +
           std::to_string(vb) + " in " + where(b.rs_name, 1);
  };
  for (const std::string& s :
       {count("NOBS", ha.NOBS, hb.NOBS), count("NH", ha.NH, hb.NH), count("NQT", ha.NQT, hb.NQT)})
    if (!s.empty()) return s;
  if (with_prior)
    for (const std::string& s : {count("NPRI", ha.NPRI, hb.NPRI), count("NPRF", ha.NPRF, hb.NPRF)})
      if (!s.empty()) return s;
  const int n = with_prior ? a.a.ndat : a.a.nobs;
  for (int i = 0; i < n; ++i)
    if (name12(a.a.DID[i]) != name12(b.a.DID[i]))
      return "row " + std::to_string(i + 1) + " is " + name12(a.a.DID[i]) + " in " + where(a.ws_name, a.ws_first + i) +
             " but " + name12(b.a.DID[i]) + " in " + where(b.ws_name, b.ws_first + i);
  // Sixteen values a line in R4 and R5, each row of R5 on lines of its own.
  std::string d = weight_difference("the weight W**.5 of head", a.a.W, b.a.W, a, b,
                                    [](const Residuals& r, size_t i) { return r.r4_line + static_cast<long>(i / 16); });
  if (!d.empty()) return d;
  // Turns an index into a matrix stored by columns into the line of a file written by rows. With n
  // = 20 and 16 a line, a row takes (20 + 15) / 16 = 2 lines; index 343 is row 3, column 17 (from
  // 0), so its line is first + 3 * 2 + 17 / 16 = first + 7.
  const auto row_line = [](long first, int n, int per_line) {
    return [first, n, per_line](const Residuals&, size_t at) {
      const long row = static_cast<long>(at % n), col = static_cast<long>(at / n);
      return first + row * ((n + per_line - 1) / per_line) + col / per_line;
    };
  };
  const auto wq_line = [&](const Residuals& r, size_t at) { return row_line(r.r5_line, r.h.NQT, 16)(r, at); };
  d = weight_difference("the element (by columns) of WQ", a.a.WQ, b.a.WQ, a, b, wq_line);
  if (!d.empty() || !with_prior) return d;
  // WP is the last value of each prior equation's group of NPAR + 1, eight a line.
  const auto wp_line = [](const Residuals& r, size_t i) {
    // Lines per group, rounded up. With NPAR = 8 a group has 9 values on 2 lines, so the WP of the
    // second equation (i = 1) is on r7_line + 2 + 1.
    const long per = (r.h.NPAR + 1 + 7) / 8;
    return r.r7_line + static_cast<long>(i) * per + per - 1;
  };
  d = weight_difference("the weight WP**.5 of prior equation", a.a.WP, b.a.WP, a, b, wp_line);
  if (!d.empty()) return d;
  const auto wtps_line = [&](const Residuals& r, size_t at) { return row_line(r.r8b_line, r.h.NPRF, 8)(r, at); };
  return weight_difference("the element (by columns) of WTPS", a.a.WTPS, b.a.WTPS, a, b, wtps_line);
}

namespace {

// s = sqrt(z' COV z) of interval g of a run.
double linear_sd(const Residuals& r, const vinta::Intervals& v, int g) {
  const int p = r.a.npar;
  // Z holds one column of npar values per interval, and COV is npar by npar. The sum is kept in
  // double although Z is single precision.
  double s = 0;
  for (int j = 0; j < p; ++j)
    for (int i = 0; i < p; ++i)
      s += static_cast<double>(v.Z[static_cast<size_t>(i) + static_cast<size_t>(g) * p]) *
           r.a.COV[static_cast<size_t>(i) + static_cast<size_t>(j) * p] *
           static_cast<double>(v.Z[static_cast<size_t>(j) + static_cast<size_t>(g) * p]);
  return std::sqrt(s);
}

// Needs c.runs sorted and c.ranked set, since it reads the first c.ranked entries and stores their
// positions. Runs without a weight for the chosen criterion are passed over.
void average(Comparison& c) {
  const int crit = static_cast<int>(c.options.criterion);
  // The intervals in the order in which the ranked runs first name them.
  std::vector<std::string> order;
  // The map sorts by name, so `order` keeps the order of first appearance for the output.
  std::map<std::string, std::vector<RunPrediction>> held;
  for (size_t i = 0; i < c.ranked; ++i) {
    const RunResult& r = c.runs[i];
    if (!r.weight[crit]) continue;
    const Intervals& iv = r.run->intervals;
    if (!iv.present) {
      c.notes.push_back(r.run->name.given + ": no predictions (" + iv.note + ")");
      continue;
    }
    for (int g = 0; g < iv.v.NOINT; ++g) {
      const std::string name = name12(iv.v.GNAM[g]);
      RunPrediction p;
      p.run = i;
      p.value = iv.v.GOPT[g];
      p.sd = linear_sd(*r.run->residuals, iv.v, g);
      p.CC = iv.v.CC[g];
      // CC multiplies the variance, so the standard deviation grows by its root: CC = 4 doubles
      // it. Values 0 and 1 leave it as it is.
      if (p.CC != 0 && p.CC != 1) {
        p.sd *= std::sqrt(p.CC);
        p.widened = true;
      }
      p.weight = *r.weight[crit];
      // Must come before held[name], which creates the entry.
      if (!held.count(name)) order.push_back(name);
      held[name].push_back(p);
    }
  }
  for (const std::string& name : order) {
    std::vector<RunPrediction>& ps = held[name];
    if (ps.size() < 2) {
      c.notes.push_back(name + " is held by one ranked run only (" + c.runs[ps[0].run].run->name.given +
                        "): not averaged");
      continue;
    }
    Averaged a;
    a.name = name;
    // The weights were shared out over the whole ranked set, but an interval may be missing from
    // some runs, so they are scaled to add up to 1 among its holders. Weights 0.6 and 0.2 become
    // 0.75 and 0.25, and values 10 and 14 average to 11.
    double sum = 0;
    for (const RunPrediction& p : ps) sum += p.weight;
    for (RunPrediction& p : ps) {
      p.weight /= sum;
      a.value += p.weight * p.value;
    }
    // A loop of its own, because it needs the finished average. Each run adds its own spread and
    // its distance from the average: with values 10 and 14, weights 0.75 and 0.25 and deviations 0
    // and 4, this gives 0.75 * 1 + 0.25 * 5 = 2, and limits of 11 - 3.92 and 11 + 3.92.
    for (const RunPrediction& p : ps)
      a.sd += p.weight * std::sqrt(p.sd * p.sd + (p.value - a.value) * (p.value - a.value));
    a.lower = a.value - 1.96 * a.sd;
    a.upper = a.value + 1.96 * a.sd;
    a.runs = ps;
    c.averaged.push_back(a);
  }
}

}  // namespace

Comparison compare_runs(const std::vector<Run>& runs, const Options& o) {
  Comparison c;
  c.options = o;
  std::vector<RunResult> all(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    // The result points into `runs`, so the caller's vector must outlive it and must not be
    // resized.
    all[i].run = &runs[i];
    if (runs[i].residuals) all[i].criteria = criteria_of(*runs[i].residuals, o.with_prior);
    else all[i].difference = "no criteria: " + runs[i].unread;
  }
  // Classes of comparable runs, each named by its first run.
  std::vector<int> cls(runs.size(), -1);
  // Counted at the index of the first run of a class. If only the second and fourth of four runs
  // agree, cls is 0, 1, 2, 1 and size is 1, 2, 1, 0.
  std::vector<size_t> size(runs.size(), 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].residuals) continue;
    // Only the first run of a class, where cls[j] == j, is compared; the search ends at the first
    // match.
    for (size_t j = 0; j < i && cls[i] < 0; ++j)
      if (cls[j] == static_cast<int>(j) && difference(*runs[j].residuals, *runs[i].residuals, o.with_prior).empty())
        cls[i] = static_cast<int>(j);
    if (cls[i] < 0) cls[i] = static_cast<int>(i);
    ++size[cls[i]];
  }
  // The strict comparison gives a tie to the class that was named first.
  size_t best = 0;
  for (size_t i = 0; i < runs.size(); ++i)
    if (size[i] > size[best]) best = i;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].residuals) continue;
    if (cls[i] == static_cast<int>(best)) all[i].comparable = true;
    else all[i].difference = difference(*runs[best].residuals, *runs[i].residuals, o.with_prior);
  }
  // A run alone in its class has nothing to be ranked against, so the ranked set is left empty.
  if (size[best] < 2) {
    for (RunResult& r : all)
      if (r.comparable) r.comparable = false;
  }

  // Delta and weights over the ranked set.
  std::vector<size_t> ranked;
  // These are positions in `all` before the sort, so deltas and weights must be stored through
  // them before the order changes.
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].comparable) ranked.push_back(i);
  for (Criterion k : kCriteria) {
    std::vector<std::optional<double>> v;
    for (size_t i : ranked) v.push_back((*all[i].criteria)[k]);
    const Weights w = weights_of(v);
    for (size_t m = 0; m < ranked.size(); ++m) {
      all[ranked[m]].delta[static_cast<int>(k)] = w.delta[m];
      all[ranked[m]].weight[static_cast<int>(k)] = w.weight[m];
    }
  }

  // The table: the ranked runs by the criterion (undefined last), then the
  // others in the order given.
  const int crit = static_cast<int>(o.criterion);
  // Stable, so equal values, undefined values and the runs that are not comparable each keep the
  // order given.
  std::stable_sort(all.begin(), all.end(), [&](const RunResult& a, const RunResult& b) {
    if (a.comparable != b.comparable) return a.comparable;
    if (!a.comparable) return false;
    const auto &va = a.criteria->value[crit], &vb = b.criteria->value[crit];
    if (va.has_value() != vb.has_value()) return va.has_value();
    return va && *va < *vb;
  });
  c.runs = std::move(all);
  c.ranked = ranked.size();
  average(c);
  return c;
}

}  // namespace compare

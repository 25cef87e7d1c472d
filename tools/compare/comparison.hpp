#pragma once
/*
 * The comparison of a set of runs: which runs were fitted to the same
 * observations with the same weights, their criteria, Delta and weights, the
 * order of the table, and the model-averaged predictions.
 *
 * Comparable: the same names of the rows counted, in the same order, and the
 * same weights as read (W and WQ of OUTNAM._rs; with the prior equations
 * counted, WP and WTPS too). The runs fall into classes of comparable runs;
 * the largest is ranked (of equal ones, the one holding the earliest run).
 *
 * Model averaging (Burnham and Anderson 2002) of an interval of OUTNAM._b3
 * that two or more ranked runs hold, with g_i its value at the optimum, z_i
 * its sensitivities, s_i = sqrt(z_i' COV_i z_i) (times sqrt(CC_i) where the
 * run gives a correction factor other than 1), and w_i the runs' weights
 * under the chosen criterion renormalized over the runs that hold it:
 *
 *   g  = sum_i w_i g_i
 *   sd = sum_i w_i sqrt(s_i^2 + (g_i - g)^2)     (the unconditional standard error)
 *
 * and the averaged interval g -+ 1.96 sd.
 */

#include <optional>
#include <string>
#include <vector>

#include "tools/compare/criteria.hpp"
#include "tools/compare/runs.hpp"

namespace compare {

struct Options {
  Criterion criterion = Criterion::AICc;
  bool with_prior = false;
};

struct RunResult {
  const Run* run = nullptr;
  std::optional<Criteria> criteria;                    // empty when the residual data sets could not be used
  bool comparable = false;                             // in the ranked set
  std::string difference;                              // why not: what differs from the ranked set, or why unread
  std::array<std::optional<double>, 4> delta, weight;  // by Criterion, ranked runs only
};

struct RunPrediction {
  size_t run = 0;  // index into Comparison::runs
  double value = 0, sd = 0, weight = 0;
  bool widened = false;  // s_i widened by sqrt(CC)
  double CC = 0;
};

struct Averaged {
  std::string name;
  double value = 0, sd = 0, lower = 0, upper = 0;
  std::vector<RunPrediction> runs;
};

struct Comparison {
  Options options;
  std::vector<RunResult> runs;  // in table order: ranked by the criterion, then the rest
  size_t ranked = 0;            // the number of runs in the ranked set
  std::vector<Averaged> averaged;
  std::vector<std::string> notes;  // on the predictions left out
};

// What differs between two runs' rows, for the page: empty when comparable.
std::string difference(const Residuals& a, const Residuals& b, bool with_prior);

// The comparison of the runs as read. Throws nothing; a set without two
// comparable runs has ranked < 2 (the caller stops).
Comparison compare_runs(const std::vector<Run>& runs, const Options& o);

}  // namespace compare

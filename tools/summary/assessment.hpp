#pragma once
/*
 * What the summary decides about a model run, in one place: the state of
 * each of the three analyses, one verdict per question with its level, the
 * consistency checks that failed, and the numbers the verdicts rest on. The
 * page, the console lines and OUTNAM-summary.json are all written from it.
 *
 * The levels and their rules (the user's guide, "Reading the results"):
 *
 *   fit          good: |EM| and |SLP| each within 2 standard deviations under
 *                the model (from s^2 (I - H)) and QINT at most 0.01 SSWR;
 *                uncertain: EM or SLP between 2 and 3; bad: beyond 3, or QINT
 *                above 0.01 SSWR; none: the residual analysis not found.
 *   normality    good: PROB above 0.05; bad: PROB at most 0.05; none: NSETS
 *                below 20, or not found.
 *   outliers     good: no Bonferroni p below 0.10; uncertain: one from 0.05 to
 *                0.10; bad: one below 0.05; none: not found.
 *   nonlinearity good: M below 0.09/(F CR); bad: M above 1/(F CR); uncertain
 *                between; none: not found (CR = 1 without drumel-2k's report).
 *   correction   good: every factor (CR, CC, CP) at most 1.1; uncertain: the
 *                largest from 1.1 to 2; bad: above 2; none: not found.
 *   consistency  good: no check fails; bad: a check fails.
 */

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/runtime/output_units.hpp"

namespace summary {

struct Summary;

// The state of an analysis: its report found and belonging to the data sets
// beside it; missing (a data set or the report is not there); stale (the
// report belongs to other data sets); failed (the report holds its program's
// error stop or ends before its results).
enum class AnalysisState { Found, Missing, Stale, Failed };
struct AnalysisStatus {
  AnalysisState state = AnalysisState::Missing;
  std::string report;  // the report's file name
  std::string reason;  // empty when found
  bool by_model_run = false;  // missing: a data set that the model run writes
};

enum class Level { Good, Uncertain, Bad, None };

struct Verdict {
  Level level = Level::None;
  std::string text;       // one sentence
  std::string next_step;  // what to do next, or empty
};

// A residual named by the outlier verdict.
struct Outlier {
  std::string name;
  double t = 0;           // externally studentized residual
  double bonferroni = 0;  // its Bonferroni p
};

struct Verdicts {
  Verdict fit, normality, outliers, nonlinearity, correction, consistency;
  std::vector<Outlier> outlier_names;  // Bonferroni p below 0.05
};

// A consistency finding: id one of "stale", "varc-mismatch",
// "leverage-above-one", "samples-off-region", "too-few-sets".
struct Check {
  std::string id, text;
};

// The numbers the verdicts rest on, at full precision (a value read from a
// report is the value of its printed text); empty where not computed.
struct Numbers {
  std::optional<double> EM, SLP, QINT, SSWR, CED, PROB, NSETS, lower5, lower10, M, N, F, BNT, BNI, CR, NPAR, NDAT,
      VARC;
  // Besides those: the standard deviations of EM and SLP under the model, the
  // thresholds in force for M, where the samples lie (SUMQL / (p s^2 F)), the
  // nonlinearity data sets' CFR, the largest correction factor.
  std::optional<double> sd_EM, sd_SLP, linear_below, nonlinear_above, placement, CFR, largest_factor;
  bool CR_from_EC = false;  // CR is drumel-2k's CRB (no covariance matrix)
};

struct Assessment {
  std::string prefix;           // OUTNAM, trailing blanks removed
  std::string program_version;  // of talvern-summary
  AnalysisStatus residuals, nonlinearity, correction;
  Verdicts verdicts;
  std::vector<Check> checks;
  Numbers numbers;
};

// The questions of the box "At a glance", in order, each with its verdict.
struct Question {
  const char* key;    // "fit", "normality", ... as in the JSON
  const char* label;  // the question in a few words
  const Verdict* verdict;
};
std::vector<Question> questions(const Assessment& a);

// The words of a level: "good", "uncertain", "bad", "none".
const char* level_name(Level l);
// As the page and the console say it: "good", "uncertain", "bad", "cannot judge".
const char* level_words(Level l);
// "found", "missing", "stale", "failed".
const char* state_name(AnalysisState s);

// The assessment of what was read of a run.
Assessment assess(const Summary& s);

// Reads whatever of the three analyses exist for the output prefix OUTNAM
// (as the summary does, writing nothing) and assesses the run. A failed read
// throws tal::InputError; a data set that its program rejects stops as there
// (tal::StopRequest). Messages that the readers write go to `console`.
Assessment assess_run(const std::string& outnam, tal::Console& console);

// The "schema", "prefix", "program_version", "analyses", "verdicts",
// "checks" and "numbers" of OUTNAM-summary.json.
nlohmann::json to_json(const Assessment& a);

// The JSON file's name for a prefix: OUTNAM-summary.json.
std::string json_file_name(const std::string& prefix);
// Writes the JSON under a temporary name in the target folder and renames;
// a failure is a failed write (tal::InputError naming the file).
void write_json(const Assessment& a, const std::string& path);

}  // namespace summary

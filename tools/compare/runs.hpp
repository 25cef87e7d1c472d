#pragma once
// The model runs that talvern-compare ranks: what it reads of each, through
// the programs' own readers (quelt2-2k's for OUTNAM._rs and OUTNAM._ws,
// vinta2-2k's for OUTNAM._b3), and the summary's assessment of the run's
// three analyses.
//
// A run that cannot be read (a data set missing, a failed read, a data set
// that its program rejects) keeps its name and the reason, and is shown with
// it: it is never dropped.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quelt/datasets.hpp"
#include "vinta/datasets.hpp"

namespace compare {

// A run as the user named it: a NAME file or an output prefix.
struct RunName {
  std::string given;   // as on the command line or in the list
  std::string outnam;  // the output prefix, with the NAME file's folder
};

// What a run's residual data sets hold, for the criteria and the
// comparison of the observations.
struct Residuals {
  quelt::Header h;
  quelt::Arrays a;  // DID, E and the records R2 to R8 as read
  std::string rs_name, ws_name;
  // First line of each record group in OUTNAM._rs (0 when absent): R4,
  // R5, R7 and R8b; each group of R5, R7 and R8b starts on a new line.
  long r4_line = 0, r5_line = 0, r7_line = 0, r8b_line = 0;
  long ws_first = 1;  // line of the first weighted residual in OUTNAM._ws
};

// The intervals of OUTNAM._b3 with the run's own covariance matrix.
struct Intervals {
  bool present = false;
  std::string b3_name, note;  // note: why there are none
  vinta::Intervals v;         // CC below 1.0E-10 set to 0, as vinta2-2k does
};

// The state and verdicts of the run's analyses, as the summary gives them
// (its "analyses" and "verdicts"), and the at-a-glance levels and numbers.
struct Glance {
  nlohmann::json analyses, verdicts;
  std::string residuals = "missing", nonlinearity = "missing", correction = "missing";
  std::string fit = "none", normality = "none", outliers = "none", nonlinearity_level = "none",
              correction_level = "none";
  std::optional<double> PROB, M, CR;
  std::optional<int> outlier_count;
};

struct Run {
  RunName name;
  std::optional<Residuals> residuals;  // empty: see `unread`
  std::string unread;                  // why the residual data sets could not be used
  Intervals intervals;
  Glance glance;
};

// Reads one run; never throws for bad input (the run keeps the reason).
// Lines the readers write go to `messages`.
Run read_run(const RunName& name, std::string& messages);

// Reads every run, on up to `threads` threads; the result, and the readers'
// warnings on standard error, are in the order given and do not depend on the
// count.
std::vector<Run> read_runs(const std::vector<RunName>& names, int threads);

}  // namespace compare

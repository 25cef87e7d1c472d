#pragma once
// The summary page: one self-contained HTML document (inline CSS and SVG,
// no script, no outside file) with a section for each of the three
// analyses, its numbers beside what they should be, the verdicts with
// their rules, and the pictures.
//
// Every number the page shows stands in an element whose id names it; a
// number the summary computed carries its full precision in data-value.

#include <optional>
#include <string>
#include <vector>

#include "tools/diagnostics/influence.hpp"
#include "tools/summary/measures.hpp"
#include "tools/summary/reports.hpp"

namespace summary {

// What was found of an analysis.
struct ReportStatus {
  // Failed: the report ends with its program's error stop.
  enum State { Present, Missing, Stale, Failed };
  State state = Missing;
  std::string report;  // the report's file name
  std::string reason;  // for Missing and Stale: what is missing or differs
  // Who writes what is missing: the model run (a data set is missing), not
  // the program of the analysis.
  bool by_model_run = false;
};

struct ResidualSection {
  ReportStatus found;
  ResidualReport report;
  int nsets = 0;
  std::optional<LowerPoints> lower;            // from OUTNAM._ce
  std::string lower_note;                      // why there are no lower points
  std::string probability_svg, residuals_svg;  // quelt2-plot's pictures, or empty
  std::string pictures_note;
  std::optional<diag::Influence> influence;
  std::string influence_csv;   // the file name of the table, beside the page
  FitDeviations fit;           // the standard deviations of EM and SLP
  std::optional<double> SSWR;  // the sum of squared weighted residuals of ._ws
};

struct NonlinearitySection {
  ReportStatus found;
  NonlinearityReport report;
  float CFR = 0;
  std::optional<RegionMeasures> measures;
  std::string measures_note;  // why M and N are not there
};

struct CorrectionSection {
  ReportStatus found;
  CorrectionReport report;
};

struct Summary {
  std::string prefix;  // OUTNAM, trailing blanks removed
  std::string outnam;  // OUTNAM as the prefix search gave it
  ResidualSection residuals;
  NonlinearitySection nonlinearity;
  CorrectionSection correction;
};

// A number for the page: five significant digits, as the reports print
// them (for example 0.12346E-01, 39.508, NaN).
std::string five_digit_text(double v);

// The verdict texts, for the page and its tests.
const char* linearity_words(Linearity l);

struct Assessment;
// The page, with the assessment of the same summary (assess(s)).
std::string summary_page(const Summary& s, const Assessment& a);

}  // namespace summary

/*
 * Runs the summary's assessment on one output prefix and reduces it to the states, levels and few
 * numbers that the comparison shows. Console lines are caught in a string and handed back, on
 * success and on failure alike. A file error or a stop does not end the comparison: failed builds
 * a Glance of the same JSON shape with every analysis marked as failed.
 */
#include "tools/compare/glance.hpp"

#include <sstream>

#include "common/runtime/errors.hpp"
#include "tools/summary/assessment.hpp"

namespace compare {

namespace {

// Every analysis failed, for a run that the summary could not read.
Glance failed(const std::string& reason) {
  // The keys under analyses and verdicts are set here by hand, so that a reader of the JSON finds
  // an entry for each analysis and verdict of an unread run too. The numbers stay unset.
  Glance g;
  g.residuals = g.nonlinearity = g.correction = "failed";
  const nlohmann::json state{{"state", "failed"}, {"reason", reason}, {"report", ""}};
  g.analyses = {{"residuals", state}, {"nonlinearity", state}, {"correction", state}};
  const nlohmann::json none{{"level", "none"}, {"text", "The run could not be read: " + reason}, {"next_step", ""}};
  g.verdicts = {{"fit", none},          {"normality", none},  {"outliers", none},
                {"nonlinearity", none}, {"correction", none}, {"consistency", none}};
  return g;
}

}  // namespace

Glance glance_of(const std::string& outnam, std::string& messages) {
  std::ostringstream text;
  tal::ConsoleUnit out(text);
  std::istringstream none;
  tal::Console console{out, none};
  summary::Assessment a;
  try {
    a = summary::assess_run(outnam, console);
  } catch (const tal::FileError& e) {
    messages = text.str();
    return failed(e.what());
  } catch (const tal::StopRequest& s) {
    messages = text.str();
    // A stop may carry no message, and the fixed text then serves as the reason.
    return failed(s.has_message ? s.message : "a data set was rejected");
  }
  messages = text.str();
  const nlohmann::json j = summary::to_json(a);
  Glance g;
  g.analyses = j["analyses"];
  g.verdicts = j["verdicts"];
  g.residuals = summary::state_name(a.residuals.state);
  g.nonlinearity = summary::state_name(a.nonlinearity.state);
  g.correction = summary::state_name(a.correction.state);
  const summary::Verdicts& v = a.verdicts;
  g.fit = summary::level_name(v.fit.level);
  g.normality = summary::level_name(v.normality.level);
  g.outliers = summary::level_name(v.outliers.level);
  g.nonlinearity_level = summary::level_name(v.nonlinearity.level);
  g.correction_level = summary::level_name(v.correction.level);
  g.PROB = a.numbers.PROB;
  g.M = a.numbers.M;
  g.CR = a.numbers.CR;
  // The count is set only when outliers were judged. Without this test, "cannot judge" would look
  // like a count of zero.
  if (v.outliers.level != summary::Level::None) g.outlier_count = static_cast<int>(v.outlier_names.size());
  return g;
}

}  // namespace compare

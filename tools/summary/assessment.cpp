/*
 * Turns the collected results of three analyses into an Assessment: a status for each analysis,
 * the numbers read, six verdicts in words with a next step where one helps, and a list of failed
 * consistency checks. assess() is the entry: it gathers the numbers and marks reports that break
 * off as failed, then lets each assess_ function fill one verdict. Order matters, since the
 * nonlinearity limits need CR and the consistency verdict needs the checks. The result can then be
 * listed as questions or written as JSON.
 */
#include "tools/summary/assessment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/input/findinp.hpp"
#include "common/runtime/output_file.hpp"
#include "tools/summary/page.hpp"

namespace summary {

namespace {

// The thresholds of the rules, each in one place.
constexpr double kFitGood = 2, kFitBad = 3;                     // standard deviations of EM and SLP
constexpr double kQintShare = 0.01;                             // QINT against SSWR
constexpr double kProbLevel = 0.05;                             // PROB at most it: bad
constexpr int kFewestSets = 20;                                 // below: no normality verdict
constexpr int kEnoughSets = 100;                                // below: the verdict is noted
constexpr double kOutlierBad = 0.05, kOutlierUncertain = 0.10;  // Bonferroni p
constexpr double kLinear = 0.09, kNonlinear = 1;                // M F CR against them
// Limits on the factor itself, not on the widening of an interval, which goes with the square
// root: 1.1 widens by about 5 %, 2 by about 41 %.
constexpr double kFactorGood = 1.1, kFactorBad = 2;
constexpr double kNoFactor = 1.0E-10;    // CFR below it is not given
constexpr double kVarcTolerance = 0.01;  // relative, VARC against SSWR/(n - p)
constexpr double kLeverageOne = 1 + 1e-6;

// The number a report's printed value stands for, read from its text at
// full precision; empty for a field of asterisks or a missing value.
std::optional<double> number(const Field& f) {
  // The text is preferred to the stored value so that limits hold at their edge: 0.50000E-01
  // parses to the same double as the literal 0.05, so a test for at most 0.05 is true for it.
  if (!f) return std::nullopt;
  const std::string& t = f->text;
  // Fortran fills a field with asterisks when the number does not fit; such a field counts as
  // absent, not as zero.
  if (t.empty() || t.find('*') != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str()) return static_cast<double>(f->value);
  return v;
}

std::string g(double v) { return five_digit_text(v); }

AnalysisStatus status_of(const ReportStatus& f) {
  AnalysisStatus s;
  s.report = f.report;
  s.reason = f.reason;
  s.by_model_run = f.by_model_run;
  if (f.state == ReportStatus::Present) s.state = AnalysisState::Found;
  else if (f.state == ReportStatus::Stale) s.state = AnalysisState::Stale;
  else if (f.state == ReportStatus::Failed) s.state = AnalysisState::Failed;
  else s.state = AnalysisState::Missing;
  return s;
}

// Overrides the status once a report proves incomplete. Numbers already copied are kept, so the
// residual and nonlinearity verdicts can still use them.
void failed(AnalysisStatus& s, const std::string& why) {
  s.state = AnalysisState::Failed;
  s.reason = why;
}

// The verdict for an analysis that gives nothing to judge. Any state but Stale and Failed reads as
// missing. The next step depends on who must act: the model run if it has to write a data set,
// otherwise the analysis program.
Verdict not_found(const AnalysisStatus& s, const std::string& what, const std::string& program,
                  const std::string& prefix) {
  Verdict v;
  v.level = Level::None;
  const std::string how = s.state == AnalysisState::Stale    ? "is stale (" + s.reason + ")"
                          : s.state == AnalysisState::Failed ? "failed (" + s.reason + ")"
                                                             : "is missing (" + s.reason + ")";
  v.text = "the " + what + " " + how + ".";
  if (s.by_model_run) {
    // The name is cut out of the reason, which must hold the words "data set NAME is not there"
    // when by_model_run is set; 9 is the length of "data set ". In "data set abc._ws is not there"
    // the end phrase starts at 16, so 16 - 0 - 9 = 7 characters are taken: abc._ws.
    const std::string name = s.reason.substr(s.reason.find("data set ") + 9,
                                             s.reason.find(" is not there") - s.reason.find("data set ") - 9);
    v.next_step =
        "The model run writes " + name + ": run it again so that it writes it, then " + program + " and this summary.";
  } else {
    v.next_step = "Run " + program + " with the model's NAME file (" + prefix +
                  ".nam) in this folder, then this "
                  "summary again.";
  }
  return v;
}

// Judges EM and SLP by their distance from 0 in standard deviations, and QINT by its share of
// SSWR. A Failed analysis is let through, because a report that broke off late can still hold all
// three.
void assess_fit(const Summary& s, Assessment& a) {
  Verdict& v = a.verdicts.fit;
  const Numbers& n = a.numbers;
  if (a.residuals.state != AnalysisState::Found && a.residuals.state != AnalysisState::Failed) {
    v = not_found(a.residuals, "residual analysis", "quelt2-2k", s.prefix);
    return;
  }
  if (!n.EM || !n.SLP || !n.QINT || !n.SSWR || !n.sd_EM || !n.sd_SLP) {
    v.level = Level::None;
    v.text = "EM, SLP, QINT or their standard deviations under the model are not there.";
    v.next_step = "Run quelt2-2k again and let it finish.";
    return;
  }
  // The worse of the two decides. EM = -0.5 with a standard deviation of 0.2 is 2.5 off; with SLP
  // only 1 off, z is 2.5 and the verdict Uncertain, provided QINT passes.
  const double zem = std::fabs(*n.EM) / *n.sd_EM, zslp = std::fabs(*n.SLP) / *n.sd_SLP;
  const double z = std::max(zem, zslp);
  const bool qint_bad = *n.QINT > kQintShare * *n.SSWR;
  const std::string zs = "EM is " + g(zem) + " and SLP " + g(zslp) + " standard deviations from 0";
  // QINT comes first and overrides z. With SSWR = 200 the limit is 2: QINT = 2 passes, 2.1 is Bad
  // however small z is.
  if (qint_bad) {
    v.level = Level::Bad;
    v.text = "QINT = " + g(*n.QINT) + " is above 0.01 SSWR = " + g(kQintShare * *n.SSWR) +
             ": the regression did not end at a stationary point (the normal equations do not hold); " + zs + ".";
    v.next_step = "Run the regression on until it converges, write the data sets again and run the analyses again.";
  } else if (z > kFitBad) {
    v.level = Level::Bad;
    v.text = zs + " (beyond 3): the fit is biased.";
    v.next_step =
        "Look at the weighted-residual plot for an offset or a trend; review the model's structure, the "
        "boundary conditions and the weights.";
  } else if (z > kFitGood) {
    v.level = Level::Uncertain;
    v.text = zs + " (between 2 and 3): perhaps a bias of the fit.";
    v.next_step = "Look at the weighted-residual plot for an offset or a trend.";
  } else {
    v.level = Level::Good;
    v.text = zs +
             " (within 2) and QINT is at most 0.01 SSWR: no sign of bias, and the regression ended at a "
             "stationary point (the normal equations hold).";
  }
}

// Judges PROB, but only when there are enough simulated sets for a 5 % test: below 20 there is no
// verdict, from 20 to 99 there is one with a caution added, from 100 on it stands without.
void assess_normality(const Summary& s, Assessment& a) {
  Verdict& v = a.verdicts.normality;
  const Numbers& n = a.numbers;
  if (a.residuals.state != AnalysisState::Found && a.residuals.state != AnalysisState::Failed) {
    v = not_found(a.residuals, "residual analysis", "quelt2-2k", s.prefix);
    return;
  }
  // Taken from the section, since n.NSETS is filled only for a Found analysis and one that was
  // Failed from the start gets here too.
  const int nsets = s.residuals.nsets;
  if (nsets < kFewestSets) {
    v.level = Level::None;
    v.text =
        "too few simulated sets to test at 5 %; give NSETS of 100 or more (NSETS = " + std::to_string(nsets) + ").";
    v.next_step = "Give NSETS of 100 or more in " + s.prefix + "._rs and run quelt2-2k again.";
    return;
  }
  // A NaN would fail the comparison below and end up as Good, so it is treated as a missing value.
  if (!n.PROB || std::isnan(*n.PROB)) {
    v.level = Level::None;
    v.text = "PROB is not in the report.";
    v.next_step = "Run quelt2-2k again and let it finish.";
    return;
  }
  const std::string prob = s.residuals.report.PROB ? s.residuals.report.PROB->text : g(*n.PROB);
  // PROB as the report prints it: 0.50000E-01 is 0.05 and counts as at most 0.05.
  if (*n.PROB <= kProbLevel) {
    v.level = Level::Bad;
    v.text = "PROB = " + prob +
             " is at most 0.05: CED is lower than in 95 % of the sets simulated with normal errors "
             "and the assumed weighting: the weighted residuals are unlikely to come from normal errors with these "
             "weights; outliers, wrong weights, correlated errors or nonlinearity can cause it.";
    v.next_step = "Look at the outliers, the normal probability plot and the weights.";
  } else {
    v.level = Level::Good;
    v.text = "PROB = " + prob + " is above 0.05: no evidence against normal errors with the assumed weighting.";
  }
  // Added to a Good and a Bad verdict alike. With 50 sets PROB moves in steps of 1/50 = 0.02,
  // coarse against a limit of 0.05.
  if (nsets < kEnoughSets) {
    v.text +=
        " PROB resolves only 1/NSETS, and with few sets the test rejects somewhat too often (each set is part "
        "of the mean it is correlated with); give NSETS of 100 or more.";
    if (v.next_step.empty()) v.next_step = "Give NSETS of 100 or more in " + s.prefix + "._rs and run quelt2-2k again.";
  }
}

// Collects the residuals whose Bonferroni p is below 0.05 and judges by them, or by the smallest p
// when none is collected. It appends to outlier_names, which must therefore be empty on entry.
void assess_outliers(const Summary& s, Assessment& a) {
  Verdict& v = a.verdicts.outliers;
  if ((a.residuals.state != AnalysisState::Found && a.residuals.state != AnalysisState::Failed) ||
      !s.residuals.influence) {
    v = not_found(a.residuals, "residual analysis", "quelt2-2k", s.prefix);
    return;
  }
  const diag::Influence& inf = *s.residuals.influence;
  // An index, not a value, since the text also needs the name of the row. It stays empty when no
  // row has a p; on a tie the earlier row is kept.
  std::optional<size_t> smallest;
  for (size_t i = 0; i < inf.rows.size(); ++i) {
    const diag::ResidualInfluence& r = inf.rows[i];
    if (!r.bonferroni) continue;
    if (!smallest || *r.bonferroni < *inf.rows[*smallest].bonferroni) smallest = i;
    if (*r.bonferroni < kOutlierBad && r.rstudent)
      a.verdicts.outlier_names.push_back({r.name, *r.rstudent, *r.bonferroni});
  }
  if (!smallest) {
    v.level = Level::None;
    v.text = "no residual has a Bonferroni p" + (inf.note.empty() ? std::string() : " (" + inf.note + ")") + ".";
    return;
  }
  const diag::ResidualInfluence& m = inf.rows[*smallest];
  if (!a.verdicts.outlier_names.empty()) {
    v.level = Level::Bad;
    const size_t k = a.verdicts.outlier_names.size();
    v.text = std::string(k == 1 ? "One residual is an outlier" : std::to_string(k) + " residuals are outliers") +
             " by the Bonferroni test at 0.05: ";
    for (size_t i = 0; i < k; ++i) {
      const Outlier& o = a.verdicts.outlier_names[i];
      v.text += (i ? ", " : "") + o.name + " (t = " + g(o.t) + ", Bonferroni p = " + g(o.bonferroni) + ")";
    }
    v.text += ".";
    v.next_step =
        "Check these observations (the value, its location and time, the model near it) before anything "
        "else; an outlier also lowers PROB.";
  } else if (*m.bonferroni < kOutlierUncertain) {
    v.level = Level::Uncertain;
    v.text = "No Bonferroni p below 0.05, but " + m.name + " has " + g(*m.bonferroni) +
             " (from 0.05 to 0.10): a possible outlier.";
    v.next_step = "Check the observation " + m.name + ".";
  } else {
    v.level = Level::Good;
    v.text = "No residual is an outlier: every Bonferroni p is 0.10 or more (the smallest " + g(*m.bonferroni) + ", " +
             m.name + ").";
  }
}

// Places M against the two limits computed in assess(). Like the residual verdicts it accepts a
// Failed analysis, since M comes from the measures and may be there although the report is cut
// short.
void assess_nonlinearity(const Summary& s, Assessment& a) {
  Verdict& v = a.verdicts.nonlinearity;
  const Numbers& n = a.numbers;
  if (a.nonlinearity.state != AnalysisState::Found && a.nonlinearity.state != AnalysisState::Failed) {
    v = not_found(a.nonlinearity, "nonlinearity analysis", "vinta2-2k", s.prefix);
    return;
  }
  // M is copied only inside the block of assess() that also sets both limits, so once M is present
  // linear_below and nonlinear_above can be dereferenced.
  if (!n.M || !n.F || !std::isfinite(*n.M)) {
    v.level = Level::None;
    v.text = s.nonlinearity.measures_note.empty() ? std::string("M is not computed.") : s.nonlinearity.measures_note;
    v.next_step = "Run vinta2-2k with the model's samples of the confidence region, then this summary again.";
    return;
  }
  const double cr = n.CR.value_or(1);
  // Tells where CR came from, because both limits shrink as it grows: F = 2.5 gives 0.036 and 0.4
  // with CR = 1, but 0.03 and 0.333 with CR = 1.2.
  std::string crnote;
  if (!n.CR) crnote = " (CR = 1: drumel-2k's report is not there)";
  else if (n.CR_from_EC) crnote = " (CR is drumel-2k's CRB, an approximation from EC without the covariance matrix)";
  const std::string m = "M = " + g(*n.M);
  // With the limits 0.03 and 0.333, M = 0.1 falls through to Uncertain, and so does an M equal to
  // either limit.
  if (*n.M < *n.linear_below) {
    v.level = Level::Good;
    v.text = m + " is below 0.09/(F CR) = " + g(*n.linear_below) + crnote +
             ": the model is effectively linear on the confidence region; the linear region and intervals serve.";
  } else if (*n.M > *n.nonlinear_above) {
    v.level = Level::Bad;
    v.text = m + " is above 1/(F CR) = " + g(*n.nonlinear_above) + crnote +
             ": the model is highly nonlinear on the confidence region.";
    v.next_step =
        "Linear intervals are unreliable; compute nonlinear intervals, or reparameterize (log-transform) "
        "where BNT is large against BNI.";
  } else {
    v.level = Level::Uncertain;
    v.text = m + " is between 0.09/(F CR) = " + g(*n.linear_below) + " and 1/(F CR) = " + g(*n.nonlinear_above) +
             crnote + ": the linearity on the confidence region is uncertain.";
    v.next_step = "Use linear intervals with care; nonlinear intervals settle it.";
  }
  (void)cr;
}

// Judges by the largest correction factor. Unlike the residual and nonlinearity verdicts it takes
// only a Found analysis, so a report cut off before its factors is answered by not_found with the
// reason that failed() set.
void assess_correction(const Summary& s, Assessment& a) {
  Verdict& v = a.verdicts.correction;
  if (a.correction.state != AnalysisState::Found) {
    v = not_found(a.correction, "correction-factor analysis", "drumel-2k", s.prefix);
    return;
  }
  const Numbers& n = a.numbers;
  if (!n.largest_factor) {
    v.level = Level::None;
    v.text = "no correction factor could be read.";
    return;
  }
  const double f = *n.largest_factor;
  const std::string largest = "the largest correction factor is " + g(f);
  if (f <= kFactorGood) {
    v.level = Level::Good;
    v.text = "Every correction factor (CR, CC, CP) is at most 1.1 (" + largest +
             "): the linear region and intervals "
             "need no widening.";
  } else if (f <= kFactorBad) {
    v.level = Level::Uncertain;
    v.text = "The intervals need some widening: " + largest + " (from 1.1 to 2), a half-width up to " +
             g(std::sqrt(f)) + " times the linear one.";
    v.next_step = "Widen by the square root of each factor; give CR as CFR in " + s.prefix +
                  "._b1 and the "
                  "interval factors in " +
                  s.prefix + "._b3.";
  } else {
    v.level = Level::Bad;
    v.text = "The intervals need widening: " + largest + " (above 2: intervals at least 41 % wider), a half-width " +
             g(std::sqrt(f)) + " times the linear one.";
    v.next_step = "Use the widened region and intervals; give CR as CFR in " + s.prefix +
                  "._b1 and the interval "
                  "factors in " +
                  s.prefix + "._b3, and let the model run write the nonlinearity data sets again.";
  }
}

// Compares values that reach the summary by different ways and records each contradiction in
// a.checks. A check whose inputs are absent is skipped, not failed. The statuses must be settled
// before this runs, since two of the checks depend on them.
void add_checks(const Summary& s, Assessment& a) {
  const Numbers& n = a.numbers;
  for (const AnalysisStatus* st : {&a.residuals, &a.nonlinearity, &a.correction})
    if (st->state == AnalysisState::Stale)
      a.checks.push_back({"stale", st->report + " is stale and left out: " + st->reason + "."});
  if (n.VARC && n.SSWR && n.NDAT && n.NPAR && *n.NDAT > *n.NPAR) {
    const double s2 = *n.SSWR / (*n.NDAT - *n.NPAR);
    // Written as a negated comparison so that a NaN counts as a mismatch. SSWR = 50 with n = 60
    // and p = 10 gives s2 = 1: VARC = 1.005 passes, 1.02 is reported.
    if (!(std::fabs(*n.VARC - s2) <= kVarcTolerance * s2))
      a.checks.push_back({"varc-mismatch", "VARC = " + g(*n.VARC) + " in " + s.prefix +
                                               "._rs is not SSWR/(n - p) = " + g(s2) + " from " + s.prefix +
                                               "._ws (n - p counts the prior "
                                               "equations): the hat matrix, QINT and every simulated set scale by "
                                               "their ratio."});
  }
  if (s.residuals.influence) {
    // A leverage is a diagonal element of the hat matrix and cannot exceed 1 when its inputs
    // agree; the small margin in the limit leaves room for rounding. One check covers all such
    // rows.
    size_t k = 0;
    double largest = 0;
    for (const diag::ResidualInfluence& r : s.residuals.influence->rows)
      if (r.leverage && *r.leverage > kLeverageOne) {
        ++k;
        largest = std::max(largest, *r.leverage);
      }
    if (k)
      a.checks.push_back({"leverage-above-one", std::to_string(k) + (k == 1 ? " leverage is" : " leverages are") +
                                                    " above 1 (the largest " + g(largest) +
                                                    "): COV does not match VARC and the weights."});
  }
  // Asks whether the samples lie nearer the unwidened region (1) than the widened one (CFR). With
  // CFR = 1.5, a placement of 1.1 is 0.1 from 1 and 0.4 from CFR and is reported; 1.4 is not. CFR
  // = 1 is left out because the two regions then coincide.
  if (n.placement && n.CFR && *n.CFR >= kNoFactor && *n.CFR != 1 &&
      std::fabs(*n.placement - 1) < std::fabs(*n.placement - *n.CFR))
    a.checks.push_back({"samples-off-region", "CFR = " + g(*n.CFR) + " is given in " + s.prefix +
                                                  "._b1, but the samples lie on the unwidened region (SUMQL/(p s^2 F) "
                                                  "= " +
                                                  g(*n.placement) +
                                                  ", near 1): the model run places the "
                                                  "samples: write the nonlinearity data sets again with the factor."});
  // Needs a Found status, so a report that assess() has marked as failed does not get this check
  // as well.
  if (a.residuals.state == AnalysisState::Found && s.residuals.nsets < kFewestSets)
    a.checks.push_back({"too-few-sets", "NSETS = " + std::to_string(s.residuals.nsets) +
                                            " is below 20: too few simulated sets to test at 5 %."});
}

// Sums up a.checks, so add_checks must have run. One failed check is enough for Bad; there is no
// Uncertain here.
void assess_consistency(const Summary& s, Assessment& a) {
  Verdict& v = a.verdicts.consistency;
  if (a.checks.empty()) {
    v.level = Level::Good;
    v.text = "No consistency check fails.";
    return;
  }
  v.level = Level::Bad;
  v.text = a.checks.size() == 1 ? "A consistency check fails: "
                                : std::to_string(a.checks.size()) + " consistency checks fail: ";
  for (size_t i = 0; i < a.checks.size(); ++i) v.text += (i ? " " : "") + a.checks[i].text;
  v.next_step = "Make the data sets and reports of " + s.prefix +
                " belong together (run the model run and the "
                "programs again), then this summary again.";
}

}  // namespace

// The entries point into the Assessment passed in, so it must outlive the list; a temporary would
// leave the pointers dangling.
std::vector<Question> questions(const Assessment& a) {
  const Verdicts& v = a.verdicts;
  return {{"fit", "Fit unbiased, at a stationary point", &v.fit},
          {"normality", "Residuals consistent with normal errors", &v.normality},
          {"outliers", "Outliers", &v.outliers},
          {"nonlinearity", "Linear confidence region trustworthy", &v.nonlinearity},
          {"correction", "Intervals need widening", &v.correction},
          {"consistency", "Data sets consistent", &v.consistency}};
}

// These words also go into the JSON as the level, so changing one changes what readers of that
// file see.
const char* level_name(Level l) {
  switch (l) {
    case Level::Good:
      return "good";
    case Level::Uncertain:
      return "uncertain";
    case Level::Bad:
      return "bad";
    default:
      return "none";
  }
}

const char* level_words(Level l) { return l == Level::None ? "cannot judge" : level_name(l); }

const char* state_name(AnalysisState s) {
  switch (s) {
    case AnalysisState::Found:
      return "found";
    case AnalysisState::Stale:
      return "stale";
    case AnalysisState::Failed:
      return "failed";
    default:
      return "missing";
  }
}

// Influence values, SSWR and the two standard deviations are copied whatever the state. Values
// printed in a report, and the nonlinearity measures, are copied only when the analysis is Found,
// so a stale report contributes none.
Assessment assess(const Summary& s) {
  Assessment a;
  a.prefix = s.prefix;
  a.residuals = status_of(s.residuals.found);
  a.nonlinearity = status_of(s.nonlinearity.found);
  a.correction = status_of(s.correction.found);
  Numbers& n = a.numbers;

  // The residual analysis.
  const ResidualSection& r = s.residuals;
  if (r.influence) {
    n.NPAR = r.influence->p;
    n.NDAT = r.influence->n;
    n.VARC = r.influence->varc;
  }
  n.SSWR = r.SSWR;
  n.sd_EM = r.fit.EM;
  n.sd_SLP = r.fit.SLP;
  if (a.residuals.state == AnalysisState::Found) {
    n.NSETS = r.nsets;
    n.EM = number(r.report.EM);
    n.SLP = number(r.report.SLP);
    n.QINT = number(r.report.QINT);
    n.CED = number(r.report.CED);
    n.PROB = number(r.report.PROB);
    if (r.lower) {
      if (r.lower->five) n.lower5 = *r.lower->five;
      if (r.lower->ten) n.lower10 = *r.lower->ten;
    }
    // The report field is tested, not n.EM: a field of asterisks leaves n.EM empty although the
    // run got that far. PROB is demanded only with at least one simulated set, so its absence with
    // NSETS = 0 is no failure.
    if (!r.report.EM)
      failed(a.residuals, r.found.report + " ends before EM, SLP and QINT: the run of quelt2-2k stopped");
    else if (r.nsets >= 1 && !r.report.PROB)
      failed(a.residuals, r.found.report + " ends before CED and PROB: the run of quelt2-2k did not finish");
  }

  // The correction factors (CR first: the nonlinearity thresholds use it).
  const CorrectionSection& c = s.correction;
  if (a.correction.state == AnalysisState::Found) {
    // CRB stands in when CR cannot be read; CR_from_EC records that, and is false when neither is
    // there.
    n.CR = number(c.report.CR);
    if (!n.CR) {
      n.CR = number(c.report.CRB);
      n.CR_from_EC = n.CR.has_value();
    }
    // Starts from CR, or empty without it. CR = 1.2 with interval factors 1.05 and 1.44 gives
    // 1.44; unreadable and non-finite interval factors are passed over.
    std::optional<double> largest = n.CR;
    for (const IntervalFactor& i : c.report.intervals)
      if (const auto f = number(i.factor); f && std::isfinite(*f)) largest = largest ? std::max(*largest, *f) : *f;
    n.largest_factor = largest;
    if (!n.CR && c.report.intervals.empty())
      failed(a.correction, c.found.report + " ends before its factors: the run of drumel-2k did not finish");
  }

  // The nonlinearity.
  const NonlinearitySection& nl = s.nonlinearity;
  if (a.nonlinearity.state == AnalysisState::Found) {
    n.BNT = number(nl.report.BNT);
    n.BNI = number(nl.report.BNI);
    n.CFR = nl.CFR;
    if (nl.measures) {
      n.F = nl.measures->F;
      // Incomplete measures still give F, and with it the limits, but no M, so the nonlinearity
      // verdict becomes None.
      if (nl.measures->complete) {
        n.M = nl.measures->M;
        n.N = nl.measures->N;
        n.placement = nl.measures->placement;
      }
      // CR counts as 1 when it is absent or not positive, so it can neither make the divisor zero
      // nor turn the sign of the limits.
      const double fcr = nl.measures->F * (n.CR && *n.CR > 0 ? *n.CR : 1);
      n.linear_below = kLinear / fcr;
      n.nonlinear_above = kNonlinear / fcr;
    }
    // Tested before the missing BNT, so that a report with both signs gets the more exact reason.
    if (nl.report.region_ended)
      failed(a.nonlinearity, nl.found.report +
                                 " ends early (END OF VINTA2.DAT): the model did not converge for a "
                                 "sampled parameter set");
    else if (!nl.report.BNT)
      failed(a.nonlinearity, nl.found.report + " ends before BNT and BNI: the run of vinta2-2k did not finish");
  }

  assess_fit(s, a);
  assess_normality(s, a);
  assess_outliers(s, a);
  assess_nonlinearity(s, a);
  assess_correction(s, a);
  add_checks(s, a);
  assess_consistency(s, a);
  return a;
}

// nlohmann::json turns a braced list of pairs that each start with a string into an object, which
// the nested braces below rely on.
nlohmann::json to_json(const Assessment& a) {
  using nlohmann::json;
  // Absent and non-finite values both become null, so the keys under "numbers" are there in any
  // case and a reader need only test for null.
  const auto num = [](const std::optional<double>& v) -> json {
    if (!v || !std::isfinite(*v)) return nullptr;
    return *v;
  };
  const auto analysis = [](const AnalysisStatus& s) {
    return json{{"state", state_name(s.state)}, {"reason", s.reason}, {"report", s.report}};
  };
  const auto verdict = [](const Verdict& v) {
    return json{{"level", level_name(v.level)}, {"text", v.text}, {"next_step", v.next_step}};
  };
  json j;
  j["schema"] = 1;
  j["prefix"] = a.prefix;
  j["program_version"] = a.program_version;
  j["analyses"] = {{"residuals", analysis(a.residuals)},
                   {"nonlinearity", analysis(a.nonlinearity)},
                   {"correction", analysis(a.correction)}};
  const Verdicts& v = a.verdicts;
  // The outlier verdict is the common form with two arrays added. They are created before the
  // loop, so that without outliers they are written as empty arrays rather than left out.
  json outliers = verdict(v.outliers);
  outliers["names"] = json::array();
  outliers["outliers"] = json::array();
  for (const Outlier& o : v.outlier_names) {
    outliers["names"].push_back(o.name);
    outliers["outliers"].push_back({{"name", o.name}, {"t", num(o.t)}, {"bonferroni_p", num(o.bonferroni)}});
  }
  j["verdicts"] = {{"fit", verdict(v.fit)},
                   {"normality", verdict(v.normality)},
                   {"outliers", outliers},
                   {"nonlinearity", verdict(v.nonlinearity)},
                   {"correction", verdict(v.correction)},
                   {"consistency", verdict(v.consistency)}};
  j["checks"] = json::array();
  for (const Check& c : a.checks) j["checks"].push_back({{"id", c.id}, {"text", c.text}});
  const Numbers& n = a.numbers;
  j["numbers"] = {{"EM", num(n.EM)},
                  {"SLP", num(n.SLP)},
                  {"QINT", num(n.QINT)},
                  {"SSWR", num(n.SSWR)},
                  {"CED", num(n.CED)},
                  {"PROB", num(n.PROB)},
                  {"NSETS", num(n.NSETS)},
                  {"lower5", num(n.lower5)},
                  {"lower10", num(n.lower10)},
                  {"M", num(n.M)},
                  {"N", num(n.N)},
                  {"F", num(n.F)},
                  {"BNT", num(n.BNT)},
                  {"BNI", num(n.BNI)},
                  {"CR", num(n.CR)},
                  {"NPAR", num(n.NPAR)},
                  {"NDAT", num(n.NDAT)},
                  {"VARC", num(n.VARC)},
                  {"sd_EM", num(n.sd_EM)},
                  {"sd_SLP", num(n.sd_SLP)},
                  {"M_linear_below", num(n.linear_below)},
                  {"M_nonlinear_above", num(n.nonlinear_above)},
                  {"sample_placement", num(n.placement)},
                  {"CFR", num(n.CFR)},
                  {"largest_factor", num(n.largest_factor)},
                  {"CR_from_EC", n.CR_from_EC}};
  return j;
}

std::string json_file_name(const std::string& prefix) { return tal::trimmed(prefix) + "-summary.json"; }

void write_json(const Assessment& a, const std::string& path) {
  // Keys come out in alphabetical order, not in the order they were set, since nlohmann::json
  // keeps its objects sorted. The text is complete before the write starts.
  tal::write_whole_file(path, to_json(a).dump(2) + "\n");
}

}  // namespace summary

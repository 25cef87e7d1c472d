/*
 * Resolves the output prefix, reads the three analyses of a run into a Summary, assesses it and
 * writes the influence files, the JSON and the page. Each analysis passes the same gates in turn:
 * its files exist, the header values echoed in the report agree, the report does not end in an
 * error stop, and its echoed tables match the data sets. The first gate that fails sets the state
 * and reason in Found, and the report's results are then not read. assess_run and run share
 * read_summary, but assess_run returns the assessment without writing files.
 */
#include "tools/summary/driver.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <filesystem>
#include <iostream>

#include "common/input/findinp.hpp"
#include "common/runtime/startup.hpp"
#include "common/report/edit.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/output_file.hpp"
#include "common/runtime/output_units.hpp"
#include "drumel/driver.hpp"
#include "quelt/datasets.hpp"
#include "quelt/simulation.hpp"
#include "tools/diagnostics/influence.hpp"
#include "tools/plot/driver.hpp"
#include "tools/plot/inputs.hpp"
#include "tools/plot/pictures.hpp"
#include "tools/plot/svg.hpp"
#include "tools/summary/assessment.hpp"
#include "tools/summary/content.hpp"
#include "tools/summary/page.hpp"

namespace summary {

namespace {

using tal::Layout;

const Layout kTitle(
    R"L(32X,"TALVERN-SUMMARY",/,/,)L"
    R"L(12X,"THE RESIDUAL ANALYSIS, NONLINEARITY AND CORRECTION FACTORS",/,)L"
    R"L(25X,"OF A MODEL RUN, READ ON ONE PAGE",/,)L"
    R"L(28X,"Version ",A,/)L");
const tal::ProgramIdentity kIdentity{"SUMMARY.ERR", 2, 8, kTitle, "1.0.0"};

const Layout kUsage(
    R"L(" USAGE: talvern-summary [NAME-FILE]",/,)L"
    R"L("        talvern-summary --prefix OUTNAM")L");
// Each A takes the next value of the list passed to tal::write, so a change in a layout needs the
// same change at its call: kNotFound, for one, takes what, reason and program, but no report name.
const Layout kFound(R"L(" FOUND ",A,": ",A)L");
const Layout kNotFound(R"L(" NOT FOUND ",A,": ",A," (RUN ",A,")")L");
const Layout kFailed(R"L(" FAILED ",A," LEFT OUT: ",A,": ",A," (RUN ",A," AGAIN)")L");
const Layout kNotWritten(R"L(" NOT FOUND ",A,": ",A," (THE MODEL RUN WRITES IT)")L");
const Layout kGlance(R"L(" ",A,": ",A,": ",A)L");
const Layout kNext(R"L("   NEXT STEP: ",A)L");
const Layout kStale(R"L(" STALE ",A," LEFT OUT: ",A,": ",A," (RUN ",A," AGAIN)")L");
const Layout kNote(R"L(" ",A)L");
const Layout kWrote(R"L(" ",A," WRITTEN TO ",A)L");

struct Console {
  tal::Console& c;
  void found(const char* what, const Found& f, const char* program) {
    using SV = std::string_view;
    // The state decides first; by_model_run matters just for something missing, where it chooses
    // the line that names no program to run.
    if (f.state == Found::Present) tal::write(c.out, kFound, {SV(what), SV(f.report)});
    else if (f.state == Found::Stale) tal::write(c.out, kStale, {SV(what), SV(f.report), SV(f.reason), SV(program)});
    else if (f.state == Found::Failed) tal::write(c.out, kFailed, {SV(what), SV(f.report), SV(f.reason), SV(program)});
    else if (f.by_model_run) tal::write(c.out, kNotWritten, {SV(what), SV(f.reason)});
    else tal::write(c.out, kNotFound, {SV(what), SV(f.reason), SV(program)});
  }
  // The lines of the box "At a glance".
  void glance(const Assessment& a) {
    using SV = std::string_view;
    for (const Question& q : questions(a)) {
      std::string label = q.label, level = level_words(q.verdict->level);
      // toupper is undefined for a negative char, hence the cast through unsigned char. The text
      // comes from level_words, so a verdict of None prints as CANNOT JUDGE.
      for (char& ch : label) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (char& ch : level) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      tal::write(c.out, kGlance, {SV(label), SV(level), SV(q.verdict->text)});
      if (!q.verdict->next_step.empty()) tal::write(c.out, kNext, {SV(q.verdict->next_step)});
    }
  }
  void note(const std::string& s) { tal::write(c.out, kNote, {std::string_view(s)}); }
  void wrote(const char* what, const std::string& name) {
    tal::write(c.out, kWrote, {std::string_view(what), std::string_view(name)});
  }
};

struct Names {
  std::string outnam;
  std::string operator()(const char* suffix) const { return tal::file_name(outnam, suffix); }
};

// False means that the file is absent and leaves the reader untouched, so callers can turn it into
// a state instead of an error.
bool open_if_there(tal::LineReader& in, const std::string& name) {
  if (!tal::file_exists(name)) return false;
  open_input(in, name);
  return true;
}

Found missing(const std::string& report, const std::string& reason) { return {Found::Missing, report, reason}; }
// The error stop that a report ends with ("ERROR: ..." among its last three
// lines that are not blank), or an empty text.
std::string error_stop(const ReportLines& rep) {
  // Blank lines do not use up the three, and an empty report starts at -1, skips the loop and
  // gives an empty text.
  int seen = 0;
  for (long i = rep.size() - 1; i >= 0 && seen < 3; --i) {
    const std::string& l = rep.line(i);
    if (l.find_first_not_of(' ') == std::string::npos) continue;
    ++seen;
    const std::string t = plot::trim(l);
    if (t.rfind("ERROR", 0) == 0) return t;
  }
  return {};
}

Found stopped(const std::string& report, const std::string& line) {
  return {Found::Failed, report, "it ends with its program's error stop: " + line};
}

// A data set that the model run writes is not there.
Found missing_data_set(const std::string& report, const std::string& data_set) {
  return {Found::Missing, report, "the data set " + data_set + " is not there", true};
}

// The lower points of the simulated correlations, from OUTNAM._ce, when that
// file belongs to the report: as many values as NSETS, and the report's CL95
// at its position.
void read_lower_points(ResidualSection& r, const std::string& ce_name) {
  if (!tal::file_exists(ce_name)) {
    r.lower_note = "No lower points: " + ce_name + " is missing; quelt2-2k writes it with the simulated sets. Run "
                   "quelt2-2k again for it.";
    return;
  }
  tal::LineReader in;
  open_if_there(in, ce_name);
  const std::vector<float> ce = read_correlations(in);
  const Field& cl95 = r.report.CL95;
  std::string fits;
  // The count is tested first, since the position of CL95 below depends on it. A report without
  // CL95 is accepted on the count alone.
  if (static_cast<long long>(ce.size()) != r.nsets) {
    fits = "it holds " + std::to_string(ce.size()) + " correlations, NSETS is " + std::to_string(r.nsets);
  } else if (cl95) {
    // limit_position counts from 1, hence k - 1 for the index. The file's value is square-rooted
    // and edited to text before the comparison, so a stored 0.9604 is compared as 0.98 and the
    // rounding of the printed report causes no false mismatch. A position below 1 gives NAN, whose
    // text matches no number.
    const long long k = quelt::limit_position(static_cast<long long>(ce.size()), 0.95f);
    const double at = k >= 1 ? std::sqrt(static_cast<double>(ce[static_cast<size_t>(k - 1)])) : NAN;
    const std::string text = plot::trim(tal::edit_G(at, 11, 5, 0));
    if (text != cl95->text) fits = "its correlations give CL95 = " + text + ", the report " + cl95->text;
  }
  if (!fits.empty()) {
    r.lower_note = "No lower points: " + ce_name + " is stale (" + fits + "). Run quelt2-2k again.";
    return;
  }
  r.lower = lower_points(ce);
}

// Returns early when a data set is missing, with nothing else filled in. Influence, fit and
// pictures come from the data sets, so they are filled in even when the report is missing, stale
// or failed: a state other than Present does not mean an empty section.
ResidualSection residual_analysis(const Names& name, Console& out) {
  ResidualSection r;
  const std::string rs_name = name("._rs"), ws_name = name("._ws"), nr_name = name(".#nr"), md_name = name("._md");
  r.found.report = nr_name;
  tal::LineReader rs, ws;
  if (!open_if_there(rs, rs_name) || !open_if_there(ws, ws_name)) {
    // If ._rs exists, the absent file must be ._ws; with both gone, ._rs is named.
    r.found = missing_data_set(nr_name, tal::file_exists(rs_name) ? ws_name : rs_name);
    out.found("RESIDUAL ANALYSIS", r.found, "quelt2-2k");
    return r;
  }
  const quelt::Header h = quelt::read_header(rs);
  r.nsets = h.NSETS;
  const std::int64_t ndat = plot::residual_count(h);
  const std::vector<plot::Residual> residuals = plot::read_residuals(ws, ndat);

  // The weighted regression: the influence of each residual, the spread of
  // EM and SLP, and the tables the report echoes.
  const diag::WeightedRegression w = diag::read_weighted(name.outnam, out.c);

  // Stays at its defaults unless the report is accepted; the probability picture below receives it
  // either way.
  plot::Correlation correlation;
  if (!tal::file_exists(nr_name)) {
    r.found = missing(nr_name, nr_name + " is not there");
  } else {
    const ReportLines rep(nr_name);
    std::string stale = stale_reason(rep, residual_echo(h));
    // A stop is looked for before the tables are compared, because a report cut short by an error
    // can also lack later tables and would then be called stale. At most one of stop and stale is
    // non-empty afterwards.
    const std::string stop = stale.empty() ? error_stop(rep) : std::string();
    if (stale.empty() && stop.empty()) stale = content_difference(rep, residual_tables(w.arrays), "the data sets");
    if (!stop.empty()) {
      r.found = stopped(nr_name, stop);
    } else if (!stale.empty()) {
      r.found = {Found::Stale, nr_name, stale};
    } else {
      r.found = {Found::Present, nr_name, ""};
      r.report = read_residual_report(rep);
      tal::LineReader nr;
      open_if_there(nr, nr_name);
      correlation = plot::read_correlation(nr);
      if (h.NSETS >= 1 && r.report.PROB) read_lower_points(r, name("._ce"));
    }
  }
  out.found("RESIDUAL ANALYSIS", r.found, "quelt2-2k");

  // The pictures of quelt2-plot, drawn from the same files.
  r.residuals_svg = plot::residual_picture(residuals, ws_name).svg;
  // Here -1 stands for no file and 0 for an empty one; otherwise the file must have one line more
  // than there are residuals. With 30 residuals, 31 lines are drawn, while 25 lines are reported
  // as ranking 24.
  const long md_lines = tal::file_exists(md_name) ? ReportLines(md_name).size() : -1;
  if (md_lines < 0) {
    r.pictures_note = "No normal probability plot: " + md_name + " is not there (quelt2-2k writes it).";
  } else if (md_lines == 0 && h.NSETS >= 1) {
    r.pictures_note = "No normal probability plot: " + md_name + " is empty although NSETS = " +
                      std::to_string(h.NSETS) + ": run quelt2-2k again.";
  } else if (md_lines == 0) {
    r.pictures_note = "No normal probability plot: " + md_name + " is empty (no simulated sets, NSETS below 1).";
  } else if (md_lines != ndat + 1) {
    r.pictures_note = "No normal probability plot: " + md_name + " is stale (it ranks " + std::to_string(md_lines - 1) +
                      " residuals, the data sets have " + std::to_string(ndat) + ").";
  } else {
    tal::LineReader md;
    open_if_there(md, md_name);
    const std::vector<plot::Ranked> ranked = plot::read_plot_data(md, ndat);
    r.probability_svg = plot::probability_picture(plot::ProbabilityInput{ranked, correlation, h.NSETS, nr_name}).svg;
  }
  if (!r.pictures_note.empty()) out.note(r.pictures_note);
  if (!r.lower_note.empty()) out.note(r.lower_note);

  r.influence = diag::compute_influence(w.header, w.arrays);
  r.influence->prefix = tal::trimmed(name.outnam);
  r.influence->rs_name = w.rs_name;
  r.influence->ws_name = w.ws_name;
  r.fit = fit_deviations(w.header, w.arrays);
  // Summed in double from the influence rows, not taken from the report, so it exists when the
  // report does not: residuals 1, -2 and 0.5 give 5.25.
  double sswr = 0;
  for (const diag::ResidualInfluence& row : r.influence->rows) sswr += row.residual * row.residual;
  r.SSWR = sswr;
  // Keeps the file name without its folder; run() writes the table under the full name from the
  // same function.
  r.influence_csv = std::filesystem::path(diag::csv_file_name(name.outnam)).filename().string();
  return r;
}

// The report and ._b1 are required; ._b2 and ._b3 are optional. Without ._b2 the report can still
// be accepted, but measures_note says why M and N are lacking.
NonlinearitySection nonlinearity(const Names& name, Console& out) {
  NonlinearitySection n;
  const std::string b1_name = name("._b1"), b2_name = name("._b2"), b3_name = name("._b3"), be_name = name(".#be");
  tal::LineReader b1, b2, b3;
  if (!tal::file_exists(be_name)) {
    n.found = missing(be_name, be_name + " is not there");
  } else if (!open_if_there(b1, b1_name)) {
    n.found = missing_data_set(be_name, b1_name);
  } else {
    vinta::Header h;
    const bool samples = open_if_there(b2, b2_name);
    vinta::IntervalHeader ih;
    const bool intervals = open_if_there(b3, b3_name);
    // region_measures fills h, and ih when ._b3 is there, so the echo checks and the use of CFR
    // must come after this call.
    RegionMeasures m = intervals ? region_measures(b1, samples ? &b2 : nullptr, b3, h, ih)
                                 : region_measures(b1, samples ? &b2 : nullptr, h);
    const ReportLines rep(be_name);
    // The product is formed in 64 bits and capped, so it cannot overflow int: 5 parameters give 10
    // samples, while 1.5 billion would give 2147483647.
    const int nsamp = static_cast<int>(std::min<long long>(2LL * h.NPAR, std::numeric_limits<std::int32_t>::max()));
    std::string stale = stale_reason(rep, nonlinearity_echo(h, nsamp, intervals ? &ih : nullptr));
    const std::string stop = stale.empty() ? error_stop(rep) : std::string();
    if (stale.empty() && stop.empty()) stale = content_difference(rep, m.echo, "the data sets");
    if (!stop.empty()) {
      n.found = stopped(be_name, stop);
    } else if (!stale.empty()) {
      n.found = {Found::Stale, be_name, stale};
    } else {
      n.found = {Found::Present, be_name, ""};
      n.CFR = h.CFR;
      n.report = read_nonlinearity_report(rep, intervals ? ih.NOINT : 0);
      if (!samples)
        n.measures_note = "No M and N: the sample set " + b2_name + " is not there.";
      else if (!m.complete)
        n.measures_note = "No M and N: " + b2_name + " ends after " + std::to_string(m.samples) + " of its " +
                          std::to_string(nsamp) + " samples.";
      n.measures = m;
    }
  }
  out.found("NONLINEARITY MEASURES", n.found, "vinta2-2k");
  if (!n.measures_note.empty()) out.note(n.measures_note);
  return n;
}

CorrectionSection correction(const Names& name, Console& out) {
  CorrectionSection c;
  const std::string cf_name = name("._cf"), rep_name = name(".#cf");
  tal::LineReader cf;
  if (!tal::file_exists(rep_name)) {
    c.found = missing(rep_name, rep_name + " is not there");
  } else if (!open_if_there(cf, cf_name)) {
    c.found = missing_data_set(rep_name, cf_name);
  } else {
    // The echo that drumel-2k writes while it reads, to compare with its report.
    tal::BufferUnit echo;
    drumel::Header h;
    // read_groups fills both h and the echo buffer as it reads, so it must run before either
    // comparison with the report.
    const drumel::DataSet s = drumel::read_groups(cf, echo, h);
    const ReportLines rep(rep_name);
    std::string stale = stale_reason(rep, correction_echo(h, s.ih));
    const std::string stop = stale.empty() ? error_stop(rep) : std::string();
    if (stale.empty() && stop.empty()) stale = content_difference(rep, echo.text(), "the data sets");
    if (!stop.empty()) {
      c.found = stopped(rep_name, stop);
    } else if (!stale.empty()) {
      c.found = {Found::Stale, rep_name, stale};
    } else {
      c.found = {Found::Present, rep_name, ""};
      c.report = read_correction_report(rep);
    }
  }
  out.found("CORRECTION FACTORS", c.found, "drumel-2k");
  return c;
}

// The sections are read in the order of their console lines. File names are built from outnam as
// given, while prefix holds the trimmed form.
Summary read_summary(const std::string& outnam, Console& out) {
  const Names name{outnam};
  Summary s;
  s.prefix = tal::trimmed(outnam);
  s.outnam = outnam;
  s.residuals = residual_analysis(name, out);
  s.nonlinearity = nonlinearity(name, out);
  s.correction = correction(name, out);
  return s;
}

}  // namespace

// Prints which analyses were found, but no glance lines. The version is set from kIdentity after
// assess returns, as in run().
Assessment assess_run(const std::string& outnam, tal::Console& console) {
  Console out{console};
  Assessment a = assess(read_summary(outnam, out));
  a.program_version = kIdentity.version;
  return a;
}

void run(const std::vector<std::string>& args) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};
  tal::show_title(kIdentity, console);
  const std::string outnam = plot::prefix_from_arguments(kIdentity, args, kUsage, console);

  // Everything is read before anything is written: bad input leaves an
  // earlier page as it was.
  Console out{console};
  const Summary s = read_summary(outnam, out);
  // This is a note, not a stop: the JSON and the page are still written, with whatever the data
  // sets alone gave.
  if (s.residuals.found.state != Found::Present && s.nonlinearity.found.state != Found::Present &&
      s.correction.found.state != Found::Present)
    out.note("NONE OF THE THREE ANALYSES WAS FOUND FOR " + s.prefix);
  Assessment a = assess(s);
  a.program_version = kIdentity.version;
  out.glance(a);

  // Influence depends on the regression data sets, not on an accepted report, so these files can
  // be written beside a page that calls the residual analysis stale.
  if (s.residuals.influence) {
    // The influence of each residual, its table and picture beside the page.
    const std::string csv = diag::csv_file_name(outnam), svg = diag::svg_file_name(outnam);
    diag::write_influence_csv(*s.residuals.influence, csv);
    out.wrote("INFLUENCE TABLE", csv);
    diag::write_influence_svg(*s.residuals.influence, svg);
    out.wrote("INFLUENCE PICTURE", svg);
  }
  const std::string json = json_file_name(s.prefix);
  // The page comes last: a failed JSON write throws first and leaves the earlier page in place,
  // though the influence files are already new.
  write_json(a, json);
  out.wrote("JSON TWIN", json);
  const std::string page = s.prefix + "-summary.html";
  tal::write_whole_file(page, summary_page(s, a));
  out.wrote("PAGE", page);
}

}  // namespace summary

/*
 * Turns a Summary, the contents of the three analysis reports, and an Assessment, the verdicts on
 * them, into one HTML page returned as a string. summary_page writes the head with kStyle, the
 * glance table and the list of analyses found, then appends the residual, nonlinearity and
 * correction sections, and passes the result through boxed_tables last. Each section looks at its
 * ReportStatus first and writes a missing_block instead of its tables when the report is not
 * Present. Numbers quoted from a report go through printed_cell as text, while computed ones carry
 * their full precision in a data-value attribute beside a five-digit text. The functions share no
 * mutable state, so the order of the page is simply the order of concatenation.
 */
#include "tools/summary/page.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include <boost/math/distributions/fisher_f.hpp>

#include "common/report/edit.hpp"
#include "tools/summary/assessment.hpp"
#include "tools/summary/groups_section.hpp"
#include "tools/summary/numbers.hpp"
#include "tools/diagnostics/distributions.hpp"
#include "tools/plot/inputs.hpp"
#include "tools/plot/svg.hpp"

namespace summary {

namespace {

using plot::xml_text;

// Goes unescaped into the style element of the page. The class names and ids are a contract with
// the functions below: good, uncertain, bad and none have to match what level_name returns, and a
// verdict class without a rule of its own keeps the grey box of .verdict. The narrow-screen rules
// hide the first row of glance-table and set its first cell in bold, so the heading row and the
// question column must stay first. A closing parenthesis directly followed by a double quote would
// end this raw string early.
const char kStyle[] = R"(
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body { font-family: "DejaVu Sans", Arial, sans-serif; color: #222; margin: 2em auto; max-width: 60em; padding: 0 1em; line-height: 1.4; overflow-wrap: break-word; }
.scroll { max-width: 100%; overflow-x: auto; }
.keep { break-inside: avoid; page-break-inside: avoid; }
#glance-table td.level { font-weight: bold; white-space: nowrap; }
#glance-table tr.good td.level { background: #e6f4e8; color: #1d6b2b; }
#glance-table tr.uncertain td.level { background: #fbf3dc; color: #7a5b00; }
#glance-table tr.bad td.level { background: #fbe4e4; color: #9b1c1c; }
#glance-table tr.none td.level { background: #f0f0f0; color: #444; }
.quoted { font-style: italic; }
h1 { font-size: 1.6em; } h2 { border-bottom: 2px solid #446; padding-bottom: .2em; margin-top: 2em; } h3 { margin-top: 1.5em; }
table { border-collapse: collapse; margin: .8em 0; }
th, td { border: 1px solid #bbb; padding: .25em .6em; text-align: left; vertical-align: top; }
th { background: #eef; }
td.num { font-family: "DejaVu Sans Mono", monospace; text-align: right; white-space: nowrap; }
td.beyond { background: #fde0c8; }
code { font-family: "DejaVu Sans Mono", monospace; }
.verdict { font-weight: bold; padding: .5em .8em; border-left: 6px solid #888; background: #f4f4f4; }
.verdict.good { border-color: #2a8a3a; background: #e6f4e8; }
.verdict.uncertain { border-color: #c90; background: #fbf3dc; }
.verdict.bad { border-color: #c33; background: #fbe4e4; }
.rule { color: #444; font-size: .95em; }
.missing { padding: .5em .8em; border: 1px dashed #888; background: #fafafa; }
figure { margin: 1em 0; page-break-inside: avoid; break-inside: avoid; }
figure svg { width: 100%; height: auto; max-width: 880px; border: 1px solid #ddd; }
@media (max-width: 600px) { figure { overflow-x: auto; } figure svg { width: 600px; max-width: none; } body { padding: 0 .5em; }
  #glance-table, #glance-table tbody, #glance-table tr, #glance-table td { display: block; }
  #glance-table tr:first-child { display: none; } #glance-table tr { margin-bottom: .6em; border: 1px solid #bbb; }
  #glance-table td { border: none; } #glance-table td:first-child { font-weight: bold; } }
figcaption { font-size: .9em; color: #444; }
@media print { body { margin: 0; max-width: none; } h2, h3 { page-break-after: avoid; break-after: avoid; } .scroll { overflow: visible; } table { font-size: 9pt; } th, td { padding: .15em .3em; } }
)";

// The shortest text that reads back as the same double (NaN, Inf, -Inf as
// such): the data-value of every number the page shows.
std::string round_trip_text(double v) {
  // NaN is tested first because it has no meaningful sign or order; the sign of an infinity is
  // then read by comparing with 0.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  // The shortest form of a double takes at most 24 characters, as in -1.7976931348623157e+308, so
  // the buffer cannot run out and the error code need not be looked at.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating null, so the string is built from the range up to r.ptr.
  return std::string(buf, r.ptr);
}

// The result begins with a blank, so calls can be chained straight after a tag name or another
// attribute. The value is escaped; the name is written as given and has to be a valid attribute
// name.
std::string attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + xml_text(value) + "\"";
}

// A table cell with a number as the report prints it.
std::string printed_cell(const std::string& id, const Field& f) {
  // An absent field keeps its cell and its id, so the table stays rectangular and a script looking
  // for the id still finds an element.
  if (!f) return "<td class=\"num\"" + attr("id", id) + ">not in the report</td>";
  // The report's own characters are shown, not a number formatted again, and therefore the cell
  // has a title but no data-value.
  return "<td class=\"num quoted\"" + attr("id", id) + attr("title", "as printed in the report") + ">" +
         xml_text(f->text) + "</td>";
}

// A table cell with a number the summary computed.
std::string computed_cell(const std::string& id, double v, const std::string& cls = "num") {
  // The reader sees five digits, a script reads data-value: 1.0 / 3 is stored there as
  // 0.3333333333333333.
  return "<td" + attr("class", cls) + attr("id", id) + attr("data-value", round_trip_text(v)) + ">" +
         xml_text(five_digit_text(v)) + "</td>";
}

// Escapes its argument itself, so callers pass plain text; text that is already escaped would show
// its entities.
std::string code(const std::string& s) { return "<code>" + xml_text(s) + "</code>"; }

// A verdict of the assessment as a box: its level, its sentence and its next step.
std::string verdict_box(const std::string& id, const Verdict& v) {
  // level_words gives the words for the reader, level_name the key used as class and as
  // data-level. Both the sentence and the next step are escaped here, so a verdict must hold plain
  // text without tags.
  std::string t = "<span class=\"level\">" + std::string(level_words(v.level)) + ":</span> " + xml_text(v.text);
  if (!v.next_step.empty()) t += " <span class=\"next\">Next step: " + xml_text(v.next_step) + "</span>";
  return "<p" + attr("class", std::string("verdict ") + level_name(v.level)) + attr("id", id) +
         attr("data-level", level_name(v.level)) + ">" + t + "</p>\n";
}

// The text after a missing or stale analysis: what to run.
std::string missing_block(const std::string& id, const ReportStatus& f, const std::string& program,
                          const std::string& prefix) {
  // The report is named when it is stale or failed, since there is a file to point to; in the
  // remaining state the reason stands alone. The full stop is added here, so a reason should come
  // without one.
  std::string why = f.state == ReportStatus::Stale ? code(f.report) + " is stale and left out: " + xml_text(f.reason) +
                                                         ". It belongs to other data sets than those beside it."
                    : f.state == ReportStatus::Failed ? code(f.report) + " is left out: " + xml_text(f.reason) + "."
                                                      : xml_text(f.reason) + ".";
  // A report written by the model run cannot be had again by running the analysis program alone:
  // the model run has to write the data sets first. The advice therefore has one step more than in
  // the ordinary case below.
  if (f.by_model_run)
    return "<p class=\"missing\"" + attr("id", id) + ">" + why +
           " The model run writes it: run the model run again "
           "so that it writes its data sets, then " +
           code(program + " " + prefix + ".nam") + " and this summary.</p>\n";
  // The command is composed from the program and the prefix, so prefix abc gives the program name
  // followed by abc.nam; the remark in parentheses covers a NAME file called something else.
  return "<p class=\"missing\"" + attr("id", id) + ">" + why + " Run " + code(program + " " + prefix + ".nam") +
         " (or with your NAME file) in this folder, then this summary again.</p>\n";
}

// Quelt2-plot's or the diagnostics' SVG picture inside the page: without its
// XML declaration, and with its element ids made its own, so that the
// markers of one picture are not those of another.
std::string inline_svg(const std::string& svg, const std::string& idp) {
  // find returns npos when there is no svg element, and min cuts that to the length, so substr
  // yields an empty string instead of throwing.
  std::string s = svg.substr(std::min(svg.size(), svg.find("<svg")));
  const auto replace_all = [&](const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text. The replacement contains the pattern itself, so
    // starting again at the same place would match it forever.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  // Ids and the references to them must get the same prefix, or a reference would point at
  // nothing. With idp residuals-picture, an id p1 becomes residuals-picture-p1 and the reference
  // #p1 becomes #residuals-picture-p1. The blank before id keeps attributes that merely end in
  // these letters from matching.
  replace_all(" id=\"", " id=\"" + idp + "-");
  replace_all("href=\"#", "href=\"#" + idp + "-");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The id names the figure and also prefixes the ids inside its picture, so it must be unique on
// the page. The caption is inserted as HTML, since callers pass tags and entities in it; plain
// text with special characters has to be escaped by the caller.
std::string figure(const std::string& id, const std::string& svg, const std::string& caption) {
  return "<figure" + attr("id", id) + ">\n" + inline_svg(svg, id) + "\n<figcaption>" + caption +
         "</figcaption>\n</figure>\n";
}

// ---- residual analysis -------------------------------------------------

// The percentile of a Cook's distance in the F(p, n - p) distribution (Cook 1977).
std::optional<double> cook_percentile(double d, int p, int n) {
  // The F distribution needs both degrees of freedom positive and a finite argument that is not
  // negative; Boost raises a domain error for others by default. Such input gives no percentile,
  // and the table then shows a dash.
  if (p < 1 || n - p < 1 || !std::isfinite(d) || d < 0) return std::nullopt;
  // For D = 1 with p = 2 and n = 12 the distribution is F(2, 10) and the result 59.8, in percent
  // and not as a fraction.
  return 100 * boost::math::cdf(boost::math::fisher_f_distribution<double>(p, n - p), d);
}

// Chooses the rows worth showing, fixes one number format per column over those rows, then writes
// the table, the notes on undefined values, the rule, the count to expect by chance and the
// picture. The position of a row in shown_rows gives its element ids, so the table loop and the
// notes loop must run over the same unchanged list.
std::string influence_part(const diag::Influence& inf, const std::string& csv, const Assessment& a) {
  std::string o = "<h3 id=\"influence\">Leverage, residuals and influence</h3>\n";
  o += "<p>Three different things, without refits. The leverage h of a row measures how far its sensitivities lie "
       "from those of the others: it depends on the design alone, never on the observed value. The studentized "
       "residuals (internally r, externally t) measure how far the observed value lies from the fit, in standard "
       "deviations. Only the influence statistics, Cook's distance, DFFITS, DFBETAS and COVRATIO, combine the two "
       "and measure how much the estimates or their precision change without the row. For the observations with a "
       "full weight block each observation is deleted from the correlated fit, the others of its block keeping their "
       "covariance, so that nothing depends on the square root chosen. "
       "They come from the linearized model";
  // The caveat follows the nonlinearity verdict, so it is left out both when that verdict is good
  // and when there is none to be had.
  if (a.verdicts.nonlinearity.level == Level::Bad || a.verdicts.nonlinearity.level == Level::Uncertain)
    o += " and are approximate here, where M is not below the threshold in force";
  o += "; the t references assume independent errors";
  // CR is optional: without a value nothing is claimed about the independence of the errors beyond
  // the sentence before.
  if (a.numbers.CR && *a.numbers.CR != 1) o += " (approximate here, where CR differs from 1)";
  o += ". The whole table is the file <a" + attr("href", csv) + attr("id", "influence-csv") + ">" + xml_text(csv) +
       "</a> beside this page.</p>\n";
  if (!inf.note.empty()) o += "<p class=\"missing\" id=\"influence-note\">" + xml_text(inf.note) + "</p>\n";
  const diag::Cutoffs& c = inf.cutoffs;

  // The five largest Cook's distances and every row beyond a single-row cut-off.
  std::vector<size_t> shown_rows = diag::largest_cook(inf, 5);
  // Holds the rows beyond a cut-off, in the order of inf.rows, for the count and the names at the
  // end. It is kept apart from shown_rows, which also has rows with a large Cook's distance or a
  // note but no flag.
  std::vector<size_t> beyond;
  for (size_t i = 0; i < inf.rows.size(); ++i) {
    diag::Flags f = diag::flags(inf.rows[i], c);
    // Counted even when the row is already among the largest Cook's distances; the duplicate test
    // below concerns the table and not this count.
    if (f.any()) beyond.push_back(i);
    // A row beyond a cut-off, or with a statistic undefined, is shown with the reason.
    if ((f.any() || !inf.rows[i].note.empty()) &&
        std::find(shown_rows.begin(), shown_rows.end(), i) == shown_rows.end())
      shown_rows.push_back(i);
  }
  // The sort starts behind the first five entries, so the order given by largest_cook stands
  // there. The min keeps the start inside a list with fewer than five entries, where begin() + 5
  // would be past the end.
  std::stable_sort(shown_rows.begin() + std::min<std::ptrdiff_t>(5, static_cast<std::ptrdiff_t>(shown_rows.size())),
                   shown_rows.end(), [&](size_t x, size_t y) {
                     const auto& cx = inf.rows[x].cook;
                     const auto& cy = inf.rows[y].cook;
                     // An undefined distance counts as -1, below any real one since Cook's
                     // distance is not negative, and so such rows come last. Among equals the
                     // stable sort keeps the order of inf.rows.
                     return (cx ? *cx : -1) > (cy ? *cy : -1);
                   });

  // One notation per column.
  const auto column = [&](auto get) {
    // Undefined values are left out, so they have no part in the choice of the format; the cells
    // concerned print a word instead.
    std::vector<double> v;
    for (const size_t i : shown_rows)
      if (const std::optional<double> x = get(inf.rows[i])) v.push_back(*x);
    return ColumnFormat(v);
  };
  using RI = diag::ResidualInfluence;
  // The formats depend on the rows shown, so they have to be built after shown_rows is complete.
  // The residual is wrapped in an optional by hand to fit the common collector; its cells are
  // written below without an undefined case.
  const ColumnFormat f_res = column([](const RI&r) { return std::optional<double>(r.residual); }),
                     f_lev = column([](const RI&r) { return r.leverage; }),
                     f_r = column([](const RI&r) { return r.studentized; }),
                     f_t = column([](const RI&r) { return r.rstudent; }),
                     f_cook = column([](const RI&r) { return r.cook; }),
                     f_dffits = column([](const RI&r) { return r.dffits; }),
                     f_cov = column([](const RI&r) { return r.covratio; }),
                     f_bon = column([](const RI&r) { return r.bonferroni; });
  // The text follows the notation of the column, whereas data-value keeps the full number, so
  // scripts do not depend on which other rows happen to be shown.
  const auto num = [&](const std::string& id, double v, const ColumnFormat& f, bool beyond) {
    return "<td" + attr("class", beyond ? "num beyond" : "num") + attr("id", id) +
           attr("data-value", round_trip_text(v)) + ">" + xml_text(f(v)) + "</td>";
  };
  // The cut-offs are not given to the column formats: each is printed with five digits on its own,
  // behind the comparison it stands for.
  const auto cut = [&](const std::string& id, const std::string& rule, double v) {
    return "<td class=\"num\"" + attr("id", id) + attr("data-value", round_trip_text(v)) + ">" + xml_text(rule) + " " +
           xml_text(five_digit_text(v)) + "</td>";
  };
  // Twelve columns. The heading, the cut-off row (one cell spanning four, then eight cells) and
  // the data rows are written separately, so a new column has to be added in all three at the same
  // place.
  o += "<div class=\"keep\">\n<table id=\"influence-table\">\n<tr><th>No.</th><th>Name</th><th>Kind</th><th>Weighted "
       "residual</th>"
       "<th>Leverage h</th><th>Studentized r</th><th>Studentized t</th><th>Cook's D</th><th>D percentile in "
       "F(p, n - p)</th><th>DFFITS</th><th>COVRATIO</th><th>Bonferroni p</th></tr>\n";
  // The internally and the externally studentized residual share one cut-off, c.studentized. The
  // percentile column has none and gets a dash to keep the cells aligned.
  o += "<tr id=\"influence-cutoffs\"><td colspan=\"4\">cut-off (a value beyond it is shaded)</td>" +
       cut("cutoff-leverage", "h >", c.leverage) + cut("cutoff-studentized", "|r| >", c.studentized) +
       cut("cutoff-rstudent", "|t| >", c.studentized) + cut("cutoff-cook", "D >", c.cook) + "<td>-</td>" +
       cut("cutoff-dffits", "|DFFITS| >", c.dffits) + cut("cutoff-covratio", "|COVRATIO - 1| >", c.covratio) +
       cut("cutoff-bonferroni", "p <", c.bonferroni) + "</tr>\n";
  for (size_t k = 0; k < shown_rows.size(); ++k) {
    const RI& r = inf.rows[shown_rows[k]];
    // The flags are worked out again from the same cut-offs as in the selection above, so a shaded
    // cell and the count of rows beyond agree.
    const diag::Flags f = diag::flags(r, c);
    // Numbered by place in the table, from 1, and not by the number of the observation:
    // influence-1 is the first row shown whatever r.number says.
    const std::string row = "influence-" + std::to_string(k + 1);
    const auto cell = [&](const char* what, const std::optional<double>& v, const ColumnFormat& fmt, bool b) {
      // The note of the row serves as tooltip for each of its undefined cells; the list below the
      // table repeats it as text, which also appears in print.
      if (!v) return "<td class=\"num\"" + attr("id", row + "-" + what) + attr("title", r.note) + ">undefined</td>";
      return num(row + "-" + what, *v, fmt, b);
    };
    // The dash stays when Cook's distance is undefined or cook_percentile refuses it, for instance
    // when n - p is below 1. The format is built from the value 100 alone, so all percentiles have
    // the same notation whatever rows are shown.
    std::string pct = "<td class=\"num\">-</td>";
    if (r.cook)
      if (const auto q = cook_percentile(*r.cook, inf.p, inf.n))
        pct = "<td class=\"num\"" + attr("id", row + "-cook-percentile") + attr("data-value", round_trip_text(*q)) +
              ">" + xml_text(ColumnFormat({100.0})(*q)) + " %</td>";
    o += "<tr" + attr("id", row) + "><td class=\"num\">" + std::to_string(r.number) + "</td><td" +
         attr("id", row + "-name") + ">" + code(r.name) + "</td><td>" + diag::kind_name(r.kind) + "</td>" +
         num(row + "-residual", r.residual, f_res, false) + cell("leverage", r.leverage, f_lev, f.leverage) +
         cell("studentized", r.studentized, f_r, f.studentized) + cell("rstudent", r.rstudent, f_t, f.rstudent) +
         cell("cook", r.cook, f_cook, f.cook) + pct + cell("dffits", r.dffits, f_dffits, f.dffits) +
         cell("covratio", r.covratio, f_cov, f.covratio) + cell("bonferroni", r.bonferroni, f_bon, f.bonferroni) +
         "</tr>\n";
  }
  // The verdict is put inside the same keep box as the table, so that a printed page is not broken
  // between them if it can be helped.
  o += "</table>\n" + verdict_box("verdict-outliers", a.verdicts.outliers) + "</div>\n";
  // Every undefined statistic explained where it would stand.
  const bool varc_mismatch =
      std::any_of(a.checks.begin(), a.checks.end(), [](const Check& ch) { return ch.id == "varc-mismatch"; });
  // Collected first and wrapped in a list afterwards, so that no empty list appears when no shown
  // row has a note.
  std::string notes;
  for (size_t k = 0; k < shown_rows.size(); ++k) {
    const RI& r = inf.rows[shown_rows[k]];
    if (r.note.empty()) continue;
    std::string why = r.note;
    // The cause is added by looking for these words in the note. They must stay equal to the
    // wording the diagnostics write, or the explanation disappears without any error.
    if (varc_mismatch && why.find("leave-one-out variance not positive") != std::string::npos)
      why += ", because VARC does not match the residuals";
    notes += "<li" + attr("id", "influence-" + std::to_string(k + 1) + "-note") + ">" + code(r.name) +
             ": undefined: " + xml_text(why) + "</li>\n";
  }
  if (!notes.empty()) o += "<ul id=\"influence-notes\">\n" + notes + "</ul>\n";
  o += "<p class=\"rule\">The five residuals with the largest Cook's distance, largest first, then every "
       "other residual beyond a cut-off. The cut-offs are rules of thumb for single rows: ";
  // Taken from the same cut-offs c that shade the table, so the sentence and the shading cannot
  // drift apart.
  const std::vector<diag::CutoffRule> rules = diag::cutoff_rules(c);
  for (size_t k = 0; k < rules.size(); ++k)
    o += (k ? "; " : "") + xml_text(rules[k].rule) + " (" + xml_text(five_digit_text(rules[k].value)) + ")";
  o += "; Cook's D is also read against the F(p, n - p) distribution, its percentile beside it (Cook 1977: at "
       "the percentile q, leaving the row out moves the estimates to the edge of the linearized q % confidence "
       "region), and 4/n is a rule of thumb. An undefined value "
       "is explained below the table, as in the table file's note.</p>\n";

  // What to expect beyond the cut-offs by chance.
  const int n = inf.n, p = inf.p, df = n - p - 1;
  o += "<p id=\"worth-a-look\">" + std::to_string(beyond.size()) + " of " + std::to_string(n) +
       " rows are beyond one cut-off or more and are worth a look";
  // The names are listed only if there are some, which avoids an empty pair of parentheses after a
  // count of 0.
  if (!beyond.empty()) {
    o += " (";
    for (size_t k = 0; k < beyond.size(); ++k) o += (k ? ", " : "") + code(inf.rows[beyond[k]].name);
    o += ")";
  }
  o += ". That many shaded rows does not alarm by itself: ";
  // The bound on |r| below divides by n - p - 4, so n - p must exceed 4. With fewer degrees of
  // freedom |r| cannot exceed 2 at all, because r squared is at most n - p.
  if (df >= 1 && n - p > 4) {
    // An expected count is n times the probability for one row, and this holds even though the
    // residuals of one fit are correlated. For |r| the bound is carried over to t: with n = 24 and
    // p = 4 it is 2 sqrt(19 / 16) = 2.18. The cast there matters, as whole-number division would
    // turn 19 / 16 into 1.
    const double et = n * diag::student_t_two_sided(2, df);
    // |r| > 2 exactly when |t| > 2 sqrt((n - p - 1) / (n - p - 4)).
    const double er = n * diag::student_t_two_sided(2 * std::sqrt(static_cast<double>(df) / (n - p - 4)), df);
    o += "under the model, with normal independent errors, about <span id=\"expected-rstudent\"" +
         attr("data-value", round_trip_text(et)) + ">" + xml_text(five_digit_text(et)) +
         "</span> rows are expected beyond |t| &gt; 2 "
         "and <span id=\"expected-studentized\"" +
         attr("data-value", round_trip_text(er)) + ">" + xml_text(five_digit_text(er)) +
         "</span> beyond |r| &gt; 2 by chance, and a Bonferroni p below 0.05 in at most 5 % of the runs; the "
         "leverage depends on the design alone, never on chance; DFFITS, COVRATIO and the rule 4/n for Cook's D "
         "have no distribution under the model here.</p>\n";
  } else {
    o += "too few degrees of freedom to say how many are expected by chance.</p>\n";
  }
  o += figure("influence-picture", diag::influence_svg(inf),
              "Externally studentized residuals against the leverages; the area of a point grows with its Cook's "
              "distance; the lines are the cut-offs of the leverage and of |t| = 2.");
  return o;
}

// A missing report replaces the statistics and the normality part, but pictures and influence
// statistics are still shown if they are there. A stale or failed report ends the section before
// them. Every return path has to close the section element itself.
std::string residual_section(const Summary& s, const Assessment& a) {
  const ResidualSection& r = s.residuals;
  const Numbers& n = a.numbers;
  std::string o = "<section id=\"residuals\">\n<h2>Residual analysis (<code>quelt2-2k</code>)</h2>\n";
  if (r.found.state != ReportStatus::Present) {
    o += missing_block("residuals-missing", r.found, "quelt2-2k", s.prefix);
  } else {
    const ResidualReport& p = r.report;
    // A standard deviation that could not be had leaves the sentence around it readable; the id is
    // then absent from the page.
    const auto sd = [&](const char* id, const std::optional<double>& v) {
      return v ? "<span" + attr("id", id) + attr("data-value", round_trip_text(*v)) + ">" +
                     xml_text(five_digit_text(*v)) + "</span>"
               : std::string("(not computed)");
    };
    o += "<p>From " + code(r.found.report) + "; a value in italics is quoted as the report prints it.</p>\n";
    o += "<div class=\"keep\">\n<table id=\"residual-statistics\">\n<tr><th>Statistic</th><th>Report</th><th>What it "
         "should be</th></tr>\n";
    // The statistic is quoted from the report, while its standard deviation was computed for the
    // assessment: hence the italics on one and a data-value on the other.
    o += "<tr><td>Mean weighted residual <code>EM</code></td>" + printed_cell("EM", p.EM) +
         "<td>within 2 standard deviations of 0 under the model (here one standard deviation is " +
         sd("sd-EM", n.sd_EM) + "); farther means that the fit is biased</td></tr>\n";
    o += "<tr><td>Slope of the weighted-residual plot <code>SLP</code></td>" + printed_cell("SLP", p.SLP) +
         "<td>within 2 standard deviations of 0 (here one is " + sd("sd-SLP", n.sd_SLP) +
         "): no trend of the weighted residuals with the weighted simulated values</td></tr>\n";
    // The limit is relative to SSQ, so SSQ is shown beside it: with SSQ = 50 a QINT up to 0.5
    // passes. SSQ itself is quoted as text, like the table cells.
    o += "<tr><td>Intrinsic nonlinearity measure <code>QINT</code></td>" + printed_cell("QINT", p.QINT) +
         "<td>at most 0.01 of the sum of squared weighted residuals <code>SSQ</code> = " +
         (p.SSQ ? "<span id=\"SSQ\" class=\"quoted\">" + xml_text(p.SSQ->text) + "</span>"
                : std::string("(not in the report)")) +
         ": the regression ended at a stationary point (the normal equations hold)</td></tr>\n</table>\n" +
         verdict_box("verdict-fit", a.verdicts.fit) + "</div>\n";
    o += "<p class=\"rule\">Rule: the standard deviations come from the covariance s<sup>2</sup> (I - H) of the "
         "weighted residuals under the model, H the hat matrix and s<sup>2</sup> = <code>VARC</code>: "
         "Var(<code>EM</code>) = s<sup>2</sup> (n - 1'H1) / n<sup>2</sup> and Var(<code>SLP</code>) = s<sup>2</sup> "
         "(a'a - a'Ha) / (a'a)<sup>2</sup> with a the weighted simulated values less their mean; good within 2, "
         "uncertain from 2 to 3, bad beyond 3 or with <code>QINT</code> above 0.01 <code>SSQ</code> (a rule of thumb "
         "of this program).</p>\n";
    // Tested before PROB, because without simulated sets a report has no PROB by design. In the
    // other order such a report would be described as an unfinished run.
    if (r.nsets < 1) {
      o += "<p class=\"missing\" id=\"normality-missing\">No simulated sets (<code>NSETS</code> below 1), so there is "
           "no correlation <code>CED</code>, no probability <code>PROB</code> and no verdict on normality. Give "
           "<code>NSETS</code> of 100 or more in <code>" +
           xml_text(s.prefix) + "._rs</code> for one.</p>\n";
      // The verdict box is written here too, so the page has verdict-normality when no sets were
      // asked for; the unfinished run below has just the message.
      o += verdict_box("verdict-normality", a.verdicts.normality);
    } else if (!p.PROB) {
      // The report was read but breaks off, so the advice is to run the program again and not to
      // change its input.
      o += "<p class=\"missing\" id=\"normality-missing\">" + code(r.found.report) +
           " ends before its correlation "
           "<code>CED</code> and probability <code>PROB</code>, so there is no verdict on normality: the run of "
           "<code>quelt2-2k</code> did not finish. Run it again.</p>\n";
    } else {
      // Writes one row for a lower point with three outcomes: no lower points at all, this point
      // not available for want of sets, or the value with its reading. The first two keep the row
      // and its id. The text in what goes in as HTML.
      const auto lower = [&](const char* id, const char* what, const std::optional<float>& v) {
        std::string t = "<tr><td>" + std::string(what) + "</td>";
        if (!r.lower) return t + "<td class=\"num\"" + attr("id", id) + ">" + "not computed</td><td>-</td></tr>\n";
        if (!v) return t + "<td class=\"num\"" + attr("id", id) + ">too few sets</td><td>-</td></tr>\n";
        // The comparison is strict, so a CED equal to the point is not below it. It is made on the
        // stored values and not on the five digits shown, so two numbers that look alike can still
        // read as below.
        const bool below = p.CED && p.CED->value < *v;
        // The float is widened to double before it is written, so data-value has the digits of the
        // widened number: a float 0.1 appears as 0.10000000149011612.
        return t + computed_cell(id, *v) + "<td" + attr("id", std::string(id) + "-reading") + ">" +
               (below ? "CED is below it" : "CED is not below it") + "</td></tr>\n";
      };
      // CED, PROB and the CL quantiles are quoted from the report, the two lower points are
      // computed, and they stand in one table so that CED can be compared with the lower points
      // directly.
      o += "<h3>Are the weighted residuals consistent with normal errors?</h3>\n<div class=\"keep\">\n"
           "<table id=\"correlation\">\n<tr><th>Value</th><th>Correlation</th><th>Reading</th></tr>\n"
           "<tr><td>Correlation <code>CED</code> of the weighted residuals with their normal scores</td>" +
           printed_cell("CED", p.CED) + "<td>-</td></tr>\n<tr><td>Probability <code>PROB</code></td>" +
           printed_cell("PROB", p.PROB) + "<td>the share of simulated sets with a correlation below CED</td></tr>\n" +
           lower("lower5", "lower 5 % point of the simulated correlations (compare CED with it)",
                 r.lower ? r.lower->five : std::nullopt) +
           lower("lower10", "lower 10 % point of the simulated correlations", r.lower ? r.lower->ten : std::nullopt) +
           "<tr><td>upper 99 % quantile <code>CL99</code></td>" + printed_cell("CL99", p.CL99) +
           "<td>99 % of the simulated sets do not exceed it</td></tr>\n<tr><td>upper 95 % quantile "
           "<code>CL95</code></td>" +
           printed_cell("CL95", p.CL95) +
           "<td>95 % do not exceed it</td></tr>\n<tr><td>upper 90 % quantile "
           "<code>CL90</code></td>" +
           printed_cell("CL90", p.CL90) + "<td>90 % do not exceed it</td></tr>\n</table>\n" +
           verdict_box("verdict-normality", a.verdicts.normality) + "</div>\n";
      // This text repeats limits that are applied where the verdicts are made, not here; a change
      // of a limit has to be carried over to the sentence by hand.
      o += "<p class=\"rule\">Rule: <code>PROB</code> at most 0.05 (0.05 itself included) is bad: <code>CED</code> is "
           "lower than in 95 % of the sets simulated with normal errors and the assumed weighting; above 0.05 there "
           "is no evidence against normal errors. <code>PROB</code> resolves only 1/<code>NSETS</code>: below 20 sets "
           "there is no verdict, below 100 the verdict is noted. The report's <code>CL99</code>, <code>CL95</code> "
           "and <code>CL90</code> are upper quantiles, so a <code>CED</code> below them is no sign of non-normal "
           "residuals; the values to compare <code>CED</code> with are the lower points, the square roots of the "
           "sorted squared correlations <code>CE</code> of the simulated sets at the positions <code>NSETS</code> "
           "&#215; 0.05 and &#215; 0.10, cut to whole numbers (with 200 sets the 10th and the 20th smallest).</p>\n";
      // Explains the two "not computed" cells of the table above with the reason kept beside the
      // missing points.
      if (!r.lower) o += "<p class=\"missing\" id=\"lower-missing\">" + xml_text(r.lower_note) + "</p>\n";
    }
  }
  // A stale or failed report leaves out the whole analysis, its pictures included:
  // nothing of one run beside another's.
  if (r.found.state == ReportStatus::Stale || r.found.state == ReportStatus::Failed) return o + "</section>\n";
  // Reached with a report that is Present or plainly missing. Each picture is tested by itself, as
  // one can be there without the other.
  if (!r.probability_svg.empty())
    o += figure("probability-picture", r.probability_svg,
                "Normal probability plot (<code>quelt2-plot</code>): the ordered weighted residuals against the "
                "normal scores of their plotting positions, over the mean ordered simulated residuals and the band "
                "of two standard deviations.");
  if (!r.residuals_svg.empty())
    o += figure("residuals-picture", r.residuals_svg,
                "Weighted residuals against the weighted simulated values (<code>quelt2-plot</code>).");
  if (!r.pictures_note.empty())
    o += "<p class=\"missing\" id=\"pictures-missing\">" + xml_text(r.pictures_note) + "</p>\n";
  // The influence part and the groups section use the same statistics and appear together or not
  // at all; the name of the table file is handed on for the link.
  if (r.influence) o += influence_part(*r.influence, r.influence_csv, a) + groups_section(*r.influence);
  return o + "</section>\n";
}

// ---- nonlinearity ------------------------------------------------------

// The one statement on BNT and BNI, as the guide and the manual pages make
// it.
const char kBntBni[] =
    "BNT measures the model's whole departure from its linearization on the sampled region; BNI only its intrinsic "
    "part, which no reparameterization removes; the rest is the parameter-effects part, which a reparameterization "
    "(a log-transform of a parameter, for example) can remove. Neither has a threshold of its own and neither is read "
    "against F: the verdict rests on Linssen's M.";

// Sorts an index list and leaves the report's own vector in its order, then writes one row per
// interval with the shares of the two sources of nonlinearity.
std::string interval_measures(const NonlinearityReport& p) {
  std::vector<size_t> order(p.intervals.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // An absent or NaN measure becomes minus infinity and sinks to the end. NaN must not reach the
  // comparison: it is neither above nor below anything, which would break the ordering
  // std::stable_sort requires.
  const auto key = [&](size_t i) {
    const Field& f = p.intervals[i].BMI;
    return f && !std::isnan(f->value) ? static_cast<double>(f->value) : -INFINITY;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
  std::string o =
      "<h3>Intervals</h3>\n<table id=\"interval-measures\">\n<tr><th>Interval</th><th><code>BMI</code></th>"
      "<th><code>BMF0</code></th><th><code>BMG0</code></th><th><code>BMIMAX</code></th>"
      "<th>Reading</th></tr>\n";
  for (size_t k = 0; k < order.size(); ++k) {
    const IntervalMeasure& m = p.intervals[order[k]];
    // Numbered after sorting, so interval-1 is the interval with the largest BMI and its number
    // says nothing about its place in the report.
    const std::string id = "interval-" + std::to_string(k + 1);
    std::string reading = "-";
    // The shares need both measures present and finite; otherwise the reading stays a dash,
    // although the printed values are still quoted.
    if (m.BMF0 && m.BMG0 && std::isfinite(m.BMF0->value) && std::isfinite(m.BMG0->value)) {
      const double f0 = std::fabs(m.BMF0->value), g0 = std::fabs(m.BMG0->value);
      // Both measures zero would make the share 0 / 0, so this case gets words of its own.
      if (f0 + g0 == 0) {
        reading = "no nonlinearity in the samples";
      } else {
        // The absolute values make this a share between 0 and 1: BMF0 = -1 and BMG0 = 3 give 3 /
        // 4, shown as 75 % from the observations and 25 % from the interval variable. The
        // unrounded 0.75 is in data-value.
        const double obs = g0 / (f0 + g0);
        reading = "<span" + attr("id", id + "-observations") + attr("data-value", round_trip_text(obs)) + ">" +
                  std::to_string(static_cast<int>(std::lround(100 * obs))) + " %</span> from the observations, " +
                  std::to_string(static_cast<int>(std::lround(100 * (1 - obs)))) + " % from the interval variable";
      }
    }
    o += "<tr" + attr("id", id) + "><td" + attr("id", id + "-name") + ">" + code(m.name) + "</td>" +
         printed_cell(id + "-BMI", m.BMI) + printed_cell(id + "-BMF0", m.BMF0) + printed_cell(id + "-BMG0", m.BMG0) +
         printed_cell(id + "-BMIMAX", m.BMIMAX) + "<td>" + reading + "</td></tr>\n";
  }
  o += "</table>\n<p class=\"rule\">Sorted by <code>BMI</code>, largest first. <code>BMI</code> is the combined "
       "intrinsic nonlinearity of the interval, <code>BMIMAX</code> the largest value of the report's maximum sum "
       "(<code>BMI</code> + 2 <code>BMF0</code> or |<code>BMI</code> - 2 <code>BMG0</code>|). <code>BMG0</code> is "
       "the measure as if the interval variable were linear, so it holds what comes from the observations; "
       "<code>BMF0</code> is the measure as if the observations were linear, so it holds what comes from the interval "
       "variable; the reading gives their shares, <code>BMG0</code> / (<code>BMF0</code> + <code>BMG0</code>) from "
       "the observations. No threshold is established for these measures: the smaller, the better a linear interval "
       "serves; compare the intervals with one another.</p>\n";
  return o;
}

// Returns early unless the report is Present. After that, either the measures computed from the
// samples are complete and stand beside the report's BNT and BNI, or the two quoted values stand
// alone with a note. Just one of the two branches runs, so the ids used in both occur once on the
// page.
std::string nonlinearity_section(const Summary& s, const Assessment& a) {
  const NonlinearitySection& n = s.nonlinearity;
  const Numbers& num = a.numbers;
  std::string o = "<section id=\"nonlinearity\">\n<h2>Nonlinearity (<code>vinta2-2k</code>)</h2>\n";
  if (n.found.state != ReportStatus::Present)
    return o + missing_block("nonlinearity-missing", n.found, "vinta2-2k", s.prefix) + "</section>\n";
  const NonlinearityReport& p = n.report;
  o += "<p>From " + code(n.found.report) + ".</p>\n";
  // The section goes on after this message: the table still follows, and its BNT and BNI cells say
  // "not in the report" when the fields are absent.
  if (p.region_ended)
    o += "<p class=\"missing\" id=\"region-ended\">The confidence-region samples end early (<code>END OF "
         "VINTA2.DAT</code>): the model did not converge for a sampled parameter set, so the report has no "
         "<code>BNT</code> and <code>BNI</code>.</p>\n";
  o += "<div class=\"keep\">\n<table id=\"region-measures\">\n<tr><th>Measure</th><th>Value</th><th>Source</th></tr>\n";
  // An incomplete set of measures is treated like none: M and its thresholds are then not shown,
  // and measures_note gives the reason.
  if (n.measures && n.measures->complete) {
    const RegionMeasures& m = *n.measures;
    // Three origins of CR are told apart, because the thresholds depend on it: the report's own
    // CR, the approximation CRB in its place, or 1 when neither is known.
    const std::string cr = num.CR ? (num.CR_from_EC ? "CR = CRB = " : "CR = ") + five_digit_text(*num.CR)
                                  : std::string("CR = 1 (drumel-2k's report not found)");
    o += "<tr><td>Linssen's M (the verdict rests on it)</td>" + computed_cell("M", m.M) +
         "<td>computed from the samples</td></tr>\n";
    o += "<tr><td>F<sub>0.95</sub>(p, n - p), p = " + std::to_string(m.p) + ", n = " + std::to_string(m.n) +
         " (n counts the prior equations)</td>" + computed_cell("F", m.F) + "<td>Boost.Math</td></tr>\n";
    // Both thresholds are read without a test, so the numbers of the assessment must hold them
    // whenever the measures are complete. By the stated rule F = 2.5 and CR = 1.2 give 0.09 / 3 =
    // 0.03 here and 1 / 3 = 0.333 in the next row; M = 0.2 would be uncertain.
    o += "<tr><td>effectively linear below 0.09/(F CR), " + xml_text(cr) + "</td>" +
         computed_cell("linear-below", *num.linear_below) + "<td>threshold in force</td></tr>\n";
    o += "<tr><td>highly nonlinear above 1/(F CR)</td>" + computed_cell("nonlinear-above", *num.nonlinear_above) +
         "<td>threshold in force</td></tr>\n";
    o += "<tr><td>Beale's N (shown, not a verdict)</td>" + computed_cell("N", m.N) +
         "<td>computed from the samples</td></tr>\n";
    o += "<tr><td>Total nonlinearity <code>BNT</code></td>" + printed_cell("BNT", p.BNT) + "<td>report</td></tr>\n";
    o += "<tr><td>Intrinsic nonlinearity <code>BNI</code></td>" + printed_cell("BNI", p.BNI) + "<td>report</td></tr>\n";
    o += "</table>\n" + verdict_box("verdict-nonlinearity", a.verdicts.nonlinearity) + "</div>\n";
    o += "<p id=\"beale-n\">Beale's N is lower than M here and is no verdict: its denominator uses the model's own "
         "changes ||f(b<sub>k</sub>) - f(b&#770;)||<sup>2</sup>, which grow with the nonlinearity, so N understates "
         "strong nonlinearity (Guttman and Meeter, 1965). The thresholds 0.09/F and 1/F are those applied to M in "
         "groundwater practice (Cooley and Naff, 1990).</p>\n";
    o += "<p class=\"rule\">Rule: M below 0.09/(F CR) is good (effectively linear on the confidence region), above "
         "1/(F CR) bad (highly nonlinear), between uncertain. M = p s<sup>2</sup> &#931;<sub>k</sub> "
         "||f(b<sub>k</sub>) - f<sub>0</sub>(b<sub>k</sub>)||<sup>2</sup> / &#931;<sub>k</sub> "
         "(||f<sub>0</sub>(b<sub>k</sub>) - f(b&#770;)||<sup>2</sup>)<sup>2</sup> over the samples b<sub>k</sub> of "
         "<code>" +
         xml_text(s.prefix) +
         "._b2</code>, with the weighted squared lengths of the regression (prior "
         "equations included), f<sub>0</sub> the linearization at the optimum b&#770; and s<sup>2</sup> = "
         "<code>VARC</code>. When the region is widened by CR, to second order M does not depend on the region's "
         "size, so M F CR is read against 0.09 and 1; without drumel-2k's report CR = 1.</p>\n";
    // The ratio is 1 for a sample exactly on the boundary of the unwidened 95 % region, since
    // there SUMQL equals p s squared F; a mean of 1.5 with CFR = 1.5 means that the samples follow
    // the widened region.
    o += "<p id=\"sample-placement\">Where the samples lie: the mean of <code>SUMQL</code> / (p s<sup>2</sup> F) over "
         "the samples is <span id=\"placement\"" +
         attr("data-value", round_trip_text(m.placement)) + ">" + xml_text(five_digit_text(m.placement)) +
         "</span>; near 1 they lie on the 95 % region, near <code>CFR</code> on the "
         "region widened by <code>CFR</code>. The model run places the samples.</p>\n";
  } else {
    // This table is opened before the branch and closed in each of its arms, together with the
    // keep box; a new arm has to do both.
    o += "<tr><td>Total nonlinearity <code>BNT</code></td>" + printed_cell("BNT", p.BNT) + "<td>report</td></tr>\n";
    o += "<tr><td>Intrinsic nonlinearity <code>BNI</code></td>" + printed_cell("BNI", p.BNI) + "<td>report</td></tr>\n";
    o += "</table>\n" + verdict_box("verdict-nonlinearity", a.verdicts.nonlinearity) + "</div>\n";
    o += "<p class=\"missing\" id=\"measures-missing\">" + xml_text(n.measures_note) + "</p>\n";
  }
  // Which formula the report used depends on CFR, so the sentence ends with the case at hand: a
  // CFR above 0 is quoted, anything else reads as none.
  o += "<p id=\"bnt-normalization\">The report's <code>BNT</code> is &#931; <code>SUMQT</code> / (2 "
       "<code>NPAR</code><sup>2</sup> <code>CFR</code> <code>VARC</code>) over the samples when <code>" +
       xml_text(s.prefix) +
       "._b1</code> gives a correction factor <code>CFR</code>, and &#931; <code>SUMQT</code> / "
       "(<code>NPAR</code> <code>VARC</code>) without one, the departures of the samples from the linearization not "
       "divided by the size of the sampled region; <code>BNI</code> is the same with <code>SUMQI</code> when "
       "<code>CFR</code> is given, and &#931; <code>SUMQI</code> &#931; <code>SUMQL</code><sup>2</sup> / "
       "(<code>NPAR</code> <code>VARC</code> &#931; <code>SUMQLB</code><sup>2</sup>) without it. Here " +
       (n.CFR > 0 ? "with <code>CFR</code> = " + xml_text(five_digit_text(n.CFR))
                  : std::string("without <code>CFR</code>")) +
       ". " + kBntBni + "</p>\n";
  // Independent of region_ended above: the two kinds of samples come from different data sets, and
  // either can end early without the other.
  if (p.intervals_ended)
    o += "<p class=\"missing\" id=\"intervals-ended\">The interval samples end early (<code>END OF "
         "VINTA4.DAT</code>): the report has no interval measures.</p>\n";
  if (!p.intervals.empty()) o += interval_measures(p);
  return o + "</section>\n";
}

// ---- correction factors ------------------------------------------------

std::string correction_section(const Summary& s, const Assessment& a) {
  const CorrectionSection& c = s.correction;
  std::string o = "<section id=\"correction\">\n<h2>Correction factors (<code>drumel-2k</code>)</h2>\n";
  // Without the report there are no factors to explain, so the advice on CFR further down is left
  // out as well.
  if (c.found.state != ReportStatus::Present)
    return o + missing_block("correction-missing", c.found, "drumel-2k", s.prefix) + "</section>\n";
  const CorrectionReport& p = c.report;
  o += "<p>From " + code(c.found.report) + ".</p>\n";
  o += "<div class=\"keep\">\n<table id=\"region-factors\">\n<tr><th>Factor</th><th>Report</th></tr>\n";
  // CR stands for the whole group: A, B, C and FAC are shown with it or not at all. The rows taken
  // from EC follow in both cases, so the table is not empty without the covariance matrix.
  if (p.CR) {
    o += "<tr><td><code>A</code>: the correction factor of the degrees of freedom, N - A P in place of N - P</td>" +
         printed_cell("A", p.A) + "</tr>\n";
    o += "<tr><td><code>B</code>: the scaling factor of the variance (the mean error variance against "
         "<code>VARC</code>)</td>" +
         printed_cell("B", p.B) + "</tr>\n";
    o += "<tr><td><code>C</code>: the effective correlation of the weighted errors</td>" + printed_cell("C", p.C) +
         "</tr>\n";
    o += "<tr><td><code>FAC</code> = (N - P)/(N - A P)</td>" + printed_cell("FAC", p.FAC) + "</tr>\n";
    o += "<tr><td><code>CR</code>: the correction factor of the region</td>" + printed_cell("CR", p.CR) + "</tr>\n";
  }
  o += "<tr><td><code>DFB</code>: N - A P approximated from <code>EC</code></td>" + printed_cell("DFB", p.DFB) +
       "</tr>\n";
  o += "<tr><td><code>FACB</code>: (N - P)/(N - A P) approximated from <code>EC</code></td>" +
       printed_cell("FACB", p.FACB) + "</tr>\n";
  o += "<tr><td><code>CRB</code>: an approximation of <code>CR</code> from the effective correlation <code>EC</code>"
       "</td>" +
       printed_cell("CRB", p.CRB) + "</tr>\n</table>\n" + verdict_box("verdict-correction", a.verdicts.correction) +
       "</div>\n";
  o += "<p id=\"region-reading\">The linearized confidence region and the linear intervals are computed as if the "
       "weighted errors were independent with a common variance. With the error covariance given to "
       "<code>drumel-2k</code> they are "
       "to be widened: the region is the set of parameter values b with (b - b&#770;)' X'WX (b - b&#770;) &#8804; "
       "p s<sup>2</sup> F, and <code>CR</code> multiplies its right-hand side p s<sup>2</sup> F, so that every "
       "half-axis of the region grows by &#8730;<code>CR</code>";
  // CR scales the squared size of the region, so lengths grow by its root: CR = 1.44 is shown as
  // 1.2. A negative or infinite value is passed over, as its root would be no usable length.
  if (p.CR && std::isfinite(p.CR->value) && p.CR->value >= 0)
    o += " (here by " + xml_text(five_digit_text(std::sqrt(static_cast<double>(p.CR->value)))) + ")";
  o +=
      ", a first-moment approximation. Without the covariance matrix (<code>ITRANS</code> = 0) <code>CRB</code>, an "
      "approximation from the effective correlation <code>EC</code>, takes the place of <code>CR</code>. A factor of 1 "
      "means no widening. Rule: every factor at most 1.1 is good, the largest from 1.1 to 2 uncertain, above 2 bad "
      "(intervals at least 41 % wider, since &#8730;2 = 1.41; a rule of thumb of this program).</p>\n";
  if (!p.intervals.empty()) {
    // The first interval decides the headings and the explanation for the whole table, which
    // therefore takes all intervals of a report to be of the same kind. Calling front() needs the
    // test for an empty list above.
    const bool prediction = p.intervals.front().prediction;
    const std::string f = prediction ? "CP" : "CC";
    o += "<table id=\"interval-factors\">\n<tr><th>Interval</th><th><code>XI</code></th><th><code>" + f +
         "</code></th><th>half-width &#215; &#8730;<code>" + f +
         "</code></th><th><code>VE</code></th>"
         "<th><code>XIPB</code></th><th><code>XINB</code></th><th><code>" +
         f + "B</code></th></tr>\n";
    for (size_t k = 0; k < p.intervals.size(); ++k) {
      const IntervalFactor& i = p.intervals[k];
      // Numbered in the order of the report. The ids interval-1 and so on in the nonlinearity
      // section follow the sorted order, so equal numbers need not mean the same interval.
      const std::string id = "factor-" + std::to_string(k + 1);
      std::string widen = "<td>-</td>";
      // The factor applies to a variance and the half-width to its root, so 1.21 gives a widening
      // of 1.1. An absent, negative or non-finite factor leaves the dash.
      if (i.factor && std::isfinite(i.factor->value) && i.factor->value >= 0)
        widen = computed_cell(id + "-widening", std::sqrt(static_cast<double>(i.factor->value)));
      // The widening is the one computed cell in the row; the others quote the report.
      o += "<tr" + attr("id", id) + "><td" + attr("id", id + "-name") + ">" + code(i.name) + "</td>" +
           printed_cell(id + "-XI", i.XI) + printed_cell(id + "-factor", i.factor) + widen +
           printed_cell(id + "-VE", i.VE) + printed_cell(id + "-XIPB", i.XIPB) + printed_cell(id + "-XINB", i.XINB) +
           printed_cell(id + "-bound", i.bound) + "</tr>\n";
    }
    o += "</table>\n<p id=\"interval-reading\" class=\"rule\">";
    // Prediction and confidence intervals differ in what the factor multiplies: the variance of
    // the measured variable is included in the first case and not in the second.
    if (prediction)
      o += "<code>CP</code> multiplies the variance of the prediction error, the estimated variance of prediction "
           "<code>VE</code> plus the variance of the measured interval variable (<code>VARC</code> / "
           "<code>WG</code><sup>2</sup>), so the half-width of the linear prediction interval grows by "
           "&#8730;<code>CP</code>; <code>CPB</code> is its approximate bound from <code>EC</code>.";
    else
      o += "<code>CC</code> multiplies the estimated variance of prediction <code>VE</code> of the interval "
           "variable, so the half-width of the linear confidence interval grows by &#8730;<code>CC</code>; "
           "<code>CCB</code> is its approximation from <code>EC</code>.";
    o += " <code>XI</code> is the factor before the correction of the degrees of freedom (<code>" + f +
         "</code> = <code>FAC</code> &#215; <code>XI</code>); <code>XIPB</code> and <code>XINB</code> are bounds "
         "for <code>XI</code>.</p>\n";
  }
  // The sentence is left open so that the remark on a missing CFR can be joined to it; the full
  // stop comes with the return.
  o += "<p id=\"give-factors\">The factors come from <code>drumel-2k</code>, so it runs first. When <code>CR</code> or "
       "an interval's factor differs from 1, give them to the nonlinearity data sets: <code>CR</code> as "
       "<code>CFR</code> in record A1 of <code>" +
       xml_text(s.prefix) +
       "._b1</code> and each interval's "
       "<code>CC</code> or <code>CP</code> in record C6 of <code>" +
       xml_text(s.prefix) +
       "._b3</code>, so that "
       "<code>vinta2-2k</code> normalizes its measures with them";
  // Only when record A1 really gives none (CFR below 1.0E-10 is none).
  if (s.nonlinearity.found.state == ReportStatus::Present && s.nonlinearity.CFR == 0 && p.CR && p.CR->value != 1)
    o += "; the nonlinearity data sets beside this report give no <code>CFR</code>";
  return o + ".</p>\n</section>\n";
}

}  // namespace

// Formats in a field 16 wide with 5 digits, in the manner of a Fortran G edit, and trims the
// blanks that fill the field. It stands outside the unnamed namespace and so can be called from
// other sources; the functions above rely on its declaration in a header.
std::string five_digit_text(double v) { return plot::trim(tal::edit_G(v, 16, 5, 0)); }

// The phrases are made to follow a verb such as "is" and are string literals, so the pointer stays
// valid for the whole run.
const char* linearity_words(Linearity l) {
  switch (l) {
    case Linearity::Linear:
      return "effectively linear";
    case Linearity::Uncertain:
      return "of uncertain linearity";
    case Linearity::Nonlinear:
      return "highly nonlinear";
    // Any value without a case of its own ends here, so an enumerator added later would be
    // reported as undefined until it gets a case.
    default:
      return "not to be judged (the measure is undefined)";
  }
}

namespace {

// The box "At a glance": one row per question, as the console prints it.
std::string glance(const Assessment& a) {
  std::string o =
      "<section id=\"glance\">\n<h2>At a glance</h2>\n<table id=\"glance-table\">\n<tr><th>Question</th>"
      "<th>Level</th><th>Reading</th><th>Next step</th></tr>\n";
  // The page takes its questions and their order from questions(a), so a new question needs no
  // change here. Each verdict pointer is used without a test and must not be null.
  for (const Question& q : questions(a)) {
    // The key becomes part of four element ids, so keys must differ from one another and be fit
    // for an id. The level serves as the row's class, which colours the level cell, and again as
    // data-level.
    const std::string id = std::string("glance-") + q.key, level = level_name(q.verdict->level);
    // The label is inserted as HTML and has to be escaped by whoever supplies it if it needs that;
    // the verdict's text and next step are escaped here. An empty next step becomes a dash.
    o += "<tr" + attr("id", id) + attr("class", level) + attr("data-level", level) + "><td>" + q.label + "</td>" +
         "<td class=\"level\"" + attr("id", id + "-level") + ">" + level_words(q.verdict->level) + "</td><td" +
         attr("id", id + "-text") + ">" + xml_text(q.verdict->text) + "</td><td" + attr("id", id + "-next") + ">" +
         (q.verdict->next_step.empty() ? std::string("-") : xml_text(q.verdict->next_step)) + "</td></tr>\n";
  }
  o += "</table>\n";
  // An assessment without checks leaves out the list altogether. The id of a check is used twice,
  // once with the prefix check- as element id and once bare as data-id.
  if (!a.checks.empty()) {
    o += "<ul id=\"checks\">\n";
    for (const Check& c : a.checks)
      o += "<li" + attr("id", "check-" + c.id) + attr("data-id", c.id) + ">" + xml_text(c.text) + "</li>\n";
    o += "</ul>\n";
  }
  o += "<p class=\"rule\">Each level follows a stated rule, given with its section below and in the user's guide "
       "(\"Reading the results\"); \"cannot judge\" means that the analysis is not there or cannot be read for a "
       "verdict. The same lines are on the console. The twin of this page for scripts is <code>" +
       xml_text(json_file_name(a.prefix)) + "</code>.</p>\n</section>\n";
  return o;
}

// Every table scrolls in its own box, so the page is never wider than the window.
std::string boxed_tables(std::string o) {
  // As both replacements contain their pattern, the search resumes behind the inserted text;
  // otherwise the loop would wrap the same table without end.
  const auto replace_all = [&](const std::string& from, const std::string& to) {
    for (size_t at = o.find(from); at != std::string::npos; at = o.find(from, at + to.size()))
      o.replace(at, from.size(), to);
  };
  // The pattern has no closing bracket, so tables with attributes match too. Text escaped by
  // xml_text cannot match, since its opening bracket is written as an entity. Apply this once to a
  // finished page: a second pass would wrap every table again.
  replace_all("<table", "<div class=\"scroll\"><table");
  replace_all("</table>", "</table></div>");
  return o;
}

}  // namespace

// The verdicts in a are shown beside the figures in s, so both must describe the same run. Expects
// that the assessment was made before; nothing is judged here.
std::string summary_page(const Summary& s, const Assessment& a) {
  // Writes one line on the state of an analysis. The word in what is both the visible name and the
  // end of the id, so residuals gives found-residuals.
  const auto state = [&](const AnalysisStatus& f, const std::string& what) {
    std::string t = "<li" + attr("id", "found-" + what) + attr("data-state", state_name(f.state)) + ">" + what + ": ";
    if (f.state == AnalysisState::Found) return t + "found, " + code(f.report) + "</li>\n";
    if (f.state == AnalysisState::Stale) return t + "stale, " + code(f.report) + " left out</li>\n";
    if (f.state == AnalysisState::Failed) return t + "failed, " + xml_text(f.reason) + "</li>\n";
    // Reached for any state other than the three above, that is, for an analysis not there; the
    // remark in parentheses tells that running the analysis program alone will not produce it.
    return t + "missing, " + xml_text(f.reason) + (f.by_model_run ? " (the model run writes it)" : "") + "</li>\n";
  };
  std::string o =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Summary of the model run " +
      xml_text(s.prefix) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  // The short answers come before the list of what was found and before the sections, so the top
  // of the page can be read alone.
  o += "<h1>Summary of the model run <code>" + xml_text(s.prefix) + "</code></h1>\n" + glance(a) +
       "<ul id=\"found\">\n" + state(a.residuals, "residuals") + state(a.nonlinearity, "nonlinearity") +
       state(a.correction, "correction") + "</ul>\n";
  // Stale and failed reports count as not found here, because their contents are left out of the
  // page as well. The three sections still follow with their own messages.
  if (s.residuals.found.state != ReportStatus::Present && s.nonlinearity.found.state != ReportStatus::Present &&
      s.correction.found.state != ReportStatus::Present)
    o += "<p class=\"missing\" id=\"none-found\">None of the three analyses was found for the prefix " +
         code(s.prefix) +
         ". Run <code>drumel-2k</code>, <code>vinta2-2k</code> and <code>quelt2-2k</code> with the model's NAME "
         "file in this folder first.</p>\n";
  // All three sections are written whatever was found, so their ids are on the page in every case
  // and each tells for itself why it is short.
  o += residual_section(s, a) + nonlinearity_section(s, a) + correction_section(s, a);
  // The boxes are added at the very end, when the tables of all sections are in the string, so no
  // section has to think of them.
  return boxed_tables(o) + "</body>\n</html>\n";
}

}  // namespace summary

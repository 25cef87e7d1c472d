#include "tools/summary/page.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "common/report/edit.hpp"
#include "tools/summary/groups_section.hpp"
#include "tools/plot/inputs.hpp"
#include "tools/plot/svg.hpp"

namespace summary {

namespace {

using plot::xml_text;

const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; color: #222; margin: 2em auto; max-width: 60em; padding: 0 1em; line-height: 1.4; }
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
figcaption { font-size: .9em; color: #444; }
@media print { body { margin: 0; max-width: none; } h2 { page-break-after: avoid; break-after: avoid; } }
)";

std::string full(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string attr(const std::string& name, const std::string& value) { return " " + name + "=\"" + xml_text(value) + "\""; }

// A table cell with a number as the report prints it.
std::string printed_cell(const std::string& id, const Field& f) {
  if (!f) return "<td class=\"num\"" + attr("id", id) + ">not in the report</td>";
  return "<td class=\"num\"" + attr("id", id) + ">" + xml_text(f->text) + "</td>";
}

// A table cell with a number the summary computed.
std::string computed_cell(const std::string& id, double v, const std::string& cls = "num") {
  return "<td" + attr("class", cls) + attr("id", id) + attr("data-value", full(v)) + ">" + xml_text(shown(v)) + "</td>";
}

std::string code(const std::string& s) { return "<code>" + xml_text(s) + "</code>"; }

std::string verdict(const std::string& id, const std::string& cls, const std::string& text) {
  return "<p" + attr("class", "verdict " + cls) + attr("id", id) + ">" + text + "</p>\n";
}

// The text after a missing or stale analysis: what to run.
std::string missing_block(const std::string& id, const Found& f, const std::string& program, const std::string& prefix) {
  std::string why = f.state == Found::Stale ? code(f.report) + " is stale and left out: " + xml_text(f.reason) +
                                                  ". It belongs to other data sets than those beside it."
                                            : xml_text(f.reason) + ".";
  return "<p class=\"missing\"" + attr("id", id) + ">" + why + " Run " + code(program + " " + prefix + ".nam") +
         " (or with your NAME file) in this folder, then this summary again.</p>\n";
}

// Quelt2-plot's or the diagnostics' SVG picture inside the page: without its
// XML declaration, and with its element ids made its own, so that the
// markers of one picture are not those of another.
std::string inline_svg(const std::string& svg, const std::string& idp) {
  std::string s = svg.substr(std::min(svg.size(), svg.find("<svg")));
  const auto replace_all = [&](const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  };
  replace_all(" id=\"", " id=\"" + idp + "-");
  replace_all("href=\"#", "href=\"#" + idp + "-");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string figure(const std::string& id, const std::string& svg, const std::string& caption) {
  return "<figure" + attr("id", id) + ">\n" + inline_svg(svg, id) + "\n<figcaption>" + caption + "</figcaption>\n</figure>\n";
}

// ---- residual analysis -------------------------------------------------

std::string influence_part(const diag::Influence& inf, const std::string& csv) {
  std::string o = "<h3 id=\"influence\">Influence of each residual</h3>\n";
  o += "<p>How strongly each weighted residual drives the estimates, without refits (leverage, studentized "
       "residuals, Cook's distance, DFFITS, DFBETAS, COVRATIO). For the observations with a full weight matrix a "
       "weighted row mixes several observations: the statistics are those of the weighted rows. The whole table is "
       "the file <a" + attr("href", csv) + attr("id", "influence-csv") + ">" + xml_text(csv) + "</a> beside this page.</p>\n";
  if (!inf.note.empty()) o += "<p class=\"missing\" id=\"influence-note\">" + xml_text(inf.note) + "</p>\n";
  const diag::Cutoffs& c = inf.cutoffs;
  const std::vector<size_t> top = diag::largest_cook(inf, 5);
  o += "<table id=\"influence-table\">\n<tr><th>No.</th><th>Name</th><th>Kind</th><th>Weighted residual</th>"
       "<th>Leverage h</th><th>Studentized r</th><th>Studentized t</th><th>Cook's D</th><th>DFFITS</th>"
       "<th>COVRATIO</th><th>Bonferroni p</th></tr>\n";
  o += "<tr id=\"influence-cutoffs\"><td colspan=\"4\">cut-off (a value beyond it is shaded)</td>" +
       computed_cell("cutoff-leverage", c.leverage) + computed_cell("cutoff-studentized", c.studentized) +
       computed_cell("cutoff-rstudent", c.studentized) + computed_cell("cutoff-cook", c.cook) +
       computed_cell("cutoff-dffits", c.dffits) + computed_cell("cutoff-covratio", c.covratio) +
       computed_cell("cutoff-bonferroni", c.bonferroni) + "</tr>\n";
  for (size_t k = 0; k < top.size(); ++k) {
    const diag::ResidualInfluence& r = inf.rows[top[k]];
    const diag::Flags f = diag::flags(r, c);
    const std::string row = "influence-" + std::to_string(k + 1);
    const auto cell = [&](const char* what, const std::optional<double>& v, bool beyond) {
      if (!v) return "<td class=\"num\"" + attr("id", row + "-" + what) + ">undefined</td>";
      return computed_cell(row + "-" + what, *v, beyond ? "num beyond" : "num");
    };
    o += "<tr" + attr("id", row) + "><td class=\"num\">" + std::to_string(r.number) + "</td><td" +
         attr("id", row + "-name") + ">" + code(r.name) + "</td><td>" + diag::kind_name(r.kind) + "</td>" +
         computed_cell(row + "-residual", r.residual) + cell("leverage", r.leverage, f.leverage) +
         cell("studentized", r.studentized, f.studentized) + cell("rstudent", r.rstudent, f.rstudent) +
         cell("cook", r.cook, f.cook) + cell("dffits", r.dffits, f.dffits) + cell("covratio", r.covratio, f.covratio) +
         cell("bonferroni", r.bonferroni, f.bonferroni) + "</tr>\n";
  }
  o += "</table>\n<p class=\"rule\">The five residuals with the largest Cook's distance, largest first. Cut-offs: ";
  const std::vector<diag::CutoffRule> rules = diag::cutoff_rules(c);
  for (size_t k = 0; k < rules.size(); ++k)
    o += (k ? "; " : "") + xml_text(rules[k].rule) + " (" + xml_text(shown(rules[k].value)) + ")";
  o += ".</p>\n";
  o += figure("influence-picture", diag::influence_svg(inf),
              "Externally studentized residuals against the leverages; the area of a point grows with its Cook's "
              "distance; the lines are the cut-offs of the leverage and of |t| = 2.");
  return o;
}

std::string residual_section(const Summary& s) {
  const ResidualSection& r = s.residuals;
  std::string o = "<section id=\"residuals\">\n<h2>Residual analysis (<code>quelt2-2k</code>)</h2>\n";
  if (r.found.state != Found::Present) {
    o += missing_block("residuals-missing", r.found, "quelt2-2k", s.prefix);
  } else {
    const ResidualReport& p = r.report;
    o += "<p>From " + code(r.found.report) + ".</p>\n";
    o += "<table id=\"residual-statistics\">\n<tr><th>Statistic</th><th>Report</th><th>What it should be</th></tr>\n";
    o += "<tr><td>Mean weighted residual <code>EM</code></td>" + printed_cell("EM", p.EM) +
         "<td>near 0; far from 0 means that the fit is biased</td></tr>\n";
    o += "<tr><td>Slope of the weighted-residual plot <code>SLP</code></td>" + printed_cell("SLP", p.SLP) +
         "<td>near 0: no trend of the weighted residuals with the weighted simulated values</td></tr>\n";
    o += "<tr><td>Intrinsic nonlinearity measure <code>QINT</code></td>" + printed_cell("QINT", p.QINT) +
         "<td>much less than the sum of squared weighted residuals <code>SSQ</code> = " +
         (p.SSQ ? "<span id=\"SSQ\">" + xml_text(p.SSQ->text) + "</span>" : std::string("(not in the report)")) +
         ", which says that the regression ended at a true minimum</td></tr>\n</table>\n";
    if (r.nsets < 1) {
      o += "<p class=\"missing\" id=\"normality-missing\">No simulated sets (<code>NSETS</code> below 1), so there is "
           "no correlation <code>CED</code>, no probability <code>PROB</code> and no verdict on normality. Give "
           "<code>NSETS</code> of 200 or more in <code>" + xml_text(s.prefix) + "._rs</code> for one.</p>\n";
    } else if (!p.PROB) {
      o += "<p class=\"missing\" id=\"normality-missing\">" + code(r.found.report) + " ends before its correlation "
           "<code>CED</code> and probability <code>PROB</code>, so there is no verdict on normality: the run of "
           "<code>quelt2-2k</code> did not finish. Run it again.</p>\n";
    } else {
      o += "<h3>Are the weighted residuals normal?</h3>\n<table id=\"correlation\">\n"
           "<tr><th>Value</th><th>Report</th></tr>\n<tr><td>Correlation <code>CED</code></td>" +
           printed_cell("CED", p.CED) + "</tr>\n<tr><td>Probability <code>PROB</code></td>" +
           printed_cell("PROB", p.PROB) + "</tr>\n<tr><td>Limit <code>CL99</code></td>" + printed_cell("CL99", p.CL99) +
           "</tr>\n<tr><td>Limit <code>CL95</code></td>" + printed_cell("CL95", p.CL95) +
           "</tr>\n<tr><td>Limit <code>CL90</code></td>" + printed_cell("CL90", p.CL90) + "</tr>\n</table>\n";
      const float prob = p.PROB->value;
      if (std::isnan(prob))
        o += verdict("verdict-normality", "uncertain", "No verdict: PROB could not be computed.");
      else if (prob <= 0.05f)
        o += verdict("verdict-normality", "bad",
                     "The weighted residuals are unlikely to be normal with the assumed weighting (PROB = " +
                         xml_text(p.PROB->text) + ").");
      else
        o += verdict("verdict-normality", "good",
                     "No evidence against normality of the weighted residuals (PROB = " + xml_text(p.PROB->text) + ").");
      o += "<p class=\"rule\">Rule: <code>PROB</code> at most 0.05 means that the weighted residuals are unlikely "
           "to be normal with the assumed weighting; above 0.05 there is no evidence against normality. "
           "<code>PROB</code> is where <code>CED</code> falls among the correlations of the simulated sets.</p>\n";
      o += "<p>The report's limits <code>CL99</code>, <code>CL95</code> and <code>CL90</code> are upper quantiles of "
           "the simulated correlations (the values that 99, 95 and 90 % of the simulated sets do not exceed), so a "
           "<code>CED</code> below them is no sign of non-normal residuals. The limits to compare <code>CED</code> "
           "with are the lower points of the simulated correlations:</p>\n";
      if (r.lower) {
        const auto row = [&](const char* id, const char* what, const std::optional<float>& v) {
          std::string t = "<tr><td>" + std::string(what) + "</td>";
          if (!v) return t + "<td class=\"num\"" + attr("id", id) + ">too few sets</td><td>-</td></tr>\n";
          const bool below = p.CED && p.CED->value < *v;
          return t + computed_cell(id, *v) + "<td" + attr("id", std::string(id) + "-reading") + ">" +
                 (below ? "CED is below it" : "CED is not below it") + "</td></tr>\n";
        };
        o += "<table id=\"lower-points\">\n<tr><th>Point</th><th>Correlation</th><th>CED</th></tr>\n" +
             row("lower5", "lower 5 % point", r.lower->five) + row("lower10", "lower 10 % point", r.lower->ten) +
             "</table>\n<p class=\"rule\">The square roots of the sorted squared correlations <code>CE</code> of the "
             "simulated sets at the positions <code>NSETS</code> &#215; 0.05 and &#215; 0.10, cut to whole numbers "
             "(with 200 sets the 10th and the 20th smallest); a <code>CED</code> below the 5 % point is as rare "
             "under normal errors as <code>PROB</code> at most 0.05.</p>\n";
      } else {
        o += "<p class=\"missing\" id=\"lower-missing\">" + xml_text(r.lower_note) + "</p>\n";
      }
    }
  }
  if (!r.probability_svg.empty())
    o += figure("probability-picture", r.probability_svg,
                "Normal probability plot (<code>quelt2-plot</code>): the ordered weighted residuals against the "
                "normal scores of their plotting positions, over the mean ordered simulated residuals and the band "
                "of two standard deviations.");
  if (!r.residuals_svg.empty())
    o += figure("residuals-picture", r.residuals_svg,
                "Weighted residuals against the weighted simulated values (<code>quelt2-plot</code>).");
  if (!r.pictures_note.empty()) o += "<p class=\"missing\" id=\"pictures-missing\">" + xml_text(r.pictures_note) + "</p>\n";
  if (r.influence) o += influence_part(*r.influence, r.influence_csv) + groups_section(*r.influence);
  return o + "</section>\n";
}

// ---- nonlinearity ------------------------------------------------------

std::string linearity_class(Linearity l) {
  switch (l) {
    case Linearity::Linear: return "good";
    case Linearity::Uncertain: return "uncertain";
    case Linearity::Nonlinear: return "bad";
    default: return "uncertain";
  }
}

std::string interval_measures(const NonlinearityReport& p) {
  std::vector<size_t> order(p.intervals.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const auto key = [&](size_t i) {
    const Field& f = p.intervals[i].BMI;
    return f && !std::isnan(f->value) ? static_cast<double>(f->value) : -INFINITY;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) > key(b); });
  std::string o = "<h3>Intervals</h3>\n<table id=\"interval-measures\">\n<tr><th>Interval</th><th><code>BMI</code></th>"
                  "<th><code>BMF0</code></th><th><code>BMG0</code></th><th><code>BMIMAX</code></th>"
                  "<th>Reading</th></tr>\n";
  for (size_t k = 0; k < order.size(); ++k) {
    const IntervalMeasure& m = p.intervals[order[k]];
    const std::string id = "interval-" + std::to_string(k + 1);
    std::string reading = "-";
    if (m.BMF0 && m.BMG0 && std::isfinite(m.BMF0->value) && std::isfinite(m.BMG0->value)) {
      const double f0 = std::fabs(m.BMF0->value), g0 = std::fabs(m.BMG0->value);
      if (f0 + g0 == 0) {
        reading = "no nonlinearity in the samples";
      } else {
        const double obs = g0 / (f0 + g0);
        reading = "<span" + attr("id", id + "-observations") + attr("data-value", full(obs)) + ">" +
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

std::string nonlinearity_section(const Summary& s) {
  const NonlinearitySection& n = s.nonlinearity;
  std::string o = "<section id=\"nonlinearity\">\n<h2>Nonlinearity (<code>vinta2-2k</code>)</h2>\n";
  if (n.found.state != Found::Present) return o + missing_block("nonlinearity-missing", n.found, "vinta2-2k", s.prefix) + "</section>\n";
  const NonlinearityReport& p = n.report;
  o += "<p>From " + code(n.found.report) + ".</p>\n";
  if (p.region_ended)
    o += "<p class=\"missing\" id=\"region-ended\">The confidence-region samples end early (<code>END OF "
         "VINTA2.DAT</code>): the model did not converge for a sampled parameter set, so the report has no "
         "<code>BNT</code> and <code>BNI</code>.</p>\n";
  o += "<table id=\"region-measures\">\n<tr><th>Measure</th><th>Value</th><th>Source</th></tr>\n";
  o += "<tr><td>Total nonlinearity <code>BNT</code></td>" + printed_cell("BNT", p.BNT) + "<td>report</td></tr>\n";
  o += "<tr><td>Intrinsic nonlinearity <code>BNI</code></td>" + printed_cell("BNI", p.BNI) + "<td>report</td></tr>\n";
  if (n.measures && n.measures->complete) {
    const RegionMeasures& m = *n.measures;
    o += "<tr><td>Linssen's M</td>" + computed_cell("M", m.M) + "<td>computed from the samples</td></tr>\n";
    o += "<tr><td>Beale's N</td>" + computed_cell("N", m.N) + "<td>computed from the samples</td></tr>\n";
    o += "<tr><td>F<sub>0.95</sub>(p, n - p), p = " + std::to_string(m.p) + ", n = " + std::to_string(m.n) + "</td>" +
         computed_cell("F", m.F) + "<td>Boost.Math</td></tr>\n";
    o += "<tr><td>effectively linear below 0.09/F</td>" + computed_cell("linear-below", m.linear_below) +
         "<td>threshold</td></tr>\n";
    o += "<tr><td>highly nonlinear above 1/F</td>" + computed_cell("nonlinear-above", m.nonlinear_above) +
         "<td>threshold</td></tr>\n</table>\n";
    const Linearity lm = linearity(m.M, m.F), ln = linearity(m.N, m.F);
    o += verdict("verdict-M", linearity_class(lm), std::string("Linssen's M: the model is ") + linearity_words(lm) +
                                                     " on the confidence region (M = " + shown(m.M) + ").");
    o += verdict("verdict-N", linearity_class(ln), std::string("Beale's N: the model is ") + linearity_words(ln) +
                                                     " on the confidence region (N = " + shown(m.N) + ").");
    o += "<p class=\"rule\">Rule: a measure below 0.09/F means that the model is effectively linear on the "
         "linearized confidence region, above 1/F highly nonlinear, and between the two the linearity is "
         "uncertain. M = p s<sup>2</sup> &#931;<sub>k</sub> ||f(b<sub>k</sub>) - f<sub>0</sub>(b<sub>k</sub>)||"
         "<sup>2</sup> / &#931;<sub>k</sub> (||f<sub>0</sub>(b<sub>k</sub>) - f(b&#770;)||<sup>2</sup>)<sup>2</sup> "
         "and N the same with ||f(b<sub>k</sub>) - f(b&#770;)||<sup>2</sup> in the denominator, over the samples "
         "b<sub>k</sub> of <code>" + xml_text(s.prefix) + "._b2</code>, with the weighted squared lengths of the "
         "regression (prior equations included in the lengths of the changes), f<sub>0</sub> the linearization at "
         "the optimum b&#770; and s<sup>2</sup> = <code>VARC</code>.</p>\n";
  } else {
    o += "</table>\n<p class=\"missing\" id=\"measures-missing\">" + xml_text(n.measures_note) + "</p>\n";
  }
  o += "<p id=\"bnt-normalization\">The report's <code>BNT</code> is &#931; <code>SUMQT</code> / (2 "
       "<code>NPAR</code><sup>2</sup> <code>CFR</code> <code>VARC</code>) over the samples when <code>" +
       xml_text(s.prefix) + "._b1</code> gives a correction factor <code>CFR</code>, and &#931; <code>SUMQT</code> / "
       "(<code>NPAR</code> <code>VARC</code>) without one, the departures of the samples from the linearization not "
       "divided by the size of the sampled region; <code>BNI</code> is the same with <code>SUMQI</code> when "
       "<code>CFR</code> is given, and &#931; <code>SUMQI</code> &#931; <code>SUMQL</code><sup>2</sup> / "
       "(<code>NPAR</code> <code>VARC</code> &#931; <code>SUMQLB</code><sup>2</sup>) without it. Here " +
       (n.CFR > 0 ? "with <code>CFR</code> = " + xml_text(shown(n.CFR)) : std::string("without <code>CFR</code>")) +
       ". Neither has a threshold of its own, so the verdict rests on M and N.</p>\n";
  if (p.intervals_ended)
    o += "<p class=\"missing\" id=\"intervals-ended\">The interval samples end early (<code>END OF "
         "VINTA4.DAT</code>): the report has no interval measures.</p>\n";
  if (!p.intervals.empty()) o += interval_measures(p);
  return o + "</section>\n";
}

// ---- correction factors ------------------------------------------------

std::string correction_section(const Summary& s) {
  const CorrectionSection& c = s.correction;
  std::string o = "<section id=\"correction\">\n<h2>Correction factors (<code>drumel-2k</code>)</h2>\n";
  if (c.found.state != Found::Present) return o + missing_block("correction-missing", c.found, "drumel-2k", s.prefix) + "</section>\n";
  const CorrectionReport& p = c.report;
  o += "<p>From " + code(c.found.report) + ".</p>\n";
  o += "<table id=\"region-factors\">\n<tr><th>Factor</th><th>Report</th></tr>\n";
  if (p.CR) {
    o += "<tr><td>correction factor for N-P <code>A</code></td>" + printed_cell("A", p.A) + "</tr>\n";
    o += "<tr><td>scaling factor <code>B</code></td>" + printed_cell("B", p.B) + "</tr>\n";
    o += "<tr><td>effective correlation <code>C</code></td>" + printed_cell("C", p.C) + "</tr>\n";
    o += "<tr><td>(N-P)/(N-A P) <code>FAC</code></td>" + printed_cell("FAC", p.FAC) + "</tr>\n";
    o += "<tr><td>correction factor of the region <code>CR</code></td>" + printed_cell("CR", p.CR) + "</tr>\n";
  }
  o += "<tr><td>approximate N-A P <code>DFB</code></td>" + printed_cell("DFB", p.DFB) + "</tr>\n";
  o += "<tr><td>approximate (N-P)/(N-A P) <code>FACB</code></td>" + printed_cell("FACB", p.FACB) + "</tr>\n";
  o += "<tr><td>approximate bound for CR <code>CRB</code></td>" + printed_cell("CRB", p.CRB) + "</tr>\n</table>\n";
  o += "<p id=\"region-reading\">The linearized confidence region and the linear intervals are computed as if the "
       "weighted errors were independent with a common variance. With the error covariance given to "
       "<code>drumel-2k</code> they are "
       "to be widened: the region is the set of parameter values b with (b - b&#770;)' X'WX (b - b&#770;) &#8804; "
       "p s<sup>2</sup> F, and <code>CR</code> multiplies its right-hand side p s<sup>2</sup> F, so that every "
       "half-axis of the region grows by &#8730;<code>CR</code>";
  if (p.CR && std::isfinite(p.CR->value) && p.CR->value >= 0)
    o += " (here by " + xml_text(shown(std::sqrt(static_cast<double>(p.CR->value)))) + ")";
  o += ". Without the covariance matrix (<code>ITRANS</code> = 0) <code>CRB</code>, from the effective correlation "
       "<code>EC</code>, takes the place of <code>CR</code>. A factor of 1 means no widening.</p>\n";
  if (!p.intervals.empty()) {
    const bool prediction = p.intervals.front().prediction;
    const std::string f = prediction ? "CP" : "CC";
    o += "<table id=\"interval-factors\">\n<tr><th>Interval</th><th><code>XI</code></th><th><code>" + f +
         "</code></th><th>half-width &#215; &#8730;<code>" + f + "</code></th><th><code>VE</code></th>"
         "<th><code>XIPB</code></th><th><code>XINB</code></th><th><code>" + f + "B</code></th></tr>\n";
    for (size_t k = 0; k < p.intervals.size(); ++k) {
      const IntervalFactor& i = p.intervals[k];
      const std::string id = "factor-" + std::to_string(k + 1);
      std::string widen = "<td>-</td>";
      if (i.factor && std::isfinite(i.factor->value) && i.factor->value >= 0)
        widen = computed_cell(id + "-widening", std::sqrt(static_cast<double>(i.factor->value)));
      o += "<tr" + attr("id", id) + "><td" + attr("id", id + "-name") + ">" + code(i.name) + "</td>" +
           printed_cell(id + "-XI", i.XI) + printed_cell(id + "-factor", i.factor) + widen +
           printed_cell(id + "-VE", i.VE) + printed_cell(id + "-XIPB", i.XIPB) + printed_cell(id + "-XINB", i.XINB) +
           printed_cell(id + "-bound", i.bound) + "</tr>\n";
    }
    o += "</table>\n<p id=\"interval-reading\" class=\"rule\">";
    if (prediction)
      o += "<code>CP</code> multiplies the variance of the prediction error, the estimated variance of prediction "
           "<code>VE</code> plus the variance of the measured interval variable (<code>VARC</code> / "
           "<code>WG</code><sup>2</sup>), so the half-width of the linear prediction interval grows by "
           "&#8730;<code>CP</code>; <code>CPB</code> is its approximate bound from <code>EC</code>.";
    else
      o += "<code>CC</code> multiplies the estimated variance of prediction <code>VE</code> of the interval "
           "variable, so the half-width of the linear confidence interval grows by &#8730;<code>CC</code>; "
           "<code>CCB</code> is its approximate bound from <code>EC</code>.";
    o += " <code>XI</code> is the factor before the correction of the degrees of freedom (<code>" + f +
         "</code> = <code>FAC</code> &#215; <code>XI</code>); <code>XIPB</code> and <code>XINB</code> are bounds "
         "for <code>XI</code>.</p>\n";
  }
  o += "<p id=\"give-factors\">The factors come from <code>drumel-2k</code>, so it runs first. When <code>CR</code> or "
       "an interval's factor differs from 1, give them to the nonlinearity data sets: <code>CR</code> as "
       "<code>CFR</code> in record A1 of <code>" + xml_text(s.prefix) + "._b1</code> and each interval's "
       "<code>CC</code> or <code>CP</code> in record C6 of <code>" + xml_text(s.prefix) + "._b3</code>, so that "
       "<code>vinta2-2k</code> normalizes its measures with them";
  if (s.nonlinearity.found.state == Found::Present && s.nonlinearity.CFR == 0 && p.CR && p.CR->value != 1)
    o += "; the nonlinearity data sets beside this report give no <code>CFR</code>";
  return o + ".</p>\n</section>\n";
}

}  // namespace

std::string shown(double v) {
  return plot::trim(tal::edit_G(v, 16, 5, 0));
}

const char* linearity_words(Linearity l) {
  switch (l) {
    case Linearity::Linear: return "effectively linear";
    case Linearity::Uncertain: return "of uncertain linearity";
    case Linearity::Nonlinear: return "highly nonlinear";
    default: return "not to be judged (the measure is undefined)";
  }
}

std::string summary_page(const Summary& s) {
  const auto state = [&](const Found& f, const std::string& what) {
    std::string t = "<li" + attr("id", "found-" + what) + ">" + what + ": ";
    if (f.state == Found::Present) return t + "found, " + code(f.report) + "</li>\n";
    if (f.state == Found::Stale) return t + "stale, " + code(f.report) + " left out</li>\n";
    return t + "not found</li>\n";
  };
  std::string o = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Summary of the model run " +
                  xml_text(s.prefix) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  o += "<h1>Summary of the model run <code>" + xml_text(s.prefix) + "</code></h1>\n<ul id=\"found\">\n" +
       state(s.residuals.found, "residuals") + state(s.nonlinearity.found, "nonlinearity") +
       state(s.correction.found, "correction") + "</ul>\n";
  if (s.residuals.found.state != Found::Present && s.nonlinearity.found.state != Found::Present &&
      s.correction.found.state != Found::Present)
    o += "<p class=\"missing\" id=\"none-found\">None of the three analyses was found for the prefix " + code(s.prefix) +
         ". Run <code>drumel-2k</code>, <code>vinta2-2k</code> and <code>quelt2-2k</code> with the model's NAME "
         "file in this folder first.</p>\n";
  o += residual_section(s) + nonlinearity_section(s) + correction_section(s);
  return o + "</body>\n</html>\n";
}

}  // namespace summary

/*
 * Renders a finished Comparison as CSV, JSON and an HTML page with SVG pictures, returning text or
 * a JSON value and writing no file. The three renderers walk c.runs in table order and treat the
 * first c.ranked entries as the ranked ones, so position gives the rank. An undefined or
 * non-finite number becomes an empty CSV field, a JSON null or a dash on the page. The page shows
 * five-digit text and carries the full value in data-value attributes, and it embeds the pictures
 * drawn by weights_picture and prediction_picture.
 */
#include "tools/compare/outputs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/input/findinp.hpp"
#include "tools/diagnostics/influence.hpp"
#include "tools/plot/svg.hpp"
#include "tools/summary/page.hpp"

namespace compare {

using plot::xml_text;

namespace {

// Runs drawn in a picture at most: those of largest weight.
constexpr size_t kDrawn = 20;

// JSON has no NaN or infinity, so these become null just as an empty value does.
nlohmann::json number(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return nullptr;
  return *v;
}

// Gives a plain double the optional type, which lets it stand opposite std::nullopt in a
// conditional expression.
std::optional<double> opt(double v) { return v; }

std::string text_of(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? summary::five_digit_text(*v) : "-";
}

// Starts with a space so that calls can be chained directly after a tag name. The value is escaped
// here, so callers pass it raw; the name is not escaped.
std::string attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + xml_text(value) + "\"";
}

// A table cell with two precisions: rounded text to read, and the shortest exact text in
// data-value for scripts. An undefined value shows "-" and has no data-value, so a script can tell
// it from zero. The title, when given, tells why a value is missing.
std::string cell(const std::string& id, const std::optional<double>& v, const std::string& title = {}) {
  std::string t = "<td class=\"num\"" + attr("id", id);
  if (v && std::isfinite(*v)) t += attr("data-value", full(v));
  if (!title.empty()) t += attr("title", title);
  return t + ">" + xml_text(text_of(v)) + "</td>";
}

// A count: its digits, and the same in data-value.
std::string count_cell(const std::string& id, int v) {
  return "<td class=\"num\"" + attr("id", id) + attr("data-value", std::to_string(v)) + ">" + std::to_string(v) +
         "</td>";
}

std::string text_cell(const std::string& id, const std::string& text, const std::string& cls = {}) {
  return "<td" + (cls.empty() ? std::string() : attr("class", cls)) + attr("id", id) + ">" + xml_text(text) + "</td>";
}

// Counts from 1 by table position, so unranked runs get an id too: with two ranked runs the first
// unranked one is run-3.
std::string row_id(size_t i) { return "run-" + std::to_string(i + 1); }

// Without the XML declaration, to stand inside the page.
std::string inline_svg(const std::string& svg) {
  // Text without an "<svg" tag is returned whole.
  const size_t at = svg.find("<svg");
  return at == std::string::npos ? svg : svg.substr(at);
}

// The class names here must match those the page writes: good, uncertain and bad from level_class,
// the state names as read from the Glance, and "out" for rows that are not ranked.
const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; color: #222; margin: 2em auto; max-width: 90em; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; } h2 { border-bottom: 2px solid #446; padding-bottom: .2em; margin-top: 2em; }
table { border-collapse: collapse; margin: .8em 0; font-size: .92em; }
th, td { border: 1px solid #bbb; padding: .2em .45em; text-align: left; vertical-align: top; }
th { background: #eef; }
td.num { font-family: "DejaVu Sans Mono", monospace; text-align: right; white-space: nowrap; }
td.good { background: #e6f4e8; } td.uncertain { background: #fbf3dc; } td.bad { background: #fbe4e4; }
td.state { white-space: nowrap; } td.missing, td.stale, td.failed { background: #f1e6f6; }
tr.out td { color: #666; }
.note { padding: .4em .8em; border-left: 6px solid #c90; background: #fbf3dc; }
figure { margin: 1em 0; break-inside: avoid; }
figure svg { width: 100%; height: auto; max-width: 880px; border: 1px solid #ddd; }
figcaption { font-size: .9em; color: #444; }
@media print { body { margin: 0; max-width: none; } }
)";

// A level outside these three gives an empty class, for which text_cell writes no class attribute,
// leaving the cell uncoloured.
const char* level_class(const std::string& level) {
  if (level == "good") return "good";
  if (level == "uncertain") return "uncertain";
  if (level == "bad") return "bad";
  return "";
}

std::string level_text(const std::string& level) { return level == "none" ? "cannot judge" : level; }

// The ranked runs of largest weight under the criterion, at most kDrawn, in table order.
std::vector<size_t> drawn_runs(const Comparison& c) {
  std::vector<size_t> v;
  // Taking the first entries is enough because the ranked runs already stand in order of the
  // chosen criterion. Under another criterion these need not be the heaviest runs.
  for (size_t i = 0; i < c.ranked && v.size() < kDrawn; ++i) v.push_back(i);
  return v;
}

}  // namespace

std::string full(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return {};
  char buf[64];
  // to_chars gives the shortest digits that read back as the same double, with a point whatever
  // the locale. It writes no terminating zero, so the string is built up to r.ptr. The longest
  // double needs about 24 characters, well within the buffer.
  const auto r = std::to_chars(buf, buf + sizeof buf, *v);
  return std::string(buf, r.ptr);
}

// The header and the fields are built separately and must keep the same order and number of
// columns, 33 in all: 15 up to CR, 9 from n to KIC, 8 for Delta and weights, and the note. A new
// column has to be added in both places, and in the blank filling for runs without criteria.
std::string compare_csv(const Comparison& c) {
  std::string out =
      "rank,run,comparable,residuals,nonlinearity,correction,fit,normality,PROB,outliers,outlier_count,"
      "nonlinearity_level,M,correction_level,CR,n,p,k,SSWR,lnL,AIC,AICc,BIC,KIC";
  // Appends delta_AIC to delta_KIC and then weight_AIC to weight_KIC, the order in which the two
  // loops at the end of each row fill them.
  for (const char* what : {"delta_", "weight_"})
    for (Criterion k : kCriteria) out += std::string(",") + what + criterion_name(k);
  // Lines end with CR and LF, the usual form for CSV, whatever the system.
  out += ",note\r\n";
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const RunResult& r = c.runs[i];
    const Glance& g = r.run->glance;
    std::vector<std::string> f;
    // The rank is the position in the table and is left blank for a run outside the ranking.
    f.push_back(i < c.ranked ? std::to_string(i + 1) : "");
    f.push_back(r.run->name.given);
    f.push_back(r.comparable ? "yes" : "no");
    for (const std::string* s : {&g.residuals, &g.nonlinearity, &g.correction, &g.fit, &g.normality}) f.push_back(*s);
    f.push_back(full(g.PROB));
    f.push_back(g.outliers);
    // Blank means that outliers were not judged; a judged run without outliers gives "0".
    f.push_back(g.outlier_count ? std::to_string(*g.outlier_count) : "");
    f.push_back(g.nonlinearity_level);
    f.push_back(full(g.M));
    f.push_back(g.correction_level);
    f.push_back(full(g.CR));
    if (r.criteria) {
      const Criteria& k = *r.criteria;
      f.push_back(std::to_string(k.n));
      f.push_back(std::to_string(k.p));
      f.push_back(std::to_string(k.k));
      f.push_back(full(k.SSWR));
      // An undefined likelihood is stored as 0, which would read as a real value, so the reason
      // string decides whether it is written.
      f.push_back(k.undefined.empty() ? full(k.lnL) : "");
      for (Criterion m : kCriteria) f.push_back(full(k[m]));
    } else {
      // Nine blanks stand for n, p, k, SSWR, lnL and the four criteria, which keeps the later
      // columns in place.
      for (int m = 0; m < 9; ++m) f.push_back("");
    }
    for (Criterion m : kCriteria) f.push_back(full(r.delta[static_cast<int>(m)]));
    for (Criterion m : kCriteria) f.push_back(full(r.weight[static_cast<int>(m)]));
    f.push_back(r.difference);
    // The comma goes before each field but the first, so the row has no trailing separator.
    for (size_t m = 0; m < f.size(); ++m) out += (m ? "," : "") + diag::csv_field(f[m]);
    out += "\r\n";
  }
  return out;
}

// The same content as the CSV, with the averaged predictions and the full analyses and verdicts
// added. Keys come out in alphabetical order, since the library's default object sorts them, so
// the order of assignment here does not matter.
nlohmann::json compare_json(const Comparison& c, const std::string& version) {
  nlohmann::json j;
  j["schema"] = 1;
  j["program_version"] = version;
  j["criterion"] = criterion_name(c.options.criterion);
  j["with_prior"] = c.options.with_prior;
  j["ranked"] = c.ranked;
  j["runs"] = nlohmann::json::array();
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const RunResult& r = c.runs[i];
    nlohmann::json o;
    o["name"] = r.run->name.given;
    o["prefix"] = tal::trimmed(r.run->name.outnam);
    // The conditional needs both sides of one type, hence the explicit json around the number and
    // the null.
    o["rank"] = i < c.ranked ? nlohmann::json(i + 1) : nlohmann::json(nullptr);
    o["comparable"] = r.comparable;
    o["difference"] = r.difference;
    const Criteria* k = r.criteria ? &*r.criteria : nullptr;
    o["n"] = k ? nlohmann::json(k->n) : nlohmann::json(nullptr);
    o["p"] = k ? nlohmann::json(k->p) : nlohmann::json(nullptr);
    o["k"] = k ? nlohmann::json(k->k) : nlohmann::json(nullptr);
    o["SSWR"] = k ? number(k->SSWR) : nullptr;
    o["lnL"] = k && k->undefined.empty() ? number(k->lnL) : nullptr;
    // With a singular weighting the stored sum covers only the blocks that could be factored, so
    // it is given only when the likelihood is defined.
    o["lndet_omega"] = k && k->undefined.empty() ? number(k->lndet_omega) : nullptr;
    nlohmann::json notes = nlohmann::json::array();
    if (k) {
      // When the likelihood is undefined, criteria_of fills all three strings, so such a run lists
      // three notes.
      for (const std::string* s : {&k->undefined, &k->AICc_note, &k->KIC_note})
        if (!s->empty()) notes.push_back(*s);
    }
    o["notes"] = notes;
    nlohmann::json delta = nlohmann::json::object(), weight = nlohmann::json::object();
    // A run outside the ranking can still have its own criteria here, while its Delta and weight
    // are null because they have meaning only within the ranked set.
    for (Criterion m : kCriteria) {
      o[criterion_name(m)] = k ? number((*k)[m]) : nullptr;
      delta[criterion_name(m)] = number(r.delta[static_cast<int>(m)]);
      weight[criterion_name(m)] = number(r.weight[static_cast<int>(m)]);
    }
    o["delta"] = delta;
    o["weight"] = weight;
    o["analyses"] = r.run->glance.analyses;
    o["verdicts"] = r.run->glance.verdicts;
    j["runs"].push_back(o);
  }
  j["averaged"] = nlohmann::json::array();
  for (const Averaged& a : c.averaged) {
    nlohmann::json o;
    o["name"] = a.name;
    o["value"] = number(a.value);
    o["sd"] = number(a.sd);
    o["lower"] = number(a.lower);
    o["upper"] = number(a.upper);
    o["runs"] = nlohmann::json::array();
    for (const RunPrediction& p : a.runs) {
      nlohmann::json q;
      // p.run is a position in c.runs, so the name is right only as long as that vector keeps its
      // order after the averaging.
      q["name"] = c.runs[p.run].run->name.given;
      q["value"] = number(p.value);
      q["sd"] = number(p.sd);
      q["weight"] = number(p.weight);
      q["CC"] = number(p.CC);
      q["widened"] = p.widened;
      o["runs"].push_back(q);
    }
    j["averaged"].push_back(o);
  }
  j["notes"] = c.notes;
  return j;
}

// Draws one panel for each criterion, with the same runs in the same order in each, so that a run
// can be followed down the picture. Bar lengths are the weights over all ranked runs, so when some
// runs are left out the bars drawn add up to less than 1.
std::string weights_picture(const Comparison& c) {
  const std::vector<size_t> runs = drawn_runs(c);
  const double left = 260, width = 880, bar = 14, gap = 4, head = 26, barw = width - left - 90;
  // The height of one panel: its heading, a line for each run and a gap. Three runs give 26 + 3*18
  // + 10 = 90, and the four panels with the top margin give a picture 370 high.
  const double block = head + runs.size() * (bar + gap) + 10;
  plot::SvgWriter svg(width, 10 + 4 * block);
  svg.empty(
      "rect",
      {{"x", "0"}, {"y", "0"}, {"width", plot::num(width)}, {"height", plot::num(10 + 4 * block)}, {"fill", "#ffffff"}});
  double y = 10;
  for (Criterion k : kCriteria) {
    const int m = static_cast<int>(k);
    // Affects the heading only; the numbers are computed alike for the four criteria.
    const bool posterior = k == Criterion::BIC || k == Criterion::KIC;
    svg.text({{"x", "10"},
              {"y", plot::num(y + 16)},
              {"font-size", "14"},
              {"font-weight", "bold"},
              {"font-family", "DejaVu Sans, Arial, sans-serif"}},
             std::string(criterion_name(k)) + (posterior ? " posterior model probability" : " weight") +
                 (k == c.options.criterion ? " (the ranking)" : ""));
    double yy = y + head;
    for (size_t i : runs) {
      const RunResult& r = c.runs[i];
      // An undefined weight draws a bar of no length, and the text beside it says "undefined" to
      // set it apart from a weight near zero.
      const double w = r.weight[m].value_or(0);
      svg.text({{"x", plot::num(left - 8)},
                {"y", plot::num(yy + bar - 3)},
                {"font-size", "12"},
                {"text-anchor", "end"},
                {"font-family", "DejaVu Sans, Arial, sans-serif"}},
               r.run->name.given);
      svg.empty("rect", {{"x", plot::num(left)},
                         {"y", plot::num(yy)},
                         {"width", plot::num(barw)},
                         {"height", plot::num(bar)},
                         {"fill", "#f0f0f0"}});
      // Drawn after the grey bar of full length and so on top of it. The full length is 880 - 260
      // - 90 = 530, so a weight of 0.5 fills 265.
      svg.empty("rect", {{"x", plot::num(left)},
                         {"y", plot::num(yy)},
                         {"width", plot::num(barw * w)},
                         {"height", plot::num(bar)},
                         {"fill", k == c.options.criterion ? "#2b6cb0" : "#7aa6d6"}});
      svg.text({{"x", plot::num(left + barw + 6)},
                {"y", plot::num(yy + bar - 3)},
                {"font-size", "12"},
                {"font-family", "DejaVu Sans Mono, monospace"}},
               r.weight[m] ? summary::five_digit_text(w) : "undefined");
      yy += bar + gap;
    }
    y += block;
  }
  return svg.finish();
}

// Draws each run's interval on a line of its own, the model average below them, and an axis under
// both. The scale is fitted to the intervals first, because X needs its final limits before
// anything is placed.
std::string prediction_picture(const Comparison& c, const Averaged& a) {
  std::vector<const RunPrediction*> ps;
  for (const RunPrediction& p : a.runs)
    if (ps.size() < kDrawn) ps.push_back(&p);
  const double left = 260, width = 880, row = 22, top = 20, axis = 36;
  // The extra row is for the model average. With two runs the axis lies at 20 + 3*22 = 86 and the
  // height is 132, which leaves 46 below the axis for ticks and labels.
  const double height = top + (ps.size() + 1) * row + axis + 10;
  // The range starts from the averaged interval, so that one fits even when some runs are not
  // drawn, and is then widened for each run shown.
  double lo = a.lower, hi = a.upper;
  for (const RunPrediction* p : ps) {
    lo = std::min(lo, p->value - 1.96 * p->sd);
    hi = std::max(hi, p->value + 1.96 * p->sd);
  }
  // If every interval shrinks to the same point the range is empty, and X would divide by zero. A
  // value of 5 with no spread gets the range 5 to 6, and 4.95 to 6.05 after padding.
  if (!(hi > lo)) hi = lo + 1;
  const double pad = 0.05 * (hi - lo);
  lo -= pad, hi += pad;
  const double x0 = left, x1 = width - 30;
  // Maps lo to 260 and hi to 850, leaving the labels on the left and a margin on the right for
  // half of the last tick's text.
  const auto X = [&](double v) { return x0 + (v - lo) / (hi - lo) * (x1 - x0); };
  plot::SvgWriter svg(width, height);
  svg.empty("rect",
            {{"x", "0"}, {"y", "0"}, {"width", plot::num(width)}, {"height", plot::num(height)}, {"fill", "#ffffff"}});
  // One row of the picture: the label, a line over v -+ 1.96 s and a dot at v. The dot comes last
  // so that it lies on the line.
  const auto line = [&](double y, double v, double s, const std::string& label, const char* colour,
                        const char* stroke) {
    svg.text({{"x", plot::num(left - 8)},
              {"y", plot::num(y + 4)},
              {"font-size", "12"},
              {"text-anchor", "end"},
              {"font-family", "DejaVu Sans, Arial, sans-serif"}},
             label);
    svg.empty("line", {{"x1", plot::num(X(v - 1.96 * s))},
                       {"y1", plot::num(y)},
                       {"x2", plot::num(X(v + 1.96 * s))},
                       {"y2", plot::num(y)},
                       {"stroke", colour},
                       {"stroke-width", stroke}});
    svg.empty("circle", {{"cx", plot::num(X(v))}, {"cy", plot::num(y)}, {"r", "4"}, {"fill", colour}});
  };
  double y = top;
  for (const RunPrediction* p : ps) {
    line(y, p->value, p->sd,
         c.runs[p->run].run->name.given + " (w " + summary::five_digit_text(p->weight) + ")" + (p->widened ? " *" : ""),
         "#555555", "2");
    y += row;
  }
  line(y, a.value, a.sd, "model average", "#c0392b", "5");
  // y still stands at the average's row here, so the axis falls one row below it.
  const double ya = y + row;
  svg.empty("line", {{"x1", plot::num(x0)},
                     {"y1", plot::num(ya)},
                     {"x2", plot::num(x1)},
                     {"y2", plot::num(ya)},
                     {"stroke", "#222222"},
                     {"stroke-width", "1"}});
  // Five ticks at equal steps from end to end of the padded range. Their labels are therefore
  // whatever values fall there, not round numbers.
  for (int t = 0; t <= 4; ++t) {
    const double v = lo + (hi - lo) * t / 4;
    svg.empty("line", {{"x1", plot::num(X(v))},
                       {"y1", plot::num(ya)},
                       {"x2", plot::num(X(v))},
                       {"y2", plot::num(ya + 5)},
                       {"stroke", "#222222"},
                       {"stroke-width", "1"}});
    svg.text({{"x", plot::num(X(v))},
              {"y", plot::num(ya + 18)},
              {"font-size", "11"},
              {"text-anchor", "middle"},
              {"font-family", "DejaVu Sans Mono, monospace"}},
             summary::five_digit_text(v));
  }
  return svg.finish();
}

// Builds the whole page as one string, with style and pictures inside it, so that the file stands
// alone. Text from the runs, such as names and reasons, is escaped where it is added. The ids
// follow a pattern (run-1-AICc, avg-1-run-2-sd) through which a script can find a value, so
// changing a prefix or suffix breaks such readers.
std::string compare_page(const Comparison& c, const std::string& version) {
  const char* crit = criterion_name(c.options.criterion);
  const int cm = static_cast<int>(c.options.criterion);
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Comparison of " +
                  std::to_string(c.runs.size()) + " model runs</title>\n<style>" + kStyle +
                  "</style>\n</head>\n<body>\n";
  h += "<h1>Comparison of " + std::to_string(c.runs.size()) + " model runs</h1>\n";
  h += "<p>Written by talvern-compare " + xml_text(version) + ". Ranked by <strong id=\"criterion\">" + crit +
       "</strong> over the " + std::to_string(c.ranked) + " comparable runs (the same observations" +
       (c.options.with_prior ? " and prior equations" : "") + " with the same weights); the criteria count " +
       (c.options.with_prior ? "the observations and the prior equations as data"
                             : "the observations only, without the prior equations") +
       ". Delta is the difference to the smallest value; the weights are exp(-Delta/2) normalized over the ranked "
       "runs (Burnham and Anderson 2002); for BIC and KIC they are posterior model probabilities with equal prior "
       "probabilities. The user's guide, chapter \"Comparing model runs\", gives the formulas and their sources.</p>\n";

  // The table of every run.
  h += "<h2>The runs side by side</h2>\n<table id=\"runs\">\n<tr><th>rank</th><th>run</th><th>residuals</th>"
       "<th>nonlinearity</th><th>correction</th><th>fit</th><th>normality (PROB)</th><th>outliers (count)</th>"
       "<th>nonlinearity (M)</th><th>correction (CR)</th><th>n</th><th>p</th><th>SSWR</th><th>ln L</th>"
       "<th>AIC</th><th>AICc</th><th>BIC</th><th>KIC</th><th>Delta " +
       std::string(crit) + "</th><th>weight " + crit + "</th></tr>\n";
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const RunResult& r = c.runs[i];
    const Glance& g = r.run->glance;
    const std::string id = row_id(i);
    // The class "out" greys the whole row of a run that is not ranked.
    h += std::string("<tr") + (r.comparable ? "" : " class=\"out\"") + attr("id", id) + ">";
    h += text_cell(id + "-rank", i < c.ranked ? std::to_string(i + 1) : "not ranked");
    h += text_cell(id + "-name", r.run->name.given);
    // Gives the cell two classes: "state" keeps it on one line, and the state's own name colours
    // it when it is missing, stale or failed.
    h += text_cell(id + "-residuals", g.residuals, "state " + g.residuals);
    h += text_cell(id + "-nonlinearity", g.nonlinearity, "state " + g.nonlinearity);
    h += text_cell(id + "-correction", g.correction, "state " + g.correction);
    h += text_cell(id + "-fit", level_text(g.fit), level_class(g.fit));
    // Puts the number behind the verdict in parentheses, as in "good (PROB 0.5)", and leaves the
    // parentheses out when the run has no such number.
    const auto with = [&](const std::string& level, const std::optional<double>& v, const std::string& what) {
      std::string t = level_text(level);
      if (v) t += " (" + what + " " + summary::five_digit_text(*v) + ")";
      return t;
    };
    h += text_cell(id + "-normality", with(g.normality, g.PROB, "PROB"), level_class(g.normality));
    h += text_cell(id + "-outliers",
                   level_text(g.outliers) + (g.outlier_count ? " (" + std::to_string(*g.outlier_count) + ")" : ""),
                   level_class(g.outliers));
    h += text_cell(id + "-nonlinearity-level", with(g.nonlinearity_level, g.M, "M"), level_class(g.nonlinearity_level));
    h += text_cell(id + "-correction-level", with(g.correction_level, g.CR, "CR"), level_class(g.correction_level));
    if (r.criteria) {
      const Criteria& k = *r.criteria;
      h += count_cell(id + "-n", k.n);
      h += count_cell(id + "-p", k.p);
      h += cell(id + "-SSWR", opt(k.SSWR));
      // The reason is passed as the title in either case; it is empty when ln L is defined, and
      // cell then writes no title.
      h += cell(id + "-lnL", k.undefined.empty() ? opt(k.lnL) : std::nullopt, k.undefined);
      for (Criterion m : kCriteria) {
        // AICc and KIC can be undefined on their own and have their own notes. AIC and BIC fail
        // only together with the likelihood, so its reason serves them.
        const std::string why = m == Criterion::AICc ? k.AICc_note : m == Criterion::KIC ? k.KIC_note : k.undefined;
        h += cell(id + "-" + criterion_name(m), k[m], why);
      }
    } else {
      // The same ids as in the other branch, so that a lookup finds a cell holding "-" and not a
      // gap in the row.
      for (const char* s : {"n", "p", "SSWR", "lnL", "AIC", "AICc", "BIC", "KIC"}) h += text_cell(id + "-" + s, "-");
    }
    // Not inside the branch above: a run outside the ranking has empty entries here, which cell
    // shows as "-".
    h += cell(id + "-delta-" + crit, r.delta[cm]);
    h += cell(id + "-weight-" + crit, r.weight[cm]);
    h += "</tr>\n";
  }
  h += "</table>\n";

  // Why runs are out of the ranking, and undefined criteria.
  std::string notes;
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const RunResult& r = c.runs[i];
    // This is finished markup with the name already escaped, so it must not go through xml_text
    // again.
    const std::string who = "<strong>" + xml_text(r.run->name.given) + "</strong>: ";
    // A stated difference comes first. Without one, a run that has criteria but is not ranked had
    // no partner to compare with, and the second branch says so.
    if (!r.comparable && !r.difference.empty())
      notes += "<li" + attr("id", row_id(i) + "-difference") + ">" + who + "not ranked: " + xml_text(r.difference) +
               "</li>\n";
    else if (!r.comparable && r.criteria)
      notes +=
          "<li" + attr("id", row_id(i) + "-difference") + ">" + who + "not ranked: no other run is comparable</li>\n";
    if (r.criteria)
      for (const std::string* s : {&r.criteria->AICc_note, &r.criteria->KIC_note})
        if (!s->empty()) notes += "<li>" + who + xml_text(*s) + "</li>\n";
  }
  if (!notes.empty()) h += "<div class=\"note\"><ul id=\"notes\">\n" + notes + "</ul></div>\n";

  // Delta and weight under every criterion.
  h += "<h2>Delta and weights under every criterion</h2>\n<table id=\"weights\">\n<tr><th>run</th>";
  for (Criterion m : kCriteria) h += std::string("<th>Delta ") + criterion_name(m) + "</th>";
  for (Criterion m : kCriteria)
    h += std::string("<th>") + (m == Criterion::BIC || m == Criterion::KIC ? "probability " : "weight ") +
         criterion_name(m) + "</th>";
  h += "</tr>\n";
  // Only the ranked runs have Delta and weights, so the others would be rows of dashes.
  for (size_t i = 0; i < c.ranked; ++i) {
    const RunResult& r = c.runs[i];
    h += "<tr><td>" + xml_text(r.run->name.given) + "</td>";
    // The cells of the chosen criterion carry no id in this table: the first table already uses,
    // say, run-1-delta-AICc, and an id may occur only once in a page.
    for (Criterion m : kCriteria)
      if (m != c.options.criterion) h += cell(row_id(i) + "-delta-" + criterion_name(m), r.delta[static_cast<int>(m)]);
      else h += "<td class=\"num\">" + xml_text(text_of(r.delta[cm])) + "</td>";
    // The same split as for Delta, since the first table also holds the weight under the chosen
    // criterion.
    for (Criterion m : kCriteria)
      if (m != c.options.criterion)
        h += cell(row_id(i) + "-weight-" + criterion_name(m), r.weight[static_cast<int>(m)]);
      else h += "<td class=\"num\">" + xml_text(text_of(r.weight[cm])) + "</td>";
    h += "</tr>\n";
  }
  h += "</table>\n";
  // The notice is needed only when drawn_runs cuts the list; with 20 ranked runs or fewer each of
  // them is drawn.
  if (c.ranked > kDrawn)
    h += "<p>The pictures show the " + std::to_string(kDrawn) + " runs ranked first of the " +
         std::to_string(c.ranked) + ".</p>\n";
  h +=
      "<figure>" + inline_svg(weights_picture(c)) +
      "<figcaption>The weights of the runs under each criterion; the darker bars are those of the ranking.</figcaption>"
      "</figure>\n";

  // The averaged predictions.
  h += "<h2>Model-averaged predictions</h2>\n";
  if (c.averaged.empty())
    h += "<p id=\"no-averages\">No interval of OUTNAM._b3 is held by two or more ranked runs.</p>\n";
  else
    h += std::string("<p>Every interval of OUTNAM._b3 held by two or more ranked runs, averaged with the ") + crit +
         " weights renormalized over the runs that hold it: g = sum w_i g_i, sd = sum w_i sqrt(s_i^2 + (g_i - g)^2) "
         "(the unconditional standard error, Burnham and Anderson 2002) with s_i = sqrt(z' COV z), and the interval "
         "g -+ 1.96 sd.</p>\n";
  for (size_t a = 0; a < c.averaged.size(); ++a) {
    const Averaged& av = c.averaged[a];
    // Numbered by position, because an interval's name may hold characters that do not suit an id.
    const std::string id = "avg-" + std::to_string(a + 1);
    h += "<h3" + attr("id", id + "-name") + ">" + xml_text(av.name) +
         "</h3>\n<table>\n<tr><th></th><th>value</th>"
         "<th>sd</th><th>lower</th><th>upper</th><th>weight</th><th>correction factor</th></tr>\n";
    h += "<tr><td>model average</td>" + cell(id + "-value", av.value) + cell(id + "-sd", av.sd) +
         cell(id + "-lower", av.lower) + cell(id + "-upper", av.upper) + "<td></td><td></td></tr>\n";
    // Set if at least one run of this interval was widened. The explanation below the table and
    // the remark in the caption both depend on it, so the table must be built before them.
    bool widened = false;
    for (size_t m = 0; m < av.runs.size(); ++m) {
      const RunPrediction& p = av.runs[m];
      const std::string rid = id + "-run-" + std::to_string(m + 1);
      widened = widened || p.widened;
      // The limits are worked out here from value and sd, with the same 1.96 as in the picture.
      // Where s_i was widened, sd already includes the factor, so it is not applied again. "none"
      // means that no factor was used.
      h += "<tr><td" + attr("id", rid + "-name") + ">" + xml_text(c.runs[p.run].run->name.given) + "</td>" +
           cell(rid + "-value", p.value) + cell(rid + "-sd", p.sd) + cell(rid + "-lower", p.value - 1.96 * p.sd) +
           cell(rid + "-upper", p.value + 1.96 * p.sd) + cell(rid + "-weight", p.weight) +
           (p.widened ? cell(rid + "-CC", p.CC) : std::string("<td>none</td>")) + "</tr>\n";
    }
    h += "</table>\n";
    if (widened)
      h += "<p>The runs with a correction factor have s_i widened by its square root (the factor is given in "
           "OUTNAM._b3, at least 1.0E-10 and not 1).</p>\n";
    h += "<figure>" + inline_svg(prediction_picture(c, av)) + "<figcaption>" + xml_text(av.name) +
         ": every run's linear 95 % interval (value -+ 1.96 s_i" +
         (widened ? "; * widened by the correction factor" : "") +
         ") and the model-averaged one.</figcaption></figure>\n";
  }
  // These notes concern predictions that were left out, so they appear even when no interval was
  // averaged.
  if (!c.notes.empty()) {
    h += "<ul id=\"prediction-notes\">\n";
    for (const std::string& n : c.notes) h += "<li>" + xml_text(n) + "</li>\n";
    h += "</ul>\n";
  }
  h += "</body>\n</html>\n";
  return h;
}

}  // namespace compare

/*
 * Builds the HTML that sets groups of observations against the single rows, and the counts beyond
 * each cut-off against chance. groups_section joins these two independent parts, each left out
 * when it has no data. Both form number cells through cell(), which shows a rounded number and
 * keeps the full value in data-value. Row ids end in a position counted from 1, so reordering the
 * groups or expectations changes which row an id names.
 */
#include "tools/summary/groups_section.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "tools/diagnostics/distributions.hpp"
#include "tools/plot/svg.hpp"

namespace summary {

namespace {

using plot::xml_text;

// The leading blank lets the result follow a tag name or another attribute directly. The value is
// escaped here, so callers pass plain text; the name is not escaped.
std::string attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + xml_text(value) + "\"";
}

// Four significant digits for reading: 0.123456 becomes 0.1235, while full() keeps the digits
// needed to recover the value.
std::string shown(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// The shortest text that reads back as the same double.
std::string full(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// An empty, infinite or NaN value becomes the word undefined, with no data-value and no shading
// even when beyond is set.
std::string cell(const std::string& id, const std::optional<double>& v, bool beyond = false) {
  if (!v || !std::isfinite(*v)) return "<td class=\"num\"" + attr("id", id) + ">undefined</td>";
  return "<td" + attr("class", beyond ? "num beyond" : "num") + attr("id", id) + attr("data-value", full(*v)) + ">" +
         xml_text(shown(*v)) + "</td>";
}

// Cook's distance read as F(p, n - p) (Cook 1977): the estimates without the
// group lie on the boundary of that confidence region of the full fit.
std::optional<double> percentile(const diag::Influence& inf, const std::optional<double>& d) {
  // Both degrees of freedom must be at least 1 for F to exist. With n = 30 and p = 5 the
  // distribution is F(5, 25), and a cumulative probability of 0.5 is returned as 50.
  if (!d || inf.p < 1 || inf.n - inf.p < 1) return std::nullopt;
  const double v = 100 * diag::fisher_f_cdf(*d, inf.p, inf.n - inf.p);
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

std::string groups_table(const diag::Influence& inf) {
  std::string o = "<h3 id=\"influence-groups\">Influence of groups of observations</h3>\n";
  o += "<p>Each full weight block deleted as a whole from the correlated fit (as in <code>talvern-influence "
       "--group</code> for any named group): the sum of its members' leverages, its Cook's distance (the change "
       "of the estimates when the whole group is deleted) with its reading in F(p, n - p), and the F test of a "
       "mean shift of the group. A group can move the estimates far more than any of its members alone.</p>\n";
  // largest_cook gives indexes into inf.rows; an empty list leaves largest null, and the closing
  // sentence is then skipped.
  const std::vector<size_t> top = diag::largest_cook(inf, 1);
  const diag::ResidualInfluence* largest = top.empty() ? nullptr : &inf.rows[top[0]];
  // The table and the sentence on it stay on one printed page.
  o += "<div class=\"keep\">\n<table id=\"influence-groups-table\">\n<tr><th>Group</th><th>Members</th><th>Leverage "
       "sum</th><th>Cook's D</th>"
       "<th>D as percentile of F(p, n - p)</th><th>F</th><th>df</th><th>p-value</th><th>Note</th></tr>\n";
  for (size_t k = 0; k < inf.groups.size(); ++k) {
    const diag::GroupInfluence& g = inf.groups[k];
    const std::string id = "influence-group-" + std::to_string(k + 1);
    const std::optional<double> pc = percentile(inf, g.cook);
    const bool beyond = pc && *pc >= 50;  // beyond the median of F(p, n - p), about D = 1
    // The degrees of freedom are shown as a pair or not at all: 3 and 22 give "3, 22".
    const std::string df = g.df1 && g.df2 ? std::to_string(*g.df1) + ", " + std::to_string(*g.df2) : "undefined";
    o += "<tr" + attr("id", id) + "><td" + attr("id", id + "-name") + ">" + xml_text(g.name) +
         "</td><td class=\"num\"" + attr("id", id + "-members") + ">" + std::to_string(g.members.size()) + "</td>" +
         cell(id + "-leverage-sum", g.leverage_sum) + cell(id + "-cook", g.cook, beyond) +
         cell(id + "-cook-percentile", pc, beyond) + cell(id + "-f", g.f) + "<td class=\"num\"" +
         attr("id", id + "-df") + ">" + df + "</td>" + cell(id + "-p", g.p_value, g.p_value && *g.p_value < 0.05) +
         "<td" + attr("id", id + "-note") + ">" + xml_text(g.note) + "</td></tr>\n";
  }
  o += "</table>\n";
  // The group that moves the estimates most, against the largest single row.
  const diag::GroupInfluence* most = nullptr;
  // Groups without a Cook's distance are passed over, and on a tie the earlier group stays.
  for (const diag::GroupInfluence& g : inf.groups)
    if (g.cook && (!most || *g.cook > *most->cook)) most = &g;
  // The sentence appears just when the group exceeds the largest single row: 1.2 against 0.4 reads
  // as 3 times, while 0.3 against 0.4 adds nothing.
  if (most && largest && *most->cook > *largest->cook) {
    const std::optional<double> pc = percentile(inf, most->cook);
    const bool strong = pc && *pc >= 50;
    std::string text = "Deleted together, the group <strong>" + xml_text(most->name) +
                       "</strong> has Cook's distance " + xml_text(shown(*most->cook)) + ", " +
                       xml_text(shown(*most->cook / *largest->cook)) + " times the largest of a single residual (" +
                       xml_text(shown(*largest->cook)) + ", <code>" + xml_text(largest->name) + "</code>)";
    if (pc)
      text += ": without them the estimates move to the boundary of the " + xml_text(shown(*pc)) +
              " % confidence region of the fit";
    text += ".";
    o += "<p" + attr("class", std::string("verdict ") + (strong ? "bad" : "uncertain")) +
         attr("id", "influence-groups-largest") + ">" + text + "</p>\n";
  }
  // Closes the keep div, opened before the table, whether or not the sentence was added.
  return o + "</div>\n";
}

std::string expected_table(const diag::Influence& inf) {
  std::string o = "<h3 id=\"influence-expected\">The influence table read as a whole</h3>\n";
  o += "<p>Even when the model and its weights are right, some rows pass beyond each cut-off by chance. Beside the "
       "rows found beyond each cut-off, the number expected under the model with normal errors, where the "
       "statistic has a distribution.</p>\n";
  o += "<table id=\"influence-expected-table\">\n<tr><th>Cut-off</th><th>Rows beyond it</th><th>Expected</th>"
       "<th>How it is expected</th></tr>\n";
  for (size_t k = 0; k < inf.expected.size(); ++k) {
    const diag::Expectation& e = inf.expected[k];
    const std::string id = "influence-expected-" + std::to_string(k + 1);
    // Shaded where clearly more rows pass than chance explains.
    const bool more = e.expected && e.found > 2 * *e.expected + 2;
    // The margin in the test above lets small counts pass: with 1.5 expected the bound is 5, so 5
    // rows stay plain and 6 are shaded. Without an expected number the cell reads none, not the
    // undefined that cell() would give.
    o += "<tr" + attr("id", id) + "><td>" + xml_text(e.rule) + "</td><td" + attr("class", more ? "num beyond" : "num") +
         attr("id", id + "-found") + ">" + std::to_string(e.found) + "</td>" +
         (e.expected ? cell(id + "-expected", e.expected)
                     : "<td class=\"num\"" + attr("id", id + "-expected") + ">none</td>") +
         "<td>" + xml_text(e.reading) + "</td></tr>\n";
  }
  return o + "</table>\n";
}

}  // namespace

std::string groups_section(const diag::Influence& inf) {
  std::string o;
  if (!inf.groups.empty()) o += groups_table(inf);
  // Expectations without rows would have no influence table to be read against, so both are
  // required.
  if (!inf.rows.empty() && !inf.expected.empty()) o += expected_table(inf);
  return o;
}

}  // namespace summary

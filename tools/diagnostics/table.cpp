// The table files of the influence statistics, RFC 4180: one header row, one
// row per residual (or group), fields separated by commas, lines ended by CR LF; a
// field holding a comma, a quote or a line end is quoted, with its quotes
// doubled. Numbers are written at full precision (the shortest text that
// reads back as the same double); an undefined value is an empty field.

#include <charconv>
#include <cmath>
#include <system_error>

#include "common/runtime/output_file.hpp"
#include "common/input/findinp.hpp"
#include "tools/diagnostics/influence.hpp"
#include "tools/plot/svg.hpp"

namespace diag {

namespace {

// A value that is not a finite number (a weighted residual read as such)
// is an empty field too: never a spelling that a spreadsheet takes for one.
std::string number(double v) {
  if (!std::isfinite(v)) return {};
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string number(const std::optional<double>& v) { return v ? number(*v) : std::string(); }

// The cut-offs that a residual passes beyond, with their rules and values.
std::string beyond(const ResidualInfluence& r, const Cutoffs& c) {
  const Flags f = flags(r, c);
  const std::vector<CutoffRule> rules = cutoff_rules(c);
  const bool passed[] = {f.leverage,  f.studentized || f.rstudent, f.cook, f.dffits, f.dfbetas, f.covratio,
                         f.bonferroni};
  std::string out;
  for (size_t k = 0; k < rules.size(); ++k) {
    if (!passed[k]) continue;
    if (!out.empty()) out += "; ";
    out += written_rule(rules[k], number(rules[k].value));
  }
  return out;
}

}  // namespace

std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + "\"";
}

std::string csv_file_name(const std::string& outnam) { return tal::trimmed(outnam) + "-influence.csv"; }

std::string influence_csv(const Influence& inf) {
  std::string s;
  auto row_end = [&s] { s += "\r\n"; };
  s += "number,name,symbol,kind,weighted_residual,leverage,studentized_residual,loo_variance,"
       "external_studentized_residual,cooks_distance,cooks_distance_percentile,dffits,covratio,bonferroni_p";
  for (const std::string& p : inf.parameters) s += "," + csv_field("dfbetas_" + p);
  s += ",conditional_leverage,computed_as,beyond_cutoffs,note";
  row_end();
  for (const ResidualInfluence& r : inf.rows) {
    s += std::to_string(r.number) + "," + csv_field(r.name) + "," + std::to_string(r.symbol) + "," + kind_name(r.kind) +
         "," + number(r.residual);
    for (const std::optional<double>* v : {&r.leverage, &r.studentized, &r.loo_variance, &r.rstudent, &r.cook,
                                           &r.cook_percentile, &r.dffits, &r.covratio, &r.bonferroni})
      s += "," + number(*v);
    for (const std::optional<double>& d : r.dfbetas) s += "," + number(d);
    s += "," + number(r.conditional_leverage) + "," + (r.in_block ? "deleted from its block" : "row");
    s += "," + csv_field(beyond(r, inf.cutoffs)) + "," + csv_field(r.note);
    row_end();
  }
  return s;
}

void write_influence_csv(const Influence& inf, const std::string& path) {
  tal::write_whole_file(path, influence_csv(inf));
}

std::string groups_file_name(const std::string& outnam) { return tal::trimmed(outnam) + "-influence-groups.csv"; }

std::string groups_csv(const Influence& inf) {
  std::string s = "group,members,leverage_sum,cook,F,df1,df2,p_value,names,note\r\n";
  auto integer = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string(); };
  for (const GroupInfluence& g : inf.groups) {
    std::string names;
    for (size_t i : g.members) names += (names.empty() ? "" : " ") + inf.rows[i].name;
    s += csv_field(g.name) + "," + std::to_string(g.members.size()) + "," + number(g.leverage_sum) + "," +
         number(g.cook) + "," + number(g.f) + "," + integer(g.df1) + "," + integer(g.df2) + "," + number(g.p_value) +
         "," + csv_field(names) + "," + csv_field(g.note) + "\r\n";
  }
  return s;
}

void write_groups_csv(const Influence& inf, const std::string& path) { tal::write_whole_file(path, groups_csv(inf)); }

}  // namespace diag

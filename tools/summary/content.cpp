/*
 * Rebuilds text tables from the data sets and looks for them in a report, line by line.
 * residual_tables writes them into a buffer with the quelt routines; content_difference splits
 * such text at blank lines and searches the report forwards for each block. An empty result means
 * that they agree.
 */
#include "tools/summary/content.hpp"

#include <sstream>
#include <vector>

#include "common/runtime/output_units.hpp"
#include "quelt/report.hpp"
#include "quelt/statistics.hpp"

namespace summary {

namespace {

std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace

std::string content_difference(const ReportLines& rep, const std::string& expected, const std::string& data_sets) {
  // Starts with one empty block. A run of blank lines opens no more than one new block, and an
  // empty last block is skipped below.
  std::vector<std::vector<std::string>> blocks(1);
  std::istringstream in(expected);
  for (std::string l; std::getline(in, l);) {
    if (blank(l)) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(trim_right(l));
    }
  }
  // The search does not go back, so blocks must stand in order, while extra report lines between
  // blocks are ignored.
  long at = 0;
  for (const std::vector<std::string>& b : blocks) {
    if (b.empty()) continue;
    // The block's first line, usually a heading, from where the last block ended.
    long i = at;
    while (i < rep.size() && trim_right(rep.line(i)) != b.front()) ++i;
    if (i >= rep.size())
      return "it has no line \"" + b.front() + "\" after line " + std::to_string(at) + ", which " + data_sets +
             " give";
    for (size_t k = 0; k < b.size(); ++k, ++i) {
      const std::string got = i < rep.size() ? trim_right(rep.line(i)) : std::string();
      if (got != b[k])
        return "its line " + std::to_string(i + 1) + " reads \"" + got + "\", " + data_sets + " give \"" + b[k] + "\"";
    }
    at = i;
  }
  return {};
}

std::string residual_tables(const quelt::Arrays& weighted) {
  tal::BufferUnit out;
  quelt::write_covariance(out, weighted);
  quelt::write_head_weights(out, weighted);
  // The caller's arrays are const, so the sort works on a copy.
  quelt::Arrays a = weighted;
  const size_t ndat = quelt::extent(a.ndat);
  for (auto* v : {&a.FRQ, &a.BUFF2, &a.DM, &a.DV}) v->assign(ndat, 0.0f);
  quelt::plotting_positions(a);
  quelt::sort_residuals(a);
  quelt::write_ordered_residuals(out, a);
  return out.text();
}

}  // namespace summary

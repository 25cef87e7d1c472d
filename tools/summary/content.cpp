#include "tools/summary/content.hpp"

#include <sstream>
#include <vector>

#include "common/runtime/output_units.hpp"
#include "drumel/report.hpp"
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
  std::vector<std::vector<std::string>> blocks(1);
  std::istringstream in(expected);
  for (std::string l; std::getline(in, l);) {
    if (blank(l)) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(trim_right(l));
    }
  }
  long at = 0;
  for (const std::vector<std::string>& b : blocks) {
    if (b.empty()) continue;
    // The block's first line, usually a heading, from where the last block ended.
    long i = at;
    while (i < rep.size() && trim_right(rep.line(i)) != b.front()) ++i;
    if (i >= rep.size()) {
      // A first line that holds a value after its label (such as a
      // predicted value): the line of the same label that follows differs.
      const std::string label = b.front().substr(0, b.front().find_first_of("0123456789+-.*"));
      if (label.find_first_not_of(' ') != std::string::npos && label.size() < b.front().size()) {
        for (i = at; i < rep.size(); ++i) {
          const std::string got = trim_right(rep.line(i));
          if (got.rfind(label, 0) == 0)
            return "its line " + std::to_string(i + 1) + " reads \"" + got + "\", " + data_sets + " give \"" +
                   b.front() + "\"";
        }
      }
      return "it has no line \"" + b.front() + "\" after line " + std::to_string(at) + ", which " + data_sets + " give";
    }
    for (size_t k = 0; k < b.size(); ++k, ++i) {
      const std::string got = i < rep.size() ? trim_right(rep.line(i)) : std::string();
      if (got != b[k])
        return "its line " + std::to_string(i + 1) + " reads \"" + got + "\", " + data_sets + " give \"" + b[k] + "\"";
    }
    at = i;
  }
  return {};
}

std::string residual_tables(const quelt::Header& h, const std::string& read_echo, const quelt::Arrays& weighted) {
  tal::BufferUnit out;
  quelt::Header shown = h;
  if (shown.ISEED > 0) shown.ISEED = -shown.ISEED;  // as quelt2-2k echoes it
  quelt::write_header(out, shown);
  out.put_text(read_echo);
  quelt::Arrays a = weighted;
  const size_t ndat = quelt::extent(a.ndat);
  for (auto* v : {&a.FRQ, &a.BUFF2, &a.DM, &a.DV}) v->assign(ndat, 0.0f);
  quelt::plotting_positions(a);
  quelt::sort_residuals(a);
  quelt::write_ordered_residuals(out, a);
  return out.text();
}

void correction_interval_tables(tal::LineReader& cf, tal::OutputUnit& echo, const drumel::Header& h,
                                drumel::DataSet& s) {
  if (s.noint < 1) return;
  drumel::write_interval_section(echo, s);
  const bool moments = h.ITRANS == 1 && s.ih.ITYP == 2;
  if (moments) {
    drumel::read_error_covariance(cf, s);
    std::vector<double>().swap(s.V);
  }
  float VP = 0;  // a value left out keeps the one before, as in drumel-2k
  std::vector<float> CP(moments ? static_cast<size_t>(s.nobs) : 0);
  for (int j = 1; j <= s.noint; ++j) {
    drumel::write_interval_heading(echo, s, j);
    if (!moments) continue;
    drumel::read_prediction_moments(cf, s.nobs, VP, CP);
    drumel::write_prediction_moments(echo, s, VP, CP);
  }
}

}  // namespace summary

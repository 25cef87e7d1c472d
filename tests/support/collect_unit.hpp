#pragma once
// An output unit that keeps the lines written to it, for comparing a report
// line by line.

#include <string>
#include <string_view>
#include <vector>

#include "common/runtime/output_units.hpp"

namespace taltest {

struct CollectUnit : tal::OutputUnit {
  std::vector<std::string> lines;
  void put_line(std::string_view line) override { lines.emplace_back(line); }
};

}  // namespace taltest

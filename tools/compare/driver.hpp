#pragma once
// talvern-compare: ranks alternative model runs of one set of observations by
// information criteria, averages their predictions, and shows every run's
// verdicts side by side. Reads the runs named on the command line (NAME
// files, --prefix OUTNAM, --list FILE) and writes compare.html, compare.csv
// and compare.json (--out NAME for another base name) in the working folder.

#include <string>
#include <vector>

namespace compare {

inline constexpr const char* kVersion = "1.0.0";

void run(const std::vector<std::string>& args);

}  // namespace compare

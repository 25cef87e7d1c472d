#pragma once
// quelt2-plot: finds the output prefix as the residual-analysis program does
// (the NAME file on the command line or typed, or --prefix OUTNAM), reads
// the residual analysis's files and writes OUTNAM-probability.svg and
// OUTNAM-residuals.svg beside them.

#include <string>
#include <vector>

namespace plot {

inline constexpr const char* kVersion = "1.0.0";

void run(const std::vector<std::string>& args);

}  // namespace plot

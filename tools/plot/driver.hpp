#pragma once
// quelt2-plot: finds the output prefix as the residual-analysis program does
// (the NAME file on the command line or typed, or --prefix OUTNAM), reads
// the residual analysis's files and writes OUTNAM-probability.svg and
// OUTNAM-residuals.svg beside them.

#include <string>
#include <vector>

#include "common/runtime/startup.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/output_units.hpp"

namespace plot {

// OUTNAM from the arguments of a tool: "--prefix OUTNAM" (without OUTNAM the
// usage is shown and the run stops with status 1), or the NAME file on the
// command line or typed, found as the programs find it.
std::string prefix_from_arguments(const tal::ProgramIdentity& id, const std::vector<std::string>& args,
                                  const tal::Layout& usage, tal::Console& console);

inline constexpr const char* kVersion = "1.0.0";

void run(const std::vector<std::string>& args);

}  // namespace plot

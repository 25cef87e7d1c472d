#pragma once
// The nonlinearity-measure program's main routine, and its reading of the
// regression and the intervals (shared with the fuzz target).

#include "common/input/line_reader.hpp"
#include "common/runtime/output_units.hpp"
#include "vinta/datasets.hpp"
#include "vinta/ordered_jobs.hpp"

namespace vinta {

inline constexpr const char* kVersion = "1.0.0 31/10/2003";

// Counts outside what the arrays can hold reject the data set (a stop with
// the reason in the report).
void check_counts(tal::OutputUnit& report, const Header& h, const tal::LineReader& b1);
// Records A2 to A12 with the echo of every table and the logarithms of the
// optimum values.
void read_regression(tal::LineReader& b1, tal::OutputUnit& report, Regression& r);
// The same with the long tables formatted by jobs; `r` must stay where it is
// until the jobs are finished.
void read_regression(tal::LineReader& b1, OrderedJobs& jobs, Regression& r);
// The header (a CFR below 1.0E-10 set to 0), its count block and check, and
// the records after it: the regression at the optimum as the measures use it.
Regression read_optimum(tal::LineReader& b1, tal::OutputUnit& report);
void read_optimum(tal::LineReader& b1, OrderedJobs& jobs, Regression& r);
// Records C2 to C6 with the echo of every table.
void read_intervals(tal::LineReader& b3, tal::OutputUnit& report, Intervals& v, const Regression& r);

// Runs the program; `arg` is the first command-line argument or nullptr.
// Ends through a stop.
void run(const char* arg);

}  // namespace vinta

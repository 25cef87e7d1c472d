#pragma once
// The correction-factor program's main routine, and its reading of the data
// set up to the free-form groups (shared with the fuzz target).

#include "common/input/line_reader.hpp"
#include "common/runtime/output_units.hpp"
#include "drumel/datasets.hpp"

namespace drumel {

// Groups 1 to 13: the header (its switch and EC set as the run uses them),
// its check, and the regression and the intervals with the echo of every
// table. Rejected counts and parameter numbers stop the run.
DataSet read_groups(tal::LineReader& cf, tal::OutputUnit& report, Header& h);

// Runs the program; `arg` is the first command-line argument or nullptr.
// Ends through a stop.
void run(const char* arg);

}  // namespace drumel

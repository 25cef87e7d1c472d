#pragma once
// The nonlinearity-measure program's main routine.

namespace vinta {

// Runs the program; `arg` is the first command-line argument or nullptr.
// Ends through a stop.
void run(const char* arg);

}  // namespace vinta

#pragma once
// The residual-analysis program's main routine.

namespace quelt {

// Runs the program; `arg` is the first command-line argument or nullptr.
// Ends through a stop.
void run(const char* arg);

}  // namespace quelt

#pragma once
// The correction-factor program's main routine.

namespace drumel {

// Runs the program; `arg` is the first command-line argument or nullptr.
// Ends through a stop.
void run(const char* arg);

}  // namespace drumel

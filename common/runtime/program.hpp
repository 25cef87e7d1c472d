#pragma once
// The end of every run: stops, failed reads and opens, and the exit status.

#include <functional>

namespace tal {

// Runs a program's main routine. A stop writes its message (if any), then
// "Program Completed" and "Press Enter to Continue." to standard error and,
// when standard input and standard error are both terminals, waits for one
// line. A failed read or open writes its diagnostic. Returns the exit status.
// The body's own objects are destroyed (files flushed and closed) before any
// of this is written.
int run_program(const char* program, const std::function<void()>& body);

}  // namespace tal

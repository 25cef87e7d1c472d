#pragma once
// The answers to --help and --version, which every program gives before it
// starts a run: what the program does, how it is called, what it reads and
// writes, and its version, on standard output.

#include <optional>
#include <utility>
#include <vector>

namespace tal {

struct Usage {
  const char* program;                                      // "quelt2-2k"
  const char* version;                                      // "1.0.0 25/06/2003"
  const char* purpose;                                      // one sentence, what the program computes
  std::vector<const char*> calls;                           // the command lines, after the program's name
  std::vector<std::pair<const char*, const char*>> reads;   // file, what it holds
  std::vector<std::pair<const char*, const char*>> writes;  // file, what it holds
  // What it does when given no NAME file; by default it asks for one.
  const char* without_name_file = "Without a NAME file it asks for one; a blank answer ends it.";
};

// When the first argument is --help or --version: writes the answer to
// standard output and returns the exit status (0; 2 when standard output
// cannot be written). Otherwise nothing. A NAME file of either name is named
// with its folder, as ./--help.
std::optional<int> answer_usage(int argc, char** argv, const Usage& usage);

}  // namespace tal

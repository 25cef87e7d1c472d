#pragma once
// Runs a program in a directory with given arguments and standard input, and
// collects what it wrote and its exit status.

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace taltest {

struct RunResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input);
// The same with shell commands run first in the program's shell, such as
// limits ("ulimit -f 2") or ignored signals ("trap '' XFSZ").
RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input, const std::string& shell_setup);

}  // namespace taltest

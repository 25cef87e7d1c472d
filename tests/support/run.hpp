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

// Runs `exe` as above. When the tests are asked to compare with a Windows
// build (TALVERN_WINDOWS_DIR, the folder of its .exe files, and
// TALVERN_WINDOWS_RUNNER, the program that runs them), the Windows build of
// `exe` is run as well, in a copy of the folder as it was before, and its exit
// status, console output and every file it leaves must be the native ones.
RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input);
// The same with shell commands run first in the program's shell, such as
// limits ("ulimit -f 2") or ignored signals ("trap '' XFSZ"); with such
// commands no Windows build is run, since they are this system's own.
RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input, const std::string& shell_setup);

// The first line in which two texts differ, both versions under their
// names, for a test's message.
std::string first_difference(const std::string& a, const std::string& b, const std::string& a_name,
                             const std::string& b_name);

// The Windows build of the program named `name` alone, in `dir`. Only when
// has_windows_build(name).
bool has_windows_build(const std::string& name);
RunResult run_windows_program(const std::string& name, const TempDir& dir, const std::vector<std::string>& args,
                              const std::string& input);

}  // namespace taltest

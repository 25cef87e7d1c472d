#pragma once
// A program started in a directory with standard input, output and error on
// descriptors of the test's choice, for runs that the test holds at a point
// of interest (a pipe that is not read, a prompt not yet answered), signals,
// or lets meet another run.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace taltest {

struct Pipe {
  int read = -1, write = -1;
};

// A pipe; with `full`, its buffer is filled first, so that the first write
// to it blocks until the test reads.
Pipe make_pipe(bool full = false);
void close_fd(int& fd);

// Starts `exe` with `args` in `dir` with the three descriptors as standard
// input, output and error (closed in the test's process afterwards).
pid_t spawn(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args, int in, int out, int err);
// The exit status, or 128 + the signal that ended the process.
int wait_status(pid_t pid);
// Everything the descriptor gives until its end, then closes it.
std::string read_to_end(int& fd);
// Reads from `fd` until the text holds `part` (or the end): what was read.
std::string read_until(int fd, const std::string& part);

}  // namespace taltest

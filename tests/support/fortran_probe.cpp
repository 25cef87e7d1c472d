/*
 * Answers a batch of requests by passing them to the probe through files in a temporary folder and
 * collecting its output line by line.
 */
#include "tests/support/fortran_probe.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.hpp"

#ifndef FORTRAN_PROBE
#define FORTRAN_PROBE ""
#endif

namespace taltest {

std::string fortran_probe() { return FORTRAN_PROBE; }

std::vector<std::string> run_fortran_probe(const std::string& requests) {
  const std::string probe = fortran_probe();
  TempDir dir;
  const std::string in = (dir.path() / "requests").string(), out = (dir.path() / "answers").string();
  std::ofstream(in) << requests;
  const std::string cmd = "'" + probe + "' < '" + in + "' > '" + out + "'";
  std::vector<std::string> answers;
  // With an empty probe path the shell command fails, so the answers stay empty.
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream res(out);
    for (std::string line; std::getline(res, line);) answers.push_back(line);
  }
  return answers;
}

}  // namespace taltest

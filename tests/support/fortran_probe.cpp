#include "tests/support/fortran_probe.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/temp_dir.hpp"

namespace taltest {

std::vector<std::string> run_fortran_probe(const std::string& probe, const std::string& requests) {
  TempDir dir;
  const std::string in = (dir.path() / "requests").string(), out = (dir.path() / "answers").string();
  std::ofstream(in) << requests;
  const std::string cmd = "'" + probe + "' < '" + in + "' > '" + out + "'";
  std::vector<std::string> answers;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream res(out);
    for (std::string line; std::getline(res, line);) answers.push_back(line);
  }
  return answers;
}

}  // namespace taltest

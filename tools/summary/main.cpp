#include <string>
#include <vector>

#include "common/runtime/program.hpp"
#include "tools/summary/driver.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tal::run_program("talvern-summary", [&] { summary::run(args); });
}

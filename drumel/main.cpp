#include "common/runtime/program.hpp"
#include "drumel/driver.hpp"

int main(int argc, char** argv) {
  return tal::run_program("drumel-2k", [&] { drumel::run(argc > 1 ? argv[1] : nullptr); });
}

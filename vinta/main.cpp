#include "common/runtime/program.hpp"
#include "vinta/driver.hpp"

int main(int argc, char** argv) {
  return tal::run_program("vinta2-2k", [&] { vinta::run(argc > 1 ? argv[1] : nullptr); });
}

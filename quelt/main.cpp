#include "common/runtime/program.hpp"
#include "quelt/driver.hpp"

int main(int argc, char** argv) {
  return tal::run_program("quelt2-2k", [&] { quelt::run(argc > 1 ? argv[1] : nullptr); });
}

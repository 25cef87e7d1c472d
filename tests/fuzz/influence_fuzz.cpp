// The influence statistics' reading of their data sets: the input holds
// OUTNAM._rs and OUTNAM._ws, separated by a line "~~~". They are read and
// weighted as talvern-influence does, and the statistics computed.

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_support.hpp"
#include "tools/diagnostics/influence.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::split(data, size, 2);
  const std::string rs_name = fuzz::write_file("case._rs", parts[0]);
  fuzz::write_file("case._ws", parts[1]);
  const std::string outnam = rs_name.substr(0, rs_name.size() - 4);

  fuzz::run_reading([&] {
    std::ostringstream sink;
    tal::ConsoleUnit out(sink);
    std::istringstream in;
    tal::Console console{out, in};
    const diag::WeightedRegression w = diag::read_weighted(outnam, console);
    diag::compute_influence(w.header, w.arrays);
  });
  return 0;
}

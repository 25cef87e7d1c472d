// The nonlinearity measures' whole reading of their data sets: the input
// holds OUTNAM._b1 to OUTNAM._b4, separated by lines "~~~". The regression,
// the samples of the confidence region, the intervals and their samples are
// read, checked and echoed as the program does; the measures are not
// computed.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "common/input/line_reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "vinta/datasets.hpp"
#include "vinta/driver.hpp"
#include "vinta/measures.hpp"
#include "vinta/report.hpp"

// Writes the four parts of the input to files and takes them through one guarded reading, with the
// report discarded. The regression read from the first file shapes what follows: its parameter
// count sets how many samples are asked of the second, and each sample and the intervals are
// created from it. The interval header of the third file then sets how many pairs of samples are
// asked of the fourth. Within a sample, parameters come before values, as both are taken from the
// same reader in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::split(data, size, 4);
  const std::string b1_name = fuzz::write_file("case._b1", parts[0]);
  const std::string b2_name = fuzz::write_file("case._b2", parts[1]);
  const std::string b3_name = fuzz::write_file("case._b3", parts[2]);
  const std::string b4_name = fuzz::write_file("case._b4", parts[3]);
  tal::NullUnit report;

  fuzz::run_reading([&] {
    using namespace vinta;
    tal::LineReader b1, b2, b3, b4;
    if (!b1.open(b1_name) || !b2.open(b2_name) || !b3.open(b3_name) || !b4.open(b4_name)) return;
    const Regression r = read_optimum(b1, report);
    // Two samples per parameter: NPAR = 3 gives 6. The product is formed in 64 bits, so NPAR =
    // 1500000000 gives 3000000000, capped to 2147483647, and not an overflow.
    const int nsamp = static_cast<int>(std::min<long long>(2LL * r.NPAR, std::numeric_limits<std::int32_t>::max()));

    for (int k = 1; k <= nsamp; ++k) {
      Sample s = create_sample(r);
      if (!read_sample_parameters(b2, s)) {
        write_region_samples_end(report);
        // An early end of the samples ends only this loop; the intervals are still read.
        break;
      }
      write_sample_parameters(report, r, s, k);
      log_transform(report, r, s.B, "VALUE", "IN SAMPLE " + std::to_string(k) + " OF FILE " + b2.name());
      read_sample_values(b2, s);
      write_sample_values(report, r, s.F, k);
    }

    const IntervalHeader ih = read_interval_header(b3);
    write_interval_heading(report, ih.ITYP);
    write_interval_counts(report, ih);
    if (ih.NOINT < 1) return;
    Intervals v = create_intervals(ih, r.NPAR);
    read_intervals(b3, report, v, r);
    float GP = 0;
    for (int i = 0; i < v.NOINT; ++i) {
      write_interval_number(report, i + 1);
      for (int k = 1; k <= 2; ++k) {
        Sample s = create_sample(r);
        if (!read_sample_parameters(b4, s)) {
          write_interval_samples_end(report);
          // Leaves the whole reading, both loops included, since no later interval could find its
          // samples.
          return;
        }
        write_sample_parameters(report, r, s, k);
        log_transform(report, r, s.B, "VALUE", "IN FILE " + b4.name());
        read_sample_values(b4, s);
        write_sample_values(report, r, s.F, k);
        read_sample_interval_value(b4, GP);
        write_predicted_value(report, GP);
      }
    }
  });
  return 0;
}

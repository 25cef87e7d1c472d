// The correction factors' whole reading of their data set OUTNAM._cf, the
// groups read and echoed as the program does. The free-form groups at the end
// (the error covariance rows and the prediction moments) are read twice, by
// the data set's reader and by the fast row reader, which must bring the
// same values and the same diagnostic.
//
// The covariance has as many rows as the data set has observations, each
// named on a line of its own; inputs of more than 2000 lines are left out,
// so that the matrix stays small.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"
#include "common/runtime/errors.hpp"
#include "drumel/datasets.hpp"
#include "drumel/driver.hpp"
#include "drumel/free_rows.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

struct Outcome {
  std::vector<double> V;
  std::vector<std::vector<float>> moments;
  std::string error;
  bool read = false;
};

bool same(const Outcome& a, const Outcome& b) {
  if (a.read != b.read || a.error != b.error || a.V.size() != b.V.size() || a.moments != b.moments) return false;
  return a.V.empty() || std::memcmp(a.V.data(), b.V.data(), a.V.size() * sizeof(double)) == 0;
}

// Groups 1 to 13, then 14 and 15 by the plain reader or the fast one.
Outcome read(const std::string& path, bool fast, size_t block, size_t part) {
  Outcome o;
  tal::NullUnit report;
  fuzz::run_reading([&] {
    tal::LineReader cf;
    if (!cf.open(path)) return;
    drumel::Header h;
    drumel::DataSet s = drumel::read_groups(cf, report, h);
    o.read = true;
    if (h.ITRANS != 1) return;
    const size_t n = drumel::extent(s.nobs);
    const bool prediction = s.noint >= 1 && s.ih.ITYP == 2;
    std::optional<drumel::FreeRows> rows;
    try {
      if (fast) {
        rows.emplace(cf, block, part);
        rows->append_rows(s.V, n);
      } else {
        drumel::read_error_covariance(cf, s);
      }
      if (!prediction) return;
      for (int j = 0; j < s.noint; ++j) {
        std::vector<float> cp(n, 0.0f);
        float vp = 0;
        if (fast) rows->read_moments(vp, cp);
        else drumel::read_prediction_moments(cf, s.nobs, vp, cp);
        cp.insert(cp.begin(), vp);
        o.moments.push_back(cp);
      }
      o.V = s.V;
    } catch (const tal::FileError& e) {
      // The run ends here: what the matrix holds no longer matters.
      o.error = e.what();
    }
  });
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (fuzz::count_lines(text) > 2000) return 0;
  const std::string path = fuzz::write_file("case._cf", text);
  const Outcome plain = read(path, false, 0, 0);
  // Small blocks, and parts of a few lines, split inside the statements.
  const Outcome fast = read(path, true, size % 2 ? 5 : size_t{4} << 20, size % 3 ? 17 : size_t{64} << 10);
  if (!same(plain, fast)) std::abort();
  return 0;
}

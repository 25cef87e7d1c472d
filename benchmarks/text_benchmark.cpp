// Speed of the text paths that every program runs through: single field
// edits (ns per field), whole table lines of the printers, and the reading of
// fixed fields and free-form values (MB/s). Output goes to a unit that only
// counts bytes, or to /dev/null where the file path is measured.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/input/fields.hpp"
#include "common/input/line_reader.hpp"
#include "common/report/format.hpp"
#include "common/report/layout.hpp"
#include "common/report/matrix_printers.hpp"
#include "common/report/printers.hpp"
#include "common/runtime/output_units.hpp"

namespace {

class CountingUnit : public tal::OutputUnit {
 public:
  void put_line(std::string_view line) override { bytes += line.size() + 1; }
  std::int64_t bytes = 0;
};

std::vector<float> sample_values(size_t n) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-8, 8);
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(mantissa(gen) * std::pow(10.0, exponent(gen)));
  return v;
}

// One field per value, 100 fields a line.
void edit_fields(benchmark::State& state, const char* layout_text) {
  const tal::Layout layout(layout_text);
  const std::vector<float> values = sample_values(1000);
  CountingUnit unit;
  for (auto _ : state) {
    for (size_t line = 0; line < 10; ++line) {
      tal::FormatWriter w(unit, layout);
      for (size_t k = 0; k < 100; ++k) w.put(values[line * 100 + k]);
      w.finish();
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetBytesProcessed(unit.bytes);
}

void BM_EditG11_5(benchmark::State& s) { edit_fields(s, "100(1X,G11.5)"); }
void BM_EditG12_5(benchmark::State& s) { edit_fields(s, "100(1X,G12.5)"); }
void BM_EditG13_6(benchmark::State& s) { edit_fields(s, "100(1X,G13.6)"); }
void BM_Edit1PG12_5(benchmark::State& s) { edit_fields(s, "1P,100(1X,G12.5)"); }
void BM_Edit1PG15_7(benchmark::State& s) { edit_fields(s, "1P,100(1X,G15.7)"); }
BENCHMARK(BM_EditG11_5);
BENCHMARK(BM_EditG12_5);
BENCHMARK(BM_EditG13_6);
BENCHMARK(BM_Edit1PG12_5);
BENCHMARK(BM_Edit1PG15_7);

// The standard conversion of the same values to six significant digits, for
// comparison: what a field edit costs at the least.
void BM_ToCharsScientific5(benchmark::State& state) {
  const std::vector<float> values = sample_values(1000);
  char buffer[32];
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const float v : values) {
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(v), std::chars_format::scientific, 5);
      bytes += r.ptr - buffer;
      benchmark::DoNotOptimize(buffer);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ToCharsScientific5);

void BM_EditI5(benchmark::State& state) {
  const tal::Layout layout("100(1X,I5)");
  CountingUnit unit;
  std::int32_t v = 0;
  for (auto _ : state) {
    tal::FormatWriter w(unit, layout);
    for (int k = 0; k < 100; ++k) w.put(static_cast<std::int32_t>(v++ % 20000 - 10000));
    w.finish();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_EditI5);

void BM_EditA12(benchmark::State& state) {
  const tal::Layout layout("100(1X,A12)");
  const std::string name = "HEAD_0001";
  CountingUnit unit;
  for (auto _ : state) {
    tal::FormatWriter w(unit, layout);
    for (int k = 0; k < 100; ++k) w.put(std::string_view(name));
    w.finish();
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_EditA12);

std::vector<std::string> names(int n, int width) {
  std::vector<std::string> v;
  for (int k = 1; k <= n; ++k) {
    std::string s = "OBS_" + std::to_string(k);
    s.resize(static_cast<size_t>(width), ' ');
    v.push_back(s);
  }
  return v;
}

// Printers into /dev/null through a file unit: the whole output path.
template <class Print>
void printer(benchmark::State& state, int lines_per_call, Print print) {
  tal::FileUnit unit("/dev/null");
  for (auto _ : state) print(unit);
  state.SetItemsProcessed(state.iterations() * lines_per_call);
}

constexpr int kRows = 200;
const std::vector<float> kMatrix = sample_values(static_cast<size_t>(kRows) * kRows);
const std::vector<std::string> kNames12 = names(kRows, 12);
const std::vector<std::string> kNames10 = names(kRows, 10);

void BM_LinePRTOT(benchmark::State& s) {
  // 20 blocks of 10 columns, each 200 rows plus a header and a blank line.
  printer(s, 20 * (kRows + 2), [](tal::OutputUnit& u) { tal::PRTOT(u, kMatrix, kRows, kRows, kRows, 1); });
}
void BM_LinePRTOTD(benchmark::State& s) {
  printer(s, 40 * (kRows + 3), [](tal::OutputUnit& u) { tal::PRTOTD(u, kMatrix, kRows, kRows, kRows, kNames12, 0, 1); });
}
void BM_LinePRTOTB12(benchmark::State& s) {
  printer(s, kRows / 2, [](tal::OutputUnit& u) { tal::PRTOTB12(u, kMatrix, kNames12, kRows, 1); });
}
void BM_LinePRTOTD2(benchmark::State& s) {
  printer(s, kRows, [](tal::OutputUnit& u) { tal::PRTOTD2(u, kNames12, kMatrix, kMatrix, kRows, 1); });
}
void BM_LineURESPM(benchmark::State& s) {
  // Code 3: nine values a line, 23 lines a row, after 25 label lines and a rule.
  printer(s, kRows * 23 + 26, [](tal::OutputUnit& u) { tal::URESPM(u, kMatrix, kRows, 3, kNames12, kRows, 1); });
}
BENCHMARK(BM_LinePRTOT);
BENCHMARK(BM_LinePRTOTD);
BENCHMARK(BM_LinePRTOTB12);
BENCHMARK(BM_LinePRTOTD2);
BENCHMARK(BM_LineURESPM);

// The identity-minus-hat matrix of a report (URESPM code 8: 1P G12.5, five
// values a line) of 1000 observations, on one thread and on all: values near
// 1 on the diagonal and small ones of either sign elsewhere, as in I - R.
void BM_IdentityMinusHat(benchmark::State& state) {
  constexpr int n = 1000;
  static const std::vector<float> r = [] {
    std::vector<float> m = sample_values(static_cast<size_t>(n) * n);
    for (size_t k = 0; k < m.size(); ++k) m[k] = k % (n + 1) == 0 ? 1.0f - m[k] * 1e-9f : m[k] * 1e-11f;
    return m;
  }();
  static const std::vector<std::string> did = names(n, 12);
  const int threads = static_cast<int>(state.range(0));
  tal::FileUnit unit("/dev/null");
  for (auto _ : state) tal::URESPM(unit, r, n, 8, did, n, threads);
  state.SetItemsProcessed(state.iterations() * n * n);
  state.SetBytesProcessed(state.iterations() * (static_cast<std::int64_t>(n) * (14 + 13 * n + 13 * (n / 5))));
}
BENCHMARK(BM_IdentityMinusHat)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file of `lines` lines written once per process.
std::string input_file(const char* name, const char* layout_text, int per_line, int lines) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  tal::FileUnit out(path);
  const tal::Layout layout(layout_text);
  const std::vector<float> values = sample_values(static_cast<size_t>(per_line) * lines);
  tal::FormatWriter w(out, layout);
  for (float v : values) w.put(v);
  w.finish();
  return path;
}

constexpr int kInputLines = 20000;

void BM_ReadFixed(benchmark::State& state) {
  static const std::string path = input_file("talvern_bench_fixed.txt", "16G15.7", 16, kInputLines);
  const tal::Layout layout("16F15.0");
  std::vector<float> v(16 * kInputLines);
  for (auto _ : state) {
    tal::LineReader in;
    in.open(path);
    tal::FormatReader r(in, layout);
    for (float& x : v) r.get(x);
    r.finish();
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadFixed)->Unit(benchmark::kMillisecond);

void BM_ReadFree(benchmark::State& state) {
  static const std::string path = input_file("talvern_bench_free.txt", "1P,5(1X,G15.7)", 5, kInputLines);
  std::vector<float> v(5 * kInputLines);
  for (auto _ : state) {
    tal::LineReader in;
    in.open(path);
    tal::FreeReader r(in);
    for (float& x : v) r.get(x);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_ReadFree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

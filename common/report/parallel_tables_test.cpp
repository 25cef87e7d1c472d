// The printers of large tables on several threads against the same printers
// on one: the same lines in the same order, and a write that fails in the
// middle of a table ends it after the same lines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/report/matrix_printers.hpp"
#include "common/report/printers.hpp"
#include "common/runtime/ordered_output.hpp"
#include "tests/support/collect_unit.hpp"

namespace tal {
namespace {

using taltest::CollectUnit;

// Values of every form: zeros, both signs, magnitudes from 1e-12 to 1e12
// (fixed and exponent forms, fields of asterisks), a few exact powers of ten.
std::vector<float> mixed_values(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12);
  std::vector<float> v(n);
  for (size_t k = 0; k < n; ++k) {
    const unsigned kind = rng() % 16;
    if (kind == 0) v[k] = 0.0f;
    else if (kind == 1) v[k] = static_cast<float>(std::pow(10.0, exponent(rng)));
    else v[k] = static_cast<float>(mantissa(rng) * std::pow(10.0, exponent(rng)));
  }
  return v;
}

std::vector<std::string> numbered_names(int n, int width) {
  std::vector<std::string> names;
  for (int k = 1; k <= n; ++k) {
    std::string s = "N" + std::to_string(k);
    s.resize(static_cast<size_t>(width), ' ');
    names.push_back(s);
  }
  return names;
}

// Odd sizes, each table several parts of write_items_in_order long.
const std::vector<float> kValues = mixed_values(263 * 263, 7);
const std::vector<double> kDoubles = [] {
  std::vector<double> d(kValues.size());
  for (size_t k = 0; k < d.size(); ++k)
    d[k] = static_cast<double>(kValues[k]) * (1.0 + 1e-9 * static_cast<double>(k % 7));
  return d;
}();
const std::vector<std::string> kNames12 = numbered_names(9001, 12);
const std::vector<std::string> kNames10 = numbered_names(9001, 10);
const std::vector<std::int32_t> kPointers = [] {
  std::vector<std::int32_t> p(203);
  for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<std::int32_t>((k * 37) % 4001 + 1);
  return p;
}();

struct TableCase {
  const char* name;
  std::function<void(OutputUnit&, int threads)> print;
};

const std::vector<TableCase> kTables = {
    {"PRTOT vector", [](OutputUnit& u, int t) { PRTOT(u, kValues, 9001, 1, 9001, t); }},
    {"PRTOT matrix", [](OutputUnit& u, int t) { PRTOT(u, kValues, 257, 33, 259, t); }},
    {"PRTOTA", [](OutputUnit& u, int t) { PRTOTA(u, kValues, kNames12, 8001, t); }},
    {"PRTOTB10", [](OutputUnit& u, int t) { PRTOTB10(u, kValues, kNames10, 8001, t); }},
    {"PRTOTB12", [](OutputUnit& u, int t) { PRTOTB12(u, kValues, kNames12, 7999, t); }},
    {"PRTOTD2", [](OutputUnit& u,
                   int t) { PRTOTD2(u, kNames12, kValues, std::span<const float>(kValues).subspan(5000), 2999, t); }},
    {"PRTOTX", [](OutputUnit& u, int t) { PRTOTX(u, kValues, 21, 1003, 23, kNames12, kNames10, t); }},
    {"PRTOTD", [](OutputUnit& u, int t) { PRTOTD(u, kValues, 201, 199, 203, kNames12, 17, t); }},
    {"PRTOTP", [](OutputUnit& u, int t) { PRTOTP(u, kValues, 203, 203, 203, kNames10, kPointers, t); }},
    {"URESPM code 8", [](OutputUnit& u, int t) { URESPM(u, kValues, 257, 8, kNames12, 263, t); }},
    {"URESPM code 3", [](OutputUnit& u, int t) { URESPM(u, kValues, 131, 3, kNames12, 263, t); }},
    {"UPARPM code 1", [](OutputUnit& u, int t) { UPARPM(u, kDoubles, 261, 1, kNames10, 263, t); }},
    {"UPARPM code 10", [](OutputUnit& u, int t) { UPARPM(u, kDoubles, 263, 10, kNames10, 263, t); }},
};

size_t bytes_of(const CollectUnit& out) {
  size_t n = 0;
  for (const std::string& line : out.lines) n += line.size() + 1;
  return n;
}

TEST(ParallelTables, SameLinesOnEveryThreadCount) {
  for (const TableCase& c : kTables) {
    CollectUnit one;
    c.print(one, 1);
    ASSERT_GT(bytes_of(one), 3 * kPartBytes) << c.name << ": too small to be split";
    for (const int threads : {2, 3, 16}) {
      CollectUnit many;
      c.print(many, threads);
      EXPECT_TRUE(many.lines == one.lines) << c.name << " on " << threads << " threads";
    }
  }
}

// A unit whose write of a line fails after `allowed` lines and, as a file
// unit does, ignores every write after the failure; whole texts are written
// line by line (the default put_text), so the failure falls on the same line
// however the lines come.
class FailingUnit : public CollectUnit {
 public:
  explicit FailingUnit(size_t allowed) : allowed_(allowed) {}
  void put_line(std::string_view line) override {
    if (failed_) return;
    if (lines.size() == allowed_) {
      failed_ = true;
      throw std::runtime_error("write failed");
    }
    CollectUnit::put_line(line);
  }

 private:
  size_t allowed_;
  bool failed_ = false;
};

TEST(ParallelTables, AFailedWriteEndsTheTableAfterTheSameLines) {
  for (const TableCase& c : kTables) {
    CollectUnit whole;
    c.print(whole, 1);
    const size_t n = whole.lines.size();
    for (const size_t allowed : {size_t{0}, size_t{1}, n / 3 + 7, n - 1}) {
      for (const int threads : {1, 2, 3, 16}) {
        FailingUnit out(allowed);
        EXPECT_THROW(c.print(out, threads), std::runtime_error) << c.name << ", " << threads << " threads";
        EXPECT_TRUE(out.lines == std::vector<std::string>(whole.lines.begin(),
                                                          whole.lines.begin() + static_cast<std::ptrdiff_t>(allowed)))
            << c.name << ", failing after " << allowed << " lines on " << threads << " threads";
      }
    }
  }
}

// write_items_in_order: the items in order, whatever the size of an item.
TEST(WriteItemsInOrder, ItemsInOrderForEverySizeAndThreadCount) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{999}, size_t{4097}}) {
    for (const size_t item_bytes : {size_t{1}, size_t{100}, kPartBytes, 3 * kPartBytes}) {
      BufferUnit one;
      write_items_in_order(one, 1, count, item_bytes,
                           [](size_t k, OutputUnit& out) { out.put_line(std::to_string(k)); });
      for (const int threads : {2, 3, 16}) {
        BufferUnit many;
        write_items_in_order(many, threads, count, item_bytes,
                             [](size_t k, OutputUnit& out) { out.put_line(std::to_string(k)); });
        EXPECT_TRUE(many.text() == one.text())
            << count << " items of " << item_bytes << " bytes, " << threads << " threads";
      }
      std::string expected;
      for (size_t k = 0; k < count; ++k) expected += std::to_string(k) + "\n";
      EXPECT_EQ(one.text(), expected);
    }
  }
}

}  // namespace
}  // namespace tal

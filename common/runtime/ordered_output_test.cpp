/*
 * Compares the bytes that write_in_order gives on several threads with those of a plain sequential
 * loop over the same repeatable formatter. Failures are raised from both ends: a formatter that
 * throws for one part, and a unit that refuses a write.
 */
#include "common/runtime/ordered_output.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tal {
namespace {

// Part i: a varying number of lines of varying length, the same for every call.
void format_part(std::size_t i, OutputUnit& out) {
  // Seeding with the part number makes the text depend on i alone, so threads share no generator.
  // A part has 0 to 39 lines and may thus be empty.
  std::mt19937 rng(static_cast<unsigned>(i));
  const int lines = static_cast<int>(rng() % 40);
  for (int k = 0; k < lines; ++k) out.put_line(std::to_string(i) + ":" + std::string(rng() % 300, 'a' + k % 26));
}

// The default SIZE_MAX matches no part. The throw follows format_part, so the failing part's lines
// are kept: failing = 1 gives parts 0 and 1.
std::string one_after_another(std::size_t n, std::size_t failing = SIZE_MAX) {
  BufferUnit out;
  try {
    for (std::size_t i = 0; i < n; ++i) {
      format_part(i, out);
      if (i == failing) throw std::runtime_error("part failed");
    }
  } catch (const std::runtime_error&) {
  }
  return out.text();
}

// A unit whose writes fail from a given part on.
class FailingUnit : public BufferUnit {
 public:
  explicit FailingUnit(int allowed) : allowed_(allowed) {}
  void put_text(std::string_view lines) override {
    // With 10 allowed, calls 1 to 10 see 10 down to 1 and pass; call 11 sees 0 and throws before
    // anything is appended.
    if (allowed_-- <= 0) throw std::runtime_error("write failed");
    BufferUnit::put_text(lines);
  }

 private:
  int allowed_;
};

TEST(WriteInOrder, SameBytesForEveryThreadCount) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
    const std::string expected = one_after_another(n);
    for (const int threads : {1, 2, 3, 16}) {
      BufferUnit out;
      write_in_order(out, threads, n, format_part);
      EXPECT_TRUE(out.text() == expected) << n << " parts, " << threads << " threads";
    }
  }
}

// A part that fails: what came before it and its own lines are written, nothing after.
TEST(WriteInOrder, FailingPartEndsTheWritingAfterItsLines) {
  for (const std::size_t failing : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{299}}) {
    const std::string expected = one_after_another(300, failing);
    for (const int threads : {1, 2, 3, 16}) {
      BufferUnit out;
      const auto format = [&](std::size_t i, OutputUnit& o) {
        format_part(i, o);
        if (i == failing) throw std::runtime_error("part failed");
      };
      EXPECT_THROW(write_in_order(out, threads, 300, format), std::runtime_error);
      EXPECT_TRUE(out.text() == expected) << "part " << failing << ", " << threads << " threads";
    }
  }
}

TEST(WriteInOrder, FailedWriteIsRethrownAndEndsTheWriting) {
  for (const int threads : {2, 3, 16}) {
    FailingUnit out(10);
    EXPECT_THROW(write_in_order(out, threads, 1000, [&](std::size_t i, OutputUnit& o) { format_part(i, o); }),
                 std::runtime_error);
    // Ten allowed writes equal ten parts only if each part arrives in one put_text call.
    EXPECT_TRUE(out.text() == one_after_another(10)) << threads << " threads";
  }
}

TEST(OutputUnit, PutTextGivesTheLinesOneByOne) {
  std::vector<std::string> lines;
  struct Lines : OutputUnit {
    std::vector<std::string>* seen;
    void put_line(std::string_view line) override { seen->emplace_back(line); }
  } unit;
  unit.seen = &lines;
  // The inherited put_text must do the splitting: the blank line counts, the final line feed adds
  // no fourth entry.
  unit.put_text("one\n\ntwo\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two"}));
}

}  // namespace
}  // namespace tal

// The parallel reading of one long free-form statement gives what the
// free-form reader gives: the same values bit for bit, the same diagnostic,
// and the reader at the same line after it, at every thread count and for
// blocks and tasks that cut the text anywhere.

#include "common/input/free_reals.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

constexpr const char* kPrefix = "prefix line\nanother\n";

struct Outcome {
  std::vector<std::uint32_t> bits;  // the values read, as bits
  std::string error;                // the diagnostic, if the reading failed
  long line = 0;                    // the reader's line number afterwards
  std::string next;                 // and the line it reads next
};

// threads 0: the free-form reader itself.
Outcome read(const std::string& path, size_t n, int threads, size_t block, size_t part) {
  Outcome o;
  tal::LineReader in;
  EXPECT_TRUE(in.open(path));
  std::string line;
  for (int k = 0; k < 2; ++k) EXPECT_EQ(in.read(line), tal::LineStatus::Ok);
  std::vector<float> v{-1.0f};  // the values are appended
  try {
    if (threads == 0) {
      tal::FreeReader r(in);
      tal::append_values(r, v, n);
    } else {
      tal::read_free_reals(in, v, n, threads, block, part);
    }
  } catch (const tal::FileError& e) {
    o.error = e.what();
  }
  for (float x : v) o.bits.push_back(std::bit_cast<std::uint32_t>(x));
  o.line = in.line_number();
  if (in.read(line) == tal::LineStatus::Ok) o.next = line;
  else o.next = "<end>";
  return o;
}

void expect_same(const std::string& what, const std::string& text, size_t n) {
  taltest::TempDir dir;
  const std::string path = dir.write("case._rs", kPrefix + text);
  const Outcome ref = read(path, n, 0, 0, 0);
  for (int threads : {2, 3, 16})
    for (size_t block : {size_t{1} << 20, size_t{7}, size_t{64}})
      for (size_t part : {size_t{1}, size_t{13}, size_t{1} << 16}) {
        const Outcome fast = read(path, n, threads, block, part);
        const std::string at = what + ", " + std::to_string(threads) + " threads, block " + std::to_string(block) +
                               ", part " + std::to_string(part);
        EXPECT_EQ(fast.error, ref.error) << at;
        EXPECT_EQ(fast.bits, ref.bits) << at;
        EXPECT_EQ(fast.line, ref.line) << at;
        EXPECT_EQ(fast.next, ref.next) << at;
      }
}

struct Case {
  const char* what;
  std::string text;  // after the two prefix lines
  size_t n;
  bool fails;
};

TEST(FreeReals, SameAsTheFreeFormReader) {
  const Case cases[] = {
      {"values over lines, the rest of the last line unread", "1 2 3\n4\n\n  5 6 x y\nnext\n", 6, false},
      {"the statement ends at a line end", "1 2\n3 4\nnext\n", 4, false},
      {"carriage returns and a last line without its end", "1 2\r\n3 4 \r\n5 6 7\r", 7, false},
      {"blank lines and lines of blanks first", "\n   \n\r\n1.5E-3 -2.25e+1 .5 7.\n", 4, false},
      {"exponents with D and bare signs", "1.5D+00 2e1 3.0-1 +4 -0\n", 5, false},
      {"values that round to single precision", "0.1 3.4028235E38 1.17549435E-38 1E-45 16777217\n", 5, false},
      {"values of 19 and 20 digits and the largest exponents",
       "18446744073709552616 9999999999999999999 -1844674407370955261.6E-5\n1E-999 0E999 1E-45 3.4028235E+38\n", 7,
       false},
      {"commas and nulls", "1 2\n3,,5\n6 7\n", 7, false},
      {"a comma at the start of a line after values", "1 2\n,3 4\n", 4, false},
      {"a repeat count", "1 2\n3*7 8\n", 6, false},
      {"a slash ends the statement", "1 2 3\n4 /\n7 8 9\nnext\n", 9, false},
      {"a bad value past the last one used", "1 2 3 4e\nnext\n", 3, false},
      {"a value that is not a number mid-text", "1 2 3\n4 5 six\n7 8 9\n", 9, true},
      {"a bad exponent", "1 2 3\n4 5 6E+\n", 6, true},
      {"a tab between values", "1 2 3\n4\t5 6\n", 6, true},
      {"a value too large for single precision", "1 2 3.5E38\n", 3, true},
      {"a bad repeat count", "1 0*2 3\n", 3, true},
      {"the file ends early", "1 2 3\n4 5\n", 6, true},
      {"nothing after the prefix", "", 1, true},
      {"a line longer than a reader holds", "1 2\n3 " + std::string(tal::LineReader::kMaxLine, '4') + "\n", 4, true},
      {"values before a long line of blanks", "1 2\n3 4\n" + std::string(tal::LineReader::kMaxLine + 3, ' ') + "5\n", 4,
       false},
  };
  for (const Case& c : cases) {
    taltest::TempDir dir;
    const std::string path = dir.write("case._rs", kPrefix + c.text);
    const Outcome ref = read(path, c.n, 0, 0, 0);
    EXPECT_EQ(!ref.error.empty(), c.fails) << c.what << ": " << ref.error;
    expect_same(c.what, c.text, c.n);
  }
}

// Random texts of plain values with line ends anywhere, carriage returns,
// blank lines and runs of blanks, and now and then a form that only the
// free-form reader knows or a value that does not convert, mid-text.
TEST(FreeReals, SameAsTheFreeFormReaderOnRandomTexts) {
  std::mt19937 rng(20261221);
  const char* odd[] = {"2*1.5", "3,", ",", "x1", "1.0.0", "1E", "/", "4\t5"};
  for (int round = 0; round < 60; ++round) {
    const size_t n = 1 + rng() % 200;
    std::string text;
    const size_t values = n + rng() % 20 - (round % 7 == 0 ? 25 : 0);  // sometimes too few
    const bool crlf = rng() % 3 == 0;
    for (size_t k = 0; k < values && k < n + 40; ++k) {
      if (rng() % 97 == 0 && round % 2 == 1) {
        text += odd[rng() % std::size(odd)];
      } else {
        std::uniform_real_distribution<double> mag(-30, 30);
        char buf[64];
        std::snprintf(
            buf, sizeof buf, rng() % 2 ? "%.7E" : "%.9g",
            (rng() % 2 ? -1 : 1) * std::pow(10.0, mag(rng)) * std::uniform_real_distribution<double>(1, 10)(rng));
        text += buf;
      }
      const unsigned sep = rng() % 10;
      if (sep < 6) text += std::string(1 + rng() % 3, ' ');
      else if (sep < 9) text += crlf ? "\r\n" : "\n";
      else text += crlf ? " \r\n\r\n  " : "\n\n  ";
    }
    if (rng() % 2) text += "trailing words\nmore\n";
    expect_same("random text " + std::to_string(round), text, n);
  }
}

}  // namespace

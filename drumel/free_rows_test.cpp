// The fast reader of the covariance rows and moments gives what the data
// set's free-form reader gives: the same values, and the same diagnostic at
// the same place, for plain statements and for every form that it hands over.

#include "drumel/free_rows.hpp"
#include "drumel/parallel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/input/fields.hpp"
#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct Outcome {
  std::vector<double> V;
  std::vector<std::vector<float>> moments;  // VP, then CP, per statement
  std::string error;                        // the diagnostic, if the reading failed
};

constexpr int kPrefixLines = 2;

void skip_prefix(tal::LineReader& in) {
  std::string line;
  for (int k = 0; k < kPrefixLines; ++k) ASSERT_EQ(in.read(line), tal::LineStatus::Ok);
}

Outcome read_reference(const std::string& path, size_t n, size_t m) {
  Outcome o;
  o.V.assign(n * n, 0.0);
  o.moments.assign(m, std::vector<float>(n + 1, 0.0f));
  tal::LineReader in;
  EXPECT_TRUE(in.open(path));
  skip_prefix(in);
  try {
    for (size_t i = 0; i < n; ++i) {
      tal::FreeReader r(in);
      for (size_t j = 0; j < n; ++j) r.get(o.V[i + j * n]);
    }
    for (std::vector<float>& s : o.moments) {
      tal::FreeReader r(in);
      for (float& v : s) r.get(v);
    }
  } catch (const tal::FileError& e) {
    o.error = e.what();
  }
  return o;
}

Outcome read_fast(const std::string& path, size_t n, size_t m, size_t block = size_t{8} << 20) {
  Outcome o;
  o.V.assign(n * n, 0.0);
  o.moments.assign(m, std::vector<float>(n + 1, 0.0f));
  tal::LineReader in;
  EXPECT_TRUE(in.open(path));
  skip_prefix(in);
  try {
    drumel::FreeRows rows(in, block);
    rows.read_rows(o.V, n);
    for (std::vector<float>& s : o.moments) rows.read_moments(s[0], std::span<float>(s).subspan(1));
  } catch (const tal::FileError& e) {
    o.error = e.what();
  }
  return o;
}

struct Case {
  const char* what;
  std::string text;  // after the two prefix lines
  size_t n, m;
  bool fails;
};

TEST(FreeRows, SameValuesAndDiagnosticsAsTheFreeFormReader) {
  const Case cases[] = {
      {"plain rows", "1 2 3\n4 5 6\n7 8 9\n0.5 1 2 3\n-1 -2 -3 -4\n", 3, 2, false},
      {"rows over several lines, the rest of a line unread", "1\n2 3 4 5\n\n 6 7\n8\n9 10 11 x\n7 8 9 10\n", 3, 1,
       false},
      {"carriage returns and no last line end", "1 2\r\n3 4 \r\n5 6 7\r", 2, 1, false},
      {"commas, nulls and repeat counts", "1 2 3\n4,,6\n3*7\n2*0.5 0.25 1\n", 3, 1, false},
      {"a slash ends a row", "1 2 3\n4 /\n7 8 9\n1 2 3 4\n", 3, 1, false},
      {"forms that only the free-form reader knows in the moments", "1 2\n3 4\n1,2\n 3\n4*2\n", 2, 2, false},
      {"exponents with D and bare signs", "1.5D+00 2e1 3.0-1\n4 5 6\n7 8 +9\n1 2 3 4\n", 3, 1, false},
      {"a value that is not a number", "1 2 3\n4 5 six\n7 8 9\n", 3, 0, true},
      {"a tab between values", "1 2 3\n4\t5 6\n7 8 9\n", 3, 0, true},
      {"a bad value after a handed-over row", "1,2,3\n4 5 6\n7 8 9\n1 2 3 4e\n", 3, 1, true},
      {"the matrix ends early", "1 2 3\n4 5 6\n7 8\n", 3, 0, true},
      {"the moments end early", "1 2\n3 4\n1 2 3\n4\n", 2, 2, true},
      {"a row in a line longer than a reader holds", "1 2\n3 " + std::string(tal::LineReader::kMaxLine, '4') + "\n", 2,
       0, true},
      {"moments in a line longer than a reader holds",
       "1 2\n3 4\n" + std::string(tal::LineReader::kMaxLine + 3, ' ') + "1 2 3\n", 2, 1, true},
  };
  for (const Case& c : cases) {
    taltest::TempDir dir;
    const std::string path = dir.write("case._cf", "prefix line\nanother\n" + c.text);
    const Outcome ref = read_reference(path, c.n, c.m);
    EXPECT_EQ(!ref.error.empty(), c.fails) << c.what << ": " << ref.error;
    // Blocks that hold everything, and blocks smaller than a line.
    for (size_t block : {size_t{1} << 20, size_t{5}}) {
      const Outcome fast = read_fast(path, c.n, c.m, block);
      EXPECT_EQ(fast.error, ref.error) << c.what << ", block " << block;
      EXPECT_EQ(fast.V, ref.V) << c.what << ", block " << block;
      EXPECT_EQ(fast.moments, ref.moments) << c.what << ", block " << block;
    }
  }
}

// The lines after the last statement are warned of as the line reader does.
TEST(FreeRows, LinesLeftOverAsTheLineReaderSays) {
  std::vector<std::string> seen;
  tal::LineReader::set_warning_sink([&](const std::string& w) { seen.push_back(w); });
  for (const char* rest :
       {"", "\n  \n", "\r\n  \r\n\r", "x\n\n y \nz", "x\r\n\r\n y \r\nz\r", "1\n2\n3\n4\n5\n6\n7\n"}) {
    taltest::TempDir dir;
    const std::string path = dir.write("case._cf", std::string("prefix line\nanother\n1 2\n3 4\n0.5 1 2\n") + rest);
    seen.clear();
    {
      tal::LineReader in;
      ASSERT_TRUE(in.open(path));
      skip_prefix(in);
      std::vector<double> V(4);
      for (size_t i = 0; i < 2; ++i) tal::read_free(in, {&V[i], &V[i + 2]});
      float vp = 0, cp[2];
      tal::read_free(in, {&vp, &cp[0], &cp[1]});
      in.finish_reading();
    }
    const std::vector<std::string> expected = seen;
    for (size_t block : {size_t{1} << 20, size_t{3}}) {
      seen.clear();
      tal::LineReader in;
      ASSERT_TRUE(in.open(path));
      skip_prefix(in);
      drumel::FreeRows rows(in, block);
      std::vector<double> V(4);
      rows.read_rows(V, 2);
      std::vector<float> m(3);
      rows.read_moments(m[0], std::span<float>(m).subspan(1));
      rows.finish();
      EXPECT_EQ(seen, expected) << rest << ", block " << block;
    }
    EXPECT_EQ(expected.empty(), std::string(rest).find_first_not_of(" \r\n") == std::string::npos) << rest;
  }
  tal::LineReader::set_warning_sink(nullptr);
}

TEST(FreeRows, MoreRowsThanABlockHolds) {
  // 1200 rows of 1200 values, about 12 MB: more than one block, rows split
  // over the ends of blocks, and one handed-over row in the middle.
  const size_t n = 1200;
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      text += std::to_string((i * 7 + j * 3) % 1000) + ".125";
      text += i == 700 && j == 5 ? "," : (j % 9 == 8 ? "\n" : " ");
    }
    text += "\n";
  }
  taltest::TempDir dir;
  const std::string path = dir.write("case._cf", "prefix line\nanother\n" + text);
  const Outcome ref = read_reference(path, n, 0);
  const Outcome fast = read_fast(path, n, 0);
  ASSERT_EQ(ref.error, "");
  EXPECT_EQ(fast.error, "");
  EXPECT_TRUE(fast.V == ref.V);
  EXPECT_EQ(fast.V[3 + 2 * n], 27.125);
}

}  // namespace

namespace {

// A random text of rows and moments: values spread over lines at random, runs
// of blanks, CR LF line ends, a last line without its end, the rest of a
// statement's last line, and now and then a comma, a repeat count, a slash
// or a bad field, anywhere in the text.
enum class Forms { Plain, Mixed, BadFields };

std::string random_text(std::mt19937& gen, size_t n, size_t m, Forms forms) {
  std::uniform_int_distribution<int> pick(0, 999);
  const bool crlf = pick(gen) < 300;
  const char* const eol = crlf ? "\r\n" : "\n";
  std::string text;
  const auto value = [&]() {
    const int k = pick(gen);
    std::string v = std::to_string(pick(gen) - 500);
    if (k < 400) v += "." + std::to_string(pick(gen));
    else if (k < 500) v += "e" + std::to_string(pick(gen) % 40 - 20);
    else if (k < 550) v += ".5D-3";
    else if (k < 700) v += "." + std::to_string(pick(gen)) + (k < 620 ? "E-0" : "E+") + std::to_string(pick(gen) % 10);
    const int o = pick(gen);
    if (forms == Forms::BadFields) {
      if (o < 15) v = o < 8 ? "1.2x" : "-";
    } else if (forms == Forms::Mixed) {
      if (o < 4) v = "2*" + v;
      else if (o < 7) v += ",";
      else if (o < 9) v = "1.2x";
      else if (o < 10) v = "/";
    }
    return v;
  };
  for (size_t s = 0; s < n + m; ++s) {
    const size_t count = s < n ? n : n + 1;
    for (size_t k = 0; k < count; ++k) {
      text += std::string(static_cast<size_t>(1 + pick(gen) % 3), ' ') + value();
      if (pick(gen) < 150) text += eol;
    }
    if (pick(gen) < 200) text += " 7 8";  // the rest of the line, not read
    text += eol;
    if (pick(gen) < 50) text += eol;  // an empty line inside the next statement
  }
  if (pick(gen) < 500) text.resize(text.size() - (crlf ? 2 : 1));
  return text;
}

}  // namespace

// Random texts read by the fast reader in blocks and parts of every size,
// with the parts split inside every kind of statement, and the work split as
// for several numbers of threads, give what the free-form reader gives, the
// diagnostic of a bad field included.
TEST(FreeRows, RandomTextsAsTheFreeFormReader) {
  std::mt19937 gen(18);
  for (int round = 0; round < 120; ++round) {
    const size_t split = size_t{1} << (round % 5);  // 1, 2, 4, 8, 16
    tal::run_context().split_as_for(split);
    const size_t n = 1 + gen() % 12, m = gen() % 3;
    const Forms forms = round % 3 == 0 ? Forms::Plain : round % 3 == 1 ? Forms::Mixed : Forms::BadFields;
    taltest::TempDir dir;
    const std::string path = dir.write("case._cf", "prefix line\nanother\n" + random_text(gen, n, m, forms));
    const Outcome ref = read_reference(path, n, m);
    for (size_t block : {size_t{7}, size_t{64}, size_t{1000}, size_t{1} << 20}) {
      for (size_t part : {size_t{1}, size_t{13}, size_t{200}, size_t{64} << 10}) {
        Outcome fast;
        fast.V.assign(n * n, 0.0);
        fast.moments.assign(m, std::vector<float>(n + 1, 0.0f));
        tal::LineReader in;
        ASSERT_TRUE(in.open(path));
        skip_prefix(in);
        try {
          drumel::FreeRows rows(in, block, part);
          rows.read_rows(fast.V, n);
          for (std::vector<float>& s : fast.moments) rows.read_moments(s[0], std::span<float>(s).subspan(1));
        } catch (const tal::FileError& e) {
          fast.error = e.what();
        }
        const std::string where = "round " + std::to_string(round) + ", block " + std::to_string(block) + ", part " +
                                  std::to_string(part) + ", split " + std::to_string(split);
        EXPECT_EQ(fast.error, ref.error) << where;
        EXPECT_EQ(fast.V, ref.V) << where;
        EXPECT_EQ(fast.moments, ref.moments) << where;
      }
    }
    // The rows appended to a growing matrix, as the program reads them.
    std::vector<double> grown;
    std::string error;
    tal::LineReader in;
    ASSERT_TRUE(in.open(path));
    skip_prefix(in);
    try {
      drumel::FreeRows rows(in, 64, 13);
      rows.append_rows(grown, n);
    } catch (const tal::FileError& e) {
      error = e.what();
    }
    if (error.empty()) {
      EXPECT_EQ(grown, ref.V) << round;
    }
    if (ref.error.empty()) {
      EXPECT_EQ(error, "") << round;
    }
  }
  tal::run_context().split_as_for(0);
}

#ifndef _WIN32
namespace {

// The view opens the file through the guard of the line reader: had the name
// come to stand for a FIFO since the data set was opened, the view stays
// closed (it neither waits for a writer nor reads what one writes) and the
// data set's own reader reads on from the file it opened.
TEST(FreeRows, ANameThatBecameAFifoLeavesTheReadingToTheReader) {
  taltest::TempDir dir;
  const std::string path = dir.write("case._cf", "prefix line\nanother\n1 2\n3 4\n0.5 1 2\n");
  const Outcome ref = read_reference(path, 2, 1);
  ASSERT_EQ(ref.error, "");
  tal::LineReader in;
  ASSERT_TRUE(in.open(path));
  skip_prefix(in);
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(std::rename(fifo.c_str(), path.c_str()), 0);
  Outcome fast;
  fast.V.assign(4, 0.0);
  fast.moments.assign(1, std::vector<float>(3, 0.0f));
  auto reading = std::async(std::launch::async, [&] {
    try {
      drumel::FreeRows rows(in);
      rows.read_rows(fast.V, 2);
      rows.read_moments(fast.moments[0][0], std::span<float>(fast.moments[0]).subspan(1));
      rows.finish();
    } catch (const tal::FileError& e) {
      fast.error = e.what();
    }
  });
  if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // A view that waits for a writer of the FIFO: a writer that writes other
    // values lets it go on, and the test fails below.
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) {
      const char other[] = "9 9\n9 9\n9 9 9\n";
      EXPECT_GT(::write(fd, other, sizeof other - 1), 0);
      ::close(fd);
    }
    ADD_FAILURE() << "the view waited for a writer of the FIFO";
  }
  reading.wait();
  EXPECT_EQ(fast.error, ref.error);
  EXPECT_EQ(fast.V, ref.V);
  EXPECT_EQ(fast.moments, ref.moments);
}

}  // namespace
#endif

#include "common/input/fixed_lists.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/input/fields.hpp"
#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace tal {
namespace {

const Layout kLong{"6F13.0"};
const Layout kShort{"8F13.0"};

// A text of records in turn: a short list of 8F13.0 fields read by the
// reader itself, then a long list of 6F13.0 fields. Fields are plain values,
// some with exponents, some blank; lines may end with CR LF, may be cut
// short (the missing fields are blank) and the last may lack its end.
struct Text {
  std::string text;
  std::vector<size_t> shorts, longs;  // the number of values of each record
  std::vector<size_t> groups;         // the number of long lists in turn
};

Text random_text(std::mt19937& rng, int records) {
  Text t;
  std::uniform_int_distribution<int> count(0, 40), pick(0, 99);
  const auto field = [&] {
    char f[32];
    const int kind = pick(rng);
    const double v = std::uniform_real_distribution<double>(-1e4, 1e4)(rng);
    if (kind < 5) return std::string(13, ' ');
    if (kind < 20) std::snprintf(f, sizeof f, "%13.4E", v);
    else if (kind < 30) std::snprintf(f, sizeof f, "%13d", static_cast<int>(v));
    else std::snprintf(f, sizeof f, "%13.6f", v);
    return std::string(f);
  };
  const auto record = [&](size_t n, size_t per) {
    const size_t lines = std::max<size_t>(1, (n + per - 1) / per);
    for (size_t l = 0; l < lines; ++l) {
      std::string line;
      for (size_t k = l * per; k < std::min(n, (l + 1) * per); ++k) line += field();
      if (pick(rng) < 10) line.resize(line.size() / 2);  // cut short
      t.text += line + (pick(rng) < 20 ? "\r\n" : "\n");
    }
  };
  for (int r = 0; r < records; ++r) {
    t.shorts.push_back(static_cast<size_t>(count(rng)) / 4);
    record(t.shorts.back(), 8);
    t.longs.push_back(static_cast<size_t>(count(rng)) * (pick(rng) < 10 ? 1 : 5));
    t.groups.push_back(1 + static_cast<size_t>(pick(rng)) % 4);
    for (size_t g = 0; g < t.groups.back(); ++g) record(t.longs.back(), 6);
  }
  if (pick(rng) < 50 && !t.text.empty()) t.text.pop_back();  // the last line without its end
  return t;
}

// Everything a reading gives: the values in order, the warnings, the
// diagnostic that ended it and the line reached.
struct Reading {
  std::vector<float> values;
  std::vector<std::string> warnings;
  std::string failure;
  long line = 0;
  bool operator==(const Reading&) const = default;
};

Reading read_all(const std::string& path, const Text& t, int threads, size_t lines_per_task) {
  Reading out;
  LineReader::set_warning_sink([&out](const std::string& w) { out.warnings.push_back(w); });
  LineReader in;
  EXPECT_TRUE(in.open(path));
  try {
    FixedLists lists(in, kLong, threads, lines_per_task);
    for (size_t r = 0; r < t.longs.size(); ++r) {
      std::vector<float> v(t.shorts[r], -1.0f);
      FormatReader s(in, kShort);
      for (float& x : v) s.get(x);
      s.finish();
      out.values.insert(out.values.end(), v.begin(), v.end());
      // One list at a time, or the group at once.
      std::vector<float> w;
      try {
        if (r % 2 == 0) {
          w.assign(t.longs[r] * t.groups[r], -1.0f);
          for (size_t g = 0; g < t.groups[r]; ++g) lists.read(std::span<float>(w).subspan(g * t.longs[r], t.longs[r]));
        } else {
          lists.append_lists(w, t.groups[r], t.longs[r]);
        }
      } catch (...) {
        // The values stored before the failure are part of what was read.
        out.values.insert(out.values.end(), w.begin(), w.end());
        throw;
      }
      out.values.insert(out.values.end(), w.begin(), w.end());
    }
  } catch (const FileError& e) {
    out.failure = e.what();
  }
  out.line = in.line_number();
  LineReader::set_warning_sink(nullptr);
  return out;
}

// The lists read on several threads, in tasks of a few lines (so that task
// boundaries fall inside the lists), give what the reader alone gives: on
// plain texts, with a bad field, with digits split by a blank, and cut
// inside a list.
TEST(FixedLists, SameAsTheSequentialReader) {
  std::mt19937 rng(18);
  taltest::TempDir dir;
  enum class Damage { None, BadField, SplitDigits, Cut };
  int failed = 0, warned = 0;
  for (int round = 0; round < 12; ++round)
    for (Damage how : {Damage::None, Damage::BadField, Damage::SplitDigits, Damage::Cut}) {
      Text t = random_text(rng, 6);
      if (how != Damage::None) {
        // Somewhere in the second half, in the columns of a field.
        size_t at = t.text.size() / 2 + std::uniform_int_distribution<size_t>(0, t.text.size() / 2 - 1)(rng);
        if (how == Damage::Cut) {
          t.text.resize(at);
        } else {
          while (at < t.text.size() && (t.text[at] < '0' || t.text[at] > '9')) ++at;
          if (at + 1 < t.text.size() && t.text[at + 1] >= '0' && t.text[at + 1] <= '9') {
            if (how == Damage::BadField) t.text[at] = 'x';
            else t.text[at + 1] = ' ';
          }
        }
      }
      const std::string path = dir.write("lists.txt", t.text);
      const Reading one = read_all(path, t, 1, 1);
      if (how == Damage::None) {
        EXPECT_EQ(one.failure, "") << round;
      }
      failed += !one.failure.empty();
      warned += !one.warnings.empty();
      for (int threads : {2, 3, 16})
        for (size_t lines : {1, 3, 7, 256})
          EXPECT_EQ(read_all(path, t, threads, lines), one)
              << round << " " << static_cast<int>(how) << " " << threads << " " << lines << "\n"
              << one.failure;
    }
  // The damage reached the lists: failures and warnings were compared too.
  EXPECT_GT(failed, 6);
  EXPECT_GT(warned, 3);
}

// A byte-order mark at the start is skipped by the reader and by the view.
TEST(FixedLists, ByteOrderMark) {
  taltest::TempDir dir;
  Text t;
  t.text =
      "\xEF\xBB\xBF"
      "          1.0\n          2.0          3.0\n";
  t.shorts = {1};
  t.longs = {2};
  t.groups = {1};
  const std::string path = dir.write("bom.txt", t.text);
  const Reading one = read_all(path, t, 1, 1);
  EXPECT_EQ(one.values, (std::vector<float>{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(read_all(path, t, 3, 1), one);
}

}  // namespace
}  // namespace tal

namespace tal {
namespace {

// The fields come from the layout alone; a layout of any other form has none
// and is read by the file's own reader.
TEST(FixedLists, FieldsOfTheLayout) {
  struct Case {
    const char* layout;
    std::optional<RealFields> fields;
  };
  const Case cases[] = {
      {"6F13.0", RealFields{6, 13, 0}},
      {"16F15.0", RealFields{16, 15, 0}},
      {"F10.3", RealFields{1, 10, 3}},
      {"6I13", std::nullopt},
      {"6F13.0,1X", std::nullopt},
      {"2(F5.0,1X)", std::nullopt},
      {"A", std::nullopt},
      {"3G12.5", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<RealFields> got = real_fields_of(Layout(c.layout));
    ASSERT_EQ(got.has_value(), c.fields.has_value()) << c.layout;
    if (!got) continue;
    EXPECT_EQ(got->per_line, c.fields->per_line) << c.layout;
    EXPECT_EQ(got->width, c.fields->width) << c.layout;
    EXPECT_EQ(got->digits, c.fields->digits) << c.layout;
  }
}

// Lists of a layout with fields of another form (a blank column after each)
// are read by the reader alone, whatever the number of threads.
TEST(FixedLists, OtherLayoutsReadByTheReader) {
  taltest::TempDir dir;
  const std::string path = dir.write("gaps.txt", " 1.0  2.0\n 3.0\n");
  const Layout gaps("2(F4.0,1X)");
  for (int threads : {1, 3}) {
    LineReader in;
    ASSERT_TRUE(in.open(path));
    FixedLists lists(in, gaps, threads, 1);
    std::vector<float> v(3, -1.0f);
    lists.read(v);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 2.0f, 3.0f})) << threads;
    EXPECT_EQ(in.line_number(), 2) << threads;
  }
}

}  // namespace
}  // namespace tal

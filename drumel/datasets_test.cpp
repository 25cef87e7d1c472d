// Groups 5 and 6 of the correction-factor data set, the long lists:
//
//   group 5  the square root of the weight matrix of the other observations,
//            NQT rows of NQT reals (15 columns, 8 to a record), each row a
//            statement; given by rows, stored by columns: WQ[i + NQT j] is
//            row i, column j;
//   group 6  the sensitivities, one statement of NPAR reals (13 columns, 6 to
//            a record) per observation; observation k is column k of the
//            NPAR x NDAT matrix X: X[j + NPAR k].
//
// A statement longer than a record goes on in the next one. The worked cases
// give the values, the diagnostic and the line after the lists by hand; the
// table after them reads long lists, whole and damaged, and finds on 2, 3 and
// 16 threads what the one-thread reading gives: the same values, the same
// diagnostic and the same next line.

#include "drumel/datasets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

struct Outcome {
  std::vector<float> WQ, X;
  std::string error;  // the diagnostic, if the reading failed
  std::string next;   // the line after the lists
};

Outcome read_lists(const std::string& path, int nqt, int nobs, int npar, int threads) {
  Outcome o;
  drumel::DataSet s;
  s.nqt = nqt;
  s.nobs = nobs;
  s.npar = npar;
  tal::LineReader in;
  EXPECT_TRUE(in.open(path));
  std::string line;
  EXPECT_EQ(in.read(line), tal::LineStatus::Ok);
  try {
    drumel::read_full_weights(in, s, threads);
    drumel::read_sensitivities(in, s, threads);
    if (in.read(line) == tal::LineStatus::Ok) o.next = line;
  } catch (const tal::FileError& e) {
    o.error = e.what();
  }
  o.WQ = s.WQ;
  o.X = s.X;
  return o;
}

// Reals right-justified in fields of `width` columns, one record.
std::string record(int width, const std::vector<const char*>& values) {
  std::string r;
  for (const char* v : values) r += std::string(static_cast<size_t>(width) - std::string(v).size(), ' ') + v;
  return r + "\n";
}

// The small case of the worked examples: NQT = 2 other observations among
// NOBS = 3, NPAR = 2 parameters.
constexpr int kNqt = 2, kNobs = 3, kNpar = 2;

std::string small_lists() {
  return "HEADER\n" + record(15, {"1.0", "2.0"}) + record(15, {"3.0", "4.0"}) +                      // group 5, by rows
         record(13, {"0.5", "-1.5"}) + record(13, {"2.5", "0.0"}) + record(13, {"1.0E2", "-.25"}) +  // group 6
         "AFTER\n";
}

TEST(DataSetLists, TheWeightMatrixIsGivenByRowsAndStoredByColumns) {
  taltest::TempDir dir;
  const std::string path = dir.write("case._cf", small_lists());
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Outcome o = read_lists(path, kNqt, kNobs, kNpar, threads);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.WQ, (std::vector<float>{1.0f, 3.0f,        // column 1: rows 1 and 2
                                        2.0f, 4.0f}));     // column 2
    EXPECT_EQ(o.X, (std::vector<float>{0.5f, -1.5f,        // observation 1
                                       2.5f, 0.0f,         // observation 2
                                       100.0f, -0.25f}));  // observation 3
    EXPECT_EQ(o.next, "AFTER");
  }
}

TEST(DataSetLists, AStatementLongerThanARecordGoesOnInTheNext) {
  // Seven sensitivities: six on the first record, the seventh on the second.
  std::string text = "HEADER\n";
  for (int k = 0; k < 2; ++k) text += record(13, {"1", "2", "3", "4", "5", "6"}) + record(13, {k == 0 ? "7" : "-7"});
  text += "AFTER\n";
  taltest::TempDir dir;
  const std::string path = dir.write("case._cf", text);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Outcome o = read_lists(path, 0, 2, 7, threads);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.X, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, -7}));
    EXPECT_EQ(o.next, "AFTER");
  }
}

TEST(DataSetLists, ABadFieldIsNamedByItsFileLineAndColumns) {
  // The second sensitivity of observation 2 (line 5 of the file, columns
  // 14-26) holds a letter.
  std::string text = small_lists();
  const size_t at = text.find(record(13, {"2.5", "0.0"}));
  text[at + 13 + 10] = 'x';
  taltest::TempDir dir;
  const std::string path = dir.write("case._cf", text);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Outcome o = read_lists(path, kNqt, kNobs, kNpar, threads);
    EXPECT_EQ(o.error, "error converting a field in file \"" + path +
                           "\", line 5, columns 14-26 (\"          x.0\"): no digits in a real number");
  }
}

TEST(DataSetLists, AnEndOfFileInsideTheListsIsNamedWithItsLine) {
  // The file ends after the first sensitivity record: observations 2 and 3
  // are missing.
  std::string text = small_lists();
  text.resize(text.find(record(13, {"2.5", "0.0"})));
  taltest::TempDir dir;
  const std::string path = dir.write("case._cf", text);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const Outcome o = read_lists(path, kNqt, kNobs, kNpar, threads);
    EXPECT_EQ(o.error,
              "end of file in file \"" + path + "\", line 5: the file ends before all values of the record are read");
    EXPECT_EQ(o.next, "");
  }
}

// After a failed read the arrays are not used (the run stops): the values
// stored before the failure are the same.
void expect_same_stored(const std::vector<float>& many, const std::vector<float>& one, bool failed) {
  if (!failed) {
    EXPECT_EQ(many, one);
    return;
  }
  ASSERT_GE(many.size(), one.size());
  EXPECT_TRUE(std::equal(one.begin(), one.end(), many.begin()));
}

// Values of `per_line` fields of `width` columns a line, `n` a statement.
void append_lists(std::string& text, std::mt19937& rng, size_t count, size_t n, int per_line, int width) {
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  char field[64];
  for (size_t k = 0; k < count; ++k)
    for (size_t j = 0; j < n; ++j) {
      std::snprintf(field, sizeof field, "%*.6E", width, value(rng));
      text += field;
      if ((j + 1) % static_cast<size_t>(per_line) == 0 || j + 1 == n) text += '\n';
    }
}

TEST(DataSetLists, SameValuesAndDiagnosticsOnEveryThreadCount) {
  constexpr int nqt = 30, nobs = 400, npar = 7;
  std::mt19937 rng(18);
  std::string lists;
  append_lists(lists, rng, nqt, nqt, 8, 15);
  const size_t sensitivities = lists.size();
  append_lists(lists, rng, nobs, npar, 6, 13);
  // The start of a line at `share` of the text from `from` to `to`.
  const auto at_line = [&](size_t from, size_t to, double share) {
    const size_t p = from + static_cast<size_t>(share * static_cast<double>(to - from));
    return lists.find('\n', p) + 1;
  };
  struct Damage {
    const char* what;
    std::string text;
  };
  std::vector<Damage> cases{{"plain", lists}};
  {
    std::string t = lists;
    t[at_line(0, sensitivities, 0.4) + 20] = 'x';
    cases.push_back({"a bad value in the weight matrix", t});
  }
  {
    std::string t = lists;
    t[at_line(sensitivities, lists.size(), 0.5) + 5] = 'x';
    cases.push_back({"a bad value amid the sensitivities", t});
  }
  {
    std::string t = lists;
    const size_t p = at_line(sensitivities, lists.size(), 0.3);
    t[p + 16] = ' ';  // a blank between the digits of the second field
    cases.push_back({"a blank between digits", t});
  }
  for (Damage& d : cases) d.text = "HEADER\n" + d.text + "AFTER\n";
  cases.push_back(
      {"the end amid the sensitivities", "HEADER\n" + lists.substr(0, at_line(sensitivities, lists.size(), 0.7))});
  cases.push_back(
      {"the end inside a line", "HEADER\n" + lists.substr(0, at_line(sensitivities, lists.size(), 0.6) + 30)});
  cases.push_back({"CR LF line ends", [&] {
                     std::string t;
                     for (char c : "HEADER\n" + lists + "AFTER\n") {
                       if (c == '\n') t += '\r';
                       t += c;
                     }
                     return t;
                   }()});

  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    taltest::TempDir dir;
    const std::string path = dir.write("case._cf", d.text);
    const Outcome one = read_lists(path, nqt, nobs, npar, 1);
    for (int threads : {2, 3, 16}) {
      SCOPED_TRACE(threads);
      const Outcome many = read_lists(path, nqt, nobs, npar, threads);
      EXPECT_EQ(many.error, one.error);
      EXPECT_EQ(many.next, one.next);
      expect_same_stored(many.WQ, one.WQ, !one.error.empty());
      expect_same_stored(many.X, one.X, !one.error.empty());
    }
    if (std::string(d.what) == "plain") {
      EXPECT_TRUE(one.error.empty());
      EXPECT_EQ(one.next, "AFTER");
      EXPECT_EQ(one.X.size(), size_t{nobs} * npar);
    }
  }
}

}  // namespace

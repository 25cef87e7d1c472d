// The long lists of the correction-factor data set (the weight matrix and the
// sensitivities) read on several threads give what the one-thread reading
// gives: the same values, the same diagnostic, and the same next line.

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
  } catch (const tal::InputError& e) {
    o.error = e.what();
  }
  o.WQ = s.WQ;
  o.X = s.X;
  return o;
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
  cases.push_back({"the end amid the sensitivities", "HEADER\n" + lists.substr(0, at_line(sensitivities, lists.size(), 0.7))});
  cases.push_back({"the end inside a line", "HEADER\n" + lists.substr(0, at_line(sensitivities, lists.size(), 0.6) + 30)});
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

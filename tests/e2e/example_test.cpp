// Whole runs of the example-model tool: the residual analysis of its
// calibrations behaves as the theory of a regression with normal errors says,
// and the committed example in examples/model is what the tool writes with
// the options recorded beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::lines_of;
using taltest::RunResult;
using taltest::TempDir;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The number after `label` on the first report line that contains it.
double value_after(const std::vector<std::string>& report, const std::string& label) {
  for (const std::string& l : report) {
    const size_t p = l.find(label);
    if (p != std::string::npos) return std::stod(l.substr(p + label.size()));
  }
  ADD_FAILURE() << "no line with " << label;
  return NAN;
}

// The diagonal of the identity-minus-hat matrix, printed row by row after its
// heading: a blank label line block and a rule, then for each row a line with
// the 12-character name and values, and continuation lines of values.
std::vector<double> identity_minus_hat_diagonal(const std::vector<std::string>& report) {
  size_t i = 0;
  while (i < report.size() && report[i].find("IDENTITY MINUS HAT MATRIX") == std::string::npos) ++i;
  while (i < report.size() && report[i].find("....") == std::string::npos) ++i;
  std::vector<std::vector<double>> rows;
  for (++i; i < report.size(); ++i) {
    const std::string& l = report[i];
    if (l.size() < 14) continue;
    const bool first = l[1] != ' ';
    if (first) rows.emplace_back();
    if (rows.empty()) continue;
    for (const std::string& w : words(l.substr(13))) rows.back().push_back(std::stod(w));
  }
  std::vector<double> diag;
  for (size_t k = 0; k < rows.size(); ++k) diag.push_back(k < rows[k].size() ? rows[k][k] : NAN);
  return diag;
}

class ExampleResiduals : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExampleResiduals, BehaveAsNormalErrorsDo) {
  TempDir dir;
  std::vector<std::string> args = GetParam();
  args.insert(args.end(), {"--kprir", "1", "."});
  const RunResult made = taltest::run_program(MAKE_EXAMPLE_EXE, dir, args, "");
  ASSERT_EQ(made.status, 0) << made.err;
  const RunResult run = taltest::run_program(QUELT_EXE, dir, {"model.nam"}, "");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> report = lines_of(dir.read("model.#nr"));

  const int npar = static_cast<int>(value_after(report, "NUMBER OF ESTIMATED PARAMETERS.............. "));
  const int ndat = static_cast<int>(value_after(report, "NUMBER OF OBSERVATIONS ..................... ") +
                                    value_after(report, "NUMBER OF PRIOR EQUATIONS................... ") +
                                    value_after(report, "NUMBER OF PRIOR WITH FULL WEIGHT MATRIX..... "));
  const double em = value_after(report, "MEAN WEIGHTED RESIDUAL (EM) --------- = ");
  const double ssq = value_after(report, "(SHOULD BE <<");
  const double ced = value_after(report, "CORRELATION (CED) --------------- = ");

  EXPECT_GE(ced, 0.9);
  // The weighted residuals have about unit variance SSQ / NDAT each, so their
  // mean has the standard error (SSQ / NDAT)^1/2 / NDAT^1/2 = SSQ^1/2 / NDAT.
  EXPECT_LE(std::fabs(em), 2.0 * std::sqrt(ssq) / ndat) << "EM " << em << " SSQ " << ssq;

  const std::vector<double> diag = identity_minus_hat_diagonal(report);
  ASSERT_EQ(static_cast<int>(diag.size()), ndat);
  double trace = 0.0;
  for (double d : diag) trace += d;
  EXPECT_NEAR(trace, ndat - npar, ndat * 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P(ExampleModels, ExampleResiduals,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--linear", "--corr", "1.5", "--krdcv", "1",
                                                                    "--seed", "3"}));

// Numbers in a line, and the text between them with the blanks removed.
struct Split {
  std::vector<std::string> numbers;
  std::vector<std::string> text;
};

Split split(const std::string& line) {
  static const std::regex number(R"([-+]?(\d+\.?\d*|\.\d+)([EeDd]?[-+]\d+)?)");
  Split s;
  size_t at = 0;
  auto squeeze = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  for (std::sregex_iterator it(line.begin(), line.end(), number), end; it != end; ++it) {
    s.text.push_back(squeeze(line.substr(at, it->position() - at)));
    s.numbers.push_back(it->str());
    at = it->position() + it->length();
  }
  s.text.push_back(squeeze(line.substr(at)));
  return s;
}

// One unit of the last digit written in a real; 0 for an integer, which must match exactly.
double last_digit_unit(const std::string& num) {
  static const std::regex parts(R"([-+]?\d*\.(\d*)(?:[EeDd]?([-+]\d+))?)");
  std::smatch m;
  if (!std::regex_match(num, m, parts)) return 0.0;
  const int exponent = m[2].matched ? std::stoi(m[2].str()) : 0;
  return std::pow(10.0, exponent - static_cast<int>(m[1].length()));
}

double number(const std::string& num) {
  std::string t = num;
  const size_t e = t.find_first_of("EeDd", 1);
  if (e == std::string::npos) {
    const size_t sign = t.find_first_of("+-", 1);
    if (sign != std::string::npos) t.insert(sign, "E");
  } else {
    t[e] = 'E';
  }
  return std::stod(t);
}

TEST(ExampleCommitted, IsWhatTheToolWritesWithItsOptions) {
  const std::filesystem::path committed = std::filesystem::path(EXAMPLES_DIR) / "model";
  const std::vector<std::string> option_lines = lines_of(taltest::file_content(committed / "OPTIONS"));
  ASSERT_FALSE(option_lines.empty());
  std::vector<std::string> args = words(option_lines[0]);
  args.push_back(".");
  TempDir dir;
  const RunResult made = taltest::run_program(MAKE_EXAMPLE_EXE, dir, args, "");
  ASSERT_EQ(made.status, 0) << made.err;

  std::set<std::string> written, kept;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.is_regular_file()) written.insert(e.path().filename().string());
  for (const auto& e : std::filesystem::directory_iterator(committed)) {
    const std::string name = e.path().filename().string();
    // The pictures of the residual analysis are quelt2-plot's, the
    // influence table talvern-influence's and the summary page and its
    // screenshot talvern-summary's, not the tool's.
    const bool picture = name.size() > 4 && name.substr(name.size() - 4) == ".svg";
    const bool summary = name == "model-summary.html" || name == "model-summary.png" || name == "model-summary.json";
    if (name != "OPTIONS" && name != "README.md" && name != "model-influence.csv" &&
        name != "model-influence-groups.csv" && !picture && !summary)
      kept.insert(name);
  }
  ASSERT_EQ(written, kept);

  for (const std::string& name : written) {
    const std::vector<std::string> got = lines_of(dir.read(name));
    const std::vector<std::string> want = lines_of(taltest::file_content(committed / name));
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] == want[i]) continue;
      const Split g = split(got[i]), w = split(want[i]);
      ASSERT_EQ(g.text, w.text) << name << " line " << i + 1 << ":\n" << got[i] << "\n" << want[i];
      ASSERT_EQ(g.numbers.size(), w.numbers.size()) << name << " line " << i + 1;
      for (size_t k = 0; k < g.numbers.size(); ++k) {
        const double unit = std::max(last_digit_unit(g.numbers[k]), last_digit_unit(w.numbers[k]));
        EXPECT_LE(std::fabs(number(g.numbers[k]) - number(w.numbers[k])), unit * (1.0 + 1e-9))
            << name << " line " << i + 1 << ": " << g.numbers[k] << " vs " << w.numbers[k];
      }
    }
  }
}

}  // namespace

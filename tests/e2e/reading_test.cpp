// The readers' warnings never fire on sound data sets: the example model run,
// every kind of case the example generator writes, and the generated cases
// of the benchmarks, read by every program that has data sets in them. And
// a typed NAME-file name that cannot be opened is explained on standard error.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::RunResult;
using taltest::TempDir;

const char kCompleted[] = "Program Completed\nPress Enter to Continue.\n";

struct Case {
  std::string name;
  std::string generator;              // empty: a copy of the example model run
  std::vector<std::string> args;      // before the folder
  std::vector<std::string> programs;  // that read its data sets
  std::string nam;
};

const std::vector<std::string> kAll = {QUELT_EXE, VINTA_EXE, DRUMEL_EXE};

std::vector<Case> cases() {
  std::vector<Case> v = {
      {"example_model_run", "", {}, kAll, "model.nam"},
      {"example_default", MAKE_EXAMPLE_EXE, {}, kAll, "model.nam"},
      {"example_linear_correlated",
       MAKE_EXAMPLE_EXE,
       {"--linear", "--corr", "1.5", "--krdcv", "1", "--seed", "3"},
       kAll,
       "model.nam"},
      {"example_prediction", MAKE_EXAMPLE_EXE, {"--ityp", "2", "--cfr", "1.2"}, kAll, "model.nam"},
      {"example_switches",
       MAKE_EXAMPLE_EXE,
       {"--krdet", "1", "--kprir", "1", "--kprsim", "1", "--nsets", "5", "--itrans", "0"},
       kAll,
       "model.nam"},
      {"example_no_prior_no_sets",
       MAKE_EXAMPLE_EXE,
       {"--npri", "0", "--nprf", "0", "--nsets", "0", "--heads", "12"},
       kAll,
       "model.nam"},
      {"example_no_intervals",
       MAKE_EXAMPLE_EXE,
       {"--nhi", "0", "--nqi", "0", "--npi", "0", "--zones", "1"},
       kAll,
       "model.nam"},
  };
  for (const char* c : {"3 45 30 15 2 1 37 1 1 1 1", "5 200 200 0 0 0 10 0", "4 60 40 20 1 2 0 1 0 0 1"}) {
    Case k{std::string("quelt_case_") + c, MAKE_CASE_EXE, {}, {QUELT_EXE}, "case.nam"};
    v.push_back(k);
    v.back().args = {c};
  }
  for (const char* c : {"5 60 17 3 2 7 1 0", "5 60 17 3 2 7 2 1.3", "3 20 0 0 0 0"}) {
    v.push_back({std::string("vinta_case_") + c, MAKE_VINTA_CASE_EXE, {c}, {VINTA_EXE}, "case.nam"});
  }
  for (const char* c :
       {"8 301 57 2 3 5 2 1", "5 150 0 0 2 3 1 1", "4 90 90 1 0 2 2 1", "3 60 20 1 1 4 2 0", "10 600 60 2 2 10 2 1"}) {
    v.push_back({std::string("drumel_case_") + c, MAKE_DRUMEL_CASE_EXE, {c}, {DRUMEL_EXE}, "case.nam"});
  }
  for (Case& c : v)
    for (char& ch : c.name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return v;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NoFalseWarning : public ::testing::TestWithParam<Case> {};

TEST_P(NoFalseWarning, OnSoundDataSets) {
  const Case& c = GetParam();
  TempDir dir;
  if (c.generator.empty()) {
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
  } else if (c.generator == MAKE_EXAMPLE_EXE) {
    std::vector<std::string> args = c.args;
    args.push_back(".");
    const RunResult made = taltest::run_program(c.generator, dir, args, "", ":");
    ASSERT_EQ(made.status, 0) << made.err;
  } else {
    // The benchmark generators take the folder first, then the counts.
    const std::string cmd = c.generator + " " + dir.path().string() + " " + c.args.at(0);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  for (const std::string& exe : c.programs) {
    const RunResult r = taltest::run_program(exe, dir, {c.nam}, "", ":");
    EXPECT_EQ(r.status, 0) << exe << "\n" << r.err;
    EXPECT_EQ(r.err, kCompleted) << exe;
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedCases, NoFalseWarning, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

// Lines after the last statement of a large correction-factor case, whose
// covariance rows the fast reader takes in blocks: the fast and the plain
// build warn of the same lines.
TEST(LeftOver, AfterTheBlocksOfTheFastReader) {
  TempDir dir;
  const std::string cmd = std::string(MAKE_DRUMEL_CASE_EXE) + " " + dir.path().string() + " 10 600 60 2 2 10 2 1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string cf = dir.read("case._cf");
  long lines = 0;
  for (char ch : cf) lines += ch == '\n';
  dir.write("case._cf", cf + "\n  9 9\n\n  8\n");
  const std::string tail = "has lines left over after line " + std::to_string(lines) +
                           ", the last that this run reads: lines " + std::to_string(lines + 2) + ", " +
                           std::to_string(lines + 4) + "; do the counts";
  for (const char* exe : {DRUMEL_EXE, DRUMEL_PLAIN_EXE}) {
    const RunResult r = taltest::run_program(exe, dir, {"case.nam"}, "", ":");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: file \"case._cf\" " + tail), std::string::npos) << exe << "\n" << r.err;
  }
}

// A typed name is used as typed: standard error says so with the reason, and
// the program asks again.
TEST(TypedName, ThatCannotBeOpenedIsExplained) {
  for (const char* exe : {QUELT_EXE, VINTA_EXE, DRUMEL_EXE}) {
    TempDir dir;
    dir.write("model.nam", "OBS 8 model.obs\n");
    const RunResult r = taltest::run_program(exe, dir, {}, "model\n\n", ":");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Error opening NAME file.  Enter blank line to quit."), std::string::npos) << r.out;
    const std::string name = fs::path(exe).filename().string();
    EXPECT_EQ(r.err, name + ": cannot open the NAME file \"model\" in the folder \"" + dir.path().string() +
                         "\": No such file or directory; a typed name is used as typed, without \".nam\"\n" +
                         kCompleted);
  }
}

// Standard input that never ends a line (a device) is no keyboard: the
// typed line is read up to the cap and the run ends, within a time limit.
TEST(TypedName, FromADeviceThatNeverEndsALine) {
  TempDir dir;
  const RunResult r = taltest::run_program(
      "timeout", dir, {"-s", "KILL", "60", "sh", "-c", std::string(QUELT_EXE) + " </dev/zero"}, "", ":");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("Error reading NAME file.  Enter blank line to quit."), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "quelt2-2k: the typed line is longer than 16777216 characters, the most that is read of a line: "
            "standard input is no keyboard\n" +
                std::string(kCompleted));
}

}  // namespace

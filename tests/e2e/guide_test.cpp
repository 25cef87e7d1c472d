// The data sets that the user's guide shows are read by the programs without
// error: every fenced block of doc/guide.md whose info string names a file
// ("```text small._rs") is written to a folder, and each program runs on it
// to the last block of its report. The guide's batch script
// ("```bash run-models.sh") runs three copies of the example model run with
// GNU parallel, reports by the exit statuses and writes the table of all
// runs. The guide's job array runs under Slurm in tests/cluster.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/batch.hpp"
#include "tests/support/guide_blocks.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::TempDir;

std::map<std::string, std::string> guide_blocks(const std::string& kind) {
  return taltest::guide_blocks(GUIDE_FILE, kind);
}

std::map<std::string, std::string> guide_files() { return guide_blocks("text"); }

TEST(Guide, ShowsEveryDataSetOfTheExample) {
  std::map<std::string, std::string> files = guide_files();
  for (const char* name : {"small.nam", "small.obs", "small._ws", "small._rs", "small._b1", "small._b2", "small._b3",
                           "small._b4", "small._cf"})
    EXPECT_EQ(files.count(name), 1u) << name;
}

TEST(Guide, ProgramsReadEveryRecordItShows) {
  TempDir dir;
  for (const auto& [name, content] : guide_files()) dir.write(name, content);
  struct Case {
    const char* exe;
    const char* report;
    const char* last_line;  // of the report's last block, reached only when every record was read
  };
  const Case cases[] = {
      {QUELT_EXE, "small.#nr", " PF_RCH  "},         // the last row of the identity-minus-hat matrix
      {VINTA_EXE, "small.#be", "     1  P_HEAD  "},  // the only row of the last table, BMIMAX
      {DRUMEL_EXE, "small.#cf", " APPROXIMATE BOUND FOR CP (CPB) ------ ="},  // the last line of the interval
  };
  for (const Case& c : cases) {
    const taltest::RunResult r = taltest::run_program(c.exe, dir, {"small.nam"}, "");
    EXPECT_EQ(r.status, 0) << c.exe << "\n" << r.err;
    EXPECT_EQ(r.err, "Program Completed\nPress Enter to Continue.\n") << c.exe;
    const std::string report = dir.read(c.report);
    const size_t last = report.rfind('\n', report.size() - 2);
    EXPECT_EQ(report.substr(last + 1, std::string(c.last_line).size()), c.last_line) << c.report;
    if (std::string(c.report) == "small.#be") {
      EXPECT_NE(report.find("COMBINED INTRINSIC NONLINEARITY - MAX. SUM"), std::string::npos);
    }
  }
}

// The folder of the programs of the build.
std::string bin_dir() { return fs::path(QUELT_EXE).parent_path().string(); }

// The guide's batch script on a folder `models` of three copies of the
// example model run, the programs of the build on the PATH; `broken` names a
// data set removed from the copy b (none when empty).
taltest::RunResult run_batch(const TempDir& dir, const std::string& broken) {
  const std::map<std::string, std::string> scripts = guide_blocks("bash");
  EXPECT_EQ(scripts.count("run-models.sh"), 1u);
  dir.write("run-models.sh", scripts.count("run-models.sh") ? scripts.at("run-models.sh") : "");
  fs::create_directory(dir.path() / "models");
  for (const char* m : {"a", "b", "c"}) {
    const fs::path run = dir.path() / "models" / m;
    fs::copy(fs::path(EXAMPLES_DIR) / "model", run, fs::copy_options::recursive);
    for (const char* old : {"model-summary.html", "model-influence.csv", "model-influence.svg"}) fs::remove(run / old);
  }
  if (!broken.empty()) fs::remove(dir.path() / "models" / "b" / broken);
  std::string path = bin_dir();
  // HOME: GNU parallel keeps its own files there.
  return taltest::run_program("bash", dir, {"run-models.sh"}, "",
                              "export PATH='" + path + "':\"$PATH\" HOME='" + dir.path().string() + "'");
}

bool have_parallel() { return std::system("command -v parallel >/dev/null 2>&1") == 0; }

std::map<std::string, std::string> reports_of_the_example() {
  return taltest::reports_of_the_example(EXAMPLES_DIR, {DRUMEL_EXE, VINTA_EXE, QUELT_EXE, SUMMARY_EXE});
}

TEST(Guide, BatchScriptRunsEveryModelFolder) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel not found (Debian package parallel)";
  TempDir dir;
  const taltest::RunResult r = run_batch(dir, "");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  const std::map<std::string, std::string> expected = reports_of_the_example();
  for (const char* m : {"a", "b", "c"}) {
    const std::string folder = std::string("models/") + m + "/";
    taltest::expect_reports(dir, folder, expected);
  }
  EXPECT_EQ(dir.read("runs.txt"), "models/a/model.nam\nmodels/b/model.nam\nmodels/c/model.nam\n");
  const auto states = taltest::compare_states(dir.read("compare.csv"));
  EXPECT_EQ(states.size(), 3u);
  for (const char* folder : {"models/a/", "models/b/", "models/c/"})
    for (const auto& [analysis, state] : taltest::compare_row(states, folder))
      EXPECT_EQ(state, "found") << folder << " " << analysis;
}

TEST(Guide, BatchScriptNamesTheRunThatFailedByItsStatus) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel not found (Debian package parallel)";
  TempDir dir;
  const taltest::RunResult r = run_batch(dir, "model._cf");  // drumel-2k stops with status 1
  EXPECT_EQ(r.status, 1) << r.out << r.err;                  // the number of runs that failed
  EXPECT_EQ(r.out, "status 1: run_model models/b/\n");
  const std::string log = dir.read("models/b/run.log");
  EXPECT_NE(log.find("drumel-2k: "), std::string::npos) << log;
  EXPECT_NE(log.find("model._cf"), std::string::npos) << log;
  // The chain stopped at drumel-2k; the page was written all the same.
  EXPECT_FALSE(dir.exists("models/b/model.#nr"));
  EXPECT_FALSE(dir.exists("models/b/model.#be"));
  EXPECT_TRUE(dir.exists("models/b/model-summary.html"));
  const std::map<std::string, std::string> expected = reports_of_the_example();
  for (const char* folder : {"models/a/", "models/c/"}) taltest::expect_reports(dir, folder, expected);
  const auto states = taltest::compare_states(dir.read("compare.csv"));
  EXPECT_EQ(states.size(), 3u);
  for (const char* folder : {"models/a/", "models/c/"})
    for (const auto& [analysis, state] : taltest::compare_row(states, folder))
      EXPECT_EQ(state, "found") << folder << " " << analysis;
  // No report of quelt2-2k or vinta2-2k; drumel-2k stopped after the title of its report.
  auto b = taltest::compare_row(states, "models/b/");
  EXPECT_EQ(b["residuals"], "missing");
  EXPECT_EQ(b["nonlinearity"], "missing");
  EXPECT_TRUE(b["correction"] == "missing" || b["correction"] == "failed") << b["correction"];
}

}  // namespace

// The data sets that the user's guide shows are read by the programs without
// error: every fenced block of doc/guide.md whose info string names a file
// ("```text small._rs") is written to a folder, and each program runs on it
// to the last block of its report. The guide's batch script
// ("```bash run-models.sh") runs three copies of the example model run with
// GNU parallel and reports by the exit statuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::TempDir;

// Name -> content of every fenced block of the guide whose info string is
// `kind` and a name ("```text small._rs" for the kind "text").
std::map<std::string, std::string> guide_blocks(const std::string& kind) {
  std::ifstream in(GUIDE_FILE);
  std::map<std::string, std::string> files;
  const std::string opening = "```" + kind + " ";
  std::string line, name, content;
  bool inside = false, wanted = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("```", 0) == 0) {
      inside = true;
      wanted = line.rfind(opening, 0) == 0;
      name = wanted ? line.substr(opening.size()) : "";
      content.clear();
    } else if (inside && line == "```") {
      inside = false;
      if (!wanted) continue;
      EXPECT_EQ(files.count(name), 0u) << name << " is shown twice";
      files[name] = content;
    } else if (inside) {
      content += line + "\n";
    }
  }
  EXPECT_FALSE(inside) << "a block of the guide is not closed";
  return files;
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
      {QUELT_EXE, "small.#nr", " PF_RCH  "},  // the last row of the identity-minus-hat matrix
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

// The guide's batch script on a folder `models` of three copies of the
// example model run, the programs of the build on the PATH; `broken` names a
// data set removed from the copy b (none when empty).
taltest::RunResult run_batch(const TempDir& dir, const std::string& broken) {
  const std::map<std::string, std::string> scripts = guide_blocks("bash");
  EXPECT_EQ(scripts.count("run-models.sh"), 1u);
  dir.write("run-models.sh", scripts.count("run-models.sh") ? scripts.at("run-models.sh") : "");
  fs::create_directory(dir.path() / "models");
  for (const char* m : {"a", "b", "c"})
    fs::copy(fs::path(EXAMPLES_DIR) / "model", dir.path() / "models" / m, fs::copy_options::recursive);
  if (!broken.empty()) fs::remove(dir.path() / "models" / "b" / broken);
  const std::string bin = fs::path(QUELT_EXE).parent_path().string();
  // HOME: GNU parallel keeps its own files there.
  return taltest::run_program("bash", dir, {"run-models.sh"}, "",
                              "export PATH='" + bin + "':\"$PATH\" HOME='" + dir.path().string() + "'");
}

bool have_parallel() { return std::system("command -v parallel >/dev/null 2>&1") == 0; }

// The reports, plot data and pictures of one run of the example, as the
// programs write them when run one after another by hand.
std::map<std::string, std::string> reports_of_the_example() {
  TempDir dir;
  fs::copy(fs::path(EXAMPLES_DIR) / "model", dir.path(), fs::copy_options::recursive);
  std::map<std::string, std::string> reports;
  for (const char* exe : {QUELT_EXE, PLOT_EXE, VINTA_EXE, DRUMEL_EXE})
    EXPECT_EQ(taltest::run_program(exe, dir, {"model.nam"}, "").status, 0) << exe;
  for (const char* name : {"model.#nr", "model._md", "model-probability.svg", "model-residuals.svg", "model.#be",
                           "model.#cf"})
    reports[name] = dir.read(name);
  return reports;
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
    for (const auto& [name, content] : expected) EXPECT_EQ(dir.read(folder + name), content) << folder << name;
  }
}

TEST(Guide, BatchScriptNamesTheRunThatFailedByItsStatus) {
  if (!have_parallel()) GTEST_SKIP() << "GNU parallel not found (Debian package parallel)";
  TempDir dir;
  const taltest::RunResult r = run_batch(dir, "model._cf");  // drumel-2k stops with status 1
  EXPECT_EQ(r.status, 1) << r.out << r.err;  // the number of runs that failed
  EXPECT_EQ(r.out, "status 1: run_model models/b/\n");
  const std::string log = dir.read("models/b/run.log");
  EXPECT_NE(log.find("model._cf"), std::string::npos) << log;
  const std::map<std::string, std::string> expected = reports_of_the_example();
  for (const char* folder : {"models/a/", "models/c/"})
    EXPECT_EQ(dir.read(std::string(folder) + "model.#cf"), expected.at("model.#cf")) << folder;
}

}  // namespace

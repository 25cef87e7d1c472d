// The data sets that the user's guide shows are read by the programs without
// error: every fenced block of doc/guide.md whose info string names a file
// ("```text small._rs") is written to a folder, and each program runs on it
// to the last block of its report.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::TempDir;

// File name -> content of every "```text NAME" block of the guide.
std::map<std::string, std::string> guide_files() {
  std::ifstream in(GUIDE_FILE);
  std::map<std::string, std::string> files;
  std::string line, name, content;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("```text ", 0) == 0) {
      inside = true;
      name = line.substr(8);
      content.clear();
    } else if (inside && line == "```") {
      inside = false;
      EXPECT_EQ(files.count(name), 0u) << name << " is shown twice";
      files[name] = content;
    } else if (inside) {
      content += line + "\n";
    }
  }
  EXPECT_FALSE(inside) << "a block of the guide is not closed";
  return files;
}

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

}  // namespace

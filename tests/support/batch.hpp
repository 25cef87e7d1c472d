#pragma once
// What the guide's batch scripts leave behind, for the tests that run them:
// the files of one model run of the example post-processed by hand, and the
// table of all runs that talvern-compare writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/csv.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace taltest {

// The reports, the page and the influence table of the example model run
// (`examples`/model), written by the programs run one after another by hand
// in the order of the guide; `programs` are drumel-2k, vinta2-2k, quelt2-2k
// and talvern-summary.
inline std::map<std::string, std::string> reports_of_the_example(const std::string& examples,
                                                                 const std::vector<std::string>& programs) {
  TempDir dir;
  std::filesystem::copy(std::filesystem::path(examples) / "model", dir.path(),
                        std::filesystem::copy_options::recursive);
  for (const char* old : {"model-summary.html", "model-influence.csv", "model-influence.svg"})
    std::filesystem::remove(dir.path() / old);
  std::map<std::string, std::string> reports;
  for (const std::string& exe : programs) EXPECT_EQ(run_program(exe, dir, {"model.nam"}, "").status, 0) << exe;
  for (const char* name : {"model.#cf", "model.#be", "model.#nr", "model._md", "model-summary.html",
                           "model-influence.csv", "model-influence.svg"}) {
    reports[name] = dir.read(name);
    EXPECT_NE(reports[name], "<missing>") << name;
  }
  return reports;
}

// Each of the `expected` files (reports_of_the_example) in `folder` of `dir`
// as written by hand; a difference is shown by its first line.
inline void expect_reports(const TempDir& dir, const std::string& folder,
                           const std::map<std::string, std::string>& expected) {
  for (const auto& [name, content] : expected) {
    const std::string got = dir.read(folder + name);
    EXPECT_TRUE(got == content) << folder << name << "\n" << first_difference(got, content, "batch", "by hand");
  }
}

// The states of the analyses of every run in compare.csv (`content`): run
// name -> column -> field, for the columns `run`, `residuals`,
// `nonlinearity` and `correction`, found by their names in the first line.
// compare.csv is RFC 4180: read by the tests' one reader of such tables.
inline std::map<std::string, std::map<std::string, std::string>> compare_states(const std::string& content) {
  const std::vector<std::vector<std::string>> rows = parse_csv(content);
  std::map<std::string, std::map<std::string, std::string>> states;
  if (rows.empty()) {
    ADD_FAILURE() << "compare.csv is empty";
    return states;
  }
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < rows[0].size(); ++i) column[rows[0][i]] = i;
  for (const char* name : {"run", "residuals", "nonlinearity", "correction"})
    if (!column.count(name)) {
      ADD_FAILURE() << "compare.csv has no column " << name;
      return states;
    }
  for (size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].size() != rows[0].size()) {
      ADD_FAILURE() << "line " << r + 1 << " of compare.csv has " << rows[r].size() << " fields, the first "
                    << rows[0].size();
      continue;
    }
    auto& row = states[rows[r][column["run"]]];
    for (const char* name : {"residuals", "nonlinearity", "correction"}) row[name] = rows[r][column[name]];
  }
  return states;
}

// The row of compare.csv of the run in `folder` ("models/b/"), whose name
// is its NAME file or prefix as listed; an empty row (and a failure) when
// there is none or more than one.
inline std::map<std::string, std::string> compare_row(
    const std::map<std::string, std::map<std::string, std::string>>& states, const std::string& folder) {
  const std::map<std::string, std::string>* found = nullptr;
  int count = 0;
  for (const auto& [run, row] : states)
    if (run.find(folder) != std::string::npos) {
      found = &row;
      ++count;
    }
  EXPECT_EQ(count, 1) << "rows of compare.csv for " << folder;
  return count == 1 ? *found : std::map<std::string, std::string>{};
}

}  // namespace taltest

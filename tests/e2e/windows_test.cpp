// The Windows executables on what only Windows users give them: file names
// with backslashes between folders and with a drive letter, and data sets
// whose lines end in a carriage return and a line feed. Their reports must be
// those that the native programs write for the same run. Run by
// scripts/windows.sh; skipped without a Windows build to run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::TempDir;

using taltest::kPrograms;
using taltest::Program;

// What a run of the example writes and the test compares.
std::vector<std::string> outputs_of(const Program& p) {
  std::vector<std::string> outputs{std::string("model") + p.report};
  if (p.report == std::string(".#nr")) outputs.push_back("model._md");  // the residual analysis's plot data
  return outputs;
}

// The example model run in the folder `sub` of `dir`, with the NAME file
// `case.nam` beside `sub` naming `obs_name`, and the OBS file's first word
// `prefix`.
void lay_out(const TempDir& dir, const std::string& obs_name, const std::string& prefix, bool crlf) {
  const fs::path sub = dir.path() / "run";
  fs::create_directories(sub);
  for (const auto& e : fs::directory_iterator(fs::path(EXAMPLES_DIR) / "model")) {
    const std::string n = e.path().filename().string();
    if (n.find("._") == std::string::npos) continue;
    std::string text = taltest::file_content(e.path());
    if (crlf) {
      std::string t;
      for (char c : text) {
        if (c == '\n') t += '\r';
        t += c;
      }
      text = t;
    }
    dir.write("run/" + n, text);
  }
  const std::string eol = crlf ? "\r\n" : "\n";
  dir.write("case.nam", "# the example, one folder down" + eol + "OBS 8 " + obs_name + eol);
  dir.write("run/model.obs", prefix + eol);
}

// The path as a Windows program names it: Wine shows the root of the file
// system as drive Z:.
std::string windows_path(const fs::path& p) {
  std::string s = "Z:" + p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

class Windows : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (!taltest::has_windows_build(GetParam().exe)) GTEST_SKIP() << "no Windows build to run";
  }

  // The reports of the native program on the plain example in a folder.
  void native_reports(std::vector<std::string>& out) {
    TempDir dir;
    lay_out(dir, "run/model.obs", "run/model", false);
    const taltest::RunResult r = taltest::run_program(GetParam().exe, dir, {"case.nam"}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& n : outputs_of(GetParam())) out.push_back(dir.read("run/" + n));
  }

  // The reports of the Windows run, in which the prefix `prefix` stands
  // where the native reports name their prefix run/model, are the native ones.
  void expect_reports(const TempDir& dir, const taltest::RunResult& r, const std::string& prefix) {
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> native;
    native_reports(native);
    for (size_t i = 0; i < native.size(); ++i) {
      std::string report = dir.read("run/" + outputs_of(GetParam())[i]);
      for (size_t p = 0; (p = report.find(prefix, p)) != std::string::npos; p += 9)
        report.replace(p, prefix.size(), "run/model");
      EXPECT_TRUE(report == native[i]) << outputs_of(GetParam())[i] << " differs from the native one";
    }
  }
};

TEST_P(Windows, BackslashesBetweenFolders) {
  TempDir dir;
  lay_out(dir, "run\\model.obs", "run\\model", false);
  expect_reports(dir, taltest::run_windows_program(GetParam().exe, dir, {".\\case.nam"}, ""), "run\\model");
}

TEST_P(Windows, DriveLetterAndFullPaths) {
  TempDir dir;
  const std::string run = windows_path(dir.path() / "run");
  lay_out(dir, run + "\\model.obs", run + "\\model", false);
  const std::string nam = windows_path(dir.path() / "case.nam");
  const taltest::RunResult r = taltest::run_windows_program(GetParam().exe, dir, {nam}, "");
  EXPECT_NE(r.out.find("\nThe NAME file is: " + nam), std::string::npos) << r.out;
  expect_reports(dir, r, run + "\\model");
}

TEST_P(Windows, TypedNameWithoutExtension) {
  TempDir dir;
  lay_out(dir, "run\\model.obs", "run\\model", false);
  // Typed at the prompt, the name is used as typed, and a Windows console
  // line ends in a carriage return.
  expect_reports(dir, taltest::run_windows_program(GetParam().exe, dir, {}, "case.nam\r\n"), "run\\model");
}

TEST_P(Windows, LinesEndingInCarriageReturns) {
  TempDir dir;
  lay_out(dir, "run\\model.obs", "run\\model", true);
  expect_reports(dir, taltest::run_windows_program(GetParam().exe, dir, {"case"}, ""), "run\\model");
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Windows, ::testing::ValuesIn(kPrograms), [](const auto& info) {
  return std::string(fs::path(info.param.exe).filename().string()).substr(0, 5);
});

}  // namespace

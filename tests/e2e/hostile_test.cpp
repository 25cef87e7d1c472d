// Hostile input and hostile environments that the table of anomalies does
// not hold: names of any length typed at the keyboard, a data set without
// residuals, counts that claim more than the file holds under a memory limit,
// and the scratch file and the pictures over a file-size limit (a full disk:
// outputs_test.cpp).

#include <gtest/gtest.h>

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

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The residual analysis of one parameter and three heads.
std::string rs_header(int npar, int nobs, int nh, int nsets, int kprsim = 0) {
  char line[128];
  std::snprintf(line, sizeof line, "%5d%5d%5d%5d%5d%5d%5d%10d%25s%10s%5d%5d%5d%5d\n", npar, nobs, nh, nobs - nh, 0, 0,
                nsets, -7, "1.0", "1.0", 0, kprsim, 0, 0);
  return line;
}

const char kWs[] =
    "      1.0000000       0.3000000     1  h1\n"
    "      2.0000000      -0.2000000     1  h2\n"
    "      3.0000000       0.1000000     1  h3\n";
const char kRsRest[] =
    "PAR1\n"
    "                      0.5\n"
    "            1.0            1.0            1.0\n"
    "            1.0\n"
    "            1.0\n"
    "            1.0\n";

void quelt_run(const TempDir& dir, int nsets, int kprsim = 0) {
  dir.write("run.nam", "OBS 8 run.obs\n");
  dir.write("run.obs", "case\n");
  dir.write("case._ws", kWs);
  dir.write("case._rs", rs_header(1, 3, 3, nsets, kprsim) + kRsRest);
}

bool address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// A name typed at the keyboard longer than any buffer of the system is a
// NAME file that cannot be opened: the program asks again.
TEST(Hostile, TypedNameOfThreeHundredCharacters) {
  for (const char* exe : {QUELT_EXE, VINTA_EXE, DRUMEL_EXE, PLOT_EXE}) {
    TempDir dir;
    const RunResult r = taltest::run_program(exe, dir, {}, std::string(300, 'n') + "\n\n");
    EXPECT_EQ(r.status, 0) << exe << "\n" << r.err;
    EXPECT_TRUE(has(r.out, "Error opening NAME file.  Enter blank line to quit.")) << exe << "\n" << r.out;
    // Standard error names the file, the folder and the reason.
    const std::string why = ": cannot open the NAME file \"" + std::string(300, 'n') + "\" in the folder \"" +
                            dir.path().string() + "\": File name too long; a typed name is used as typed, without \".nam\"\n";
    EXPECT_EQ(r.err, std::string(std::filesystem::path(exe).filename().string()) + why + kCompleted) << exe;
  }
}

// The data sets of quelt2-plot follow the rules of the programs: a loop of
// links is a data set that cannot be opened.
TEST(Hostile, PlotDataSetThatIsALinkLoop) {
  TempDir dir;
  quelt_run(dir, 0);
  fs::remove(dir.path() / "case._rs");
  fs::create_symlink("case._rs", dir.path() / "case._rs");
  const RunResult r = taltest::run_program(PLOT_EXE, dir, {"run.nam"}, "");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(has(r.out, "ERROR OPENING FILE \"case._rs\" -- STOP EXECUTION")) << r.out;
}

// No observations and no prior equations with simulated sets: every
// statistic is undefined and printed as such, and nothing outside an array
// is touched (the sanitized build ends a run that does).
TEST(Hostile, NoResidualsWithSimulatedSets) {
  TempDir dir;
  dir.write("run.nam", "OBS 8 run.obs\n");
  dir.write("run.obs", "case\n");
  dir.write("case._ws", "");
  dir.write("case._rs", rs_header(0, 0, 0, 3, 1) + "\n");
  const RunResult r = taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kCompleted);
  const std::string report = dir.read("case.#nr");
  EXPECT_TRUE(has(report, "CORRELATION (CED) --------------- =")) << report;
  EXPECT_TRUE(has(report, "NaN")) << report;
}

// A header that claims 25,000 observations in a file that holds three: the
// run ends at the end of the residuals, within a memory limit far below what
// the claimed arrays would take (2.4 GB).
TEST(Hostile, ClaimedCountsTakeNoMemoryBeforeTheyAreRead) {
  if (address_sanitizer()) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  TempDir dir;
  quelt_run(dir, 2);
  dir.write("case._rs", rs_header(1, 25000, 25000, 2) + kRsRest);
  const RunResult r = taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "", "ulimit -v 300000");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(has(r.err, "quelt2-2k: end of file in file \"case._ws\", line 4:")) << r.err;
}

// 60,000 sets of three residuals make a scratch file of 720 kB; the report
// and the console stay below the limit of 512 kB.
TEST(Hostile, ScratchFileOverTheSizeLimit) {
  TempDir dir;
  quelt_run(dir, 60000);
  const RunResult r = taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "", "ulimit -f 1000; trap '' XFSZ");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "quelt2-2k: write error in file \"(scratch file of the simulated sets)\": File too large\n");
}

TEST(Hostile, PicturesOverTheSizeLimit) {
  TempDir dir;
  quelt_run(dir, 3);
  ASSERT_EQ(taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "").status, 0);
  const RunResult r = taltest::run_program(PLOT_EXE, dir, {"run.nam"}, "", "ulimit -f 4; trap '' XFSZ");
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(has(r.err, "quelt2-plot: write error in file \"case-residuals.svg\": File too large")) << r.err;
  EXPECT_FALSE(dir.exists("case-residuals.svg"));
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace

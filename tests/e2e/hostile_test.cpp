// Hostile input and hostile environments that the table of anomalies does
// not hold: names of any length typed at the keyboard, a data set without
// residuals, counts that claim more than the file holds under a memory limit,
// and the scratch file and the pictures over a file-size limit (a full disk:
// outputs_test.cpp). Then the tools on damaged reports and data sets of the
// example model run, and on large generated cases.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::has;

namespace fs = std::filesystem;
using taltest::RunResult;
using taltest::TempDir;

const char kCompleted[] = "Program Completed\nPress Enter to Continue.\n";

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

// A working folder where no file can be created, the outputs elsewhere and
// no TMPDIR: the failure names the folder where the scratch file was tried
// and what chooses another. The superuser runs the program as "nobody",
// whom permissions stop.
TEST(Hostile, ScratchFileInAReadOnlyFolder) {
  std::string as;
  if (geteuid() == 0) {
    if (std::system("command -v runuser >/dev/null 2>&1 && id nobody >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "permissions do not stop the superuser, and there is no runuser";
    as = "runuser -u nobody -- ";
  }
  TempDir dir;
  fs::create_directory(dir.path() / "ro");
  fs::create_directory(dir.path() / "out");
  dir.write("ro/run.nam", "OBS 8 run.obs\n");
  dir.write("ro/run.obs", "../out/case\n");
  dir.write("out/case._ws", kWs);
  dir.write("out/case._rs", rs_header(1, 3, 3, 5) + kRsRest);
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir.path() / "out", fs::perms::all);
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string ro = (dir.path() / "ro").string();
  const std::string cmd =
      "cd '" + ro + "' && env -u TMPDIR " + as + "'" QUELT_EXE "' run.nam </dev/null >/dev/null 2>../err";
  const int raw = std::system(cmd.c_str());
  fs::permissions(dir.path() / "ro", fs::perms::owner_all, fs::perm_options::add);
  const std::string err = dir.read("err");
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << err;
  EXPECT_EQ(err,
            "quelt2-2k: creation error in file \"(scratch file of the simulated sets)\": Permission denied, in the "
            "working folder \"" +
                ro + "\"; TMPDIR chooses a folder where it can be written\n");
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
                            dir.path().string() +
                            "\": File name too long; a typed name is used as typed, without \".nam\"\n";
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

// The example model run with the reports of the three programs, in `dir`.
void example_run(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
    if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
  for (const char* exe : {QUELT_EXE, VINTA_EXE, DRUMEL_EXE})
    ASSERT_EQ(taltest::run_program(exe, dir, {"model.nam"}, "").status, 0) << exe;
}

std::vector<std::string> lines_of(const TempDir& dir, const std::string& name) {
  std::ifstream in(dir.path() / name, std::ios::binary);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

void write_lines(const TempDir& dir, const std::string& name, const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  dir.write(name, s);
}

// Replaces the start of line `line` (from 1) of a file.
void put(const TempDir& dir, const std::string& name, int line, const std::string& text) {
  std::vector<std::string> v = lines_of(dir, name);
  v.at(static_cast<size_t>(line - 1)).replace(0, text.size(), text);
  write_lines(dir, name, v);
}

struct ToolRow {
  std::string name;
  const char* exe;
  std::function<void(const TempDir&)> damage;
  int status;
  std::vector<std::string> err;     // parts of standard error
  std::vector<std::string> no_err;  // what standard error must not hold
  bool skip_as_root = false;
  std::vector<std::string> out = {};  // parts of standard output
};

void PrintTo(const ToolRow& r, std::ostream* os) { *os << r.name; }

std::vector<ToolRow> tool_rows() {
  const auto fifo = [](const char* name) {
    return [name](const TempDir& d) {
      fs::remove(d.path() / name);
      ASSERT_EQ(mkfifo((d.path() / name).c_str(), 0600), 0);
    };
  };
  const auto device = [](const char* name) {
    return [name](const TempDir& d) {
      fs::remove(d.path() / name);
      fs::create_symlink("/dev/zero", d.path() / name);
    };
  };
  const auto unreadable = [](const char* name) {
    return [name](const TempDir& d) { fs::permissions(d.path() / name, fs::perms::none); };
  };
  const std::string fifo_why = "not a regular file but a FIFO (named pipe)";
  const std::string device_why = "not a regular file but a terminal or device";
  return {
      // Nothing damaged: the reader of OUTNAM._rs stops before the error
      // covariance on purpose, which is no line left over.
      {"Example", SUMMARY_EXE, [](const TempDir&) {}, 0, {kCompleted}, {"left over"}},
      {"ExampleInfluence", INFLUENCE_EXE, [](const TempDir&) {}, 0, {kCompleted}, {"left over"}},
      // Reports and data sets that are no regular files, or cannot be read.
      {"ReportIsAFifo",
       SUMMARY_EXE,
       fifo("model.#nr"),
       1,
       {"talvern-summary: cannot open the file \"model.#nr\" in the folder \"", fifo_why},
       {}},
      {"CorrectionReportIsAFifo", SUMMARY_EXE, fifo("model.#cf"), 1, {"\"model.#cf\" in the folder \"", fifo_why}, {}},
      {"DataSetIsAFifo", SUMMARY_EXE, fifo("model._b1"), 1, {"\"model._b1\" in the folder \"", fifo_why}, {}},
      {"ReportIsADevice", SUMMARY_EXE, device("model.#be"), 1, {"\"model.#be\" in the folder \"", device_why}, {}},
      {"PlotDataIsADevice", SUMMARY_EXE, device("model._md"), 1, {"\"model._md\" in the folder \"", device_why}, {}},
      {"ReportUnreadable",
       SUMMARY_EXE,
       unreadable("model.#cf"),
       1,
       {"\"model.#cf\" in the folder \"", ": Permission denied"},
       {},
       true},
      {"InfluenceDataSetIsAFifo", INFLUENCE_EXE, fifo("model._rs"), 1, {"\"model._rs\" in the folder \"", fifo_why}, {}},
      // A damaged count claims arrays of many GB: the reading ends at the
      // end of the file, as in the programs, and no memory is asked for first.
      {"DamagedCountOfB1",
       SUMMARY_EXE,
       [](const TempDir& d) { put(d, "model._b1", 1, "         5  99999999"); },
       2,
       {"talvern-summary: end of file in file \"model._b1\", line 71:"},
       {"MEMORY"}},
      {"DamagedCountOfRs",
       INFLUENCE_EXE,
       [](const TempDir& d) { put(d, "model._rs", 1, "    5 9999 9995    4"); },
       2,
       {"talvern-influence: end of file in file \"model._ws\", line 39:"},
       {"MEMORY"}},
      // quelt2-plot's optional report: there but no regular file is refused.
      {"PlotReportIsAFifo", PLOT_EXE, fifo("model.#nr"), 1, {"\"model.#nr\" in the folder \"", fifo_why}, {}},
      {"PlotReportIsAFolder",
       PLOT_EXE,
       [](const TempDir& d) {
         fs::remove(d.path() / "model.#nr");
         fs::create_directory(d.path() / "model.#nr");
       },
       1,
       {"\"model.#nr\" in the folder \"", "not a regular file but a folder"},
       {}},
      // The traces of an interrupted residual analysis: the report cut
      // before CED, the plot-data file empty although NSETS asks for sets.
      {"InterruptedResidualAnalysis",
       SUMMARY_EXE,
       [](const TempDir& d) {
         std::vector<std::string> nr = lines_of(d, "model.#nr");
         const auto ced =
             std::find_if(nr.begin(), nr.end(), [](const std::string& l) { return has(l, "CORRELATION (CED)"); });
         ASSERT_NE(ced, nr.end());
         nr.erase(ced, nr.end());
         write_lines(d, "model.#nr", nr);
         d.write("model._md", "");
       },
       0,
       {kCompleted},
       {},
       false,
       {"model._md is empty although NSETS = 200: run quelt2-2k again"}},
      {"DamagedCountOfRsInTheSummary",
       SUMMARY_EXE,
       [](const TempDir& d) { put(d, "model._rs", 1, "    5 9999 9995    4"); },
       2,
       {"talvern-summary: end of file in file \"model._ws\", line 39:"},
       {"MEMORY"}},
  };
}

class ToolAnomaly : public ::testing::TestWithParam<ToolRow> {};

TEST_P(ToolAnomaly, EndsWithItsMessage) {
  const ToolRow& row = GetParam();
  if (row.skip_as_root && geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  TempDir dir;
  example_run(dir);
  row.damage(dir);
  // FIFOs, devices and permissions are this system's own: no Windows build
  // is run beside (the shell setup ":" says so).
  const RunResult r = taltest::run_program(row.exe, dir, {"model.nam"}, "", ":");
  EXPECT_EQ(r.status, row.status) << r.err;
  for (const std::string& part : row.err) EXPECT_TRUE(has(r.err, part)) << part << "\n" << r.err;
  for (const std::string& part : row.no_err) EXPECT_FALSE(has(r.err, part)) << part << "\n" << r.err;
  for (const std::string& part : row.out) EXPECT_TRUE(has(r.out, part)) << part << "\n" << r.out;
  if (row.status == 1) {
    EXPECT_TRUE(has(r.err, dir.path().string())) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolAnomaly, ::testing::ValuesIn(tool_rows()),
                         [](const ::testing::TestParamInfo<ToolRow>& i) { return i.param.name; });

// OUTNAM._ce of another run with one correlation more than NSETS, made so
// that the report's CL95 still reads from it (the value at the limit's
// position repeated): the count alone tells that it is stale, and the page
// shows no lower points from it.
TEST(ToolStale, MoreCorrelationsThanSetsAreStale) {
  TempDir dir;
  example_run(dir);
  std::vector<std::string> ce = lines_of(dir, "model._ce");
  ASSERT_EQ(ce.size(), 200u);
  ce.insert(ce.begin() + 189, ce[188]);
  write_lines(dir, "model._ce", ce);
  const RunResult r = taltest::run_program(SUMMARY_EXE, dir, {"model.nam"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "model._ce is stale (it holds 201 correlations, NSETS is 200)")) << r.out;
}

// Standard output on a full disk, with no room or a little (the first
// write then goes out in part): the tools name the system's reason, as the
// programs do.
TEST(ToolOutput, StandardOutputOnAFullDisk) {
  TempDir dir;
  example_run(dir);
  const fs::path disk_dir = dir.path() / "disk";
  fs::create_directory(disk_dir);
  taltest::SmallDisk disk(disk_dir);
  NEEDS_SMALL_DISK(disk);
  for (const size_t room : {0, 100, 3000}) {
    for (const char* exe : {SUMMARY_EXE, INFLUENCE_EXE, PLOT_EXE}) {
      fs::remove(disk_dir / "stdout");
      fs::remove(disk_dir / ".filler");
      disk.fill(room);
      const std::string cmd =
          "cd '" + dir.path().string() + "' && '" + exe + "' model.nam </dev/null >disk/stdout 2>stderr";
      const int raw = std::system(cmd.c_str());
      const std::string name = fs::path(exe).filename().string(), err = dir.read("stderr");
      EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2) << name << ", room " << room << "\n" << err;
      EXPECT_TRUE(has(err, name + ": write error in standard output: No space left on device\n")) << err;
    }
  }
}

// A generated residual analysis whose report holds the identity-minus-hat
// matrix (KPRIR 1): 65 MB of report, read within an address space of 60 MB,
// since the reports are read as streams.
class LargeReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    ASSERT_EQ(
        std::system(
            ("'" MAKE_CASE_EXE "' '" + dir_->path().string() + "' 20 2000 1667 333 2 0 0 0 1 >/dev/null").c_str()),
        0);
    ASSERT_EQ(taltest::run_program(QUELT_EXE, *dir_, {"case.nam"}, "").status, 0);
  }
  static void TearDownTestSuite() { delete dir_; }
  static TempDir* dir_;
};
TempDir* LargeReport::dir_ = nullptr;

TEST_F(LargeReport, ReadInLessMemoryThanItsSize) {
  if (address_sanitizer()) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  const fs::path nr = dir_->path();
  ASSERT_GT(fs::file_size(nr / "case.#nr"), 60u << 20);
  const std::string cmd =
      "cd '" + nr.string() + "' && ulimit -v 60000 && '" SUMMARY_EXE "' case.nam </dev/null >out 2>err";
  const int raw = std::system(cmd.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << dir_->read("err");
  EXPECT_TRUE(has(dir_->read("out"), "FOUND RESIDUAL ANALYSIS: case.#nr")) << dir_->read("out");
}

// Below what the run needs and above, in steps of 1 MB: a message and a status, never
// a crash (memory refused to a thread while a statement was left by an
// exception once ended the process); a memory failure names the file.
TEST_F(LargeReport, TooLittleMemoryEndsWithAMessage) {
  if (address_sanitizer()) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  const fs::path nr = dir_->path();
  for (int mb = 16; mb <= 48; ++mb) {
    const std::string cmd = "cd '" + nr.string() + "' && ulimit -v " + std::to_string(mb * 1024) +
                            " && '" SUMMARY_EXE "' case.nam </dev/null >out 2>err";
    const int raw = std::system(cmd.c_str());
    const std::string err = dir_->read("err");
    ASSERT_TRUE(WIFEXITED(raw)) << mb << " MB\n" << err;
    const int status = WEXITSTATUS(raw);
    EXPECT_TRUE(status == 0 || status == 1 || status == 2) << mb << " MB: status " << status << "\n" << err;
    if (has(err, "not enough memory for the arrays of")) {
      EXPECT_TRUE(has(err, "the data set \"")) << err;
    }
    EXPECT_FALSE(has(err, "terminate")) << err;
  }
}

// The manual page's example shows the whole console output of the summary
// on the example, line by line (trailing blanks aside).
TEST(ToolOutput, ManualPageShowsTheWholeConsole) {
  std::ifstream man(EXAMPLES_DIR "/../man/talvern-summary.1");
  std::vector<std::string> shown;
  bool in_example = false;
  for (std::string l; std::getline(man, l);) {
    if (in_example && l == ".RE") break;
    if (in_example) shown.push_back(l);
    if (l == "$ talvern-summary model.nam </dev/null") in_example = true;
  }
  ASSERT_FALSE(shown.empty());
  TempDir dir;
  example_run(dir);
  const RunResult r = taltest::run_program(SUMMARY_EXE, dir, {"model.nam"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) out.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
  EXPECT_EQ(shown, out);
}

// Runs `exe` on NAME in `dir` under address-space limits from `from` to
// `to` MB in steps of 4 MB; the statuses, one a character.
std::string statuses_under_limits(const char* exe, const fs::path& dir, const char* name, int from, int to) {
  std::string got;
  for (int mb = from; mb <= to; mb += 4) {
    const std::string cmd = "cd '" + dir.string() + "' && ulimit -v " + std::to_string(mb * 1024) + " && '" + exe +
                            "' " + name + " </dev/null >/dev/null 2>&1";
    const int raw = std::system(cmd.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 9;
    got += static_cast<char>('0' + std::min(status, 9));
  }
  return got;
}

// A run that fits under an address-space limit fits under every larger one:
// the threads leave the arrays their room, whatever room the limit leaves
// (threads had been started until the limit refused one, and the memory
// check then passed or failed by how their stacks had filled the room).
void expect_fits_above(const std::string& statuses, const std::string& what) {
  const size_t first = statuses.find('0');
  ASSERT_NE(first, std::string::npos) << what << ": no limit fits: " << statuses;
  EXPECT_EQ(statuses.find_first_not_of('0', first), std::string::npos) << what << ": " << statuses;
  EXPECT_EQ(statuses.substr(0, first).find_first_not_of("12"), std::string::npos) << what << ": " << statuses;
}

TEST(MemoryLimit, TheExampleFitsAtEveryLimitAboveTheSmallest) {
  if (address_sanitizer()) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  TempDir dir;
  example_run(dir);
  for (const char* exe : {QUELT_EXE, VINTA_EXE, DRUMEL_EXE, SUMMARY_EXE})
    expect_fits_above(statuses_under_limits(exe, dir.path(), "model.nam", 8, 100), exe);
}

TEST(MemoryLimit, ALargeCaseFitsAtEveryLimitAboveTheSmallest) {
  if (address_sanitizer()) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  TempDir dir;
  //                                                              NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
  ASSERT_EQ(std::system(
                ("'" MAKE_DRUMEL_CASE_EXE "' '" + dir.path().string() + "' 10 1500 150 2 2 20 2 1 >/dev/null").c_str()),
            0);
  expect_fits_above(statuses_under_limits(DRUMEL_EXE, dir.path(), "case.nam", 20, 200), "drumel-2k");
}

// The value that follows the name `name` on the first line holding it after
// the line that starts with `heading` (a table of names and values).
std::string value_after(const std::string& report, const std::string& heading, const std::string& name) {
  std::istringstream in(report);
  bool in_table = false;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(heading, 0) == 0) in_table = true;
    const size_t at = l.find(" " + name + " ");
    if (in_table && at != std::string::npos) {
      const std::string field = l.substr(at + name.size() + 2, 11);
      return field.substr(field.find_first_not_of(' '), field.find_last_not_of(' ') - field.find_first_not_of(' ') + 1);
    }
  }
  return "<none>";
}

// Generated cases of many intervals, from the benchmark generators: 1001
// intervals of vinta2-2k, whose tables print the interval numbers from 1000
// on as asterisks, and 4000 intervals of drumel-2k.
TEST(ManyIntervals, NonlinearityOfIntervalsBeyond999) {
  TempDir dir;
  //                                                             NPAR NOBS NQT NPRI NPRF NOINT
  ASSERT_EQ(std::system(("'" MAKE_VINTA_CASE_EXE "' '" + dir.path().string() + "' 4 40 4 0 0 1001 >/dev/null").c_str()),
            0);
  ASSERT_EQ(taltest::run_program(VINTA_EXE, dir, {"case.nam"}, "").status, 0);
  const std::string be = dir.read("case.#be");
  ASSERT_TRUE(has(be, "   ***         G1000 ")) << "the report prints the number of interval 1000";
  const RunResult r = taltest::run_program(SUMMARY_EXE, dir, {"case.nam"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "FOUND NONLINEARITY MEASURES: case.#be")) << r.out;
  const std::string page = dir.read("case-summary.html");
  for (const char* name : {"G1", "G999", "G1000", "G1001"}) {
    const std::string bmi = value_after(be, "                COMBINED INTRINSIC NONLINEARITY", name);
    // The interval's row: its name, then its BMI as the report prints it.
    const size_t row = page.find(std::string("<code>") + name + "</code>");
    ASSERT_NE(row, std::string::npos) << name;
    const size_t cell = page.find("-BMI\"", row);
    ASSERT_NE(cell, std::string::npos) << name;
    EXPECT_EQ(page.substr(page.find('>', cell) + 1, bmi.size() + 1), bmi + "<") << name << " " << bmi;
  }
}

TEST(ManyIntervals, CorrectionFactorsOfFourThousandIntervals) {
  TempDir dir;
  //                                                              NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
  ASSERT_EQ(std::system(
                ("'" MAKE_DRUMEL_CASE_EXE "' '" + dir.path().string() + "' 5 100 10 0 0 4000 1 0 >/dev/null").c_str()),
            0);
  ASSERT_EQ(taltest::run_program(DRUMEL_EXE, dir, {"case.nam"}, "").status, 0);
  const RunResult r = taltest::run_program(SUMMARY_EXE, dir, {"case.nam"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "FOUND CORRECTION FACTORS: case.#cf")) << r.out;
  const std::string page = dir.read("case-summary.html");
  for (const char* name : {"G1", "G4000"}) EXPECT_TRUE(has(page, std::string(name) + "<")) << name;
}

// The report of a run with intervals beside generated data sets without
// any, whose header is otherwise the same: stale, not the other run's
// correction factors of intervals on the page.
TEST(ToolStale, IntervalsOfAnotherRun) {
  TempDir with, without;
  for (const auto& [dir, noint] : {std::pair<const TempDir*, const char*>{&with, "3"}, {&without, "0"}}) {
    //                                                                      NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
    ASSERT_EQ(std::system(("'" MAKE_DRUMEL_CASE_EXE "' '" + dir->path().string() + "' 5 100 10 0 0 " + noint +
                           " 1 0 >/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(taltest::run_program(DRUMEL_EXE, *dir, {"case.nam"}, "").status, 0);
  }
  without.write("case.#cf", with.read("case.#cf"));
  const RunResult r = taltest::run_program(SUMMARY_EXE, without, {"case.nam"}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "STALE CORRECTION FACTORS LEFT OUT: case.#cf: its NOINT is 3 (line ")) << r.out;
  EXPECT_TRUE(has(r.out, "), the data sets give no intervals (RUN drumel-2k AGAIN)")) << r.out;
}

}  // namespace

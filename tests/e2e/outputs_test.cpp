// The outputs of a run and the machine they are written on: a disk that is
// full, standard output on a full disk, two runs of one program in one
// folder at once, quelt2-plot after an interrupted residual analysis, links
// at the names of pictures, and the scratch file of the simulated sets.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/spawn.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::RunResult;
using taltest::TempDir;

using taltest::has;
using taltest::kPrograms;
using taltest::Program;

// The report of the example model run.
std::string model_report(const Program& p) { return std::string("model") + p.report; }

void copy_model(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir.path() / e.path().filename(), fs::copy_options::overwrite_existing);
}

// A run whose standard output goes to `out` (a pipe when -1).
RunResult run(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args, int out = -1) {
  taltest::Pipe o = out < 0 ? taltest::make_pipe() : taltest::Pipe{-1, out};
  taltest::Pipe e = taltest::make_pipe();
  int in = ::open("/dev/null", O_RDONLY);
  const pid_t pid = taltest::spawn(exe, dir, args, in, o.write, e.write);
  taltest::close_fd(in);
  taltest::close_fd(o.write);
  taltest::close_fd(e.write);
  RunResult r;
  r.err = taltest::read_to_end(e.read);
  if (o.read >= 0) r.out = taltest::read_to_end(o.read);
  r.status = taltest::wait_status(pid);
  return r;
}

// ------------------------------------------------------------ a full disk

using taltest::SmallDisk;

// Every report and error file on a full disk: a failed write naming the file,
// and the file under its name with what reached the disk.
TEST(FullDisk, ReportsAndErrorFiles) {
  for (const Program& p : kPrograms) {
    TempDir dir;
    SmallDisk disk(dir.path());
    NEEDS_SMALL_DISK(disk);
    copy_model(dir);
    disk.fill();
    RunResult r = run(p.exe, dir, {"model.nam"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(
        has(r.err, std::string(p.name) + ": write error in file \"" + model_report(p) + "\": No space left on device"))
        << r.err;
    EXPECT_FALSE(has(r.err, "Program Completed"));
    EXPECT_TRUE(dir.exists(model_report(p)));

    dir.write("model.obs", "none\n");
    r = run(p.exe, dir, {"model.nam"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(
        has(r.err, std::string(p.name) + ": write error in file \"" + p.error_file + "\": No space left on device"))
        << r.err;
  }
}

// Room for the plot-data file (and the squared correlations), none for the
// report: the failure names the report, and the plot-data file is whole.
TEST(FullDisk, PlotDataFileWholeReportCut) {
  TempDir normal;
  copy_model(normal);
  ASSERT_EQ(run(QUELT_EXE, normal, {"model.nam"}).status, 0);
  const std::string md = normal.read("model._md");
  const std::size_t ce = normal.read("model._ce").size();
  TempDir dir;
  SmallDisk disk(dir.path());
  NEEDS_SMALL_DISK(disk);
  copy_model(dir);
  // Room for the plot-data file and the squared correlations beside it.
  disk.fill((md.size() + 4095) / 4096 * 4096 + (ce + 4095) / 4096 * 4096);
  // The scratch file on the normal disk.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string saved = tmpdir ? tmpdir : "";
  setenv("TMPDIR", normal.path().c_str(), 1);
  const RunResult r = run(QUELT_EXE, dir, {"model.nam"});
  if (tmpdir) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quelt2-2k: write error in file \"model.#nr\": No space left on device\n");
  EXPECT_EQ(dir.read("model._md"), md);
}

// Standard output on a full disk is a failed write; the files are whole.
TEST(FullDisk, StandardOutput) {
  TempDir normal;
  copy_model(normal);
  for (const Program& p : kPrograms) ASSERT_EQ(run(p.exe, normal, {"model.nam"}).status, 0);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (const Program& p : kPrograms) {
    TempDir dir;
    copy_model(dir);
    const RunResult r = run(p.exe, dir, {"model.nam"}, ::dup(full));
    EXPECT_EQ(r.status, 2) << p.name;
    EXPECT_EQ(r.err, std::string(p.name) + ": write error in standard output: No space left on device\n");
    EXPECT_EQ(dir.read(model_report(p)), normal.read(model_report(p))) << p.name;
  }
  TempDir dir;
  copy_model(dir);
  ASSERT_EQ(run(QUELT_EXE, dir, {"model.nam"}).status, 0);
  const RunResult r = run(PLOT_EXE, dir, {"model.nam"}, ::dup(full));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quelt2-plot: write error in standard output: No space left on device\n");
  ::close(full);
}

// ------------------------------------------------------------ two runs at once

// A run held at the prompt for the NAME file while another run of the same
// program in the folder keeps its error file (no output prefix): the held
// run, answered, deletes only its own error file.
TEST(TwoRunsAtOnce, ErrorFileOfTheOtherRunIsKept) {
  for (const Program& p : kPrograms) {
    TempDir dir;
    copy_model(dir);
    dir.write("none.nam", "OBS 8 none.obs\n");
    dir.write("none.obs", "# the other run\nnone\n");
    taltest::Pipe in = taltest::make_pipe(), out = taltest::make_pipe(), err = taltest::make_pipe();
    const pid_t held = taltest::spawn(p.exe, dir, {}, in.read, out.write, err.write);
    taltest::close_fd(in.read);
    taltest::close_fd(out.write);
    taltest::close_fd(err.write);
    ASSERT_TRUE(has(taltest::read_until(out.read, "Enter the name of the NAME file:"), "NAME file")) << p.name;

    const RunResult other = run(p.exe, dir, {"none.nam"});
    EXPECT_EQ(other.status, 1) << other.err;
    const std::string kept = dir.read(p.error_file);
    EXPECT_TRUE(has(kept, "# the other run")) << kept;

    ASSERT_EQ(::write(in.write, "model.nam\n", 10), 10);
    taltest::close_fd(in.write);
    const std::string held_err = taltest::read_to_end(err.read);
    taltest::read_to_end(out.read);
    EXPECT_EQ(taltest::wait_status(held), 0) << held_err;
    EXPECT_EQ(dir.read(p.error_file), kept) << p.name;
    EXPECT_TRUE(dir.exists(model_report(p)));
    for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
}

// ------------------------------------------------------------ quelt2-plot

// The first line of the example's header holds NSETS in columns 31-35.
int example_nsets() {
  std::ifstream in(EXAMPLES_DIR "/model/model._rs");
  std::string line;
  std::getline(in, line);
  return std::stoi(line.substr(30, 5));
}

// An empty plot-data file beside a header that asks for simulated sets is an
// interrupted residual analysis: the earlier pictures stay.
TEST(Plot, AfterAnInterruptedResidualAnalysis) {
  TempDir dir;
  copy_model(dir);
  ASSERT_EQ(run(QUELT_EXE, dir, {"model.nam"}).status, 0);
  ASSERT_EQ(run(PLOT_EXE, dir, {"model.nam"}).status, 0);
  const std::string prob = dir.read("model-probability.svg"), res = dir.read("model-residuals.svg");
  dir.write("model._md", "");
  const RunResult r = run(PLOT_EXE, dir, {"model.nam"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "the plot-data file is empty although NSETS = " + std::to_string(example_nsets()) +
                             ": run quelt2-2k again\n"))
      << r.err;
  EXPECT_TRUE(has(r.out, "THE PLOT-DATA FILE model._md IS EMPTY")) << r.out;
  EXPECT_EQ(dir.read("model-probability.svg"), prob);
  EXPECT_EQ(dir.read("model-residuals.svg"), res);
}

// A picture's name that is a link to a data set: the link is replaced.
TEST(Plot, PictureNameThatIsALinkToAnInput) {
  TempDir dir;
  copy_model(dir);
  ASSERT_EQ(run(QUELT_EXE, dir, {"model.nam"}).status, 0);
  const std::string ws = dir.read("model._ws");
  fs::remove(dir.path() / "model-residuals.svg");
  fs::create_symlink("model._ws", dir.path() / "model-residuals.svg");
  const RunResult r = run(PLOT_EXE, dir, {"model.nam"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("model._ws"), ws);
  EXPECT_FALSE(fs::is_symlink(dir.path() / "model-residuals.svg"));
  EXPECT_TRUE(has(dir.read("model-residuals.svg"), "<svg"));
}

// ------------------------------------------------------------ the scratch file

// The scratch file of the simulated sets never has a name: neither TMPDIR nor
// the working folder holds a file that the run did not write.
TEST(ScratchFile, LeavesNoFileInTmpdirOrTheFolder) {
  TempDir dir, tmp;
  copy_model(dir);
  const RunResult r = taltest::run_program(QUELT_EXE, dir, {"model.nam"}, "", "export TMPDIR=" + tmp.path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  std::vector<std::string> expected;
  for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model")) expected.push_back(e.path().filename().string());
  expected.push_back("model.#nr");
  expected.push_back("model._md");
  expected.push_back("model._ce");
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir.path())) found.push_back(e.path().filename().string());
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

// Killed while it waits for the NAME file, with its scratch file open: no
// scratch file is left behind, in TMPDIR or in the folder.
TEST(ScratchFile, LeavesNothingWhenTheRunIsKilled) {
  TempDir dir, tmp;
  copy_model(dir);
  for (const char* folder : {"tmp", "working folder"}) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir ? tmpdir : "";
    if (std::string(folder) == "tmp") setenv("TMPDIR", tmp.path().c_str(), 1);
    else unsetenv("TMPDIR");
    taltest::Pipe in = taltest::make_pipe(), out = taltest::make_pipe(), err = taltest::make_pipe();
    const pid_t pid = taltest::spawn(QUELT_EXE, dir, {}, in.read, out.write, err.write);
    if (tmpdir) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    taltest::close_fd(in.read);
    taltest::close_fd(out.write);
    taltest::close_fd(err.write);
    ASSERT_TRUE(has(taltest::read_until(out.read, "Enter the name of the NAME file:"), "NAME file"));
    ::kill(pid, SIGKILL);
    EXPECT_EQ(taltest::wait_status(pid), 128 + SIGKILL);
    taltest::close_fd(in.write);
    taltest::read_to_end(out.read);
    taltest::read_to_end(err.read);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << folder;
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(has(e.path().filename().string(), "scratch")) << folder << ": " << e.path();
  }
}

}  // namespace

// The programs' stops and runs beyond the data sets: --help and --version,
// interval types below 1, the memory a process may take, and the progress
// line of a long run on a terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::has;

namespace fs = std::filesystem;
using taltest::RunResult;
using taltest::TempDir;

void copy_example(const TempDir& dir) {
  for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
    if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
}

struct Usage {
  const char* exe;
  const char* name;
  const char* version;
  std::vector<std::string> files;  // data sets and reports named in the help
};

const Usage kUsages[] = {
    {QUELT_EXE,
     "quelt2-2k",
     "1.0.0 25/06/2003",
     {"OUTNAM._ws", "OUTNAM._rs", "OUTNAM.#nr", "OUTNAM._md", "OUTNAM._ce", "QUELT.ERR"}},
    {VINTA_EXE,
     "vinta2-2k",
     "1.0.0 31/10/2003",
     {"OUTNAM._b1", "OUTNAM._b2", "OUTNAM._b3", "OUTNAM._b4", "OUTNAM.#be", "VINTA.ERR"}},
    {DRUMEL_EXE, "drumel-2k", "1.0.0 31/10/2003", {"OUTNAM._cf", "OUTNAM.#cf", "DRUMEL.ERR"}},
    {PLOT_EXE,
     "quelt2-plot",
     "1.0.0",
     {"OUTNAM._rs", "OUTNAM._ws", "OUTNAM._md", "OUTNAM.#nr", "OUTNAM-probability.svg", "OUTNAM-residuals.svg",
      "--prefix OUTNAM"}},
    {SUMMARY_EXE,
     "talvern-summary",
     "1.0.0",
     {"OUTNAM.#nr", "OUTNAM.#be", "OUTNAM.#cf", "OUTNAM._ce", "OUTNAM-summary.html", "OUTNAM-influence.csv",
      "--prefix OUTNAM"}},
};

// --help and --version answer on standard output with status 0 and touch
// no file; a NAME file of that name is still reachable as ./--help.
TEST(Usage, HelpAndVersion) {
  for (const Usage& u : kUsages) {
    TempDir dir;
    const RunResult v = taltest::run_program(u.exe, dir, {"--version"}, "");
    EXPECT_EQ(v.status, 0) << u.name;
    EXPECT_EQ(v.out, std::string(u.name) + " version " + u.version + "\n");
    EXPECT_EQ(v.err, "");
    const RunResult h = taltest::run_program(u.exe, dir, {"--help"}, "");
    EXPECT_EQ(h.status, 0) << u.name;
    EXPECT_EQ(h.err, "");
    EXPECT_TRUE(has(h.out, std::string("Usage:\n  ") + u.name + " NAME-file\n")) << h.out;
    EXPECT_TRUE(has(h.out, std::string("  ") + u.name + " --help | --version\n")) << h.out;
    EXPECT_TRUE(has(h.out, std::string("man ") + u.name)) << h.out;
    for (const std::string& f : u.files) EXPECT_TRUE(has(h.out, f)) << u.name << " lacks " << f << "\n" << h.out;
    EXPECT_TRUE(fs::is_empty(dir.path())) << u.name << " wrote a file";
    // A NAME file called --help, given with its folder, is a NAME file.
    copy_example(dir);
    fs::copy_file(dir.path() / "model.nam", dir.path() / "--help");
    const RunResult run = taltest::run_program(u.exe, dir, {"./--help"}, "");
    EXPECT_FALSE(has(run.out, "Usage:")) << u.name;
    EXPECT_TRUE(has(run.err, "Program Completed")) << run.err;
  }
}

TEST(Usage, HelpOnAFullDisk) {
  TempDir dir;
  const std::string err = (dir.path() / "err").string();
  const int raw = std::system((std::string(QUELT_EXE) + " --help >/dev/full 2>'" + err + "'").c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_EQ(dir.read("err"), "quelt2-2k: write error in standard output: No space left on device\n");
}

// An interval type of 0 or below is a confidence interval: the report is the
// one of type 1 but for the echo of the type.
TEST(IntervalType, BelowOneIsConfidence) {
  const auto report_with = [](const std::string& ityp, int& status) {
    TempDir dir;
    copy_example(dir);
    std::ifstream in(dir.path() / "model._cf");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    in.close();
    lines.at(55).replace(40, 10, ityp);  // line 56, columns 41-50
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    dir.write("model._cf", text);
    status = taltest::run_program(DRUMEL_EXE, dir, {"model.nam"}, "").status;
    return dir.read("model.#cf");
  };
  int status = -1;
  const std::string one = report_with("         1", status);
  ASSERT_EQ(status, 0);
  const std::string echo = "(1=CONFIDENCE,2=PREDICTION)";
  ASSERT_TRUE(has(one, echo));
  for (const char* ityp : {"         0", "        -4"}) {
    std::string expected = one;
    const size_t at = expected.find('\n', expected.find(echo)) - 1;  // the type's last column
    const std::string value = std::string(ityp).substr(std::string(ityp).find_first_not_of(' '));
    expected.replace(at + 1 - value.size(), value.size(), value);
    EXPECT_EQ(report_with(ityp, status), expected) << ityp;
    EXPECT_EQ(status, 0) << ityp;
  }
}

// A limit on the address space (ulimit -v) binds the memory check: a case
// whose arrays need about 100 MB stops with the message before it allocates.
// AddressSanitizer reserves far more address space than any such limit.
TEST(Memory, AddressSpaceLimit) {
#ifdef TALVERN_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#else
  TempDir dir;
  const std::string cmd = std::string(MAKE_CASE_EXE) + " " + dir.path().string() + " 3 7000 6990 10 2 1 10 0";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // With identity minus hat held (forced by the tests' budget of the held
  // matrix) the run needs its 196 MB.
  const RunResult r =
      taltest::run_program(QUELT_EXE, dir, {"case.nam"}, "", "ulimit -v 150000; export QUELT_HAT_BUDGET=1e18");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(has(r.err, " NOT ENOUGH MEMORY: NDAT = 7003 AND NPAR = 3 NEED ABOUT 19")) << r.err;
  const RunResult free_run = taltest::run_program(QUELT_EXE, dir, {"case.nam"}, "");
  EXPECT_EQ(free_run.status, 0) << free_run.err;
  const std::string report = dir.read("case.#nr");
  // Left to choose, the run forms the matrix's columns where they are needed
  // and fits, with the same report; under a smaller limit the message names
  // the memory of that form.
  const RunResult tiles = taltest::run_program(QUELT_EXE, dir, {"case.nam"}, "", "ulimit -v 150000");
  EXPECT_EQ(tiles.status, 0) << tiles.err;
  EXPECT_TRUE(dir.read("case.#nr") == report);
  const RunResult small = taltest::run_program(QUELT_EXE, dir, {"case.nam"}, "", "ulimit -v 40000");
  EXPECT_EQ(small.status, 1) << small.err;
  const std::string said = " NOT ENOUGH MEMORY: NDAT = 7003 AND NPAR = 3 NEED ABOUT ";
  const size_t at = small.err.find(said);
  ASSERT_NE(at, std::string::npos) << small.err;
  EXPECT_LT(std::stod(small.err.substr(at + said.size())), 150.0) << small.err;
#endif
}

// Runs a program with standard error on a pseudo-terminal (standard input
// is not one, so the program does not wait): what the terminal received.
RunResult run_on_terminal(const std::string& exe, const TempDir& dir, const std::string& arg) {
  const std::string script = dir.write(".pty.py",
                                       "import os, pty, subprocess, sys\n"
                                       "master, slave = pty.openpty()\n"
                                       "p = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL,\n"
                                       "                     stdout=subprocess.DEVNULL, stderr=slave)\n"
                                       "os.close(slave)\n"
                                       "out = b''\n"
                                       "while True:\n"
                                       "    try:\n"
                                       "        chunk = os.read(master, 4096)\n"
                                       "    except OSError:\n"
                                       "        break\n"
                                       "    if not chunk:\n"
                                       "        break\n"
                                       "    out += chunk\n"
                                       "sys.stdout.buffer.write(out)\n"
                                       "sys.exit(p.wait())\n");
  return taltest::run_program(PYTHON3_EXE, dir, {script, exe, arg}, "");
}

// A long simulation shows its progress on a terminal, rewritten in place and
// cleared at the end; with standard error in a file nothing of it appears,
// and the report is the same.
TEST(Progress, OnATerminalOnly) {
  TempDir dir;
  // 1203 rows and 1400 sets: about 2.0E9 multiply-adds.
  const std::string cmd = std::string(MAKE_CASE_EXE) + " " + dir.path().string() + " 3 1200 1100 100 2 1 1400 0";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const RunResult plain = taltest::run_program(QUELT_EXE, dir, {"case.nam"}, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "Program Completed\nPress Enter to Continue.\n");
  const std::string report = dir.read("case.#nr");

  const RunResult tty = run_on_terminal(QUELT_EXE, dir, "case.nam");
  EXPECT_EQ(tty.status, 0) << tty.out;
  const std::string first = "\rquelt2-2k: simulated sets 0 of 1400";
  const std::string last = "\rquelt2-2k: simulated sets 1400 of 1400";
  EXPECT_TRUE(has(tty.out, first)) << tty.out;
  EXPECT_TRUE(has(tty.out, last)) << tty.out;
  // Cleared before the closing lines (the terminal turns \n into \r\n).
  EXPECT_TRUE(has(tty.out, last + "\r" + std::string(last.size() - 1, ' ') + "\rProgram Completed\r\n")) << tty.out;
  EXPECT_EQ(dir.read("case.#nr"), report);

  // A short run on a terminal shows no progress.
  TempDir small;
  copy_example(small);
  const RunResult brief = run_on_terminal(QUELT_EXE, small, "model.nam");
  EXPECT_EQ(brief.status, 0);
  EXPECT_EQ(brief.out, "Program Completed\r\nPress Enter to Continue.\r\n");
}

}  // namespace

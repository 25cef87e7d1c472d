/*
 * Runs output files against a real temporary folder and compares both the bytes under the final
 * name and the names left in the folder, so a temporary file left behind shows up as an extra
 * entry. Outputs reach their final name through commit, the destructor or write_whole_file, and
 * one is discarded instead. The signal cases run in a child process, and the parent reads what the
 * child left. The scratch file cases change TMPDIR for the whole process and put it back straight
 * after the call.
 */
#include "common/runtime/output_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/runtime/errors.hpp"
#include "common/runtime/scratch_file.hpp"
#include "common/runtime/stop_signals.hpp"
#include "tests/support/temp_dir.hpp"

namespace tal {
namespace {

namespace fs = std::filesystem;
using taltest::TempDir;

// Sorted because a directory is listed in no set order; temporary names are included.
std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir.path())) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(OutputFile, ReplacesTheFileWholeWhenCommitted) {
  TempDir dir;
  const std::string path = dir.write("p.svg", "old");
  OutputFile out(path);
  out.write("new ");
  out.write_line("content");
  EXPECT_EQ(dir.read("p.svg"), "old") << "the final name changes only at the commit";
  EXPECT_TRUE(fs::exists(out.temporary_path()));
  out.commit();
  EXPECT_EQ(dir.read("p.svg"), "new content\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"p.svg"});
}

TEST(OutputFile, DestructorCommitsAndLargeWritesKeepTheirOrder) {
  TempDir dir;
  std::string expected;
  {
    OutputFile out((dir.path() / "r").string());
    // These lines come to 2,288,890 bytes, so the 1 MiB buffer fills twice on the way; each time
    // its whole lines go out and a line cut at the end moves to the front.
    for (int i = 0; i < 200000; ++i) {
      const std::string line = "line " + std::to_string(i);
      out.write_line(line);
      expected += line + "\n";
    }
    const std::string big(3 << 20, 'x');  // longer than the buffer, without a line end
    // With no line end to stop at, the full buffer goes out as it is, and the rest follows at the
    // close although no line feed ends it.
    out.write(big);
    expected += big;
  }
  EXPECT_EQ(dir.read("r"), expected);
}

TEST(OutputFile, ALinkAtTheFinalNameIsReplacedNotFollowed) {
  TempDir dir;
  dir.write("input", "data\n");
  fs::create_symlink("input", dir.path() / "report");
  write_whole_file((dir.path() / "report").string(), "report\n");
  EXPECT_EQ(dir.read("input"), "data\n");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "report"));
  EXPECT_EQ(dir.read("report"), "report\n");
}

TEST(OutputFile, PlantedLinksAtTheNewNamesArePassedOver) {
  TempDir dir;
  dir.write("victim", "keep\n");
  // Whatever names the next files would take, links are planted there.
  for (int n = 0; n < 2000; ++n) {
    const std::string name = "r." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp";
    // The counter in these names is shared by the outputs of the process, so its value depends on
    // the tests run before. With links at the even numbers, a counter at 6 meets EEXIST and 7 is
    // taken.
    if (n % 2 == 0) fs::create_symlink("victim", dir.path() / name);
  }
  OutputFile out((dir.path() / "r").string());
  out.write_line("mine");
  out.commit();
  EXPECT_EQ(dir.read("victim"), "keep\n");
  EXPECT_EQ(dir.read("r"), "mine\n");
}

// A pipe or device named as an output is written as it is, never replaced.
TEST(OutputFile, APipeAtTheFinalNameIsWrittenDirectly) {
  TempDir dir;
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader comes first: a non-blocking open for reading returns at once, and the write side
  // then finds a reader. It also keeps the 8 bytes in the pipe after the writer has closed.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  write_whole_file(fifo, "through\n");
  char buf[16] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "through\n");
  ::close(reader);
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(entries(dir), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, DiscardLeavesTheFinalNameAndRemovesOnlyItsOwnFile) {
  TempDir dir;
  dir.write("E.ERR", "another run's\n");
  OutputFile out((dir.path() / "E.ERR").string());
  out.write_line("mine");
  // Another program put a file of its own at this name.
  const std::string temp = out.temporary_path();
  // The output still holds its descriptor, so the removed file keeps its inode and the new file of
  // this name gets another; discard compares device and inode and leaves it.
  fs::remove(temp);
  dir.write(fs::path(temp).filename().string(), "not mine\n");
  out.discard();
  EXPECT_EQ(dir.read("E.ERR"), "another run's\n");
  EXPECT_EQ(dir.read(fs::path(temp).filename().string()), "not mine\n");
}

TEST(OutputFile, CreationFailuresNameTheFinalFile) {
  TempDir dir;
  // A folder at the final name is refused before a temporary file is created, so p.svg stays the
  // only entry.
  fs::create_directories(dir.path() / "p.svg" / "inside");
  try {
    write_whole_file((dir.path() / "p.svg").string(), "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.file(), (dir.path() / "p.svg").string());
    EXPECT_EQ(e.detail(), "Is a directory");
  }
  EXPECT_EQ(entries(dir), std::vector<std::string>{"p.svg"});
  try {
    write_whole_file((dir.path() / "no" / "such" / "p.svg").string(), "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.kind(), tal::FileFailure::Create);
    EXPECT_EQ(e.detail(), "No such file or directory");
  }
}

// A signal that reaches a thread other than the main one stops the run on
// the main thread: the whole lines are written under the final name, and the
// process ends with 128 + the signal number.
TEST(StopSignals, FromAnotherThreadTheWholeLinesAreRenamed) {
  TempDir dir;
  const std::string path = (dir.path() / "report").string();
  // The block runs in a child process; the folder belongs to the parent and is still there when
  // the child has ended.
  EXPECT_EXIT(
      {
        install_stop_signals("test");
        OutputFile out(path);
        out.write_line("first");
        out.write("second, not ended");
        std::thread worker([] { pthread_kill(pthread_self(), SIGTERM); });
        worker.join();
        for (;;) pause();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "test: stopped by SIGTERM");
  // Of the 23 buffered bytes the first 6 form whole lines, and the stop writes those alone.
  EXPECT_EQ(dir.read("report"), "first\n");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"report"});
}

// However many outputs are open, the stop renames every one of them.
TEST(StopSignals, EveryOutputOfManyIsRenamed) {
  TempDir dir;
  constexpr int kOutputs = 100;  // more than a block of the list holds
  EXPECT_EXIT(
      {
        install_stop_signals("test");
        std::vector<std::unique_ptr<OutputFile>> outs;
        for (int i = 0; i < kOutputs; ++i) {
          // Adding 1000 gives each name four digits, so sorting by text below keeps the order of
          // i.
          outs.push_back(std::make_unique<OutputFile>((dir.path() / ("out" + std::to_string(1000 + i))).string()));
          outs.back()->write_line("line " + std::to_string(i));
        }
        raise(SIGINT);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(128 + SIGINT), "test: stopped by SIGINT");
  const std::vector<std::string> names = entries(dir);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kOutputs));
  for (int i = 0; i < kOutputs; ++i) {
    const std::string name = "out" + std::to_string(1000 + i);
    EXPECT_EQ(names[static_cast<std::size_t>(i)], name);
    EXPECT_EQ(dir.read(name), "line " + std::to_string(i) + "\n");
  }
}

TEST(ScratchFile, IsUnnamedAndReadsBackWhatWasWritten) {
  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  // Copied, because setenv may invalidate the pointer that getenv gave.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  std::FILE* f = open_scratch_file();
  // Restored before the first assertion, which could leave the test early.
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(entries(dir).empty()) << "the scratch file has a name";
  const float v[3] = {1.5f, -2.0f, 3.25f};
  ASSERT_EQ(std::fwrite(v, sizeof(float), 3, f), 3u);
  // A stream used both ways needs a flush or a repositioning between writing and reading.
  std::fflush(f);
  std::rewind(f);
  float w[3] = {};
  ASSERT_EQ(std::fread(w, sizeof(float), 3, f), 3u);
  EXPECT_EQ(w[2], 3.25f);
  std::fclose(f);
}

// A TMPDIR that names no folder: the working folder takes the scratch file.
TEST(ScratchFile, WithoutAUsableTmpdirInTheWorkingFolder) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/no/such/folder", 1);
  std::FILE* f = open_scratch_file();
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(std::fputs("x", f), 0);
  std::fclose(f);
}

}  // namespace
}  // namespace tal

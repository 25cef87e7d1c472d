/*
 * Tests the memory estimate and the stops built on it. The parsers run on fixed strings, the
 * address-space limit is tried in a forked child, and the file-size rule uses a real temporary
 * file. A stop shows up as a thrown StopRequest. Needs of 1e30 bytes exceed any machine, so those
 * outcomes depend on the file sizes alone.
 */
#include "common/runtime/memory.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

TEST(Memory, ProcFileLines) {
  // The wanted line comes last, so it must be found by its key, not its position.
  const char* meminfo = "MemTotal:       32768000 kB\nMemFree:         1000 kB\nMemAvailable:    2048 kB\n";
  EXPECT_EQ(tal::meminfo_available(meminfo), 2048.0 * 1024);
  EXPECT_LT(tal::meminfo_available("MemTotal: 5 kB\n"), 0);
  EXPECT_EQ(tal::status_vm_size("Name:\tx\nVmPeak:\t  900 kB\nVmSize:\t  700 kB\n"), 700.0 * 1024);
  EXPECT_EQ(tal::cgroup_bytes("536870912\n"), 536870912.0);
  EXPECT_LT(tal::cgroup_bytes("max\n"), 0);
  EXPECT_LT(tal::cgroup_bytes(""), 0);
}

TEST(Memory, CgroupPaths) {
  EXPECT_EQ(tal::cgroup_path("0::/user.slice/run.scope\n", true), "/user.slice/run.scope");
  // One text serves both versions: v1 must pass over "cpu,cpuacct" to reach the memory line, while
  // v2 takes the line with id 0 and no controllers.
  const char* v1 = "12:cpu,cpuacct:/a\n5:memory:/docker/abc\n0::/\n";
  EXPECT_EQ(tal::cgroup_path(v1, false), "/docker/abc");
  EXPECT_EQ(tal::cgroup_path(v1, true), "/");
  EXPECT_EQ(tal::cgroup_path("3:cpuset,memory:/m\n", false), "/m");
  EXPECT_EQ(tal::cgroup_path("3:cpu:/c\n", false), "");
}

TEST(Memory, AddressSpaceLimitBinds) {
  // In a child: a limit 100 MB above the address space in use leaves about
  // 100 MB, whatever the machine has.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::ifstream in("/proc/self/status");
    std::stringstream s;
    s << in.rdbuf();
    const double used = tal::status_vm_size(s.str());
    // The child reports by exit status: 3 for no VmSize, 4 for a refused limit, 5 for a wrong
    // room. _exit skips the exit handlers and buffers inherited from the test process.
    if (used < 0) _exit(3);
    struct rlimit as;
    getrlimit(RLIMIT_AS, &as);
    // Only the soft limit is changed, and only in the child, so the other tests keep theirs.
    as.rlim_cur = static_cast<rlim_t>(used + 100.0e6);
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(4);
    const double room = tal::available_memory();
    // Memory mapped since VmSize was read reduces the room, hence the loose lower bound.
    _exit(room <= 100.0e6 && room > 50.0e6 ? 0 : 5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Memory, ShortDataSetLeavesTheCheckToTheReading) {
  taltest::TempDir dir;
  const std::string file = dir.write("set", std::string(999, 'x') + "\n");  // 1000 bytes
  // Far beyond any memory: a file of 1000 bytes cannot hold 10^6 lines, so
  // the reading decides; one that could hold them stops the run.
  EXPECT_NO_THROW(tal::check_memory_before_reading("N = 1", 1e30, {{file, 1.0e6}}));
  // 1000 + 1 is not below 900, so the file could hold its lines and the stop stands.
  EXPECT_THROW(tal::check_memory_before_reading("N = 1", 1e30, {{file, 900}}), tal::StopRequest);
  EXPECT_THROW(tal::check_memory_before_reading("N = 1", 1e30, {{"", 1.0e6}}), tal::StopRequest);
  // A need of 10 bytes fits, so the file size is not consulted.
  EXPECT_NO_THROW(tal::check_memory_before_reading("N = 1", 10, {{file, 900}}));
  // Counts beyond the arrays: the short file is named, else the memory.
  try {
    tal::stop_counts_beyond_the_arrays("N = 9", 1e30, {{file, 1.0e6}});
  } catch (const tal::StopRequest& stop) {
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.message, " ERROR: FILE " + file +
                                " IS FAR TOO SHORT FOR ITS COUNTS (N = 9): 1000 BYTES, WHERE THE "
                                "COUNTS CALL FOR AT LEAST 1000000 LINES; A COUNT IS DAMAGED OR THE FILE IS CUT SHORT");
  }
  try {
    tal::stop_counts_beyond_the_arrays("N = 9", 1e30, {{file, 900}});
  } catch (const tal::StopRequest& stop) {
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(stop.message.rfind(" NOT ENOUGH MEMORY: N = 9 NEED ABOUT ", 0), 0u) << stop.message;
  }
  EXPECT_EQ(tal::record_lines(0, 6), 0);
  EXPECT_EQ(tal::record_lines(5, 6), 1);
  EXPECT_EQ(tal::record_lines(13, 6), 3);
}

}  // namespace

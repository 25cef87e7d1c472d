/*
 * Checks the exit status and the text on standard error of run_program for bodies that return,
 * stop, fail a read or run out of memory. The helper end_of points std::cerr at a string while the
 * body runs, so one comparison covers both status and text.
 */
#include "common/runtime/program.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <new>
#include <sstream>

#include "common/runtime/errors.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {
namespace {

// Runs a body and returns its exit status and what went to standard error.
std::pair<int, std::string> end_of(const std::function<void()>& body) {
  std::ostringstream err;
  std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
  const int status = run_program("prog", body);
  // The old buffer goes back before err is destroyed, or std::cerr would keep pointing at a dead
  // one.
  std::cerr.rdbuf(old);
  return {status, err.str()};
}

TEST(RunProgram, StopsFailedReadsAndMemory) {
  // At a terminal every stop would wait for Enter.
  if (console_is_interactive()) GTEST_SKIP() << "standard input and error are a terminal";
  const std::string closing = "Program Completed\nPress Enter to Continue.\n";
  EXPECT_EQ(end_of([] {}), std::make_pair(0, closing));
  EXPECT_EQ(end_of([] { stop_plain(kStatusWrong); }), std::make_pair(1, closing));
  EXPECT_EQ(end_of([] { stop_message(" ERROR: TEXT", kStatusWrong); }),
            std::make_pair(1, " ERROR: TEXT\n" + closing));
  // A failed read gives status 2 and its diagnostic alone, without the closing lines.
  EXPECT_EQ(end_of([] { throw InputError("end of file", "a._rs", 7, "the file ends before all values are read"); }),
            std::make_pair(2, std::string("prog: end of file in file \"a._rs\", line 7: the file ends before all "
                                          "values are read\n")));
  EXPECT_EQ(end_of([] { throw std::bad_alloc(); }).first, 1);
}

}  // namespace
}  // namespace tal

#include "common/runtime/program.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/resource.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/output_file.hpp"
#include "common/runtime/stop_signals.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

namespace {

// Flushes standard output: the reason when its lines did not all reach it
// (a full disk, a file-size limit), else an empty text.
std::string flush_standard_output() {
  errno = 0;
  std::cout.flush();
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
  if (!failed) return {};
  const int err = errno != 0 ? errno : EIO;
  std::clearerr(stdout);
  std::cout.clear();
  return std::string("write error in standard output: ") + std::strerror(err);
}

int finish_stop(const char* program, const StopRequest& stop) {
  const std::string output_failure = flush_standard_output();
  if (stop.has_message) std::cerr << escaped(stop.message) << '\n';
  // A report that did not reach the disk whole is no run that did its job.
  const std::string write_failure = take_write_failure();
  if (!write_failure.empty() || !output_failure.empty()) {
    if (!write_failure.empty()) std::cerr << program << ": " << escaped(write_failure) << '\n';
    if (!output_failure.empty()) std::cerr << program << ": " << output_failure << '\n';
    return kStatusReadFail;
  }
  std::cerr << "Program Completed\n" << "Press Enter to Continue.\n";
  std::cerr.flush();
  if (console_is_interactive()) {
    std::string line;
    std::getline(std::cin, line);
  }
  return stop.status;
}

// Failed writes noted while the run ended another way, and a failure of
// standard output; whether there was one.
bool report_write_failure(const char* program, const std::string& already, const std::string& output_failure) {
  const std::string write_failure = take_write_failure();
  if (!write_failure.empty() && write_failure != already) std::cerr << program << ": " << escaped(write_failure) << '\n';
  if (!output_failure.empty()) std::cerr << program << ": " << output_failure << '\n';
  return !output_failure.empty();
}

}  // namespace

int run_program(const char* program, const std::function<void()>& body) {
  set_program_name(program);
#ifdef _WIN32
  // Console lines end in a line feed alone, as on every other system: the
  // console shows them the same, and redirected output is the same file.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  install_stop_signals(program);
#if defined(__GLIBC__)
  // Under an address-space limit (ulimit -v) every thread that allocates
  // would reserve an arena of its own (64 MB of address space each) as
  // threads happen to meet: the room that the memory checks see would
  // change from run to run. One arena keeps it the same.
  struct rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#endif
  try {
    body();
    return finish_stop(program, StopRequest{kStatusDone, false, {}});
  } catch (const StopRequest& stop) {
    return finish_stop(program, stop);
  } catch (const InputError& e) {
    const std::string output_failure = flush_standard_output();
    std::cerr << program << ": " << escaped(e.what()) << '\n';
    report_write_failure(program, e.what(), output_failure);
    return kStatusReadFail;
  } catch (const std::bad_alloc&) {
    const std::string output_failure = flush_standard_output();
    const std::string input = last_input();
    std::cerr << program << ": not enough memory for the arrays of "
              << (input.empty() ? std::string("this data set") : "the data set " + escaped(named_file(input))) << '\n';
    return report_write_failure(program, {}, output_failure) ? kStatusReadFail : kStatusWrong;
  }
}

}  // namespace tal

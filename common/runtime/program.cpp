#include "common/runtime/program.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/units.hpp"

namespace tal {

namespace {

int finish_stop(const char* program, const StopRequest& stop) {
  std::cout.flush();
  if (stop.has_message) std::cerr << escaped(stop.message) << '\n';
  // A report that did not reach the disk whole is no run that did its job.
  const std::string write_failure = take_write_failure();
  if (!write_failure.empty()) {
    std::cerr << program << ": " << escaped(write_failure) << '\n';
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

// Failed writes noted while the run ended another way.
void report_write_failure(const char* program, const std::string& already) {
  const std::string write_failure = take_write_failure();
  if (!write_failure.empty() && write_failure != already) std::cerr << program << ": " << escaped(write_failure) << '\n';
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
  try {
    body();
    return finish_stop(program, StopRequest{kStatusDone, false, {}});
  } catch (const StopRequest& stop) {
    return finish_stop(program, stop);
  } catch (const InputError& e) {
    std::cout.flush();
    std::cerr << program << ": " << escaped(e.what()) << '\n';
    report_write_failure(program, e.what());
    return kStatusReadFail;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << program << ": not enough memory for the arrays of this data set\n";
    report_write_failure(program, {});
    return kStatusWrong;
  }
}

}  // namespace tal

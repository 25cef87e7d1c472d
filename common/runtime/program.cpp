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
#include "common/runtime/units.hpp"

namespace tal {

namespace {

int finish_stop(const StopRequest& stop) {
  std::cout.flush();
  if (stop.has_message) std::cerr << stop.message << '\n';
  std::cerr << "Program Completed\n" << "Press Enter to Continue.\n";
  std::cerr.flush();
  if (console_is_interactive()) {
    std::string line;
    std::getline(std::cin, line);
  }
  return stop.status;
}

}  // namespace

int run_program(const char* program, const std::function<void()>& body) {
#ifdef _WIN32
  // Console lines end in a line feed alone, as on every other system: the
  // console shows them the same, and redirected output is the same file.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  try {
    body();
    return finish_stop(StopRequest{kStatusDone, false, {}});
  } catch (const StopRequest& stop) {
    return finish_stop(stop);
  } catch (const InputError& e) {
    std::cout.flush();
    std::cerr << program << ": " << e.what() << '\n';
    return kStatusReadFail;
  } catch (const std::bad_alloc&) {
    std::cout.flush();
    std::cerr << program << ": not enough memory for the arrays of this data set\n";
    return kStatusWrong;
  }
}

}  // namespace tal

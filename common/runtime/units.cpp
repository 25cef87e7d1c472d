/*
 * Turns the first character of a console line into spacing bytes, and tells whether standard
 * streams are terminals.
 */
#include "common/runtime/units.hpp"

#include <unistd.h>

#include <ostream>

namespace tal {

void ConsoleUnit::put_line(std::string_view line) {
  if (line.empty()) {
    out_.put('\n');
    return;
  }
  switch (line.front()) {
    case '0': out_.put('\n'); break;
    case '1': out_.put('\f'); break;
    case '+': out_.put('\r'); break;
    default: break;
  }
  // The first character is dropped even when it is no control: "Xabc" prints "abc".
  out_.write(line.data() + 1, static_cast<std::streamsize>(line.size() - 1));
  out_.put('\n');
}

void ConsoleUnit::flush() { out_.flush(); }

bool console_is_interactive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

bool input_is_interactive() { return isatty(STDIN_FILENO); }

}  // namespace tal

/*
 * Splits text into lines for units that take them one at a time, turns the first character of a
 * console line into spacing, and tells whether the standard streams are terminals.
 */
#include "common/runtime/output_units.hpp"

#include <unistd.h>

#include <ostream>

#include "common/runtime/messages.hpp"

namespace tal {

namespace {
// The length is given because the first byte is zero and would otherwise end the text at once.
const std::string_view kControlBytes(
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f",
    33);
}  // namespace

void OutputUnit::put_text(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    // "a\n\nb" gives a, an empty line and b; a line feed at the very end adds no empty line.
    put_line(lines.substr(0, end));
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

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
  // Names and lines from damaged files may hold control bytes.
  const std::string_view rest = line.substr(1);
  if (rest.find_first_of(kControlBytes) == std::string_view::npos) out_.write(rest.data(), static_cast<std::streamsize>(rest.size()));
  else out_ << escaped(rest);
  out_.put('\n');
}

void ConsoleUnit::flush() { out_.flush(); }

// Standard output is not asked about, so redirecting it does not change the answer.
bool console_is_interactive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

bool input_is_interactive() { return isatty(STDIN_FILENO); }

}  // namespace tal

/*
 * Splits a run of lines at newlines and gathers the converted numbers of all lines in one array,
 * where each line records its start and count. A value goes first to convert_exponent_real and, if
 * that returns null, is scanned to the next blank and given to convert_real.
 */
#include "common/input/free_lines.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "common/input/exponent_real.hpp"
#include "common/input/fields.hpp"
#include "common/input/line_reader.hpp"

namespace tal {

template <typename T>
void convert_free_lines(const char* b, FreeLines<T>& p) {
  p.lines.clear();
  p.values.clear();
  std::string why;
  for (std::size_t at = p.begin; at < p.end;) {
    const void* nl = std::memchr(b + at, '\n', p.end - at);
    const std::size_t line_end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) : p.end;
    FreeLine l;
    // A last line without a newline ends at p.end, which also ends the outer loop.
    l.next = nl != nullptr ? line_end + 1 : p.end;
    l.first = p.values.size();
    // A carriage return that ends the line is dropped, as the reader does.
    std::size_t end = line_end;
    if (end > at && b[end - 1] == '\r') --end;
    if (line_end - at > LineReader::kMaxLine) {
      // Longer than a line reader holds (its carriage return counted): the
      // reader's own.
      l.values = 1;
    } else {
      bool stopped = false;
      for (std::size_t i = at; i < end;) {
        if (b[i] == ' ') {
          ++i;
          continue;
        }
        T v = 0;
        if (!stopped)
          if (const char* e = convert_exponent_real(b + i, b + end, v)) {
            p.values.push_back(v);
            ++l.values;
            ++l.usable;
            i = static_cast<std::size_t>(e - b);
            continue;
          }
        const std::size_t start = i;
        bool has_special = false;
        for (; i < end && b[i] != ' '; ++i) has_special |= free_form_special(b[i]);
        ++l.values;
        // Later values are counted but not stored, so the usable ones stay a contiguous prefix:
        // "1.5 2 3,4 7" gives values 4, usable 2.
        if (stopped) continue;
        if (has_special || !convert_real(std::string_view(b + start, i - start), 0, v, why)) {
          stopped = true;
          continue;
        }
        p.values.push_back(v);
        ++l.usable;
      }
    }
    p.lines.push_back(l);
    at = l.next;
  }
}

// The template body is visible only here, so other files can link against just these two kinds.
template void convert_free_lines(const char*, FreeLines<float>&);
template void convert_free_lines(const char*, FreeLines<double>&);

}  // namespace tal

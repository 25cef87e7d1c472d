#include "common/input/free_reals.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/input/file_view.hpp"
#include "common/input/free_lines.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/threads.hpp"

namespace tal {

namespace {

// The fast attempt at the statement: the number of its lines, with its
// values appended to `v`, when every value it needs is plain; nullopt when
// not (the values appended are then to be dropped). `in` is not touched.
std::optional<long> convert_statement(const LineReader& in, std::vector<float>& v, std::size_t n, int threads,
                                      std::size_t block, std::size_t part) {
  FileView view(in.name(), block);
  if (!view.align(in.line_number())) return std::nullopt;
  assert(view.line() == in.line_number());
  const std::size_t size0 = v.size();
  // A value takes two bytes at least (a digit and a blank or a line end), so
  // the file bounds the values it holds: room for them at once.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(in.name(), ec);
  if (!ec) v.reserve(size0 + static_cast<std::size_t>(std::min<std::uintmax_t>(n, bytes / 2 + 1)));
  std::vector<FreeLines<float>> parts;
  std::size_t have = 0;
  long lines = 0;  // the lines of the statement
  while (true) {
    // The block holds a complete line, or the file has ended.
    std::size_t complete;
    for (;;) {
      complete = view.complete();
      if (complete > view.pos() || view.eof() || view.line_too_long()) break;
      if (!view.fill()) {
        complete = view.complete();
        break;
      }
    }
    const std::size_t begin = view.pos();
    if (!view.open() || complete == begin) return std::nullopt;
    const char* b = view.data();
    const std::size_t count = std::clamp<std::size_t>((complete - begin) / std::max<std::size_t>(part, 1), 1,
                                                      4 * static_cast<std::size_t>(threads));
    if (parts.size() < count) parts.resize(count);
    split_at_line_ends(b, begin, complete, std::span(parts.data(), count));
    // One task reads the next block ahead while the others convert this one.
    const std::size_t ahead = view.can_read_ahead() ? 1 : 0;
    parallel_for(threads, count + ahead, 1, [&](std::size_t q0, std::size_t q1) {
      for (std::size_t q = q0; q < q1; ++q) {
        if (q < ahead) view.read_ahead(complete);
        else convert_free_lines(b, parts[q - ahead]);
      }
    });
    // The values in file order, line after line, up to the count; the line
    // that gives the last one ends the statement.
    long block_lines = 0;
    for (std::size_t q = 0; q < count; ++q) {
      block_lines += static_cast<long>(parts[q].lines.size());
      const FreeLines<float>& p = parts[q];
      for (const FreeLine& l : p.lines) {
        ++lines;
        const std::size_t need = n - have;
        const float* values = p.values.data() + l.first;
        if (l.usable >= need) {
          v.insert(v.end(), values, values + need);
          return lines;
        }
        if (l.usable < l.values) return std::nullopt;
        v.insert(v.end(), values, values + l.values);
        have += l.values;
      }
    }
    view.advance(complete, block_lines);
    if (view.at_end()) return std::nullopt;
  }
}

}  // namespace

void read_free_reals(LineReader& in, std::vector<float>& v, std::size_t n, int threads, std::size_t block,
                     std::size_t part) {
  if (threads > 1 && n > 0) {
    const std::size_t size0 = v.size();
    std::optional<long> lines;
    try {
      lines = convert_statement(in, v, n, threads, block, part);
    } catch (const std::bad_alloc&) {
      // No room for the blocks of the threads: read on one, as below.
      lines.reset();
    }
    if (lines) {
      read_past(in, *lines);
      return;
    }
    v.resize(size0);
  }
  FreeReader r(in);
  append_values(r, v, n);
}

}  // namespace tal

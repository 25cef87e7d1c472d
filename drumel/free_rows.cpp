#include "drumel/free_rows.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/input/free_lines.hpp"
#include "drumel/parallel.hpp"

namespace drumel {

FreeRows::FreeRows(tal::LineReader& reference, size_t block, size_t part)
    : ref_(reference), view_(reference.name(), block), part_(std::max<size_t>(part, 1)) {
  // A name that no longer stands for a regular file leaves the view closed.
  reference_ = !view_.align(ref_.line_number());
}

void FreeRows::finish() {
  if (reference_) {
    ref_.finish_reading();
    return;
  }
  tal::LeftOver rest(view_.line());
  long line = view_.line();
  size_t at = view_.pos();
  while (true) {
    size_t text_end, next;
    if (view_.line_at(at, text_end, next)) {
      rest.line(++line, std::string_view(view_.data() + at, text_end - at));
      at = next;
      continue;
    }
    if (view_.eof()) break;
    view_.advance(at, line - view_.line());
    // At the end of the file its last line may lack a line end.
    const bool more = view_.fill();
    at = view_.pos();
    if (!more && !view_.eof()) break;
  }
  rest.warn(ref_.name());
}

FreeRows::~FreeRows() = default;

// Finds the statement of `count` values that starts at `pos` (after `line`
// lines): its values, then the rest of its last line.
FreeRows::Scan FreeRows::scan(size_t count, size_t& pos, long& line, Found& f) const {
  f.begin = pos;
  size_t have = 0;
  const char* b = view_.data();
  const size_t end = view_.end();
  while (have < count) {
    if (pos == end && view_.eof()) return Scan::Reference;
    const void* nl = std::memchr(b + pos, '\n', end - pos);
    if (nl == nullptr && !view_.eof()) return Scan::NeedMore;
    const size_t line_end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - b) : end;
    if (line_end - pos > tal::LineReader::kMaxLine) return Scan::Reference;
    const size_t text_end = tal::content_end(b, pos, line_end);
    for (size_t i = pos; i < text_end && have < count;) {
      if (b[i] == ' ') {
        ++i;
        continue;
      }
      for (; i < text_end && b[i] != ' '; ++i)
        if (tal::free_form_special(b[i])) return Scan::Reference;
      ++have;
    }
    ++line;
    pos = nl != nullptr ? line_end + 1 : end;
  }
  f.end = pos;
  f.lines_after = line;
  return Scan::Found;
}

template <typename T>
bool FreeRows::convert(const Found& f, T* out, size_t count) const {
  const char* b = view_.data();
  size_t k = 0;
  std::string why;
  for (size_t i = f.begin; i < f.end && k < count;) {
    if (b[i] == ' ' || b[i] == '\n') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < f.end && b[j] != ' ' && b[j] != '\n') ++j;
    size_t stop = j;
    // A carriage return that ends a line is not part of it.
    if (b[stop - 1] == '\r' && (stop == f.end || b[stop] == '\n')) --stop;
    if (stop > i && !tal::convert_real(std::string_view(b + i, stop - i), 0, out[k++], why)) return false;
    i = j;
  }
  return k == count;
}

void FreeRows::hand_over() {
  if (reference_) return;
  assert(view_.line() >= ref_.line_number());
  reference_ = true;
  // The reference reader goes past the lines the view has read; a file
  // that ends first is the reference's to report.
  ref_.skip_lines(view_.line() - ref_.line_number());
  view_.close();
}

namespace {

using LineInfo = tal::FreeLine;
using Part = tal::FreeLines<double>;

}  // namespace

void FreeRows::Rows::grow(size_t rows) {
  if (grown != nullptr && grown->size() < rows * n) grown->resize(rows * n);
}

void FreeRows::Rows::finish(size_t rows) {
  if (grown != nullptr) grown->resize(rows * n);
}

void FreeRows::Rows::resize(size_t rows) {
  if (grown != nullptr) {
    grow(rows);
    return;
  }
  for (size_t r = rows; r < size; ++r)
    for (size_t c = 0; c < n; ++c) fixed[r + c * n] = 0;
  size = rows;
}

void FreeRows::read_rows(std::span<double> V, size_t n) {
  Rows rows{V, nullptr, n};
  read_rows(rows);
}

void FreeRows::append_rows(std::vector<double>& V, size_t n) {
  V.clear();
  // A value takes two bytes at least (a digit and a blank or a line end), so
  // the file bounds the rows it holds: room for them at once, so that the
  // rows read are never moved.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(ref_.name(), ec);
  if (!ec && n > 0) {
    try {
      V.reserve(static_cast<size_t>(std::min<std::uintmax_t>(n, bytes / (2 * n) + 1)) * n);
    } catch (const std::bad_alloc&) {
      // The rows then grow as they come.
    }
  }
  Rows rows{{}, &V, n};
  read_rows(rows);
  transpose_square(V, n);
}

size_t FreeRows::convert_rows(Rows& rows) {
  const size_t n = rows.n;
  size_t row = 0;
  std::vector<Part> parts;
  // The lines of all parts in file order, with their converted values.
  struct Line {
    const LineInfo* info;
    const double* value;
  };
  std::vector<Line> lines;
  // A statement found: its lines [first, last] in `lines`, and the number of
  // values it takes from its last line.
  struct Statement {
    size_t first = 0, last = 0, from_last = 0;
  };
  std::vector<Statement> found;
  size_t read_bytes = 0;  // the bytes of the rows found so far
  while (row < n) {
    // The complete lines of the block, split into parts at line ends, each
    // part counted and converted by one task.
    const char* b = view_.data();
    const size_t pos = view_.pos();
    const size_t complete = view_.complete();
    const size_t count = std::clamp<size_t>((complete - pos) / part_, 1, 4 * tal::run_context().shares());
    if (parts.size() < count) parts.resize(count);
    tal::split_at_line_ends(b, pos, complete, std::span(parts.data(), count));
    // A growing matrix takes the memory of the rows that the block may hold
    // (twice the rows of as many bytes so far, or for the first block a row
    // per 2n bytes, its least) in a task of its own, while the text is
    // converted.
    const size_t bytes = complete - pos;
    size_t ahead = row;
    if (rows.grown != nullptr && n > 0) {
      const size_t guess = row > 0 ? 2 * bytes / std::max<size_t>(1, read_bytes / row) : bytes / (2 * n);
      ahead = std::min(n, row + guess + 1);
      if (rows.grown->capacity() > 0) ahead = std::min(ahead, std::max(row, rows.grown->capacity() / n));
    }
    const size_t grow = rows.grown != nullptr && ahead * n > rows.grown->size() ? 1 : 0;
    tal::run_context().run_parts(count + grow, [&](size_t q) {
      if (q < grow) rows.grow(ahead);
      else tal::convert_free_lines(b, parts[q - grow]);
    });
    lines.clear();
    for (size_t q = 0; q < count; ++q)
      for (const LineInfo& l : parts[q].lines) lines.push_back({&l, parts[q].values.data() + l.first});
    // The statements that these lines hold: values up to the count, then
    // the rest of the last line. A statement that needs a value that is not
    // plain or does not convert goes, with every later one, to the reference
    // reader, which gives its values or its diagnostic.
    found.clear();
    bool reference = false;
    size_t k = 0;
    while (row + found.size() < n && k < lines.size() && !reference) {
      size_t have = 0, j = k;
      for (; j < lines.size(); ++j) {
        const size_t need = n - have;
        const LineInfo& l = *lines[j].info;
        if (l.usable >= need) break;
        if (l.usable < l.values) {
          reference = true;
          break;
        }
        have += l.values;
      }
      if (reference || j == lines.size()) break;
      found.push_back({k, j, n - have});
      k = j + 1;
    }
    // Copied into V, eight rows per task so that no two tasks write the same
    // parts of a column.
    rows.resize(row + found.size());
    tal::for_shares((found.size() + 7) / 8, 1, [&](size_t first, size_t last) {
      for (size_t q = first * 8; q < std::min(found.size(), last * 8); ++q) {
        const Statement& f = found[q];
        double* out = rows.first(row + q);
        const size_t stride = rows.stride();
        for (size_t l = f.first; l <= f.last; ++l) {
          const size_t m = l == f.last ? f.from_last : lines[l].info->values;
          const double* v = lines[l].value;
          if (stride == 1) out = std::copy(v, v + m, out);
          else
            for (size_t t = 0; t < m; ++t, out += stride) *out = v[t];
        }
      }
    });
    row += found.size();
    if (!found.empty()) {
      const size_t next = lines[found.back().last].info->next;
      read_bytes += next - pos;
      view_.advance(next, static_cast<long>(found.back().last + 1));
    }
    if (reference || (view_.at_end() && row < n)) return row;
    if (row < n) {
      // The next statement goes on beyond the block, or the file has just
      // ended; a line longer than any reader holds goes to the reference.
      if (view_.line_too_long()) return row;
      if (!view_.fill() && found.empty()) return row;
    }
  }
  return row;
}

void FreeRows::read_rows(Rows& rows) {
  const size_t n = rows.n;
  size_t row = reference_ ? 0 : convert_rows(rows);
  if (row < n) hand_over();
  for (; row < n; ++row) {
    tal::FreeReader r(ref_);
    rows.resize(row + 1);
    double* v = rows.first(row);
    for (size_t j = 0; j < n; ++j) r.get(v[j * rows.stride()]);
  }
  rows.finish(row);
}

bool FreeRows::convert_moments(float& VP, std::span<float> CP) {
  const size_t count = CP.size() + 1;
  while (true) {
    size_t pos = view_.pos();
    long line = view_.line();
    Found f;
    const Scan s = scan(count, pos, line, f);
    if (s == Scan::NeedMore) {
      if (view_.line_too_long()) return false;
      if (!view_.fill() && !view_.eof()) return false;
      continue;
    }
    if (s == Scan::Reference) return false;
    std::vector<float> v(count);
    if (!convert(f, v.data(), count)) return false;
    VP = v[0];
    std::copy(v.begin() + 1, v.end(), CP.begin());
    view_.advance(f.end, f.lines_after - view_.line());
    return true;
  }
}

void FreeRows::read_moments(float& VP, std::span<float> CP) {
  if (!reference_ && convert_moments(VP, CP)) return;
  hand_over();
  tal::FreeReader r(ref_);
  r.get(VP);
  for (float& c : CP) r.get(c);
}

}  // namespace drumel

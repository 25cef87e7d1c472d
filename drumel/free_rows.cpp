#include "drumel/free_rows.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <string_view>

#include "common/input/free_lines.hpp"
#include "common/input/fields.hpp"
#include "common/input/growing.hpp"
#include "drumel/parallel.hpp"

namespace drumel {

FreeRows::FreeRows(tal::LineReader& reference, size_t block, size_t part)
    : ref_(reference), part_(std::max<size_t>(part, 1)) {
  file_ = std::fopen(ref_.name().c_str(), "rb");
  if (file_ == nullptr) {
    reference_ = true;
    return;
  }
  buf_.resize(std::max<size_t>(block, 1));
  for (long k = ref_.line_number(); k > 0;) {
    if (pos_ == end_ && !fill()) {
      reference_ = true;
      return;
    }
    const void* nl = std::memchr(buf_.data() + pos_, '\n', end_ - pos_);
    if (nl == nullptr) {
      pos_ = end_;
      continue;
    }
    pos_ = static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
    --k;
  }
  line_ = ref_.line_number();
}

bool FreeRows::line_too_long() const {
  const std::string_view rest(buf_.data() + pos_, end_ - pos_);
  const size_t nl = rest.rfind('\n');
  return !eof_ && rest.size() - (nl == std::string_view::npos ? 0 : nl + 1) > tal::LineReader::kMaxLine;
}

void FreeRows::finish() {
  if (reference_) {
    ref_.finish_reading();
    return;
  }
  tal::LeftOver rest(line_);
  long line = line_;
  while (true) {
    while (pos_ < end_) {
      const char* b = buf_.data() + pos_;
      const void* nl = std::memchr(b, '\n', end_ - pos_);
      if (nl == nullptr && !eof_) break;
      const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - b) : end_ - pos_;
      rest.line(++line, std::string_view(b, n));
      pos_ += n + (nl ? 1 : 0);
    }
    if (eof_ || (!fill() && pos_ == end_)) break;
  }
  rest.warn(ref_.name());
}

FreeRows::~FreeRows() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FreeRows::fill() {
  if (eof_ || file_ == nullptr) return false;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
  const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  if (got == 0) eof_ = true;
  end_ += got;
  return got > 0;
}

// Finds the statement of `count` values that starts at `pos` (after `line`
// lines): its values, then the rest of its last line.
FreeRows::Scan FreeRows::scan(size_t count, size_t& pos, long& line, Found& f) {
  f.begin = pos;
  f.first_line = line + 1;
  size_t have = 0;
  const char* b = buf_.data();
  while (have < count) {
    if (pos == end_ && eof_) return Scan::Reference;
    const void* nl = std::memchr(b + pos, '\n', end_ - pos);
    if (nl == nullptr && !eof_) return Scan::NeedMore;
    const size_t line_end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - b) : end_;
    if (line_end - pos > tal::LineReader::kMaxLine) return Scan::Reference;
    size_t content_end = line_end;
    if (content_end > pos && b[content_end - 1] == '\r') --content_end;
    for (size_t i = pos; i < content_end && have < count;) {
      if (b[i] == ' ') {
        ++i;
        continue;
      }
      for (; i < content_end && b[i] != ' '; ++i)
        if (tal::free_form_special(b[i])) return Scan::Reference;
      ++have;
    }
    ++line;
    pos = nl != nullptr ? line_end + 1 : end_;
  }
  f.end = pos;
  f.lines_after = line;
  return Scan::Found;
}

template <typename T>
bool FreeRows::convert(const Found& f, T* out, size_t count) const {
  const char* b = buf_.data();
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

void FreeRows::hand_over(long first_line) {
  reference_ = true;
  std::string skipped;
  while (ref_.line_number() < first_line - 1 && ref_.read(skipped) == tal::LineStatus::Ok) {
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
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

void FreeRows::read_rows(Rows& rows) {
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
  while (row < n && !reference_) {
    // The complete lines of the block, split into parts at line ends, each
    // part counted and converted by one task.
    const char* b = buf_.data();
    size_t complete = end_;
    if (!eof_) {
      const std::string_view rest(b + pos_, end_ - pos_);
      const size_t nl = rest.rfind('\n');
      complete = nl == std::string_view::npos ? pos_ : pos_ + nl + 1;
    }
    const size_t count = std::clamp<size_t>((complete - pos_) / part_, 1, 4 * tal::run_context().shares());
    if (parts.size() < count) parts.resize(count);
    size_t at = pos_;
    for (size_t q = 0; q < count; ++q) {
      parts[q].begin = at;
      size_t cut = q + 1 == count ? complete : pos_ + (complete - pos_) / count * (q + 1);
      if (cut < at) cut = at;
      if (cut < complete && cut > pos_) {
        const void* nl = std::memchr(b + cut - 1, '\n', complete - (cut - 1));
        cut = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - b) + 1 : complete;
      }
      parts[q].end = cut;
      at = cut;
    }
    // A growing matrix takes the memory of the rows that the block may hold
    // (twice the rows of as many bytes so far, or for the first block a row
    // per 2n bytes, its least) in a task of its own, while the text is
    // converted.
    const size_t bytes = complete - pos_;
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
      read_bytes += lines[found.back().last].info->next - pos_;
      pos_ = lines[found.back().last].info->next;
      line_ += static_cast<long>(found.back().last + 1);
    }
    if (reference || (eof_ && row < n && pos_ == end_)) {
      hand_over(line_ + 1);
    } else if (row < n) {
      // The next statement goes on beyond the block, or the file has just
      // ended; a line longer than any reader holds goes to the reference.
      if (line_too_long()) hand_over(line_ + 1);
      else if (!fill() && found.empty()) hand_over(line_ + 1);
    }
  }
  for (; row < n; ++row) {
    tal::FreeReader r(ref_);
    rows.resize(row + 1);
    double* v = rows.first(row);
    for (size_t j = 0; j < n; ++j) r.get(v[j * rows.stride()]);
  }
  rows.finish(row);
}

void FreeRows::read_moments(float& VP, std::span<float> CP) {
  const size_t count = CP.size() + 1;
  while (!reference_) {
    size_t pos = pos_;
    long line = line_;
    Found f;
    const Scan s = scan(count, pos, line, f);
    if (s == Scan::NeedMore) {
      if (line_too_long()) {
        hand_over(line_ + 1);
        break;
      }
      fill();
      continue;
    }
    if (s == Scan::Reference) {
      hand_over(line_ + 1);
      break;
    }
    std::vector<float> v(count);
    if (!convert(f, v.data(), count)) {
      hand_over(f.first_line);
      break;
    }
    VP = v[0];
    std::copy(v.begin() + 1, v.end(), CP.begin());
    pos_ = f.end;
    line_ = f.lines_after;
    return;
  }
  tal::FreeReader r(ref_);
  r.get(VP);
  for (float& c : CP) r.get(c);
}

}  // namespace drumel

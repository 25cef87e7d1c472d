#include "drumel/free_rows.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/input/fields.hpp"
#include "common/input/growing.hpp"
#include "drumel/parallel.hpp"

namespace drumel {

namespace {

// Characters that give a statement a meaning beyond a list of values.
bool special(char c) { return c == ',' || c == '/' || c == '*'; }

}  // namespace

FreeRows::FreeRows(tal::LineReader& reference, size_t block) : ref_(reference) {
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
        if (special(b[i])) return Scan::Reference;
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
bool FreeRows::convert(const Found& f, T* out, size_t count, size_t stride) const {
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
    if (stop > i && !tal::convert_real(std::string_view(b + i, stop - i), 0, out[stride * k++], why)) return false;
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

// A line of the block: its bytes without the line end, the number of its
// values (runs of non-blank characters) and how many of them come before the
// first one that holds a comma, slash or asterisk.
struct LineInfo {
  size_t begin = 0, end = 0, next = 0;  // next: the start of the following line
  size_t values = 0, plain = 0;
  bool too_long = false;  // counts as a value of a form for the reference reader
};

void count_values(const char* b, LineInfo& l) {
  if (l.too_long) {
    l.values = 1;
    l.plain = 0;
    return;
  }
  bool special_seen = false;
  for (size_t i = l.begin; i < l.end;) {
    if (b[i] == ' ') {
      ++i;
      continue;
    }
    bool has_special = false;
    for (; i < l.end && b[i] != ' '; ++i) has_special |= special(b[i]);
    ++l.values;
    special_seen |= has_special;
    if (!special_seen) ++l.plain;
  }
}

}  // namespace

void FreeRows::Rows::resize(size_t rows) {
  if (grown != nullptr) {
    grown->resize(rows * n);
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
  Rows rows{{}, &V, n};
  read_rows(rows);
  tal::transpose_square(V, n);
}

void FreeRows::read_rows(Rows& rows) {
  const size_t n = rows.n;
  size_t row = 0;
  std::vector<LineInfo> lines;
  std::vector<Found> found;
  std::vector<char> ok;
  while (row < n && !reference_) {
    // The complete lines of the block, and their values counted in parallel.
    lines.clear();
    const char* b = buf_.data();
    for (size_t p = pos_; p < end_;) {
      const void* nl = std::memchr(b + p, '\n', end_ - p);
      if (nl == nullptr && !eof_) break;
      LineInfo l;
      l.begin = p;
      l.end = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - b) : end_;
      l.next = nl != nullptr ? l.end + 1 : end_;
      if (l.end > l.begin && b[l.end - 1] == '\r') --l.end;
      // A line longer than a line reader holds: the reference reader's.
      l.too_long = l.end - l.begin > tal::LineReader::kMaxLine;
      lines.push_back(l);
      p = l.next;
    }
    parallel_for(lines.size(), 4096, [&](size_t first, size_t last) {
      for (size_t k = first; k < last; ++k) count_values(b, lines[k]);
    });
    // The statements that these lines hold: values up to the count, then
    // the rest of the last line.
    found.clear();
    bool reference = false;
    size_t k = 0;
    long line = line_;
    while (row + found.size() < n && k < lines.size() && !reference) {
      Found f;
      f.begin = lines[k].begin;
      f.first_line = line + 1;
      size_t have = 0, j = k;
      for (; j < lines.size(); ++j) {
        const size_t need = n - have;
        if (lines[j].plain >= need) break;
        if (lines[j].plain < lines[j].values) {
          reference = true;
          break;
        }
        have += lines[j].values;
      }
      if (reference || j == lines.size()) break;
      f.end = lines[j].next;
      line += static_cast<long>(j - k + 1);
      f.lines_after = line;
      found.push_back(f);
      k = j + 1;
    }
    // Converted straight into V, eight rows per task so that no two tasks
    // write the same parts of a column.
    ok.assign(found.size(), 0);
    rows.resize(row + found.size());
    parallel_for((found.size() + 7) / 8, 1, [&](size_t first, size_t last) {
      for (size_t q = first * 8; q < std::min(found.size(), last * 8); ++q)
        ok[q] = convert(found[q], rows.first(row + q), n, rows.stride());
    });
    size_t good = 0;
    while (good < found.size() && ok[good]) ++good;
    // The rows after a failed one go back to their value before the read.
    rows.resize(row + good);
    row += good;
    if (good > 0) {
      pos_ = found[good - 1].end;
      line_ = found[good - 1].lines_after;
    }
    if (good < found.size()) {
      hand_over(found[good].first_line);
    } else if (reference || (eof_ && row < n && pos_ == end_)) {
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
    if (!convert(f, v.data(), count, 1)) {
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

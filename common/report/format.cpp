/*
 * Turns values into text lines by walking a layout. Each value put takes the next data item,
 * checks that its kind fits, reserves columns through field() and lets an edit function fill them.
 * Two positions are kept: pos_, where the next character goes, and size_, how much of the line is
 * filled. A skip moves only pos_, so its blanks appear only once something is written after it. A
 * finished line goes to the unit and both positions return to zero.
 */
#include "common/report/format.hpp"

#include <cstring>
#include <stdexcept>

#include "common/report/edit.hpp"

namespace tal {

FormatWriter::FormatWriter(OutputUnit& unit, const Layout& layout)
    : unit_(unit), layout_(layout), cursor_(layout), line_(inline_line_) {}

FormatWriter::~FormatWriter() noexcept(false) {
  // The count differs from the one taken at construction only when an exception started since is
  // unwinding; a writer created during an earlier unwinding still finishes.
  if (!finished_ && std::uncaught_exceptions() == uncaught_) finish();
}

void FormatWriter::grow(size_t need) {
  // Doubling from 512, a need of 1300 gives 2048.
  size_t capacity = capacity_;
  while (capacity < need) capacity *= 2;
  std::unique_ptr<char[]> longer(new char[capacity]);
  // Copy before the move below: line_ may point into the old long_line_, which that move frees.
  std::memcpy(longer.get(), line_, size_);
  long_line_ = std::move(longer);
  line_ = long_line_.get();
  capacity_ = capacity;
}

inline char* FormatWriter::field(size_t n) {
  if (pos_ + n > capacity_) grow(pos_ + n);
  if (pos_ > size_) {
    // Mostly the blank of a 1X: no call for a short run.
    const size_t gap = pos_ - size_;
    // The 16 blanks may run past pos_, hence the capacity test; the surplus lies beyond the gap,
    // where the caller's n characters go or size_ excludes it.
    if (gap <= 16 && size_ + 16 <= capacity_) std::memcpy(line_ + size_, "                ", 16);
    else std::memset(line_ + size_, ' ', gap);
  }
  char* at = line_ + pos_;
  size_ = pos_ + n;
  pos_ = size_;
  wrote_ = true;
  return at;
}

void FormatWriter::text(std::string_view s) {
  char* at = field(s.size());
  // An empty view may hold a null pointer, which memcpy must not get; field() has still made any
  // pending skip real.
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
}

void FormatWriter::end_line() {
  if (!wrote_ && pos_ > 0 && layout_.only_skips()) {
    // A line of skips only: its blanks are the line.
    field(0);
  }
  unit_.put_line(std::string_view(line_, size_));
  size_ = 0;
  pos_ = 0;
  wrote_ = false;
}

const LayoutItem* FormatWriter::advance(bool values_left) {
  while (const LayoutItem* it = cursor_.next()) {
    switch (it->op) {
      case Op::Text:
        text(it->text);
        break;
      case Op::X:
        pos_ += static_cast<size_t>(it->w);
        break;
      case Op::Slash:
        end_line();
        break;
      case Op::Scale:
        scale_ = it->n;
        break;
      case Op::Colon:
        // The colon stops the statement only when no value is waiting; otherwise it has no effect.
        if (!values_left) return nullptr;
        break;
      default:
        return it;
    }
  }
  return nullptr;
}

inline const LayoutItem& FormatWriter::next_data_item() {
  if (!finished_) {
    size_t skip = 0;
    bool at_end = false;
    const LayoutItem* it = cursor_.next_data(skip, at_end);
    // For 3I4 and a fourth value, this ends the line after three fields and the value opens the
    // next one.
    if (at_end) {
      // Values remain at the end of the layout: the line ends and the
      // layout reverts.
      pos_ += skip;
      end_line();
      cursor_.revert();
      skip = 0;
      it = cursor_.next_data(skip, at_end);
    }
    if (it) {
      pos_ += skip;
      return *it;
    }
  }
  return next_data_item_slow();
}

const LayoutItem& FormatWriter::next_data_item_slow() {
  if (finished_) throw std::logic_error("write to a finished statement");
  if (const LayoutItem* it = advance(true)) return *it;
  end_line();
  cursor_.revert();
  // One retry is enough: if a pass from the reversion point meets no data item, further passes
  // would emit lines forever, so it throws.
  if (const LayoutItem* it = advance(true)) return *it;
  throw std::logic_error("layout \"" + layout_.text() + "\" has no item for a value");
}

void FormatWriter::put(std::int32_t v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::I) throw std::logic_error("integer for a non-I item in \"" + layout_.text() + "\"");
  edit_I_into(field(static_cast<size_t>(it.w)), v, it.w);
}

void FormatWriter::put(double v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::G) throw std::logic_error("real for a non-G item in \"" + layout_.text() + "\"");
  edit_G_into(field(static_cast<size_t>(it.w)), v, it.w, it.d, scale_);
}

void FormatWriter::put(float v) { put(static_cast<double>(v)); }

// A text in a Gw.d field is edited as in Aw.
void FormatWriter::put(std::string_view v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::A && it.op != Op::G) throw std::logic_error("text for a non-A item in \"" + layout_.text() + "\"");
  // The width is computed first because width 0 means the text's own length.
  edit_A_into(field(edit_A_width(v, it.w)), v, it.w);
}

void FormatWriter::put(const Value& v) {
  std::visit([this](const auto& x) { put(x); }, v);
}

void FormatWriter::finish() {
  if (finished_) return;
  // Literal text after the last value is still written, up to the next data item or colon.
  advance(false);
  end_line();
  finished_ = true;
}

void write(OutputUnit& unit, const Layout& layout, std::initializer_list<Value> values) {
  write(unit, layout, std::span<const Value>(values.begin(), values.size()));
}

void write(OutputUnit& unit, const Layout& layout, std::span<const Value> values) {
  FormatWriter w(unit, layout);
  for (const Value& v : values) w.put(v);
  w.finish();
}

void write_list(OutputUnit& unit, std::initializer_list<std::string_view> texts) {
  char short_line[256];
  // Starts at 1 for the leading blank, so "a" and "b" give 3 and an empty list writes one blank.
  size_t n = 1;
  for (std::string_view t : texts) n += t.size();
  std::unique_ptr<char[]> long_line;
  char* line = short_line;
  if (n > sizeof short_line) {
    long_line.reset(new char[n]);
    line = long_line.get();
  }
  line[0] = ' ';
  size_t at = 1;
  for (std::string_view t : texts) {
    if (!t.empty()) std::memcpy(line + at, t.data(), t.size());
    at += t.size();
  }
  unit.put_line(std::string_view(line, n));
}

}  // namespace tal

#include "common/report/format.hpp"

#include <stdexcept>

#include "common/report/edit.hpp"

namespace tal {

FormatWriter::FormatWriter(OutputUnit& unit, const Layout& layout)
    : unit_(unit), layout_(layout), cursor_(layout) {}

FormatWriter::~FormatWriter() {
  if (!finished_) finish();
}

void FormatWriter::text(std::string_view s) {
  if (pos_ > line_.size()) line_.append(pos_ - line_.size(), ' ');
  line_.append(s);
  pos_ = line_.size();
  wrote_ = true;
}

void FormatWriter::end_line() {
  if (!wrote_ && pos_ > 0 && layout_.only_skips()) line_.assign(pos_, ' ');
  unit_.put_line(line_);
  line_.clear();
  pos_ = 0;
  wrote_ = false;
}

const LayoutItem* FormatWriter::advance(bool values_left) {
  while (const LayoutItem* it = cursor_.next()) {
    switch (it->op) {
      case Op::Text: text(it->text); break;
      case Op::X: pos_ += static_cast<size_t>(it->w); break;
      case Op::Slash: end_line(); break;
      case Op::Scale: scale_ = it->n; break;
      case Op::Colon:
        if (!values_left) return nullptr;
        break;
      default: return it;
    }
  }
  return nullptr;
}

const LayoutItem& FormatWriter::next_data_item() {
  if (finished_) throw std::logic_error("write to a finished statement");
  if (const LayoutItem* it = advance(true)) return *it;
  end_line();
  cursor_.revert();
  if (const LayoutItem* it = advance(true)) return *it;
  throw std::logic_error("layout \"" + layout_.text() + "\" has no item for a value");
}

void FormatWriter::put(std::int32_t v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::I) throw std::logic_error("integer for a non-I item in \"" + layout_.text() + "\"");
  text(edit_I(v, it.w));
}

void FormatWriter::put(double v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::G) throw std::logic_error("real for a non-G item in \"" + layout_.text() + "\"");
  text(edit_G(v, it.w, it.d, scale_));
}

void FormatWriter::put(float v) { put(static_cast<double>(v)); }

void FormatWriter::put(std::string_view v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::A) throw std::logic_error("text for a non-A item in \"" + layout_.text() + "\"");
  text(edit_A(v, it.w));
}

void FormatWriter::put(const Value& v) {
  std::visit([this](const auto& x) { put(x); }, v);
}

void FormatWriter::finish() {
  if (finished_) return;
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
  std::string line = " ";
  for (std::string_view t : texts) line.append(t);
  unit.put_line(line);
}

}  // namespace tal

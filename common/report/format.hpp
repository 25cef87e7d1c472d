#pragma once
// Writing lines through a layout. Every line a program writes, to a report,
// a data file or the console, goes through FormatWriter.
//
// Data items take the values in order. When the values run out, processing
// goes on through text, X and / up to the next data item or ":", and stops
// there. When the layout is exhausted and values remain, the line ends and
// processing resumes at the reversion point. The scale factor is kept across
// reversion. A trailing nX adds nothing to a line, except in a layout that is
// nothing but skips (the layout 1X alone writes a line holding one blank).
//
// A line is composed in the writer's own buffer, which lives on the stack for
// lines of ordinary length, so that writing allocates nothing per field or
// per line; the finished line goes to the unit in one piece.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "common/report/layout.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

using Value = std::variant<std::int32_t, float, double, std::string_view>;

class FormatWriter {
 public:
  FormatWriter(OutputUnit& unit, const Layout& layout);
  // Finishes the statement, and a failure of that is thrown as from
  // finish(); while an exception leaves the statement, nothing more is
  // written (a second exception would end the process).
  ~FormatWriter() noexcept(false);
  FormatWriter(const FormatWriter&) = delete;
  FormatWriter& operator=(const FormatWriter&) = delete;

  void put(std::int32_t v);
  void put(float v);
  void put(double v);
  void put(std::string_view v);
  void put(const Value& v);
  // Ends the statement; called by the destructor if not called before.
  void finish();

 private:
  const LayoutItem& next_data_item();
  // next_data_item when the quick step does not apply.
  const LayoutItem& next_data_item_slow();
  // Processes non-data items; returns the data item reached, or nullptr at
  // ":" (when `values_left` is false) or at the end of the layout.
  const LayoutItem* advance(bool values_left);
  // Room for n characters at the current position (blanks up to it first);
  // the caller fills them and the position moves past them.
  char* field(size_t n);
  void text(std::string_view s);
  void end_line();
  void grow(size_t need);

  static constexpr size_t kInlineLine = 512;

  OutputUnit& unit_;
  const Layout& layout_;
  LayoutCursor cursor_;
  char* line_;
  size_t capacity_ = kInlineLine;
  size_t size_ = 0;
  std::unique_ptr<char[]> long_line_;
  size_t pos_ = 0;
  bool wrote_ = false;
  int scale_ = 0;
  bool finished_ = false;
  int uncaught_ = std::uncaught_exceptions();
  char inline_line_[kInlineLine];
};

// One write statement.
void write(OutputUnit& unit, const Layout& layout, std::initializer_list<Value> values);
void write(OutputUnit& unit, const Layout& layout, std::span<const Value> values);
// A list-directed write of character values: a blank, then the texts.
void write_list(OutputUnit& unit, std::initializer_list<std::string_view> texts);

}  // namespace tal

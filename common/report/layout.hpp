#pragma once
// The layout notation, parsed once from text that reads like the layout it
// implements, for example
//
//   Layout kRow(R"(3X,2(I3,2X,A,1X,G11.5,3X))");
//
// Items: "text" or 'text' (a doubled quote stands for one), Iw, Fw.d, Gw.d,
// kP (also written before the next item, as in 1PG12.5), A, Aw, nX, /, :,
// n( ... ) and ( ... ). A repeat count n may stand before I, F, G, A and /.
// Groups nest at most kMaxLayoutDepth deep (a repeated item counts as one).
// Commas separate items; around / and : they may be left out. Blanks outside
// quotes are ignored.

#include <string>
#include <string_view>
#include <vector>

namespace tal {

inline constexpr int kMaxLayoutDepth = 16;

enum class Op { Text, I, F, G, A, X, Slash, Colon, Scale, Open, Close };

inline bool is_data(Op op) { return op == Op::I || op == Op::F || op == Op::G || op == Op::A; }

struct LayoutItem {
  Op op = Op::Text;
  int w = 0;              // field width (I, F, G, Aw; 0 for A), column count (X)
  int d = 0;              // digits (F, G)
  int n = 1;              // repeat count (Open), scale factor (Scale)
  int partner = -1;       // index of the matching Open or Close
  bool implicit = false;  // an Open/Close made for a repeated single item
  std::string text;       // Text
};

class Layout {
 public:
  // Throws std::invalid_argument for a malformed layout: layouts are part of
  // the program, so this is a programming error, found by the tests.
  explicit Layout(std::string_view text);

  const std::vector<LayoutItem>& items() const { return items_; }
  // Where processing resumes when the layout is exhausted and values remain:
  // the last top-level parenthesised group, or the first item.
  size_t reversion_point() const { return reversion_; }
  bool has_data_after_reversion() const { return data_after_reversion_; }
  // The layout is nothing but skips, such as 1X alone.
  bool only_skips() const { return only_skips_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::vector<LayoutItem> items_;
  size_t reversion_ = 0;
  bool data_after_reversion_ = false;
  bool only_skips_ = false;
};

// Walks the items of a layout, entering and repeating groups. Shared by the
// writer and the field reader; it allocates nothing.
class LayoutCursor {
 public:
  explicit LayoutCursor(const Layout& layout) : layout_(layout) {}
  // The next item that is not a group parenthesis, or nullptr at the end of
  // the layout.
  const LayoutItem* next();
  // The next item when it is a data item, after nothing but X items and the
  // entry, end and one repeat of groups: returns it and adds the X widths to
  // `skip`. When those lead to the end of the layout instead, the cursor
  // stands there, `at_end` is set and the widths are added. Otherwise
  // nullptr, and the cursor has not moved. The quick step between the fields
  // of a row.
  const LayoutItem* next_data(size_t& skip, bool& at_end);
  // Format reversion: continue at the reversion point.
  void revert();

 private:
  struct Level {
    size_t open;
    int remaining;
  };
  const Layout& layout_;
  size_t pos_ = 0;
  int depth_ = 0;
  Level stack_[kMaxLayoutDepth];
};

inline const LayoutItem* LayoutCursor::next() {
  const auto& items = layout_.items();
  while (pos_ < items.size()) {
    const LayoutItem& it = items[pos_];
    if (it.op == Op::Open) {
      stack_[depth_++] = {pos_, it.n};
      ++pos_;
      continue;
    }
    if (it.op == Op::Close) {
      Level& top = stack_[depth_ - 1];
      if (--top.remaining > 0) {
        pos_ = top.open + 1;
      } else {
        --depth_;
        ++pos_;
      }
      continue;
    }
    ++pos_;
    return &it;
  }
  return nullptr;
}

inline const LayoutItem* LayoutCursor::next_data(size_t& skip, bool& at_end) {
  const auto& items = layout_.items();
  size_t p = pos_;
  int depth = depth_;
  // A group repeated on the way changes its count, given back when the step
  // gives up; one repeat at most. Groups entered go above the stack's top.
  int repeated = -1;
  size_t x = 0;
  for (; p < items.size(); ++p) {
    const LayoutItem& it = items[p];
    if (it.op == Op::X) {
      x += static_cast<size_t>(it.w);
    } else if (it.op == Op::Open) {
      // A group entered after one has ended would take that one's place on
      // the stack, which a step that gives up must leave as it was.
      if (depth < depth_) break;
      stack_[depth++] = {p, it.n};
    } else if (it.op == Op::Close) {
      Level& top = stack_[depth - 1];
      if (top.remaining > 1) {
        if (repeated >= 0) break;
        repeated = depth - 1;
        --top.remaining;
        p = top.open;  // the loop's ++p enters the group again
      } else {
        --depth;
      }
    } else {
      if (!is_data(it.op)) break;
      pos_ = p + 1;
      depth_ = depth;
      skip += x;
      return &it;
    }
  }
  if (p >= items.size()) {
    pos_ = p;
    depth_ = depth;
    skip += x;
    at_end = true;
    return nullptr;
  }
  if (repeated >= 0) ++stack_[repeated].remaining;
  return nullptr;
}

// The layout that writes the records `reading` reads: every Fw.d item becomes
// Gw.digits in the same columns, with fewer digits where w columns hold fewer
// (w - 7: a sign, "0.", the digits and an exponent of four); everything else
// stays as it is. Writers of
// data sets (the case generators) take the readers' layouts through it, so
// that a width cannot differ between the two.
std::string writing_layout(std::string_view reading, int digits);

}  // namespace tal

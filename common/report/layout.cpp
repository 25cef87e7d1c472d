/*
 * Turns layout text into a flat list of items and rewrites such text for output. A recursive
 * descent parser appends items in reading order, with a group stored as an Open and a Close entry
 * that hold each other's index. The Layout constructor then scans the finished list for the
 * nesting depth and the reversion point, and LayoutCursor steps through that list by index. Text
 * the parser cannot read ends in an exception, so a Layout that exists has been parsed to its end.
 */
#include "common/report/layout.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tal {

namespace {

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::vector<LayoutItem> parse() {
    list(0);
    skip_blanks();
    // list(0) also returns at a ')' that closes no group, so this check is what rejects a stray
    // one.
    if (i_ != s_.size()) fail("unexpected character");
    return std::move(items_);
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::invalid_argument(std::string("layout \"") + std::string(s_) + "\": " + what + " at offset " +
                                std::to_string(i_));
  }

  void skip_blanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  char peek() {
    skip_blanks();
    return i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : '\0';
  }
  bool digit_next() { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
  int number() {
    skip_blanks();
    if (!std::isdigit(static_cast<unsigned char>(i_ < s_.size() ? s_[i_] : 'x'))) fail("number expected");
    int v = 0;
    while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      v = v * 10 + (s_[i_] - '0');
      ++i_;
    }
    return v;
  }

  // list := item { , item }, up to ')' or the end. Commas only separate
  // items, so they may be left out where nothing is ambiguous (1PG12.5, //).
  void list(int depth) {
    // item() consumes at least one character or throws, so the loop cannot stand still.
    while (true) {
      char c = peek();
      if (c == '\0' || c == ')') return;
      if (c == ',') {
        ++i_;
        continue;
      }
      item(depth);
    }
  }

  void push(LayoutItem it) { items_.push_back(std::move(it)); }

  // A count above 1 becomes a group marked implicit: 3I5 at index 0 gives Open (n 3, partner 2),
  // I, Close (partner 0). A count of 1 adds the bare item.
  void repeated(int n, LayoutItem it) {
    if (n == 1) {
      push(std::move(it));
      return;
    }
    // Kept as an index, since later pushes may move the vector's storage.
    size_t open = items_.size();
    LayoutItem o;
    o.op = Op::Open;
    o.n = n;
    o.implicit = true;
    push(o);
    push(std::move(it));
    LayoutItem c;
    c.op = Op::Close;
    c.partner = static_cast<int>(open);
    c.implicit = true;
    items_[open].partner = static_cast<int>(items_.size());
    push(c);
  }

  void item(int depth) {
    char c = peek();
    if (c == '"' || c == '\'') {
      char q = s_[i_++];
      LayoutItem t;
      t.op = Op::Text;
      while (true) {
        if (i_ >= s_.size()) fail("unclosed text");
        if (s_[i_] == q) {
          // A doubled quote adds one quote and the text goes on: 'it''s' gives it's.
          if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
            t.text += q;
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        t.text += s_[i_++];
      }
      push(std::move(t));
      return;
    }
    if (c == ':') {
      ++i_;
      LayoutItem t;
      t.op = Op::Colon;
      push(t);
      return;
    }
    bool has_count = digit_next();
    int n = has_count ? number() : 1;
    if (has_count && n < 1) fail("count must be positive");
    c = peek();
    // Steps over the item letter, even at the end of the text; the default case steps back so that
    // the offset reported is that of the offending character.
    ++i_;
    LayoutItem t;
    switch (c) {
      case '(': {
        size_t open = items_.size();
        t.op = Op::Open;
        t.n = n;
        push(t);
        list(depth + 1);
        if (peek() != ')') fail("')' expected");
        ++i_;
        LayoutItem close;
        close.op = Op::Close;
        close.partner = static_cast<int>(open);
        items_[open].partner = static_cast<int>(items_.size());
        push(close);
        return;
      }
      case '/':
        for (int k = 0; k < n; ++k) {
          t.op = Op::Slash;
          push(t);
        }
        return;
      case 'X':
        if (!has_count) fail("X needs a count");
        t.op = Op::X;
        t.w = n;
        push(t);
        return;
      // The factor is an item of its own: 1PG12.5 gives Scale with n 1, and the next pass of
      // list() reads G with w 12 and d 5.
      case 'P':
        if (!has_count) fail("P needs a scale factor");
        t.op = Op::Scale;
        t.n = n;
        push(t);
        return;
      case 'I':
        t.op = Op::I;
        t.w = number();
        if (t.w < 1) fail("width must be positive");
        repeated(n, t);
        return;
      case 'F':
      case 'G':
        t.op = c == 'F' ? Op::F : Op::G;
        t.w = number();
        if (peek() != '.') fail("'.' expected");
        ++i_;
        t.d = number();
        if (t.w < 1 || (t.op == Op::G && t.d < 1)) fail("bad width or digits");
        repeated(n, t);
        return;
      case 'A':
        t.op = Op::A;
        // Digits after A are its width, so A,3X needs its comma: A3X reads as A3 and then fails on
        // an X without a count.
        t.w = digit_next() ? number() : 0;
        repeated(n, t);
        return;
      default:
        --i_;
        fail("unknown item");
    }
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<LayoutItem> items_;
};

}  // namespace

Layout::Layout(std::string_view text) : text_(text) {
  items_ = Parser(text).parse();
  int depth = 0;
  for (size_t k = 0; k < items_.size(); ++k) {
    const LayoutItem& it = items_[k];
    if (it.op == Op::Open) {
      // A later group overwrites an earlier one, so the last wins: 1X,2(I3),/,(I5) gives index 5.
      if (depth == 0 && !it.implicit) reversion_ = k;
      // LayoutCursor pushes onto a stack of kMaxLayoutDepth levels without a bounds check, so this
      // limit must not exceed that size.
      if (++depth > kMaxLayoutDepth) throw std::invalid_argument("layout \"" + text_ + "\": groups nested too deep");
    } else if (it.op == Op::Close) {
      --depth;
    }
  }
  for (size_t k = reversion_; k < items_.size(); ++k)
    if (is_data(items_[k].op)) data_after_reversion_ = true;
  only_skips_ = !items_.empty();
  for (const LayoutItem& it : items_)
    if (it.op != Op::X && it.op != Op::Open && it.op != Op::Close) only_skips_ = false;
}

// With 7 digits, 2F10.4 becomes 2G10.3, as 10 - 7 leaves room for three. At least one digit is
// kept, however narrow the field.
std::string writing_layout(std::string_view reading, int digits) {
  std::string out;
  char quote = 0;
  for (size_t k = 0; k < reading.size(); ++k) {
    const char c = reading[k];
    if (quote != 0) {
      // A doubled quote closes the text and reopens it at once, so an F inside quotes is still
      // copied unchanged.
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c != 'F' && c != 'f') {
      out += c;
      continue;
    }
    // Fw.d: the width kept, the digits replaced.
    out += 'G';
    size_t e = k + 1;
    int w = 0;
    for (; e < reading.size() && reading[e] >= '0' && reading[e] <= '9'; ++e) {
      out += reading[e];
      w = w * 10 + (reading[e] - '0');
    }
    out += '.' + std::to_string(std::max(1, std::min(digits, w - 7)));
    // Leaves k on the last character consumed, because the loop's ++k follows; the old point and
    // digits are skipped next.
    k = e - 1;
    if (e < reading.size() && reading[e] == '.')
      for (k = e; k + 1 < reading.size() && reading[k + 1] >= '0' && reading[k + 1] <= '9';) ++k;
  }
  return out;
}

// With no data item from the reversion point on, a caller holding a value would circle the layout
// for ever, hence the exception. The depth returns to 0 because the reversion point lies outside
// any group.
void LayoutCursor::revert() {
  if (!layout_.has_data_after_reversion())
    throw std::logic_error("layout \"" + layout_.text() + "\" has values left but no item for them");
  depth_ = 0;
  pos_ = layout_.reversion_point();
}

}  // namespace tal

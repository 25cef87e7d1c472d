/*
 * Turns the text of fixed-column and free-form records into integers, reals and text, and throws a
 * FileError with line and columns for a value it cannot convert. FormatReader follows the items of
 * a layout and cuts a field of each item's width from the current line; FreeReader splits the line
 * at blanks, commas and slashes. Both pass numbers to convert_int and convert_real, and both keep
 * a current line and a position in it that must change together. Values come in the order of the
 * get calls, and a formatted statement ends with finish, called directly or by the destructor.
 */
#include "common/input/fields.hpp"

#include <cctype>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "common/input/powers_of_ten.hpp"
#include "common/runtime/errors.hpp"

namespace tal {

namespace {

std::string without_blanks(std::string_view field) {
  std::string s;
  s.reserve(field.size());
  for (char c : field)
    if (c != ' ') s.push_back(c);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A digit, later a blank, later a digit: one number of the field rules,
// which ignore the blank, but most likely a value moved by a blank.
bool digits_split(std::string_view field) {
  // A gap counts only after a digit, so " 12" and "12 " give false and "1 2" gives true.
  bool digit = false, gap = false;
  for (char c : field) {
    if (is_digit(c)) {
      if (gap) return true;
      digit = true;
    } else if (c == ' ' && digit) {
      gap = true;
    }
  }
  return false;
}

template <typename T>
std::string shown(T v) {
  if constexpr (std::is_integral_v<T>) {
    return std::to_string(v);
  } else {
    // std::to_chars writes the shortest text that reads back as the same value, which fits well
    // within 64 characters.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  }
}

const char* kind_name(const LayoutItem& it) {
  switch (it.op) {
    case Op::I:
      return "an integer";
    case Op::A:
      return "text";
    default:
      return "a real";
  }
}

// mantissa * 10**e when one double operation gives it correctly rounded
// (mantissa <= 2**53 and |e| <= 22: both operands exact). For a float the
// double is rounded once more, which is safe unless it lies within one unit
// of a point halfway between two floats, or outside the normal floats.
template <typename T>
bool exact_value(std::uint64_t mantissa, int e, T& out) {
  if (mantissa > (std::uint64_t{1} << 53) || e < -22 || e > 22) return false;
  double x = static_cast<double>(mantissa);
  // A negative power is a division because 0.1 has no exact double while 10 has: mantissa 15 with
  // e = -1 gives 15 / 10 = 1.5.
  if (e > 0) x *= kPow10[e];
  else if (e < 0) x /= kPow10[-e];
  if constexpr (std::is_same_v<T, double>) {
    out = x;
  } else {
    if (x != 0 && (x < 2 * static_cast<double>(std::numeric_limits<float>::min()) ||
                   x >= static_cast<double>(std::numeric_limits<float>::max())))
      return false;
    // A double has 52 fraction bits and a float 23, so rounding drops the low 29 bits, and the
    // halfway point is where they equal 2^28.
    constexpr std::uint64_t kLow = (std::uint64_t{1} << 29) - 1, kHalf = std::uint64_t{1} << 28;
    const std::uint64_t low = std::bit_cast<std::uint64_t>(x) & kLow;
    // Unsigned arithmetic makes this one test for low = kHalf - 1, kHalf or kHalf + 1: a smaller
    // low wraps round to a huge number and passes.
    if (low + 1 - kHalf <= 2) return false;
    out = static_cast<float>(x);
  }
  return true;
}

// The common field that std::from_chars reads as it stands: blanks only
// around it, a point (or no implied decimals), and an "e" exponent or none.
// Read in place; a value with few digits and a small exponent is formed
// exactly by one operation, any other by std::from_chars.
template <typename T>
bool convert_plain_real(std::string_view field, int d, T& out) {
  const char* p = field.data();
  const char* end = p + field.size();
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  // A blank field is left to convert_real_t, which makes it 0.
  if (p == end) return false;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The text for std::from_chars starts after the sign, since that function accepts no leading
  // plus; the sign is put back at the end.
  const char* const start = p;
  // Digits go into the mantissa from the first one that is not zero; past
  // 19 of them it is not used.
  std::uint64_t mantissa = 0;
  // For "0.00123" the mantissa is 123, significant is 3 and after_point is 5, which gives 123 *
  // 10^-5.
  int significant = 0, after_point = 0;
  size_t digits = 0;
  bool point = false;
  const char* q = p;
  while (p < end && *p == '0') ++p;
  for (; p < end && is_digit(*p); ++p, ++significant) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  digits = static_cast<size_t>(p - q);
  if (p < end && *p == '.') {
    point = true;
    q = ++p;
    // Zeros after the point may be skipped only while no other digit has come: in "1.05" the zero
    // must enter the mantissa, or 105 would become 15.
    if (significant == 0)
      while (p < end && *p == '0') ++p;
    for (; p < end && is_digit(*p); ++p, ++significant) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    after_point = static_cast<int>(p - q);
    digits += static_cast<size_t>(p - q);
  }
  // Digits without a point take d implied decimals, which only convert_real_t applies.
  if (digits == 0 || (!point && d != 0)) return false;
  int exponent = 0;
  if (p < end) {
    if (*p != 'e' && *p != 'E') return false;
    ++p;
    bool exp_negative = false;
    if (p < end && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
    if (p >= end) return false;
    for (; p < end; ++p) {
      if (!is_digit(*p)) return false;
      // The bound keeps a long run of exponent digits from overflowing the int.
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  T value{};
  // Nineteen digits fit in 64 bits, but more may have wrapped the mantissa, so the count is tested
  // before the mantissa is used. A zero skips exact_value and stays zero whatever its exponent.
  if (significant <= 19 && (mantissa == 0 || exact_value(mantissa, exponent - after_point, value))) {
    out = negative ? -value : value;
    return true;
  }
  auto r = std::from_chars(start, end, value);
  // A value out of range also returns false here, and convert_real_t then chooses between an error
  // and zero.
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = negative ? -value : value;
  return true;
}

template <typename T>
bool convert_real_t(std::string_view field, int d, T& out, std::string& why) {
  if (convert_plain_real(field, d, out)) return true;
  // This slower path takes what the quick one declines: blanks inside the number, implied
  // decimals, a D exponent, an exponent without a letter, and faulty fields, for which it words
  // the reason.
  const std::string s = without_blanks(field);
  if (s.empty()) {
    out = 0;
    return true;
  }
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string digits;  // all mantissa digits, the point removed
  int after_point = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (is_digit(c)) {
      digits.push_back(c);
      if (point) ++after_point;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) {
    why = "no digits in a real number";
    return false;
  }
  long long exponent = 0;
  if (i < s.size()) {
    char c = s[i];
    // A sign may start the exponent without a letter, so it is not stepped over here: "1.5-3"
    // reads as 1.5E-3.
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
    else if (c != '+' && c != '-') {
      why = std::string("the character '") + c + "' is not allowed in a real number";
      return false;
    }
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i >= s.size()) {
      why = "the exponent has no digits";
      return false;
    }
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) {
        why = std::string("the character '") + s[i] + "' is not allowed in an exponent";
        return false;
      }
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  // A written point overrides d. With d = 2, "123" becomes 123e-2 = 1.23, "123E1" becomes 123e-1 =
  // 12.3, and "1.5" stays 15e-1.
  exponent -= point ? after_point : d;

  size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    out = negative ? -T(0) : T(0);
    return true;
  }
  // The number is rewritten in a form std::from_chars accepts: "0.0250D2" has the digits 00250 and
  // the exponent 2 - 4 = -2, so the text is "250e-2", or 2.5.
  std::string text = digits.substr(first) + "e" + std::to_string(exponent);
  T value{};
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Decimal exponent of the leading digit decides between too large and too small.
    long long lead = static_cast<long long>(digits.size() - first) - 1 + exponent;
    if (lead > 0) {
      why = std::string("the value is outside the range of a ") +
            (sizeof(T) == sizeof(float) ? "real" : "double precision real");
      return false;
    }
    // A value too small is no error: "1E-999" arrives with lead = -999 and becomes zero, with its
    // sign kept below.
    value = 0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    why = "not a real number";
    return false;
  }
  out = negative ? -value : value;
  return true;
}

}  // namespace

bool convert_int(std::string_view field, std::int32_t& out, std::string& why) {
  // Blanks are skipped wherever they stand.
  const char* p = field.data();
  const char* const end = p + field.size();
  // Every step to a new character goes through this, so "- 1 2" reads as -12.
  const auto next = [&]() {
    while (p < end && *p == ' ') ++p;
    return p < end;
  };
  if (!next()) {
    out = 0;
    return true;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!next()) {
    why = "a sign without digits";
    return false;
  }
  long long v = 0;
  for (; next(); ++p) {
    if (!is_digit(*p)) {
      why = std::string("the character '") + *p + "' is not allowed in an integer";
      return false;
    }
    v = v * 10 + (*p - '0');
    // Stopping here keeps v from overflowing. 2147483648 itself goes on, because with a minus sign
    // it is the smallest 32-bit integer.
    if (v > 2147483648LL) break;
  }
  if (negative) v = -v;
  // After the early stop p still stands on a digit, so p < end marks the value as too large.
  if (p < end || v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) {
    // The rest is searched only to choose the message: "99999999999x" is not an integer,
    // "99999999999" is out of range.
    bool bad_char = false;
    for (const char* q = p; q < end; ++q) bad_char = bad_char || (*q != ' ' && !is_digit(*q));
    why = bad_char ? "not an integer" : "the value is outside the range of a 32-bit integer";
    return false;
  }
  out = static_cast<std::int32_t>(v);
  return true;
}

bool convert_real(std::string_view field, int d, float& out, std::string& why) {
  return convert_real_t(field, d, out, why);
}

bool convert_real(std::string_view field, int d, double& out, std::string& why) {
  return convert_real_t(field, d, out, why);
}

// ---------------------------------------------------------------- formatted

FormatReader::FormatReader(LineReader& in, const Layout& layout) : in_(in), layout_(layout), cursor_(layout) {
  // The statement takes a line even if no value is then read from it.
  line_ = in_.next("all values of the record are read");
}

FormatReader::~FormatReader() noexcept(false) {
  // During the unwinding of another exception finish is skipped, since a second exception leaving
  // the destructor would terminate the program.
  if (!finished_ && std::uncaught_exceptions() == 0) finish();
}

void FormatReader::fail(int first_col, std::string_view text, const std::string& why) const {
  throw FileError(tal::FileFailure::BadField, in_.name(), in_.line_number(), first_col,
                  first_col + static_cast<int>(text.size()) - 1, std::string(text), why);
}

// Carries out spacing and line changes up to the next item that takes a value; nullptr means the
// layout is used up. Spacing may move pos_ past the end of the line, which field allows for.
const LayoutItem* FormatReader::advance() {
  while (const LayoutItem* it = cursor_.next()) {
    switch (it->op) {
      case Op::X:
        pos_ += static_cast<size_t>(it->w);
        break;
      case Op::Slash:
        line_ = in_.next("all values of the record are read");
        pos_ = 0;
        break;
      case Op::I:
      case Op::F:
      case Op::G:
      case Op::A:
        return it;
      default:
        break;  // text, scale and colon mean nothing on input
    }
  }
  return nullptr;
}

const LayoutItem& FormatReader::next_data_item() {
  if (finished_) throw std::logic_error("read from a finished statement");
  if (const LayoutItem* it = advance()) return *it;
  // Values are still wanted but the layout is used up: it is taken up again on a new line. If
  // advance again finds no data item, the layout has none to offer, and the exception prevents an
  // endless search.
  cursor_.revert();
  line_ = in_.next("all values of the record are read");
  pos_ = 0;
  if (const LayoutItem* it = advance()) return *it;
  throw std::logic_error("layout \"" + layout_.text() + "\" has no item for a variable");
}

// The result may refer to padded_, so it holds only until the next call. The position moves by the
// full width even where the line is shorter.
std::string_view FormatReader::field(int w, int& first_col) {
  first_col = static_cast<int>(pos_) + 1;
  const size_t width = static_cast<size_t>(w);
  const size_t at = pos_;
  pos_ += width;
  if (pos_ <= line_.size()) return line_.substr(at, width);
  // The line is read as if padded with blanks.
  padded_.assign(width, ' ');
  // With 8 characters in the line, at = 5 and width 5, three characters are copied and two blanks
  // remain. The test matters because substr throws for a start beyond the end.
  if (at < line_.size()) padded_.replace(0, line_.size() - at, line_.substr(at));
  return padded_;
}

void FormatReader::get(std::int32_t& v) {
  const LayoutItem& it = next_data_item();
  // A variable that does not match its item is a mistake in the program and gives a logic_error;
  // bad text in the file gives a FileError through fail.
  if (it.op != Op::I) throw std::logic_error("integer variable for " + std::string(kind_name(it)));
  int col;
  std::string_view f = field(it.w, col);
  std::string why;
  if (!convert_int(f, v, why)) fail(col, f, why);
  // The value has been accepted and stays as read; this only warns.
  if (digits_split(f)) in_.warn_split_field(col, col + it.w - 1, f, shown(v));
}

template <typename T>
void FormatReader::get_real(T& v) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::F && it.op != Op::G) throw std::logic_error("real variable for " + std::string(kind_name(it)));
  int col;
  std::string_view f = field(it.w, col);
  std::string why;
  if (!convert_real(f, it.d, v, why)) fail(col, f, why);
  if (digits_split(f)) in_.warn_split_field(col, col + it.w - 1, f, shown(v));
}

void FormatReader::get(float& v) { get_real(v); }
void FormatReader::get(double& v) { get_real(v); }

void FormatReader::get(Chars c) {
  const LayoutItem& it = next_data_item();
  if (it.op != Op::A) throw std::logic_error("text variable for " + std::string(kind_name(it)));
  int col;
  const size_t len = c.len;
  // The string ends up with len characters in each case. For len = 4, width 0 takes four columns,
  // width 6 keeps the last four of six, and width 3 takes three and adds a blank.
  if (it.w == 0) {
    *c.s = std::string(field(static_cast<int>(len), col));
  } else if (static_cast<size_t>(it.w) >= len) {
    std::string_view f = field(it.w, col);
    *c.s = std::string(f.substr(f.size() - len));
  } else {
    *c.s = std::string(field(it.w, col));
    c.s->append(len - c.s->size(), ' ');
  }
}

void FormatReader::get(const Target& t) {
  std::visit(
      [this](auto x) {
        // Chars is passed on as it is; the other alternatives are pointers to the variables.
        if constexpr (std::is_same_v<decltype(x), Chars>) get(x);
        else get(*x);
      },
      t);
}

void FormatReader::finish() {
  if (finished_) return;
  // Set before advance, so that if advance throws, the destructor does not finish the statement a
  // second time.
  finished_ = true;
  // Spacing and slashes after the last value still take effect, so a closing slash moves on one
  // more line.
  advance();
}

void read(LineReader& in, const Layout& layout, std::initializer_list<Target> targets) {
  read(in, layout, std::span<const Target>(targets.begin(), targets.size()));
}

void read(LineReader& in, const Layout& layout, std::span<const Target> targets) {
  FormatReader r(in, layout);
  for (const Target& t : targets) r.get(t);
  r.finish();
}

// ---------------------------------------------------------------- free form

FreeReader::FreeReader(LineReader& in) : in_(in) { line_ = in_.next("all values are read"); }

void FreeReader::fail(const Token& t, const std::string& why) const {
  throw FileError(tal::FileFailure::BadFreeValue, in_.name(), t.line, t.first_col, t.last_col, std::string(t.text),
                  why);
}

void FreeReader::too_long() const {
  throw FileError(tal::FileFailure::LineTooLong, in_.name(), in_.line_number(),
                  "a free-form read reaches past the first " + std::to_string(LineReader::kMaxLine) +
                      " characters of the line, the most that is read of a line");
}

FreeReader::Token FreeReader::next_value() {
  // Repeats come first: after "3*1.5" has given its first 1.5, two more calls return it without
  // looking at the line.
  if (repeat_left_ > 0) {
    --repeat_left_;
    return repeated_;
  }
  // After a slash each remaining value is null and no further line is read.
  if (slash_) return Token{};
  while (true) {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    if (pos_ >= line_.size()) {
      // The end of a cut line is not the end of its data, so going on to the next line could
      // silently lose values.
      if (in_.truncated()) too_long();
      line_ = in_.next("all values are read");
      pos_ = 0;
      continue;
    }
    const char c = line_[pos_];
    if (c == ',') {
      ++pos_;
      // In "1,,2" the value 1 takes the first comma and the second gives the null value. The flag
      // stays set, so a third comma would give another.
      if (after_separator_comma_) return Token{};  // two commas: a null value
      after_separator_comma_ = true;
      continue;
    }
    if (c == '/') {
      slash_ = true;
      return Token{};
    }
    Token t;
    t.null = false;
    t.line = in_.line_number();
    t.first_col = static_cast<int>(pos_) + 1;
    const size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != ',' && line_[pos_] != '/') ++pos_;
    // A value that touches the end of a cut line may have lost its last characters.
    if (pos_ >= line_.size() && in_.truncated()) too_long();
    t.text = line_.substr(start, pos_ - start);
    t.last_col = static_cast<int>(pos_);
    after_separator_comma_ = false;
    // After a value, one comma (with blanks around it) is its separator.
    size_t p = pos_;
    while (p < line_.size() && line_[p] == ' ') ++p;
    pos_ = p;
    if (p < line_.size() && line_[p] == ',') {
      pos_ = p + 1;
      after_separator_comma_ = true;
    }
    size_t star = t.text.find('*');
    // Only plain digits before the star make a repeat count; "*5" or "2.5*3" stays one value and
    // fails in the conversion.
    if (star != std::string_view::npos && star > 0 && t.text.find_first_not_of("0123456789") == star) {
      std::int32_t r = 0;
      std::string why;
      if (!convert_int(t.text.substr(0, star), r, why) || r < 1) fail(t, "a repeat count must be a positive integer");
      Token v = t;
      v.text = t.text.substr(star + 1);
      // "3*" with nothing after the star stands for three null values.
      v.null = v.text.empty();
      repeated_ = v;
      // One of the r values is returned now.
      repeat_left_ = r - 1;
      return v;
    }
    return t;
  }
}

void FreeReader::get(std::int32_t& v) {
  Token t = next_value();
  // A null value leaves the variable as it was.
  if (t.null) return;
  std::string why;
  if (!convert_int(t.text, v, why)) fail(t, why);
}

void FreeReader::get(float& v) {
  Token t = next_value();
  if (t.null) return;
  std::string why;
  // No decimals are implied in free form: "15" is 15.
  if (!convert_real(t.text, 0, v, why)) fail(t, why);
}

void FreeReader::get(double& v) {
  Token t = next_value();
  if (t.null) return;
  std::string why;
  if (!convert_real(t.text, 0, v, why)) fail(t, why);
}

void FreeReader::get(const Target& t) {
  std::visit(
      [this](auto x) {
        if constexpr (std::is_same_v<decltype(x), Chars>) throw std::logic_error("free-form text is not read");
        else get(*x);
      },
      t);
}

void read_free(LineReader& in, std::initializer_list<Target> targets) {
  // There is no closing step: whatever is left of the line is dropped, as the next statement
  // starts by reading a new one.
  FreeReader r(in);
  for (const Target& t : targets) r.get(t);
}

}  // namespace tal

#pragma once
// Reading values: fixed fields through a layout, and free-form values.
//
// Iw: blanks ignored wherever they stand, an optional sign, digits; a blank
// field is 0; a value outside the 32-bit range fails.
// Fw.d and Gw.d: blanks ignored, an optional sign, digits with at most one
// point, and an optional exponent: "E" or "D" (either case) and an optionally
// signed integer, or a sign and an integer. Without a point the last d digits
// are the fraction. A blank field is 0. The value is converted once, straight
// to the precision of its variable; a value too large for it fails, one too
// small becomes zero (or a subnormal).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/input/line_reader.hpp"
#include "common/report/layout.hpp"

namespace tal {

// Field conversions. On failure they return false and say why in `why`.
bool convert_int(std::string_view field, std::int32_t& out, std::string& why);
bool convert_real(std::string_view field, int d, float& out, std::string& why);
bool convert_real(std::string_view field, int d, double& out, std::string& why);

// A character variable of fixed length, blank padded.
struct Chars {
  std::string* s;
  size_t len;
};

using Target = std::variant<std::int32_t*, float*, double*, Chars>;

// One formatted read statement. The first line is read when the statement
// starts (a statement with no variables still consumes one line).
class FormatReader {
 public:
  FormatReader(LineReader& in, const Layout& layout);
  ~FormatReader() noexcept(false);
  FormatReader(const FormatReader&) = delete;
  FormatReader& operator=(const FormatReader&) = delete;

  void get(std::int32_t& v);
  void get(float& v);
  void get(double& v);
  void get(Chars c);
  void get(const Target& t);
  // Ends the statement: goes on through X and / up to the next data item.
  void finish();

 private:
  const LayoutItem& next_data_item();
  const LayoutItem* advance();
  template <typename T>
  void get_real(T& v);
  std::string_view field(int w, int& first_col);
  [[noreturn]] void fail(int first_col, std::string_view text, const std::string& why) const;

  LineReader& in_;
  const Layout& layout_;
  LayoutCursor cursor_;
  std::string_view line_;  // the reader's current line
  std::string padded_;     // a field that runs past the end of its line
  size_t pos_ = 0;
  bool finished_ = false;
};

void read(LineReader& in, const Layout& layout, std::initializer_list<Target> targets);
void read(LineReader& in, const Layout& layout, std::span<const Target> targets);

// One free-form (list-directed) read statement: values separated by blanks,
// commas or line ends; r*c for r copies of c; a null value (two commas, or r*)
// leaves its variable unchanged; a slash ends the read and leaves the rest
// unchanged. The rest of the last line used is skipped.
class FreeReader {
 public:
  explicit FreeReader(LineReader& in);
  void get(std::int32_t& v);
  void get(float& v);
  void get(double& v);
  void get(const Target& t);

 private:
  struct Token {
    bool null = true;
    std::string_view text;  // within the current line
    int first_col = 0;
    int last_col = 0;
    long line = 0;
  };
  Token next_value();
  [[noreturn]] void fail(const Token& t, const std::string& why) const;
  [[noreturn]] void too_long() const;

  LineReader& in_;
  std::string_view line_;  // the reader's current line
  size_t pos_ = 0;
  bool after_separator_comma_ = true;  // the start of a read acts like a comma
  bool slash_ = false;
  int repeat_left_ = 0;
  Token repeated_;
};

void read_free(LineReader& in, std::initializer_list<Target> targets);

}  // namespace tal

#pragma once
// The one writer of the pictures' SVG text: elements with attributes, text
// content escaped for XML, numbers in a fixed short form, and the finished
// document put on disk under a temporary name in the target folder and then
// renamed, so that a failed run never leaves half a picture behind.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace plot {

// A number as it stands in an attribute: two decimals, no "-0.00".
std::string num(double v);

// Text made safe for XML character data and attribute values: the five
// markup characters become entities, control characters and bytes that do
// not form valid UTF-8 become "?".
std::string xml_text(std::string_view s);

// Number of characters (UTF-8 code points) the text shows.
size_t shown_length(std::string_view s);

using Attr = std::pair<std::string_view, std::string>;

class SvgWriter {
 public:
  SvgWriter(double width, double height);

  // <name a="v" .../>
  void empty(std::string_view name, std::initializer_list<Attr> attrs);
  // <name ...>
  void open(std::string_view name, std::initializer_list<Attr> attrs);
  void close(std::string_view name);
  // <text ...>escaped text</text>
  void text(std::initializer_list<Attr> attrs, std::string_view content);
  // A comment; "--" in it is broken up.
  void comment(std::string_view s);

  // The finished document.
  std::string finish();

 private:
  void start_tag(std::string_view name, std::initializer_list<Attr> attrs);
  std::string out_;
  int depth_ = 0;
};

}  // namespace plot

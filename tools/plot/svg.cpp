/*
 * Builds an SVG document as one growing string: the constructor writes the XML header and the root
 * element, the element calls append indented lines, and finish() closes what is still open and
 * hands the string over. The nesting depth is the only other state; it sets the indent and the
 * number of groups left to close. Attribute values and text pass through xml_text, which relies on
 * utf8_sequence to tell whole characters from broken bytes.
 */
#include "tools/plot/svg.hpp"

#include <cmath>
#include <cstdio>

namespace plot {

std::string num(double v) {
  // printf would write nan or inf here, which is no SVG number.
  if (!std::isfinite(v)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  if (s == "-0.00") s = "0.00";
  return s;
}

namespace {

// Length of the valid UTF-8 sequence that starts at s[i], or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  unsigned min = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  // The mask keeps the lead byte's payload: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. C3 BC gives 3,
  // then (3 << 6) | 0x3C = 0xFC.
  unsigned cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms (C0 AF decodes to 0x2F, below 0x80), values past the end of Unicode,
  // and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

}  // namespace

std::string xml_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t n = utf8_sequence(s, i);
    if (n == 0 || c < 0x20 || c == 0x7F) {
      out += '?';
      // A bad byte is skipped alone, so decoding resumes at the very next one.
      i += n == 0 ? 1 : n;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

size_t shown_length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t n = utf8_sequence(s, i);
    // Steps as xml_text does, so a bad byte counts as the one "?" it becomes.
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

SvgWriter::SvgWriter(double width, double height) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  out_ += " version=\"1.1\" width=\"" + num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) +
          " " + num(height) + "\">\n";
  depth_ = 1;
}

void SvgWriter::start_tag(std::string_view name, std::initializer_list<Attr> attrs) {
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
  out_ += '<';
  out_ += name;
  for (const auto& [key, value] : attrs) {
    out_ += ' ';
    out_ += key;
    out_ += "=\"";
    out_ += xml_text(value);
    out_ += '"';
  }
}

void SvgWriter::empty(std::string_view name, std::initializer_list<Attr> attrs) {
  start_tag(name, attrs);
  out_ += "/>\n";
}

void SvgWriter::open(std::string_view name, std::initializer_list<Attr> attrs) {
  start_tag(name, attrs);
  out_ += ">\n";
  ++depth_;
}

void SvgWriter::close(std::string_view name) {
  --depth_;
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
  out_ += "</";
  out_ += name;
  out_ += ">\n";
}

void SvgWriter::text(std::initializer_list<Attr> attrs, std::string_view content) {
  start_tag("text", attrs);
  out_ += '>';
  out_ += xml_text(content);
  out_ += "</text>\n";
}

void SvgWriter::comment(std::string_view s) {
  std::string c = xml_text(s);
  // XML forbids a double dash inside a comment. The search starts over after each change, so three
  // dashes are also fully separated, in two rounds.
  for (size_t p; (p = c.find("--")) != std::string::npos;) c.replace(p, 2, "- -");
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
  out_ += "<!-- " + c + " -->\n";
}

// Whatever is still open is closed as g, so other elements must be closed by the caller first. The
// text is moved out, so the writer is spent afterwards.
std::string SvgWriter::finish() {
  while (depth_ > 1) close("g");
  out_ += "</svg>\n";
  depth_ = 0;
  return std::move(out_);
}

}  // namespace plot

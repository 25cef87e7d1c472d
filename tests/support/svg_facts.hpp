#pragma once
// Reading back the SVG pictures of the tools in whole-run tests: the picture
// is parsed with a real XML parser (python3's xml.etree, through
// tests/e2e/svg_facts.py) and its drawn parts are listed. Needs PYTHON3_EXE
// and SVG_FACTS_SCRIPT, which the whole-run tests define.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace taltest {

inline std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

struct Text {
  std::string cls, anchor, content;
  double x, y, font;
  bool rotated;
};

struct Facts {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, xlo = 0, xhi = 0, ylo = 0, yhi = 0;
  bool has_area = false;
  std::map<std::string, double> marker_radius;  // "#m0" -> extent
  struct Point {
    std::string symbol;
    double x, y;
    std::string href;
  };
  std::vector<Point> points;
  struct Circle {
    std::string cls;
    double cx, cy, r;
    std::string number, cook;  // data-number, data-cook
  };
  std::vector<Circle> circles;
  std::map<std::string, std::string> polys;
  std::vector<std::vector<std::string>> lines;
  std::vector<Text> texts;

  double px(double v) const { return x0 + (v - xlo) / (xhi - xlo) * (x1 - x0); }
  double py(double v) const { return y1 - (v - ylo) / (yhi - ylo) * (y1 - y0); }
  std::vector<Text> texts_of(const std::string& cls) const {
    std::vector<Text> out;
    for (const Text& t : texts)
      if (t.cls == cls) out.push_back(t);
    return out;
  }
  std::map<std::string, int> points_per_symbol() const {
    std::map<std::string, int> m;
    for (const Point& p : points) ++m[p.symbol];
    return m;
  }
  std::string all_text() const {
    std::string s;
    for (const Text& t : texts) s += t.content + "\n";
    return s;
  }
};

// Parses the picture; a picture that is not well-formed XML fails the test.
inline Facts read_picture(const std::filesystem::path& svg) {
  Facts f;
  const std::string out = (svg.parent_path() / "facts.txt").string();
  const std::string cmd =
      std::string(PYTHON3_EXE) + " '" + SVG_FACTS_SCRIPT + "' '" + svg.string() + "' > '" + out + "'";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << svg << " is not a well-formed SVG document";
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = split(line, '\t');
    if (w[0] == "area") {
      f.has_area = true;
      f.x0 = std::stod(w[1]), f.y0 = std::stod(w[2]), f.x1 = std::stod(w[3]), f.y1 = std::stod(w[4]);
      f.xlo = std::stod(w[5]), f.xhi = std::stod(w[6]), f.ylo = std::stod(w[7]), f.yhi = std::stod(w[8]);
    } else if (w[0] == "marker") {
      f.marker_radius["#" + w[1]] = std::stod(w[2]);
    } else if (w[0] == "point") {
      f.points.push_back({w[1], std::stod(w[2]), std::stod(w[3]), w[4]});
    } else if (w[0] == "circle") {
      f.circles.push_back({w[1], std::stod(w[2]), std::stod(w[3]), std::stod(w[4]), w[5], w[6]});
    } else if (w[0] == "poly") {
      f.polys[w[1]] = w[2];
    } else if (w[0] == "line") {
      f.lines.push_back(w);
    } else if (w[0] == "text") {
      f.texts.push_back(Text{w[1], w[4], w[7], std::stod(w[2]), std::stod(w[3]), std::stod(w[5]), w[6] == "1"});
    }
  }
  std::filesystem::remove(out);
  return f;
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The box a text takes in a monospaced font whose advance is 0.602 em
// (DejaVu Sans Mono), ascenders 0.76 em above the baseline, descenders 0.24 below.
inline Box box_of(const Text& t) {
  size_t chars = 0;
  for (unsigned char c : t.content) chars += (c & 0xC0) != 0x80 ? 1 : 0;
  const double w = 0.602 * t.font * static_cast<double>(chars);
  double x = t.x;
  if (t.anchor == "middle") x -= w / 2;
  if (t.anchor == "end") x -= w;
  return Box{x, t.y - 0.76 * t.font, x + w, t.y + 0.24 * t.font};
}

inline std::vector<std::pair<double, double>> vertices(const std::string& points) {
  std::vector<std::pair<double, double>> v;
  std::istringstream in(points);
  for (std::string p; in >> p;) {
    const size_t c = p.find(',');
    v.push_back({std::stod(p.substr(0, c)), std::stod(p.substr(c + 1))});
  }
  return v;
}

// No two texts of the picture overlap (rotated axis titles aside), and all
// lie inside the picture.
inline void expect_texts_apart(const Facts& f, double width, double height) {
  std::vector<Text> t;
  for (const Text& x : f.texts)
    if (!x.rotated && !x.content.empty()) t.push_back(x);
  for (size_t i = 0; i < t.size(); ++i) {
    const Box a = box_of(t[i]);
    EXPECT_GE(a.x0, 0) << t[i].content;
    EXPECT_LE(a.x1, width) << t[i].content;
    EXPECT_GE(a.y0, 0) << t[i].content;
    EXPECT_LE(a.y1, height) << t[i].content;
    for (size_t j = i + 1; j < t.size(); ++j)
      EXPECT_FALSE(a.overlaps(box_of(t[j])))
          << "\"" << t[i].content << "\" (" << t[i].cls << ") overlaps \"" << t[j].content << "\" (" << t[j].cls << ")";
  }
}

}  // namespace taltest

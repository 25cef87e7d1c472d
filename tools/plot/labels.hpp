#pragma once
// Boxes of texts and markers on the picture, and the placement of the names
// beside the points they belong to: each name takes the nearest free place
// around its point where it overlaps no other name, no named point, and
// stays inside the plot area; among those, the places that cover the fewest
// other points are preferred.

#include <string>
#include <vector>

namespace plot {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // left, top, right, bottom (SVG y grows downwards)
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool inside(const Box& o) const { return x0 >= o.x0 && x1 <= o.x1 && y0 >= o.y0 && y1 <= o.y1; }
};

enum class Anchor { Start, Middle, End };
const char* anchor_name(Anchor a);

// The box of a text of `chars` characters whose baseline starts (Start), is
// centred (Middle) or ends (End) at (x, y), in the monospaced font of size `font`.
Box text_box(double x, double y, double chars, double font, Anchor anchor);

// The box of a marker of radius r centred at (x, y).
Box marker_box(double x, double y, double r);

struct LabelRequest {
  double x = 0, y = 0;  // the point named
  double r = 0;         // its marker radius
  std::string text;
};

struct PlacedLabel {
  bool placed = false;
  double x = 0, y = 0;  // where the text's anchor stands
  Anchor anchor = Anchor::Start;
  bool leader = false;  // drawn away from the point: a thin line joins them
  Box box;
};

// Places the requests in order (most important first). `others` are the
// markers of all other points; `area` bounds the labels; `taken` are boxes
// that labels must not cover.
std::vector<PlacedLabel> place_labels(const std::vector<LabelRequest>& requests, const std::vector<Box>& others,
                                      const Box& area, const std::vector<Box>& taken, double font);

}  // namespace plot

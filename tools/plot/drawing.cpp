/*
 * Lays out and writes the SVG elements that the pictures are put together from. make_frame settles
 * the axes and the plot area, and the axes, legend and names are drawn from that frame, while
 * points arrive already in pixels. Symbols get their look in one chain: symbol_entries gives each
 * value a style number, style_of turns it into a colour and a shape, and marker refers to the
 * shape that define_markers stored under an id. Elements go into the SvgWriter in the order of the
 * calls, so what is drawn later covers what came before.
 */
#include "tools/plot/drawing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/plot/axes.hpp"

namespace plot {

namespace {

// Marker colours that stay apart for colour-blind readers, and shapes.
const char* const kColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
// Has to match the cases of shape_path: 0 to 5 and the default, which draws shape 6. A larger
// value would make two shape numbers look the same.
constexpr int kShapes = 7;

// The outline of shape k centred at the origin.
std::string shape_path(int k, double r) {
  // SVG's y grows downwards, so a negative y lies above the centre: case 2 is a triangle pointing
  // up, case 4 one pointing down.
  const std::string a = num(r), b = num(-r);
  switch (k) {
    case 0:
      // Two half circles, because an SVG arc whose ends coincide draws nothing.
      return "M" + b + ",0A" + a + "," + a + " 0 1,0 " + a + ",0A" + a + "," + a + " 0 1,0 " + b + ",0Z";
    case 1:
      return "M" + num(-r * 0.85) + "," + num(-r * 0.85) + "H" + num(r * 0.85) + "V" + num(r * 0.85) + "H" +
             num(-r * 0.85) + "Z";
    case 2:
      return "M0," + num(-r * 1.1) + "L" + num(r * 1.0) + "," + num(r * 0.7) + "H" + num(-r * 1.0) + "Z";
    case 3:
      return "M0," + b + "L" + a + ",0L0," + a + "L" + b + ",0Z";
    case 4:
      return "M0," + num(r * 1.1) + "L" + num(r * 1.0) + "," + num(-r * 0.7) + "H" + num(-r * 1.0) + "Z";
    case 5:
      return "M" + b + "," + b + "L" + a + "," + a + "M" + b + "," + a + "L" + a + "," + b;
    default:
      return "M0," + b + "V" + a + "M" + b + ",0H" + a;
  }
}
// Shapes 5 and 6 are bare crossing lines without an area, so a fill would leave them invisible;
// they need a stroke.
bool stroked(int k) { return k >= 5; }

// Style of the i-th distinct symbol: colour and shape both change, so that
// 49 symbols stay apart.
struct Style {
  const char* colour;
  int shape;
};
// The shape moves on by one extra step after each round of seven colours: style 0 is colour 0 with
// shape 0, style 7 is colour 0 with shape 1. Style 49 is the same as style 0 again, which is why
// symbol_entries reduces its numbers modulo 49.
Style style_of(size_t i) { return Style{kColours[i % 7], static_cast<int>((i + i / 7) % kShapes)}; }

}  // namespace

// Seventeen significant digits are enough to read back the very same double.
std::string full(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string count_text(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Marker radius and opacity for a cloud of n points: full size for a few
// points, smaller and more transparent for thousands, so that dense regions
// show as dark and single points stay visible.
double marker_radius(size_t n) {
  if (n == 0) return 4.5;
  // Shrinks with the fourth root of the count: up to 100 points keep 4.5, 1600 points get 4.5 *
  // 0.5 = 2.25, and from about 2600 points on the lower limit of 2 holds.
  return std::clamp(4.5 * std::pow(100.0 / static_cast<double>(n), 0.25), 2.0, 4.5);
}
double marker_opacity(size_t n) {
  if (n == 0) return 0.9;
  // Falls with the square root of the count: 0.9 up to 200 points, 0.45 for 800, and no lower than
  // 0.35, reached at about 1300.
  return std::clamp(0.9 * std::sqrt(200.0 / static_cast<double>(n)), 0.35, 0.9);
}

// The distinct plot symbols in ascending order, with their counts.
std::map<std::int32_t, long> symbol_counts(const std::vector<std::int32_t>& symbols) {
  std::map<std::int32_t, long> m;
  for (std::int32_t s : symbols) ++m[s];
  return m;
}

double widest(const std::vector<std::string>& texts, double font) {
  double w = 0;
  for (const std::string& t : texts) w = std::max(w, text_width(static_cast<double>(shown_length(t)), font));
  return w;
}

double legend_width(const std::vector<LegendEntry>& entries) {
  std::vector<std::string> t;
  for (const LegendEntry& e : entries) t.push_back(e.text);
  // Of the 40 pixels, 26 are the offset at which draw_legend starts the text, beyond the marker;
  // the other 14 are room to spare. Without entries the width is 0, which tells make_frame to
  // reserve no column.
  return entries.empty() ? 0 : widest(t, kFont) + 40;
}

// Lays out the frame: the title lines on top, the legend at the right, the
// axes' labels at the left and below.
Frame make_frame(size_t title_lines, double legend_w, Range xr, Range yr, bool y_with_zero) {
  Frame f;
  // Matches the line step of 22 in draw_titles, so title_lines has to be the number of lines
  // passed there. Two lines give a top of 24 + 44 + 10 = 78.
  const double top = 24 + static_cast<double>(title_lines) * 22 + 10;
  const double bottom = kHeight - 62;
  // The y axis comes first: the width of its tick labels sets the left edge, and only then is the
  // length known for which the x axis can choose ticks that fit.
  f.y = choose_axis(yr.lo, yr.hi, bottom - top, false, kTickFont, y_with_zero);
  const double left = 12 + kFont * 1.2 + 10 + widest(f.y.labels, kTickFont) + kTickLength + 6;
  // The 16 pixels are the gap between frame and legend; draw_legend starts at the same distance
  // from the right edge of the area.
  const double right = kWidth - 20 - (legend_w > 0 ? legend_w + 16 : 0);
  f.x = choose_axis(xr.lo, xr.hi, right - left, true, kTickFont);
  f.area = Box{left, top, right, bottom};
  return f;
}

void draw_titles(SvgWriter& svg, const std::vector<std::pair<std::string, std::string>>& lines) {
  double y = 30;
  bool first = true;
  for (const auto& [cls, text] : lines) {
    svg.text({{"class", cls},
              {"x", num(20)},
              {"y", num(y)},
              {"font-size", num(first ? kTitleFont : kFont)},
              {"font-weight", first ? "bold" : "normal"}},
             text);
    y += 22;
    first = false;
  }
}

void draw_axes(SvgWriter& svg, const Frame& f, const std::string& xlabel, const std::string& ylabel) {
  const Box& a = f.area;
  // The axis ends go out at full precision as data attributes, so that a reader of the file can
  // turn pixel positions back into values without relying on the tick labels.
  svg.empty("rect", {{"class", "plot-area"},
                     {"x", num(a.x0)},
                     {"y", num(a.y0)},
                     {"width", num(a.x1 - a.x0)},
                     {"height", num(a.y1 - a.y0)},
                     {"fill", "#ffffff"},
                     {"stroke", "#444444"},
                     {"stroke-width", "1"},
                     {"data-xlo", full(f.x.lo)},
                     {"data-xhi", full(f.x.hi)},
                     {"data-ylo", full(f.y.lo)},
                     {"data-yhi", full(f.y.hi)}});
  // The grid follows the filled rectangle, which would otherwise hide it, and has to precede the
  // points so that it lies beneath them.
  svg.open("g", {{"class", "grid"}, {"stroke", "#e4e4e4"}, {"stroke-width", "1"}});
  for (double t : f.x.ticks)
    svg.empty("line", {{"x1", num(f.px(t))}, {"y1", num(a.y0)}, {"x2", num(f.px(t))}, {"y2", num(a.y1)}});
  for (double t : f.y.ticks)
    svg.empty("line", {{"x1", num(a.x0)}, {"y1", num(f.py(t))}, {"x2", num(a.x1)}, {"y2", num(f.py(t))}});
  svg.close("g");

  svg.open("g", {{"class", "x-axis"}, {"font-size", num(kTickFont)}, {"text-anchor", "middle"}});
  for (size_t i = 0; i < f.x.ticks.size(); ++i) {
    const double x = f.px(f.x.ticks[i]);
    svg.empty(
        "line",
        {{"x1", num(x)}, {"y1", num(a.y1)}, {"x2", num(x)}, {"y2", num(a.y1 + kTickLength)}, {"stroke", "#444444"}});
    // The y of an SVG text is its baseline, so the label is lowered by most of its font size to
    // hang below the tick: 5 + 3 + 9.6 = 17.6 pixels under the frame.
    svg.text({{"class", "tick-label"},
              {"x", num(x)},
              {"y", num(a.y1 + kTickLength + 3 + 0.8 * kTickFont)},
              {"data-value", full(f.x.ticks[i])}},
             f.x.labels[i]);
  }
  svg.text({{"class", "axis-label"}, {"x", num((a.x0 + a.x1) / 2)}, {"y", num(a.y1 + 44)}, {"font-size", num(kFont)}},
           xlabel);
  svg.close("g");

  svg.open("g", {{"class", "y-axis"}, {"font-size", num(kTickFont)}, {"text-anchor", "end"}});
  for (size_t i = 0; i < f.y.ticks.size(); ++i) {
    const double y = f.py(f.y.ticks[i]);
    svg.empty(
        "line",
        {{"x1", num(a.x0 - kTickLength)}, {"y1", num(y)}, {"x2", num(a.x0)}, {"y2", num(y)}, {"stroke", "#444444"}});
    // Lowering the baseline by 0.3 of the font size, 3.6 pixels, centres the digits on the tick.
    // The group's "end" anchor makes the labels flush right, growing into the margin that
    // make_frame measured for them.
    svg.text({{"class", "tick-label"},
              {"x", num(a.x0 - kTickLength - 4)},
              {"y", num(y + 0.3 * kTickFont)},
              {"data-value", full(f.y.ticks[i])}},
             f.y.labels[i]);
  }
  // The rotation below turns the label about its own anchor point, so it stays centred on the
  // height of the frame; with any other centre it would swing away from the margin.
  const double lx = 12 + kFont, ly = (a.y0 + a.y1) / 2;
  svg.text({{"class", "axis-label"},
            {"x", num(lx)},
            {"y", num(ly)},
            {"font-size", num(kFont)},
            {"text-anchor", "middle"},
            {"transform", "rotate(-90 " + num(lx) + " " + num(ly) + ")"}},
           ylabel);
  svg.close("g");
}

// The marker shapes at the size of the points ("m0" ...) and at the size of
// the legend ("l0" ...).
void define_markers(SvgWriter& svg, double r) {
  // Neither set carries a colour: the paths take fill and stroke from the group in which marker
  // uses them, so one outline serves all the colours. The ids must exist in the picture for the
  // references of marker to show anything.
  svg.open("defs", {});
  for (int k = 0; k < kShapes; ++k) svg.empty("path", {{"id", "m" + std::to_string(k)}, {"d", shape_path(k, r)}});
  for (int k = 0; k < kShapes; ++k)
    svg.empty("path", {{"id", "l" + std::to_string(k)}, {"d", shape_path(k, kLegendRadius)}});
  svg.close("defs");
}

// Leaves the group open for the markers; the caller has to close it. The paint set here is what
// the referenced shapes inherit.
void open_symbol_group(SvgWriter& svg, std::int32_t symbol, size_t style, double r, double opacity) {
  const Style s = style_of(style);
  if (stroked(s.shape)) {
    // The stroke grows with the marker, 2.475 wide at radius 4.5, but never gets thinner than 1.
    svg.open("g", {{"class", "symbol"},
                   {"data-symbol", std::to_string(symbol)},
                   {"fill", "none"},
                   {"stroke", s.colour},
                   {"stroke-width", num(std::max(1.0, r * 0.55))},
                   {"stroke-opacity", num(opacity)}});
  } else {
    // A thin white outline keeps touching markers apart; small markers of a
    // dense cloud go without, or the outline would hide their colour.
    svg.open("g", {{"class", "symbol"},
                   {"data-symbol", std::to_string(symbol)},
                   {"fill", s.colour},
                   {"fill-opacity", num(opacity)},
                   {"stroke", r >= 3 ? "#ffffff" : "none"},
                   {"stroke-width", num(0.5)}});
  }
}

// `set` is the id prefix, "m" for points and "l" for the legend, and `style` must be the one given
// to open_symbol_group, which decides between fill and stroke by the same shape. The reference is
// written twice because older SVG viewers know only xlink:href.
void marker(SvgWriter& svg, const char* cls, std::int32_t symbol, size_t style, double x, double y, const char* set) {
  const std::string ref = "#" + std::string(set) + std::to_string(style_of(style).shape);
  svg.empty("use", {{"class", cls},
                    {"data-symbol", std::to_string(symbol)},
                    {"href", ref},
                    {"xlink:href", ref},
                    {"x", num(x)},
                    {"y", num(y)}});
}

// The points, one group per plot symbol, in the order of the symbols.
void draw_points(SvgWriter& svg, const std::vector<Point>& pts, const std::map<std::int32_t, size_t>& style, double r,
                 double opacity) {
  // Goes through all points once per symbol, so the time grows with points times symbols. A point
  // whose symbol has no entry in `style` is not drawn, and higher symbols lie over lower ones. The
  // coordinates must already be pixels, since no axis is applied here.
  svg.open("g", {{"class", "points"}});
  for (const auto& [symbol, st] : style) {
    open_symbol_group(svg, symbol, st, r, opacity);
    for (const Point& p : pts)
      if (p.symbol == symbol) marker(svg, "point", symbol, st, p.x, p.y);
    svg.close("g");
  }
  svg.close("g");
}

void draw_legend(SvgWriter& svg, const std::vector<LegendEntry>& entries, const Frame& f) {
  if (entries.empty()) return;
  const double x = f.area.x1 + 16;
  double y = f.area.y0 + 6;
  const double row = 20;
  // Rows that fit the height of the frame, at least one: a height of 460 gives floor(448 / 20) =
  // 22.
  const size_t rows = static_cast<size_t>(std::max(1.0, std::floor((f.area.y1 - f.area.y0 - 12) / row)));
  svg.open("g", {{"class", "legend"}, {"font-size", num(kFont)}});
  for (size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    // Only when the entries do not all fit is the last row given up for the remainder. With 22
    // rows and 30 entries, 21 are shown and the last row says "and 9 more"; exactly 22 entries are
    // all shown.
    if (i + 1 == rows && entries.size() > rows) {
      svg.text({{"class", "legend-text"}, {"x", num(x + 26)}, {"y", num(y + 0.35 * kFont)}},
               "and " + std::to_string(entries.size() - i) + " more");
      break;
    }
    switch (e.kind) {
      case LegendEntry::Marker: {
        // Full opacity and the fixed legend radius keep the key readable even when the points are
        // small and faint. The "l" shapes below belong to this radius.
        open_symbol_group(svg, e.symbol, e.style, kLegendRadius, 1.0);
        marker(svg, "legend-marker", e.symbol, e.style, x + 10, y, "l");
        svg.close("g");
        break;
      }
      case LegendEntry::Line:
        svg.empty("line", {{"x1", num(x)},
                           {"y1", num(y)},
                           {"x2", num(x + 20)},
                           {"y2", num(y)},
                           {"stroke", "#333333"},
                           {"stroke-width", "1.5"}});
        break;
      case LegendEntry::Band:
        svg.empty("rect", {{"x", num(x)},
                           {"y", num(y - 6)},
                           {"width", "20"},
                           {"height", "12"},
                           {"fill", "#9ecae1"},
                           {"fill-opacity", "0.6"}});
        break;
    }
    svg.text({{"class", "legend-text"}, {"x", num(x + 26)}, {"y", num(y + 0.35 * kFont)}}, e.text);
    y += row;
  }
  svg.close("g");
}

// Fills `style` along with the entries, so it has to run before draw_points can use the map.
// Symbol 1 gets style 0, symbol 50 gets style 0 again, and symbol 0 gets 48, because the added 49
// lifts the negative remainder. The arithmetic is done in long long so that the smallest 32-bit
// symbol does not overflow when 1 is subtracted.
std::vector<LegendEntry> symbol_entries(const std::map<std::int32_t, long>& counts,
                                        std::map<std::int32_t, size_t>& style) {
  std::vector<LegendEntry> out;
  for (const auto& [symbol, n] : counts) {
    // The style follows the symbol's value, so that a symbol looks the same
    // in both pictures and in every run: symbol 1 is the first style.
    const size_t i = static_cast<size_t>(((static_cast<long long>(symbol) - 1) % 49 + 49) % 49);
    style[symbol] = i;
    out.push_back(LegendEntry{LegendEntry::Marker, "symbol " + std::to_string(symbol) + " (" + std::to_string(n) + ")",
                              i, symbol});
  }
  return out;
}

std::string left_out_note(long n) {
  return count_text(n, "non-finite value", "non-finite values") + " (NaN or infinite) left out of the picture";
}

SvgWriter start(const std::string& title) {
  SvgWriter svg(kWidth, kHeight);
  // This group is still open on return, so whatever the caller adds inherits the font and the dark
  // text colour. The background has to be the first shape, or it would cover the drawing.
  svg.open("g", {{"font-family", kFontFamily}, {"fill", "#222222"}});
  svg.empty("rect", {{"class", "background"},
                     {"x", "0"},
                     {"y", "0"},
                     {"width", num(kWidth)},
                     {"height", num(kHeight)},
                     {"fill", "#ffffff"}});
  svg.comment(title);
  return svg;
}

// Relies on place_labels answering in the order of the requests, as placed[k] is paired with
// req[k]. Names that found no place are left out.
void draw_names(SvgWriter& svg, const Frame& f, const std::vector<LabelRequest>& req, const std::vector<Box>& others) {
  const Box inner{f.area.x0 + 2, f.area.y0 + 2, f.area.x1 - 2, f.area.y1 - 2};
  const std::vector<PlacedLabel> placed = place_labels(req, others, inner, {}, kLabelFont);
  svg.open("g", {{"class", "names"}, {"font-size", num(kLabelFont)}});
  for (size_t k = 0; k < placed.size(); ++k) {
    const PlacedLabel& p = placed[k];
    if (!p.placed) continue;
    if (p.leader) {
      // Clamping the point to the box gives the nearest spot of the box, where the leader ends:
      // for a point at (100, 50) and a box from (110, 30) to (150, 42) that is (110, 42).
      const double lx = std::clamp(req[k].x, p.box.x0, p.box.x1), ly = std::clamp(req[k].y, p.box.y0, p.box.y1);
      svg.empty("line", {{"class", "leader"},
                         {"x1", num(req[k].x)},
                         {"y1", num(req[k].y)},
                         {"x2", num(lx)},
                         {"y2", num(ly)},
                         {"stroke", "#888888"},
                         {"stroke-width", "0.7"}});
    }
    svg.text({{"class", "name-label"},
              {"x", num(p.x)},
              {"y", num(p.y)},
              {"text-anchor", anchor_name(p.anchor)},
              {"data-x", num(req[k].x)},
              {"data-y", num(req[k].y)}},
             req[k].text);
  }
  svg.close("g");
}

}  // namespace plot

#pragma once
// The parts that the pictures share: the page and its titles, the frame
// with its axes, grid and tick labels, the markers of the plot symbols, the
// legend, and the names beside their points.

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/plot/axes.hpp"
#include "tools/plot/labels.hpp"
#include "tools/plot/svg.hpp"

namespace plot {

inline constexpr double kWidth = 880, kHeight = 600;
inline constexpr double kTitleFont = 17, kFont = 13, kTickFont = 12, kLabelFont = 12;
inline constexpr double kTickLength = 5;
inline constexpr double kLegendRadius = 4.5;
inline const char* const kFontFamily = "DejaVu Sans Mono, Menlo, Consolas, Liberation Mono, monospace";

// A number at full precision, for the data attributes that tests read back.
std::string full(double v);
// "1 point" or "3 points".
std::string count_text(long n, const char* one, const char* many);

// Marker radius and opacity for a cloud of n points.
double marker_radius(size_t n);
double marker_opacity(size_t n);

// The distinct plot symbols in ascending order, with their counts.
std::map<std::int32_t, long> symbol_counts(const std::vector<std::int32_t>& symbols);

struct Frame {
  Box area;
  Axis x, y;
  double px(double v) const { return x.map(v, area.x0, area.x1); }
  double py(double v) const { return y.map(v, area.y1, area.y0); }
};

// The range of the finite values added.
struct Range {
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Width in pixels of the widest of the texts.
double widest(const std::vector<std::string>& texts, double font);

struct LegendEntry {
  enum Kind { Marker, Line, Band } kind = Marker;
  std::string text;
  size_t style = 0;
  std::int32_t symbol = 0;
};
double legend_width(const std::vector<LegendEntry>& entries);

// Lays out the frame: the title lines on top, the legend at the right, the
// axes' labels at the left and below.
Frame make_frame(size_t title_lines, double legend_w, Range xr, Range yr, bool y_with_zero);

// The title lines, (class, text) each; the first is the title.
void draw_titles(SvgWriter& svg, const std::vector<std::pair<std::string, std::string>>& lines);
void draw_axes(SvgWriter& svg, const Frame& f, const std::string& xlabel, const std::string& ylabel);

// The marker shapes at the size of the points ("m0" ...) and at the size of
// the legend ("l0" ...).
void define_markers(SvgWriter& svg, double r);
void open_symbol_group(SvgWriter& svg, std::int32_t symbol, size_t style, double r, double opacity);
void marker(SvgWriter& svg, const char* cls, std::int32_t symbol, size_t style, double x, double y,
            const char* set = "m");

// The points, one group per plot symbol, in the order of the symbols.
struct Point {
  double x, y;
  std::int32_t symbol;
};
void draw_points(SvgWriter& svg, const std::vector<Point>& pts, const std::map<std::int32_t, size_t>& style, double r,
                 double opacity);

void draw_legend(SvgWriter& svg, const std::vector<LegendEntry>& entries, const Frame& f);
// The legend entries of the symbols; `style` receives the style of each.
std::vector<LegendEntry> symbol_entries(const std::map<std::int32_t, long>& counts,
                                        std::map<std::int32_t, size_t>& style);

std::string left_out_note(long n);

// A new picture: the font, the white background and the title as a comment.
SvgWriter start(const std::string& title);

// The names of the requests placed beside their points (most important
// first) inside the frame, clear of the `others` markers, with a thin line
// to a point whose name stands away from it.
void draw_names(SvgWriter& svg, const Frame& f, const std::vector<LabelRequest>& requests,
                const std::vector<Box>& others);

}  // namespace plot

#include "tools/plot/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "tools/plot/axes.hpp"
#include "tools/plot/labels.hpp"
#include "tools/plot/svg.hpp"

namespace plot {

namespace {

constexpr double kWidth = 880, kHeight = 600;
constexpr double kTitleFont = 17, kFont = 13, kTickFont = 12, kLabelFont = 12;
constexpr double kTickLength = 5;
const char* const kFontFamily = "DejaVu Sans Mono, Menlo, Consolas, Liberation Mono, monospace";

// Marker colours that stay apart for colour-blind readers, and shapes.
const char* const kColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000"};
constexpr int kShapes = 7;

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
  return std::clamp(4.5 * std::pow(100.0 / static_cast<double>(n), 0.25), 2.0, 4.5);
}
double marker_opacity(size_t n) {
  if (n == 0) return 0.9;
  return std::clamp(0.9 * std::sqrt(200.0 / static_cast<double>(n)), 0.35, 0.9);
}

// The outline of shape k centred at the origin.
std::string shape_path(int k, double r) {
  const std::string a = num(r), b = num(-r);
  switch (k) {
    case 0: return "M" + b + ",0A" + a + "," + a + " 0 1,0 " + a + ",0A" + a + "," + a + " 0 1,0 " + b + ",0Z";
    case 1: return "M" + num(-r * 0.85) + "," + num(-r * 0.85) + "H" + num(r * 0.85) + "V" + num(r * 0.85) + "H" +
                   num(-r * 0.85) + "Z";
    case 2: return "M0," + num(-r * 1.1) + "L" + num(r * 1.0) + "," + num(r * 0.7) + "H" + num(-r * 1.0) + "Z";
    case 3: return "M0," + b + "L" + a + ",0L0," + a + "L" + b + ",0Z";
    case 4: return "M0," + num(r * 1.1) + "L" + num(r * 1.0) + "," + num(-r * 0.7) + "H" + num(-r * 1.0) + "Z";
    case 5: return "M" + b + "," + b + "L" + a + "," + a + "M" + b + "," + a + "L" + a + "," + b;
    default: return "M0," + b + "V" + a + "M" + b + ",0H" + a;
  }
}
bool stroked(int k) { return k >= 5; }

// Style of the i-th distinct symbol: colour and shape both change, so that
// 49 symbols stay apart.
struct Style {
  const char* colour;
  int shape;
};
Style style_of(size_t i) {
  return Style{kColours[i % 7], static_cast<int>((i + i / 7) % kShapes)};
}

// The distinct plot symbols in ascending order, with their counts.
std::map<std::int32_t, long> symbol_counts(const std::vector<std::int32_t>& symbols) {
  std::map<std::int32_t, long> m;
  for (std::int32_t s : symbols) ++m[s];
  return m;
}

struct Frame {
  Box area;
  Axis x, y;
  double px(double v) const { return x.map(v, area.x0, area.x1); }
  double py(double v) const { return y.map(v, area.y1, area.y0); }
};

struct Range {
  double lo = INFINITY, hi = -INFINITY;
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

double widest(const std::vector<std::string>& texts, double font) {
  double w = 0;
  for (const std::string& t : texts) w = std::max(w, text_width(static_cast<double>(shown_length(t)), font));
  return w;
}

struct LegendEntry {
  enum Kind { Marker, Line, Band } kind = Marker;
  std::string text;
  size_t style = 0;
  std::int32_t symbol = 0;
};

double legend_width(const std::vector<LegendEntry>& entries) {
  std::vector<std::string> t;
  for (const LegendEntry& e : entries) t.push_back(e.text);
  return entries.empty() ? 0 : widest(t, kFont) + 40;
}

// Lays out the frame: the title lines on top, the legend at the right, the
// axes' labels at the left and below.
Frame make_frame(size_t title_lines, double legend_w, Range xr, Range yr, bool y_with_zero) {
  Frame f;
  const double top = 24 + static_cast<double>(title_lines) * 22 + 10;
  const double bottom = kHeight - 62;
  f.y = choose_axis(yr.lo, yr.hi, bottom - top, false, kTickFont, y_with_zero);
  const double left = 12 + kFont * 1.2 + 10 + widest(f.y.labels, kTickFont) + kTickLength + 6;
  const double right = kWidth - 20 - (legend_w > 0 ? legend_w + 16 : 0);
  f.x = choose_axis(xr.lo, xr.hi, right - left, true, kTickFont);
  f.area = Box{left, top, right, bottom};
  return f;
}

void draw_titles(SvgWriter& svg, const std::vector<std::pair<std::string, std::string>>& lines) {
  double y = 30;
  bool first = true;
  for (const auto& [cls, text] : lines) {
    svg.text({{"class", cls}, {"x", num(20)}, {"y", num(y)}, {"font-size", num(first ? kTitleFont : kFont)},
              {"font-weight", first ? "bold" : "normal"}},
             text);
    y += 22;
    first = false;
  }
}

void draw_axes(SvgWriter& svg, const Frame& f, const std::string& xlabel, const std::string& ylabel) {
  const Box& a = f.area;
  svg.empty("rect", {{"class", "plot-area"}, {"x", num(a.x0)}, {"y", num(a.y0)}, {"width", num(a.x1 - a.x0)},
                     {"height", num(a.y1 - a.y0)}, {"fill", "#ffffff"}, {"stroke", "#444444"},
                     {"stroke-width", "1"}, {"data-xlo", full(f.x.lo)}, {"data-xhi", full(f.x.hi)},
                     {"data-ylo", full(f.y.lo)}, {"data-yhi", full(f.y.hi)}});
  svg.open("g", {{"class", "grid"}, {"stroke", "#e4e4e4"}, {"stroke-width", "1"}});
  for (double t : f.x.ticks)
    svg.empty("line", {{"x1", num(f.px(t))}, {"y1", num(a.y0)}, {"x2", num(f.px(t))}, {"y2", num(a.y1)}});
  for (double t : f.y.ticks)
    svg.empty("line", {{"x1", num(a.x0)}, {"y1", num(f.py(t))}, {"x2", num(a.x1)}, {"y2", num(f.py(t))}});
  svg.close("g");

  svg.open("g", {{"class", "x-axis"}, {"font-size", num(kTickFont)}, {"text-anchor", "middle"}});
  for (size_t i = 0; i < f.x.ticks.size(); ++i) {
    const double x = f.px(f.x.ticks[i]);
    svg.empty("line", {{"x1", num(x)}, {"y1", num(a.y1)}, {"x2", num(x)}, {"y2", num(a.y1 + kTickLength)},
                       {"stroke", "#444444"}});
    svg.text({{"class", "tick-label"}, {"x", num(x)}, {"y", num(a.y1 + kTickLength + 3 + 0.8 * kTickFont)},
              {"data-value", full(f.x.ticks[i])}},
             f.x.labels[i]);
  }
  svg.text({{"class", "axis-label"}, {"x", num((a.x0 + a.x1) / 2)}, {"y", num(a.y1 + 44)},
            {"font-size", num(kFont)}},
           xlabel);
  svg.close("g");

  svg.open("g", {{"class", "y-axis"}, {"font-size", num(kTickFont)}, {"text-anchor", "end"}});
  for (size_t i = 0; i < f.y.ticks.size(); ++i) {
    const double y = f.py(f.y.ticks[i]);
    svg.empty("line", {{"x1", num(a.x0 - kTickLength)}, {"y1", num(y)}, {"x2", num(a.x0)}, {"y2", num(y)},
                       {"stroke", "#444444"}});
    svg.text({{"class", "tick-label"}, {"x", num(a.x0 - kTickLength - 4)}, {"y", num(y + 0.3 * kTickFont)},
              {"data-value", full(f.y.ticks[i])}},
             f.y.labels[i]);
  }
  const double lx = 12 + kFont, ly = (a.y0 + a.y1) / 2;
  svg.text({{"class", "axis-label"}, {"x", num(lx)}, {"y", num(ly)}, {"font-size", num(kFont)},
            {"text-anchor", "middle"}, {"transform", "rotate(-90 " + num(lx) + " " + num(ly) + ")"}},
           ylabel);
  svg.close("g");
}

// The marker shapes at the size of the points ("m0" ...) and at the size of
// the legend ("l0" ...).
constexpr double kLegendRadius = 4.5;
void define_markers(SvgWriter& svg, double r) {
  svg.open("defs", {});
  for (int k = 0; k < kShapes; ++k) svg.empty("path", {{"id", "m" + std::to_string(k)}, {"d", shape_path(k, r)}});
  for (int k = 0; k < kShapes; ++k)
    svg.empty("path", {{"id", "l" + std::to_string(k)}, {"d", shape_path(k, kLegendRadius)}});
  svg.close("defs");
}

void open_symbol_group(SvgWriter& svg, std::int32_t symbol, size_t style, double r, double opacity) {
  const Style s = style_of(style);
  if (stroked(s.shape)) {
    svg.open("g", {{"class", "symbol"}, {"data-symbol", std::to_string(symbol)}, {"fill", "none"},
                   {"stroke", s.colour}, {"stroke-width", num(std::max(1.0, r * 0.55))},
                   {"stroke-opacity", num(opacity)}});
  } else {
    // A thin white outline keeps touching markers apart; small markers of a
    // dense cloud go without, or the outline would hide their colour.
    svg.open("g", {{"class", "symbol"}, {"data-symbol", std::to_string(symbol)}, {"fill", s.colour},
                   {"fill-opacity", num(opacity)}, {"stroke", r >= 3 ? "#ffffff" : "none"}, {"stroke-width", num(0.5)}});
  }
}

void marker(SvgWriter& svg, const char* cls, std::int32_t symbol, size_t style, double x, double y,
            const char* set = "m") {
  const std::string ref = "#" + std::string(set) + std::to_string(style_of(style).shape);
  svg.empty("use", {{"class", cls}, {"data-symbol", std::to_string(symbol)}, {"href", ref},
                    {"xlink:href", ref}, {"x", num(x)}, {"y", num(y)}});
}

// The points, one group per plot symbol, in the order of the symbols.
struct Point {
  double x, y;
  std::int32_t symbol;
};
void draw_points(SvgWriter& svg, const std::vector<Point>& pts, const std::map<std::int32_t, size_t>& style,
                 double r, double opacity) {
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
  const size_t rows = static_cast<size_t>(std::max(1.0, std::floor((f.area.y1 - f.area.y0 - 12) / row)));
  svg.open("g", {{"class", "legend"}, {"font-size", num(kFont)}});
  for (size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    if (i + 1 == rows && entries.size() > rows) {
      svg.text({{"class", "legend-text"}, {"x", num(x + 26)}, {"y", num(y + 0.35 * kFont)}},
               "and " + std::to_string(entries.size() - i) + " more");
      break;
    }
    switch (e.kind) {
      case LegendEntry::Marker: {
        open_symbol_group(svg, e.symbol, e.style, kLegendRadius, 1.0);
        marker(svg, "legend-marker", e.symbol, e.style, x + 10, y, "l");
        svg.close("g");
        break;
      }
      case LegendEntry::Line:
        svg.empty("line", {{"x1", num(x)}, {"y1", num(y)}, {"x2", num(x + 20)}, {"y2", num(y)},
                           {"stroke", "#333333"}, {"stroke-width", "1.5"}});
        break;
      case LegendEntry::Band:
        svg.empty("rect", {{"x", num(x)}, {"y", num(y - 6)}, {"width", "20"}, {"height", "12"},
                           {"fill", "#9ecae1"}, {"fill-opacity", "0.6"}});
        break;
    }
    svg.text({{"class", "legend-text"}, {"x", num(x + 26)}, {"y", num(y + 0.35 * kFont)}}, e.text);
    y += row;
  }
  svg.close("g");
}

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
  svg.open("g", {{"font-family", kFontFamily}, {"fill", "#222222"}});
  svg.empty("rect", {{"class", "background"}, {"x", "0"}, {"y", "0"}, {"width", num(kWidth)},
                     {"height", num(kHeight)}, {"fill", "#ffffff"}});
  svg.comment(title);
  return svg;
}

}  // namespace

Picture probability_picture(const ProbabilityInput& in) {
  Picture pic;
  const std::vector<Ranked>& rk = in.ranked;
  Range xr, yr;
  std::vector<std::int32_t> symbols;
  for (const Ranked& r : rk) {
    for (float v : {r.e, r.dm, r.dv2, r.score}) pic.left_out += std::isfinite(v) ? 0 : 1;
    const bool sx = std::isfinite(r.score);
    if (sx) xr.add(r.score);
    if (sx && std::isfinite(r.e)) {
      yr.add(r.e);
      symbols.push_back(r.symbol);
    }
    if (sx) yr.add(r.dm);
    if (sx && std::isfinite(r.dm) && std::isfinite(r.dv2)) {
      yr.add(static_cast<double>(r.dm) + r.dv2);
      yr.add(static_cast<double>(r.dm) - r.dv2);
    }
  }

  const std::string title = "Normal probability plot of the ordered weighted residuals";
  std::vector<std::pair<std::string, std::string>> lines{{"title", title}};
  const Correlation& c = in.correlation;
  if (c.found) {
    lines.push_back({"statistics", "CED = " + c.ced_text + ", PROB = " + c.prob_text +
                                       ", 95% limit CL95 = " + c.cl95_text});
  } else {
    lines.push_back({"statistics", "CED, PROB and CL95 not found in " + in.report_name});
  }
  std::string sets = count_text(static_cast<long>(rk.size()), "ranked residual", "ranked residuals");
  if (in.nsets > 0) sets += ", " + count_text(in.nsets, "simulated set", "simulated sets");
  lines.push_back({"subtitle", sets + "; band: mean ordered simulated residual +/- 2 standard deviations"});
  if (pic.left_out > 0) lines.push_back({"note", left_out_note(pic.left_out)});

  std::map<std::int32_t, size_t> style;
  // The line and the band first: with many symbols the legend's end is cut.
  std::vector<LegendEntry> legend{LegendEntry{LegendEntry::Line, "mean simulated", 0, 0},
                                  LegendEntry{LegendEntry::Band, "+/- 2 std. dev.", 0, 0}};
  for (LegendEntry& e : symbol_entries(symbol_counts(symbols), style)) legend.push_back(std::move(e));
  const Frame f = make_frame(lines.size(), legend_width(legend), xr, yr, false);
  const double r = marker_radius(symbols.size()), opacity = marker_opacity(symbols.size());

  SvgWriter svg = start(title);
  define_markers(svg, r);
  draw_titles(svg, lines);
  draw_axes(svg, f, "normal score of the plotting position", "ordered weighted residual");

  // The band: upper bounds from left to right, lower bounds back.
  std::string band;
  std::vector<size_t> rows;
  for (size_t i = 0; i < rk.size(); ++i)
    if (std::isfinite(rk[i].score) && std::isfinite(rk[i].dm) && std::isfinite(rk[i].dv2)) rows.push_back(i);
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return rk[a].score < rk[b].score; });
  for (size_t i : rows)
    band += num(f.px(rk[i].score)) + "," + num(f.py(static_cast<double>(rk[i].dm) + rk[i].dv2)) + " ";
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    band += num(f.px(rk[*it].score)) + "," + num(f.py(static_cast<double>(rk[*it].dm) - rk[*it].dv2)) + " ";
  if (!band.empty()) band.pop_back();
  svg.empty("polygon", {{"class", "band"}, {"points", band}, {"fill", "#9ecae1"}, {"fill-opacity", "0.6"},
                        {"stroke", "#6baed6"}, {"stroke-width", "0.8"}});

  std::string mean;
  std::vector<size_t> mrows;
  for (size_t i = 0; i < rk.size(); ++i)
    if (std::isfinite(rk[i].score) && std::isfinite(rk[i].dm)) mrows.push_back(i);
  std::stable_sort(mrows.begin(), mrows.end(), [&](size_t a, size_t b) { return rk[a].score < rk[b].score; });
  for (size_t i : mrows) mean += num(f.px(rk[i].score)) + "," + num(f.py(rk[i].dm)) + " ";
  if (!mean.empty()) mean.pop_back();
  svg.empty("polyline", {{"class", "mean"}, {"points", mean}, {"fill", "none"}, {"stroke", "#333333"},
                         {"stroke-width", "1.5"}});

  std::vector<Point> pts;
  for (const Ranked& q : rk)
    if (std::isfinite(q.score) && std::isfinite(q.e)) pts.push_back(Point{f.px(q.score), f.py(q.e), q.symbol});
  draw_points(svg, pts, style, r, opacity);
  draw_legend(svg, legend, f);
  pic.svg = svg.finish();
  return pic;
}

Picture message_picture(const std::string& title, const std::string& message) {
  SvgWriter svg = start(title);
  draw_titles(svg, {{"title", title}});
  svg.empty("rect", {{"class", "plot-area"}, {"x", "20"}, {"y", "56"}, {"width", num(kWidth - 40)},
                     {"height", num(kHeight - 76)}, {"fill", "#f6f6f6"}, {"stroke", "#bbbbbb"}});
  svg.text({{"class", "message"}, {"x", num(kWidth / 2)}, {"y", num(kHeight / 2)}, {"font-size", num(kFont + 2)},
            {"text-anchor", "middle"}},
           message);
  return Picture{svg.finish(), 0};
}

Picture residual_picture(const std::vector<Residual>& residuals, const std::string& ws_name, int labelled) {
  Picture pic;
  Range xr, yr;
  std::vector<size_t> shown;
  std::vector<std::int32_t> symbols;
  for (size_t i = 0; i < residuals.size(); ++i) {
    const Residual& q = residuals[i];
    pic.left_out += (std::isfinite(q.f) ? 0 : 1) + (std::isfinite(q.e) ? 0 : 1);
    if (!std::isfinite(q.f) || !std::isfinite(q.e)) continue;
    xr.add(q.f);
    yr.add(q.e);
    shown.push_back(i);
    symbols.push_back(q.symbol);
  }
  // The largest residuals in absolute value, the first in file order on a tie.
  std::vector<size_t> largest = shown;
  std::stable_sort(largest.begin(), largest.end(), [&](size_t a, size_t b) {
    return std::fabs(residuals[a].e) > std::fabs(residuals[b].e);
  });
  largest.resize(std::min(largest.size(), static_cast<size_t>(std::max(0, labelled))));

  const std::string title = "Weighted residuals against weighted simulated values";
  std::vector<std::pair<std::string, std::string>> lines{{"title", title}};
  if (residuals.empty()) {
    lines.push_back({"subtitle", "no weighted residuals in " + ws_name});
  } else {
    lines.push_back({"subtitle", count_text(static_cast<long>(shown.size()), "weighted residual", "weighted residuals") +
                                     "; names beside the " + std::to_string(largest.size()) +
                                     " largest in absolute value"});
  }
  if (pic.left_out > 0) lines.push_back({"note", left_out_note(pic.left_out)});

  std::map<std::int32_t, size_t> style;
  const std::vector<LegendEntry> legend = symbol_entries(symbol_counts(symbols), style);
  const Frame f = make_frame(lines.size(), legend_width(legend), xr, yr, true);
  const double r = marker_radius(shown.size()), opacity = marker_opacity(shown.size());

  SvgWriter svg = start(title);
  define_markers(svg, r);
  draw_titles(svg, lines);
  draw_axes(svg, f, "weighted simulated value", "weighted residual");
  svg.empty("line", {{"class", "zero"}, {"x1", num(f.area.x0)}, {"y1", num(f.py(0))}, {"x2", num(f.area.x1)},
                     {"y2", num(f.py(0))}, {"stroke", "#555555"}, {"stroke-width", "1.2"}});

  std::vector<Point> pts;
  for (size_t i : shown) pts.push_back(Point{f.px(residuals[i].f), f.py(residuals[i].e), residuals[i].symbol});
  draw_points(svg, pts, style, r, opacity);

  std::vector<LabelRequest> req;
  std::vector<bool> is_named(residuals.size(), false);
  for (size_t i : largest) {
    std::string name = residuals[i].name;
    name.erase(name.find_last_not_of(' ') + 1);
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    req.push_back(LabelRequest{f.px(residuals[i].f), f.py(residuals[i].e), r, name.empty() ? "(no name)" : name});
    is_named[i] = true;
  }
  std::vector<Box> others;
  for (size_t i : shown)
    if (!is_named[i]) others.push_back(marker_box(f.px(residuals[i].f), f.py(residuals[i].e), r));
  const Box inner{f.area.x0 + 2, f.area.y0 + 2, f.area.x1 - 2, f.area.y1 - 2};
  const std::vector<PlacedLabel> placed = place_labels(req, others, inner, {}, kLabelFont);
  // The named points again, opaque, above the cloud.
  svg.open("g", {{"class", "named-points"}});
  for (size_t i : largest) {
    const size_t st = style.at(residuals[i].symbol);
    open_symbol_group(svg, residuals[i].symbol, st, std::max(r, 3.0), 1.0);
    marker(svg, "named-point", residuals[i].symbol, st, f.px(residuals[i].f), f.py(residuals[i].e));
    svg.close("g");
  }
  svg.close("g");
  svg.open("g", {{"class", "names"}, {"font-size", num(kLabelFont)}});
  for (size_t k = 0; k < placed.size(); ++k) {
    const PlacedLabel& p = placed[k];
    if (!p.placed) continue;
    if (p.leader) {
      const double lx = std::clamp(req[k].x, p.box.x0, p.box.x1), ly = std::clamp(req[k].y, p.box.y0, p.box.y1);
      svg.empty("line", {{"class", "leader"}, {"x1", num(req[k].x)}, {"y1", num(req[k].y)}, {"x2", num(lx)},
                         {"y2", num(ly)}, {"stroke", "#888888"}, {"stroke-width", "0.7"}});
    }
    svg.text({{"class", "name-label"}, {"x", num(p.x)}, {"y", num(p.y)}, {"text-anchor", anchor_name(p.anchor)},
              {"data-x", num(req[k].x)}, {"data-y", num(req[k].y)}},
             req[k].text);
  }
  svg.close("g");
  draw_legend(svg, legend, f);
  pic.svg = svg.finish();
  return pic;
}

}  // namespace plot

// The influence picture: externally studentized residuals t_i against the
// leverages h_i, each residual a circle whose area grows with its Cook's
// distance, the cut-off lines h = 2p/n and |t| = 2, and the names of the five
// largest Cook's distances beside their points.

#include <algorithm>
#include <cmath>
#include <map>

#include "common/runtime/output_file.hpp"
#include "common/input/findinp.hpp"
#include "tools/diagnostics/influence.hpp"
#include "tools/plot/drawing.hpp"
#include "tools/plot/pictures.hpp"

namespace diag {

namespace {

using plot::num;

constexpr size_t kNamed = 5;
// Circle radii: the smallest for D = 0, the largest for the largest D; the
// area is linear in D between them.
constexpr double kMinRadius = 2.5, kMaxRadius = 14;

// Indexed by kind_index, as is kKindLegend, so both arrays must follow the order of the
// ResidualKind enumerators.
const char* const kKindColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7"};
const char* const kKindLegend[] = {"head", "other observation", "prior equation", "prior, full weight matrix"};

// The result is used unchecked as an index into the two arrays above and into kinds in
// influence_svg, each of four elements. A further enumerator needs all three extended, and the
// loop that builds the legend too.
size_t kind_index(ResidualKind k) { return static_cast<size_t>(k); }

// Interpolates the squared radius, which makes the area linear in d. With d half of dmax, 6.25 +
// 189.75 * 0.5 = 101.125, so the radius is about 10.06, not the midpoint 8.25. The negated test
// also catches a NaN dmax and avoids dividing by zero when every distance is zero; the max keeps a
// negative d at the smallest circle.
double radius(double d, double dmax) {
  if (!(dmax > 0)) return kMinRadius;
  const double a = kMinRadius * kMinRadius + (kMaxRadius * kMaxRadius - kMinRadius * kMinRadius) * (d / dmax);
  return std::sqrt(std::max(a, kMinRadius * kMinRadius));
}

// Three significant digits, not three decimals: 0.12345 becomes 0.123. It serves the cut-off in
// the caption, while the data attributes use plot::full.
std::string fixed(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// A point ready for drawing: row is its index in inf.rows, and x, y and r are already in picture
// coordinates.
struct Shown {
  size_t row;
  double x, y, r;
};

}  // namespace

std::string svg_file_name(const std::string& outnam) { return tal::trimmed(outnam) + "-influence.svg"; }

// Works in one pass down the page: choose the rows that can be drawn, collect the title lines and
// the legend, fix the frame from them, then draw. Later elements cover earlier ones in SVG, so the
// order of the drawing blocks is also the stacking order.
std::string influence_svg(const Influence& inf) {
  const std::string title = "Influence of each weighted residual";
  std::vector<size_t> rows;
  double dmax = 0;
  for (size_t i = 0; i < inf.rows.size(); ++i) {
    const ResidualInfluence& r = inf.rows[i];
    // A point needs both coordinates. A missing Cook's distance does not exclude a row: it is left
    // out of dmax and later drawn at the smallest radius.
    if (!r.leverage || !r.rstudent) continue;
    rows.push_back(i);
    if (r.cook) dmax = std::max(dmax, *r.cook);
  }
  const long left_out = static_cast<long>(inf.rows.size() - rows.size());
  // Without points there is nothing to scale the axes by, so a picture carrying one sentence is
  // returned instead.
  if (rows.empty()) {
    // Short enough for one line of the picture; the table's notes say more.
    std::string why;
    // The first reason that applies wins, from the most general to the most specific. With n = 10
    // and p = 9 the third case reports n - p - 1 = 0. The negated test on varc treats NaN like a
    // value that is not positive.
    if (inf.rows.empty()) why = "No weighted residuals in " + inf.ws_name;
    else if (!(inf.varc > 0)) why = "VARC is not positive: no statistic can be computed";
    else if (inf.n - inf.p - 1 < 1)
      why = "n - p - 1 = " + std::to_string(inf.n - inf.p - 1) + ": no externally studentized residuals";
    else why = "No residual has both a leverage and an externally studentized residual";
    return plot::message_picture(title, why).svg;
  }

  // The five largest Cook's distances among the points shown, named.
  std::vector<size_t> named;
  // Asks for the full ranking rather than five, because rows without rstudent are passed over: if
  // two of the top five lack it, the sixth and seventh move up.
  for (size_t i : largest_cook(inf, inf.rows.size())) {
    if (named.size() == kNamed) break;
    if (inf.rows[i].rstudent) named.push_back(i);
  }

  const Cutoffs& c = inf.cutoffs;
  std::vector<std::pair<std::string, std::string>> lines{{"title", title}};
  // Counts the residuals of the whole computation, not the points drawn; the note on left-out
  // residuals accounts for the difference.
  lines.push_back({"subtitle", "externally studentized residual t against leverage h: " +
                                   plot::count_text(inf.n, "weighted residual", "weighted residuals") + ", " +
                                   plot::count_text(inf.p, "parameter", "parameters")});
  // The 2 in this text is literal, whereas the lines are drawn at c.studentized, so the two have
  // to be changed together.
  lines.push_back({"cutoffs", "circle area grows with Cook's distance; names beside the " +
                                  std::to_string(named.size()) + " largest; cut-offs h = 2p/n = " + fixed(c.leverage) +
                                  " and |t| = 2"});
  if (inf.nqt > 0 || inf.nprf > 0)
    lines.push_back({"note", "Ringed: observations of a full weight block, each deleted from the correlated fit."});
  if (left_out > 0)
    lines.push_back({"note", plot::count_text(left_out, "residual", "residuals") +
                                 " without a leverage or an externally studentized residual left out (see the table)"});

  plot::Range xr, yr;
  // Zero and the cut-offs enter the ranges before the data, so the cut-off lines fall inside the
  // frame even when every point lies well within them. A leverage cut-off that is not finite would
  // spoil the range; it is skipped here and again when drawn.
  xr.add(0);
  if (std::isfinite(c.leverage)) xr.add(c.leverage);
  yr.add(-c.studentized);
  yr.add(c.studentized);
  bool kinds[4] = {false, false, false, false};
  for (size_t i : rows) {
    xr.add(*inf.rows[i].leverage);
    yr.add(*inf.rows[i].rstudent);
    kinds[kind_index(inf.rows[i].kind)] = true;
  }
  // Kinds without a point get no entry. The third field keeps the kind's index, not the entry's
  // position, so the colour is still right when earlier kinds are missing.
  std::vector<plot::LegendEntry> legend_texts;
  for (size_t k = 0; k < 4; ++k)
    if (kinds[k]) legend_texts.push_back(plot::LegendEntry{plot::LegendEntry::Marker, kKindLegend[k], k, 0});
  legend_texts.push_back(plot::LegendEntry{plot::LegendEntry::Line, "cut-off", 0, 0});
  // Takes the number of title lines and the legend's width, so both lists must be complete by now;
  // a line added later would have no room reserved.
  const plot::Frame f = plot::make_frame(lines.size(), plot::legend_width(legend_texts), xr, yr, true);

  plot::SvgWriter svg = plot::start(title);
  plot::draw_titles(svg, lines);
  plot::draw_axes(svg, f, "leverage h", "externally studentized residual t");

  const plot::Box& a = f.area;
  svg.open("g",
           {{"class", "cutoff-lines"}, {"stroke", "#555555"}, {"stroke-width", "1.2"}, {"stroke-dasharray", "6 4"}});
  if (std::isfinite(c.leverage))
    svg.empty("line", {{"class", "cutoff-leverage"},
                       {"x1", num(f.px(c.leverage))},
                       {"y1", num(a.y0)},
                       {"x2", num(f.px(c.leverage))},
                       {"y2", num(a.y1)},
                       {"data-value", plot::full(c.leverage)}});
  for (double t : {c.studentized, -c.studentized})
    svg.empty("line", {{"class", "cutoff-t"},
                       {"x1", num(a.x0)},
                       {"y1", num(f.py(t))},
                       {"x2", num(a.x1)},
                       {"y2", num(f.py(t))},
                       {"data-value", plot::full(t)}});
  svg.close("g");
  svg.empty("line", {{"class", "zero"},
                     {"x1", num(a.x0)},
                     {"y1", num(f.py(0))},
                     {"x2", num(a.x1)},
                     {"y2", num(f.py(0))},
                     {"stroke", "#999999"},
                     {"stroke-width", "0.8"}});

  // Largest circles first, so that the small ones stay visible on top.
  std::vector<Shown> shown;
  // From here on the drawing uses these coordinates, so circles, rings and labels of one residual
  // share the same centre.
  for (size_t i : rows) {
    const ResidualInfluence& r = inf.rows[i];
    shown.push_back(Shown{i, f.px(*r.leverage), f.py(*r.rstudent), radius(r.cook.value_or(0), dmax)});
  }
  // A sorted copy, because by_row below keeps pointers into shown.
  std::vector<Shown> order = shown;
  // Stable, so circles of equal radius stay in row order and the same input gives the same
  // picture.
  std::stable_sort(order.begin(), order.end(), [](const Shown& p, const Shown& q) { return p.r > q.r; });
  svg.open("g", {{"class", "points"}, {"fill-opacity", "0.55"}, {"stroke", "#ffffff"}, {"stroke-width", "0.6"}});
  // The data attributes carry the row's number, kind and unrounded distance for whoever reads the
  // SVG; a missing distance is written as an empty string, distinct from zero.
  for (const Shown& s : order) {
    const ResidualInfluence& r = inf.rows[s.row];
    svg.empty("circle", {{"class", "point"},
                         {"cx", num(s.x)},
                         {"cy", num(s.y)},
                         {"r", num(s.r)},
                         {"fill", kKindColours[kind_index(r.kind)]},
                         {"data-number", std::to_string(r.number)},
                         {"data-kind", kind_name(r.kind)},
                         {"data-cook", r.cook ? plot::full(*r.cook) : ""},
                         {"data-deletion", r.in_block ? "block" : "row"}});
  }
  svg.close("g");
  // A ring around each observation deleted from its full weight block.
  svg.open("g", {{"class", "block-rows"},
                 {"fill", "none"},
                 {"stroke", "#444444"},
                 {"stroke-width", "0.8"},
                 {"stroke-dasharray", "2 2"}});
  // Two units wider than the point, so the dashed ring stays clear of the circle's own edge.
  for (const Shown& s : order)
    if (inf.rows[s.row].in_block)
      svg.empty("circle", {{"class", "block-row"},
                           {"cx", num(s.x)},
                           {"cy", num(s.y)},
                           {"r", num(s.r + 2)},
                           {"data-number", std::to_string(inf.rows[s.row].number)}});
  svg.close("g");

  std::vector<plot::LabelRequest> req;
  std::vector<plot::Box> others;
  std::map<size_t, const Shown*> by_row;
  // The pointers stay valid as long as shown is not added to or reordered after this loop.
  for (const Shown& s : shown) by_row[s.row] = &s;
  for (size_t i : named) {
    const Shown& s = *by_row.at(i);
    const std::string& name = inf.rows[i].name;
    // A placeholder keeps a point without a name labelled, so the number of labels matches the
    // count given in the caption.
    req.push_back(plot::LabelRequest{s.x, s.y, s.r, name.empty() ? "(no name)" : name});
  }
  // The boxes of the unnamed points go to draw_names separately; the named ones already travel in
  // req with their radius.
  for (const Shown& s : shown)
    if (std::find(named.begin(), named.end(), s.row) == named.end()) others.push_back(plot::marker_box(s.x, s.y, s.r));
  svg.open("g", {{"class", "named-points"}, {"fill", "none"}, {"stroke", "#222222"}, {"stroke-width", "1.2"}});
  // Outlines the named points again at their own radius. Having no fill, the outline leaves the
  // colour visible, and coming after all circles it isn't hidden by a smaller one on top.
  for (size_t i : named) {
    const Shown& s = *by_row.at(i);
    svg.empty("circle", {{"class", "named-point"},
                         {"cx", num(s.x)},
                         {"cy", num(s.y)},
                         {"r", num(s.r)},
                         {"data-number", std::to_string(inf.rows[i].number)}});
  }
  svg.close("g");
  plot::draw_names(svg, f, req, others);

  // The legend: the kinds of residual as circles, then the cut-off line.
  const double lx = a.x1 + 16;
  // Entries are 20 units apart, so the third sits at a.y0 + 46.
  double ly = a.y0 + 6;
  svg.open("g", {{"class", "legend"}, {"font-size", num(plot::kFont)}});
  for (const plot::LegendEntry& e : legend_texts) {
    if (e.kind == plot::LegendEntry::Marker)
      svg.empty("circle", {{"class", "legend-marker"},
                           {"cx", num(lx + 10)},
                           {"cy", num(ly)},
                           {"r", num(5)},
                           {"fill", kKindColours[e.style]},
                           {"fill-opacity", "0.75"}});
    else
      svg.empty("line", {{"x1", num(lx)},
                         {"y1", num(ly)},
                         {"x2", num(lx + 20)},
                         {"y2", num(ly)},
                         {"stroke", "#555555"},
                         {"stroke-width", "1.2"},
                         {"stroke-dasharray", "6 4"}});
    // In SVG y is the text's baseline; moving it down by about a third of the font size centres
    // the letters on the marker.
    svg.text({{"class", "legend-text"}, {"x", num(lx + 26)}, {"y", num(ly + 0.35 * plot::kFont)}}, e.text);
    ly += 20;
  }
  svg.close("g");
  return svg.finish();
}

// The picture is built in full before write_whole_file is called, so an exception while drawing
// leaves the file at path untouched.
void write_influence_svg(const Influence& inf, const std::string& path) {
  tal::write_whole_file(path, influence_svg(inf));
}

}  // namespace diag

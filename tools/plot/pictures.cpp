/*
 * Composes each picture as one SVG text together with a count of the values it had to leave out.
 * The two plots work in the same order: a pass over the data gathers ranges, symbols and
 * non-finite values, then the title lines and the legend are completed, and from their sizes and
 * the ranges make_frame derives the frame. Only after that can data be mapped to the page with
 * f.px and f.py. SVG paints in document order, so backgrounds and lines are written before points,
 * and names after them.
 */
#include "tools/plot/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

#include "tools/plot/axes.hpp"
#include "tools/plot/labels.hpp"
#include "tools/plot/svg.hpp"

#include "tools/plot/drawing.hpp"

namespace plot {

Picture probability_picture(const ProbabilityInput& in) {
  Picture pic;
  const std::vector<Ranked>& rk = in.ranked;
  Range xr, yr;
  std::vector<std::int32_t> symbols;
  for (const Ranked& r : rk) {
    // Counts values, not rows, and only the four columns that are drawn. A row with NaN for dm and
    // dv and Inf for dv2 adds 2, since dv is not used.
    for (float v : {r.e, r.dm, r.dv2, r.score}) pic.left_out += std::isfinite(v) ? 0 : 1;
    const bool sx = std::isfinite(r.score);
    if (sx) xr.add(r.score);
    // The same condition selects the points drawn below, so the legend's symbols match the points
    // on the picture.
    if (sx && std::isfinite(r.e)) {
      yr.add(r.e);
      symbols.push_back(r.symbol);
    }
    if (sx) yr.add(r.dm);
    if (sx && std::isfinite(r.dm) && std::isfinite(r.dv2)) {
      // Both edges of the band widen the range, so that it fits the axes: dm = -1.9373 with dv2 =
      // 0.9477 adds -0.9896 and -2.885.
      yr.add(static_cast<double>(r.dm) + r.dv2);
      yr.add(static_cast<double>(r.dm) - r.dv2);
    }
  }

  const std::string title = "Normal probability plot of the ordered weighted residuals";
  std::vector<std::pair<std::string, std::string>> lines{{"title", title}};
  const Correlation& c = in.correlation;
  if (c.found) {
    // The report's own text is shown, so the digits are exactly those the user finds there.
    lines.push_back(
        {"statistics", "CED = " + c.ced_text + ", PROB = " + c.prob_text + ", 95% limit CL95 = " + c.cl95_text});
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
  // Needs the final number of title lines and the complete legend, so nothing may be added to
  // either after this.
  const Frame f = make_frame(lines.size(), legend_width(legend), xr, yr, false);
  const double r = marker_radius(symbols.size()), opacity = marker_opacity(symbols.size());

  SvgWriter svg = start(title);
  define_markers(svg, r);
  draw_titles(svg, lines);
  draw_axes(svg, f, "normal score of the plotting position", "ordered weighted residual");

  // The band: upper bounds from left to right, lower bounds back.
  std::string band;
  // A row lacking any of the three values is skipped, and the band then runs straight between its
  // neighbours.
  std::vector<size_t> rows;
  for (size_t i = 0; i < rk.size(); ++i)
    if (std::isfinite(rk[i].score) && std::isfinite(rk[i].dm) && std::isfinite(rk[i].dv2)) rows.push_back(i);
  // The outline would cross itself if the scores were not ascending; equal scores keep their file
  // order.
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return rk[a].score < rk[b].score; });
  for (size_t i : rows)
    band += num(f.px(rk[i].score)) + "," + num(f.py(static_cast<double>(rk[i].dm) + rk[i].dv2)) + " ";
  // Going back along the lower edge closes the outline. Two rows a and b give upper a, upper b,
  // lower b, lower a.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    band += num(f.px(rk[*it].score)) + "," + num(f.py(static_cast<double>(rk[*it].dm) - rk[*it].dv2)) + " ";
  if (!band.empty()) band.pop_back();
  svg.empty("polygon", {{"class", "band"},
                        {"points", band},
                        {"fill", "#9ecae1"},
                        {"fill-opacity", "0.6"},
                        {"stroke", "#6baed6"},
                        {"stroke-width", "0.8"}});

  std::string mean;
  // Chosen apart from the band's rows: a row whose dv2 is not finite still belongs to the mean
  // line.
  std::vector<size_t> mrows;
  for (size_t i = 0; i < rk.size(); ++i)
    if (std::isfinite(rk[i].score) && std::isfinite(rk[i].dm)) mrows.push_back(i);
  std::stable_sort(mrows.begin(), mrows.end(), [&](size_t a, size_t b) { return rk[a].score < rk[b].score; });
  for (size_t i : mrows) mean += num(f.px(rk[i].score)) + "," + num(f.py(rk[i].dm)) + " ";
  if (!mean.empty()) mean.pop_back();
  svg.empty("polyline",
            {{"class", "mean"}, {"points", mean}, {"fill", "none"}, {"stroke", "#333333"}, {"stroke-width", "1.5"}});

  std::vector<Point> pts;
  for (const Ranked& q : rk)
    if (std::isfinite(q.score) && std::isfinite(q.e)) pts.push_back(Point{f.px(q.score), f.py(q.e), q.symbol});
  draw_points(svg, pts, style, r, opacity);
  draw_legend(svg, legend, f);
  pic.svg = svg.finish();
  return pic;
}

// A picture without data: the title, a grey area and one centred message, so that a browser still
// shows something that explains itself.
Picture message_picture(const std::string& title, const std::string& message) {
  SvgWriter svg = start(title);
  draw_titles(svg, {{"title", title}});
  // The offsets leave a margin of 20 on the left, right and bottom: 56 + kHeight - 76 ends at
  // kHeight - 20.
  svg.empty("rect", {{"class", "plot-area"},
                     {"x", "20"},
                     {"y", "56"},
                     {"width", num(kWidth - 40)},
                     {"height", num(kHeight - 76)},
                     {"fill", "#f6f6f6"},
                     {"stroke", "#bbbbbb"}});
  svg.text({{"class", "message"},
            {"x", num(kWidth / 2)},
            {"y", num(kHeight / 2)},
            {"font-size", num(kFont + 2)},
            {"text-anchor", "middle"}},
           message);
  return Picture{svg.finish(), 0};
}

// Draws the finite residuals and names the `labelled` largest. Rows are handled as indices into
// residuals, so that value, symbol and name stay together through sorting and selection.
Picture residual_picture(const std::vector<Residual>& residuals, const std::string& ws_name, int labelled) {
  Picture pic;
  Range xr, yr;
  std::vector<size_t> shown;
  std::vector<std::int32_t> symbols;
  for (size_t i = 0; i < residuals.size(); ++i) {
    const Residual& q = residuals[i];
    // A row with both values non-finite counts as 2, though only one point is missing.
    pic.left_out += (std::isfinite(q.f) ? 0 : 1) + (std::isfinite(q.e) ? 0 : 1);
    if (!std::isfinite(q.f) || !std::isfinite(q.e)) continue;
    xr.add(q.f);
    yr.add(q.e);
    shown.push_back(i);
    symbols.push_back(q.symbol);
  }
  // The largest residuals in absolute value, the first in file order on a tie.
  std::vector<size_t> largest = shown;
  // Works on the shown rows only: a NaN among the keys would break the ordering that the sort
  // relies on.
  std::stable_sort(largest.begin(), largest.end(),
                   [&](size_t a, size_t b) { return std::fabs(residuals[a].e) > std::fabs(residuals[b].e); });
  // A negative request names nothing, and one larger than the number of points names them all. The
  // subtitle quotes the resulting size, so this has to come first.
  largest.resize(std::min(largest.size(), static_cast<size_t>(std::max(0, labelled))));

  const std::string title = "Weighted residuals against weighted simulated values";
  std::vector<std::pair<std::string, std::string>> lines{{"title", title}};
  if (residuals.empty()) {
    lines.push_back({"subtitle", "no weighted residuals in " + ws_name});
  } else {
    lines.push_back(
        {"subtitle", count_text(static_cast<long>(shown.size()), "weighted residual", "weighted residuals") +
                         "; names beside the " + std::to_string(largest.size()) + " largest in absolute value"});
  }
  if (pic.left_out > 0) lines.push_back({"note", left_out_note(pic.left_out)});

  std::map<std::int32_t, size_t> style;
  // Also fills style, which the points and the named points look up later.
  const std::vector<LegendEntry> legend = symbol_entries(symbol_counts(symbols), style);
  const Frame f = make_frame(lines.size(), legend_width(legend), xr, yr, true);
  const double r = marker_radius(shown.size()), opacity = marker_opacity(shown.size());

  SvgWriter svg = start(title);
  define_markers(svg, r);
  draw_titles(svg, lines);
  draw_axes(svg, f, "weighted simulated value", "weighted residual");
  svg.empty("line", {{"class", "zero"},
                     {"x1", num(f.area.x0)},
                     {"y1", num(f.py(0))},
                     {"x2", num(f.area.x1)},
                     {"y2", num(f.py(0))},
                     {"stroke", "#555555"},
                     {"stroke-width", "1.2"}});

  std::vector<Point> pts;
  for (size_t i : shown) pts.push_back(Point{f.px(residuals[i].f), f.py(residuals[i].e), residuals[i].symbol});
  draw_points(svg, pts, style, r, opacity);

  std::vector<LabelRequest> req;
  // Indexed by file row, to keep the named points out of others: place_labels never covers a named
  // point, while other points may be covered if need be.
  std::vector<bool> is_named(residuals.size(), false);
  for (size_t i : largest) {
    std::string name = residuals[i].name;
    // For a blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    name.erase(name.find_last_not_of(' ') + 1);
    // The minimum turns npos into 0 for the empty text, and the name becomes "(no name)" below.
    name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
    req.push_back(LabelRequest{f.px(residuals[i].f), f.py(residuals[i].e), r, name.empty() ? "(no name)" : name});
    is_named[i] = true;
  }
  std::vector<Box> others;
  for (size_t i : shown)
    if (!is_named[i]) others.push_back(marker_box(f.px(residuals[i].f), f.py(residuals[i].e), r));
  // The named points again, opaque, above the cloud.
  svg.open("g", {{"class", "named-points"}});
  for (size_t i : largest) {
    // at() cannot miss here, because largest is a subset of shown and the legend was built from
    // the symbols of shown.
    const size_t st = style.at(residuals[i].symbol);
    open_symbol_group(svg, residuals[i].symbol, st, std::max(r, 3.0), 1.0);
    marker(svg, "named-point", residuals[i].symbol, st, f.px(residuals[i].f), f.py(residuals[i].e));
    svg.close("g");
  }
  svg.close("g");
  draw_names(svg, f, req, others);
  draw_legend(svg, legend, f);
  pic.svg = svg.finish();
  return pic;
}

}  // namespace plot

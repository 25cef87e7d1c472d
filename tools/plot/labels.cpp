/*
 * Estimates the boxes that texts and markers occupy and searches for a place for each name.
 * place_labels is greedy: a name once placed is never moved and blocks the names after it, so the
 * order of the requests decides who gets the better places.
 */
#include "tools/plot/labels.hpp"

#include <cmath>
#include <limits>

#include "tools/plot/axes.hpp"
#include "tools/plot/svg.hpp"

namespace plot {

const char* anchor_name(Anchor a) {
  switch (a) {
    case Anchor::Middle:
      return "middle";
    case Anchor::End:
      return "end";
    default:
      return "start";
  }
}

// y is the baseline, not the top: with size 12 and y = 100 the box runs from 90.4 to 103.
Box text_box(double x, double y, double chars, double font, Anchor anchor) {
  const double w = text_width(chars, font);
  double x0 = x;
  if (anchor == Anchor::Middle) x0 = x - w / 2;
  if (anchor == Anchor::End) x0 = x - w;
  // Ascenders reach about 0.8 of the size above the baseline, descenders 0.25 below.
  return Box{x0, y - 0.8 * font, x0 + w, y + 0.25 * font};
}

Box marker_box(double x, double y, double r) { return Box{x - r, y - r, x + r, y + r}; }

std::vector<PlacedLabel> place_labels(const std::vector<LabelRequest>& requests, const std::vector<Box>& others,
                                      const Box& area, const std::vector<Box>& taken, double font) {
  // Collected for all requests before any name is placed, so that early names also keep off points
  // named later. The radius is widened by 1 as a margin.
  std::vector<Box> named;
  for (const LabelRequest& q : requests) named.push_back(marker_box(q.x, q.y, q.r + 1));
  std::vector<Box> blocked = taken;
  std::vector<PlacedLabel> out;

  for (const LabelRequest& q : requests) {
    const double chars = static_cast<double>(shown_length(q.text));
    PlacedLabel best;
    int best_cover = std::numeric_limits<int>::max();
    const double gaps[] = {3, 8, 16, 28, 44, 64, 90};
    for (double gap : gaps) {
      const double d = q.r + gap;
      const double s = d * 0.7071;
      // Right, left, above, below, then the four diagonals.
      const struct {
        double x, y;
        Anchor a;
      } cand[] = {
          {q.x + d, q.y + 0.3 * font, Anchor::Start},     {q.x - d, q.y + 0.3 * font, Anchor::End},
          {q.x, q.y - d - 0.25 * font, Anchor::Middle},   {q.x, q.y + d + 0.8 * font, Anchor::Middle},
          {q.x + s, q.y - s - 0.1 * font, Anchor::Start}, {q.x + s, q.y + s + 0.7 * font, Anchor::Start},
          {q.x - s, q.y - s - 0.1 * font, Anchor::End},   {q.x - s, q.y + s + 0.7 * font, Anchor::End},
      };
      for (const auto& c : cand) {
        const Box b = text_box(c.x, c.y, chars, font, c.a);
        if (!b.inside(area)) continue;
        bool free = true;
        for (const Box& o : blocked) free = free && !b.overlaps(o);
        for (const Box& o : named) free = free && !b.overlaps(o);
        if (!free) continue;
        int cover = 0;
        for (const Box& o : others) cover += b.overlaps(o) ? 1 : 0;
        // Strictly fewer, so on a tie the nearer distance and the earlier direction win.
        if (cover < best_cover) {
          best_cover = cover;
          best = PlacedLabel{true, c.x, c.y, c.a, gap > 10, b};
        }
      }
      // Covering nothing cannot be improved; otherwise the larger distances are tried too.
      if (best.placed && best_cover == 0) break;
    }
    if (best.placed) blocked.push_back(best.box);
    // Pushed even when unplaced, so that results and requests share their index.
    out.push_back(best);
  }
  return out;
}

}  // namespace plot

#pragma once
// Axes chosen from the data: a range a little wider than the finite values
// (a single value or equal values get a range around them), and ticks at
// 1, 2 or 5 times a power of ten, as many as fit without their labels
// touching.

#include <string>
#include <vector>

namespace plot {

struct Axis {
  double lo = -1, hi = 1;           // the values at the two ends of the axis
  std::vector<double> ticks;        // inside [lo, hi], ascending
  std::vector<std::string> labels;  // one per tick, all different
  // Position in pixels of a value on an axis drawn from p0 (at lo) to p1 (at hi).
  double map(double v, double p0, double p1) const { return p0 + (v - lo) / (hi - lo) * (p1 - p0); }
};

// Width in pixels that a text of `chars` characters takes in the pictures'
// monospaced font of size `font`.
double text_width(double chars, double font);

// The finite values run from `vmin` to `vmax` (vmin > vmax when there are
// none). `length` is the axis length in pixels; `horizontal` says whether the
// labels stand side by side (their widths count) or one above the other
// (their height counts). With `with_zero` the range includes zero.
Axis choose_axis(double vmin, double vmax, double length, bool horizontal, double font, bool with_zero = false);

// The labels of ticks `step` apart: the fewest digits that tell the ticks
// apart, in exponent form for very large or very small magnitudes.
std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step);

}  // namespace plot

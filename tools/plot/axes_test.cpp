#include "tools/plot/axes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace plot {
namespace {

TEST(TickLabels, FewestDigitsThatTellTicksApart) {
  struct Case {
    std::vector<double> ticks;
    double step;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{0, 0.5, 1.0}, 0.5, {"0.0", "0.5", "1.0"}},
      {{-20, 0, 20, 40}, 20, {"-20", "0", "20", "40"}},
      {{0.001, 0.002}, 0.001, {"0.001", "0.002"}},
      {{1e30, 2e30, 3e30}, 1e30, {"1e30", "2e30", "3e30"}},
      {{1.5e30, 2.0e30}, 5e29, {"1.5e30", "2.0e30"}},
      {{-2e-5, 0, 2e-5}, 2e-5, {"-2e-5", "0", "2e-5"}},
      {{100000.00, 100000.02}, 0.02, {"100000.00", "100000.02"}},
      {{-1e-16, 0.1}, 0.1, {"0.0", "0.1"}},  // a rounding error at zero shows as zero
      // The exponent form from a largest magnitude of 1e6 on.
      {{0, 2e5, 4e5, 6e5, 8e5, 1e6}, 2e5, {"0", "2.0e5", "4.0e5", "6.0e5", "8.0e5", "1.0e6"}},
      {{0, 2e5, 4e5, 6e5, 8e5}, 2e5, {"0", "200000", "400000", "600000", "800000"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tick_labels(c.ticks, c.step), c.labels) << c.labels[0];
}

// Every range gives an axis around all values, not much wider than they
// need, with at least two ticks inside it whose labels differ, read back as
// their values, and stand apart at the given length. Where given, the labels
// of the horizontal axis (600 wide, font 12) are checked as well.
TEST(ChooseAxis, RangesFromTheData) {
  struct Case {
    double lo, hi;
    std::vector<std::string> across = {};
  };
  const Case cases[] = {{0, 10},
                        {-7.3, -7.1},
                        {2.5, 2.5},
                        {0, 0},
                        {1e-30, 3e-30},
                        {1e30, 4e30},
                        {-3e38, 3e38},
                        {100000, 100000.1},
                        {-1e-4, 2e-4},
                        {0.994, 0.9962},
                        {-1.6357, 1.3959},
                        {5, 5.0000001},
                        // -50000 .. 1050000: steps of 1e5 need 60.6 for "1.0e5", have 54.5.
                        {0, 1e6, {"0", "2.0e5", "4.0e5", "6.0e5", "8.0e5", "1.0e6"}},
                        // -12 .. 10: steps of 2, the last tick exactly on the end.
                        {-11, 9, {"-12", "-10", "-8", "-6", "-4", "-2", "0", "2", "4", "6", "8", "10"}}};
  for (const Case& c : cases) {
    for (const bool horizontal : {true, false}) {
      const double length = horizontal ? 600 : 420;
      const Axis a = choose_axis(c.lo, c.hi, length, horizontal, 12);
      SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
      ASSERT_TRUE(std::isfinite(a.lo) && std::isfinite(a.hi));
      EXPECT_LT(a.lo, c.lo);
      EXPECT_GT(a.hi, c.hi);
      if (c.hi - c.lo > std::fabs(c.hi) * 1e-6) {
        EXPECT_LE(a.hi - a.lo, 1.25 * (c.hi - c.lo));
      }
      ASSERT_GE(a.ticks.size(), 2u);
      ASSERT_EQ(a.labels.size(), a.ticks.size());
      if (horizontal && !c.across.empty()) {
        EXPECT_EQ(a.labels, c.across);
      }
      const double step = a.ticks[1] - a.ticks[0];
      for (size_t i = 0; i < a.ticks.size(); ++i) {
        EXPECT_GE(a.ticks[i], a.lo);
        EXPECT_LE(a.ticks[i], a.hi);
        if (i > 0) {
          EXPECT_NE(a.labels[i], a.labels[i - 1]);
        }
        EXPECT_NEAR(std::strtod(a.labels[i].c_str(), nullptr), a.ticks[i], step * 0.01) << a.labels[i];
      }
      const double spacing = step / (a.hi - a.lo) * length;
      if (horizontal) {
        for (const std::string& l : a.labels) EXPECT_LT(text_width(static_cast<double>(l.size()), 12), spacing);
      } else {
        EXPECT_GT(spacing, 12 * 1.05);
      }
    }
  }
}

TEST(ChooseAxis, NoValuesAndZeroIncluded) {
  const Axis none = choose_axis(INFINITY, -INFINITY, 400, true, 12);
  EXPECT_LT(none.lo, 0);
  EXPECT_GT(none.hi, 0);
  const Axis z = choose_axis(3, 4, 400, false, 12, true);
  EXPECT_LT(z.lo, 0);
  EXPECT_GT(z.hi, 4);
}

}  // namespace
}  // namespace plot

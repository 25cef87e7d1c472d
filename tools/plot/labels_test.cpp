#include "tools/plot/labels.hpp"

#include <gtest/gtest.h>

namespace plot {
namespace {

// Names of points close together, some near the edge, among other points:
// every name placed, inside the area, clear of every other name and of
// every named point.
TEST(PlaceLabels, CrowdedNamesStayApart) {
  const Box area{0, 0, 300, 200};
  std::vector<LabelRequest> req;
  for (int i = 0; i < 6; ++i)
    req.push_back(LabelRequest{150.0 + 4 * i, 100.0 + 3 * (i % 2), 4, "NAME_" + std::to_string(i)});
  req.push_back(LabelRequest{298, 2, 4, "CORNER"});
  req.push_back(LabelRequest{2, 198, 4, "OTHER_CORNER"});
  std::vector<Box> others;
  for (int i = 0; i < 40; ++i) others.push_back(marker_box(100 + 5 * i, 90, 4));
  const std::vector<PlacedLabel> out = place_labels(req, others, area, {}, 12);
  ASSERT_EQ(out.size(), req.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(out[i].placed) << req[i].text;
    EXPECT_TRUE(out[i].box.inside(area)) << req[i].text;
    for (size_t j = 0; j < out.size(); ++j) {
      if (j != i) {
        EXPECT_FALSE(out[i].box.overlaps(out[j].box)) << req[i].text << " / " << req[j].text;
      }
      EXPECT_FALSE(out[i].box.overlaps(marker_box(req[j].x, req[j].y, req[j].r))) << req[i].text << " on point " << j;
    }
    // The box is that of the text at its anchor.
    const Box b = text_box(out[i].x, out[i].y, static_cast<double>(req[i].text.size()), 12, out[i].anchor);
    EXPECT_DOUBLE_EQ(b.x0, out[i].box.x0);
    EXPECT_DOUBLE_EQ(b.y1, out[i].box.y1);
  }
}

TEST(PlaceLabels, FreePlaceBeatsCoveringOtherPoints) {
  // Points to the right of the named one: the name goes to its left.
  std::vector<Box> others;
  for (int i = 1; i < 20; ++i) others.push_back(marker_box(100 + 6 * i, 100, 3));
  for (int i = -5; i <= 5; ++i) {
    others.push_back(marker_box(100 + 3 * i, 85, 3));
    others.push_back(marker_box(100 + 3 * i, 115, 3));
  }
  const auto out = place_labels({LabelRequest{100, 100, 3, "W1"}}, others, Box{0, 0, 400, 200}, {}, 12);
  ASSERT_TRUE(out[0].placed);
  EXPECT_EQ(out[0].anchor, Anchor::End);
  for (const Box& o : others) EXPECT_FALSE(out[0].box.overlaps(o));
}

TEST(PlaceLabels, NoRoomLeavesTheNameOut) {
  const auto out = place_labels({LabelRequest{5, 5, 3, "A_LONG_NAME_THAT_CANNOT_FIT"}}, {}, Box{0, 0, 40, 20}, {}, 12);
  EXPECT_FALSE(out[0].placed);
}

}  // namespace
}  // namespace plot

// The colour sample points: adding (twelve at most, placing switched), colour
// slots kept through removals, validity, the averaging square, and dropping
// points beyond a smaller prescan.

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "SampleImageFake.h"
#include "imaging/SamplePoints.h"

namespace {

using modeltest::SampleImageFake;

TEST(SamplePoints, TwelvePointsAtMostAndOnlyWhilePlacingIsOn) {
  SampleImageFake image(100, 100);
  SamplePointList list;
  EXPECT_EQ(list.FirstSelected(), 0);  // none selected: the count
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(list.AddPoint(i, 2 * i));
    EXPECT_EQ(list.FirstSelected(), i);  // the new point is the one selected
    EXPECT_EQ(list.ColorSlot(i), i);
  }
  EXPECT_FALSE(list.AddPoint(50, 50));
  ASSERT_EQ(list.Count(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(list.GetPoint(i).x, i);
    EXPECT_EQ(list.GetPoint(i).y, 2 * i);
  }
  EXPECT_TRUE(list.IsSelected(11));

  SamplePointList closed;
  closed.DisablePlacing();
  EXPECT_FALSE(closed.AddPoint(1, 1));
  EXPECT_EQ(closed.Count(), 0);
  closed.EnablePlacing();
  EXPECT_TRUE(closed.AddPoint(1, 1));
}

TEST(SamplePoints, RemovedPointsLeaveTheOthersTheirSlotsAndFreeTheirOwn) {
  SampleImageFake image(100, 100);
  SamplePointList list;
  for (int i = 0; i < 3; ++i) list.AddPoint(10 * i, 5);
  list.Select(1);
  list.RemovePoint(1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetPoint(1).x, 20);  // the former point 2
  EXPECT_EQ(list.ColorSlot(1), 2);
  EXPECT_EQ(list.MarkerColor(1), 0x00FF00u);
  EXPECT_EQ(list.FirstSelected(), 2);  // the selected point went
  ASSERT_TRUE(list.AddPoint(70, 5));
  EXPECT_EQ(list.ColorSlot(2), 1);  // the freed slot
  EXPECT_EQ(list.MarkerColor(2), 0x00FFFFu);
  // Indices at or beyond the count change nothing and read nothing.
  list.RemovePoint(3);
  list.RemovePoint(-1);
  list.MovePoint(12, 1, 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ColorSlot(5), -1);
  EXPECT_EQ(list.MarkerColor(5), 0x808080u);
  // The slot colours, packed 0x00BBGGRR.
  const uint32_t expected[12] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFF0000, 0xFF00FF, 0xFFFD2A,
                                 0x0080FF, 0x800080, 0x000080, 0x00FFB3, 0x005540, 0xFF99D8};
  for (int s = 0; s < 12; ++s) EXPECT_EQ(SamplePointList::SlotColor(s), expected[s]) << s;
  EXPECT_EQ(SamplePointList::SlotColor(12), 0x808080u);
}

TEST(SamplePoints, ValidityIsTheAcceptedRangeOfEveryChannel) {
  struct Case {
    uint16_t r, g, b;
    bool valid;
  };
  SampleImageFake image(20, 20);
  for (const Case& c : {Case{319, 1000, 1000, false}, Case{320, 55705, 1000, true}, Case{1000, 1000, 55706, false},
                        Case{320, 320, 320, true}, Case{0, 0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
    image.FillAll({c.r, c.g, c.b});
    SamplePointList list;
    list.AddPoint(10, 10);
    EXPECT_EQ(list.IsValid(0), c.valid);
    bool flags[12];
    list.GetValidFlags(flags);
    EXPECT_EQ(flags[0], c.valid);
  }
  // A move validates again; without an image the averages are 0 and the
  // point is invalid.
  image.FillAll({1000, 1000, 1000});
  image.Fill(0, 0, 5, 5, {100, 100, 100});
  SamplePointList list;
  list.AddPoint(10, 10);
  EXPECT_TRUE(list.IsValid(0));
  list.MovePoint(0, 2, 2);
  EXPECT_FALSE(list.IsValid(0));
  EXPECT_TRUE(list.IsSelected(0));
  list.MovePoint(0, 10, 10);
  image.hasImage = false;
  uint16_t rgb[3] = {1, 1, 1};
  list.AverageColor16(0, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
  list.Validate(0);
  EXPECT_FALSE(list.IsValid(0));
}

TEST(SamplePoints, AveragesCoverTheSquareInsideTheImage) {
  SampleImageFake image(20, 20);
  image.FillAll({900, 900, 900});
  image.SetPixel(0, 0, {9000, 1800, 450});
  struct Case {
    int16_t size;
    int x, y;
    uint16_t red;  // the red average
    int half;
  };
  // (0, 0) holds 9000 among 900s: size 1 reads it alone; size 5 at the
  // corner averages the 9 pixels inside, (9000 + 8 x 900) / 9; size 3 the 4.
  for (const Case& c : {Case{1, 0, 0, 9000, 0}, Case{5, 0, 0, 1800, 2}, Case{3, 0, 0, 2925, 1},
                        Case{5, 10, 10, 900, 2}, Case{0, 0, 0, 9000, 0}, Case{-7, 0, 0, 9000, 0},
                        Case{2, 0, 0, 2925, 1}, Case{4, 0, 0, 1800, 2}, Case{9, 0, 0, 1800, 2},
                        Case{5, 40, 40, 0, 2}}) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.x << ", " << c.y);
    SamplePointList list;
    list.SetSampleSize(c.size);
    EXPECT_EQ(list.GetSampleSize(), c.size);  // kept as given
    EXPECT_EQ(list.HalfSide(), c.half);
    list.AddPoint(c.x, c.y);
    uint16_t rgb[3];
    list.AverageColor16(0, rgb);
    EXPECT_EQ(rgb[0], c.red);
  }
  // 8-bit averages packed red low, then green, then blue; grey levels and
  // channel arrays in list order.
  SamplePointList list;
  list.SetSampleSize(1);
  list.AddPoint(0, 0);
  list.AddPoint(5, 5);
  EXPECT_EQ(list.AverageColor8(0), (9000u >> 8) | (1800u >> 8) << 8 | (450u >> 8) << 16);
  uint16_t levels[12];
  int16_t count = 0;
  list.GreyLevels16(levels, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(levels[0], (9000 + 1800 + 450) / 3);
  EXPECT_EQ(levels[1], 900);
  EXPECT_EQ(levels[2], 0);
  uint8_t grey8[12];
  list.GreyLevels8(grey8, count);
  EXPECT_EQ(grey8[0], (35 + 7 + 1) / 3);
  uint16_t r[12], g[12], b[12];
  list.GetChannelAverages(r, g, b);
  EXPECT_EQ(r[0], 9000);
  EXPECT_EQ(g[0], 1800);
  EXPECT_EQ(b[1], 900);
  uint8_t r8[12], g8[12], b8[12];
  list.Colors8(r8, g8, b8);
  EXPECT_EQ(r8[0], 35);
  EXPECT_EQ(b8[0], 1);
}

class SamplePointsModelTest : public modeltest::ModelFixture {};

// Points beyond the capture are dropped (one exactly at the edge stays), the
// rest validated again, and the balance measured from what is left.
TEST_F(SamplePointsModelTest, PointsBeyondTheCaptureAreDropped) {
  int lines = 0, pixels = 0;
  imaging::CaptureGeometry(lines, pixels);
  ASSERT_GT(lines, 10);
  ASSERT_GT(pixels, 10);
  SampleImageFake image(pixels + 5, lines + 5);
  image.FillAll({20000, 20000, 20000});
  ASSERT_TRUE(gSamplePoints);
  SamplePointList& list = *gSamplePoints;
  list.AddPoint(pixels, 3);      // at the edge: stays
  list.AddPoint(pixels + 1, 3);  // beyond the pixels: dropped
  list.AddPoint(3, lines + 1);   // beyond the lines: dropped
  list.AddPoint(3, lines);
  image.FillAll({100, 100, 100});  // the new prescan is darker
  readouts.meterListRefreshes = 0;
  list.DropPointsOutsideImage();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetPoint(0).x, pixels);
  EXPECT_EQ(list.GetPoint(1).y, lines);
  EXPECT_EQ(list.ColorSlot(1), 3);
  EXPECT_FALSE(list.IsValid(0));
  EXPECT_FALSE(list.IsValid(1));
  EXPECT_EQ(readouts.meterListRefreshes, 1);
  EXPECT_FALSE(readouts.IsEnabled(imaging::ModelControl::kAutoBalance));
  EXPECT_TRUE(readouts.IsEnabled(imaging::ModelControl::kClearMeter));
}

}  // namespace

// The rulers' arithmetic: screen pixels per unit, the label and subdivision
// spacing RulerLayout(c, d, unit), tick lengths, the labels and ticks along
// a ruler (origin, centring, scroll, zoom, the degenerate scales) and the
// origin a release gives.
#include "view/core/RulerLayout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "imaging/QVSize.h"

namespace {

constexpr int kInches = QVSize::kInches;
constexpr int kMillimeters = QVSize::kMillimeters;
constexpr int kCentimeters = QVSize::kCentimeters;
constexpr int kMeters = QVSize::kMeters;
constexpr int kFeet = QVSize::kFeet;
constexpr int kFurlongs = QVSize::kFurlongs;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<int> Values(const RulerMarks& m) {
  std::vector<int> v;
  for (const RulerLabel& l : m.labels) v.push_back(l.value);
  return v;
}
std::vector<int> Positions(const RulerMarks& m) {
  std::vector<int> v;
  for (const RulerLabel& l : m.labels) v.push_back(l.position);
  return v;
}

TEST(RulerScale, ScreenPixelsPerUnitFollowZoomUnitsAndResolution) {
  // A camera of divisor 8, prescan step 7 and finest step -4: the prescan is
  // 12.5 % of the output at step 0 (R = 100).
  struct Case {
    double zoom;
    int finest;
    double percent;
    double perInch;
    int units;
    double c;
  };
  const Case cases[] = {
      {100, -4, 100, 300, kInches, 37.5},
      {100, -4, 100, 300, kFurlongs, 37.5},
      {200, -4, 100, 300, kInches, 75.0},
      {50, -4, 100, 300, kMillimeters, 0.5 * 300 / 25.4 * 0.125},
      {100, -4, 100, 300, kCentimeters, 300 / 2.54 * 0.125},
      {100, -4, 100, 300, kMeters, 300 / 0.0254 * 0.125},
      {100, -4, 100, 300, kFeet, 300 / 0.08333 * 0.125},
      // Pixels: one output pixel per unit, whatever the resolution says.
      {100, -4, 100, 300, QVSize::kPixels, 0.125},
      {400, -4, 100, 72, QVSize::kPixels, 0.5},
      // A finer step (R 150) puts more output pixels on each screen pixel.
      {100, -4, 150, 300, kInches, 25.0},
      // A camera whose finest step is 3: P = 100 / 5 = 20, R = 100 at step 3.
      {100, 3, 100, 300, kInches, 60.0},
  };
  for (const Case& k : cases) {
    RulerScaleInputs in{k.zoom, 8, 7, k.finest, k.percent, k.perInch, k.units};
    EXPECT_NEAR(RulerPixelsPerUnit(in), k.c, 1e-9) << k.zoom << " " << k.units << " " << k.percent;
  }
}

TEST(RulerScale, DegenerateInputsGiveAScaleNoRulerIsDrawnWith) {
  const RulerScaleInputs good{100, 8, 7, -4, 100, 300, kInches};
  struct Case {
    const char* what;
    RulerScaleInputs in;
  };
  RulerScaleInputs zoom0 = good, res0 = good, percent0 = good, finestN = good, noCamera = good;
  zoom0.zoom = 0;
  res0.resolutionPerInch = 0;
  percent0.resolutionPercent = 0;
  finestN.finestStep = 8;  // N - max(F, 0) = 0
  noCamera.resolutionDivisor = 0;
  noCamera.prescanStep = -1;
  noCamera.finestStep = 0;
  const Case cases[] = {{"zoom 0", zoom0},
                        {"resolution 0", res0},
                        {"resolution percent 0", percent0},
                        {"finest step = divisor", finestN},
                        {"no divisor", noCamera}};
  ASSERT_TRUE(IsUsableRulerScale(RulerPixelsPerUnit(good)));
  for (const Case& k : cases) {
    const double c = RulerPixelsPerUnit(k.in);
    EXPECT_FALSE(IsUsableRulerScale(c)) << k.what << ": " << c;
    EXPECT_FALSE(RulerLayout(c, 15, kInches).drawable) << k.what;
    EXPECT_EQ(RulerUnitsAcrossText(500, c), "") << k.what;
  }
}

TEST(RulerScale, LabelRoomComesFromTheWidestNumberAcrossTheRuler) {
  EXPECT_EQ(RulerUnitsAcrossText(500, 1.0), "500");
  EXPECT_EQ(RulerUnitsAcrossText(500, 3.0), "166");
  EXPECT_EQ(RulerUnitsAcrossText(500, 0.001), "500000");
  EXPECT_EQ(RulerUnitsAcrossText(500, 1e-300), "2147483647") << "held within the int range";
  struct Case {
    int width, characters, room;
  };
  for (const Case& k : {Case{8, 1, 15}, Case{25, 2, 25}, Case{12, 3, 30}, Case{0, 0, 15}})
    EXPECT_EQ(RulerLabelRoom(k.width, k.characters), k.room) << k.width << " " << k.characters;
}

TEST(RulerLayout, UnitsPerLabelAndSubdivisions) {
  struct Case {
    double c;
    int d;
    int units;
    int unitsPerLabel, subdivisions;
  };
  const Case cases[] = {
      // One pixel per unit, 40 pixels of label room: every 50 units, 5 parts.
      {1, 40, kMillimeters, 50, 5},
      // 100 pixels per millimetre: every millimetre in tenths.
      {100, 15, kMillimeters, 1, 10},
      // Binary units: 64ths from 256 pixels per unit, halved below.
      {256, 15, kInches, 1, 64},
      {255.9, 15, kInches, 1, 32},
      {40, 15, kInches, 1, 8},
      {15, 15, kInches, 1, 2},
      {256, 15, kFeet, 1, 64},
      {256, 15, kFurlongs, 1, 64},
      {3, 1, kInches, 1, 1},  // too narrow for any subdivision
      // Past one unit per label the binary units count in decimals.
      {3, 15, kInches, 5, 5},
      // U of 5, 50, 500 ... keeps 5 parts; other steps turn a 5 into 4.
      {7, 15, kMillimeters, 5, 5},
      {1, 15, kMillimeters, 20, 4},
      {12, 15, kCentimeters, 2, 4},
      {2, 15, kFeet, 10, 4},
      {0.5, 15, QVSize::kPixels, 50, 5},
      {0.01, 15, QVSize::kPixels, 2000, 4},
      {0.1, 40, QVSize::kPixels, 500, 5},
      // One unit per label keeps its 5.
      {30, 15, kMillimeters, 1, 5},
      // A label step of exactly the room.
      {15, 15, kMillimeters, 1, 2},
      {7.5, 15, kMillimeters, 2, 2},
  };
  for (const Case& k : cases) {
    const RulerSpacing s = RulerLayout(k.c, k.d, k.units);
    EXPECT_TRUE(s.drawable) << k.c;
    EXPECT_EQ(s.unitsPerLabel, k.unitsPerLabel) << "c " << k.c << " d " << k.d << " unit " << k.units;
    EXPECT_EQ(s.subdivisions, k.subdivisions) << "c " << k.c << " d " << k.d << " unit " << k.units;
  }
}

TEST(RulerLayout, ScalesThatCannotBeLaidOutDrawNothing) {
  for (double c : {0.0, -1.0, kNaN, kInf, -kInf, 1e-12, 1e-8}) {
    const RulerSpacing s = RulerLayout(c, 15, kMillimeters);
    EXPECT_FALSE(s.drawable) << c;
    EXPECT_TRUE(LayOutRulerMarks(c, s, kMillimeters, {0, 500, 0, 0, 0, 100}).labels.empty()) << c;
  }
  // The smallest scale whose label step still fits: 10^9 units a label.
  const RulerSpacing s = RulerLayout(2e-8, 15, kMillimeters);
  ASSERT_TRUE(s.drawable);
  EXPECT_EQ(s.unitsPerLabel, 1000000000);
  // Its labels stop where the values leave the int range.
  const RulerMarks m = LayOutRulerMarks(2e-8, s, kMillimeters, {0, 500, 0, 0, 0, 100});
  EXPECT_EQ(Values(m), (std::vector<int>{0, 1000000000, 2000000000}));
  // A scale within range but a spacing that was not laid out draws nothing.
  EXPECT_TRUE(LayOutRulerMarks(1.0, RulerSpacing{}, kMillimeters, {0, 500, 0, 0, 0, 100}).labels.empty());
}

TEST(RulerLayout, TickLengths) {
  struct Case {
    RulerSpacing spacing;
    int units;
    std::vector<int> lengths;  // k = 1 .. S - 1
  };
  const Case cases[] = {
      {{true, 50, 5}, kMillimeters, {4, 4, 4, 4}},
      {{true, 20, 10}, kMillimeters, {4, 4, 4, 4, 6, 4, 4, 4, 4}},
      {{true, 2, 4}, kCentimeters, {4, 6, 4}},
      {{true, 5, 5}, kInches, {4, 4, 4, 4}},
      {{true, 1, 10}, kMillimeters, {4, 4, 4, 4, 6, 4, 4, 4, 4}},
      {{true, 1, 5}, kMeters, {4, 4, 4, 4}},
      {{true, 1, 4}, QVSize::kPixels, {4, 6, 4}},
      {{true, 1, 2}, kMillimeters, {4}},
      {{true, 1, 8}, kInches, {1, 2, 1, 4, 1, 2, 1}},
  };
  for (const Case& k : cases) {
    std::vector<int> got;
    for (int i = 1; i < k.spacing.subdivisions; ++i) got.push_back(RulerTickLength(k.spacing, k.units, i));
    EXPECT_EQ(got, k.lengths) << k.spacing.unitsPerLabel << "/" << k.spacing.subdivisions << " unit " << k.units;
  }
  // 64ths of an inch: the half inch 10, quarters 8, eighths 6, sixteenths 4,
  // 32nds 2, 64ths 1.
  const RulerSpacing inch{true, 1, 64};
  struct Tick {
    int k, length;
  };
  for (const Tick& t : {Tick{32, 10}, Tick{16, 8}, Tick{48, 8}, Tick{8, 6}, Tick{24, 6}, Tick{4, 4}, Tick{12, 4},
                        Tick{2, 2}, Tick{30, 2}, Tick{1, 1}, Tick{63, 1}})
    EXPECT_EQ(RulerTickLength(inch, kInches, t.k), t.length) << t.k;
}

TEST(RulerMarks, LabelsEveryFiftyUnitsWithFourTicksBetween) {
  const RulerSpacing s = RulerLayout(1.0, 40, kMillimeters);
  const RulerMarks m = LayOutRulerMarks(1.0, s, kMillimeters, {0, 200, 0, 0, 0, 100});
  EXPECT_EQ(Values(m), (std::vector<int>{0, 50, 100, 150}));
  EXPECT_EQ(Positions(m), (std::vector<int>{0, 50, 100, 150}));
  EXPECT_EQ(m.labels[0].run, RulerRun::kZero);
  EXPECT_EQ(m.labels[1].run, RulerRun::kForward);
  // Between two labels: 4 ticks of 4 pixels, 10 pixels apart.
  std::vector<RulerTick> between;
  for (const RulerTick& t : m.ticks)
    if (t.position > 50 && t.position < 100) between.push_back(t);
  EXPECT_EQ(between, (std::vector<RulerTick>{{60, 4}, {70, 4}, {80, 4}, {90, 4}}));
  EXPECT_EQ(m.ticks.size(), 16u);
}

TEST(RulerMarks, HundredPixelsPerMillimetreHaveTheFifthTickLonger) {
  const RulerSpacing s = RulerLayout(100.0, 15, kMillimeters);
  const RulerMarks m = LayOutRulerMarks(100.0, s, kMillimeters, {0, 100, 0, 0, 0, 100});
  EXPECT_EQ(Values(m), (std::vector<int>{0}));
  std::vector<RulerTick> expected;
  for (int k = 1; k < 10; ++k) expected.push_back({10 * k, k == 5 ? 6 : 4});
  EXPECT_EQ(m.ticks, expected);
}

TEST(RulerMarks, InchesAtTwoHundredAndFiftySixPixelsShowSixtyFourths) {
  const RulerSpacing s = RulerLayout(256.0, 15, kInches);
  const RulerMarks m = LayOutRulerMarks(256.0, s, kInches, {0, 256, 0, 0, 0, 100});
  ASSERT_EQ(m.ticks.size(), 63u);
  EXPECT_EQ(m.ticks[31], (RulerTick{128, 10})) << "the half inch";
  EXPECT_EQ(m.ticks[15], (RulerTick{64, 8}));
  EXPECT_EQ(m.ticks[0], (RulerTick{4, 1}));
}

TEST(RulerMarks, OriginCentringAndZoomPlaceLabelZeroAndBothRuns) {
  // Origin 100 display pixels at zoom 50 = 50 screen pixels, centring 20:
  // label 0 at 70; forward labels in steps of 20 pixels before the end,
  // backward ones after the start.
  const RulerSpacing s = RulerLayout(20.0, 15, kMillimeters);
  ASSERT_EQ(s.unitsPerLabel, 1);
  const RulerMarks m = LayOutRulerMarks(20.0, s, kMillimeters, {0, 150, 0, 20, 100, 50});
  EXPECT_EQ(Values(m), (std::vector<int>{0, 1, 2, 3, -1, -2, -3}));
  EXPECT_EQ(Positions(m), (std::vector<int>{70, 90, 110, 130, 50, 30, 10}));
  EXPECT_EQ(m.labels[4].run, RulerRun::kBackward);
  EXPECT_EQ(m.labels[3].run, RulerRun::kForward);
  // The origin in screen pixels is rounded: 33 display pixels at zoom 50 is 16.5 -> 17.
  EXPECT_EQ(LayOutRulerMarks(20.0, s, kMillimeters, {0, 150, 0, 0, 33, 50}).labels[0].position, 17);
  // A ruler that does not start at 0.
  EXPECT_EQ(Positions(LayOutRulerMarks(20.0, s, kMillimeters, {5, 60, 0, 0, 0, 100})),
            (std::vector<int>{5, 25, 45}));
}

TEST(RulerMarks, PositionsTakeTheIntegerPartOfTheDistance) {
  // 3.3 pixels a unit, 5 units a label (16.5 pixels): label -5 lies 16, not
  // 17, pixels before label 0.
  const RulerSpacing s = RulerLayout(3.3, 15, kMillimeters);
  ASSERT_EQ(s.unitsPerLabel, 5);
  const RulerMarks m = LayOutRulerMarks(3.3, s, kMillimeters, {0, 140, 0, 100, 0, 100});
  EXPECT_EQ(Values(m), (std::vector<int>{0, 5, 10, -5, -10, -15, -20, -25, -30}));
  EXPECT_EQ(Positions(m), (std::vector<int>{100, 116, 133, 84, 67, 51, 34, 18, 1}));
}

TEST(RulerMarks, ScrollingMovesTheLabelsButSkipsNoneThatShow) {
  const RulerSpacing s = RulerLayout(1.0, 40, kMillimeters);
  const RulerMarks a = LayOutRulerMarks(1.0, s, kMillimeters, {0, 200, 35, 0, 0, 100});
  EXPECT_EQ(Values(a), (std::vector<int>{0, 50, 100, 150, 200}));
  EXPECT_EQ(Positions(a), (std::vector<int>{-35, 15, 65, 115, 165}));
  // Far down a long picture only the labels about the ruler are laid out.
  const RulerMarks b = LayOutRulerMarks(1.0, s, kMillimeters, {0, 200, 1000000, 0, 0, 100});
  ASSERT_LE(b.labels.size(), 8u);
  std::vector<int> visible;
  for (const RulerLabel& l : b.labels) {
    EXPECT_EQ(l.position, l.value - 1000000) << l.value;
    if (l.position >= 0 && l.position < 200) visible.push_back(l.value);
  }
  EXPECT_EQ(visible, (std::vector<int>{1000000, 1000050, 1000100, 1000150}));
  // The ticks cover the whole ruler, and only it.
  ASSERT_FALSE(b.ticks.empty());
  EXPECT_EQ(b.ticks.front().position, 10);
  EXPECT_EQ(b.ticks.back().position, 190);
  EXPECT_EQ(b.ticks.size(), 16u);
}

TEST(RulerMarks, AnOriginBeyondTheRulerStillLabelsTheScrolledPicture) {
  // Origin 300 display pixels into the picture, the ruler 200 wide, scrolled
  // by 250: label 0 stands at 50 and the units after it follow.
  const RulerSpacing s = RulerLayout(1.0, 40, kMillimeters);
  const RulerMarks m = LayOutRulerMarks(1.0, s, kMillimeters, {0, 200, 250, 0, 300, 100});
  EXPECT_EQ(Values(m), (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(Positions(m), (std::vector<int>{50, 100, 150}));
  // Unscrolled, the same origin shows only the units before it.
  const RulerMarks before = LayOutRulerMarks(1.0, s, kMillimeters, {0, 200, 0, 0, 300, 100});
  for (const RulerLabel& l : before.labels) EXPECT_LE(l.value, 0) << l.value;
  EXPECT_EQ(before.labels.back(), (RulerLabel{-250, 50, RulerRun::kBackward}));
}

TEST(RulerMarks, HugeScalesEndAfterTheFirstLabel) {
  const RulerSpacing s = RulerLayout(1e12, 15, kMillimeters);
  ASSERT_TRUE(s.drawable);
  const RulerMarks m = LayOutRulerMarks(1e12, s, kMillimeters, {0, 500, 0, 0, 0, 100});
  EXPECT_EQ(Values(m), (std::vector<int>{0}));
  EXPECT_TRUE(m.ticks.empty());
}

TEST(RulerOrigin, AReleaseGivesTheOriginInDisplayPixelsAtZoomHundred) {
  struct Case {
    int x, y, px, py;  // the release, the picture's corner in the view
    double zoom;
    RulerOrigin origin;
  };
  const Case cases[] = {
      {150, 90, 20, 10, 50, {260, 160}},       // (130 / 0.5 + 0.5, 80 / 0.5 + 0.5)
      {33, 47, 0, 0, 200, {17, 24}},           // 16.5 + 0.5 and 23.5 + 0.5
      {5, 5, 20, 10, 100, {-14, -4}},          // truncated towards 0
      {150, 90, -176, -157, 100, {326, 247}},  // scrolled: the picture starts left of and above the view
      {150, 90, -176, -157, 200, {163, 124}},  // (326 / 2 + 0.5, 247 / 2 + 0.5)
      {30000, 100, 0, 0, 1, {32767, 10000}},   // held within 16 bits
      {10, 10, 0, 0, 0, {0, 0}},
      {10, 10, 0, 0, kNaN, {0, 0}},
  };
  for (const Case& k : cases) EXPECT_EQ(RulerOriginAt(k.x, k.y, k.px, k.py, k.zoom), k.origin) << k.x << "," << k.y;
}

}  // namespace

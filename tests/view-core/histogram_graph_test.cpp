// The histogram pane's graph without a window: bar zoom by clicks and the
// normalize switch, bar heights (the all-zero histogram among them), the
// meter read-out texts, the sample-size combo's mapping, and the zone strip's
// editing: split, remove, toggle, colour, drag limits, the 128-zone cap and
// the drag labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "view/core/HistogramGraph.h"
#include "view/core/ZoneStrip.h"

namespace {

// --- zoom --------------------------------------------------------------------------------------

// 'c' a click in the bar area, 'a' an Alt+click, 'n' Normalize Histogram.
struct ZoomRow {
  const char* actions;
  double zoom;
  // Kept apart from the zoom value: after "ccccnn" the zoom is still 1.0 but the switch is off, so
  // a zoom of 1.0 does not tell the state of the switch.
  bool zoomOff;
};

TEST(HistogramZoom, ClicksAltClicksAndNormalize) {
  // The rows hold only the c_str() pointers of these strings, so the strings have to outlive the
  // table.
  const std::string clicks38(38, 'c'), clicks45(45, 'c');
  const ZoomRow rows[] = {
      {"", 1.0, true},
      {"c", 1.5, false},
      {"cccccccc", 5.0, false},
      {"cccccccca", 1.0, true},
      {"cccc", 3.0, false},
      {"ccccn", 1.0, true},     // normalize holds 1.0
      {"ccccnn", 1.0, false},   // again: the switch goes, the zoom stays 1.0
      {"ccccnnc", 1.5, false},  // until the next click
      {"ncc", 2.0, false},
      {clicks38.c_str(), 20.0, false},  // 1.0 + 38 x 0.5
      {clicks45.c_str(), 20.0, false},  // never beyond 20
      {"a", 1.0, true},
      {"ac", 1.5, false},
  };
  for (const ZoomRow& row : rows) {
    HistogramZoom zoom;
    for (const char* a = row.actions; *a; ++a) {
      if (*a == 'c') zoom.Click(false);
      if (*a == 'a') zoom.Click(true);
      if (*a == 'n') zoom.ToggleZoomOff();
    }
    EXPECT_DOUBLE_EQ(zoom.Zoom(), row.zoom) << row.actions;
    EXPECT_EQ(zoom.IsZoomOff(), row.zoomOff) << row.actions;
  }
}

// --- bars --------------------------------------------------------------------------------------

TEST(HistogramBars, AllZeroHistogramHasNoBarsAtAnyZoom) {
  // The largest count is 0 here, so scaling to it would divide by zero; the heights must come out
  // as 0 instead.
  const DisplayHistogram zero{};
  for (double zoom : {1.0, 5.0, 20.0}) {
    const auto h = HistogramBarHeights(zero, zoom);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(h[i], 0) << "level " << i << " zoom " << zoom;
  }
}

struct BarRow {
  int32_t count;
  double zoom;
  int height;
};

// A height is count x zoom x 100 / largest count, cut to a whole number and then limited to 100.
// So 999 gives 99, not 100; a count of 9 gives 0.9 and no bar at zoom 1, but 1.8 and one pixel at
// zoom 2; 500 at zoom 3 would be 150 and stops at 100.
TEST(HistogramBars, HeightsScaleToTheLargestCountAndStopAtTheTop) {
  // The largest count is 1000 at level 7 (100 pixels unzoomed).
  const BarRow rows[] = {
      {1000, 1.0, 100}, {500, 1.0, 50}, {999, 1.0, 99}, {9, 1.0, 0},   {10, 1.0, 1},
      {0, 1.0, 0},      {500, 1.5, 75}, {500, 3.0, 100}, {9, 2.0, 1}, {33, 20.0, 66},
      {1000, 20.0, 100},
  };
  for (const BarRow& row : rows) {
    DisplayHistogram counts{};
    // Level 7 fixes the scale: no row's count exceeds 1000, so the count at level 200 never
    // changes the largest.
    counts[7] = 1000;
    counts[200] = row.count;
    const auto h = HistogramBarHeights(counts, row.zoom);
    EXPECT_EQ(h[200], row.height) << row.count << " at zoom " << row.zoom;
    EXPECT_EQ(h[7], 100);
    EXPECT_EQ(h[0], 0);
  }
}

TEST(HistogramBars, HugeCountsAtTheLargestZoomDoNotOverflow) {
  DisplayHistogram counts{};
  // Twenty times this count does not fit in 32 bits, so the product needs a wider type or floating
  // point. Level 2 holds 53687091; times 20 that is 1073741820, slightly less than half of the
  // largest, which is why its bar is 49 and not 50.
  counts[0] = INT32_MAX;
  counts[1] = INT32_MAX / 2;
  counts[2] = INT32_MAX / 40;  // times 20: half of the largest
  const auto h = HistogramBarHeights(counts, 20.0);
  EXPECT_EQ(h[0], 100);
  EXPECT_EQ(h[1], 100);
  EXPECT_EQ(h[2], 49);  // trunc of just under 50
}

// --- read-outs and sample size --------------------------------------------------------------------

struct MeterRow {
  short r, g, b;
  double ev;
  MeterTexts texts;
};

TEST(MeterReadouts, Formats) {
  // The average is the whole-number third of the sum: 10 + 20 + 31 = 61 gives 20. A negative
  // channel shows as "--" by itself, but the average only when the sum is negative: -1 + 100 + 100
  // = 199 still gives 66, while -300 + 100 + 100 does not. The exposure value has one decimal;
  // 7.25 is an exact tie in binary and goes to the even digit, 7.2.
  const MeterRow rows[] = {
      {10, 20, 31, 7.25, {"10", "20", "31", "20", "7.2"}},
      {255, 255, 255, 12.0, {"255", "255", "255", "255", "12.0"}},
      {0, 0, 0, 0.0, {"0", "0", "0", "0", "0.0"}},
      {-1, -1, -1, 0.0, {"--", "--", "--", "--", "0.0"}},
      {-1, 100, 100, 3.46, {"--", "100", "100", "66", "3.5"}},  // the sum is not negative
      {-300, 100, 100, -2.5, {"--", "100", "100", "--", "-2.5"}},
      {1, 1, 0, 0.04, {"1", "1", "0", "0", "0.0"}},
  };
  for (const MeterRow& row : rows) {
    const MeterTexts t = FormatMeterValues(row.r, row.g, row.b, row.ev);
    EXPECT_EQ(t.red, row.texts.red);
    EXPECT_EQ(t.green, row.texts.green);
    EXPECT_EQ(t.blue, row.texts.blue);
    EXPECT_EQ(t.average, row.texts.average) << row.r << " " << row.g << " " << row.b;
    EXPECT_EQ(t.ev, row.texts.ev) << row.ev;
  }
}

TEST(SampleSizeCombo, ItemsAndSizes) {
  // An item outside the list, such as -1 for no selection, falls back to size 1.
  const int sizeOfItem[][2] = {{0, 1}, {1, 3}, {2, 5}, {-1, 1}, {3, 1}};
  for (const auto& r : sizeOfItem) EXPECT_EQ(SampleSizeOfItem(r[0]), r[1]) << r[0];
  // The way back has no such fallback: a size the combo does not offer gives -1, not the nearest
  // item.
  const int itemOfSize[][2] = {{1, 0}, {3, 1}, {5, 2}, {0, -1}, {2, -1}, {7, -1}};
  for (const auto& r : itemOfSize) EXPECT_EQ(ItemOfSampleSize(r[0]), r[1]) << r[0];
}

TEST(HistogramLayoutTest, CentredAreasAndStripLevels) {
  // The bar area is 258 columns wide, so a width of 280 leaves 22 and puts its left edge at 11.
  // With 281 the odd column goes to the right, and with 100 the left edge is (100 - 258) / 2 =
  // -79.
  const HistogramLayout l = HistogramLayout::ForWidth(280);
  EXPECT_EQ(l.bars.left, 11);
  EXPECT_EQ(l.bars.right, 269);
  EXPECT_EQ(l.bars.top, 30);
  EXPECT_EQ(l.bars.bottom, 130);
  EXPECT_EQ(l.ramp.top, 131);
  EXPECT_EQ(l.ramp.bottom, 141);
  EXPECT_EQ(l.zones.bottom, 149);
  EXPECT_EQ(HistogramLayout::ForWidth(281).bars.left, 11);
  EXPECT_EQ(HistogramLayout::ForWidth(100).bars.left, -79);  // narrower than the graph: centred all the same
  // Hit tests: left and top inside, right and bottom outside.
  EXPECT_TRUE(PaneContains(l.bars, 11, 30));
  EXPECT_TRUE(PaneContains(l.bars, 268, 129));
  EXPECT_FALSE(PaneContains(l.bars, 269, 80));
  EXPECT_FALSE(PaneContains(l.bars, 100, 130));
  EXPECT_FALSE(PaneContains(l.bars, 10, 80));
  EXPECT_TRUE(PaneContains(l.zones, 100, 148));
  EXPECT_FALSE(PaneContains(l.zones, 100, 149));
  // Levels under the strip's columns, clamped to 0..255.
  EXPECT_EQ(l.LevelAt(12), 0);
  // Level 0 lies one column inside the area's left edge, so a level is the column - 12 here;
  // column 11 would be -1 and column 268 would be 256, and both are clamped.
  EXPECT_EQ(l.LevelAt(11), 0);
  EXPECT_EQ(l.LevelAt(112), 100);
  EXPECT_EQ(l.LevelAt(267), 255);
  EXPECT_EQ(l.LevelAt(268), 255);
  EXPECT_EQ(l.LevelAt(400), 255);
}

// --- zone strip ----------------------------------------------------------------------------------

std::vector<int> Bounds(const ToneZoneList& list) {
  std::vector<int> b;
  for (const ToneZone& z : list.Zones()) b.push_back(z.bound);
  return b;
}

// The pane's seven zones: 15, 30, 110 (off), 130, 200 (off), 230, 255.
struct PressRow {
  const char* what;
  int level;
  bool alt, ctrl;
  ZonePress result;
  std::vector<int> bounds;
  int toggled;  // position whose false colour flipped, -1 none
};

// A press is first matched to a bound, with some tolerance: 25 and 33 still hit 30, while 34
// belongs to the range up to 110. On a bound it drags, or removes with Alt; inside a range it
// toggles, splits with Alt or asks for a colour with Ctrl. The last bound can be neither dragged
// nor removed, so the zones keep covering the levels up to 255.
TEST(ZoneStrip, PressesSplitRemoveToggleAndLeaveTheLastZone) {
  const std::vector<int> start{15, 30, 110, 130, 200, 230, 255};
  const PressRow rows[] = {
      {"on a bound: drag", 30, false, false, ZonePress::kDragStarted, start, -1},
      {"5 below a bound counts as on it", 25, false, false, ZonePress::kDragStarted, start, -1},
      {"3 above a bound counts as on it", 33, false, false, ZonePress::kDragStarted, start, -1},
      {"4 above a bound is inside the next range", 34, false, false, ZonePress::kToggled, start, 2},
      {"Alt on a bound removes the zone", 110, true, false, ZonePress::kRemoved, {15, 30, 130, 200, 230, 255}, -1},
      {"Alt just above a bound removes it", 113, true, false, ZonePress::kRemoved, {15, 30, 130, 200, 230, 255}, -1},
      {"Alt inside splits", 60, true, false, ZonePress::kSplit, {15, 30, 60, 110, 130, 200, 230, 255}, -1},
      {"Alt at level 0 splits the first", 0, true, false, ZonePress::kSplit, {0, 15, 30, 110, 130, 200, 230, 255}, -1},
      {"inside toggles", 60, false, false, ZonePress::kToggled, start, 2},
      {"Ctrl inside asks a colour", 170, false, true, ZonePress::kChooseColour, start, -1},
      {"the last bound: nothing", 255, false, false, ZonePress::kNothing, start, -1},
      {"Alt on the last bound: nothing", 252, true, false, ZonePress::kNothing, start, -1},
      {"Alt beside the last bound splits", 240, true, false, ZonePress::kSplit, {15, 30, 110, 130, 200, 230, 240, 255}, -1},
      {"a level beyond 255 is 255", 400, false, false, ZonePress::kNothing, start, -1},
      {"a level below 0 is 0, inside the first", -20, false, false, ZonePress::kToggled, start, 0},
  };
  for (const PressRow& row : rows) {
    ToneZoneList zones;
    // A copy, since the press edits the list in place.
    const std::vector<ToneZone> before = zones.Zones();
    ZoneStripEditor editor(zones);
    EXPECT_EQ(editor.Press(row.level, 100, row.alt, row.ctrl), row.result) << row.what;
    EXPECT_EQ(Bounds(zones), row.bounds) << row.what;
    if (row.result == ZonePress::kSplit) {
      // A split makes the pressed level the bound of the new lower zone, so looking up that level
      // must find the new zone and not the one that was split.
      const ToneZone* added = zones.FindZone(row.level);
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(added->bound, std::clamp(row.level, 0, 255)) << row.what;
      EXPECT_EQ(added->colour, 0x808080u) << row.what;
      EXPECT_TRUE(added->falseColour) << row.what;
    }
    // Zones are compared by position, which works only while none was added or removed. The
    // inequality flips the expected flag at the toggled position alone; with -1 no position
    // matches and every flag must be as before.
    if (row.bounds == start) {
      for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(zones.Zones()[k].falseColour, before[k].falseColour != (static_cast<int>(k) == row.toggled))
            << row.what << " zone " << k;
    }
    EXPECT_EQ(editor.IsDragging(), row.result == ZonePress::kDragStarted) << row.what;
  }
}

TEST(ZoneStrip, ChosenColourGoesToThePressedZone) {
  ToneZoneList zones;
  ZoneStripEditor editor(zones);
  // The press only remembers the zone; the colour comes in a separate call, which names no zone.
  // Level 170 lies in the range up to 200, position 4.
  ASSERT_EQ(editor.Press(170, 0, false, true), ZonePress::kChooseColour);
  editor.SetChosenColour(0x123456);
  EXPECT_EQ(zones.Zones()[4].colour, 0x123456u);  // the zone up to 200
  EXPECT_EQ(zones.Zones()[3].colour, MakeSettingColor(0, 255, 0));
}

struct DragRow {
  const char* what;
  int level;              // the press, on a bound
  std::vector<int> moves;  // pointer columns after a press at column 100
  int bound;               // the dragged bound afterwards
  int lower, upper;
  bool changed;
};

// Limits are two levels inside the neighbours: 30 lies between 15 and 110 and may go from 17 to
// 108. The ends differ: the first zone may go down to 0, and the second-to-last up to 255. A
// position outside the limits is ignored, not clamped: column 179 would mean 109, so the bound
// stays at the 80 that column 150 gave it.
TEST(ZoneStrip, DragFollowsThePointerWithinTwoLevelsOfTheNeighbours) {
  const DragRow rows[] = {
      {"30 by +20", 30, {120}, 50, 17, 108, true},
      {"30 to its upper limit", 30, {178}, 108, 17, 108, true},
      {"30 beyond the limit stays where it was", 30, {150, 179}, 80, 17, 108, true},
      {"30 to its lower limit", 30, {87}, 17, 17, 108, true},
      {"first zone down to 0", 15, {85}, 0, 0, 28, true},
      {"first zone below 0 is not taken", 15, {84}, 15, 0, 28, false},
      {"second-to-last reaches 255", 230, {125}, 255, 202, 255, true},
      {"and back: no change", 30, {120, 100}, 30, 17, 108, false},
  };
  for (const DragRow& row : rows) {
    ToneZoneList zones;
    ZoneStripEditor editor(zones);
    ASSERT_EQ(editor.Press(row.level, 100, false, false), ZonePress::kDragStarted) << row.what;
    // True means that a drag is running, not that the bound moved; it also holds for the positions
    // that are refused.
    for (int x : row.moves) EXPECT_TRUE(editor.Move(x));
    // The position and the limits are read before Release ends the drag.
    const int k = editor.DraggedPosition();
    EXPECT_EQ(zones.Zones()[static_cast<size_t>(k)].bound, row.bound) << row.what;
    EXPECT_EQ(editor.LowerLimit(), row.lower) << row.what;
    EXPECT_EQ(editor.UpperLimit(), row.upper) << row.what;
    // Release compares the final bound with the one at the press, so a drag that returns to its
    // start reports no change.
    EXPECT_EQ(editor.Release(), row.changed) << row.what;
    EXPECT_FALSE(editor.IsDragging());
    EXPECT_FALSE(editor.Move(0));
  }
}

TEST(ZoneStrip, CancelledDragLeavesTheNewZonesAlone) {
  ToneZoneList zones;
  ZoneStripEditor editor(zones);
  ASSERT_EQ(editor.Press(230, 100, false, false), ZonePress::kDragStarted);
  HistogramSetting record;
  record.count = 1;
  record.zones[0] = {255, 0, false};
  // The list shrinks from seven zones to one while position 5 is being dragged. That position no
  // longer exists, so the drag has to be cancelled before another move could write to it.
  zones.ApplySetting(record);
  editor.CancelDrag();
  EXPECT_FALSE(editor.Move(90));
  EXPECT_FALSE(editor.Release());
  EXPECT_EQ(Bounds(zones), std::vector<int>{255});
}

TEST(ZoneStrip, AtMost128Zones) {
  // 128 zones 0, 1, ..., 126 and 255: a split is refused; with one fewer it
  // is taken, back to 128.
  HistogramSetting full;
  full.count = 128;
  for (int k = 0; k < 127; ++k) full.zones[static_cast<size_t>(k)] = {k, 0, false};
  full.zones[127] = {255, 0, false};
  ToneZoneList zones;
  zones.ApplySetting(full);
  ZoneStripEditor editor(zones);
  // Level 200 is inside the last range, 127 to 255, so with room left this press would split it.
  EXPECT_EQ(editor.Press(200, 0, true, false), ZonePress::kSplitRefused);
  EXPECT_EQ(zones.Size(), 128u);
  EXPECT_EQ(zones.Zones()[127].bound, 255);
  EXPECT_EQ(editor.Press(126, 0, true, false), ZonePress::kRemoved);
  EXPECT_EQ(zones.Size(), 127u);
  EXPECT_EQ(editor.Press(200, 0, true, false), ZonePress::kSplit);
  EXPECT_EQ(zones.Size(), 128u);
  EXPECT_EQ(editor.Press(180, 0, true, false), ZonePress::kSplitRefused);
  HistogramSetting saved;
  zones.FillSetting(saved);
  EXPECT_EQ(saved.count, 128);
  // After the removal 126 of the low zones are left at positions 0 to 125, so the split at 200
  // lands at 126 and the zone up to 255 stays last at 127.
  EXPECT_EQ(saved.zones[126].bound, 200);
}

struct CursorRow {
  int level;
  bool alt, ctrl;
  ZoneCursor cursor;
};

// A hover without keys shows kDrag both on a bound and inside a range, so this cursor does not
// tell a drag from a toggle. Level 253 counts as on the last bound, where Alt can remove nothing,
// hence the arrow.
TEST(ZoneStrip, CursorShowsWhatAPressWouldDo) {
  const CursorRow rows[] = {
      {30, false, false, ZoneCursor::kDrag},   {30, true, false, ZoneCursor::kRemove},
      {60, false, false, ZoneCursor::kDrag},   {60, true, false, ZoneCursor::kSplit},
      {60, false, true, ZoneCursor::kColour},  {255, false, false, ZoneCursor::kArrow},
      {253, true, false, ZoneCursor::kArrow},
  };
  ToneZoneList zones;
  ZoneStripEditor editor(zones);
  for (const CursorRow& row : rows)
    EXPECT_EQ(editor.CursorAt(row.level, row.alt, row.ctrl), row.cursor) << row.level << row.alt << row.ctrl;
}

TEST(ZoneStrip, DragLabelsLeaveOutCrowdedNeighbours) {
  ToneZoneList zones;
  ZoneStripEditor editor(zones);
  EXPECT_TRUE(editor.Labels(11).empty());  // no drag, no labels
  ASSERT_EQ(editor.Press(130, 100, false, false), ZonePress::kDragStarted);  // limits 112..198
  auto bounds = [&] {
    std::vector<int> b;
    for (const ZoneLabel& l : editor.Labels(11)) b.push_back(l.bound);
    return b;
  };
  // The last zone's bound, 255, gets no label. At 130 both neighbours have room: 115 and 145,
  // fifteen levels to either side, lie within the limits.
  EXPECT_EQ(bounds(), (std::vector<int>{15, 30, 110, 130, 200, 230}));
  editor.Move(100 + 55);  // 185: the upper limit 198 < 200, the next label goes
  EXPECT_EQ(bounds(), (std::vector<int>{15, 30, 110, 185, 230}));
  // Moves count from the column of the press, not from the move before: 18 columns left of 100 is
  // 130 - 18 = 112, whatever the bound was in between.
  editor.Move(100 - 4 - 14);  // 112: 112 - 15 < 112, the one before goes
  EXPECT_EQ(bounds(), (std::vector<int>{15, 30, 112, 200, 230}));
  // Columns: bound - 8 from the ramp's left, kept within left + 1 and left + 240.
  const std::vector<ZoneLabel> labels = editor.Labels(11);
  EXPECT_EQ(labels.front().x, 11 + 15 - 8);
  EXPECT_EQ(labels.back().x, 11 + 230 - 8);
  // A fresh list, because the drag above has already moved a bound of the first one.
  ToneZoneList low;
  ZoneStripEditor lowEditor(low);
  ASSERT_EQ(lowEditor.Press(15, 100, false, false), ZonePress::kDragStarted);
  lowEditor.Move(85);
  // The bound is now 0, so its label would start at 11 + 0 - 8 = 3; it is held at the ramp's left
  // + 1.
  EXPECT_EQ(lowEditor.Labels(11).front().x, 12);
}

}  // namespace

// The curve editor model: plot geometry and mappings, handle drags with their
// constraints, Alt and the parity tweak, the whole-curve operations, new
// handles and their refusals, the histogram bins and the sample-point layout.
// A fake palette stands for the plot window; a recording view counts the
// renders each committed change asks for.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/QVCurveEditor.h"
#include "platform/Keys.h"
#include "tests/imaging/ModelTestSupport.h"

namespace {

using imaging::ModelControl;

class FakePalette final : public CurvePalette {
 public:
  CurveRect client;
  std::vector<CurveRect> invalidated;
  CurveRect ClientRect() const override { return client; }
  void Invalidate(const CurveRect& r) override { invalidated.push_back(r); }
};

class CurveEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::SetModelReadouts(&readouts);
    imaging::ModelViewSeam().Install(&view);
    platform::SetKeyState(&keys);
    // Plot 255 x 256 pixels: value v sits at x = v + 8 and, unflipped, at
    // y = 255 - v.
    Resize(263, 271);
    // The Resize above ran while the editor had no palette, so attaching must itself take up the
    // size: the client rectangle less 8 columns on the left and 15 rows below, 263 - 8 = 255 by
    // 271 - 15 = 256.
    editor.AttachToPalette(&palette);
  }
  void TearDown() override {
    platform::SetKeyState(nullptr);
    imaging::ModelViewSeam().Remove(&view);
    imaging::SetModelReadouts(nullptr);
  }
  void Resize(int w, int h) {
    palette.client = {0, 0, w, h};
    editor.UpdateGeometry();
  }
  // Takes at most seven handles, the size of the array. Accepted handles are committed, which asks
  // for a render, so tests read view.renders after this call.
  void Set(const std::vector<std::pair<int, int>>& handles) {
    int32_t pairs[7][2] = {};
    for (size_t i = 0; i < handles.size(); ++i) pairs[i][0] = handles[i].first, pairs[i][1] = handles[i].second;
    ASSERT_TRUE(editor.SetHandles(pairs, static_cast<int>(handles.size())));
  }
  std::vector<int> Xs() const {
    CurvePoint p[7];
    const int n = editor.GetHandles(p);
    std::vector<int> xs;
    for (int i = 0; i < n; ++i) xs.push_back(p[i].x);
    return xs;
  }
  CurvePoint Handle(int i) const {
    CurvePoint p[7];
    editor.GetHandles(p);
    return p[i];
  }
  // Presses on handle i and moves by (dx, dy) plot pixels.
  void Drag(int i, int dx, int dy, bool release = true) {
    // The press lands on the handle's centre, 3 pixels in from its corner. A positive dy goes down
    // the screen, which lowers the value unless the plot is flipped; at SetUp's size one pixel is
    // one value. Without release the drag stays open and the test must end it.
    const CurveRect r = editor.GetHandleRect(i);
    const int x = r.left + 3, y = r.top + 3;
    ASSERT_TRUE(editor.HitTest(x, y));
    editor.OnMouseMove(x + dx, y + dy);
    if (release) editor.OnMouseUp(x + dx, y + dy);
  }

  FakePalette palette;
  modeltest::CountingModelView view;
  modeltest::RecordingReadouts readouts;
  platform::FakeKeyState keys;
  QVCurveEditor editor;
};

TEST_F(CurveEditorTest, GeometryAndMappingsFollowThePaletteAndItsOrientation) {
  EXPECT_EQ(editor.PlotLeft(), 8);
  EXPECT_EQ(editor.PlotBottom(), 256);
  EXPECT_EQ(editor.PlotWidth(), 255);
  EXPECT_EQ(editor.PlotHeight(), 256);
  for (int v : {0, 1, 127, 254, 255}) {
    EXPECT_EQ(editor.ValueToX(v), v + 8);
    EXPECT_EQ(editor.XToValue(v + 8), v);
  }
  EXPECT_EQ(editor.ValueToY(255), editor.PlotTop());
  EXPECT_EQ(editor.YToValue(editor.PlotTop()), 255);
  // The axis spans ten stops: 58981.5 at value 255 and 58981.5 / 1024 = 57.6 at value 0, both with
  // the fraction cut off.
  EXPECT_EQ(editor.XToLevel(editor.ValueToX(255)), 58981);
  EXPECT_EQ(editor.XToLevel(editor.ValueToX(0)), 57);

  // Flipped by exactly one of black-on-top and negative.
  for (auto [blackOnTop, negative, flipped] : {std::tuple{true, false, true}, std::tuple{false, true, true},
                                               std::tuple{true, true, false}}) {
    editor.SetBlackOnTop(blackOnTop);
    editor.SetNegative(negative);
    EXPECT_EQ(editor.YToValue(editor.PlotTop()), flipped ? 0 : 255);
    EXPECT_EQ(editor.ValueToY(flipped ? 0 : 255), editor.PlotTop());
  }

  // A resize after the attach moves the plot; Init is not needed for it.
  Resize(163, 115);
  // 163 - 8 = 155 columns and 115 - 15 = 100 rows; the last value lies at 8 + 155 = 163, and the
  // grid step is a tenth of the width.
  EXPECT_EQ(editor.PlotWidth(), 155);
  EXPECT_EQ(editor.PlotHeight(), 100);
  EXPECT_EQ(editor.ValueToX(255), 163);
  EXPECT_EQ(editor.GridStep(), 15.5);
}

TEST_F(CurveEditorTest, EmptyOrMissingPaletteNeverDividesByZero) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{8, 15}, std::pair{5, 3}, std::pair{100, 15}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    // The plot loses 8 columns and 15 rows, so 8 x 15 leaves 0 x 0, 5 x 3 goes negative and 100 x
    // 15 has a width but no height. XToValue gives 0 without a width, and YToValue one of the end
    // values without a height.
    Resize(w, h);
    if (editor.PlotWidth() <= 0) {
      EXPECT_EQ(editor.XToValue(50), 0);
    }
    const int v = editor.YToValue(10);
    EXPECT_TRUE(v == 255 || v == 0) << v;
    EXPECT_GE(editor.XToLevel(40), 0);
    editor.HitTest(0, 0);
    editor.OnMouseMove(3, 4);
    editor.OnMouseUp(3, 4);
    editor.DragCentre(30, 0);
    editor.LayoutSamplePoints();
  }
  QVCurveEditor detached;  // no palette at all
  EXPECT_EQ(detached.XToValue(10), 0);
  detached.Redraw();
  detached.ShiftRight();
}

TEST(CurveEditorLevels, LevelToValue) {
  // The cases fit 254.5 + 25.5 * log2(level / 58981.5) with the fraction cut off. Half the
  // shoulder, 29490.75, gives 254.5 - 25.5 = 229; 29490 lies just below it and falls to 228, and
  // 29491 just above stays 229. Levels of 0 and less have no logarithm and give 0, so the results
  // are not in order near the bottom: level 1 gives -149 and level 0 gives 0.
  const struct {
    double level;
    int value;
  } cases[] = {
      {58981, 254}, {58981.5, 254}, {57, 0}, {0, 0}, {-100, 0},
      {58981.5 / 2, 229},  // one stop down is 25.5 values
      {29490, 228},       {29491, 229},
      {1, -149},           // below the floor: callers drop or limit it
      {65535, 258},        // above the shoulder likewise
  };
  for (const auto& c : cases) EXPECT_EQ(QVCurveEditor::LevelToValue(c.level), c.value) << c.level;
}

TEST_F(CurveEditorTest, DragStopsThreeFromItsNeighbours) {
  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  // Toward the left neighbour and below its output: 3 right of it and 3 above.
  Drag(2, -100, 200);
  EXPECT_EQ(Handle(2).x, 83);
  EXPECT_EQ(Handle(2).y, 63);
  // And toward the right neighbour.
  Drag(2, 200, -200);
  EXPECT_EQ(Handle(2).x, 139);
  EXPECT_EQ(Handle(2).y, 177);

  // Flipped: the outputs fall from left to right, and a handle pushed above
  // its left neighbour's output stops 3 below it.
  editor.SetBlackOnTop(true);
  Set({{30, 240}, {80, 180}, {113, 120}, {142, 60}, {194, 10}});
  Drag(2, 0, 255);  // down the screen is up in value when flipped
  EXPECT_EQ(Handle(2).y, 177);
  Drag(2, 0, -255);
  EXPECT_EQ(Handle(2).y, 63);
}

TEST_F(CurveEditorTest, DragRebuildsOnlyTheCurveUntilRelease) {
  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  const int renders = view.renders;
  const auto table = editor.Curve().GetTable();
  const auto curveBefore = editor.CurveValues();
  // While the button is down only the drawn curve values follow; the display table and the views
  // wait for the release. The table is compared by pointer, so a commit shows as a new table even
  // if its contents were equal.
  Drag(2, 10, -20, false);
  EXPECT_NE(editor.CurveValues(), curveBefore);
  EXPECT_EQ(editor.Curve().GetTable(), table);
  EXPECT_EQ(view.renders, renders);
  editor.OnMouseUp(0, 0);
  EXPECT_NE(editor.Curve().GetTable(), table);
  EXPECT_EQ(view.renders, renders + 1);

  // A click without a move still commits.
  Drag(1, 0, 0);
  EXPECT_EQ(view.renders, renders + 2);
  EXPECT_FALSE(editor.IsDragging());
}

TEST_F(CurveEditorTest, AltMovesAFifthAndEditModesLimitTheAxes) {
  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  keys.Press(platform::kKeyAlt);
  // The cases fit a fifth of the distance plus 0.5, with the fraction cut toward zero, which is
  // not the same both ways: 10 gives 2.5 and moves 2, while -10 gives -1.5 and moves only -1; -3
  // gives -0.1 and stays put.
  for (auto [d, moved] : {std::pair{10, 2}, std::pair{-3, 0}, std::pair{-10, -1}, std::pair{12, 2}}) {
    Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
    Drag(2, d, -d);
    EXPECT_EQ(Handle(2).x, 113 + moved) << d;
    EXPECT_EQ(Handle(2).y, 120 + moved) << d;
  }
  keys.Release(platform::kKeyAlt);

  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  editor.SetMovesAllowed(true, false);
  Drag(2, 10, -10);
  EXPECT_EQ(Handle(2).x, 123);
  EXPECT_EQ(Handle(2).y, 120);
  editor.SetMovesAllowed(false, true);
  // The handle starts from where the last drag left it, 123 and 120; with only vertical moves
  // allowed the 10 to the left are ignored and the 10 upward count.
  Drag(2, -10, -10);
  EXPECT_EQ(Handle(2).x, 123);
  EXPECT_EQ(Handle(2).y, 130);
}

TEST_F(CurveEditorTest, ShortPlotsTurnTheVerticalDirectionIntoParity) {
  Resize(263, 115);  // plot height 100: below 256
  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  Drag(2, 2, -5);  // up the screen: 115 made even
  EXPECT_EQ(Handle(2).x, 114);
  // There is no horizontal motion here, yet the position goes from 114 to 115: on a short plot the
  // vertical direction alone makes it odd.
  Drag(2, 0, 5);  // down the screen: odd
  EXPECT_EQ(Handle(2).x, 115);
  keys.Press(platform::kKeyAlt);  // Alt leaves the parity alone
  Drag(2, 0, -5);
  EXPECT_EQ(Handle(2).x, 115);
}

TEST_F(CurveEditorTest, ASecondDragMovesToWhereTheFirstEnded) {
  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  const CurveRect r = editor.GetHandleRect(2);
  const int x = r.left + 3, y = r.top + 3;
  ASSERT_TRUE(editor.HitTest(x, y));
  editor.OnMouseMove(x + 10, y);
  editor.OnMouseUp(x + 10, y);
  ASSERT_EQ(Handle(2).x, 123);
  // Pressed 2 left of the handle's centre, moved to where the last drag
  // ended: 2 more.
  ASSERT_TRUE(editor.HitTest(x + 8, y));
  // After the first drag the handle's centre is at x + 10, which is also where the pointer was
  // last. The press at x + 8 must replace that old position, or this move would look like no
  // motion and be dropped.
  editor.OnMouseMove(x + 10, y);
  EXPECT_EQ(Handle(2).x, 125);
  editor.OnMouseMove(x + 10, y);  // no motion: nothing
  EXPECT_EQ(Handle(2).x, 125);
}

TEST_F(CurveEditorTest, ShiftsStopAtTheEndsAndSetTheirButtons) {
  struct Case {
    bool right;
    int firstX, lastX;
    int moved;
    bool buttonEnabled;
  };
  const Case cases[] = {
      {true, 30, 253, 2, false}, {true, 30, 255, 0, false}, {true, 30, 200, 4, true},
      {false, 2, 200, -2, false}, {false, 0, 200, 0, false}, {false, 9, 200, -4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.right ? "right " : "left ") << c.firstX << ".." << c.lastX);
    Set({{c.firstX, 10}, {80, 60}, {113, 120}, {142, 180}, {c.lastX, 240}});
    const std::vector<int> before = Xs();
    const int renders = view.renders;
    c.right ? editor.ShiftRight() : editor.ShiftLeft();
    // A shift is 4 values, or less where the outermost handle would leave 0..255: from 253 only 2
    // remain. All handles move by the same amount, which keeps their spacing. The button goes off
    // when an end is reached, and a shift of 0 still renders once.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Xs()[i], before[i] + c.moved);
    EXPECT_EQ(readouts.IsEnabled(c.right ? ModelControl::kCurveShiftRight : ModelControl::kCurveShiftLeft),
              c.buttonEnabled);
    EXPECT_EQ(view.renders, renders + 1);
  }
}

TEST_F(CurveEditorTest, ScaleAboutTheMiddleHandleOrWithAltTheCentre) {
  struct Case {
    bool alt;
    double factor;
    std::vector<int> from, to;
  };
  // Only the handles next to the pivot are scaled from it; the outer ones are scaled from their
  // inner neighbour's old position. By 0.9 about 113, 80 goes to 113 - 29.7 = 83 and 30 to 80 - 45
  // = 35. With Alt the pivot is 127, so the middle handle moves as well, to 127 - 12.6 = 114.
  // Results are rounded and held within 0..255.
  const Case cases[] = {
      {false, 0.9, {30, 80, 113, 142, 194}, {35, 83, 113, 139, 189}},
      {false, 1.11, {30, 80, 113, 142, 194}, {24, 76, 113, 145, 200}},
      {false, 1.11, {5, 100, 128, 150, 252}, {0, 97, 128, 152, 255}},  // held at the ends
      {true, 0.9, {30, 80, 113, 142, 194}, {35, 83, 114, 141, 189}},   // centre 127
  };
  const int ys[] = {10, 60, 120, 180, 240};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << (c.alt ? " alt" : ""));
    std::vector<std::pair<int, int>> handles;
    for (size_t i = 0; i < c.from.size(); ++i) handles.push_back({c.from[i], ys[i]});
    Set(handles);
    c.alt ? keys.Press(platform::kKeyAlt) : keys.Release(platform::kKeyAlt);
    const int renders = view.renders;
    c.factor < 1 ? editor.ScaleDown() : editor.ScaleUp();
    EXPECT_EQ(Xs(), c.to);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Handle(i).y, ys[i]);
    EXPECT_EQ(view.renders, renders + 1);
  }
}

TEST_F(CurveEditorTest, FiveAndSevenHandlesAndNegativeCommit) {
  EXPECT_EQ(editor.GetHandleCount(), 7);
  int renders = view.renders;
  auto table = editor.Curve().GetTable();
  editor.ReduceToFiveHandles();
  EXPECT_EQ(editor.GetHandleCount(), 5);
  EXPECT_EQ(Xs(), (std::vector<int>{30, 80, 142, 212, 230}));
  EXPECT_EQ(view.renders, ++renders);
  EXPECT_NE(editor.Curve().GetTable(), table);
  editor.ExpandToSevenHandles();
  EXPECT_EQ(editor.GetHandleCount(), 7);
  EXPECT_EQ(view.renders, ++renders);

  table = editor.Curve().GetTable();
  const uint8_t dark = table->byte[1000];
  editor.SetNegative(true);
  EXPECT_TRUE(editor.GetNegative());
  EXPECT_EQ(editor.Curve().GetTable()->byte[1000], 255 - dark);
  EXPECT_EQ(view.renders, ++renders);
}

TEST_F(CurveEditorTest, SetHandlesTakesOnlyFiveOrSevenOrderedHandles) {
  Set({{30, 10}, {80, 60}, {113, 120}, {142, 180}, {194, 240}});
  const std::vector<int> kept = Xs();
  const int renders = view.renders;
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> handles;
  };
  // Refusal is all or nothing: neither the handles nor the render count may change. In the case
  // crowded below zero the first output would have to be 1 - 3 = -2 to stay 3 under its neighbour.
  const Case refused[] = {
      {"four", {{10, 0}, {60, 60}, {120, 120}, {200, 250}}},
      {"six", {{10, 0}, {40, 30}, {60, 60}, {120, 120}, {160, 160}, {200, 250}}},
      {"all at zero", {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {"outputs crowded below zero", {{10, 0}, {60, 1}, {120, 120}, {160, 160}, {200, 250}}},
      {"positions crowded at the top", {{250, 0}, {252, 60}, {254, 120}, {255, 160}, {255, 250}}},
  };
  for (const Case& c : refused) {
    int32_t pairs[8][2] = {};
    for (size_t i = 0; i < c.handles.size(); ++i) pairs[i][0] = c.handles[i].first, pairs[i][1] = c.handles[i].second;
    EXPECT_FALSE(editor.SetHandles(pairs, static_cast<int>(c.handles.size()))) << c.what;
    EXPECT_EQ(Xs(), kept) << c.what;
  }
  EXPECT_FALSE(editor.SetHandles(nullptr, 5));
  EXPECT_EQ(view.renders, renders);

  // Accepted: constrained in order, low 16 bits of each value, last selected.
  const int32_t pairs[7][2] = {{10, 0}, {12, 50}, {65536 + 100, 100}, {150, 150}, {200, 255}};
  ASSERT_TRUE(editor.SetHandles(pairs, 5));
  // The 12 keeps its place and pushes the 10 down to 12 - 3 = 9; 65536 + 100 has 100 in its low 16
  // bits.
  EXPECT_EQ(Xs(), (std::vector<int>{9, 12, 100, 150, 200}));
  EXPECT_EQ(editor.SelectedHandle(), 4);
  EXPECT_EQ(view.renders, renders + 1);
}

TEST_F(CurveEditorTest, CentreDragStaysWithinTheAxis) {
  editor.BeginCentreDrag(editor.ValueToX(127), 260);
  editor.DragCentre(editor.ValueToX(127) + 500, 260);
  EXPECT_EQ(editor.GetCentre(), 255);
  editor.DragCentre(editor.ValueToX(127) - 500, 260);
  EXPECT_EQ(editor.GetCentre(), 0);
  // The centre follows the distance from the press, not from the last move: the moves 500 pixels
  // to either side were held at 255 and 0, yet returning to 10 right of the start gives 127 + 10 =
  // 137.
  editor.DragCentre(editor.ValueToX(137), 260);
  EXPECT_EQ(editor.GetCentre(), 137);
  EXPECT_DOUBLE_EQ(editor.CentreUnits(137 + 51), 2.0);
}

TEST_F(CurveEditorTest, HistogramBinsOnTheStopAxisUnderThePreviewGains) {
  CurveRawCounts counts{};
  counts[0] = 1000;       // below the floor
  counts[29490] = 7;      // one stop below the shoulder
  counts[58981] = 5;      // the shoulder
  counts[65000] = 9;      // above it
  // Levels outside the axis are dropped and not gathered in the end bins, so the 1000 at level 0
  // and the 9 at 65000 appear nowhere.
  auto bins = QVCurveEditor::AddHistogram(counts, *editor.Curve().Maps());
  CurveHistogramBins expected{};
  expected[228] = 7;  // just below half the shoulder (29490.75)
  expected[254] = 5;
  EXPECT_EQ(bins, expected);

  // Gains of 2 move every level a stop up; the shoulder's counts go over.
  editor.Curve().SetGains(2.0, 2.0, 2.0);
  // Maps() is asked again because a snapshot taken earlier keeps the old gains. 29490 * 2 = 58980
  // lands in bin 254, while 58981 * 2 and 65000 * 2 lie above the shoulder and are dropped.
  bins = QVCurveEditor::AddHistogram(counts, *editor.Curve().Maps());
  expected = {};
  expected[254] = 7;
  EXPECT_EQ(bins, expected);

  counts = {};
  counts[0] = 123456;  // all at level 0: nothing
  EXPECT_EQ(QVCurveEditor::AddHistogram(counts, *editor.Curve().Maps()), CurveHistogramBins{});

  palette.invalidated.clear();
  editor.StoreHistogram(expected);
  EXPECT_EQ(editor.HistogramBins(), expected);
  EXPECT_EQ(palette.invalidated.size(), 1u);
}

TEST_F(CurveEditorTest, SamplePointsSitOnTheCurveAboveTheirLevels) {
  CurveSampleInput in;
  in.count = 3;
  in.grey16 = {65535, 10, 29490};
  in.markerColor = {0x0000FF, 0x00FF00, 0xFF0000};
  editor.SetSampleInput(in);
  editor.LayoutSamplePoints();
  ASSERT_EQ(editor.MarkerCount(), 3);
  const auto& curve = editor.CurveValues();
  // Unlike histogram counts, points off the axis are kept and held at its ends: 65535 would give
  // 258 and sits at 254, and 10 would fall below 0 and sits at 0. A marker is 8 pixels wide, so
  // its centre is 4 in from the corner.
  for (auto [i, value] : {std::pair{0, 254}, std::pair{1, 0}, std::pair{2, 228}}) {
    const CurveRect m = editor.MarkerRect(i);
    EXPECT_EQ(m.left + 4, editor.ValueToX(value)) << i;
    EXPECT_EQ(m.top + 4, editor.ValueToY(static_cast<int>(curve[static_cast<size_t>(value)]))) << i;
    EXPECT_EQ(m.right - m.left, 8);
    EXPECT_EQ(editor.MarkerColor(i), in.markerColor[static_cast<size_t>(i)]);
    EXPECT_EQ(editor.LabelRect(i).top, 11 * i);
    EXPECT_EQ(editor.LabelRect(i).left, editor.PlotLeft() + 20);
  }
  editor.SetBlackOnTop(true);  // labels stack up from the plot bottom
  editor.LayoutSamplePoints();
  // Labels are 11 pixels apart, so the third starts 2 * 11 = 22 above the plot bottom.
  EXPECT_EQ(editor.LabelRect(2).top, editor.PlotBottom() - 22);

  in.count = 40;  // never beyond the twelve slots
  editor.SetSampleInput(in);
  editor.LayoutSamplePoints();
  EXPECT_EQ(editor.MarkerCount(), 12);
}

}  // namespace

// The image view's mouse tools driven by mouse and key events: the choice of
// tool, drag and cursor, zooming about the pointer, panning, the grid, the
// guides and the meter's status text.
#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/Keys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "tests/view-core/ViewCoreTestSupport.h"
#include "view/QuorvelView.h"
#include "view/core/ZoomSteps.h"

namespace {

using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

// Camera sample of channel c at pixel i of line t.
uint16_t Sample(int c, int i, int t) { return static_cast<uint16_t>(1000 * c + i + 3 * t); }

// A shown view with a 750 x 1000 camera image (no camera: the default
// geometry) at rotation 270, fitted, with the samples above placed.
struct ViewFixture {
  ViewFixture() {
    platform::SetKeyState(&keys);
    host.postStatusText = [this](const std::string& t) { texts.push_back(t); };
    view = std::make_unique<QuorvelView>();
    view->resize(500, 400);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), testsupport::kWindowWaitMs));
    EXPECT_TRUE(view->AllocatePrescanBuffers());
    view->SetStartingUp(false);
    std::vector<uint16_t> line(750 * 3);
    for (int t = 0; t < 1000; ++t) {
      for (int i = 0; i < 750; ++i)
        for (int c = 0; c < 3; ++c) line[i * 3 + c] = Sample(c, i, t);
      view->GetPrescanTarget().PlacePrescanLines(t, 1, line.data(), 750);
    }
    view->ConvertWholeImage();
    view->ZoomToFit();
    Settle();
  }
  ~ViewFixture() {
    view.reset();
    platform::SetKeyState(nullptr);
  }
  // Layout requests and paints handled (the crop hit test reads the last
  // paint): what was handed to the GUI thread so far has run, then a paint.
  void Settle() {
    EXPECT_TRUE(PumpHandedOverCalls());
    view->viewport()->repaint();
  }
  QWidget* Port() { return view->viewport(); }
  QPoint PictureCentre() {
    const ViewRect r = view->PlacedPictureRect();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Moves are sent as events: the window system drops a move to where the
  // pointer already is.
  void Move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent move(QEvent::MouseMove, p, Port()->mapToGlobal(p), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(Port(), &move);
  }
  // Presses and releases too: a release outside the view still reaches it
  // (the window system's grab during a drag).
  void Button(QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(type, p, Port()->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, mods);
    QApplication::sendEvent(Port(), &e);
  }
  void Press(QPoint p) { Button(QEvent::MouseButtonPress, p); }
  void Release(QPoint p) { Button(QEvent::MouseButtonRelease, p); }
  // A drag from a to b in steps, the button held.
  void Drag(QPoint a, QPoint b, Qt::KeyboardModifiers mods = {}) {
    Move(a);
    Button(QEvent::MouseButtonPress, a, mods);
    for (int k = 1; k <= 4; ++k) Move(a + (b - a) * k / 4, Qt::LeftButton, mods);
    Button(QEvent::MouseButtonRelease, b, mods);
  }

  platform::FakeKeyState keys;
  viewtest::FakeViewHost host;
  std::vector<std::string> texts;
  std::unique_ptr<QuorvelView> view;
};

TEST(ViewTools, ToolDragAndCursorByKeysSwitchesAndEvent) {
  enum Event { kMove, kPress, kClick };
  struct Row {
    int tool;
    std::vector<int> keys;
    bool grid, super, view;
    Event event;
    int wantTool, wantDrag;
    ViewCursor cursor;
  };
  using C = ViewCursor;
  const int kCtrl = platform::kKeyControl, kAlt = platform::kKeyAlt, kSpace = platform::kKeySpace;
  const Row rows[] = {
      {kToolMeter, {}, false, false, false, kMove, kToolMeter, kToolNone, C::kMeter},
      {kToolMeter, {}, false, false, false, kPress, kToolMeter, kToolNone, C::kMeter},  // no marker there
      {kToolCrop, {}, false, false, false, kPress, kToolCrop, kToolCrop, C::kCropMove},
      {kToolZoom, {}, false, false, false, kMove, kToolZoom, kToolNone, C::kZoomIn},
      {kToolZoom, {kAlt}, false, false, false, kMove, kToolZoom, kToolNone, C::kZoomOut},
      {kToolMeter, {kCtrl}, false, false, false, kMove, kToolZoom, kToolNone, C::kZoomIn},
      {kToolMeter, {kCtrl}, true, false, false, kMove, kToolGrid, kToolNone, C::kGrid},
      {kToolMeter, {kCtrl}, true, false, false, kPress, kToolGrid, kToolGrid, C::kGrid},
      {kToolCrop, {kSpace}, false, false, false, kPress, kToolHand, kToolHand, C::kHand},
      {kToolMeter, {kAlt}, false, false, false, kMove, kToolMeter, kToolNone, C::kMeter},
      {kToolHand, {}, false, false, false, kPress, kToolHand, kToolHand, C::kHand},
      {kToolHand, {}, false, false, false, kClick, kToolHand, kToolNone, C::kHand},
      {kToolFocusPick, {kCtrl}, false, false, false, kMove, kToolFocusPick, kToolNone, C::kFocusPick},
      {kToolLine, {}, false, false, false, kPress, kToolLine, kToolLine, C::kLine},
      {kToolGrid, {}, true, false, false, kPress, kToolGrid, kToolGrid, C::kGrid},
      // Super without View: the prescan-window tool whatever was chosen.
      {kToolMeter, {}, false, true, false, kMove, kToolPrescanWindow, kToolNone, C::kArrow},
      {kToolHand, {}, false, true, false, kPress, kToolPrescanWindow, kToolPrescanWindow, C::kArrow},
      // View: only zoom, hand and focus pick act; the others wait.
      {kToolMeter, {}, false, false, true, kMove, kToolMeter, kToolNone, C::kWait},
      {kToolCrop, {}, false, false, true, kPress, kToolCrop, kToolNone, C::kWait},
      {kToolHand, {}, false, false, true, kPress, kToolHand, kToolHand, C::kHand},
      {kToolZoom, {}, false, false, true, kMove, kToolZoom, kToolNone, C::kZoomIn},
  };
  for (const Row& r : rows) {
    ViewFixture f;
    QuorvelView& v = *f.view;
    v.SetGrid(r.grid);
    if (r.super) v.SetSuperPrescan(true);
    if (r.view) v.ShowSuperPrescan(true);
    v.SetTool(r.tool);
    f.Settle();
    const QPoint at = f.PictureCentre();
    for (int k : r.keys) f.keys.Press(k);
    f.Move(at);
    if (r.event != kMove) f.Press(at);
    if (r.event == kClick) f.Release(at);
    const std::string row = "row of tool " + std::to_string(r.tool) + " event " + std::to_string(r.event);
    EXPECT_EQ(v.GetTool(), r.wantTool) << row;
    EXPECT_EQ(v.State().dragTool, r.wantDrag) << row;
    EXPECT_EQ(v.CurrentCursor(), r.cursor) << row;
    if (r.event == kPress) f.Release(at);
  }
}

TEST(ViewTools, ReleasingTheModifierKeyBringsTheToolBack) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  const QPoint at = f.PictureCentre();
  v.SetTool(kToolCrop);
  f.Move(at);
  f.keys.Press(platform::kKeySpace);
  QTest::keyPress(&v, Qt::Key_Space);
  EXPECT_EQ(v.GetTool(), kToolHand);
  EXPECT_EQ(v.CurrentCursor(), ViewCursor::kHand);
  f.keys.Release(platform::kKeySpace);
  QTest::keyRelease(&v, Qt::Key_Space);
  EXPECT_EQ(v.GetTool(), kToolCrop);
  EXPECT_EQ(v.State().previousTool, kToolMeter) << "the temporary tool leaves no trace";
}

TEST(ViewTools, ZoomToolClickKeepsThePointUnderThePointer) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  v.SetTool(kToolZoom);
  const double fit = v.GetZoom();
  ASSERT_LT(fit, 66.6);
  // Clicks at a point off the middle (one that the scrolling can bring to
  // the middle at 66.6 %), then in the middle at each further step.
  QPoint at(280, 200);
  for (int step = 0; step < 6; ++step) {
    const ViewPoint before = v.ClientToImage({at.x(), at.y()});
    const double zoom = v.GetZoom();
    f.Move(at);
    f.Press(at);
    f.Release(at);
    EXPECT_DOUBLE_EQ(v.GetZoom(), ZoomInStep(zoom));
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(v.GetZoom()));
    EXPECT_EQ(std::find(f.texts.begin(), f.texts.end(), text) != f.texts.end(), true) << text;
    // Once the picture scrolls, the camera point lies in the middle of the view.
    const QPoint middle(f.Port()->width() / 2, f.Port()->height() / 2);
    const ViewPoint after = v.ClientToImage({middle.x(), middle.y()});
    const int slack = static_cast<int>(100.0 / v.GetZoom()) + 1;  // camera pixels per view pixel
    EXPECT_NEAR(after.x, before.x, slack) << "step " << step;
    EXPECT_NEAR(after.y, before.y, slack) << "step " << step;
    at = middle;
  }
  // With Alt the click zooms out; a drag does not zoom at all.
  const double zoom = v.GetZoom();
  f.keys.Press(platform::kKeyAlt);
  f.Press(at);
    f.Release(at);
  EXPECT_DOUBLE_EQ(v.GetZoom(), ZoomOutStep(zoom));
  f.keys.Release(platform::kKeyAlt);
  const double before = v.GetZoom();
  f.Drag(at, at + QPoint(20, 10));
  EXPECT_DOUBLE_EQ(v.GetZoom(), before) << "a click after a drag does not zoom";
}

TEST(ViewTools, ZoomStepsLimitsAndFit) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  // Fit: the window's width or height, whichever is tighter, for 1000 x 750.
  const QSize window = v.frameGeometry().size();
  EXPECT_DOUBLE_EQ(v.GetZoom(), std::min(window.width() * 100.0 / 1000, window.height() * 100.0 / 750));
  // Narrower than the view: centred, no horizontal scrolling.
  EXPECT_GT(v.State().centringY + v.State().centringX, 0);
  v.ZoomTo100();
  EXPECT_DOUBLE_EQ(v.GetZoom(), 100.0);
  EXPECT_EQ(f.texts.back(), "100%");
  v.SetZoom(1200, 10, 10);
  EXPECT_TRUE(v.CanZoomIn());
  v.ZoomIn(10, 10);
  EXPECT_DOUBLE_EQ(v.GetZoom(), 1600.0);
  EXPECT_FALSE(v.CanZoomIn());
  v.ZoomIn(10, 10);
  EXPECT_DOUBLE_EQ(v.GetZoom(), 1600.0);
  v.SetZoom(1.5, 0, 0);
  v.ZoomOut(0, 0);
  EXPECT_DOUBLE_EQ(v.GetZoom(), 0.5);
  EXPECT_FALSE(v.CanZoomOut());
  // A picture narrower than the view cannot scroll that way.
  EXPECT_EQ(v.horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(v.State().centringX, 0);
}

TEST(ViewTools, HandDragPansWithinThePicture) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  v.SetZoom(400, 0, 0);
  v.SetTool(kToolHand);
  const QPoint start = v.ScrollPosition();
  f.Drag({300, 300}, {260, 280});
  EXPECT_EQ(v.ScrollPosition(), start + QPoint(40, 20));
  // Dragging the other way past the start stops at 0.
  f.Drag({100, 100}, {400, 380});
  EXPECT_EQ(v.ScrollPosition(), QPoint(0, 0));
}

TEST(ViewTools, GridMovesByRemaindersAndResizesWithShiftWithinLimits) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  v.SetGrid(true);
  v.SetTool(kToolGrid);
  const QPoint at = f.PictureCentre();
  f.Drag(at, at + QPoint(-64, 12));
  EXPECT_EQ(v.State().gridOffsetX, -64 % 50);  // the remainder keeps the dividend's sign
  EXPECT_EQ(v.State().gridOffsetY, 12);
  EXPECT_EQ(v.State().gridWidth, 50);
  f.keys.Press(platform::kKeyShift);
  f.Drag(at, at + QPoint(-100, 40), Qt::ShiftModifier);
  f.keys.Release(platform::kKeyShift);
  EXPECT_EQ(v.State().gridWidth, 3) << "never below 3";
  EXPECT_EQ(v.State().gridHeight, 90);
  EXPECT_EQ(v.State().gridOffsetX, -14 % 3);
  EXPECT_EQ(v.State().gridOffsetY, 12 % 90);
  f.keys.Press(platform::kKeyShift);
  f.Drag(at, at + QPoint(0, 480), Qt::ShiftModifier);
  f.keys.Release(platform::kKeyShift);
  EXPECT_EQ(v.State().gridHeight, 500) << "never above 500";
}

TEST(ViewTools, GuidesFollowTheMouseAndGoWhenReleasedOutside) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  ASSERT_EQ(v.GetRotation(), 270);
  // From the vertical ruler at 270: a horizontal guide (constant camera y),
  // which runs vertically on screen.
  v.AddGuide(1);
  ASSERT_EQ(v.GetGuideCount(), 1);
  EXPECT_EQ(v.State().guides[0].orientation, 0);
  EXPECT_EQ(v.GetTool(), kToolGuide);
  // The button is still down from the ruler's click.
  const QPoint at = f.PictureCentre() + QPoint(37, 0);
  f.Move(at, Qt::LeftButton);
  const ViewPoint camera = v.ClientToImage({at.x(), at.y()});
  EXPECT_DOUBLE_EQ(v.State().guides[0].position, camera.y * 100.0 / 1000);
  f.Release(at);
  EXPECT_EQ(v.GetGuideCount(), 1) << "released inside: kept";

  // A second guide dragged off the view is deleted; the tool in use before
  // comes back.
  v.AddGuide(0);
  ASSERT_EQ(v.GetGuideCount(), 2);
  const QPoint outside(f.Port()->width() + 30, 50);
  f.Move(outside, Qt::LeftButton);
  f.Release(outside);
  EXPECT_EQ(v.GetGuideCount(), 1);
  EXPECT_NE(v.GetTool(), kToolGuide);

  // With the rulers shown the guide under the pointer is taken and dragged.
  v.State().rulersShown = true;
  v.SetTool(kToolMeter);
  // Where the guide (vertical on screen) crosses the picture's middle row.
  const auto onGuide = [&] {
    const ImageGeometry g = v.State().Geometry();
    const ViewRect line = GuideToPictureLine({v.State().guides[0].position, false},
                                             {g.cameraWidth, g.cameraHeight, g.rotation}, v.GetZoom());
    return QPoint(line.left + v.PlacedPictureRect().left, f.PictureCentre().y());
  };
  f.Move(onGuide());
  EXPECT_EQ(v.CurrentCursor(), ViewCursor::kGuideVertical);
  f.Press(onGuide());
  EXPECT_EQ(v.GetTool(), kToolGuide);
  EXPECT_EQ(v.State().dragTool, kToolGuide);
  f.Release(onGuide());
  const QPoint from = onGuide();
  f.Drag(from, from - QPoint(50, 0));
  const ViewPoint moved = v.ClientToImage({from.x() - 50, from.y()});
  EXPECT_DOUBLE_EQ(v.State().guides[0].position, moved.y * 100.0 / 1000);
  // Away from it the tool in use comes back.
  f.Move(f.PictureCentre() + QPoint(0, 40));
  EXPECT_EQ(v.GetTool(), kToolMeter);
  EXPECT_EQ(v.CurrentCursor(), ViewCursor::kMeter);
  v.ClearGuides();
  EXPECT_EQ(v.GetGuideCount(), 0);
}

TEST(ViewTools, MeterShowsZoomPositionAndRawSamplesInTheStatusText) {
  ViewFixture f;
  QuorvelView& v = *f.view;
  v.ZoomTo100();
  const QPoint at(123, 77);
  f.Move(at);
  const ViewPoint d = v.ViewToDisplay({at.x(), at.y()});
  // From Left: display row r, column t holds camera pixel 749 - r of line t.
  const int i = 749 - d.y, t = d.x;
  char want[128];
  std::snprintf(want, sizeof want, "100%%    (%d, %d)    R: %d  G: %d  B: %d", d.x, d.y, Sample(0, i, t),
                Sample(1, i, t), Sample(2, i, t));
  ASSERT_FALSE(f.texts.empty());
  EXPECT_EQ(f.texts.back(), want);
  // Over the grey background outside a fitted picture: the zoom alone.
  v.ZoomToFit();
  f.Settle();
  const ViewRect picture = v.PlacedPictureRect();
  const QPoint margin = picture.top > 2 ? QPoint(picture.left + 5, picture.top - 2) : QPoint(picture.left - 2, picture.top + 5);
  f.Move(margin);
  EXPECT_EQ(f.texts.back(), std::to_string(static_cast<int>(v.GetZoom())) + "%");
}

}  // namespace

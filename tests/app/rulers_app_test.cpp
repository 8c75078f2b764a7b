// The image window's rulers in the running program on the simulated camera:
// the Rulers menu item and the preference show and hide them and the view
// makes room; the cursor mark follows the pointer over the view; after a
// prescan the labels span the picture's size in the size model's units at
// every zoom and scroll position; the corner box places the origin and a
// double click puts it back; a ruler with no usable scale is drawn empty.
#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVSize.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/CChildFrame.h"
#include "view/CRulerView.h"
#include "view/QuorvelView.h"

namespace {

using M = MenuCommands;
using testsupport::PumpFor;
using testsupport::PumpUntil;

// Records the pointer events that reach a widget.
class PointerLog : public QObject {
 public:
  struct Entry {
    QEvent::Type type;
    QPoint at;
  };
  std::vector<Entry> entries;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)
      entries.push_back({t, static_cast<QMouseEvent*>(event)->position().toPoint()});
    return false;
  }
};

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class RulersAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("rulers"));
    ASSERT_NE(app->ImageFrame(), nullptr);
    splitter = app->ImageFrame()->Splitter();
    horizontal = splitter->HorizontalRuler();
    vertical = splitter->VerticalRuler();
  }

  void SetRulers(bool on) {
    if (view->RulersShown() != on) {
      ASSERT_TRUE(gMenuCommands->Trigger(M::kRulers));
    }
    ASSERT_EQ(view->RulersShown(), on);
    QCoreApplication::processEvents();
  }
  // A pointer event as the window system delivers it to `to`, for a point of
  // the view.
  static void Send(QWidget* to, QEvent::Type type, QPoint inView, Qt::MouseButton button,
                   Qt::MouseButtons buttons) {
    const QPoint global = gView->mapToGlobal(inView);
    QMouseEvent e(type, QPointF(to->mapFromGlobal(global)), QPointF(to->window()->mapFromGlobal(global)),
                  QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &e);
  }
  // The picture's rectangle in view space.
  QRect Picture() const {
    const ImageGeometry g = view->State().Geometry();
    const int w = static_cast<int>(g.displayWidth * view->GetZoom() / 100.0);
    const int h = static_cast<int>(g.displayHeight * view->GetZoom() / 100.0);
    const int x = view->State().centringX > 0 ? view->State().centringX : -view->horizontalScrollBar()->value();
    const int y = view->State().centringY > 0 ? view->State().centringY : -view->verticalScrollBar()->value();
    return {x, y, w, h};
  }
  // Every label of a ruler stands where its value lies on the picture, and
  // the picture's length is the size model's output size.
  void ExpectLabelsSpan(CRulerView* ruler, int pictureStart, int pictureLength, double outputSize) {
    SCOPED_TRACE(ruler->IsHorizontal() ? "horizontal" : "vertical");
    const double c = ruler->PixelsPerUnit();
    ASSERT_TRUE(IsUsableRulerScale(c));
    EXPECT_NEAR(pictureLength / c, outputSize, 1.0 / c + 1e-9) << "the picture's length in units";
    const RulerMarks marks = ruler->CurrentMarks();
    int shown = 0;
    for (const RulerLabel& l : marks.labels) {
      EXPECT_NEAR(l.position, pictureStart + std::trunc(l.value * c), 1.0) << l.value;
      const int length = ruler->IsHorizontal() ? ruler->width() : ruler->height();
      if (l.position >= 0 && l.position < length && l.value >= 0 && l.value <= outputSize) ++shown;
    }
    EXPECT_GE(shown, 2) << "labels on the picture";
  }

  CRulerSplitterWnd* splitter = nullptr;
  CRulerView* horizontal = nullptr;
  CRulerView* vertical = nullptr;
};

TEST_F(RulersAppTest, MenuItemAndPreferenceShowAndHideThemAndTheViewMakesRoom) {
  const QSize frame = app->ImageFrame()->size();
  // Hidden at start (the built-in preferences): the view fills the frame.
  EXPECT_FALSE(view->RulersShown());
  EXPECT_FALSE(horizontal->isVisible());
  EXPECT_FALSE(splitter->Corner()->isVisible());
  EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), frame));
  EXPECT_EQ(splitter->PaneGap(), 1);
  EXPECT_FALSE(view->State().guidesShown) << "the guides are shown with the rulers";

  SetRulers(true);
  gMenuCommands->UpdateCommandStates();
  EXPECT_TRUE(gMenuCommands->Action(M::kRulers)->isChecked());
  EXPECT_TRUE(view->State().guidesShown);
  EXPECT_EQ(splitter->PaneGap(), 3);
  const int inner = 16 + 3;
  EXPECT_EQ(splitter->Corner()->geometry(), QRect(0, 0, 16, 16));
  EXPECT_EQ(horizontal->geometry(), QRect(inner, 0, frame.width() - inner, 16));
  EXPECT_EQ(vertical->geometry(), QRect(0, inner, 16, frame.height() - inner));
  EXPECT_EQ(view->geometry(), QRect(inner, inner, frame.width() - inner, frame.height() - inner));
  EXPECT_TRUE(horizontal->isVisible() && vertical->isVisible() && splitter->Corner()->isVisible());
  // Each ruler runs along the view: its pixel x (or y) is the view's.
  EXPECT_EQ(horizontal->mapToGlobal(QPoint(37, 0)).x(), view->viewport()->mapToGlobal(QPoint(37, 0)).x());
  EXPECT_EQ(vertical->mapToGlobal(QPoint(0, 41)).y(), view->viewport()->mapToGlobal(QPoint(0, 41)).y());
  // The picture is laid out again in the smaller view.
  EXPECT_EQ(view->State().centringX, std::max(0, (view->viewport()->width() - Picture().width()) / 2));
  testsupport::SaveScreen(app->ImageWindow(), "rulers_shown.png");

  SetRulers(false);
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(gMenuCommands->Action(M::kRulers)->isChecked());
  EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), frame));
  EXPECT_FALSE(vertical->isVisible());

  // The preference shows them (a settings file that says so, loaded with
  // File > Load Settings), and is gathered back from the view.
  testsupport::TempDir folder("pelorin-rulers-prefs");
  ASSERT_NO_FATAL_FAILURE(
      testsupport::LoadSettingsWith((folder.Path() / "rulers.kpx").string(), "enableRulers true\r\n"));
  EXPECT_TRUE(view->RulersShown());
  EXPECT_TRUE(horizontal->isVisible());
  QVCameraSetting gathered;
  gathered.GatherFromSystem();
  EXPECT_TRUE(gathered.enableRulers);
}

TEST_F(RulersAppTest, CursorMarkFollowsThePointerOverTheView) {
  SetRulers(true);
  EXPECT_EQ(horizontal->MarkPosition(), -1) << "no mark before the pointer came";
  const QImage clean = horizontal->grab().toImage();
  const QImage cleanVertical = vertical->grab().toImage();

  Send(view->viewport(), QEvent::MouseMove, {120, 80}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(horizontal->MarkPosition(), 120);
  EXPECT_EQ(vertical->MarkPosition(), 80);
  // Drawn by inverting what lies beneath, one pixel wide.
  QImage marked = horizontal->grab().toImage();
  for (int y = 0; y < marked.height(); ++y) {
    EXPECT_EQ(marked.pixel(120, y) & 0xFFFFFF, ~clean.pixel(120, y) & 0xFFFFFF) << y;
    EXPECT_EQ(marked.pixel(121, y), clean.pixel(121, y)) << y;
  }
  const QImage markedVertical = vertical->grab().toImage();
  EXPECT_EQ(markedVertical.pixel(3, 80) & 0xFFFFFF, ~cleanVertical.pixel(3, 80) & 0xFFFFFF);

  // Moving on restores the old column.
  Send(view->viewport(), QEvent::MouseMove, {130, 90}, Qt::NoButton, Qt::NoButton);
  marked = horizontal->grab().toImage();
  EXPECT_EQ(horizontal->MarkPosition(), 130);
  EXPECT_EQ(marked.pixel(120, 5), clean.pixel(120, 5));
  EXPECT_EQ(marked.pixel(130, 5) & 0xFFFFFF, ~clean.pixel(130, 5) & 0xFFFFFF);

  // A redraw of the scale keeps the mark where the pointer is.
  view->UpdateAllRulers();
  PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(horizontal->MarkPosition(), 130);
  EXPECT_EQ(horizontal->grab().toImage().pixel(130, 5) & 0xFFFFFF, ~clean.pixel(130, 5) & 0xFFFFFF);
}

TEST_F(RulersAppTest, AfterAPrescanTheLabelsSpanThePicturesPhysicalSize) {
  SetRulers(true);
  ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kInches));
  PrescanFromPanel();
  ASSERT_GT(gSize->GetOutputWidth(), 1.0);

  // Fitted into the window.
  view->ZoomToFit();
  PumpFor(std::chrono::milliseconds(20));
  const double fitZoom = view->GetZoom();
  QRect picture = Picture();
  ExpectLabelsSpan(horizontal, picture.left(), picture.width(), gSize->GetOutputWidth());
  ExpectLabelsSpan(vertical, picture.top(), picture.height(), gSize->GetOutputHeight());
  testsupport::SaveScreen(app->ImageWindow(), "rulers_fit_inches.png");

  // Millimetres in a window twice as large: a larger zoom.
  ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kMillimeters));
  QMdiSubWindow* window = app->ImageWindow();
  window->resize(window->width() * 2, window->height() * 2);
  view->ZoomToFit();
  PumpFor(std::chrono::milliseconds(20));
  ASSERT_GT(view->GetZoom(), fitZoom * 1.5);
  picture = Picture();
  ExpectLabelsSpan(horizontal, picture.left(), picture.width(), gSize->GetOutputWidth());
  ExpectLabelsSpan(vertical, picture.top(), picture.height(), gSize->GetOutputHeight());
  testsupport::SaveScreen(app->ImageWindow(), "rulers_fit_mm.png");

  // Larger than the window and scrolled: the labels move with the picture.
  for (int i = 0; i < 16 && view->GetZoom() < fitZoom * 4; ++i) ASSERT_TRUE(gMenuCommands->Trigger(M::kZoomIn));
  window->resize(window->size() - QSize(1, 1));
  PumpFor(std::chrono::milliseconds(20));
  ASSERT_GT(view->horizontalScrollBar()->maximum(), 100);
  view->horizontalScrollBar()->setValue(100);
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
  PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(horizontal->ScrollX(), 100);
  picture = Picture();
  ASSERT_EQ(picture.left(), -100);
  ExpectLabelsSpan(horizontal, picture.left(), picture.width(), gSize->GetOutputWidth());
  ExpectLabelsSpan(vertical, picture.top(), picture.height(), gSize->GetOutputHeight());
  testsupport::SaveScreen(app->ImageWindow(), "rulers_scrolled_mm.png");

  // Pixels of the output, at another resolution step (the panel's arrow;
  // the prescan's resolution is the top one, Up is greyed).
  ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kPixels));
  const int step = gSize->GetResNumber();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kResolutionDown));
  ASSERT_NE(gSize->GetResNumber(), step);
  PumpFor(std::chrono::milliseconds(20));
  ExpectLabelsSpan(horizontal, picture.left(), picture.width(), gSize->GetOutputWidth());
}

TEST_F(RulersAppTest, UnitChangesRedrawTheRulers) {
  SetRulers(true);
  PaintCounter counter;
  horizontal->installEventFilter(&counter);
  PumpFor(std::chrono::milliseconds(20));
  counter.paints = 0;
  const double before = horizontal->PixelsPerUnit();
  ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kCentimeters));
  ASSERT_TRUE(PumpUntil([&] { return counter.paints > 0; }));
  EXPECT_NE(horizontal->PixelsPerUnit(), before);
  counter.paints = 0;
  // By hand: the Size page's field commits as its focus leaves, and the
  // frame is not the active window in these tests (the units above are chosen).
  gSize->SetResolution(gSize->GetResolution() * 2);
  EXPECT_TRUE(PumpUntil([&] { return counter.paints > 0; }));
  horizontal->removeEventFilter(&counter);
}

TEST_F(RulersAppTest, CornerBoxPlacesTheOriginAndADoubleClickPutsItBack) {
  SetRulers(true);
  ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kMillimeters));
  PumpFor(std::chrono::milliseconds(20));
  QWidget* corner = splitter->Corner();
  PointerLog log;
  view->viewport()->installEventFilter(&log);
  const int toolBefore = view->State().GetTool();

  // Press on the corner, drag into the view, release there.
  const QPoint cornerPoint = corner->geometry().center() - view->geometry().topLeft();
  Send(corner, QEvent::MouseButtonPress, cornerPoint, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view->State().GetTool(), kToolRulerOrigin);
  EXPECT_EQ(view->State().dragTool, kToolRulerOrigin);
  const QPoint drop(150, 120);
  Send(corner, QEvent::MouseMove, drop, Qt::NoButton, Qt::LeftButton);
  Send(corner, QEvent::MouseButtonRelease, drop, Qt::LeftButton, Qt::NoButton);
  // The view had the pointer's move and release at that point.
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].type, QEvent::MouseMove);
  EXPECT_EQ(log.entries[1].type, QEvent::MouseButtonRelease);
  EXPECT_EQ(log.entries[1].at, drop);
  EXPECT_EQ(horizontal->MarkPosition(), drop.x()) << "the mark follows the drag";
  // The origin is the drop point in display pixels; label 0 stands there.
  const RulerOrigin expected = RulerOriginAt(drop.x(), drop.y(), Picture().left(), Picture().top(), view->GetZoom());
  EXPECT_EQ(horizontal->Origin(), expected.x);
  EXPECT_EQ(vertical->Origin(), expected.y);
  EXPECT_EQ(view->State().GetTool(), toolBefore);
  EXPECT_EQ(view->State().dragTool, kToolNone);
  const auto zeroAt = [](CRulerView* ruler) {
    for (const RulerLabel& l : ruler->CurrentMarks().labels)
      if (l.value == 0) return l.position;
    return -1000;
  };
  EXPECT_NEAR(zeroAt(horizontal), drop.x(), 1);
  EXPECT_NEAR(zeroAt(vertical), drop.y(), 1);
  // Labels before the origin count backwards.
  bool backward = false;
  for (const RulerLabel& l : horizontal->CurrentMarks().labels) backward |= l.run == RulerRun::kBackward && l.value < 0;
  EXPECT_TRUE(backward);
  testsupport::SaveScreen(app->ImageWindow(), "rulers_origin.png");

  // A double click on the corner: a click that stays there changes nothing,
  // the double click puts label 0 back at the picture's corner.
  Send(corner, QEvent::MouseButtonPress, cornerPoint, Qt::LeftButton, Qt::LeftButton);
  Send(corner, QEvent::MouseButtonRelease, cornerPoint, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(horizontal->Origin(), expected.x);
  EXPECT_EQ(view->State().GetTool(), toolBefore);
  EXPECT_EQ(view->State().dragTool, kToolNone);
  Send(corner, QEvent::MouseButtonDblClick, cornerPoint, Qt::LeftButton, Qt::LeftButton);
  Send(corner, QEvent::MouseButtonRelease, cornerPoint, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(horizontal->Origin(), 0);
  EXPECT_EQ(vertical->Origin(), 0);
  EXPECT_EQ(zeroAt(horizontal), Picture().left());
  EXPECT_EQ(zeroAt(vertical), Picture().top());
  view->viewport()->removeEventFilter(&log);
}

// Zoomed in and scrolled on both axes, at every insert direction: the
// origin dragged from the corner box lands where the mouse is released, so
// label 0 of each ruler stands at the release point.
TEST_F(RulersAppTest, AnOriginPlacedWhileScrolledLandsAtTheRelease) {
  SetRulers(true);
  QWidget* corner = splitter->Corner();
  const QPoint cornerPoint = corner->geometry().center() - view->geometry().topLeft();
  const auto zeroAt = [](CRulerView* ruler) {
    for (const RulerLabel& l : ruler->CurrentMarks().labels)
      if (l.value == 0) return l.position;
    return -100000;
  };
  for (const auto& [command, rotation] : {std::pair{M::kInsertTop, 0}, std::pair{M::kInsertRight, 90},
                                          std::pair{M::kInsertBottom, 180}, std::pair{M::kInsertLeft, 270}}) {
    SCOPED_TRACE(rotation);
    ASSERT_TRUE(gMenuCommands->Trigger(command));
    ASSERT_EQ(view->GetRotation(), rotation);
    // Zoom In from the menu until the picture can be scrolled well both ways.
    while (view->horizontalScrollBar()->maximum() < 300 || view->verticalScrollBar()->maximum() < 300)
      ASSERT_TRUE(gMenuCommands->Trigger(M::kZoomIn));
    view->horizontalScrollBar()->setValue(176);
    view->verticalScrollBar()->setValue(157);
    PumpFor(std::chrono::milliseconds(20));
    ASSERT_EQ(Picture().topLeft(), QPoint(-176, -157));
    for (const QPoint drop : {QPoint(150, 120), QPoint(40, 210)}) {
      SCOPED_TRACE(std::to_string(drop.x()) + ", " + std::to_string(drop.y()));
      Send(corner, QEvent::MouseButtonPress, cornerPoint, Qt::LeftButton, Qt::LeftButton);
      Send(corner, QEvent::MouseMove, drop, Qt::NoButton, Qt::LeftButton);
      Send(corner, QEvent::MouseButtonRelease, drop, Qt::LeftButton, Qt::NoButton);
      ASSERT_EQ(view->State().dragTool, kToolNone);
      EXPECT_NEAR(zeroAt(horizontal), drop.x(), 1);
      EXPECT_NEAR(zeroAt(vertical), drop.y(), 1);
    }
    testsupport::SaveScreen(app->ImageWindow(), QStringLiteral("rulers_origin_scrolled_%1.png").arg(rotation));
    ASSERT_TRUE(gMenuCommands->Trigger(M::kZoomToFit));
  }
}

TEST_F(RulersAppTest, APressOnARulerHandsTheDragToTheView) {
  SetRulers(true);
  PointerLog log;
  view->viewport()->installEventFilter(&log);
  const QPoint onRuler = horizontal->geometry().center() - view->geometry().topLeft();
  Send(horizontal, QEvent::MouseButtonPress, onRuler, Qt::LeftButton, Qt::LeftButton);
  Send(horizontal, QEvent::MouseMove, {90, 60}, Qt::NoButton, Qt::LeftButton);
  // Over the vertical ruler the pointer is not over the view.
  Send(horizontal, QEvent::MouseMove, {-5, 60}, Qt::NoButton, Qt::LeftButton);
  Send(horizontal, QEvent::MouseMove, {95, 70}, Qt::NoButton, Qt::LeftButton);
  Send(horizontal, QEvent::MouseButtonRelease, {95, 70}, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(log.entries[1].at, QPoint(95, 70));
  EXPECT_EQ(log.entries[2].type, QEvent::MouseButtonRelease);
  EXPECT_EQ(vertical->MarkPosition(), 70);
  // Without a press the ruler hands nothing on.
  Send(horizontal, QEvent::MouseMove, {99, 71}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(log.entries.size(), 3u);
  view->viewport()->removeEventFilter(&log);
}

TEST_F(RulersAppTest, ARulerWithoutAUsableScaleIsDrawnEmpty) {
  SetRulers(true);
  Send(view->viewport(), QEvent::MouseMove, {60, 60}, Qt::NoButton, Qt::NoButton);
  ASSERT_FALSE(horizontal->CurrentMarks().labels.empty());
  const double zoom = view->GetZoom();
  view->State().zoom = 0;  // no control gives a zoom of 0: the ruler's guard
  view->UpdateAllRulers();
  EXPECT_TRUE(horizontal->CurrentMarks().labels.empty());
  const QImage shot = horizontal->grab().toImage();
  view->State().zoom = zoom;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QRgb expected = x == 60 ? ~CRulerView::kBackground.rgb() : CRulerView::kBackground.rgb();
      ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFF, expected & 0xFFFFFF) << x << "," << y;
    }
}

}  // namespace

// The image view's tools in the running program on the simulated camera:
// after a prescan the meter reads the scene's grey steps into the status bar
// and the histogram's marker, sample points are placed, moved and removed
// with the mouse, the crop is dragged, the focus point is picked during live
// focus, and the menu's zoom, Clear Meter and Clear Guides items, the fit
// button and the tool buttons work.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/pages/CTabControls.h"
#include "app/pages/ColorPage.h"
#include "app/pages/FocusPage.h"
#include "app/pages/SizePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/SamplePoints.h"
#include "imaging/TIFFFile.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiffImages.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/CChildFrame.h"
#include "view/CRulerView.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/ZoomSteps.h"

namespace {

using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;
using Id = QVUIHandler::PanelId;

class ViewToolsAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    UseTestKeys();
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("viewtools"));
  }

  // A prescan rendered, and the plan it was captured with.
  void PrescanAndRender() {
    ASSERT_NO_FATAL_FAILURE(ProgramOnCameraTest::PrescanAndRender());
    plan = sim::CurrentCapturePlan(camera->Insert());
    ASSERT_TRUE(plan);
    // The notices handed to the GUI thread so far (the status texts) have
    // come, before a test moves the pointer.
    ASSERT_TRUE(PumpHandedOverCalls());
  }
  // The camera pixel at a field position (the scene's normalised coordinates).
  ViewPoint CameraPixelAt(double fx, double fy) const {
    return {static_cast<int>((fx * plan->sensor.sensorPixels - plan->originU) / plan->scale),
            static_cast<int>((fy * plan->sensor.maxScanLines - plan->originV) / plan->scale)};
  }
  ViewPoint GreyStepPixel(int k) const {
    return CameraPixelAt(sim::kGreyStepLeft + (k + 0.5) * sim::kGreyStepWidth,
                         (sim::kGreyStepTop + sim::kGreyStepBottom) / 2);
  }
  // A camera pixel's place in the view (the middle of its picture pixels).
  QPoint InView(ViewPoint camera) const {
    const ImageGeometry g = view->State().Geometry();
    const ViewRect r = ImageRectToPicture({camera.x, camera.y, camera.x + 1, camera.y + 1},
                                          {g.cameraWidth, g.cameraHeight, g.rotation}, view->GetZoom());
    const ViewPoint p = view->PictureToViewPoint({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    return {p.x, p.y};
  }
  QWidget* Port() const { return view->viewport(); }
  void Move(QPoint p, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent e(QEvent::MouseMove, p, Port()->mapToGlobal(p), Qt::NoButton, buttons, {});
    QApplication::sendEvent(Port(), &e);
  }
  void Button(QEvent::Type type, QPoint p) {
    QMouseEvent e(type, p, Port()->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(Port(), &e);
  }
  void Click(QPoint p) {
    Move(p);
    Button(QEvent::MouseButtonPress, p);
    Button(QEvent::MouseButtonRelease, p);
  }
  void Drag(QPoint a, QPoint b) {
    Move(a);
    Button(QEvent::MouseButtonPress, a);
    for (int k = 1; k <= 5; ++k) Move(a + (b - a) * k / 5, Qt::LeftButton);
    Button(QEvent::MouseButtonRelease, b);
  }
  std::string Status() const { return app->Frame()->StatusText().toStdString(); }
  QAction* Action(int id) const { return gMenuCommands->Action(id); }

  std::optional<sim::CapturePlan> plan;
};

TEST_F(ViewToolsAppTest, MeterReadsAGreyStepIntoTheStatusBarAndTheHistogramMarker) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  for (int k = 0; k < 3; ++k) {
    const ViewPoint c = GreyStepPixel(k);
    const QPoint at = InView(c);
    Move(at);
    // The raw samples are the scene's, at the display position under the pointer.
    const ViewPoint d = view->ViewToDisplay({at.x(), at.y()});
    char want[128];
    std::snprintf(want, sizeof want, "%d%%    (%d, %d)    R: %u  G: %u  B: %u", static_cast<int>(view->GetZoom()),
                  d.x, d.y, sim::ExpectedSample(*plan, 0, c.x, c.y), sim::ExpectedSample(*plan, 1, c.x, c.y),
                  sim::ExpectedSample(*plan, 2, c.x, c.y));
    EXPECT_TRUE(PumpUntil([&] { return Status() == want; })) << Status() << " not " << want;
    // The marker: the grey level shown there (the step is flat, so the
    // averaged square is that pixel).
    uint8_t shown[3] = {0, 0, 0};
    ASSERT_TRUE(view->GetDisplayPixel(d.x, d.y, shown));
    EXPECT_EQ(gHistogram->Marker(), (shown[0] + shown[1] + shown[2]) / 3) << "grey step " << k;
    // The pane's EV read-out: the level in the curve's centre units, with a
    // decimal point under any locale.
    EXPECT_EQ(gHistogram->ReadoutTexts().ev,
              imaging::FormatFixed(gCurveEditor->CentreUnits(gHistogram->Marker()), 2, 1))
        << "grey step " << k;
  }
  // The steps get lighter one after the other.
  int levels[3];
  for (int k = 0; k < 3; ++k) {
    Move(InView(GreyStepPixel(k)));
    levels[k] = gHistogram->Marker();
  }
  EXPECT_LT(levels[0], levels[1]);
  EXPECT_LT(levels[1], levels[2]);
  // Off the picture: the zoom alone, the marker cleared.
  const ViewRect picture = view->PlacedPictureRect();
  if (picture.right + 3 < Port()->width()) {
    Move({picture.right + 2, picture.top + 10});
    EXPECT_TRUE(PumpUntil([&] { return Status() == std::to_string(static_cast<int>(view->GetZoom())) + "%"; }))
        << Status();
    EXPECT_EQ(gHistogram->Marker(), -1);
  }
}

// A preview whose neighbouring pixels all differ, shown with Alt+Prescan,
// then the meter at every insert direction: the status bar names a display
// pixel and its raw samples; the pane's read-outs show that pixel's displayed
// values, and a sample point placed there averages that pixel (1 x 1).
TEST_F(ViewToolsAppTest, MeterAndSamplePointsReadThePixelTheStatusBarNamesAtEveryTurn) {
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  ASSERT_GT(lines, 0);
  ASSERT_LT(std::max(lines, pixels), 37 * 37);
  // Camera pixel (i, t): red steps 1400 from column to column and green from
  // line to line (both repeat every 37 with a small offset of their own), so
  // no two pixels are alike and neighbours differ in the displayed bytes too.
  const auto sample = [](int k) { return static_cast<uint16_t>(1000 + 1400 * (k % 37) + (k / 37) % 37); };
  const testsupport::TempDir dir{"viewtools-probe"};
  const std::string file = (dir.Path() / "probe.tif").string();
  {
    std::vector<uint8_t> px;
    px.reserve(size_t(pixels) * lines * 6);
    for (int t = 0; t < lines; ++t)
      for (int i = 0; i < pixels; ++i)
        for (const uint16_t v : {sample(i), sample(t), uint16_t{30000}})
          px.push_back(static_cast<uint8_t>(v)), px.push_back(static_cast<uint8_t>(v >> 8));
    TIFFFile f(file);
    ASSERT_TRUE(f.Open(testsupport::PlainImage(uint32_t(pixels), uint32_t(lines), 16, 3)) &&
                f.Write(px.size(), px.data()) && f.Close());
  }
  GetPrescanFileServices().askPreviewPath = [&] { return std::optional<std::string>(file); };
  keys.Press(platform::kKeyAlt);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPrescan));
  keys.Release(platform::kKeyAlt);
  // The file is read off the GUI thread; the controls come back at its end.
  ASSERT_TRUE(PumpUntil([&] { return !view->IsLoadingPreview(); }));
  GetPrescanFileServices().askPreviewPath = nullptr;
  ASSERT_TRUE(messages.Texts().empty());
  ASSERT_TRUE(view->State().Geometry().hasRaw);
  // The pane's 1 x 1 square, chosen with the keys.
  ASSERT_TRUE(testsupport::ChooseComboEntry(gHistogram->SampleSizeCombo(), 0));
  ASSERT_EQ(gSamplePoints->GetSampleSize(), 1);

  for (const auto& [command, rotation] :
       {std::pair{MenuCommands::kInsertTop, 0}, std::pair{MenuCommands::kInsertRight, 90},
        std::pair{MenuCommands::kInsertBottom, 180}, std::pair{MenuCommands::kInsertLeft, 270}}) {
    SCOPED_TRACE(rotation);
    ASSERT_TRUE(gMenuCommands->Trigger(command));
    ASSERT_TRUE(PumpUntil([&, rotation = rotation] { return view->GetRotation() == rotation; }));
    // The picture laid out at its new shape (the scroll bars come and go):
    // the turn's pass is over and the layout it handed over has run.
    ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
    ASSERT_TRUE(PumpHandedOverCalls());
    const ViewRect picture = view->PlacedPictureRect();
    const int w = picture.right - picture.left, h = picture.bottom - picture.top;
    for (const QPoint at :
         {QPoint(picture.left + w / 2, picture.top + h / 2), QPoint(picture.left + 3, picture.top + 2),
          QPoint(picture.right - 2, picture.bottom - 3), QPoint(picture.left + w / 3, picture.bottom - 2)}) {
      SCOPED_TRACE(std::to_string(at.x()) + ", " + std::to_string(at.y()));
      Move(at);
      // The status bar names the display pixel under the pointer, with its
      // samples.
      const ViewPoint d = view->ViewToDisplay({at.x(), at.y()});
      int zoom = 0, x = -1, y = -1;
      unsigned r = 0, g = 0, b = 0;
      ASSERT_TRUE(PumpUntil([&] {
        return std::sscanf(Status().c_str(), "%d%%    (%d, %d)    R: %u  G: %u  B: %u", &zoom, &x, &y, &r, &g, &b) ==
                   6 &&
               x == d.x && y == d.y;
      })) << Status();
      uint16_t raw[3];
      ASSERT_TRUE(view->GetRawPixel(y, x, raw));
      ASSERT_EQ(std::vector<unsigned>({r, g, b}), std::vector<unsigned>({raw[0], raw[1], raw[2]}));
      // The pane shows that pixel as displayed.
      uint8_t shown[3];
      ASSERT_TRUE(view->GetDisplayPixel(x, y, shown));
      const MeterTexts pane = gHistogram->ReadoutTexts();
      EXPECT_EQ(pane.red, std::to_string(shown[0]));
      EXPECT_EQ(pane.green, std::to_string(shown[1]));
      EXPECT_EQ(pane.blue, std::to_string(shown[2]));
      // A point placed there averages the same pixel.
      ASSERT_EQ(view->ViewToDisplay({at.x(), at.y()}), d) << "the picture stayed where it was";
      Button(QEvent::MouseButtonPress, at);
      Button(QEvent::MouseButtonRelease, at);
      ASSERT_EQ(gSamplePoints->Count(), 1);
      uint16_t average[3];
      gSamplePoints->AverageColor16(0, average);
      EXPECT_EQ(std::vector<unsigned>({average[0], average[1], average[2]}), std::vector<unsigned>({r, g, b}));
      ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kClearMeter));
    }
  }
}

TEST_F(ViewToolsAppTest, SamplePointsArePlacedMovedAndRemovedWithTheMouse) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  ASSERT_EQ(view->GetTool(), kToolMeter);
  gSamplePoints->Clear();
  const ViewPoint first = GreyStepPixel(1);
  Click(InView(first));
  ASSERT_EQ(gSamplePoints->Count(), 1);
  const SamplePosition placed = gSamplePoints->GetPoint(0);
  EXPECT_NEAR(placed.x, first.x, 2);
  EXPECT_NEAR(placed.y, first.y, 2);
  EXPECT_TRUE(gSamplePoints->IsValid(0)) << "a mid grey is a valid neutral";
  testsupport::SaveScreen(app->Frame(), "viewtools-sample-point.png");

  // Dragged by its marker to the lightest step.
  const QPoint marker = InView({placed.x, placed.y});
  const ViewPoint target = GreyStepPixel(2);
  Drag(marker, InView(target));
  ASSERT_EQ(gSamplePoints->Count(), 1) << "a drag moves, it does not add";
  EXPECT_NEAR(gSamplePoints->GetPoint(0).x, target.x, 2);
  EXPECT_NEAR(gSamplePoints->GetPoint(0).y, target.y, 2);

  // A second point, then Backspace removes the selected one.
  Click(InView(GreyStepPixel(0)));
  ASSERT_EQ(gSamplePoints->Count(), 2);
  EXPECT_TRUE(gSamplePoints->IsSelected(1));
  QTest::keyClick(view, Qt::Key_Backspace);
  ASSERT_EQ(gSamplePoints->Count(), 1);
  EXPECT_TRUE(gSamplePoints->IsSelected(0));

  // Dragged off the image (into the grey background or past the view): removed.
  const ViewRect picture = view->PlacedPictureRect();
  Drag(InView({gSamplePoints->GetPoint(0).x, gSamplePoints->GetPoint(0).y}), {picture.right + 40, picture.top - 40});
  EXPECT_EQ(gSamplePoints->Count(), 0);

  // Clear Meter empties the list.
  Click(InView(GreyStepPixel(1)));
  ASSERT_EQ(gSamplePoints->Count(), 1);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kClearMeter));
  EXPECT_EQ(gSamplePoints->Count(), 0);
  EXPECT_TRUE(gSamplePoints->IsPlacingEnabled());
}

// Where camera pixel c is shown at a rotation (an image of w x h camera
// pixels): its display pixel.
ViewPoint ShownAt(ViewPoint c, int rotation, int w, int h) {
  switch (rotation) {
    case 90: return {h - 1 - c.y, c.x};
    case 180: return {w - 1 - c.x, h - 1 - c.y};
    case 270: return {c.y, w - 1 - c.x};
    default: return c;
  }
}

// Sample points placed with the mouse on a prescan of the scene (the insert
// direction the program starts with, From Left): one on a corner of the
// darkest grey step, whose neighbours all differ from it, and one on the
// picture's top edge.  Turned through every insert direction on the Size
// page, each point keeps its camera pixel: the Color page's meter list shows
// the same values at every turn (those shown of that pixel), the list is
// refreshed as the picture turns, and each marker sits on its pixel.
TEST_F(ViewToolsAppTest, SamplePointsKeepTheirPixelThroughEveryInsertDirection) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  ASSERT_EQ(view->GetRotation(), 270);
  ASSERT_TRUE(testsupport::ChooseComboEntry(gHistogram->SampleSizeCombo(), 0));  // 1 x 1
  ASSERT_EQ(gSamplePoints->GetSampleSize(), 1);
  const ImageGeometry g = view->State().Geometry();
  const auto sample = [&](ViewPoint c, int k) { return sim::ExpectedSample(*plan, k, c.x, c.y); };
  const auto samples = [&](ViewPoint c) { return std::vector<unsigned>{sample(c, 0), sample(c, 1), sample(c, 2)}; };

  // The step's top-right pixel: the step to its right and the scene above it
  // differ from it.
  ViewPoint corner = GreyStepPixel(0);
  const unsigned step = sample(corner, 0);
  while (sample({corner.x + 1, corner.y}, 0) == step) ++corner.x;
  while (sample({corner.x, corner.y - 1}, 0) == step) --corner.y;
  for (const ViewPoint n :
       {ViewPoint{corner.x + 1, corner.y}, ViewPoint{corner.x, corner.y - 1}, ViewPoint{corner.x + 1, corner.y - 1}})
    ASSERT_NE(samples(n), samples(corner)) << "neighbour " << n.x << ", " << n.y;

  // The edge point at the fitted zoom: the picture's top row shows the
  // camera's last pixel of each line.
  const ViewRect picture = view->PlacedPictureRect();
  const QPoint top((picture.left + picture.right) / 2, picture.top);
  const ViewPoint edge = {g.cameraWidth - 1, view->ViewToDisplay({top.x(), top.y()}).x};
  Click(top);
  ASSERT_EQ(gSamplePoints->Count(), 1);
  // The corner point where each display pixel has picture pixels of its own:
  // zoomed in on it with the zoom tool.
  gMenuCommands->UpdateCommandStates();
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kZoomTool));
  while (view->GetZoom() < 200.0) Click(InView(corner));
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kMeterTool));
  Click(InView(corner));
  ASSERT_EQ(gSamplePoints->Count(), 2);
  const ViewPoint placed[2] = {edge, corner};

  // What the rows must show: the bytes displayed for each pixel.
  std::vector<std::vector<std::string>> rows;
  for (const ViewPoint c : placed) {
    const ViewPoint d = ShownAt(c, 270, g.cameraWidth, g.cameraHeight);
    uint8_t shown[3];
    ASSERT_TRUE(view->GetDisplayPixel(d.x, d.y, shown));
    rows.push_back({std::to_string(shown[0]), std::to_string(shown[1]), std::to_string(shown[2])});
  }
  auto* fitButton = app->Frame()->findChild<QPushButton*>(QStringLiteral("fit button"));
  ASSERT_NE(fitButton, nullptr);
  PPColor* color = app->TabPanel()->Sheet()->ColorPage();
  auto* list = qobject_cast<QAbstractItemView*>(color->Control(PPColor::kMeterList));
  ASSERT_NE(list, nullptr);
  auto* size = qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->SizePage()->Control(PPSize::kInsertDirection));
  ASSERT_NE(size, nullptr);

  // From Top 0, From Right 90, From Bottom 180, From Left 270.
  for (const auto& [entry, rotation] : {std::pair{1, 0}, std::pair{2, 90}, std::pair{3, 180}, std::pair{0, 270}}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
    QSignalSpy refreshed(list->model(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(testsupport::ChooseComboEntry(size, entry));
    ASSERT_TRUE(PumpUntil([&, rotation = rotation] { return view->GetRotation() == rotation; }));
    fitButton->click();
    ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
    ASSERT_TRUE(PumpHandedOverCalls());
    EXPECT_GE(refreshed.count(), 1) << "the meter list was not refreshed";

    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
    ASSERT_EQ(list->model()->rowCount(), 2);
    const QImage shot = Port()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const ViewRect placedPicture = view->PlacedPictureRect();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "edge point" : "corner point");
      std::vector<std::string> row;
      for (int c = 1; c <= 3; ++c) row.push_back(list->model()->index(i, c).data().toString().toStdString());
      EXPECT_EQ(row, rows[static_cast<size_t>(i)]);
      uint16_t average[3];
      gSamplePoints->AverageColor16(i, average);
      EXPECT_EQ((std::vector<unsigned>{average[0], average[1], average[2]}), samples(placed[i]));

      // The marker: a ring of the point's slot colour centred on the pixel's
      // place in the picture, cut where the picture ends.
      const QRgb ring = i == 0 ? qRgb(255, 0, 0) : qRgb(255, 255, 0);
      const QPoint at = InView(placed[i]);
      const ViewRect expected = IntersectRects({at.x() - 7, at.y() - 7, at.x() + 8, at.y() + 8}, placedPicture);
      QRect found;
      for (int y = at.y() - 12; y <= at.y() + 12; ++y)
        for (int x = at.x() - 12; x <= at.x() + 12; ++x)
          if (shot.rect().contains(x, y) && shot.pixel(x, y) == ring) found |= QRect(x, y, 1, 1);
      ASSERT_FALSE(found.isEmpty()) << "no marker near " << at.x() << ", " << at.y();
      EXPECT_NEAR(found.left() + found.right(), expected.left + expected.right - 1, 3)
          << "marker across " << found.left() << ".." << found.right();
      EXPECT_NEAR(found.top() + found.bottom(), expected.top + expected.bottom - 1, 3)
          << "marker down " << found.top() << ".." << found.bottom();
    }
    testsupport::SaveScreen(app->Frame(), ("viewtools-points-" + std::to_string(rotation) + ".png").c_str());
  }
}

TEST_F(ViewToolsAppTest, ZoomItemsFitButtonAndClearGuides) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  view->ZoomToFit();
  const double fit = view->GetZoom();
  gMenuCommands->UpdateCommandStates();
  ASSERT_TRUE(Action(MenuCommands::kZoomIn)->isEnabled());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kZoomIn));
  EXPECT_DOUBLE_EQ(view->GetZoom(), ZoomInStep(fit));
  EXPECT_TRUE(PumpUntil([&] { return Status() == std::to_string(static_cast<int>(view->GetZoom())) + "%"; }))
      << Status();
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kZoomOut));
  EXPECT_DOUBLE_EQ(view->GetZoom(), ZoomOutStep(ZoomInStep(fit)));
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kZoomTo100));
  EXPECT_DOUBLE_EQ(view->GetZoom(), 100.0);

  // The status bar's fit button, and with Alt 100 %.
  auto* fitButton = app->Frame()->findChild<QPushButton*>(QStringLiteral("fit button"));
  ASSERT_NE(fitButton, nullptr);
  fitButton->click();
  EXPECT_DOUBLE_EQ(view->GetZoom(), fit);
  keys.Press(platform::kKeyAlt);
  fitButton->click();
  keys.Release(platform::kKeyAlt);
  EXPECT_DOUBLE_EQ(view->GetZoom(), 100.0);

  // The limits grey the items.
  for (int i = 0; i < 32 && gMenuCommands->Trigger(MenuCommands::kZoomIn); ++i) {
  }
  EXPECT_DOUBLE_EQ(view->GetZoom(), 1600.0);
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(Action(MenuCommands::kZoomIn)->isEnabled());
  EXPECT_TRUE(Action(MenuCommands::kZoomOut)->isEnabled());

  // Clear Guides: greyed without guides.
  view->ClearGuides();
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(Action(MenuCommands::kClearGuides)->isEnabled());
  // Guides by hand (a drag from a ruler makes them, tested below).
  view->AddGuide(0);
  view->AddGuide(1);
  gMenuCommands->UpdateCommandStates();
  EXPECT_TRUE(Action(MenuCommands::kClearGuides)->isEnabled());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kClearGuides));
  EXPECT_EQ(view->GetGuideCount(), 0);
}

TEST_F(ViewToolsAppTest, ToolButtonsChooseTheToolAndFollowTheSuperSwitch) {
  struct Case {
    int command, tool;
  };
  auto* tools = app->Frame()->findChild<QToolBar*>(QStringLiteral("tools toolbar"));
  ASSERT_NE(tools, nullptr);
  for (const Case& c : {Case{MenuCommands::kCropTool, kToolCrop}, Case{MenuCommands::kZoomTool, kToolZoom},
                        Case{MenuCommands::kHandTool, kToolHand}, Case{MenuCommands::kMeterTool, kToolMeter}}) {
    gMenuCommands->UpdateCommandStates();
    QTest::mouseClick(tools->widgetForAction(Action(c.command)), Qt::LeftButton);
    EXPECT_EQ(view->GetTool(), c.tool) << c.command;
    gMenuCommands->UpdateCommandStates();
    for (int id = MenuCommands::kMeterTool; id <= MenuCommands::kHandTool; ++id)
      EXPECT_EQ(Action(id)->isChecked(), id == c.command) << id;
  }
  // Super on, View off: the prescan-window tool is forced, no tool button is usable.
  QWidget* super = panel->Control(QVUIHandler::kSuper);
  QTest::mouseClick(super, Qt::LeftButton);
  ASSERT_TRUE(view->IsSuperPrescan());
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(Action(MenuCommands::kMeterTool)->isEnabled());
  EXPECT_FALSE(Action(MenuCommands::kCropTool)->isEnabled());
  EXPECT_FALSE(Action(MenuCommands::kZoomTool)->isEnabled());
  EXPECT_EQ(view->GetTool(), kToolPrescanWindow);
  QTest::mouseClick(super, Qt::LeftButton);
  ASSERT_FALSE(view->IsSuperPrescan());
  EXPECT_EQ(view->GetTool(), kToolMeter);
  // View on: zoom and hand only.
  QWidget* viewSwitch = panel->Control(QVUIHandler::kView);
  QTest::mouseClick(viewSwitch, Qt::LeftButton);
  ASSERT_TRUE(view->IsViewSuperPrescan());
  gMenuCommands->UpdateCommandStates();
  EXPECT_FALSE(Action(MenuCommands::kMeterTool)->isEnabled());
  EXPECT_FALSE(Action(MenuCommands::kCropTool)->isEnabled());
  EXPECT_TRUE(Action(MenuCommands::kZoomTool)->isEnabled());
  EXPECT_TRUE(Action(MenuCommands::kHandTool)->isEnabled());
  QTest::mouseClick(viewSwitch, Qt::LeftButton);
  ASSERT_FALSE(view->IsViewSuperPrescan());
}

TEST_F(ViewToolsAppTest, CropDragMovesTheSizeModelsCropAndBothLocksLeaveOnlyTheMove) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  // The crop the drags start from, by hand: the drags below are the user's path to it.
  gSize->SetCropPercent(40.0, 40.0, 20.0, 20.0);
  ASSERT_TRUE(PumpUntil([&] { return view->State().cropLeft == gSize->GetCropLeft(); }))
      << "the size model's crop reaches the view";
  ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kCropMask, true, [&] { return view->GetCropMask(); }));
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kCropTool));
  view->viewport()->repaint();  // the handles of this tool

  const ViewRect picture = view->PlacedPictureRect();
  const ViewRect crop = CropRectInPicture(picture.Width(), picture.Height(), {20.0, 20.0, 40.0, 40.0});
  const QPoint inside(picture.left + (crop.left + crop.right) / 2, picture.top + (crop.top + crop.bottom) / 2);
  Move(inside);
  EXPECT_EQ(view->CurrentCursor(), ViewCursor::kCropMove);
  const double left = gSize->GetCropLeft(), top = gSize->GetCropTop();
  const double width = gSize->GetCropWidth(), height = gSize->GetCropHeight();
  const QPoint by(30, 20);
  Drag(inside, inside + by);
  const ImageGeometry g = view->State().Geometry();
  const double f = view->GetZoom() / 100.0;
  EXPECT_NEAR(gSize->GetCropLeft(), left + by.x() * 100.0 / g.displayWidth / f, 1e-6);
  EXPECT_NEAR(gSize->GetCropTop(), top + by.y() * 100.0 / g.displayHeight / f, 1e-6);
  EXPECT_NEAR(gSize->GetCropWidth(), width, 0.2) << "a move keeps the size";
  EXPECT_NEAR(gSize->GetCropHeight(), height, 0.2);
  ASSERT_TRUE(PumpUntil([&] { return view->State().cropLeft == gSize->GetCropLeft(); }));
  testsupport::SaveScreen(app->Frame(), "viewtools-crop.png");

  // The left edge dragged to 3 pixels beside a guide ends on the guide;
  // with Ctrl held it goes where the pointer goes.
  ASSERT_EQ(view->GetRotation(), 270);  // a horizontal guide runs vertically on screen
  view->SetGuidesHidden(false);  // no control hides them: as the view starts
  for (const bool ctrl : {false, true}) {
    gSize->SetCropPercent(40.0, 40.0, 20.0, 20.0);
    ASSERT_TRUE(PumpUntil([&] { return view->State().cropLeft == 20.0; }));
    view->ClearGuides();
    // A guide at an exact place by hand (a ruler drag makes one, tested below).
    view->AddGuide(1);
    view->State().guides.back().position = 50.0;
    Button(QEvent::MouseButtonRelease, inside);  // the ruler's drag of the new guide ends in the view
    ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kCropTool));
    view->viewport()->repaint();
    const ViewRect c = CropRectInPicture(picture.Width(), picture.Height(), {20.0, 20.0, 40.0, 40.0});
    const QPoint handle(picture.left + c.left + 2, picture.top + (c.top + c.bottom) / 2);
    const ImageGeometry gg = view->State().Geometry();
    const ViewRect line = GuideToPictureLine({50.0, false}, {gg.cameraWidth, gg.cameraHeight, gg.rotation}, view->GetZoom());
    const int guideX = picture.left + line.left;
    // Ctrl comes once the drag runs (before, it would choose its own tool).
    Move(handle);
    Button(QEvent::MouseButtonPress, handle);
    if (ctrl) keys.Press(platform::kKeyControl);
    for (int k = 1; k <= 5; ++k) Move(handle + (QPoint(guideX + 3, handle.y()) - handle) * k / 5, Qt::LeftButton);
    Button(QEvent::MouseButtonRelease, {guideX + 3, handle.y()});
    keys.Release(platform::kKeyControl);
    const int landed = ctrl ? guideX + 3 : guideX;
    EXPECT_NEAR(gSize->GetCropLeft(), 20.0 + (landed - handle.x()) * 100.0 / gg.displayWidth / f, 1e-6)
        << (ctrl ? "Ctrl held" : "snapped");
    EXPECT_NEAR(gSize->GetCropLeft() + gSize->GetCropWidth(), 60.0, 1e-6) << "the right edge stays";
  }
  view->ClearGuides();

  // Both locks: an edge shows the arrow and does not drag.
  gSize->ToggleFileSizeLock();
  gSize->ToggleCropRatioLock();
  ASSERT_TRUE(gSize->IsFileSizeLocked() && gSize->IsCropRatioLocked());
  view->viewport()->repaint();
  const ViewRect now = CropRectInPicture(picture.Width(), picture.Height(),
                                         {gSize->GetCropLeft(), gSize->GetCropTop(), gSize->GetCropWidth(),
                                          gSize->GetCropHeight()});
  const QPoint leftEdge(picture.left + now.left + 2, picture.top + (now.top + now.bottom) / 2);
  Move(leftEdge);
  EXPECT_EQ(view->CurrentCursor(), ViewCursor::kArrow);
  const double before = gSize->GetCropLeft();
  Drag(leftEdge, leftEdge + QPoint(25, 0));
  EXPECT_DOUBLE_EQ(gSize->GetCropLeft(), before);

  // While a prescan runs the crop does not move.
  view->State().SetCaptureState(kCapturePrescanning);
  const QPoint mid(picture.left + (now.left + now.right) / 2, picture.top + (now.top + now.bottom) / 2);
  Drag(mid, mid + QPoint(15, 15));
  view->State().SetCaptureState(kCaptureIdle);
  EXPECT_DOUBLE_EQ(gSize->GetCropLeft(), before);
}

TEST_F(ViewToolsAppTest, FocusPickDuringLiveFocusSetsTheFocusPoint) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  // Camera > Focus shows the Focus page, which puts the view on its pick
  // tool; a first point picked, then Go.
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kFocus));
  EXPECT_EQ(view->GetTool(), kToolFocusPick);
  Click(InView(CameraPixelAt(0.70, 0.30)));
  PPFocus* page = app->TabPanel()->Sheet()->FocusPage();
  ASSERT_TRUE(PumpUntil([&] { return page->Control(PPFocus::kGo)->isEnabled(); }));
  QTest::mouseClick(page->Control(PPFocus::kGo), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return gFocus->IsActive(); }));
  EXPECT_EQ(view->GetTool(), kToolFocusPick);
  Move(InView(GreyStepPixel(2)));
  EXPECT_EQ(view->CurrentCursor(), ViewCursor::kFocusPick);
  const ViewPoint picked = GreyStepPixel(2);
  Click(InView(picked));
  int x = -1, line = -1;
  gFocus->GetStripPosition(x, line);
  EXPECT_NEAR(line, picked.y, 2);
  EXPECT_TRUE(gFocus->IsActive()) << "the run goes on at the new point";
  QTest::mouseClick(page->Control(PPFocus::kStop), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return !gFocus->IsActive(); }));
  // Leaving the page gives the view its tool back.
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  EXPECT_EQ(view->GetTool(), kToolMeter);
}

// A guide pulled from a ruler follows the pointer into the view, stays where
// it is released there, and goes when released off the view.
TEST_F(ViewToolsAppTest, GuidesFromTheRulersAreKeptInsideAndDeletedOutside) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kRulers));
  ASSERT_TRUE(view->RulersShown());
  QApplication::processEvents();
  CRulerView* ruler = app->ImageFrame()->Splitter()->HorizontalRuler();
  ASSERT_NE(ruler, nullptr);
  // Events as the window system gives them to the ruler that took the press.
  const auto send = [&](QEvent::Type type, QPoint inView, Qt::MouseButtons buttons) {
    const QPoint global = Port()->mapToGlobal(inView);
    QMouseEvent e(type, QPointF(ruler->mapFromGlobal(global)), QPointF(ruler->window()->mapFromGlobal(global)),
                  QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(ruler, &e);
  };
  const ViewRect picture = view->PlacedPictureRect();
  const QPoint onRuler(picture.left + 50, -5);
  const QPoint inside(picture.left + 60, (picture.top + picture.bottom) / 2);
  send(QEvent::MouseButtonPress, onRuler, Qt::LeftButton);
  ASSERT_EQ(view->GetGuideCount(), 1);
  EXPECT_EQ(view->GetTool(), kToolGuide);
  send(QEvent::MouseMove, inside, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, inside, Qt::NoButton);
  ASSERT_EQ(view->GetGuideCount(), 1) << "released in the view: kept";
  // From the horizontal ruler at 270: a vertical guide (constant camera x).
  const Guide kept = view->State().guides[0];
  EXPECT_EQ(kept.orientation, 1);
  const ViewPoint camera = view->ClientToImage({inside.x(), inside.y()});
  EXPECT_DOUBLE_EQ(kept.position, camera.x * 100.0 / view->State().Geometry().cameraWidth);

  // A second one released beside the view is deleted.
  send(QEvent::MouseButtonPress, onRuler, Qt::LeftButton);
  ASSERT_EQ(view->GetGuideCount(), 2);
  send(QEvent::MouseMove, inside, Qt::LeftButton);
  const QPoint beside(Port()->width() + 60, inside.y());
  send(QEvent::MouseButtonRelease, beside, Qt::NoButton);
  EXPECT_EQ(view->GetGuideCount(), 1);
  EXPECT_EQ(view->GetTool(), kToolMeter) << "the tool in use before comes back";
}

TEST_F(ViewToolsAppTest, ScreensAtEachTurnWithGuidesGridAndCrop) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(MenuCommands::kGrid, true, [&] { return view->GetGrid(); }));
  // Guides at exact places by hand (a ruler drag makes them, tested above).
  view->AddGuide(0);
  view->State().guides.back().position = 30.0;
  view->AddGuide(1);
  view->State().guides.back().position = 60.0;
  view->State().dragTool = kToolNone;
  // The crop by hand (the drags' own test reaches it with the crop tool).
  gSize->SetCropPercent(50.0, 50.0, 25.0, 25.0);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kCropTool));
  const struct {
    int command, rotation;
    const char* name;
  } turns[] = {{MenuCommands::kInsertTop, 0, "viewtools-turn-0.png"},
               {MenuCommands::kInsertRight, 90, "viewtools-turn-90.png"},
               {MenuCommands::kInsertBottom, 180, "viewtools-turn-180.png"},
               {MenuCommands::kInsertLeft, 270, "viewtools-turn-270.png"}};
  for (const auto& t : turns) {
    ASSERT_TRUE(gMenuCommands->Trigger(t.command));
    ASSERT_TRUE(PumpUntil([&] { return view->GetRotation() == t.rotation; }));
    view->ZoomToFit();
    ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
    ASSERT_TRUE(PumpHandedOverCalls());
    // The camera's corners sit on the picture's corners at this turn.
    const ImageGeometry g = view->State().Geometry();
    const ViewRect picture = view->PlacedPictureRect();
    for (ViewPoint corner : {ViewPoint{0, 0}, ViewPoint{g.cameraWidth, g.cameraHeight}}) {
      const ViewPoint p = view->PictureToViewPoint(view->ImageToClient(corner));
      EXPECT_TRUE(std::abs(p.x - picture.left) <= 1 || std::abs(p.x - picture.right) <= 1) << t.rotation;
      EXPECT_TRUE(std::abs(p.y - picture.top) <= 1 || std::abs(p.y - picture.bottom) <= 1) << t.rotation;
    }
    testsupport::SaveScreen(app->Frame(), t.name);
  }
}

}  // namespace

// Live focus in the real program on the simulated camera: the engine's
// read-outs reach the dispatcher, the capture controls follow a run, a prescan
// or scan ends a run before it starts, a failed sample gives the controls
// back, and exit parks the carriage.  Through the Focus page: the menu's Focus
// item opens it, Go does nothing before a prescan, a run from Go shows the
// engine's measures on the page (higher at the scene's sharpest carriage
// position), the large meter lies over the image view and holds the page's
// bars, Stop gives the controls back and returns to the page the user came
// from, leaving the page ends a run, the page puts the view on its
// focus-pick tool while it shows, Stop in Scene mode returns the stage to
// the scan start on the stage worker, and a failed sample ends the run with Go
// enabled.  Screenshots of the page and the large meter when PELORIN_SCREENS
// names a folder.
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "app/CTabControls.h"
#include "app/MainControl.h"
#include "app/MenuCommands.h"
#include "app/QVCameraApp.h"
#include "app/PanoHookup.h"
#include "app/QVUIHandler.h"
#include "app/Seams.h"
#include "app/pages/FocusPage.h"
#include "app/pages/LargeFocusDialog.h"
#include "app/pages/SizePage.h"
#include "camera/QVCamera.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "simulator/MotorCommands.h"
#include "simulator/PrescanStreaming.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/app/ProgramOnCamera.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"
#include "view/ViewPictureSource.h"

namespace {

using Id = QVUIHandler::PanelId;

using testsupport::PumpUntil;

constexpr int kSharpPosition = 6700;

class FocusAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ending = Ending::kExitInstance;
    ConnectCamera({.clockFactor = 20.0, .modelCode = kModelCedar});
    camera->Insert().WithState([](sim::CameraState& s) {
      s.values["focus-position"] = std::to_string(kSharpPosition);
      return false;
    });
    ASSERT_NO_FATAL_FAILURE(Launch("focus"));
    ASSERT_NE(gFocus, nullptr);
  }
  const QVUIHandler::FocusReadouts& Focus() const { return gUIHandler->Focus(); }
  bool ScanButtonsEnabled() const {
    return panel->Control(Id::kPrescanButton)->isEnabled() && panel->Control(Id::kScanButton)->isEnabled();
  }
  bool ScanButtonsDisabled() const {
    return !panel->Control(Id::kPrescanButton)->isEnabled() && !panel->Control(Id::kScanButton)->isEnabled();
  }
  uint16_t Carriage() {
    const sim::CameraState s = camera->Insert().StateCopy();
    return sim::MotorPositionAt(s, sim::kMotorCarriage, camera->Clock().NowMs());
  }
  // A point on the scene's bar chart, on the line the carriage reaches at
  // `position` (by default the one the scene is sharpest on).
  void PickPoint(int position = kSharpPosition) {
    int lines = 0, pixels = 0, bits = 0;
    gCamera->GetCaptureGeometry(lines, pixels, bits);
    const int span = gCamera->GetMaxScanLines() * gCamera->GetPixelPitch() / gCamera->GetMotorStepSize();
    gFocus->SetFocusPoint(pixels * 7 / 10, (gCamera->GetMaxCarriagePosition() - position) * lines / span);
  }
  // The next strip comes back short: the sample fails.
  void CutTheNextStrip() {
    sim::Fault cut;
    cut.action = sim::FaultAction::Short;
    cut.request = sim::RequestKind::Reply;
    cut.command = "CLF";
    cut.bytes = 40;
    camera->Insert().AddFault(cut);
  }
  void StartRun() {
    PickPoint();
    ASSERT_TRUE(PumpUntil([&] { return Focus().goEnabled; }));
    gFocus->Start();
    ASSERT_TRUE(PumpUntil([&] { return Focus().reading.valid && Focus().reading.sequence >= 3; }));
  }
};

TEST_F(FocusAppTest, RunShowsItsMeasuresAndHoldsTheCaptureControls) {
  // Start-up: green on, zoom 8x (Cedar: 400 sensor pixels of 12 um), Go off
  // and Stop on until a point is picked.
  ASSERT_TRUE(PumpUntil([&] { return Focus().spanPixels == "400" && Focus().channels[1]; }));
  EXPECT_EQ(Focus().spanLength, "4.8");
  EXPECT_FALSE(Focus().channels[0]);
  EXPECT_FALSE(Focus().goEnabled);
  EXPECT_TRUE(Focus().stopEnabled);
  ASSERT_TRUE(PumpUntil([&] { return ScanButtonsEnabled(); }));

  StartRun();
  EXPECT_FALSE(Focus().goEnabled);
  EXPECT_TRUE(Focus().stopEnabled);
  EXPECT_GT(Focus().reading.measures[1], 0);
  EXPECT_TRUE(ScanButtonsDisabled());
  // The menu bar's pop-ups are greyed for the run; Clean/Park's own rule
  // greys it too.
  for (int p = 0; p < MenuCommands::kPopupCount; ++p)
    EXPECT_FALSE(gMenuCommands->PopupMenu(p)->menuAction()->isEnabled()) << p;
  emit gMenuCommands->PopupMenu(MenuCommands::kCameraMenu)->aboutToShow();
  EXPECT_FALSE(gMenuCommands->Action(MenuCommands::kCleanPark)->isEnabled());
  // Readings keep coming, each one shown.
  const uint64_t seen = Focus().reading.sequence;
  ASSERT_TRUE(PumpUntil([&] { return Focus().reading.sequence >= seen + 3; }));
  // The painter is told where the strip lies on the prescan.
  ViewPoint strip{-1, -1};
  int width = 0;
  ASSERT_TRUE(PainterHostSeam().Get()->FocusStrip(strip, width));
  EXPECT_EQ(width, 50);
  EXPECT_GE(strip.x, 0);

  gFocus->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !Focus().reading.valid && Focus().goEnabled; }));
  EXPECT_FALSE(Focus().stopEnabled);
  EXPECT_TRUE(PumpUntil([&] { return ScanButtonsEnabled(); }));
  EXPECT_TRUE(PumpUntil([&] { return Carriage() == kCarriageParkPosition; }));
  emit gMenuCommands->PopupMenu(MenuCommands::kCameraMenu)->aboutToShow();
  EXPECT_TRUE(gMenuCommands->Action(MenuCommands::kCleanPark)->isEnabled());

  // Exit during a run: the carriage is parked before the windows go.
  StartRun();
  app->ExitInstance(0);
  EXPECT_EQ(gFocus, nullptr);
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
}

// A prescan or scan started while live focus runs (the calls a menu
// shortcut or a series makes) ends the run first: no strip is read once the
// capture has begun, and the carriage was parked before its header records.
TEST_F(FocusAppTest, CaptureEndsALiveFocusRunFirst) {
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan
  for (bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "scan" : "prescan");
    StartRun();
    camera->Insert().ClearLog();
    const int prescans = app->View()->Prescan().Completed();
    if (scan) {
      app->View()->StartScan();
      ASSERT_TRUE(PumpUntil([&] {
        return app->View()->GetCaptureState() == kCaptureIdle && !app->View()->Scan().IsWorkerRecorded() &&
               !app->View()->Scan().IsLoopRunning() && ScanButtonsEnabled();
      }));
    } else {
      app->View()->StartPrescan();
      ASSERT_TRUE(PumpUntil([&] { return app->View()->Prescan().Completed() == prescans + 1; }));
    }
    EXPECT_FALSE(gFocus->IsActive());
    const auto sent = camera->Insert().CommandsReceived();
    size_t lastStrip = 0, park = 0, header = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
      if (sent[i] == "CLF") lastStrip = i;
      if (sent[i] == "MD1000") park = i;
      if (sent[i].rfind("H00", 0) == 0 && !header) header = i;
    }
    ASSERT_GT(header, 0u);
    EXPECT_LT(lastStrip, park);
    EXPECT_LT(park, header);
    EXPECT_TRUE(PumpUntil([&] { return ScanButtonsEnabled(); }));
  }
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

// In Scene mode the carriage goes to the middle of its travel and the
// turntable turns the stage to the picked line; Stop parks the carriage and
// leaves the stage motor selected.
TEST_F(FocusAppTest, SceneModeTurnsTheStageToTheLine) {
  gPanoControl->StartSceneMode();
  ASSERT_TRUE(PumpUntil([&] { return ScanButtonsEnabled(); }));
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  const int line = lines / 3;
  const int span = gCamera->GetMaxScanLines() * gCamera->GetPixelPitch() / gCamera->GetMotorStepSize();
  const int32_t want = pano::ClampToTravel(
      gPanoControl->Profile(),
      int64_t{gPanoControl->StartPosition()} -
          pano::TruncToInt32(static_cast<double>(line) * gPanoControl->StepsPerLine() * gCamera->GetResolutionDivisor()));
  camera->Insert().ClearLog();
  gFocus->SetFocusPoint(pixels / 2, line);
  gFocus->Start();
  ASSERT_TRUE(PumpUntil([&] { return Focus().reading.valid && Focus().reading.sequence >= 1; }));
  EXPECT_EQ(Carriage(), gCamera->GetMaxCarriagePosition() - span / 2);
  EXPECT_EQ(camera->Insert().StateCopy().stagePosition, want);
  gFocus->Stop();
  ASSERT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
  EXPECT_TRUE(PumpUntil([&] { return gCamera->MotorSelection() == kMotorSelectStage; }));
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

// A strip that comes back short ends the run: the controls come back and no
// further strip is asked for.
TEST_F(FocusAppTest, FailedSampleGivesTheControlsBack) {
  StartRun();
  CutTheNextStrip();
  ASSERT_TRUE(PumpUntil([&] { return Focus().runsEnded == 1; }));
  EXPECT_FALSE(gFocus->IsActive());
  EXPECT_TRUE(PumpUntil([&] { return ScanButtonsEnabled() && Focus().goEnabled && !Focus().stopEnabled; }));
  EXPECT_TRUE(gMenuCommands->PopupMenu(MenuCommands::kDisplayMenu)->menuAction()->isEnabled());
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
}

// The same program, driven through the Focus page.
class FocusPageAppTest : public FocusAppTest {
 protected:
  void SetUp() override {
    FocusAppTest::SetUp();
    sheet = app->TabPanel()->Sheet();
    page = sheet->FocusPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ScanButtonsEnabled(); }));
  }
  QPushButton* Button(int id) const { return static_cast<QPushButton*>(page->Control(id)); }
  bool Enabled(int id) const { return page->Control(id)->isEnabled(); }
  void Prescan() {
    app->View()->StartPrescan();
    ASSERT_TRUE(PumpUntil([&] {
      return app->View()->Prescan().Completed() == 1 && app->View()->GetCaptureState() == kCaptureIdle &&
             ScanButtonsEnabled();
    }));
    ASSERT_TRUE(gCamera->IsCaptured());
  }
  // The menu's Focus item, from page `from`.
  void OpenFromPage(int from) {
    gUIHandler->SelectPage(from);
    ASSERT_EQ(sheet->currentIndex(), from);
    ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kFocus));
    ASSERT_EQ(sheet->currentIndex(), QVPropertyPage::kFocusPage);
    ASSERT_TRUE(page->isVisible());
    gMenuCommands->UpdateCommandStates();
    EXPECT_TRUE(gMenuCommands->Action(MenuCommands::kFocus)->isChecked());
  }
  void ClickGo() {
    ASSERT_TRUE(PumpUntil([&] { return Enabled(PPFocus::kGo); }));
    QTest::mouseClick(Button(PPFocus::kGo), Qt::LeftButton);
    ASSERT_TRUE(page->IsRunning());
  }
  // The page's green number once `samples` more readings were shown after
  // the engine reached its line.
  int SettledGreen(int samples) {
    EXPECT_TRUE(PumpUntil([&] { return gFocus->IsSampling(); }));
    const uint64_t from = Focus().reading.sequence;
    EXPECT_TRUE(PumpUntil([&] { return Focus().reading.valid && Focus().reading.sequence >= from + samples; }));
    return page->ControlText(PPFocus::kGreenValue).toInt();
  }

  CTabCtrlSheet* sheet = nullptr;
  PPFocus* page = nullptr;
};

TEST_F(FocusPageAppTest, GoRunsLiveFocusOnThePageAndStopGivesTheControlsBack) {
  // The page is what the dispatcher's focus read-outs reach.
  EXPECT_EQ(&FocusPage(), static_cast<FocusPageSeam*>(page));
  EXPECT_EQ(page->ControlText(PPFocus::kSpanPixels), "400");
  EXPECT_EQ(page->ControlText(PPFocus::kSpanLength), "4.8");
  EXPECT_TRUE(page->ChannelEnabled(1));
  EXPECT_FALSE(Enabled(PPFocus::kZoom));

  // Before any prescan Go does nothing.
  OpenFromPage(QVPropertyPage::kColorPage);
  PickPoint(kSharpPosition);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(PPFocus::kGo); }));
  QTest::mouseClick(Button(PPFocus::kGo), Qt::LeftButton);
  EXPECT_FALSE(page->IsRunning());
  EXPECT_FALSE(gFocus->IsActive());
  EXPECT_TRUE(Enabled(PPFocus::kGo));

  Prescan();
  OpenFromPage(QVPropertyPage::kColorPage);
  // 32x, so that the edges' width shows in the strip.
  static_cast<QSlider*>(page->Control(PPFocus::kMagnification))->setValue(3);
  page->OnMagnificationReleased();
  EXPECT_EQ(gFocus->GetZoom(), 3);

  // Off the sharp line first, then on it: the page shows the higher measure.
  PickPoint(kSharpPosition - 500);
  ClickGo();
  EXPECT_FALSE(Enabled(PPFocus::kGo));
  EXPECT_TRUE(Enabled(PPFocus::kStop));
  EXPECT_TRUE(Enabled(PPFocus::kZoom));
  const int off = SettledGreen(16);
  PickPoint(kSharpPosition);  // restarts the run at the new line
  const int sharp = SettledGreen(16);
  EXPECT_GT(sharp, off);
  EXPECT_GT(off, 0);
  EXPECT_EQ(sharp, Focus().reading.measures[1]);
  EXPECT_EQ(static_cast<QProgressBar*>(page->Control(PPFocus::kGreenBar))->value(), std::min(sharp, 1000));
  // Red and blue are off: their bars stay at 0.
  EXPECT_EQ(static_cast<QProgressBar*>(page->Control(PPFocus::kRedBar))->value(), 0);
  EXPECT_EQ(page->ControlText(PPFocus::kBlueValue), "0");
  EXPECT_TRUE(page->IsRunning());
  testsupport::SaveScreen(app->TabPanel(), QStringLiteral("focus-page.png"));

  // The large meter over the image view, holding the page's bars.
  QTest::mouseClick(Button(PPFocus::kZoom), Qt::LeftButton);
  LargeFocusDialog* meter = page->LargeMeter();
  ASSERT_NE(meter, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(meter));
  QWidget* over = app->View();
  while (over && !qobject_cast<QMdiSubWindow*>(over)) over = over->parentWidget();
  ASSERT_NE(over, nullptr);
  EXPECT_EQ(meter->size(), over->size());
  // (The platform may nudge a new window by its frame.)
  EXPECT_LE((meter->geometry().topLeft() - over->mapToGlobal(QPoint(0, 0))).manhattanLength(), 4);
  const QString held = page->ControlText(PPFocus::kGreenValue);
  const uint64_t seen = Focus().reading.sequence;
  ASSERT_TRUE(PumpUntil([&] { return Focus().reading.sequence >= seen + 3 && meter->Peak(1) > 0; }));
  EXPECT_EQ(page->ControlText(PPFocus::kGreenValue), held);
  EXPECT_GE(meter->Peak(1), sharp / 2);
  testsupport::SaveScreen(meter, QStringLiteral("focus-large-meter.png"));

  // Stop: the meter goes, the controls come back, the sheet returns to the
  // Color page the user came from, the carriage is parked.
  QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton);
  EXPECT_EQ(page->LargeMeter(), nullptr);
  EXPECT_FALSE(page->IsRunning());
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kColorPage);
  EXPECT_FALSE(Enabled(PPFocus::kZoom));
  EXPECT_EQ(page->ControlText(PPFocus::kGreenValue), "0");
  EXPECT_TRUE(page->Control(PPFocus::kGreenMarker)->isHidden());
  EXPECT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
  EXPECT_TRUE(PumpUntil([&] { return ScanButtonsEnabled() && Enabled(PPFocus::kGo) && !Enabled(PPFocus::kStop); }));

  // Leaving the page ends a run; the sheet stays where the user went.
  OpenFromPage(QVPropertyPage::kColorPage);
  ClickGo();
  ASSERT_TRUE(PumpUntil([&] { return gFocus->IsSampling(); }));
  sheet->setCurrentIndex(QVPropertyPage::kTonePage);
  EXPECT_FALSE(page->IsRunning());
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kTonePage);
  EXPECT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

// A strip that comes back short ends the run: the page leaves its running
// state as Stop would, Go is enabled again and the sheet returns.
// The page puts the view on its focus-pick tool while it shows: a click on
// the prescan picks the focus point; leaving the page gives the view its
// previous tool back.
TEST_F(FocusPageAppTest, PageShowsTheFocusPickToolAndLeavingGivesThePreviousOneBack) {
  Prescan();
  QuorvelView* view = app->View();
  ASSERT_TRUE(PumpUntil([&] { return view->State().Geometry().hasRaw; }));
  gUIHandler->SelectPage(QVPropertyPage::kColorPage);
  const int before = view->GetTool();
  ASSERT_NE(before, kToolFocusPick);

  OpenFromPage(QVPropertyPage::kColorPage);
  EXPECT_EQ(view->GetTool(), kToolFocusPick);

  const ImageGeometry g = view->State().Geometry();
  const ViewPoint target{g.cameraWidth / 2, g.cameraHeight * 3 / 10};
  const ViewPoint client = view->ImageToClient(target);
  const QPoint at(client.x, client.y);
  ASSERT_TRUE(view->viewport()->rect().contains(at));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  int x = -1, line = -1;
  gFocus->GetStripPosition(x, line);
  EXPECT_NEAR(line, target.y, 2);
  EXPECT_TRUE(gFocus->IsPointSet());

  gUIHandler->SelectPage(QVPropertyPage::kSizePage);
  ASSERT_FALSE(page->isVisible());
  EXPECT_EQ(view->GetTool(), before);

  // Back on the page, and off it again: the same switch each time.
  OpenFromPage(QVPropertyPage::kTonePage);
  EXPECT_EQ(view->GetTool(), kToolFocusPick);
  gUIHandler->SelectPage(QVPropertyPage::kColorPage);
  EXPECT_EQ(view->GetTool(), before);
}

TEST_F(FocusPageAppTest, FailedSampleEndsTheRunWithGoEnabled) {
  Prescan();
  OpenFromPage(QVPropertyPage::kTonePage);
  PickPoint(kSharpPosition);
  ClickGo();
  ASSERT_TRUE(PumpUntil([&] { return Focus().reading.valid && Focus().reading.sequence >= 3; }));
  QTest::mouseClick(Button(PPFocus::kZoom), Qt::LeftButton);
  ASSERT_NE(page->LargeMeter(), nullptr);

  CutTheNextStrip();
  ASSERT_TRUE(PumpUntil([&] { return !page->IsRunning(); }));
  EXPECT_EQ(page->LargeMeter(), nullptr);
  EXPECT_FALSE(gFocus->IsActive());
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kTonePage);
  EXPECT_FALSE(Enabled(PPFocus::kZoom));
  EXPECT_TRUE(PumpUntil([&] { return Enabled(PPFocus::kGo) && !Enabled(PPFocus::kStop) && ScanButtonsEnabled(); }));
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
  // Go starts again.
  OpenFromPage(QVPropertyPage::kTonePage);
  ClickGo();
  EXPECT_TRUE(PumpUntil([&] { return gFocus->IsSampling(); }));
  QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
}

// Stop in Scene mode: the run turned the stage to the picked line; Stop
// brings it back to the scan start on the stage worker, with the controls off
// meanwhile and back afterwards.
TEST_F(FocusPageAppTest, StopInSceneModeReturnsTheStageToTheStart) {
  gPanoControl->StartSceneMode();
  ASSERT_TRUE(PumpUntil([&] { return ScanButtonsEnabled(); }));
  Prescan();
  ASSERT_TRUE(PumpUntil([&] { return !IsStageWorkRunning(); }));
  const int32_t start = camera->Insert().StateCopy().stagePosition;
  OpenFromPage(QVPropertyPage::kSizePage);
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  gFocus->SetFocusPoint(pixels / 2, lines / 3);
  ClickGo();
  ASSERT_TRUE(PumpUntil([&] { return Focus().reading.valid && gFocus->IsSampling(); }));
  ASSERT_NE(camera->Insert().StateCopy().stagePosition, start);

  QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton);
  EXPECT_TRUE(IsStageWorkRunning());
  QWidget* width = sheet->SizePage()->Control(PPSize::kWidth);
  EXPECT_TRUE(PumpUntil([&] { return !width->isEnabled(); }));
  ASSERT_TRUE(PumpUntil([&] { return !IsStageWorkRunning() && ScanButtonsEnabled() && width->isEnabled(); }));
  EXPECT_EQ(camera->Insert().StateCopy().stagePosition, start);
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
  EXPECT_TRUE(PumpUntil([&] { return Enabled(PPFocus::kGo) && !Enabled(PPFocus::kStop); }));
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

}  // namespace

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
#include <gtest/gtest.h>
#include <QApplication>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <unistd.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/pages/FocusPage.h"
#include "app/pages/LargeFocusDialog.h"
#include "app/pages/SizePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "simulator/MotorCommands.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QuorvelView.h"
#include "view/ViewPictureSource.h"
#include "view/core/QVPanoControl.h"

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
  // `position` (by default the one the scene is sharpest on).  By hand, at
  // an exact line and before any prescan: PageShowsTheFocusPickTool... picks
  // one with a click on the prescan.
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
    cut.times = 1;  // the strips after it are whole again
    camera->Insert().AddFault(cut);
  }
  // The engine's own start: FocusPageAppTest starts its runs with the page's Go.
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
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan; by hand, as the crop tool drags only over a prescan
  for (bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "scan" : "prescan");
    StartRun();
    camera->Insert().ClearLog();
    const int prescans = app->View()->Prescan().Completed();
    // The view's entries: the run greys the panel's buttons and the menus.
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
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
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
  // The panel's Prescan button.
  void Prescan() {
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
    ASSERT_TRUE(PumpUntil([&] {
      return app->View()->Prescan().Completed() == 1 && app->View()->GetCaptureState() == kCaptureIdle &&
             ScanButtonsEnabled();
    }));
    ASSERT_TRUE(gCamera->IsCaptured());
  }
  // The menu's Focus item, from page `from`.
  void OpenFromPage(int from) {
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(from));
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
  QTest::keyClick(page->Control(PPFocus::kMagnification), Qt::Key_End);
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(meter, testsupport::kWindowWaitMs));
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
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kTonePage));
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
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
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

  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  ASSERT_FALSE(page->isVisible());
  EXPECT_EQ(view->GetTool(), before);

  // Back on the page, and off it again: the same switch each time.
  OpenFromPage(QVPropertyPage::kTonePage);
  EXPECT_EQ(view->GetTool(), kToolFocusPick);
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
  EXPECT_EQ(view->GetTool(), before);
}

// Go pressed while the panel's poll is in an exchange that keeps the camera
// for three seconds: the run waits it out under the wait cursor, then drives
// the carriage to the line and samples ("the carriage did not respond" came
// before).
TEST_F(FocusPageAppTest, GoPressedWhileThePollHoldsTheCameraStartsTheRunAfterIt) {
  ASSERT_NO_FATAL_FAILURE(Prescan());
  OpenFromPage(QVPropertyPage::kColorPage);
  PickPoint();
  ASSERT_TRUE(PumpUntil([&] { return Enabled(PPFocus::kGo); }));
  const size_t before = camera->Insert().CommandsReceived().size();
  ASSERT_NO_FATAL_FAILURE(
      GiveWhileThePollHoldsTheCamera([&] { ClickGo(); }, [&] { return !messages.Texts().empty(); }));
  ASSERT_TRUE(PumpUntil([&] { return gFocus->IsSampling() || !page->IsRunning(); }));
  EXPECT_TRUE(gFocus->IsSampling());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
  ASSERT_TRUE(testsupport::PumpHandedOverCalls());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
  // The poll's answered query, then the run's: where the carriage is, and
  // its move (polls that took the freed camera first aside).
  const auto commands = camera->Insert().CommandsReceived();
  size_t move = before;
  while (move < commands.size() && commands[move] == "CS") ++move;
  ASSERT_LT(move, commands.size());
  EXPECT_GE(move - before, 2u) << "the poll's query and the run's";
  EXPECT_EQ(commands[move].rfind("MD", 0), 0u) << commands[move];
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

// Go while no thread can be started (the system's threads or memory run
// out): the run ends before it began, with the message, Go back and the
// capture controls with it; Go runs once threads can be had again.
TEST_F(FocusPageAppTest, GoWithoutAThreadSaysSoAndGivesTheControlsBack) {
  Prescan();
  OpenFromPage(QVPropertyPage::kTonePage);
  PickPoint(kSharpPosition);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(PPFocus::kGo); }));
  {
    testsupport::QtNoNewThreads none;
    ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
    Button(PPFocus::kGo)->click();  // (a mouse press repaints the button at once)
  }
  EXPECT_TRUE(PumpUntil(
      [&] { return !page->IsRunning() && Enabled(PPFocus::kGo) && !Enabled(PPFocus::kStop) && ScanButtonsEnabled(); }));
  EXPECT_FALSE(gFocus->IsActive());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kOutOfMemoryText});

  ClickGo();
  EXPECT_TRUE(PumpUntil([&] { return gFocus->IsSampling(); }));
  QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
}

// Stop in Scene mode: the run turned the stage to the picked line; Stop
// brings it back to the scan start on the stage worker, with the controls off
// meanwhile and back afterwards.
TEST_F(FocusPageAppTest, StopInSceneModeReturnsTheStageToTheStart) {
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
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

// Every pop-up of the menu bar and every item in them, as the user finds
// them on opening each.
std::vector<std::string> MenuState() {
  std::vector<std::string> out;
  for (int p = 0; p < MenuCommands::kPopupCount; ++p) {
    QMenu* menu = gMenuCommands->PopupMenu(p);
    out.push_back(menu->title().toStdString() + (menu->menuAction()->isEnabled() ? " on" : " off"));
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out.push_back("  " + a->text().toStdString() + (a->isEnabled() ? " on" : " off"));
  }
  return out;
}

// However a run from the Focus page ends (Stop, a failed sample, a carriage
// that does not answer, leaving the page), the menus (File > Exit among
// them), Go and Stop and the capture buttons are as they were before it.
TEST_F(FocusPageAppTest, EveryEndOfARunGivesTheMenusAndButtonsBackAsTheyWere) {
  Prescan();
  enum class End { kStop, kFailedSample, kSilentCarriage, kLeaveThePage };
  struct Case {
    const char* name;
    End end;
  };
  for (const Case& c :
       {Case{"Stop", End::kStop}, Case{"failed sample", End::kFailedSample},
        Case{"carriage that does not answer", End::kSilentCarriage}, Case{"leaving the page", End::kLeaveThePage}}) {
    SCOPED_TRACE(c.name);
    OpenFromPage(QVPropertyPage::kTonePage);
    PickPoint(kSharpPosition);
    ASSERT_TRUE(PumpUntil([&] {
      return Enabled(PPFocus::kGo) && ScanButtonsEnabled() && !gFocus->IsActive() &&
             Carriage() == kCarriageParkPosition;
    }));
    const std::vector<std::string> menus = MenuState();
    ASSERT_EQ(menus.front(), "&File on");
    const bool stop = Enabled(PPFocus::kStop);
    if (c.end == End::kSilentCarriage) camera->Insert().AddFault(*sim::ParseFault("no-reply command=CMV times=1"));
    ClickGo();
    if (c.end != End::kSilentCarriage) {
      ASSERT_TRUE(PumpUntil([&] { return gFocus->IsSampling(); }));
    }
    switch (c.end) {
      case End::kStop: QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton); break;
      case End::kFailedSample: CutTheNextStrip(); break;
      case End::kSilentCarriage: break;
      case End::kLeaveThePage: ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage)); break;
    }
    // The run's end notices have all arrived once Go is back.
    ASSERT_TRUE(PumpUntil([&] {
      return !page->IsRunning() && !gFocus->IsActive() && ScanButtonsEnabled() && Enabled(PPFocus::kGo) &&
             Carriage() == kCarriageParkPosition;
    }));
    testsupport::PumpFor(50);
    EXPECT_EQ(MenuState(), menus);
    EXPECT_EQ(Enabled(PPFocus::kStop), stop);
    EXPECT_TRUE(ScanButtonsEnabled());
    // The faults are told (the carriage by name, a cut strip by the camera
    // layer); Stop and leaving the page say nothing.
    const auto texts = TakeMessages();
    if (c.end == End::kSilentCarriage) {
      EXPECT_NE(std::find(texts.begin(), texts.end(), QVFocus::kCarriageNotRespondingText), texts.end());
    } else if (c.end != End::kFailedSample) {
      EXPECT_TRUE(texts.empty()) << texts[0];
    }
  }
}

// The magnification slider: every committed change sets the engine's zoom
// and the span read-out, by the arrow keys, the wheel and a click on the
// groove at once, and by a drag once, where it is let go (not on its way).
TEST_F(FocusPageAppTest, MagnificationFollowsEveryCommittedSliderChange) {
  OpenFromPage(QVPropertyPage::kSizePage);
  auto* slider = static_cast<QSlider*>(page->Control(PPFocus::kMagnification));
  const char* spans[] = {"800", "400", "200", "100"};  // Cedar, 4x to 32x
  // The zoom and its read-outs follow on the GUI thread, before the input
  // event has been handled.
  const auto showsZoom = [&](int zoom) {
    return slider->value() == zoom && gFocus->GetZoom() == zoom &&
           page->ControlText(PPFocus::kSpanPixels) == QLatin1String(spans[zoom]);
  };
  ASSERT_TRUE(showsZoom(1));
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_TRUE(showsZoom(2));
  QTest::keyClick(slider, Qt::Key_Left);
  EXPECT_TRUE(showsZoom(1));

  // The wheel, one notch toward the higher values.
  const QPointF centre = QRectF(slider->rect()).center();
  QWheelEvent wheel(centre, slider->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(slider, &wheel);
  EXPECT_TRUE(showsZoom(2));

  // The handle and the groove as the style draws them.
  QStyleOptionSlider opt;
  const auto handle = [&] {
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.subControls = QStyle::SC_All;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
  };
  // A click on the groove left of the handle.
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, handle().center().y()));
  ASSERT_LT(slider->value(), 2);
  EXPECT_TRUE(showsZoom(slider->value()));

  // A drag from the handle to the right end: the zoom stays while the handle
  // moves, and follows once it is let go.
  const int before = slider->value();
  const QPoint from = handle().center();
  QTest::mousePress(slider, Qt::LeftButton, {}, from);
  for (int x = from.x(); x <= slider->width() - 2; x += 4) QTest::mouseMove(slider, QPoint(x, from.y()));
  QTest::mouseMove(slider, QPoint(slider->width() - 1, from.y()));
  ASSERT_EQ(slider->sliderPosition(), 3) << "the handle follows the drag";
  testsupport::PumpFor(20);
  EXPECT_EQ(gFocus->GetZoom(), before);
  EXPECT_EQ(page->ControlText(PPFocus::kSpanPixels), QLatin1String(spans[before]));
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, from.y()));
  EXPECT_TRUE(showsZoom(3));
  EXPECT_TRUE(TakeMessages().empty());
}

// A channel switched on or off during a run leaves the other channels'
// smoothing as it was: the settled green measure stays where it settled.
TEST_F(FocusPageAppTest, AChannelToggleDuringARunKeepsTheOtherChannelsMeasure) {
  Prescan();
  OpenFromPage(QVPropertyPage::kSizePage);
  PickPoint(kSharpPosition);
  ClickGo();
  // Settled: after 60 samples of a still strip the smoothing has converged.
  const int green = SettledGreen(60);
  ASSERT_GT(green, 0);
  ASSERT_EQ(SettledGreen(3), green);
  ASSERT_EQ(Focus().reading.measures[1], green);
  for (const bool redOn : {true, false}) {
    SCOPED_TRACE(redOn ? "red on" : "red off");
    QTest::mouseClick(page->Control(PPFocus::kRedToggle), Qt::LeftButton);
    ASSERT_EQ(page->ChannelEnabled(0), redOn);
    // Readings taken after the readout was programmed again.
    ASSERT_TRUE(PumpUntil([&] { return Focus().reading.enabled[0] == redOn; }));
    const uint64_t from = Focus().reading.sequence;
    for (uint64_t n = 1; n <= 4; ++n) {
      ASSERT_TRUE(PumpUntil([&] { return Focus().reading.sequence >= from + n; }));
      EXPECT_EQ(Focus().reading.measures[1], green) << "sample " << n;
    }
  }
  QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
}

// A carriage slower than the engine's guess of its speed but inside the
// camera's 10 s for a move is no failure: its first move answers after 7 s
// of the camera's clock (the guess with its margin gives it under 5 s).
TEST_F(FocusPageAppTest, ACarriageSlowerThanTheGuessButInsideTenSecondsStillFocuses) {
  Prescan();
  OpenFromPage(QVPropertyPage::kSizePage);
  PickPoint(kSharpPosition);
  ASSERT_TRUE(PumpUntil([&] { return Carriage() == kCarriageParkPosition; }));
  camera->Insert().AddFault(*sim::ParseFault("slow command=CMV ms=5000 times=1"));
  camera->Insert().ClearLog();
  ClickGo();
  ASSERT_TRUE(PumpUntil([&] { return gFocus->IsSampling() || !gFocus->IsActive(); }));
  EXPECT_TRUE(gFocus->IsSampling());
  EXPECT_TRUE(page->IsRunning());
  EXPECT_EQ(testsupport::CountCommands(camera->Insert(), "CMS"), 0u);
  const auto texts = TakeMessages();
  EXPECT_TRUE(texts.empty()) << texts[0];
  QTest::mouseClick(Button(PPFocus::kStop), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return !gFocus->IsActive() && Carriage() == kCarriageParkPosition; }));
}

}  // namespace

// Live focus in the real program on the simulated camera: the engine's
// read-outs reach the dispatcher (what the Focus page will show), the capture
// controls follow a run, a prescan or scan ends a run before it starts, a failed
// sample gives the controls back, and exit parks the carriage.
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>

#include "app/MainControl.h"
#include "app/MenuCommands.h"
#include "app/QVCameraApp.h"
#include "app/QVUIHandler.h"
#include "camera/QVCamera.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "simulator/MotorCommands.h"
#include "simulator/PrescanStreaming.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "tests/app/StartProgram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"
#include "view/ViewPictureSource.h"

namespace {

using Id = QVUIHandler::PanelId;

using testsupport::PumpUntil;

class FocusAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera = std::make_unique<testsupport::SimulatedCamera>(
        testsupport::SimulatedCamera::Options{.clockFactor = 20.0, .modelCode = kModelCedar});
    sim::InstallPrescanStreaming(camera->Insert());
    camera->Insert().WithState([](sim::CameraState& s) {
      s.values["focus-position"] = "6700";
      return false;
    });
    app = std::make_unique<QVCameraApp>();
    ASSERT_TRUE(testsupport::StartProgram(*app, "focus"));
    platform::SetMessageService(&messages);
    panel = app->MainControlPanel();
    ASSERT_NE(gFocus, nullptr);
  }
  void TearDown() override {
    if (app) app->ExitInstance(0);
    platform::SetMessageService(nullptr);
    app.reset();
    camera.reset();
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
  // A point on the scene's bar chart, at the line the scene is sharpest on.
  void PickPoint() {
    int lines = 0, pixels = 0, bits = 0;
    gCamera->GetCaptureGeometry(lines, pixels, bits);
    const int span = gCamera->GetMaxScanLines() * gCamera->GetPixelPitch() / gCamera->GetMotorStepSize();
    gFocus->SetFocusPoint(pixels * 7 / 10, (gCamera->GetMaxCarriagePosition() - 6700) * lines / span);
  }
  void StartRun() {
    PickPoint();
    ASSERT_TRUE(PumpUntil([&] { return Focus().goEnabled; }));
    gFocus->Start();
    ASSERT_TRUE(PumpUntil([&] { return Focus().reading.valid && Focus().reading.sequence >= 3; }));
  }

  std::unique_ptr<testsupport::SimulatedCamera> camera;
  std::unique_ptr<QVCameraApp> app;
  MainControl* panel = nullptr;
  platform::RecordingMessageService messages;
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
  // The menu bar's pop-ups are greyed for the run.
  EXPECT_FALSE(gMenuCommands->PopupMenu(MenuCommands::kDisplayMenu)->menuAction()->isEnabled());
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
  sim::Fault cut;
  cut.action = sim::FaultAction::Short;
  cut.request = sim::RequestKind::Reply;
  cut.command = "CLF";
  cut.bytes = 40;
  camera->Insert().AddFault(cut);
  ASSERT_TRUE(PumpUntil([&] { return Focus().runsEnded == 1; }));
  EXPECT_FALSE(gFocus->IsActive());
  EXPECT_TRUE(PumpUntil([&] { return ScanButtonsEnabled() && Focus().goEnabled && !Focus().stopEnabled; }));
  EXPECT_TRUE(gMenuCommands->PopupMenu(MenuCommands::kDisplayMenu)->menuAction()->isEnabled());
  EXPECT_EQ(Carriage(), kCarriageParkPosition);
}

}  // namespace

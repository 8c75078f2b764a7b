// Scans in the running program on the simulated camera (fast clock): the
// Scan button starts one through the control dispatcher, the camera records
// it to its disk, the controls are off meanwhile and come back; a time-lapse
// series of two runs through the main frame's next-image notice.
#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/MainControl.h"
#include "app/QVCameraApp.h"
#include "app/QVMainFrame.h"
#include "app/QVUIHandler.h"
#include "camera/QVCamera.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/QuorvelView.h"

namespace {

using namespace std::chrono_literals;
using Id = QVUIHandler::PanelId;

using testsupport::PumpFor;
using testsupport::PumpUntil;

class ScanAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ending = Ending::kExitInstance;
    ConnectCamera({.clockFactor = 50.0}, ScanData::kPattern);
    ASSERT_NO_FATAL_FAILURE(Launch("scan"));
    // A small scan: a corner of the sensor.  By hand: the crop tool drags
    // only over a prescan, which these tests do not all make.
    gSize->SetCropPercent(2, 1, 10, 10);
    ASSERT_GT(gSize->OutputLines(), 0);
    ASSERT_LT(gSize->OutputLines() * gSize->OutputPixelsAcross(), 500000);
  }
  bool ScanButtonEnabled() const { return panel->Control(Id::kScanButton)->isEnabled(); }
  std::vector<sim::DirectorySlot> StoredImages() {
    std::vector<sim::DirectorySlot> out;
    for (const auto& slot : camera->Insert().StateCopy().directory)
      if (slot.format != sim::kFreeSlotFormat) out.push_back(slot);
    return out;
  }
  bool Finished(size_t images) {
    return StoredImages().size() >= images && view->GetCaptureState() == kCaptureIdle &&
           !view->Scan().IsWorkerRecorded() && !view->Scan().IsLoopRunning() && ScanButtonEnabled();
  }
};

TEST_F(ScanAppTest, ScanButtonRecordsTheScanAndBringsTheControlsBack) {
  // A prescan first, so that the marker has a picture to cross.
  sim::InstallPrescanStreaming(camera->Insert());
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1 && ScanButtonEnabled(); }));
  ASSERT_TRUE(ScanButtonEnabled());
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  bool sawDisabled = false, shot = false;
  ASSERT_TRUE(PumpUntil([&] {
    if (!ScanButtonEnabled()) sawDisabled = true;
    if (!shot && view->Scan().MarkerRow() > 0) {
      // The marker across the picture while the camera records.
      testsupport::SaveScreen(app->Frame(), "scan-marker.png");
      shot = true;
    }
    return Finished(1);
  }));
  EXPECT_TRUE(sawDisabled);
  const auto images = StoredImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].pixels, gSize->OutputPixelsAcross());
  EXPECT_EQ(images[0].lines, gSize->OutputLines());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
  EXPECT_FALSE(gCamera->IsScanBusy());
}

// Time lapse on with 3 images 2 s apart in Preferences: the Scan button
// records 3 images, each begun at least the interval after the one before
// stored (on the camera's clock), through the main frame's next-image notice.
TEST_F(ScanAppTest, TimeLapseFromTheScanButtonRecordsTheImagesOfThePreferences) {
  ASSERT_NO_FATAL_FAILURE(testsupport::SetTimeLapse(true, 3, 2));
  ASSERT_TRUE(view->State().GetTimeLapseMode());
  camera->Insert().ClearLog();
  QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
  // The series is over once the controls are back with no image to come.
  ASSERT_TRUE(PumpUntil([&] { return Finished(1) && view->ImagesRemaining() == 0; }));
  PumpFor(100);  // the last texts
  EXPECT_EQ(StoredImages().size(), 3u);
  EXPECT_EQ(view->ImagesRemaining(), 0);
  // Each scan starts ("CLT") once the interval after the one before has passed.
  std::vector<uint64_t> starts;
  for (const sim::LogEntry& e : camera->Insert().Log())
    if (e.kind == sim::RequestKind::Command && e.command == "CLT") starts.push_back(e.timeMs);
  ASSERT_EQ(starts.size(), 3u);
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 2000u) << i;
  EXPECT_EQ(app->Frame()->StatusText(), "");
  EXPECT_TRUE(messages.Texts().empty());

  // Time lapse off again: one image.
  ASSERT_NO_FATAL_FAILURE(testsupport::SetTimeLapse(false));
  QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return Finished(4); }));
  PumpFor(100);
  EXPECT_EQ(StoredImages().size(), 4u);
}

}  // namespace

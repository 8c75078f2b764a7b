// Scans in the running program on the simulated camera (fast clock): the
// Scan button starts one through the control dispatcher, the camera records
// it to its disk, the controls are off meanwhile and come back; a time-lapse
// series of two runs through the main frame's next-image notice.
#include <QApplication>
#include <QPushButton>
#include <gtest/gtest.h>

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
#include "tests/support/SimulatedCamera.h"
#include "view/QuorvelView.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/app/ProgramOnCamera.h"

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
    // A small scan: a corner of the sensor.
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
  gUIHandler->OnMainControlCommand(false, Id::kPrescanButton);
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1 && ScanButtonEnabled(); }));
  ASSERT_TRUE(ScanButtonEnabled());
  gUIHandler->OnMainControlCommand(false, Id::kScanButton);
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

TEST_F(ScanAppTest, TimeLapseSeriesRunsThroughTheMainFrame) {
  view->SetTimeLapseMode(true);
  view->State().timeLapseInterval = 2;
  view->SetTimeLapseCount(1);
  gView->StartScan();
  ASSERT_TRUE(PumpUntil([&] { return Finished(2); }));
  PumpFor(100);  // the last texts
  EXPECT_EQ(StoredImages().size(), 2u);
  EXPECT_EQ(view->ImagesRemaining(), 0);
  EXPECT_EQ(app->Frame()->StatusText(), "");
  EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace

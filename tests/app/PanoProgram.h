#pragma once
// The real program on the simulated camera (fast clock) for the turntable's
// tests: a small crop, the messages recorded, and the stage counter, stored
// images and idle state as the tests read them.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <memory>

#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "simulator/StatusCommands.h"
#include "tests/app/StartProgram.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace testsupport {

class PanoProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartOnCamera(SimulatedCamera::Options{}.modelCode, "pano"));
    ASSERT_NE(gPanoControl, nullptr);
    // A small scan; by hand, as the crop tool drags only over a prescan.
    gSize->SetCropPercent(2, 1, 10, 10);
  }
  void TearDown() override {
    if (app) app->ExitInstance(0);
    app.reset();
    camera.reset();
  }

  // The program started (as `name`) on a fresh camera of model `model`, on
  // the fast clock or the test's own `clock` (which must outlast the
  // program's threads); a program and camera of before are ended first.
  void StartOnCamera(uint16_t model, const char* name, platform::Clock* clock = nullptr) {
    if (app) app->ExitInstance(0);
    app.reset();
    camera.reset();
    camera = std::make_unique<SimulatedCamera>(
        SimulatedCamera::Options{.clockFactor = 50.0, .modelCode = model, .clock = clock});
    app = std::make_unique<QVCameraApp>();
    ASSERT_TRUE(StartProgram(*app, name));
    panel = app->MainControlPanel();
    view = app->View();
    platform::SetMessageService(&messages);
  }

  bool ScanButtonEnabled() const { return panel->Control(QVUIHandler::PanelId::kScanButton)->isEnabled(); }
  // A click on a button of the control panel as the user gives it: the
  // button must be usable.
  void ClickPanelButton(int id) {
    auto* button = qobject_cast<QAbstractButton*>(panel->Control(id));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << "the panel's button " << button->text().toStdString() << " is greyed";
    QTest::mouseClick(button, Qt::LeftButton);
  }
  size_t StoredImages() {
    return testsupport::StoredImageCount(camera->Insert());
  }
  bool Idle() {
    return view->GetCaptureState() == kCaptureIdle && !view->Scan().IsWorkerRecorded() &&
           !view->Scan().IsLoopRunning() && ScanButtonEnabled();
  }
  uint16_t Counter() { return camera->Insert().StateCopy().stagePosition; }

  std::unique_ptr<SimulatedCamera> camera;
  std::unique_ptr<QVCameraApp> app;
  MainControl* panel = nullptr;
  QuorvelView* view = nullptr;
  platform::RecordingMessageService messages;
};

}  // namespace testsupport

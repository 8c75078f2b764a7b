// The program's connections between its layers, driven through the real
// program on the simulated camera: every seam whose target exists is
// installed at start-up and removed at exit, and each connection shows where
// the user sees it (button texts, the view's display mode, the menus, the
// read-outs, the status bar, the view's buffers).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "view/QuorvelView.h"

namespace {

using namespace std::chrono_literals;
using Id = QVUIHandler::PanelId;
using M = MenuCommands;
using testsupport::PumpUntil;

class SeamsTest : public testsupport::ProgramOnCameraTest {
 protected:
  SeamsTest() { ending = Ending::kExitInstance; }
  void Start(uint16_t model = kModelCedar) {
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("seams", {.clockFactor = 50.0, .modelCode = model}));
    menus = gMenuCommands;
    // The first read-outs of start-up have arrived.
    ASSERT_TRUE(PumpUntil([&] { return Text(Id::kCameraName) == QString::fromStdString(gCamera->GetModelName()); }));
  }
  QString Text(int id) const { return panel->ControlText(id); }
  template <class W>
  W* Control(int id) const {
    return qobject_cast<W*>(panel->Control(id));
  }
  void Click(int id) { QTest::mouseClick(panel->Control(id), Qt::LeftButton); }
  // Chooses entry `index` of the channel combo with the keyboard, as a user does.
  void ChooseChannel(int index) {
    ASSERT_TRUE(testsupport::ChooseComboEntry(Control<QComboBox>(Id::kChannelCombo), index));
    QCoreApplication::processEvents();
  }
  // Opens and closes the Display menu, so its pop-up rule runs.
  void OpenDisplayMenu() {
    QMenu* display = menus->PopupMenu(M::kDisplayMenu);
    display->popup(app->Frame()->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::processEvents();
    display->hide();
  }

  MenuCommands* menus = nullptr;
};

TEST_F(SeamsTest, EverySeamWhoseTargetExistsIsInstalledUntilExit) {
  Start();
  for (const SeamEntry& seam : ListSeams()) {
    if (seam.pendingFor.empty()) {
      EXPECT_TRUE(seam.installed) << seam.name << " is not installed";
    } else {
      EXPECT_FALSE(seam.installed) << seam.name << " is pending, yet something is installed";
      std::printf("pending seam: %s, waiting for %s\n", seam.name.c_str(), seam.pendingFor.c_str());
    }
  }
  // At exit every seam comes out once the workers have been joined.
  app->ExitInstance(0);
  for (const SeamEntry& seam : ListSeams()) EXPECT_FALSE(seam.installed) << seam.name << " is left installed";
}

TEST_F(SeamsTest, SuperAndViewBoxesFollowTheView) {
  Start();
  auto* prescan = Control<QPushButton>(Id::kPrescanButton);
  ASSERT_EQ(prescan->text(), "Prescan");
  Click(Id::kSuper);
  EXPECT_TRUE(view->IsSuperPrescan());
  ASSERT_TRUE(PumpUntil([&] { return prescan->text() == "Super View"; }));
  EXPECT_EQ(prescan->width(), MainControl::kSuperViewWidth);
  // A prescan made with Super on shows the full-height image: the view turns
  // its View switch on, and the panel's View box follows.
  auto* viewBox = Control<QCheckBox>(Id::kView);
  EXPECT_FALSE(viewBox->isChecked());
  Click(Id::kPrescanButton);
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1; }, 120000));
  EXPECT_TRUE(view->IsViewSuperPrescan());
  EXPECT_TRUE(PumpUntil([&] { return viewBox->isChecked(); }));
  Click(Id::kSuper);
  EXPECT_FALSE(view->IsSuperPrescan());
  EXPECT_TRUE(PumpUntil([&] { return prescan->text() == "Prescan"; }));
  EXPECT_EQ(prescan->width(), MainControl::kPrescanWidth);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(SeamsTest, CaptureChannelSwitchesTheDisplayModeAndTheDisplayMenu) {
  Start();
  struct Case {
    int channel;
    int displayMode;
    int displayItem;
  } cases[] = {{1, kDisplayRed, M::kDisplayRed},
               {3, kDisplayBlue, M::kDisplayBlue},
               {2, kDisplayGreen, M::kDisplayGreen},
               {0, kDisplayColor, M::kDisplayColor}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    ChooseChannel(c.channel);
    EXPECT_TRUE(PumpUntil([&] { return view->GetDisplayMode() == c.displayMode; }));
    EXPECT_EQ(gCamera->GetCaptureChannel(), c.channel);
    OpenDisplayMenu();
    // One captured channel greys the Display Mode submenu; RGB brings it back.
    EXPECT_EQ(menus->DisplayModeMenu()->menuAction()->isEnabled(), c.channel == 0);
    menus->UpdateCommandStates();
    EXPECT_TRUE(menus->Action(c.displayItem)->isChecked());
    EXPECT_TRUE(menus->Action(M::kCaptureColor + c.channel)->isChecked());
  }
  // The Capture Mode menu goes the same road and the combo follows it.
  menus->Action(M::kCaptureBlue)->trigger();
  EXPECT_TRUE(PumpUntil([&] { return view->GetDisplayMode() == kDisplayBlue; }));
  EXPECT_TRUE(PumpUntil([&] { return Control<QComboBox>(Id::kChannelCombo)->currentIndex() == 3; }));
}

TEST_F(SeamsTest, ReadOutsFollowTheChannelAndFastPrescan) {
  Start();
  const double pixels = static_cast<double>(gSize->OutputPixelsAcross()) * gSize->OutputLines();
  const QString rgb = QString::fromStdString(imaging::FormatFileSize(pixels * 3));
  const QString one = QString::fromStdString(imaging::FormatFileSize(pixels));
  ASSERT_NE(rgb, one);
  ASSERT_TRUE(PumpUntil([&] { return Text(Id::kFileSize) == rgb; }));
  ChooseChannel(1);
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kFileSize) == one; })) << Text(Id::kFileSize).toStdString();
  ChooseChannel(0);
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kFileSize) == rgb; }));

  // Model Cedar: 1000 prescan lines at 100/3000 s take 33 s.  Fast Prescan
  // trades gain for line time down to the camera's index limit (table value
  // 13 over USB) but not below the prescan's minimum line time (13 at the
  // prescan step): 1000 x 13 / 3000 = 4.3 s.
  const QString slow = QString::fromStdString(imaging::FormatMinutesSeconds(33));
  const QString fast = QString::fromStdString(imaging::FormatMinutesSeconds(4));
  ASSERT_EQ(gCamera->MinLineTimeForPrescan(), 13);
  // 100/3000 s (the preferences start at another) with the panel's line-time
  // arrows: Up a step longer (a lower index), Down a step shorter.
  for (int i = 0; i < 32 && gExposure->GetLineTimeIndex() != 6; ++i)
    Click(gExposure->GetLineTimeIndex() > 6 ? Id::kLineTimeUp : Id::kLineTimeDown);
  ASSERT_EQ(gExposure->GetLineTimeIndex(), 6);
  ASSERT_TRUE(PumpUntil([&] { return Text(Id::kPrescanTime) == slow; })) << Text(Id::kPrescanTime).toStdString();
  Click(Id::kFastPrescan);
  EXPECT_TRUE(gCamera->IsFastPrescan());
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kPrescanTime) == fast; })) << Text(Id::kPrescanTime).toStdString();
  Click(Id::kFastPrescan);
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kPrescanTime) == slow; }));
}

TEST_F(SeamsTest, CameraAnswersFromTheCurrentSettings) {
  Start();
  // The scan's minimum line time follows the resolution the user sets.
  for (int k = 0; k < 3; ++k) Click(Id::kResolutionDown);
  const int step = gSize->GetResNumber();
  ASSERT_GT(step, 0);
  EXPECT_EQ(gCamera->MinLineTimeForScan(), gCamera->MinLineTimeFor(step, CaptureParameters{}));
  EXPECT_GT(gCamera->MinLineTimeForScan(), gCamera->MinLineTimeFor(0, CaptureParameters{}));
  // The information text carries the file name as it stands in the panel.
  auto* name = Control<QLineEdit>(Id::kFileName);
  name->clear();
  QTest::keyClicks(name, "Harbour");
  const std::string info = gCamera->BuildImageInfoText();
  EXPECT_EQ(info.rfind("Harbour, ", 0), 0u) << info;
}

TEST_F(SeamsTest, StatusTextsOfTheLowerLayersReachTheStatusBar) {
  Start();
  ReportCameraNotResponding();  // what a scan start without a camera posts
  EXPECT_TRUE(PumpUntil([&] { return gMainFrame->StatusText() == "Camera not responding"; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::SetTimeLapse(true));  // Edit > Preferences, Time Lapse
  EXPECT_TRUE(PumpUntil([&] { return gMainFrame->StatusText() == "Time Lapse Mode"; }));
  ASSERT_NO_FATAL_FAILURE(testsupport::SetTimeLapse(false));
  EXPECT_TRUE(PumpUntil([&] { return gMainFrame->StatusText().isEmpty(); }));
}

TEST_F(SeamsTest, SizeModelReachesTheViewAfterACameraChange) {
  Start(kModelCedar);
  const ImageGeometry before = view->State().Buffers().Geometry();
  ASSERT_GT(before.cameraWidth, 0);
  // Another camera model: the size model recalculates and the view's buffers
  // take the new camera's prescan geometry.  By hand: no control swaps the
  // camera under the running program.
  panel->StopPoll();
  DeleteCamera();
  camera.reset();
  camera = std::make_unique<testsupport::SimulatedCamera>(
      testsupport::SimulatedCamera::Options{.clockFactor = 50.0, .modelCode = kModelRowan});
  ASSERT_TRUE(CreateCamera());
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  ASSERT_NE(pixels, before.cameraWidth);
  gSize->Recalculate();
  EXPECT_TRUE(PumpUntil([&] {
    const ImageGeometry g = view->State().Buffers().Geometry();
    return g.cameraWidth == pixels && g.cameraHeight == lines;
  }));
  // A crop change restarts the statistics in the new crop.
  const ViewRect crop = view->State().Renderer().Settings().statisticsCrop;
  Click(Id::kScanAreaDown);
  EXPECT_TRUE(PumpUntil([&] { return !(view->State().Renderer().Settings().statisticsCrop == crop); }));
}

}  // namespace

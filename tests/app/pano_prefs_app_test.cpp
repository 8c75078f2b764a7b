// Panoramas as the user reaches them, in the running program on the
// simulated camera: "Enable Pano Mode" ticked in the Preferences dialog makes
// the Panorama button usable at once and after a restart; an Object series of
// four set up on the Pano page and scanned with the Scan button turns the
// stage between its images; unticking the box ends the mode as the Panorama
// button does (the Size page, no "Object Pano Mode", the scan area of the
// sensor again).  A controller without an insert leaves the panorama mode
// the user saved in the preferences file alone.  Return with Super on goes
// to the start less whole steps of the Super window's offset.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/pages/CTabControls.h"
#include "app/pages/PanoPage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVSize.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/Files.h"
#include "tests/support/StoredImages.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/TabClick.h"
#include "view/core/PanoGeometry.h"
#include "view/core/QVPanoControl.h"

namespace {

using Id = QVUIHandler::PanelId;
using testsupport::PumpFor;
using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

using testsupport::ReadFile;

class PanoPrefsAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void Start() {
    ASSERT_NO_FATAL_FAILURE(Launch("panoprefs"));
    sheet = app->TabPanel()->Sheet();
    page = sheet->PanoPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(PumpHandedOverCalls());  // the notices start-up posted come first
  }
  bool PanoramaUsable() {
    testsupport::LetTheGuiIdle();
    QWidget* button = testsupport::PanoramaButton(*app);
    return button && button->isEnabled();
  }
  size_t StoredImages() {
    return testsupport::StoredImageCount(camera->Insert());
  }
  bool Idle() {
    return view->GetCaptureState() == kCaptureIdle && !view->Scan().IsWorkerRecorded() &&
           !view->Scan().IsLoopRunning() && panel->Control(Id::kScanButton)->isEnabled() && !IsStageWorkRunning();
  }
  static void Enter(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
  }

  CTabCtrlSheet* sheet = nullptr;
  PPPano* page = nullptr;
};

// The box ticked and OK: the Panorama button is usable at once, its click
// starts Scene mode on the Pano page and a second ends it; saved at exit,
// the switch makes the button usable from the start of the next run.
TEST_F(PanoPrefsAppTest, EnablePanoModeMakesThePanoramaButtonUsableNowAndAfterARestart) {
  ConnectCamera();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(PanoramaUsable()) << "the built-in preferences leave panoramas off";
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  EXPECT_TRUE(gCameraSetting->EnablePanoMode);
  EXPECT_TRUE(PanoramaUsable());
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kPanoPage);
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kSizePage);

  // File > Exit saves the preferences (automatic saving is on); the next
  // start reads them.
  const std::string path = app->PreferencesPath();
  ASSERT_TRUE(app->autoSavePreferences);
  testsupport::QuitProgram(app);
  ASSERT_NE(ReadFile(path).find("EnablePanoMode true"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(PanoramaUsable());
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  EXPECT_TRUE(TakeMessages().empty());
}

// The whole road: panoramas on in Preferences, the Panorama button, the
// Object tab with 4 images over 360 degrees, the Scan button; the stage turns
// between the images and never during one.  Then panoramas off in
// Preferences: the mode ends by its Stop path.
TEST_F(PanoPrefsAppTest, ObjectSeriesFromTheRealControlsThenPanoramasOffAgain) {
  ConnectCamera(FastCedar(), ScanData::kPattern);
  ASSERT_NO_FATAL_FAILURE(Start());
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan
  const long fieldHeight = gSize->GetFullFieldHeight(), fieldWidth = gSize->GetFullFieldWidth();
  const QString scanArea = panel->ControlText(Id::kScanAreaPercent);

  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  QTabBar* bar = page->Tabs()->tabBar();
  ASSERT_TRUE(testsupport::ClickOnTab(bar, 2));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoObject);
  Enter(page->Object()->images, "4");
  Enter(page->Object()->degrees, "360");
  ASSERT_EQ(gPanoControl->GetFrameCount(), 4);
  FinishStageWork();
  PumpFor(50);
  EXPECT_EQ(app->Frame()->StatusText(), "Object Pano Mode");

  const int32_t start = camera->Insert().StateCopy().stagePosition;
  camera->Insert().ClearLog();
  QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return StoredImages() >= 4 && view->ImagesRemaining() == 0 && Idle(); }));
  PumpFor(100);
  EXPECT_EQ(StoredImages(), 4u);
  std::string order;
  for (const std::string& c : camera->Insert().CommandsReceived()) {
    if (c == "CLT") order += 'S';
    if (c == "CMG") order += 'g';
  }
  EXPECT_EQ(order, "SgSgSgS");
  EXPECT_EQ(camera->Insert().StateCopy().stagePosition,
            start - 3 * pano::TruncToInt32(gPanoControl->StepsPerDegree() * 90));
  EXPECT_TRUE(TakeMessages().empty());

  // Panoramas off in Object mode (its text shown again by the Object tab):
  // the Size page, the text gone, the carriage selected.
  ASSERT_TRUE(testsupport::ClickOnTab(bar, 0));
  ASSERT_TRUE(testsupport::ClickOnTab(bar, 2));
  FinishStageWork();
  PumpFor(50);
  ASSERT_EQ(app->Frame()->StatusText(), "Object Pano Mode");
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(false));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  EXPECT_EQ(gPanoControl->LatentMode(), pano::kPanoObject);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kSizePage);
  PumpFor(50);
  EXPECT_NE(app->Frame()->StatusText(), "Object Pano Mode");
  EXPECT_EQ(gCamera->MotorSelection(), kMotorSelectCarriage);
  EXPECT_FALSE(PanoramaUsable());

  // Panoramas off in Scene mode: the size model leaves the sweep, Scan Area
  // is a share of the sensor's field again.
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  PumpFor(50);
  ASSERT_NE(gSize->GetFullFieldHeight() * 100000 + gSize->GetFullFieldWidth(), fieldHeight * 100000 + fieldWidth)
      << "the size model follows the sweep";
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(false));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kSizePage);
  PumpFor(50);
  EXPECT_EQ(gSize->GetFullFieldHeight(), fieldHeight);
  EXPECT_EQ(gSize->GetFullFieldWidth(), fieldWidth);
  EXPECT_EQ(panel->ControlText(Id::kScanAreaPercent), scanArea);
  EXPECT_TRUE(TakeMessages().empty());
}

// A controller without an insert: the preferences file's panorama switch and
// Scene mode are not taken, automatic saving goes off, and File > Exit
// leaves the file as the user saved it.
TEST_F(PanoPrefsAppTest, AControllerWithoutAnInsertLeavesTheSavedPanoramaModeAlone) {
  ConnectCamera({.transport = sim::Transport::Scsi, .clockFactor = 50.0, .modelCode = kModelNoCamera});
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string path = app->PreferencesPath();
  testsupport::QuitProgram(app);
  // The preferences as a user with a turntable saved them.
  std::string text = DefaultSettingsText();
  for (auto [from, to] :
       {std::pair{"EnablePanoMode false", "EnablePanoMode true"}, std::pair{"PanoMode \"Off\"", "PanoMode \"Scene\""},
        std::pair{"LatentPanoMode \"Off\"", "LatentPanoMode \"Scene\""}}) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, std::string(from).size(), to);
  }
  ASSERT_NE(text.find("AutoSavePrefs true"), std::string::npos);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }

  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  EXPECT_FALSE(PanoramaUsable());
  EXPECT_FALSE(gCameraSetting->EnablePanoMode);
  EXPECT_EQ(gCameraSetting->PanoMode, 0);
  EXPECT_EQ(gCameraSetting->LatentPanoMode, 0);
  EXPECT_FALSE(gCameraSetting->AutoSavePrefs);
  EXPECT_FALSE(app->autoSavePreferences);
  emit gMenuCommands->PopupMenu(MenuCommands::kFileMenu)->aboutToShow();
  EXPECT_FALSE(gMenuCommands->Action(MenuCommands::kAutoSavePreferences)->isChecked());
  testsupport::QuitProgram(app);
  EXPECT_EQ(ReadFile(path), text);
}


// In Scene mode with Super on, Return sends the stage to the sweep start
// less whole steps of the Super window's offset: the window dragged on the
// prescan to where those steps are not whole, the stage stops at the start
// less the truncated product.
TEST_F(PanoPrefsAppTest, ReturnWithSuperOnGoesToTheStartLessWholeStepsOfTheWindow) {
  ConnectCamera();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  QTest::mouseClick(panel->Control(Id::kSuper), Qt::LeftButton);
  ASSERT_TRUE(view->IsSuperPrescan());
  // The Super window dragged (a click moves its centre there) until its
  // offset is not a whole number of steps.
  const ImageGeometry g = view->State().Geometry();
  double product = 0;
  for (int i = 1; i < 20 && (product < 1 || product == std::floor(product)); ++i) {
    const ViewPoint client = view->ImageToClient({g.cameraWidth * i / 20, g.cameraHeight * i / 20});
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(client.x, client.y));
    product = gPanoControl->StepsPerLine() * static_cast<double>(gSize->PrescanWindowOriginScanY());
  }
  ASSERT_GT(product, 1.0);
  ASSERT_NE(product, std::floor(product));
  page->ReturnButton()->click();
  ASSERT_TRUE(PumpUntil([&] { return Idle(); }));
  EXPECT_EQ(int32_t{camera->Insert().StateCopy().stagePosition},
            gPanoControl->StartPosition() - static_cast<int32_t>(std::trunc(product)));
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace

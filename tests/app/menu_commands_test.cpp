// The menu commands and toolbar buttons in the running program on the
// simulated camera, each row putting the program in the state it names and
// reading the item as the user sees it (after the update pass the program
// itself runs: a pop-up opening, or the GUI thread going idle for the
// toolbar buttons): the refusals while a capture runs, the items greyed
// while the controls are off for a camera operation, the Clean/Park and
// Pano rules by camera model, the toolbar buttons following changes made
// elsewhere, the keys not shown by other program tests, the capture
// channel items and the settings files' dialogs.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/commands/SettingsFiles.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/ModalRun.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/SamplePoints.h"
#include "platform/MessageService.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

using M = MenuCommands;
using Id = QVUIHandler::PanelId;
using testsupport::PumpUntil;

class MenuCommandsTest : public testsupport::ProgramOnCameraTest {
 protected:
  void Start(uint16_t model = kModelCedar) {
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("menus", {.clockFactor = 50.0, .modelCode = model}));
    frame = app->Frame();
    menus = gMenuCommands;
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kWindowWaitMs));
  }
  void TearDown() override {
    GetPrescanFileServices().askSavePath = nullptr;
    ProgramOnCameraTest::TearDown();
  }

  // The item as the user sees it: every pop-up holding it has just opened
  // (which runs the update rules); a button only on a toolbar is read after
  // the GUI thread has gone idle once.
  QAction* Shown(int id) {
    QAction* action = menus->Action(id);
    bool inMenu = false;
    for (QObject* holder : action->associatedObjects()) {
      if (auto* menu = qobject_cast<QMenu*>(holder)) {
        emit menu->aboutToShow();
        inMenu = true;
      }
    }
    if (!inMenu) Idle();
    return action;
  }
  bool Enabled(int id) { return Shown(id)->isEnabled(); }
  bool Checked(int id) { return Shown(id)->isChecked(); }
  // One round of the event loop that ends with the GUI thread waiting.
  static void Idle() {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }

  QVMainFrame* frame = nullptr;
  MenuCommands* menus = nullptr;
};

// While a prescan or a scan runs, the guarded commands show their refusal
// and change nothing; unguarded ones still work.  The program's other tests
// show Prescan, Scan, Grid, File Manager, the settings files, Save
// Preferences, Preferences and the curve files.
TEST_F(MenuCommandsTest, GuardedCommandsRefuseWhileACaptureRuns) {
  Start();
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_TRUE(menus->Trigger(M::kZoomTool));
  std::vector<std::string> dialogs;
  ScopedModalRunner runner([&](QDialog& d) {
    dialogs.push_back(d.windowTitle().toStdString());
    return static_cast<int>(QDialog::Rejected);
  });
  int asked = 0;
  GetPrescanFileServices().askSavePath = [&](const std::string&) {
    ++asked;
    return std::optional<std::string>();
  };
  const auto tool = [&] {
    return view->GetTool() * 16 + app->meterToolSelected + 2 * app->cropToolSelected + 4 * app->zoomToolSelected +
           8 * app->handToolSelected;
  };
  const auto opened = [&] { return static_cast<int>(dialogs.size()) + (menus->IsFileManagerPending() ? 100 : 0); };
  struct Row {
    const char* name;
    int id;  // ID_DIAGNOSTICS: the main frame's Diagnostics command
    const char* refusal;  // nullptr: runs
    std::function<int()> probe;
  };
  const Row rows[] = {
      {"meter tool", M::kMeterTool, "Prescan/Scan in Progress", tool},
      {"crop tool", M::kCropTool, "Prescan/Scan in Progress", tool},
      {"hand tool", M::kHandTool, "Prescan/Scan in Progress", tool},
      {"Save Prescan", M::kSavePrescan, "Prescan/Scan in Progress", [&] { return asked; }},
      {"Pano", M::kPano, "Prescan/Scan in Progress", [] { return gPanoControl->PanoMode(); }},
      {"Clean/Park", M::kCleanPark, "Scanning in Progress", opened},
      {"Diagnostics", ID_DIAGNOSTICS, "Scanning in Progress", opened},
      {"Rulers", M::kRulers, nullptr, [&] { return static_cast<int>(view->RulersShown()); }},
      {"Tone Zones", M::kToneZones, nullptr, [&] { return static_cast<int>(view->GetToneZones()); }},
      {"Normalize Histogram", M::kNormalizeHistogram, nullptr, [] { return static_cast<int>(gHistogram->IsZoomOff()); }},
  };
  for (const int state : {kCapturePrescanning, kCaptureScanning}) {
    // By hand, so that every row finds the same capture running:
    // PrefsWindowTest.RefusedWhileAPrescanRuns meets the refusal during a real prescan.
    view->State().SetCaptureState(state);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (state == kCapturePrescanning ? " during a prescan" : " during a scan"));
      const int before = r.probe();
      if (r.id == ID_DIAGNOSTICS) {
        frame->OnNotify({ID_DIAGNOSTICS, 0, ""});
        QCoreApplication::processEvents();
      } else {
        ASSERT_TRUE(menus->Trigger(r.id));
      }
      if (r.refusal) {
        EXPECT_EQ(TakeMessages(), std::vector<std::string>{r.refusal});
        EXPECT_EQ(r.probe(), before);
      } else {
        EXPECT_TRUE(TakeMessages().empty());
        EXPECT_NE(r.probe(), before);
      }
    }
  }
  view->State().SetCaptureState(kCaptureIdle);
  EXPECT_TRUE(dialogs.empty());
}

// The controls off for a camera operation (the dispatcher's bracket, as
// around the File Manager): the items that act on the picture or the camera
// are greyed, the others stay usable (their guards decide), and all come
// back with the controls.  Crop Mask greyed still shows the mask on.
TEST_F(MenuCommandsTest, ItemsGreyedWhileTheControlsAreOff) {
  Start();
  ASSERT_TRUE(menus->Trigger(M::kZoomTo100));  // room to zoom both ways
  ASSERT_EQ(view->GetZoom(), 100.0);
  ASSERT_NO_FATAL_FAILURE(SwitchWithMenu(M::kCropMask, true, [&] { return view->GetCropMask(); }));
  struct Row {
    int id;
    bool enabledWhileOff;
  };
  const Row rows[] = {
      {M::kInsertLeft, false},      {M::kInsertTop, false},          {M::kInsertRight, false},
      {M::kInsertBottom, false},    {M::kZoomIn, false},             {M::kZoomOut, false},
      {M::kDisplayColor, false},    {M::kDisplayRed, false},         {M::kDisplayLuminance, false},
      {M::kCaptureColor, false},    {M::kCaptureBlue, false},        {M::kFileManager, false},
      {M::kSavePrescan, true},      {M::kLoadSettings, true},        {M::kSaveSettings, true},
      {M::kSavePreferences, true},  {M::kAutoSavePreferences, true}, {M::kExportCurve, true},
      {M::kImportCurve, true},      {M::kImageSize, true},           {M::kPreferences, true},
      {M::kToneZones, true},        {M::kGrid, true},                {M::kClearMeter, true},
      {M::kZoomToFit, true},        {M::kZoomTo100, true},           {M::kNormalizeHistogram, true},
      {M::kControlsRight, true},    {M::kControlsBottom, true},      {M::kRulers, true},
      {M::kControlBar, true},       {M::kStatusBar, true},           {M::kPrescan, true},
      {M::kScan, true},             {M::kFocus, true},               {M::kCleanPark, true},
      {M::kAbout, true},            {M::kExit, true},                {M::kZoomTool, true},
  };
  for (const bool off : {true, false}) {
    // The bracket by hand: the File Manager and a capture hold it only while they run.
    if (off) {
      gUIHandler->DisableAllControls();
    } else {
      gUIHandler->EnableAllControls();
    }
    ASSERT_EQ(app->controlsDisabled, off);
    for (const Row& r : rows) EXPECT_EQ(Enabled(r.id), !off || r.enabledWhileOff) << r.id << (off ? " off" : " on");
    for (const int id : {M::kCropMask, M::kToolCropMask}) {
      EXPECT_EQ(Enabled(id), !off) << id;
      EXPECT_TRUE(Checked(id)) << id;
    }
  }
  // Items without a check mark.
  for (const int id : {M::kControlsRight, M::kControlsTop, M::kControlsLeft, M::kControlsBottom,
                       M::kNormalizeHistogram, M::kClearMeter, M::kZoomToFit})
    EXPECT_FALSE(menus->Action(id)->isCheckable()) << id;
}

// Clean/Park is for a camera with an insert that is not the panoramic one;
// the Pano button needs panoramas enabled and a camera other than the
// panoramic one.
TEST_F(MenuCommandsTest, CleanParkAndPanoFollowTheCameraModel) {
  struct Row {
    uint16_t model;
    bool cleanPark;
    bool panoWhenEnabled;
  };
  for (const Row& r : {Row{kModelCedar, true, true}, Row{kModelOrbitrex, false, false}}) {
    SCOPED_TRACE(r.model);
    Start(r.model);
    ASSERT_EQ(gCamera->GetModelType(), r.model);
    EXPECT_EQ(Enabled(M::kCleanPark), r.cleanPark);
    EXPECT_FALSE(Enabled(M::kPano)) << "the built-in preferences leave panoramas off";
    ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
    EXPECT_EQ(Enabled(M::kPano), r.panoWhenEnabled);
    ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(false));
    EXPECT_FALSE(Enabled(M::kPano));
    EndProgram();
  }
}

// The toolbar buttons follow changes made away from the menus and the
// toolbar, once the GUI thread is idle: the control panel's Super switch
// greys the tools, a panorama mode started without the button (by a
// settings file that names it) shows it pressed.
TEST_F(MenuCommandsTest, ToolbarButtonsFollowTheProgramWhenIdle) {
  Start();
  QWidget* super = app->MainControlPanel()->Control(Id::kSuper);
  ASSERT_TRUE(Enabled(M::kMeterTool));
  ASSERT_TRUE(super->isEnabled());
  QTest::mouseClick(super, Qt::LeftButton);
  ASSERT_TRUE(view->IsSuperPrescan());
  Idle();
  for (const int id : {M::kMeterTool, M::kCropTool, M::kZoomTool, M::kHandTool})
    EXPECT_FALSE(menus->Action(id)->isEnabled()) << id;
  QTest::mouseClick(super, Qt::LeftButton);
  ASSERT_FALSE(view->IsSuperPrescan());
  Idle();
  for (const int id : {M::kMeterTool, M::kCropTool, M::kZoomTool, M::kHandTool})
    EXPECT_TRUE(menus->Action(id)->isEnabled()) << id;

  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  Idle();
  QAction* pano = menus->Action(M::kPano);
  EXPECT_TRUE(pano->isEnabled());
  EXPECT_FALSE(pano->isChecked());
  const testsupport::TempDir folder("pelorin-menus-pano");
  ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith((folder.Path() / "scene.kpx").string(),
                                                        "EnablePanoMode true\r\nPanoMode \"On\"\r\n"));
  ASSERT_TRUE(PumpUntil([] { return gPanoControl->PanoMode() == pano::kPanoScene; }));
  Idle();
  EXPECT_TRUE(pano->isChecked());
  // A click on the pressed button ends the mode; it is shown up again.
  QTest::mouseClick(frame->ToolsToolbar()->widgetForAction(pano), Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([] { return gPanoControl->PanoMode() == pano::kPanoOff; }));
  Idle();
  EXPECT_FALSE(pano->isChecked());
  EXPECT_TRUE(TakeMessages().empty());
}

// The panel's Super and View switches, clicked as the user does: the meter
// and crop tools need both off; zoom and hand are greyed only while Super is
// on and View off.
TEST_F(MenuCommandsTest, ToolButtonsFollowTheSuperAndViewSwitches) {
  Start();
  QWidget* super = app->MainControlPanel()->Control(Id::kSuper);
  QWidget* viewSwitch = app->MainControlPanel()->Control(Id::kView);
  struct Row {
    bool super, view;
    bool meterAndCrop, zoomAndHand;
  };
  const Row rows[] = {
      {true, false, false, false},
      {true, true, false, true},
      {false, true, false, true},
      {false, false, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("Super ") + (r.super ? "on" : "off") + ", View " + (r.view ? "on" : "off"));
    if (view->IsSuperPrescan() != r.super) QTest::mouseClick(super, Qt::LeftButton);
    if (view->IsViewSuperPrescan() != r.view) QTest::mouseClick(viewSwitch, Qt::LeftButton);
    ASSERT_EQ(view->IsSuperPrescan(), r.super);
    ASSERT_EQ(view->IsViewSuperPrescan(), r.view);
    EXPECT_EQ(Enabled(M::kMeterTool), r.meterAndCrop);
    EXPECT_EQ(Enabled(M::kCropTool), r.meterAndCrop);
    EXPECT_EQ(Enabled(M::kZoomTool), r.zoomAndHand);
    EXPECT_EQ(Enabled(M::kHandTool), r.zoomAndHand);
  }
}

// Each Insert Direction item chosen from the menu turns the view, and the
// item of that turn alone carries the check mark (Left 270, Top 0, Right 90,
// Bottom 180).
TEST_F(MenuCommandsTest, InsertDirectionItemsCheckTheirTurn) {
  Start();
  const int items[] = {M::kInsertLeft, M::kInsertTop, M::kInsertRight, M::kInsertBottom};
  struct Row {
    int item, rotation;
  };
  for (const Row& r : {Row{M::kInsertTop, 0}, Row{M::kInsertRight, 90}, Row{M::kInsertBottom, 180},
                       Row{M::kInsertLeft, 270}, Row{M::kInsertTop, 0}}) {
    SCOPED_TRACE(r.rotation);
    Shown(r.item)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return view->GetRotation() == r.rotation; }));
    for (const int id : items) EXPECT_EQ(Checked(id), id == r.item) << id;
  }
}

// The keys that other program tests do not press, each reaching its command.
TEST_F(MenuCommandsTest, KeysReachTheirCommands) {
  Start();
  int preferences = 0;
  ScopedModalRunner runner([&](QDialog& d) {
    preferences += dynamic_cast<QVPrefsWindow*>(&d) != nullptr;
    return static_cast<int>(QDialog::Rejected);
  });
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const auto page = [] { return gUIHandler->GetActivePageIndex(); };
  const auto zoom = [&] { return view->GetZoom(); };
  struct Row {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::function<void()> before;  // puts the program where the key shows
    std::function<bool()> done;
  };
  double zoomBefore = 0;
  bool zoomOff = false;
  // Exact zoom levels by hand: the zoom items are the rows under test.
  const auto zoomFrom = [&](double z) {
    return [&, z] {
      view->SetZoom(z, 0, 0);
      zoomBefore = zoom();
    };
  };
  const Row rows[] = {
      {"Image Size", Qt::Key_I, ctrl, [&] { ClickSheetTab(2); }, [&] { return page() == 0; }},
      {"Color Balance", Qt::Key_B, ctrl, [] {}, [&] { return page() == 1; }},
      {"Tone Curve", Qt::Key_G, ctrl, [] {}, [&] { return page() == 2; }},
      {"Focus", Qt::Key_U, ctrl, [] {}, [&] { return page() == 3; }},
      {"Preferences", Qt::Key_Comma, ctrl, [] {}, [&] { return preferences == 1; }},
      // A sample point by hand: there is no prescan to place one on with the meter tool.
      {"Clear Meter", Qt::Key_M, ctrl, [] { gSamplePoints->AddPoint(20, 20); },
       [] { return gSamplePoints->Count() == 0; }},
      {"Zoom In", Qt::Key_Equal, ctrl, zoomFrom(100), [&] { return zoom() > zoomBefore; }},
      {"Zoom Out", Qt::Key_Minus, ctrl, zoomFrom(100), [&] { return zoom() < zoomBefore; }},
      {"Zoom Out, keypad", Qt::Key_Minus, ctrl | Qt::KeypadModifier, zoomFrom(100),
       [&] { return zoom() < zoomBefore; }},
      {"Zoom to 100%", Qt::Key_0, ctrl | Qt::AltModifier, zoomFrom(50), [&] { return zoom() == 100.0; }},
      {"Zoom to Fit", Qt::Key_0, ctrl, zoomFrom(400), [&] { return zoom() < 100.0; }},
      {"Normalize Histogram", Qt::Key_N, ctrl, [&] { zoomOff = gHistogram->IsZoomOff(); },
       [&] { return gHistogram->IsZoomOff() != zoomOff; }},
      // Seen through its refusal: without a prescan it has nothing to save.  The
      // capture state by hand, as in GuardedCommandsRefuseWhileACaptureRuns.
      {"Save Prescan", Qt::Key_S, ctrl, [&] { view->State().SetCaptureState(kCapturePrescanning); },
       [&] { return messages.Texts() == std::vector<std::string>{"Prescan/Scan in Progress"}; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.before();
    ASSERT_FALSE(r.done());
    Key(r.key, r.mods);
    EXPECT_TRUE(r.done());
  }
  view->State().SetCaptureState(kCaptureIdle);
}

// A capture channel from the Camera menu: the camera captures it, the
// panel's channel combo shows it, the view shows that channel, and the item
// carries the check mark.
TEST_F(MenuCommandsTest, CaptureChannelItems) {
  Start();
  auto* combo = qobject_cast<QComboBox*>(app->MainControlPanel()->Control(Id::kChannelCombo));
  ASSERT_NE(combo, nullptr);
  struct Row {
    int id;
    int channel;
    const char* comboText;
    int displayMode;
  };
  const Row rows[] = {
      {M::kCaptureBlue, 3, "Blue", kDisplayBlue},
      {M::kCaptureGreen, 2, "Green", kDisplayGreen},
      {M::kCaptureRed, 1, "Red", kDisplayRed},
      {M::kCaptureColor, 0, "RGB", kDisplayColor},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.comboText);
    ASSERT_TRUE(menus->Trigger(r.id));
    EXPECT_EQ(gCamera->GetCaptureChannel(), r.channel);
    EXPECT_EQ(app->captureChannel, r.channel);
    EXPECT_EQ(combo->currentText().toStdString(), r.comboText);
    EXPECT_EQ(view->GetDisplayMode(), r.displayMode);
    for (int id = M::kCaptureColor; id <= M::kCaptureBlue; ++id) EXPECT_EQ(Checked(id), id == r.id) << id;
  }
}

// Load and Save Settings open the file dialogs the user works with: "kpx"
// files, the old ".pre" files for loading, and an existing file is replaced
// on saving without a question.
TEST_F(MenuCommandsTest, SettingsFileDialogs) {
  Start();
  ASSERT_FALSE(GetSettingsFileDialogHooks().choosePath);
  struct Row {
    int id;
    QFileDialog::AcceptMode mode;
    QFileDialog::FileMode fileMode;
    QStringList filters;
  };
  const Row rows[] = {
      {M::kLoadSettings, QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
       {"Pelorin Prefs (*.kpx)", "Old Pref Files (*.pre)", "All Files (*)"}},
      {M::kSaveSettings, QFileDialog::AcceptSave, QFileDialog::AnyFile,
       {"Pelorin Pref Files (*.kpx)", "All Files (*)"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    bool seen = false;
    // The dialog runs modally: looked at, then cancelled, from inside.
    std::function<void()> look = [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        QTimer::singleShot(10, look);
        return;
      }
      seen = true;
      EXPECT_EQ(dialog->acceptMode(), r.mode);
      EXPECT_EQ(dialog->fileMode(), r.fileMode);
      EXPECT_EQ(dialog->defaultSuffix(), "kpx");
      EXPECT_EQ(dialog->nameFilters(), r.filters);
      if (r.mode == QFileDialog::AcceptSave) {
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      }
      dialog->reject();
    };
    QTimer::singleShot(0, look);
    ASSERT_TRUE(menus->Trigger(r.id));
    EXPECT_TRUE(seen);
  }
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace

// The Pano page in the running program on the simulated camera: its tabs
// start the modes when the user chooses them (and only then), the Orbitrex
// stage keeps Scene, the jog buttons turn the stage while held, the fields
// go to the turntable controller and its read-outs come back, and the
// settings dialog's Calibrate and OK reach the controller.  (An Object series
// set up on the page is scanned in pano_app_test.)
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/dialogs/PanoSettingsDialog.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/pages/CTabControls.h"
#include "app/pages/PanoPage.h"
#include "app/panel/CustomControls.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "simulator/StageCommands.h"
#include "tests/app/PanoProgram.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/SleepByWaiting.h"
#include "tests/support/qt/FieldKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/TabClick.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

using Id = QVUIHandler::PanelId;
using testsupport::PumpFor;
using testsupport::PumpUntil;

// The program's clock as a test holds and steps it (a HoldableClock), which
// also tells when the stage worker's sleep or wait under way ends.
class StageWatchingClock final : public platform::Clock {
 public:
  explicit StageWatchingClock(double factor) : base_(factor) {}
  testsupport::HoldableClock& Base() { return base_; }
  uint64_t NowMs() override { return base_.NowMs(); }
  void SleepMs(uint32_t ms) override { testsupport::SleepByWaiting(*this, ms); }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    if (testsupport::HeldCommand::CurrentThreadName() != "stage") return base_.WaitUntil(cv, lk, deadlineMs, pred);
    {
      std::lock_guard own(mutex_);
      stageWaits_.insert(deadlineMs);
    }
    const bool done = base_.WaitUntil(cv, lk, deadlineMs, pred);
    std::lock_guard own(mutex_);
    stageWaits_.erase(stageWaits_.find(deadlineMs));
    return done;
  }
  std::optional<uint64_t> StageDeadline() {
    std::lock_guard own(mutex_);
    return stageWaits_.empty() ? std::nullopt : std::optional<uint64_t>(*stageWaits_.begin());
  }

 private:
  testsupport::HoldableClock base_;
  std::mutex mutex_;
  std::multiset<uint64_t> stageWaits_;
};

class PanoPageTest : public testsupport::PanoProgramTest {
 protected:
  void SetUp() override {
    PanoProgramTest::SetUp();
    if (HasFatalFailure()) return;
    sheet = app->TabPanel()->Sheet();
    page = sheet->PanoPage();
    ASSERT_NE(page, nullptr);
  }

  // A click on a tab as the user makes it; the stage commands of the mode
  // it starts (sent on the stage worker) are done when it returns.
  void ClickTab(int index) {
    ASSERT_TRUE(testsupport::ClickOnTab(page->Tabs()->tabBar(), index));
    PumpFor(20);
    EXPECT_TRUE(StageWorkDone());
  }
  // A field typed and entered; then as ClickTab.
  void Commit(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(StageWorkDone());
  }
  // The Scene mode as the user starts it: "Enable Pano Mode" in the
  // Preferences, then the tools toolbar's Panorama button.
  void StartScene() {
    ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
    ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
    ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
    ASSERT_TRUE(StageWorkDone());
  }
  // The Rollout or Object mode: Scene, then its tab.
  void StartFromTab(int index, int mode) {
    ASSERT_NO_FATAL_FAILURE(StartScene());
    ClickTab(index);
    ASSERT_EQ(gPanoControl->PanoMode(), mode);
  }
  // The Object mode with `frames` images typed on its tab.
  void StartObject(int frames) {
    ASSERT_NO_FATAL_FAILURE(StartFromTab(2, pano::kPanoObject));
    Commit(page->Object()->images, QString::number(frames));
    ASSERT_EQ(gPanoControl->GetFrameCount(), frames);
  }
  // The Pano settings as the user changes them: Edit > Preferences, its Pano
  // Settings button, `edit` on the dialog and its OK, then the Preferences'
  // OK.
  void ChangePanoSettings(const std::function<void(PanoSettingsDialog&)>& edit) {
    bool ran = false;
    ASSERT_NO_FATAL_FAILURE(testsupport::ChangePreferences([&](QVPrefsWindow& prefs) {
      // The Pano settings dialog runs its own loop: it is answered from there.
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<PanoSettingsDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return;
        poll.stop();
        ran = true;
        edit(*dialog);
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
      });
      poll.start(5);
      QTest::mouseClick(prefs.Button("PanoSettings"), Qt::LeftButton);
      poll.stop();
    }));
    ASSERT_TRUE(ran) << "the Pano settings dialog did not open";
  }
  // The program ended and started again on a camera of model `model` (on
  // the test's own clock when given).
  void RestartOnCamera(uint16_t model, platform::Clock* clock = nullptr) {
    ASSERT_NO_FATAL_FAILURE(StartOnCamera(model, "pano-page", clock));
    sheet = app->TabPanel()->Sheet();
    page = sheet->PanoPage();
    ASSERT_NE(page, nullptr);
  }
  bool StageWorkDone() {
    return PumpUntil([] { return !IsStageWorkRunning(); }) && (PumpFor(20), !IsStageWorkRunning());
  }
  // The program restarted on `watched` (held by the test from here on) and in
  // the Object mode, where no position marker follows the stage (its
  // readings would wait for the camera lock too).
  void RestartInObjectModeOn(StageWatchingClock* watched) {
    ASSERT_NO_FATAL_FAILURE(RestartOnCamera(testsupport::SimulatedCamera::Options{}.modelCode, watched));
    ASSERT_NO_FATAL_FAILURE(StartFromTab(2, pano::kPanoObject));
  }
  // With the program's clock held: `press` while the panel's poll is held at
  // the insert in its exchange, then the clock moved on to the end of each
  // wait of the stage worker in turn (the poll's pass, the camera lock) for
  // `holdMs` of it, or until the stage work has ended, `eachWait` run while
  // the worker waits; then the poll and the clock go on.
  void WhileThePollHoldsTheCamera(StageWatchingClock* watched, const std::function<void()>& press,
                                  uint64_t holdMs = 10000, const std::function<void()>& eachWait = {}) {
    testsupport::HoldableClock* clock = &watched->Base();
    testsupport::HeldCommand poll(camera->Insert(), "status poll");
    ASSERT_TRUE(PumpUntil([&] { return poll.Held(); }));
    clock->Hold();
    const uint64_t until = clock->NowMs() + holdMs;
    press();
    while (clock->NowMs() < until) {
      std::optional<uint64_t> next;
      ASSERT_TRUE(PumpUntil([&] {
        next = watched->StageDeadline();
        return (next && *next > clock->NowMs()) || !IsStageWorkRunning();
      }));
      if (!next || *next <= clock->NowMs()) break;  // the stage work has ended
      if (eachWait) eachWait();
      clock->AdvanceTo(*next);
    }
    poll.Release();
    clock->Release();
  }
  std::vector<std::string> StageCommands() {
    std::vector<std::string> out;
    for (const std::string& c : camera->Insert().CommandsReceived())
      if (c.rfind("CM", 0) == 0 || c.rfind("MD", 0) == 0 || c.rfind("MS", 0) == 0) out.push_back(c);
    return out;
  }

  CTabCtrlSheet* sheet = nullptr;
  PPPano* page = nullptr;
};

TEST_F(PanoPageTest, TheSeamIsInstalledAndTheReadoutsReachThePage) {
  bool installed = false;
  for (const SeamEntry& e : ListSeams())
    if (e.name.rfind("PanoPage", 0) == 0) installed = e.installed && e.pendingFor.empty();
  EXPECT_TRUE(installed);
  EXPECT_EQ(PanelIconId(page->JogButton(PPPano::kUpFast)), 242);
  EXPECT_EQ(PanelIconId(page->JogButton(PPPano::kDown)), 245);

  ASSERT_NO_FATAL_FAILURE(StartScene());
  PumpFor(20);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kPanoPage);  // the page stays: a mode is on
  EXPECT_EQ(page->Tabs()->currentIndex(), 0);
  EXPECT_EQ(page->Scene()->focalLength->text(), QString::asprintf("%4.2f", gPanoControl->FocalLength()));
  EXPECT_EQ(page->Scene()->previewExtent->text(), QString::asprintf("%5.2f", gPanoControl->Extent()));
  EXPECT_TRUE(page->Scene()->previewAngle->text().endsWith(QStringLiteral(" deg")));
  EXPECT_TRUE(page->Scene()->aspectRatio->text().endsWith(QStringLiteral(" : 1")));
  // The pixel dimensions of the size model also go to the Scene page in a
  // rotating mode; a prescan's geometry to Preview Dimensions.
  gSize->Update();
  PumpFor(20);
  EXPECT_TRUE(page->Scene()->pixelDimensions->text().contains(QStringLiteral(" h x ")))
      << page->Scene()->pixelDimensions->text().toStdString();
  gUIHandler->ShowPreviewDimensions(1200, 345);
  PumpFor(20);
  EXPECT_EQ(page->Scene()->previewDimensions->text(), QStringLiteral("1200 pixels x 345 lines"));
  testsupport::SaveScreen(app->TabPanel(), QStringLiteral("pano-page-scene.png"));

  // The page following the controller's own entries (ObjectFieldCorrections
  // reaches Object through its tab and the typed Images).
  gPanoControl->StartObjectMode();
  gPanoControl->ApplyFrameCount(8);
  PumpFor(20);
  EXPECT_EQ(page->Tabs()->currentIndex(), 2);
  EXPECT_EQ(page->Object()->images->text(), QStringLiteral("8"));
  EXPECT_EQ(page->Object()->from->text(), QStringLiteral("1"));
  EXPECT_EQ(page->Object()->to->text(), QStringLiteral("8"));
  EXPECT_EQ(page->Object()->degreesPerImage->text(), QStringLiteral("45.00"));
  testsupport::SaveScreen(app->TabPanel(), QStringLiteral("pano-page-object.png"));

  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));  // the pressed button ends the mode
  PumpFor(20);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kSizePage);
}

TEST_F(PanoPageTest, UserTabChoiceStartsItsModeAndProgrammaticSelectionNone) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  ClickTab(1);
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoRollout);
  testsupport::SaveScreen(app->TabPanel(), QStringLiteral("pano-page-rollout.png"));
  ClickTab(2);
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoObject);
  ClickTab(0);
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  for (int index : {1, 2, 0, 2}) {
    EXPECT_TRUE(page->Tabs()->SetActiveSSLPage(index));
    EXPECT_EQ(page->Tabs()->currentIndex(), index);
    EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene) << index;
  }
  EXPECT_FALSE(page->Tabs()->SetActiveSSLPage(3));
  // While a capture blocks the switching, a click changes nothing.
  page->Tabs()->SetActiveSSLPage(0);
  page->Tabs()->EnableSwitching(false);
  ClickTab(1);
  EXPECT_EQ(page->Tabs()->currentIndex(), 0);
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
}

// Around a camera operation in a rotating mode the tabs, the stage buttons
// and the Scene and Rollout fields are off; in the Object mode they stay.
TEST_F(PanoPageTest, CameraOperationsInRotatingModesHoldThePanoControls) {
  for (const bool rotating : {true, false}) {
    SCOPED_TRACE(rotating);
    if (rotating) {
      ASSERT_NO_FATAL_FAILURE(StartFromTab(1, pano::kPanoRollout));
    } else {
      ClickTab(2);
      ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoObject);
    }
    PumpFor(20);
    const std::vector<QWidget*> held{page->JogButton(PPPano::kUp),  page->JogButton(PPPano::kDownFast),
                                     page->ReturnButton(),          page->MoreRoomButton(),
                                     page->Scene()->focalLength,    page->Scene()->previewExtent,
                                     page->Rollout()->crop,         page->Rollout()->square,
                                     page->Rollout()->objectHeight, page->Rollout()->objectDiameter,
                                     page->Rollout()->previewExtent};
    // The handler's switch that a capture's start and end throw, by hand: the
    // page is tested against it, and a real capture holds it only while it runs.
    gUIHandler->DisableAllControls();
    EXPECT_EQ(page->Tabs()->SwitchingEnabled(), !rotating);
    for (QWidget* w : held) EXPECT_EQ(w->isEnabled(), !rotating) << w->metaObject()->className();
    gUIHandler->EnableAllControls();
    EXPECT_TRUE(page->Tabs()->SwitchingEnabled());
    for (QWidget* w : held) EXPECT_TRUE(w->isEnabled());
  }
}

// The panoramic camera is its own stage: the program starts on it in Scene.
TEST_F(PanoPageTest, OrbitrexStageReturnsEveryOtherTabToScene) {
  ASSERT_NO_FATAL_FAILURE(RestartOnCamera(kModelOrbitrex));
  ASSERT_EQ(gPanoControl->GetStageType(), pano::kOrbitrexStage);
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  ASSERT_TRUE(StageWorkDone());
  for (int index : {1, 2}) {
    ClickTab(index);
    EXPECT_EQ(page->Tabs()->currentIndex(), 0) << index;
    EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene) << index;
  }
}

TEST_F(PanoPageTest, ObjectFieldCorrections) {
  ASSERT_NO_FATAL_FAILURE(StartObject(10));
  PanoObjectPage* object = page->Object();
  struct Step {
    QLineEdit* PanoObjectPage::*field;
    const char* typed;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* from;
    const char* to;
    int first, last, frames;
  } cases[] = {
      {"From 0 becomes 1", {{&PanoObjectPage::from, "0"}}, "1", "10", 1, 10, 10},
      {"From without a number", {{&PanoObjectPage::from, "x"}}, "1", "10", 1, 10, 10},
      {"From above the frames", {{&PanoObjectPage::from, "15"}}, "10", "10", 10, 10, 10},
      {"From inside", {{&PanoObjectPage::from, "3"}}, "3", "10", 3, 10, 10},
      {"To below From", {{&PanoObjectPage::from, "5"}, {&PanoObjectPage::to, "3"}}, "5", "5", 5, 5, 10},
      {"To above the frames", {{&PanoObjectPage::to, "20"}}, "1", "10", 1, 10, 10},
      {"From above To raises To", {{&PanoObjectPage::to, "4"}, {&PanoObjectPage::from, "7"}}, "7", "7", 7, 7, 10},
      {"Images resets the range", {{&PanoObjectPage::from, "3"}, {&PanoObjectPage::images, "6"}}, "1", "6", 1, 6, 6},
      {"Images 0 counts one", {{&PanoObjectPage::images, "0"}}, "1", "1", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case from all of 10 images: All, and 10 typed in Images.
    testsupport::ClickOnItsMark(object->all);
    Commit(object->images, QStringLiteral("10"));
    ASSERT_FALSE(gPanoControl->RangeFrom());
    ASSERT_EQ(gPanoControl->GetFrameCount(), 10);
    ASSERT_EQ(gPanoControl->FirstImage(), 1);
    ASSERT_EQ(gPanoControl->LastImage(), 10);
    for (const Step& s : c.steps) Commit(object->*s.field, QString::fromLatin1(s.typed));
    EXPECT_EQ(object->from->text(), QString::fromLatin1(c.from));
    EXPECT_EQ(object->to->text(), QString::fromLatin1(c.to));
    EXPECT_EQ(gPanoControl->FirstImage(), c.first);
    EXPECT_EQ(gPanoControl->LastImage(), c.last);
    EXPECT_EQ(gPanoControl->GetFrameCount(), c.frames);
  }
  // Typing in Images shows the range before the field is left.
  Commit(object->images, QStringLiteral("10"));
  ASSERT_EQ(gPanoControl->GetFrameCount(), 10);
  object->images->setFocus();
  object->images->selectAll();
  QTest::keyClicks(object->images, QStringLiteral("24"));
  EXPECT_EQ(object->from->text(), QStringLiteral("1"));
  EXPECT_EQ(object->to->text(), QStringLiteral("24"));
  EXPECT_EQ(gPanoControl->GetFrameCount(), 10);
  // The radios set the controller's range flag.
  object->fromRadio->click();
  EXPECT_TRUE(gPanoControl->RangeFrom());
  object->all->click();
  EXPECT_FALSE(gPanoControl->RangeFrom());
  Commit(object->degrees, QStringLiteral("180"));
  EXPECT_EQ(gPanoControl->TotalAngle(), 180.0);
}

TEST_F(PanoPageTest, SceneAndRolloutFieldsGoToTheControllerWhichCorrectsThem) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  Commit(page->Scene()->focalLength, QStringLiteral("150"));
  EXPECT_EQ(gPanoControl->FocalLength(), 150.0);
  // A blank field becomes 0 and is corrected to the least focal length.
  Commit(page->Scene()->focalLength, QString());
  PumpFor(10);
  EXPECT_EQ(gPanoControl->FocalLength(), pano::kFocalLengthMin);
  EXPECT_EQ(page->Scene()->focalLength->text(), QString::asprintf("%4.2f", pano::kFocalLengthMin));
  Commit(page->Scene()->previewExtent, QStringLiteral("45"));
  EXPECT_EQ(gPanoControl->Extent(), 45.0);

  ClickTab(1);
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoRollout);
  Commit(page->Rollout()->objectHeight, QStringLiteral("120"));
  EXPECT_EQ(gPanoControl->RolloutHeight(), 120.0);
  Commit(page->Rollout()->objectDiameter, QStringLiteral("80"));
  EXPECT_EQ(gPanoControl->RolloutDiameter(), 80.0);
  PumpFor(10);
  EXPECT_EQ(page->Rollout()->circumference->text(),
            QString::asprintf("%5.2f", gPanoControl->Extent() / 360.0 * 80.0 * 3.141592654));
  EXPECT_EQ(page->Rollout()->pixelDimensions->text(), QStringLiteral("1200 x 1600"));
}

// Each jog button sends its move while it is held and the stop when released.
TEST_F(PanoPageTest, JogPressAndReleaseInTheInsertsCommandLog) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  const pano::StageProfile& p = gPanoControl->Profile();
  // Up turns towards the minimum, except with the insert From Right (code 3).
  struct Case {
    int insert;
    int id;
    const char* speed;
    uint16_t target;
  } cases[] = {{1, PPPano::kUp, "MS0008", p.minimum},   {1, PPPano::kUpFast, "MS0001", p.minimum},
               {1, PPPano::kDown, "MS0008", p.maximum}, {1, PPPano::kDownFast, "MS0001", p.maximum},
               {3, PPPano::kUp, "MS0008", p.maximum},   {3, PPPano::kDownFast, "MS0001", p.minimum}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SCOPED_TRACE(c.insert);
    // The insert's direction from the Insert menu (Left, Top, Right, Bottom).
    ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kInsertLeft + c.insert - 1));
    ASSERT_EQ(gSize->GetInsertRotation(), c.insert);
    ASSERT_TRUE(StageWorkDone());
    camera->Insert().ClearLog();
    StartStopButton* button = page->JogButton(c.id);
    QTest::mousePress(button, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] {
      const auto s = StageCommands();
      return std::find(s.begin(), s.end(), "CMG") != s.end();
    }));
    ASSERT_TRUE(StageWorkDone());
    PumpFor(30);
    {
      const auto s = StageCommands();
      EXPECT_EQ(std::count(s.begin(), s.end(), "CMS"), 0);  // still turning while held
    }
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] {
      const auto s = StageCommands();
      return std::find(s.begin(), s.end(), "CMS") != s.end();
    }));
    ASSERT_TRUE(StageWorkDone());
    char target[16];
    std::snprintf(target, sizeof target, "MD%.4X", c.target);
    const std::vector<std::string> expected{c.speed, target, "CMG", "CMS"};
    EXPECT_EQ(StageCommands(), expected);
  }
  EXPECT_TRUE(messages.Texts().empty());
}

// Jogs while no thread can be started (the system's threads or memory run
// out): the stage does not turn and the user is told once for them all,
// though each release's stop is asked for again until it goes; the stops go
// once threads can be had, and the next jog turns the stage.  (No events are
// run meanwhile: Qt paints with threads of its own.)
TEST_F(PanoPageTest, JogsWithoutAThreadAreToldOnceAndTheirStopsGoLater) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  camera->Insert().ClearLog();
  StartStopButton* button = page->JogButton(PPPano::kUp);
  const auto count = [&](const char* c) {
    const auto s = StageCommands();
    return std::count(s.begin(), s.end(), c);
  };
  {
    testsupport::QtNoNewThreads none;
    ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
    for (int i = 0; i < 2; ++i) {
      QTest::mousePress(button, Qt::LeftButton);
      QTest::mouseRelease(button, Qt::LeftButton);
    }
  }
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kOutOfMemoryText});
  ASSERT_TRUE(PumpUntil([&] { return count("CMS") == 2; }));
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(count("CMG"), 0);
  EXPECT_EQ(messages.Texts().size(), 1u);

  QTest::mousePress(button, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return count("CMG") == 1; }));
  QTest::mouseRelease(button, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return count("CMS") == 3; }));
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(messages.Texts().size(), 1u);
}

// A release that comes while the press's move is still being sent (the
// controls are off meanwhile) stops the stage once the move has gone.
TEST_F(PanoPageTest, QuickReleaseStillStopsTheStage) {
  ASSERT_NO_FATAL_FAILURE(StartScene());
  camera->Insert().ClearLog();
  StartStopButton* button = page->JogButton(PPPano::kUp);
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] {
    const auto s = StageCommands();
    return std::find(s.begin(), s.end(), "CMS") != s.end();
  }));
  ASSERT_TRUE(StageWorkDone());
  const auto s = StageCommands();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2], "CMG");
  EXPECT_EQ(s[3], "CMS");
}

// A release while another exchange (the panel's poll, here held at the
// insert) keeps the camera lock past the stop's wait for it: the stop goes
// once that exchange is over.  The program's clock stands still while the
// poll is held; the test moves it on to the end of each wait of the stage
// worker in turn (the poll's pass, the camera lock), for ten seconds of it.
TEST_F(PanoPageTest, AReleaseWhileAnotherExchangeHoldsTheCameraLockStopsTheStageAfterIt) {
  // Program threads may still read it after the test: kept for the process.
  static auto* const watched = new StageWatchingClock(50.0);
  ASSERT_NO_FATAL_FAILURE(RestartInObjectModeOn(watched));
  StartStopButton* button = page->JogButton(PPPano::kUp);
  QTest::mousePress(button, Qt::LeftButton);
  ASSERT_TRUE(StageWorkDone());
  ASSERT_FALSE(StageCommands().empty());
  ASSERT_EQ(StageCommands().back(), "CMG");
  camera->Insert().ClearLog();
  ASSERT_NO_FATAL_FAILURE(WhileThePollHoldsTheCamera(watched, [&] { QTest::mouseRelease(button, Qt::LeftButton); }));
  ASSERT_TRUE(StageWorkDone());
  const auto commands = camera->Insert().CommandsReceived();
  const auto poll = std::find(commands.begin(), commands.end(), std::string("CS"));
  const auto stop = std::find(commands.begin(), commands.end(), std::string("CMS"));
  ASSERT_NE(stop, commands.end()) << "the stop was dropped";
  EXPECT_LT(poll, stop);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), std::string("CMS")), 1);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

// A jog pressed while another exchange (the panel's poll, held at the
// insert) keeps the camera lock: the wait cursor shows all the while; once
// that exchange is over the jog's commands go, all of them and in order, and
// its release stops the stage.  Held past the minute a command waits, the jog
// sends none of them and says so.
TEST_F(PanoPageTest, AJogPressedWhileAnotherExchangeHoldsTheCameraLockGoesWholeAfterIt) {
  struct Case {
    const char* name;
    uint64_t holdMs;
    bool sent;
  } cases[] = {{"ten seconds", 10000, true}, {"past the minute", kCameraLockPatienceMs + 10000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Program threads may still read it after the test: kept for the process.
    auto* const watched = new StageWatchingClock(50.0);
    ASSERT_NO_FATAL_FAILURE(RestartInObjectModeOn(watched));
    ASSERT_TRUE(StageWorkDone());
    camera->Insert().ClearLog();
    messages.Clear();
    StartStopButton* button = page->JogButton(PPPano::kUp);
    int unshown = 0;
    ASSERT_NO_FATAL_FAILURE(WhileThePollHoldsTheCamera(
        watched, [&] { QTest::mousePress(button, Qt::LeftButton); }, c.holdMs,
        [&] {
          ASSERT_TRUE(testsupport::PumpHandedOverCalls());
          const QCursor* shown = QApplication::overrideCursor();
          unshown += !shown || shown->shape() != Qt::WaitCursor;
        }));
    EXPECT_EQ(unshown, 0) << "waits with nothing to show for them";
    ASSERT_TRUE(StageWorkDone());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
    const pano::StageProfile& p = gPanoControl->Profile();
    char rates[2][16];
    std::snprintf(rates[0], sizeof rates[0], "MA%.4X", p.acceleration);
    std::snprintf(rates[1], sizeof rates[1], "MR%.4X", p.cruiseRate);
    char target[16];
    std::snprintf(target, sizeof target, "MD%.4X", p.minimum);
    // The poll's query, then the whole jog or nothing of it (the polls that
    // came after it aside, and those that took the freed camera first).
    std::vector<std::string> expected{"CS"};
    if (c.sent) expected.insert(expected.end(), {"MS0008", rates[0], rates[1], target, "CMG"});
    std::vector<std::string> received = camera->Insert().CommandsReceived();
    while (received.size() > 1 && received.back() == "CS") received.pop_back();
    while (received.size() > 1 && received[0] == "CS" && received[1] == "CS") received.erase(received.begin());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(messages.Texts(),
              c.sent ? std::vector<std::string>{} : std::vector<std::string>{QVPanoControl::kNoResponseText});
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(StageWorkDone());
    EXPECT_EQ(StageCommands().back(), "CMS");
  }
}

// A release that cannot reach the camera (it has gone) says so.
TEST_F(PanoPageTest, AReleaseThatCannotReachTheCameraSaysSo) {
  ASSERT_NO_FATAL_FAILURE(StartFromTab(2, pano::kPanoObject));
  StartStopButton* button = page->JogButton(PPPano::kUp);
  QTest::mousePress(button, Qt::LeftButton);
  ASSERT_TRUE(StageWorkDone());
  camera->Insert().ClearLog();
  camera->Unplug();
  QTest::mouseRelease(button, Qt::LeftButton);
  ASSERT_TRUE(StageWorkDone());
  const auto texts = messages.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::string(QVPanoControl::kStopFailedText)), texts.end())
      << (texts.empty() ? std::string("no message") : texts.back());
  const auto s = StageCommands();
  EXPECT_EQ(std::count(s.begin(), s.end(), "CMS"), 0);
}

TEST_F(PanoPageTest, ReturnGoesToTheSweepStartOrTheCentre) {
  struct Case {
    int mode;
  } cases[] = {{pano::kPanoScene}, {pano::kPanoObject}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    if (c.mode == pano::kPanoScene)
      ASSERT_NO_FATAL_FAILURE(StartScene());
    else
      ASSERT_NO_FATAL_FAILURE(StartFromTab(2, pano::kPanoObject));
    PumpFor(20);
    QTest::mousePress(page->JogButton(PPPano::kDownFast), Qt::LeftButton);
    ASSERT_TRUE(StageWorkDone());
    PumpFor(200);
    QTest::mouseRelease(page->JogButton(PPPano::kDownFast), Qt::LeftButton);
    PumpFor(20);
    ASSERT_TRUE(StageWorkDone());
    page->ReturnButton()->click();
    ASSERT_TRUE(StageWorkDone());
    const int32_t expected =
        c.mode == pano::kPanoScene ? gPanoControl->StartPosition() : gPanoControl->Profile().centre;
    EXPECT_EQ(Counter(), expected);
    ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));  // the mode ends
    ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  }
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PanoPageTest, TheToolbarsPanoramaCommandTogglesTheSceneMode) {
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPano));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPano));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(false));
  EXPECT_FALSE(gMenuCommands->Trigger(MenuCommands::kPano));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
}

// The mode starts and the Scene fields align the stage counter through the
// stage worker: no camera command leaves from the GUI thread, and the page,
// the mode and the counter come out as the user expects them.
TEST_F(PanoPageTest, ModeStartsAndSceneFieldsSendNoCameraCommandFromTheGuiThread) {
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_TRUE(StageWorkDone());
  struct Watch {
    std::atomic<bool> on{true};
    std::atomic<int> fromGui{0};
  };
  auto watch = std::make_shared<Watch>();
  // Runs as each command arrives, on the thread that sends it.
  camera->Insert().AddClockHook([watch](sim::CameraState&, uint64_t) {
    if (watch->on.load() && platform::IsGuiThread()) ++watch->fromGui;
    return false;
  });
  // Reads the insert's state (which runs the hook on this thread) unwatched.
  const auto counter = [&] {
    watch->on.store(false);
    const uint16_t value = Counter();
    watch->on.store(true);
    return int32_t{value};
  };
  const auto counts = [&](const char* command) {
    const auto s = StageCommands();
    return std::count(s.begin(), s.end(), std::string(command));
  };
  camera->Insert().ClearLog();
  const pano::StageProfile& profile = gPanoControl->Profile();

  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPano));  // Scene
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kPanoPage);
  EXPECT_EQ(page->Tabs()->currentIndex(), 0);
  EXPECT_EQ(counter(), std::min<int32_t>(gPanoControl->StartPosition(), profile.maximum));
  EXPECT_EQ(gPanoControl->SweepSteps(), pano::ExtentSteps(profile, gPanoControl->Extent()));
  EXPECT_EQ(counts("CMP"), 1);

  ClickTab(1);
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoRollout);
  ClickTab(2);
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoObject);
  EXPECT_EQ(page->Tabs()->currentIndex(), 2);
  ClickTab(0);  // Scene again: the sweep starts afresh
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  // Rollout aligned the counter to its sweep, Scene set it afresh.
  const int cmpBefore = static_cast<int>(counts("CMP"));
  EXPECT_EQ(cmpBefore, 3);

  // A wider sweep moves the counter's start with it; the read-outs follow.
  Commit(page->Scene()->previewExtent, QStringLiteral("45"));
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->Extent(), 45.0);
  EXPECT_EQ(counts("CMP"), cmpBefore + 1);
  EXPECT_EQ(counter(), gPanoControl->StartPosition());
  EXPECT_EQ(gPanoControl->SweepSteps(), pano::ExtentSteps(profile, 45.0));
  EXPECT_EQ(page->Scene()->scanExtent->text(),
            QString::asprintf("%4.2f", gPanoControl->CropLinesSteps() / gPanoControl->StepsPerDegree()));
  Commit(page->Scene()->focalLength, QStringLiteral("150"));
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->FocalLength(), 150.0);
  EXPECT_EQ(counts("CMP"), cmpBefore + 2);
  EXPECT_EQ(counter(), gPanoControl->StartPosition());  // the same sweep: the counter stays
  EXPECT_EQ(page->Scene()->previewAngle->text(),
            QString::asprintf("%4.2f deg", pano::PreviewAngle(150.0)));

  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPano));  // off: the carriage again
  ASSERT_TRUE(StageWorkDone());
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  EXPECT_EQ(sheet->currentIndex(), QVPropertyPage::kSizePage);
  const auto s = StageCommands();
  EXPECT_EQ(s.empty() ? std::string() : s.back(), "CMX00");
  watch->on.store(false);
  EXPECT_EQ(watch->fromGui.load(), 0);
  EXPECT_TRUE(messages.Texts().empty());
}

// The controller's exchanges leave the controls as they are, and a capture
// asked for meanwhile waits for them: with the stage worker held at the first
// command of a Scene start, the buttons, the tabs and the poll stay on; a
// scan asked for then starts once the counter has been set.
TEST_F(PanoPageTest, StageExchangesLeaveTheControlsOnAndACaptureWaitsForThem) {
  ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
  ASSERT_TRUE(StageWorkDone());
  // The stage worker's first command waits at the insert until the test lets
  // it go; the program's clock stands still meanwhile, so the capture's wait
  // for the exchanges cannot run out however long the hold takes.
  testsupport::HeldCommand hold(camera->Insert(), "stage", testsupport::HeldCommand::kStopClock);
  camera->Insert().ClearLog();
  // The Panorama button, clicked without waiting for the stage work it starts.
  testsupport::LetTheGuiIdle();
  QWidget* panorama = testsupport::PanoramaButton(*app);
  ASSERT_NE(panorama, nullptr);
  ASSERT_TRUE(panorama->isEnabled());
  QTest::mouseClick(panorama, Qt::LeftButton);
  ASSERT_TRUE(PumpUntil([&] { return hold.Held(); }));
  EXPECT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  PumpFor(50);
  EXPECT_TRUE(ScanButtonEnabled());
  EXPECT_TRUE(page->Tabs()->SwitchingEnabled());
  EXPECT_TRUE(page->JogButton(PPPano::kUp)->isEnabled());
  EXPECT_TRUE(panel->IsPollActive());
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  PumpFor(50);
  hold.Release();
  ASSERT_TRUE(PumpUntil([&] { return StoredImages() >= 1 && Idle(); }));
  // The counter was set before the scan's move to the start was sent.
  const auto s = StageCommands();
  const auto setAt = std::find(s.begin(), s.end(), std::string("CMP"));
  const auto moveAt = std::find_if(s.begin(), s.end(), [](const std::string& c) { return c.rfind("MS", 0) == 0; });
  ASSERT_NE(setAt, s.end());
  EXPECT_LT(setAt, moveAt);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

TEST_F(PanoPageTest, CalibrateRunsOnTheStageWorkerWithTheButtonsOff) {
  // Outside the panorama modes nothing happens.
  {
    PanoSettingsDialog d(gCameraSetting->StageType, gCameraSetting->MotorParams);
    EXPECT_FALSE(d.CalibrateButton()->isEnabled());
  }
  ASSERT_NO_FATAL_FAILURE(StartScene());
  // The dialog on its own, as the Preferences' Pano Settings button makes it
  // (ChooseStage and OkOnTheDialog... open it through that button).
  PanoSettingsDialog d(gCameraSetting->StageType, gCameraSetting->MotorParams);
  d.show();
  ASSERT_TRUE(d.CalibrateButton()->isEnabled());
  camera->Insert().ClearLog();
  d.CalibrateButton()->click();
  EXPECT_FALSE(d.OkButton()->isEnabled());
  EXPECT_FALSE(d.CancelButton()->isEnabled());
  d.reject();  // the close box waits
  EXPECT_TRUE(d.isVisible());
  ASSERT_TRUE(PumpUntil([&] { return d.OkButton()->isEnabled(); }));
  EXPECT_TRUE(d.CalibrateButton()->isEnabled());
  EXPECT_TRUE(d.CancelButton()->isEnabled());
  const auto s = StageCommands();
  EXPECT_GE(std::count(s.begin(), s.end(), "CMG"), 2);
  testsupport::SaveScreen(&d, QStringLiteral("pano-settings-calibrate.png"));
}

TEST_F(PanoPageTest, OkOnTheDialogGivesTheControllerTheProfile) {
  ASSERT_NO_FATAL_FAILURE(ChangePanoSettings([](PanoSettingsDialog& dialog) {
    testsupport::ClickOnItsMark(dialog.Radio(pano::kCustomStage));
    EXPECT_TRUE(dialog.Radio(pano::kCustomStage)->isChecked());
    const int values[] = {2000, 51000, 2100, 1500, 120, 22000, 50000, 3000, 7000, 1500};
    for (int v = 0; v < PanoSettingsDialog::kValueCount; ++v)
      testsupport::TypeIntoField(dialog.Edit(v), QString::number(values[v]));
  }));
  const pano::StageProfile& p = gPanoControl->Profile();
  EXPECT_EQ(gPanoControl->GetStageType(), pano::kCustomStage);
  // A custom stage turns about the middle of its travel.
  const pano::StageProfile expected{2000, 51000, 2100, 1500, 120, 22000, 7000, 1500, 3000, 50000, 26500};
  EXPECT_EQ(p, expected);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

}  // namespace

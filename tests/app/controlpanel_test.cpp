// The main control panel, its camera status poll and the control dispatcher,
// in the running program on the simulated camera (fast clock).
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <pthread.h>
#include <unistd.h>
#include <vector>

#include "app/commands/CameraStatusQuestion.h"
#include "app/pages/PageWidgets.h"
#include "app/panel/CustomControls.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/FieldKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QuorvelView.h"

namespace {

using namespace std::chrono_literals;
using Id = QVUIHandler::PanelId;

using testsupport::PumpUntil;

void Pump() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Runs `fn` on a thread of its own while the GUI thread keeps handling the
// calls handed to it; returns when fn has returned.
template <class Fn>
void RunOnWorker(Fn fn) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    fn();
    done = true;
  });
  PumpUntil([&] { return done.load(); });
  worker.join();
}

sim::Fault CommandFault(sim::FaultAction action, const char* command, uint32_t delayMs = 0, uint16_t code = 0x02) {
  sim::Fault f;
  f.action = action;
  f.command = command;
  f.delayMs = delayMs;
  f.code = code;
  return f;
}

using testsupport::CountCommands;

// The program started on a simulated camera installed as the device provider.
class PanelTest : public testsupport::ProgramOnCameraTest {
 protected:
  PanelTest() { ending = Ending::kExitInstance; }
  void Start(testsupport::SimulatedCamera::Options options = {}) {
    ConnectCamera(options, ScanData::kPattern);
    UseTestKeys();
    ASSERT_NO_FATAL_FAILURE(Launch("panel"));
    ASSERT_EQ(gUIHandler, &imaging::Readouts());
  }
  sim::SimulatedInsert& Insert() { return camera->Insert(); }
  QString Text(int id) { return panel->ControlText(id); }
  // Stops the poll's own passes so a test can run single passes.
  void HoldPoll() {
    ASSERT_TRUE(PumpUntil([&] { return panel->IsPollActive(); }));
    panel->SuspendPoll();
    ASSERT_FALSE(panel->IsPollActive());
  }
  void OnePass() {
    RunOnWorker([&] { panel->PollCamera(); });
    Pump();
  }

};

// --- status poll ------------------------------------------------------------------------------------

TEST_F(PanelTest, PollShowsNameIconBatteryAndDiskOfTheCamera) {
  struct Case {
    uint16_t model;
    int icon;
  } cases[] = {{6, 182}, {kModelOrbitrex, 246}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    Start({.modelCode = c.model});
    const QString name = QString::fromStdString(gCamera->GetModelName());
    ASSERT_NE(name, "No Camera");
    // The poll's first pass comes at once when it starts.
    ASSERT_TRUE(PumpUntil([&] { return Text(Id::kDiskFree) == "2048 MB free"; }));
    EXPECT_EQ(Text(Id::kCameraName), name);
    EXPECT_EQ(PanelIconId(panel->Control(Id::kCameraIcon)), c.icon);
    auto* gauge = dynamic_cast<FuelGauge*>(panel->Control(Id::kBattery));
    ASSERT_NE(gauge, nullptr);
    // Hundredths of a volt, with a decimal point under any locale.
    const int hundredths = gauge->Position();
    EXPECT_EQ(gauge->VoltageText(),
              QStringLiteral("%1.%2 V").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0')));
    EXPECT_NE(gauge->Position(), MainControl::kBatteryLower);  // moved from the start value
    EXPECT_TRUE(panel->IsStatusPollOn());
    TearDown();
  }
}

TEST_F(PanelTest, DiskTextIsRewrittenOnlyWhenTheFreeSpaceChanges) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return Text(Id::kDiskFree) == "2048 MB free"; }));
  HoldPoll();
  auto* disk = qobject_cast<QLabel*>(panel->Control(Id::kDiskFree));
  disk->setText("marker");
  OnePass();
  EXPECT_EQ(disk->text(), "marker");  // same space: not written again
  Insert().WithState([](sim::CameraState& s) {
    s.status[4] = 77;
    return true;
  });
  OnePass();
  EXPECT_EQ(disk->text(), "77 MB free");
}

// Every pass shows the camera's presence; its icon is drawn again only when
// it changes (drawn anew on every pass, each copy went into the process's
// pixmap cache, which grew by one every four seconds up to its limit).
TEST_F(PanelTest, CameraIconIsDrawnAgainOnlyWhenItChanges) {
  Start();
  HoldPoll();
  OnePass();
  auto* icon = qobject_cast<QLabel*>(panel->Control(Id::kCameraIcon));
  ASSERT_NE(icon, nullptr);
  const int shown = PanelIconId(icon);
  const qint64 drawn = icon->pixmap().cacheKey();
  OnePass();
  OnePass();
  EXPECT_EQ(icon->pixmap().cacheKey(), drawn);
  EXPECT_EQ(PanelIconId(icon), shown);
  // A camera that goes shows the no-camera icon.
  Insert().Unplug();
  OnePass();
  OnePass();
  EXPECT_TRUE(PumpUntil([&] { return PanelIconId(icon) == 183; }));
  EXPECT_NE(icon->pixmap().cacheKey(), drawn);
}

// A settings file read shows its locks and modes on the panel and the pages
// again; an icon shown again is the one drawn before (each newly drawn icon
// went into the pixmap cache when painted, one more with every file read).
TEST_F(PanelTest, IconsShownAgainAreNotDrawnAnew) {
  Start();
  testsupport::TempDir folder("pelorin-icons");
  const std::string path = (folder.Path() / "same.kpx").string();
  std::string error;
  ASSERT_TRUE(app->WriteSettingsFile(path, &error)) << error;
  auto icons = [] {
    std::map<const QWidget*, qint64> out;
    for (QWidget* w : QApplication::allWidgets()) {
      if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->icon().isNull()) out[w] = b->icon().cacheKey();
      if (auto* l = qobject_cast<QLabel*>(w); l && !l->pixmap().isNull()) out[w] = l->pixmap().cacheKey();
    }
    return out;
  };
  ASSERT_TRUE(app->LoadSettingsFile(path));
  Pump();
  const auto drawn = icons();
  ASSERT_GT(drawn.size(), 10u);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(app->LoadSettingsFile(path));
    Pump();
    const auto again = icons();
    for (const auto& [widget, key] : drawn) {
      SCOPED_TRACE(widget->metaObject()->className() + (" '" + widget->objectName().toStdString()) + "' icon " +
                   std::to_string(PanelIconId(widget)));
      ASSERT_TRUE(again.count(widget));
      EXPECT_EQ(again.at(widget), key);
    }
  }
}

// A camera that once fails the poll's status query (its reply cut short, no
// reply at all) goes the way of one unplugged and plugged in again: the panel
// shows it gone (no name, no figures) with Prescan and Scan greyed, then the
// poll finds it again and all comes back.  At every moment the panel shows a
// camera exactly while Prescan and Scan are there to use.
TEST_F(PanelTest, ACameraThatFailsAStatusQueryIsFoundAgainAsAfterAnUnplug) {
  sim::Fault cut;
  cut.action = sim::FaultAction::Short;
  cut.request = sim::RequestKind::Reply;
  cut.command = "CS";
  cut.times = 1;
  cut.bytes = 5;
  sim::Fault silent = CommandFault(sim::FaultAction::NoReply, "CS");
  silent.times = 1;
  struct Case {
    const char* name;
    sim::Transport transport;
    std::optional<sim::Fault> fault;  // none: unplugged, then plugged in again
  } cases[] = {{"a reply cut short, USB", sim::Transport::Usb, cut},
               {"a reply cut short, SCSI", sim::Transport::Scsi, cut},
               {"no reply", sim::Transport::Usb, silent},
               {"unplugged and plugged in again", sim::Transport::Usb, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start({.transport = c.transport});
    const auto prescan = [&] { return panel->Control(Id::kPrescanButton)->isEnabled(); };
    const auto scan = [&] { return panel->Control(Id::kScanButton)->isEnabled(); };
    std::string mismatch;
    const auto shown = [&] {
      const bool camera = Text(Id::kCameraName) != "No Camera";
      if (mismatch.empty() && (prescan() != camera || scan() != camera)) {
        mismatch = Text(Id::kCameraName).toStdString() + " with Prescan " + (prescan() ? "on" : "off") + " and Scan " +
                   (scan() ? "on" : "off");
      }
      return camera;
    };
    const QString name = QString::fromStdString(gCamera->GetModelName());
    ASSERT_TRUE(PumpUntil([&] { return shown() && Text(Id::kDiskFree) == "2048 MB free"; }));
    if (c.fault) {
      Insert().AddFault(*c.fault);
    } else {
      Insert().Unplug();
    }
    ASSERT_TRUE(PumpUntil([&] { return !shown() || !mismatch.empty(); }));
    ASSERT_EQ(mismatch, "");
    EXPECT_EQ(PanelIconId(panel->Control(Id::kCameraIcon)), 183);
    EXPECT_EQ(Text(Id::kDiskFree), "0 MB free");
    EXPECT_EQ(dynamic_cast<FuelGauge*>(panel->Control(Id::kBattery))->Position(), MainControl::kBatteryLower);
    EXPECT_FALSE(gCamera->IsConnected());
    if (!c.fault) Insert().Replug();
    ASSERT_TRUE(PumpUntil([&] { return (shown() && Text(Id::kDiskFree) == "2048 MB free") || !mismatch.empty(); }));
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(Text(Id::kCameraName), name);
    EXPECT_EQ(PanelIconId(panel->Control(Id::kCameraIcon)), 182);
    EXPECT_NE(dynamic_cast<FuelGauge*>(panel->Control(Id::kBattery))->Position(), MainControl::kBatteryLower);
    EXPECT_TRUE(prescan());
    EXPECT_TRUE(scan());
    EXPECT_TRUE(gCamera->IsConnected());
    EXPECT_TRUE(panel->IsStatusPollOn());
    TearDown();
  }
}

// A camera that stays silent is not found by the poll's reopen: the panel
// keeps showing it gone, Prescan and Scan greyed, until it answers.
TEST_F(PanelTest, ASilentCameraStaysGoneUntilItAnswers) {
  Start();
  HoldPoll();
  OnePass();
  Insert().AddFault(CommandFault(sim::FaultAction::NoReply, ""));
  OnePass();
  ASSERT_FALSE(gCamera->IsConnected());
  for (int pass = 0; pass < 2; ++pass) {
    OnePass();  // the reopen's "MM" goes unanswered
    EXPECT_FALSE(gCamera->IsConnected());
    EXPECT_EQ(Text(Id::kCameraName), "No Camera");
    EXPECT_FALSE(panel->Control(Id::kPrescanButton)->isEnabled());
  }
  EXPECT_GE(CountCommands(Insert(), "MM"), 3u);
  Insert().ClearFaults();
  OnePass();
  EXPECT_TRUE(gCamera->IsConnected());
  EXPECT_EQ(Text(Id::kCameraName), QString::fromStdString(gCamera->GetModelName()));
  EXPECT_EQ(Text(Id::kDiskFree), "2048 MB free");
  EXPECT_TRUE(panel->Control(Id::kPrescanButton)->isEnabled());
}

TEST_F(PanelTest, ACameraLockHeldLongerThanThePollWaitsIsNotCameraSilence) {
  Start();
  HoldPoll();
  // Another thread's exchange (a carriage move) holds the camera lock: the
  // insert holds its answer until the pass has given up waiting for the lock
  // (1 s on the camera's clock, which runs on meanwhile).
  testsupport::HeldCommand hold(Insert(), "mover");
  std::atomic<bool> moveDone{false};
  const size_t moves = CountCommands(Insert(), "CMX00");  // start-up sent one
  const size_t queries = CountCommands(Insert(), "CS");
  std::thread mover([&] {
    pthread_setname_np(pthread_self(), "mover");
    gCamera->SendCommand("CMX00\r", "", 1800);
    moveDone = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return hold.Held(); }));
  // A pass that waits for the lock for good fails here and ends on the release.
  std::atomic<bool> passDone{false};
  std::thread pass([&] {
    panel->PollCamera();
    passDone = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return passDone.load(); }));
  Pump();
  EXPECT_FALSE(moveDone.load()) << "the pass must have run while the lock was held";
  EXPECT_TRUE(panel->IsStatusPollOn());
  EXPECT_TRUE(gCamera->IsConnected());
  hold.Release();
  PumpUntil([&] { return moveDone.load() && passDone.load(); });
  pass.join();
  mover.join();
  EXPECT_EQ(CountCommands(Insert(), "CMX00"), moves + 1);
  EXPECT_EQ(CountCommands(Insert(), "CS"), queries);  // the pass sent nothing
  Insert().WithState([](sim::CameraState& s) {
    s.status[4] = 99;
    return true;
  });
  OnePass();
  EXPECT_EQ(Text(Id::kDiskFree), "99 MB free");
}

TEST_F(PanelTest, PollSendsNothingWhileACaptureRuns) {
  Start();
  HoldPoll();
  for (int state : {kCapturePrescanning, kCaptureScanning}) {
    SCOPED_TRACE(state);
    gView->State().SetCaptureState(state);
    Insert().ClearLog();
    OnePass();
    EXPECT_TRUE(Insert().CommandsReceived().empty());
  }
  gView->State().SetCaptureState(kCaptureIdle);
  Insert().ClearLog();
  OnePass();
  EXPECT_EQ(CountCommands(Insert(), "CS"), 1u);
}

TEST_F(PanelTest, NoCameraNameReopensTheTransportUntilItAnswersAgain) {
  // A SCSI camera that reports model 0 shows "No Camera"; the poll opens its
  // transport again each pass.
  Start({.transport = sim::Transport::Scsi, .modelCode = 0});
  HoldPoll();
  ASSERT_EQ(gCamera->GetModelName(), "No Camera");
  OnePass();
  EXPECT_EQ(Text(Id::kCameraName), "No Camera");
  EXPECT_EQ(PanelIconId(panel->Control(Id::kCameraIcon)), 183);
  MarkCameraDisconnected();
  ASSERT_FALSE(gCamera->IsConnected());
  Insert().WithState([](sim::CameraState& s) {
    s.status[4] = 512;
    return true;
  });
  OnePass();
  EXPECT_TRUE(gCamera->IsConnected());
  EXPECT_EQ(Text(Id::kDiskFree), "512 MB free");
  EXPECT_TRUE(panel->IsStatusPollOn());
}

TEST_F(PanelTest, SuspendWaitsForThePassInFlight) {
  Start();
  HoldPoll();
  Insert().AddFault(CommandFault(sim::FaultAction::Slow, "CS", 2000));
  Insert().ClearLog();
  panel->ResumePoll();
  ASSERT_TRUE(PumpUntil([&] { return CountCommands(Insert(), "CS") > 0 && panel->IsInStep(); }));
  RunOnWorker([&] { panel->SuspendPoll(); });
  EXPECT_FALSE(panel->IsInStep());
  EXPECT_FALSE(panel->IsPollActive());
  bool replied = false;
  for (const sim::LogEntry& e : Insert().Log()) replied |= e.kind == sim::RequestKind::Reply && e.command.rfind("#S", 0) == 0;
  EXPECT_TRUE(replied) << "the pass ended with its reply";
}

// --- bracketing ------------------------------------------------------------------------------------------

TEST_F(PanelTest, PollSuspensionIsAFlagNotACounter) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return panel->IsPollActive(); }));
  // A live focus run resumes more often than anything suspended.
  gUIHandler->EnableScanButtons();
  gUIHandler->EnableScanButtons();
  gUIHandler->DisableScanButtons();
  EXPECT_FALSE(panel->IsPollActive());
  gUIHandler->EnableScanButtons();
  EXPECT_TRUE(panel->IsPollActive());
  // Two disables and one enable: running again.
  gUIHandler->DisableAllControls();
  gUIHandler->DisableAllControls();
  EXPECT_FALSE(panel->IsPollActive());
  gUIHandler->EnableAllControls();
  EXPECT_TRUE(panel->IsPollActive());
}

TEST_F(PanelTest, WorkerBracketDisablesBeforeReturningAndRestoresArrowsFromTheirFlags) {
  Start();
  gUIHandler->EnableArrow(Id::kScanAreaDown, false);
  Pump();
  ASSERT_FALSE(panel->Control(Id::kScanAreaDown)->isEnabled());
  bool prescanEnabledAfterDisable = true;
  bool pollActiveAfterDisable = true;
  RunOnWorker([&] {
    gUIHandler->DisableAllControls();
    // The worker goes on only once the controls are off; reading a widget
    // here is the test's check, done with the GUI thread waiting.
    platform::SendToGui([&] { prescanEnabledAfterDisable = panel->Control(Id::kPrescanButton)->isEnabled(); });
    pollActiveAfterDisable = panel->IsPollActive();
  });
  EXPECT_FALSE(prescanEnabledAfterDisable);
  EXPECT_FALSE(pollActiveAfterDisable);
  EXPECT_TRUE(app->controlsDisabled);
  for (int id : {int(Id::kScanButton), int(Id::kScanAreaUp), int(Id::kFileName), int(Id::kChannelCombo),
                 int(Id::kExposureLock), int(Id::kFastPrescan)}) {
    EXPECT_FALSE(panel->Control(id)->isEnabled()) << id;
  }
  RunOnWorker([&] { gUIHandler->EnableAllControls(); });
  EXPECT_TRUE(panel->Control(Id::kPrescanButton)->isEnabled());
  EXPECT_FALSE(panel->Control(Id::kScanAreaDown)->isEnabled()) << "its flag was clear";
  int enabledArrows = 0;
  for (int id = Id::kScanAreaUp; id <= Id::kIsoDown; ++id) {
    EXPECT_EQ(panel->Control(id)->isEnabled(), panel->IsArrowAllowed(id)) << id;
    enabledArrows += panel->Control(id)->isEnabled();
  }
  EXPECT_GT(enabledArrows, 0);
  EXPECT_FALSE(app->controlsDisabled);
  EXPECT_TRUE(panel->IsPollActive());
}

// Prescan and Scan are greyed while no camera is connected, whatever
// enables the controls meanwhile; the rest of the panel stays usable.
TEST_F(PanelTest, CaptureButtonsStayGreyedWhileTheCameraIsGone) {
  Start();
  HoldPoll();
  const auto prescan = [&] { return panel->Control(Id::kPrescanButton)->isEnabled(); };
  const auto scan = [&] { return panel->Control(Id::kScanButton)->isEnabled(); };
  ASSERT_TRUE(prescan() && scan());
  camera->Unplug();
  OnePass();  // its status query finds the camera gone
  ASSERT_EQ(Text(Id::kCameraName), "No Camera");
  EXPECT_FALSE(prescan());
  EXPECT_FALSE(scan());
  EXPECT_TRUE(panel->Control(Id::kFileName)->isEnabled());
  EXPECT_EQ(panel->Control(Id::kScanAreaUp)->isEnabled(), panel->IsArrowAllowed(Id::kScanAreaUp));

  RunOnWorker([&] { gUIHandler->DisableAllControls(); });
  RunOnWorker([&] { gUIHandler->EnableAllControls(); });
  gUIHandler->EnableScanButton(true);  // the size model's line limit
  Pump();
  EXPECT_FALSE(prescan());
  EXPECT_FALSE(scan());
  EXPECT_TRUE(panel->Control(Id::kFileName)->isEnabled());

  camera->Replug();
  OnePass();  // the reopen finds it
  EXPECT_EQ(Text(Id::kCameraName), QString::fromStdString(gCamera->GetModelName()));
  EXPECT_NE(Text(Id::kCameraName), "No Camera");
  EXPECT_TRUE(prescan());
  EXPECT_TRUE(scan());
}

TEST_F(PanelTest, ArrowWithClearFlagDispatchesNothing) {
  Start();
  const int before = gExposure->GetIsoStep();
  gUIHandler->EnableArrow(Id::kIsoUp, false);
  Pump();
  auto* arrow = qobject_cast<QPushButton*>(panel->Control(Id::kIsoUp));
  arrow->setEnabled(true);  // pressed anyway: only the look
  arrow->click();
  EXPECT_EQ(gExposure->GetIsoStep(), before);
  gUIHandler->EnableArrow(Id::kIsoUp, true);
  Pump();
  arrow->click();
  EXPECT_GT(gExposure->GetIsoStep(), before);
}

// --- read-outs ---------------------------------------------------------------------------------------

TEST_F(PanelTest, WorkerReadoutsArriveOnTheGuiThreadInOrder) {
  Start();
  std::atomic<bool> sent{false};
  std::thread worker([&] {
    for (int s = 1; s <= 300; ++s) gUIHandler->ShowScanTime(s);
    gUIHandler->ShowPrescanTime(61);
    gUIHandler->ShowLineTimeText("1/250");
    sent = true;
  });
  while (!sent) std::this_thread::sleep_for(1ms);  // the GUI thread is not pumping
  worker.join();
  // Nothing ran on the worker: the widgets still show what they showed.
  EXPECT_NE(Text(Id::kScanTime), "05:00");
  EXPECT_NE(Text(Id::kLineTime), "1/250");
  ASSERT_TRUE(PumpUntil([&] { return Text(Id::kLineTime) == "1/250"; }));
  EXPECT_EQ(Text(Id::kScanTime), "05:00");
  EXPECT_EQ(Text(Id::kPrescanTime), "01:01");
}

TEST_F(PanelTest, PanelReadoutFormatsAndEstimates) {
  Start();
  struct Case {
    const char* what;
    std::function<void()> call;
    int id;
    std::string expected;
  };
  const std::string scanEstimate = imaging::FormatMinutesSeconds(gExposure->GetScanSeconds());
  const std::string prescanEstimate = imaging::FormatMinutesSeconds(gExposure->GetPrescanSeconds());
  const Case cases[] = {
      {"kb", [] { gUIHandler->ShowFileSize(1048575); }, Id::kFileSize, "1024.0 Kb"},
      {"mb", [] { gUIHandler->ShowFileSize(1048576); }, Id::kFileSize, "1.0 Mb"},
      {"iso", [] { gUIHandler->ShowIsoText(141); }, Id::kIso, "141"},
      {"prescan 0", [] { gUIHandler->ShowPrescanTime(0); }, Id::kPrescanTime, "00:00"},
      {"prescan est", [] { gUIHandler->ShowPrescanTime(-1); }, Id::kPrescanTime, prescanEstimate},
      {"scan 0 est", [] { gUIHandler->ShowScanTime(0); }, Id::kScanTime, scanEstimate},
      {"scan", [] { gUIHandler->ShowScanTime(3725); }, Id::kScanTime, "62:05"},
      {"area", [] { gUIHandler->ShowScanAreaPercent(42.4); }, Id::kScanAreaPercent, " 42%"},
      {"camera", [] { gUIHandler->ShowCameraName("Model X"); }, Id::kCameraName, "Model X"},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(Text(c.id).toStdString(), c.expected) << c.what;
  }
}

TEST_F(PanelTest, ImageSizeCaptionAndUnitLabelFollowTheUnits) {
  Start();
  struct Case {
    int units, resUnits;
    const char* caption;
    bool labelShown;
    const char* label;
    const char* text;
  } cases[] = {
      {QVSize::kPixels, QVSize::kInches, "Image Size", false, nullptr, " 5000 x  4000"},
      {QVSize::kFeet, QVSize::kFeet, "Feet", true, "pixels per ft", " 1.50 x  2.25 at 300.0"},
      {QVSize::kMillimeters, QVSize::kCentimeters, "Millimeters", true, "pixels per cm", " 1.50 x  2.25 at 300.0"},
  };
  auto* label = panel->Control(Id::kResolutionUnitLabel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    // The units chosen on the Size page; the numbers shown are set by
    // hand (fixed ones to read, in place of the picture's).
    ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(c.units, c.resUnits));
    ASSERT_EQ(gSize->GetUnits(), c.units);
    ASSERT_EQ(gSize->GetResUnits(), c.resUnits);
    if (c.units == QVSize::kPixels)
      gUIHandler->ShowImageSize(5000, 4000, 300);
    else
      gUIHandler->ShowImageSize(1.5, 2.25, 300);
    EXPECT_EQ(Text(Id::kImageSizeCaption), c.caption);
    EXPECT_EQ(Text(Id::kImageSize), c.text);
    EXPECT_EQ(label->isVisibleTo(panel), c.labelShown);
    if (c.label) {
      EXPECT_EQ(Text(Id::kResolutionUnitLabel), c.label);
    }
  }
}

// The size summary at the panel's top in the units the Size page offers,
// with the numbers the size model gives: the caption, the sizes with the
// resolution and the resolution's unit each show their whole text, and none
// of them covers another control of the panel.
TEST_F(PanelTest, TheSizeSummaryShowsItsTextsWholeInEveryUnit) {
  Start();
  QWidget* window = app->TabPanelWindow();
  window->show();
  app->MainControlWindow()->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, testsupport::kWindowWaitMs));
  PPSize* page = app->TabPanel()->Sheet()->SizePage();
  auto* resolution = qobject_cast<QLineEdit*>(page->Control(PPSize::kResolution));
  struct Case {
    const char* name;
    int units, pixelsPer;
    const char* resolution;  // typed on the Size page; null: as it is
  } cases[] = {
      {"pixels", QVSize::kPixels, QVSize::kInches, nullptr},
      {"inches", QVSize::kInches, QVSize::kInches, nullptr},
      {"feet", QVSize::kFeet, QVSize::kFeet, nullptr},
      {"mm-per-inch", QVSize::kMillimeters, QVSize::kInches, "72"},
      {"cm-per-inch", QVSize::kCentimeters, QVSize::kInches, "300"},
      {"cm-per-cm", QVSize::kCentimeters, QVSize::kCentimeters, nullptr},
      {"meters-per-meter", QVSize::kMeters, QVSize::kMeters, nullptr},
  };
  const std::vector<int> summary{Id::kImageSizeCaption, Id::kImageSize, Id::kResolutionUnitLabel};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(c.units, c.pixelsPer));
    if (c.resolution) {
      QTest::mouseClick(resolution, Qt::LeftButton);
      testsupport::TypeIntoField(resolution, QString::fromLatin1(c.resolution));
      QTest::keyClick(resolution, Qt::Key_Tab);
    }
    Pump();
    for (int id : summary) {
      auto* label = qobject_cast<QLabel*>(panel->Control(id));
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->isVisibleTo(panel), id != Id::kResolutionUnitLabel || c.units != QVSize::kPixels);
      if (!label->isVisibleTo(panel)) continue;
      EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()))
          << '"' << label->text().toStdString() << '"';
      for (QWidget* other : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == label || !other->isVisibleTo(panel)) continue;
        EXPECT_FALSE(label->geometry().intersects(other->geometry()))
            << '"' << label->text().toStdString() << "\" | " << other->metaObject()->className() << ' '
            << PageControlText(other).toStdString();
      }
    }
    testsupport::SaveScreen(app->MainControlWindow(), QStringLiteral("controlpanel-size-%1.png").arg(c.name));
  }
}

TEST_F(PanelTest, SuperCheckSwitchesThePrescanCaptionAndWidth) {
  Start();
  QWidget* button = panel->Control(Id::kPrescanButton);
  const QRect before = button->geometry();
  QWidget* super = panel->Control(Id::kSuper);
  QTest::mouseClick(super, Qt::LeftButton);
  ASSERT_TRUE(gView->IsSuperPrescan());
  EXPECT_EQ(Text(Id::kPrescanButton), "Super View");
  EXPECT_EQ(button->geometry(), QRect(before.left(), before.top(), 63, before.height()));
  QTest::mouseClick(super, Qt::LeftButton);
  ASSERT_FALSE(gView->IsSuperPrescan());
  EXPECT_EQ(Text(Id::kPrescanButton), "Prescan");
  EXPECT_EQ(button->geometry(), QRect(before.left(), before.top(), 53, before.height()));
}

TEST_F(PanelTest, LockIconsAndFileNameText) {
  Start();
  gUIHandler->ShowFileSizeLock(true);
  EXPECT_EQ(PanelIconId(panel->Control(Id::kFileSizeLockIcon)), 139);
  gUIHandler->ShowFileSizeLock(false);
  EXPECT_EQ(PanelIconId(panel->Control(Id::kFileSizeLockIcon)), 138);
  gExposure->SetAutoMode(true);
  EXPECT_EQ(PanelIconId(panel->Control(Id::kExposureLock)), 139);
  panel->Control(Id::kExposureLock)->setEnabled(true);
  qobject_cast<QPushButton*>(panel->Control(Id::kExposureLock))->click();  // toggles the lock
  EXPECT_FALSE(gExposure->IsExposureLocked());
  EXPECT_EQ(PanelIconId(panel->Control(Id::kExposureLock)), 138);

  gUIHandler->SetFileNameText("abcdef");
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  gUIHandler->GetFileNameText(3, buffer);
  EXPECT_STREQ(buffer, "abc");
  gUIHandler->GetFileNameText(7, buffer);
  EXPECT_STREQ(buffer, "abcdef");
}

TEST(FuelGaugeTest, VoltageTextAndColourBands) {
  FuelGauge gauge;
  gauge.SetGaugeRange(MainControl::kBatteryLower, MainControl::kBatteryUpper);
  struct Case {
    int value;
    const char* text;
    QColor color;
  } cases[] = {{1169, "11.69 V", QColor(255, 0, 0)},
               {1170, "11.70 V", QColor(255, 127, 0)},
               {1190, "11.90 V", QColor(255, 127, 0)},
               {1200, "12.00 V", QColor(0, 255, 0)},
               {1234, "12.34 V", QColor(0, 255, 0)}};
  for (const Case& c : cases) {
    gauge.SetVoltage(c.value);
    EXPECT_EQ(gauge.VoltageText(), c.text);
    EXPECT_EQ(FuelGauge::FillColor(c.value), c.color) << c.value;
    EXPECT_EQ(gauge.Position(), c.value);
  }
}

TEST(MainControlPlacementTest, ByControlPanelPosition) {
  struct Case {
    int position;
    QRect rect;
  } cases[] = {{0, {720, 0, 280, 200}},   {1, {0, 0, 280, 200}}, {2, {0, 0, 280, 231}},
               {3, {0, 569, 280, 231}},   {7, {720, 0, 280, 200}}};
  for (const Case& c : cases) EXPECT_EQ(MainControl::Placement(c.position, 1000, 800), c.rect) << c.position;
}

// --- commands ------------------------------------------------------------------------------------------

TEST_F(PanelTest, ArrowCommandsStepOrGoToTheLimitWithAlt) {
  Start();
  // A line time away from both ends of the list (the arrows step from there).
  gExposure->SetLineTimeIndex(6);
  const auto click = [&](int id) { QTest::mouseClick(panel->Control(id), Qt::LeftButton); };
  click(Id::kLineTimeUp);
  EXPECT_EQ(gExposure->GetLineTimeIndex(), 5);  // one step longer
  keys.Press(platform::kKeyAlt);
  click(Id::kLineTimeUp);
  EXPECT_EQ(gExposure->GetLineTimeIndex(), 0);  // the longest
  click(Id::kIsoUp);
  const uint16_t maxStep = gExposure->GetIsoStep();
  keys.Release(platform::kKeyAlt);
  click(Id::kIsoDown);  // one step
  const uint16_t oneDown = gExposure->GetIsoStep();
  EXPECT_LT(oneDown, maxStep);
  keys.Press(platform::kKeyAlt);
  click(Id::kIsoDown);  // the lowest
  const uint16_t minStep = gExposure->GetIsoStep();
  EXPECT_LT(minStep, oneDown);
  keys.Release(platform::kKeyAlt);
  click(Id::kIsoUp);
  EXPECT_GT(gExposure->GetIsoStep(), minStep);
  EXPECT_LT(gExposure->GetIsoStep(), maxStep);
  keys.Press(platform::kKeyAlt);
  click(Id::kScanAreaDown);
  keys.Release(platform::kKeyAlt);
  EXPECT_LT(gSize->GetCropWidth(), 100.0);
  click(Id::kCropPrescan);
  EXPECT_TRUE(gSize->IsCropPrescan());
  click(Id::kFastPrescan);
  EXPECT_TRUE(gCamera->IsFastPrescan());
  EXPECT_TRUE(qobject_cast<QAbstractButton*>(panel->Control(Id::kFastPrescan))->isChecked());
}

TEST_F(PanelTest, SizePageValuesMapTheirComboEntries) {
  Start();
  // The dispatcher's mapping of combo entries to codes, entry by entry (the
  // Size page's combos and the Insert menu items call it).
  gUIHandler->OnSizeValue(QVUIHandler::kUnitsCombo, 2, 0);
  EXPECT_EQ(gSize->GetUnits(), QVSize::kFeet);
  gUIHandler->OnSizeValue(QVUIHandler::kPixelsPerCombo, 1, 0);
  EXPECT_EQ(gSize->GetResUnits(), QVSize::kFeet);
  gUIHandler->OnSizeValue(QVUIHandler::kInsertDirection, 3, 0);  // Insert Bottom
  EXPECT_EQ(gSize->GetInsertRotation(), QVSize::kFromBottom);
  // Both tables and their inverses agree on every entry.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(QVUIHandler::UnitsEntryOfCode(QVUIHandler::UnitCodeOfUnitsEntry(i)), i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(QVUIHandler::PixelsPerEntryOfCode(QVUIHandler::UnitCodeOfPixelsPerEntry(i)), i);
  EXPECT_EQ(QVUIHandler::UnitsEntryOfCode(QVSize::kFurlongs), -1);
  EXPECT_EQ(QVUIHandler::UnitCodeOfUnitsEntry(9), QVSize::kPixels);
}

// The Prescan and Scan buttons go through the dispatcher to the real view.
TEST_F(PanelTest, CaptureStartsAndTheirRefusals) {
  Start();
  // No poll pass beside the scan start's status check: on the fast clock the
  // check's one-second wait for the camera is 50 ms of real time, which a
  // pass on a busy machine can outlast.
  HoldPoll();
  sim::InstallPrescanStreaming(Insert());
  // With the capture state set by hand nothing starts: a running scan is
  // refused by the dispatcher, a running prescan by the view itself.
  struct Case {
    int state;
    std::vector<std::string> startTexts;
  } cases[] = {{kCapturePrescanning, {"Prescan/Scan in Progress", "Prescan/Scan in Progress"}},
               {kCaptureScanning, {"Scan in Progress", "Scan in Progress"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    gView->State().SetCaptureState(c.state);
    messages.Clear();
    EXPECT_TRUE(QVUIHandler::RefuseWhileCapturing());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Prescan/Scan in Progress"});
    messages.Clear();
    const int scansBefore = gView->ScansStarted();
    QTest::mouseClick(panel->Control(Id::kPrescanButton), Qt::LeftButton);
    QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return messages.Texts().size() >= c.startTexts.size(); }));
    EXPECT_EQ(messages.Texts(), c.startTexts);
    EXPECT_EQ(gView->Prescan().Completed(), 0);
    EXPECT_FALSE(gView->Prescan().IsRunning());
    EXPECT_LE(gView->ScansStarted(), scansBefore + 1) << "the view refused it";
  }
  // While the focus readout runs both starts do nothing and say nothing.
  struct RunningFocus final : FocusPageSeam {
    RunningFocus() { FocusPageSeamSlot().Install(this); }
    ~RunningFocus() override { FocusPageSeamSlot().Remove(this); }
    bool IsReadoutRunning() override { return true; }
  };
  {
    RunningFocus focus;
    messages.Clear();
    // The dispatcher's own refusal: the buttons are greyed while focus runs.
    gUIHandler->OnMainControlCommand(false, Id::kPrescanButton);
    gUIHandler->OnMainControlCommand(false, Id::kScanButton);
    EXPECT_TRUE(messages.Texts().empty());
  }
  // Idle: the prescan runs to its end, then the scan starts once the
  // camera's status came back good (and is stopped again).
  gView->State().SetCaptureState(kCaptureIdle);
  messages.Clear();
  EXPECT_FALSE(QVUIHandler::RefuseWhileCapturing());
  QTest::mouseClick(panel->Control(Id::kPrescanButton), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return gView->Prescan().Completed() == 1; }, 60000));
  const int scansBefore = gView->ScansStarted();
  QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
  EXPECT_TRUE(PumpUntil([&] { return gView->ScansStarted() == scansBefore + 1; }));
  gView->AbortScan();
  EXPECT_TRUE(PumpUntil([&] { return gView->GetCaptureState() == kCaptureIdle && !gView->Scan().IsWorkerRecorded(); },
                        60000));
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PanelTest, CameraStatusQuestionAsksOffTheGuiThreadOneAtATime) {
  Start();
  HoldPoll();
  // A camera slow to answer: the GUI thread goes on, a second question is
  // refused while the first is out, the answer comes back on the GUI thread.
  Insert().AddFault(CommandFault(sim::FaultAction::Slow, "CS", 2000));
  std::vector<bool> answers;
  bool onGui = false;
  {
    CameraStatusQuestion question;
    EXPECT_TRUE(question.Ask([&](bool ok) {
      answers.push_back(ok);
      onGui = platform::IsGuiThread();
    }));
    EXPECT_TRUE(question.IsPending());
    EXPECT_FALSE(question.Ask([&](bool) { answers.push_back(false); }));
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(PumpUntil([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(onGui);
    EXPECT_FALSE(question.IsPending());
    // Gone before the camera answered: its continuation never runs.
    Insert().AddFault(CommandFault(sim::FaultAction::Slow, "CS", 2000));
    EXPECT_TRUE(question.Ask([&](bool ok) { answers.push_back(ok); }));
  }
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(PanelTest, ScanIsNotStartedWhenTheCameraStatusFails) {
  Start();
  HoldPoll();
  Insert().AddFault(CommandFault(sim::FaultAction::Error, "CS", 0, 0x11));
  const int scansBefore = gView->ScansStarted();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  // The click holds the transport for the scan until the status question has
  // had its answer on the GUI thread; a scan started from there would hold it on.
  ASSERT_TRUE(PumpUntil([] { return gView->State().CaptureClaimHolder() == CaptureClaim::kNone; }));
  EXPECT_EQ(gView->ScansStarted(), scansBefore);
}

TEST_F(PanelTest, PanelScreenshot) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return Text(Id::kDiskFree) == "2048 MB free"; }));
  gUIHandler->SetFileNameText("Harbour");
  Pump();
  testsupport::SaveScreen(app->MainControlWindow(), "controlpanel.png");
}

}  // namespace

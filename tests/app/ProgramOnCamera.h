#pragma once
// The program tests' fixture: the real program on the simulated camera (fast
// clock), its prescans streamed from the scene unless the test says not.  A
// test connects the camera and starts the program in SetUp or in its body;
// the fixture's TearDown ends the program, the test's services and the
// camera.
//
//   class MyTest : public testsupport::ProgramOnCameraTest {
//     void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartOnCamera("mine")); }
//   };
//
// Threading: the GUI thread (the test's).

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/pages/SizePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/SamplePoints.h"
#include "platform/Clock.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/qt/QtMessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/SimulatedInsert.h"
#include "simulator/StatusCommands.h"
#include "tests/app/StartProgram.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/TabClick.h"
#include "view/QuorvelView.h"

namespace testsupport {

// The commands the insert has received that start with `prefix`.
inline size_t CountCommands(sim::SimulatedInsert& insert, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& c : insert.CommandsReceived()) n += c.rfind(prefix, 0) == 0;
  return n;
}

// The text of the header records H02 and H03 as the insert received them
// (the length character, then 127 and 128 characters): the capture's
// information text and the user's notes after it.
inline std::string ReceivedHeaderText(const sim::CameraState& s) {
  if (s.headerRecords[2].size() < 131 || s.headerRecords[3].size() < 131) return {};
  const std::string text = s.headerRecords[2].substr(4, 127) + s.headerRecords[3].substr(3, 128);
  return text.substr(0, static_cast<unsigned char>(s.headerRecords[2][3]));
}

class ProgramOnCameraTest : public ::testing::Test {
 protected:
  // How the fixture takes the program down.
  enum class Ending {
    kFileExit,      // File > Exit (the frame's close, the preferences saved), then the program's end
    kExitInstance,  // the program's end alone
  };

  // Model Cedar on the fast clock.
  static SimulatedCamera::Options FastCedar() { return {.clockFactor = 50.0, .modelCode = kModelCedar}; }

  // What the camera's scan data is.
  enum class ScanData {
    kPrescanStream,  // a prescan streams the scene (sim::InstallPrescanStreaming)
    kPattern,        // a prescan streams the insert's default pattern, at the line time as the scene
  };

  // The simulated camera.
  void ConnectCamera(SimulatedCamera::Options options = FastCedar(), ScanData data = ScanData::kPrescanStream) {
    camera = std::make_unique<SimulatedCamera>(options);
    sim::InstallPrescanStreaming(camera->Insert(), data == ScanData::kPrescanStream ? sim::PrescanContent::kScene
                                                                                    : sim::PrescanContent::kPattern);
  }
  // The test's key state (`keys`) from here on; before the start, the
  // program keeps it in place of its own.
  void UseTestKeys() {
    platform::SetKeyState(&keys);
    testKeys_ = true;
  }
  // Where the program's messages go.
  enum class Boxes {
    kRecorded,  // the test's `messages` (the start installs the program's own; it is replaced after it)
    kShown,     // the program's own service: real boxes, which the test closes (qt/MessageBoxCloser.h)
  };
  // The program under an instance name made from `tag`, on the camera
  // connected; then the messages as `boxes` says, the panel and the view.
  void Launch(const char* tag, Boxes boxes = Boxes::kRecorded) {
    app = std::make_unique<QVCameraApp>();
    ASSERT_TRUE(StartProgram(*app, tag));
    if (boxes == Boxes::kRecorded) {
      platform::SetMessageService(&messages);
    } else {
      ASSERT_EQ(&platform::Messages(), static_cast<platform::MessageService*>(app->MessageService()));
    }
    panel = app->MainControlPanel();
    view = app->View();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(view, nullptr);
  }
  void StartOnCamera(const char* tag, SimulatedCamera::Options options = FastCedar()) {
    ConnectCamera(options);
    ASSERT_NO_FATAL_FAILURE(Launch(tag));
  }
  // The program as `ending` says, the test's services, the camera; a second
  // call finds nothing left to do.
  void EndProgram() {
    if (ending == Ending::kFileExit) {
      QuitProgram(app);
    } else {
      if (app) app->ExitInstance(0);
      app.reset();
    }
    panel = nullptr;
    view = nullptr;
    platform::SetMessageService(nullptr);
    if (testKeys_) platform::SetKeyState(nullptr);
    testKeys_ = false;
    camera.reset();
  }
  void TearDown() override { EndProgram(); }

  // Every scan-data read after the first few takes 100 ms more on the
  // camera's clock: a prescan is still running when a loaded machine gets
  // round to acting on it.
  void SlowBands() {
    sim::Fault slow;
    slow.action = sim::FaultAction::Slow;
    slow.request = sim::RequestKind::ScanData;
    slow.nth = 8;
    slow.delayMs = 100;
    camera->Insert().AddFault(slow);
  }
  // A key as the user presses it, on the widget that has the focus (the
  // main frame when none has).
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : static_cast<QWidget*>(app->Frame()), key, mods);
  }
  // The messages shown since the last call.
  std::vector<std::string> TakeMessages() {
    auto texts = messages.Texts();
    messages.Clear();
    return texts;
  }
  bool PrescanButtonEnabled() const { return panel->Control(QVUIHandler::kPrescanButton)->isEnabled(); }
  // A click on a button of the control panel (Prescan, Scan), as the user
  // gives it: the button must be usable.
  // `mouse` false: the button's own click() (the clicked signal a mouse click
  // gives), for inside testsupport::QtNoNewThreads, where the repaint of a
  // mouse press may find no thread for Qt's painter.
  void ClickPanelButton(int id, bool mouse = true) {
    auto* button = qobject_cast<QAbstractButton*>(panel->Control(id));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << "the panel's button " << button->text().toStdString() << " is greyed";
    if (mouse) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      button->click();
    }
  }
  // A page of the settings sheet, shown by a click on its tab.
  void ClickSheetTab(int page) {
    CTabCtrlSheet* sheet = app->TabPanel()->Sheet();
    ASSERT_TRUE(ClickOnTab(sheet->tabBar(), page));
    ASSERT_EQ(sheet->currentIndex(), page);
  }
  // The Size page's Units combo (and, from 0 up, its Pixels Per combo) set
  // to the entries of these unit codes, chosen with the keys.
  void ChooseSizeUnits(int units, int pixelsPer = -1) {
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
    PPSize* page = app->TabPanel()->Sheet()->SizePage();
    ASSERT_TRUE(ChooseComboEntry(qobject_cast<QComboBox*>(page->Control(PPSize::kUnits)),
                                 QVUIHandler::UnitsEntryOfCode(units)));
    if (pixelsPer >= 0) {
      ASSERT_TRUE(ChooseComboEntry(qobject_cast<QComboBox*>(page->Control(PPSize::kPixelsPer)),
                                   QVUIHandler::PixelsPerEntryOfCode(pixelsPer)));
    }
  }
  // A switch of the menus (Grid, Crop Mask, Rulers) set to `on` by its menu
  // item, chosen when `isOn` does not read `on` yet.
  template <class IsOn>
  void SwitchWithMenu(int id, bool on, IsOn isOn) {
    if (isOn() != on) {
      ASSERT_TRUE(gMenuCommands->Trigger(id)) << "the menu item " << id << " is greyed";
    }
    ASSERT_EQ(isOn(), on) << "the menu item " << id;
  }
  // A whole prescan through the panel's button, to its end on the GUI
  // thread: one more prescan completed and the button on again.
  void PrescanFromPanel() {
    const int done = view->Prescan().Completed();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kPrescanButton));
    ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() > done && PrescanButtonEnabled(); }));
  }
  // `command` given while the panel's poll is in an exchange that keeps the
  // camera for three seconds (held at the insert; the program's clock stands
  // still until the test moves it on): the command waits for the camera lock
  // past those three seconds (`gaveUp` stays false), the wait cursor showing;
  // then the poll's exchange ends.
  void GiveWhileThePollHoldsTheCamera(const std::function<void()>& command, const std::function<bool()>& gaveUp) {
    HeldCommand poll(camera->Insert(), "status poll", HeldCommand::kStopClock);
    ASSERT_TRUE(PumpUntil([&] { return poll.Held(); }));
    auto* clock = dynamic_cast<HoldableClock*>(&platform::GetClock());
    ASSERT_NE(clock, nullptr);
    const uint64_t heldAt = clock->NowMs();
    command();
    // Its wait for the lock (a second's, begun during the hold) and, the
    // three seconds past, the next one.
    ASSERT_TRUE(PumpUntil([&] { return clock->Pending(heldAt + 1000) > 0 || gaveUp(); }));
    clock->Advance(3000);
    ASSERT_TRUE(PumpUntil([&] { return clock->Pending(heldAt + 4000) > 0 || gaveUp(); }));
    ASSERT_TRUE(PumpHandedOverCalls());
    EXPECT_FALSE(gaveUp()) << "the command gave up waiting";
    const auto waitShown = [] {
      return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    };
    EXPECT_TRUE(PumpUntil([&] { return waitShown() || gaveUp(); }) && waitShown())
        << "nothing shows that the command waits";
    poll.Release();
  }
  // The images on the camera's disk.
  size_t StoredImageCount() {
    size_t n = 0;
    for (const auto& slot : camera->Insert().StateCopy().directory) n += slot.format != sim::kFreeSlotFormat;
    return n;
  }
  // A whole scan through the panel's button: one more image on the camera's
  // disk, the program idle again and the button on.
  void ScanFromPanel() {
    const size_t before = StoredImageCount();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kScanButton));
    ASSERT_TRUE(PumpUntil([&] {
      return StoredImageCount() > before && view->GetCaptureState() == kCaptureIdle &&
             !view->Scan().IsWorkerRecorded() && !view->Scan().IsLoopRunning() &&
             panel->Control(QVUIHandler::kScanButton)->isEnabled();
    }));
  }
  // That prescan and its rendering: sample points may be placed and the
  // renderer's pass is over.
  void PrescanAndRender() {
    ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
    ASSERT_TRUE(PumpUntil([&] {
      return gSamplePoints->IsPlacingEnabled() && view->State().Renderer().GetPassState() == TileRenderer::kIdle;
    }));
  }

  Ending ending = Ending::kFileExit;
  std::unique_ptr<SimulatedCamera> camera;
  std::unique_ptr<QVCameraApp> app;
  MainControl* panel = nullptr;
  QuorvelView* view = nullptr;
  platform::RecordingMessageService messages;
  platform::FakeKeyState keys;

 private:
  bool testKeys_ = false;
};

}  // namespace testsupport

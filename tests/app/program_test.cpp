// The whole program, driven as a user drives it: start-up with and without a
// camera, the status poll and a reconnect, the menu bar with its keys and
// refusals, a prescan from the menu and its abort with Ctrl+'.', the File
// Manager opened from the menu retrieving an image, the about box, closing
// the window during a prescan, and the pelorin program itself (a second
// start, a run on the simulated camera).
//
// With PELORIN_SCREENS naming a folder, screenshots of the main window before
// and after a prescan are saved there; with PELORIN_KEEP_TEST_OUTPUT, the
// retrieved file.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/dialogs/QVAboutDlg.h"
#include "app/panel/CustomControls.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "app/shell/VersionText.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVSize.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/LargeBlocks.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QVFileManager.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/ViewHost.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Id = QVUIHandler::PanelId;
using M = MenuCommands;

using testsupport::PumpFor;
using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

void Pump(int ms) { PumpFor(ms); }

// Each change of a widget's enabled state as it happens, with the view's
// capture state at that moment: order and count are checked afterwards, so a
// busy GUI thread that handles several changes in one round misses none.
class EnabledChanges : public QObject {
 public:
  struct Change {
    bool enabled;
    int captureState;
  };
  EnabledChanges(QWidget* widget, std::function<int()> captureState)
      : widget_(widget), captureState_(std::move(captureState)), last_(widget->isEnabled()) {
    widget_->installEventFilter(this);
  }
  ~EnabledChanges() override { widget_->removeEventFilter(this); }
  const std::vector<Change>& Changes() const { return changes_; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::EnabledChange && widget_->isEnabled() != last_) {
      last_ = widget_->isEnabled();
      changes_.push_back({last_, captureState_()});
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::function<int()> captureState_;
  bool last_;
  std::vector<Change> changes_;
};

using testsupport::CountCommands;
using testsupport::SaveScreen;

class ProgramTest : public testsupport::ProgramOnCameraTest {
 protected:
  ProgramTest() { ending = Ending::kExitInstance; }
  // The program on a simulated camera (model Cedar over USB unless told
  // otherwise); `plugged` false starts it with the camera unplugged.
  void Start(bool plugged = true, sim::Transport transport = sim::Transport::Usb, uint16_t model = kModelCedar) {
    ConnectCamera({.transport = transport, .clockFactor = 50.0, .modelCode = model});
    if (!plugged) camera->Insert().Unplug();
    ASSERT_NO_FATAL_FAILURE(Launch("program"));
    frame = app->Frame();
    menus = gMenuCommands;
    ASSERT_NE(menus, nullptr);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame, testsupport::kWindowWaitMs));
  }
  void TearDown() override {
    GetFileManagerServices().askSavePath = nullptr;
    ProgramOnCameraTest::TearDown();
  }

  QString PanelText(int id) const { return panel->ControlText(id); }
  bool MenuBarEnabled(int position) const { return menus->PopupMenu(position)->menuAction()->isEnabled(); }
  bool ItemEnabled(int id) {
    menus->UpdateCommandStates();
    return menus->Action(id)->isEnabled();
  }
  // Images on the camera's disk.
  size_t StoredImages() {
    return testsupport::StoredImageCount(camera->Insert());
  }

  QVMainFrame* frame = nullptr;
  MenuCommands* menus = nullptr;
};

// ---------------------------------------------------------------------------

TEST_F(ProgramTest, StartUpWithAndWithoutACamera) {
  for (const bool plugged : {true, false}) {
    SCOPED_TRACE(plugged ? "camera" : "no camera");
    Start(plugged);
    const std::string model = gCamera->GetModelName();
    EXPECT_EQ(model == "No Camera", !plugged) << model;
    ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kCameraName) == QString::fromStdString(model); }));
    // Without a camera there is nothing to retrieve from or capture with.
    EXPECT_EQ(ItemEnabled(M::kFileManager), plugged);
    EXPECT_EQ(ItemEnabled(M::kPrescan), plugged);
    EXPECT_EQ(ItemEnabled(M::kScan), plugged);
    EXPECT_EQ(PrescanButtonEnabled(), plugged);
    EXPECT_EQ(panel->Control(Id::kScanButton)->isEnabled(), plugged);

    // The picture fits the image window: no scroll bars, nothing cut off.
    EXPECT_LT(view->GetZoom(), 100.0);
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    if (plugged) SaveScreen(frame, "program-start.png");
    if (!plugged) {
      // Its key starts nothing and hangs nothing.
      Key(Qt::Key_P);
      Pump(200);
      EXPECT_EQ(view->Prescan().Completed(), 0);
      EXPECT_TRUE(MenuBarEnabled(M::kFileMenu));
      EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
      EXPECT_FALSE(app->controlsDisabled);
      TakeMessages();
    }
    app->ExitInstance(0);
    app.reset();
    camera.reset();
  }
}

// The program's start-up makes freed image buffers go back to the system.
TEST_F(ProgramTest, StartUpReturnsLargeBlocksToTheSystem) {
  if (!testsupport::kCanWatchLargeBlocks) GTEST_SKIP() << "glibc's allocator is not the one in use";
  Start();
  EXPECT_TRUE(testsupport::LargeBlockMappedAfterALargerOneWasFreed());
}

// The start-up as the user sees it: the window first, the camera after.
class ProgramStartTest : public testsupport::ProgramOnCameraTest {
 protected:
  ProgramStartTest() { ending = Ending::kExitInstance; }
  // Notes how many requests had reached the insert when the main window
  // first painted.
  class FirstPaint final : public QObject {
   public:
    explicit FirstPaint(sim::SimulatedInsert& insert) : insert_(insert) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    std::optional<size_t> requestsBefore;
    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (!requestsBefore && event->type() == QEvent::Paint && widget && qobject_cast<QVMainFrame*>(widget->window()))
        requestsBefore = insert_.Log().size();
      return false;
    }

   private:
    sim::SimulatedInsert& insert_;
  };

  void Begin() {
    app = std::make_unique<QVCameraApp>();
    ASSERT_TRUE(testsupport::BeginProgram(*app, "start"));
    panel = app->MainControlPanel();
    view = app->View();
  }
  // The first commands: the device search's identity question over USB, the
  // model and firmware queries and the carriage select, in this order.
  static void ExpectIdentityFirst(const std::vector<std::string>& commands, sim::Transport transport) {
    std::vector<std::string> identity{"MM", "MV", "CMX00"};
    if (transport == sim::Transport::Usb) identity.insert(identity.begin(), "MM");
    ASSERT_GE(commands.size(), identity.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + identity.size()), identity);
  }
  bool Enabled(int id) {
    gMenuCommands->UpdateCommandStates();
    return gMenuCommands->Action(id)->isEnabled();
  }
};

TEST_F(ProgramStartTest, TheWindowPaintsBeforeTheCameraIsAskedThenShowsIt) {
  struct Case {
    sim::Transport transport;
    uint16_t model;
    bool plugged;
    const char* name;
  };
  for (const Case& c : {Case{sim::Transport::Usb, kModelCedar, true, "Model Cedar"},
                        Case{sim::Transport::Scsi, kModelRowan, true, "Model Rowan"},
                        Case{sim::Transport::Usb, kModelOrbitrex, true, "Orbitrex"},
                        Case{sim::Transport::Usb, kModelCedar, false, "No Camera"}}) {
    SCOPED_TRACE(c.name);
    ConnectCamera({.transport = c.transport, .clockFactor = 50.0, .modelCode = c.model}, ScanData::kPattern);
    if (!c.plugged) camera->Insert().Unplug();
    {
      FirstPaint paint(camera->Insert());
      ASSERT_NO_FATAL_FAILURE(Begin());
      ASSERT_TRUE(PumpUntil([&] { return paint.requestsBefore.has_value(); }));
      EXPECT_EQ(*paint.requestsBefore, 0u) << "the camera was asked before the window painted";
    }
    ASSERT_TRUE(testsupport::WaitUntilConnected(*app));
    EXPECT_EQ(panel->ControlText(QVUIHandler::kCameraName), QString::fromLatin1(c.name));
    // Keys go to the window's first control, as when it came up whole.
    EXPECT_TRUE(app->Frame()->isAncestorOf(QApplication::focusWidget()));
    if (c.plugged) ExpectIdentityFirst(camera->Insert().CommandsReceived(), c.transport);
    EXPECT_EQ(Enabled(MenuCommands::kPrescan), c.plugged);
    EXPECT_EQ(PrescanButtonEnabled(), c.plugged);
    EndProgram();
  }
}

// Until the camera has answered, the panels and every menu item but Exit are
// greyed: an early click reaches nothing.  Exit then ends the program once
// the camera's answer is in, and nothing more is sent.
TEST_F(ProgramStartTest, AnEarlyClickReachesNoHalfConnectedCamera) {
  for (const bool exitEarly : {false, true}) {
    SCOPED_TRACE(exitEarly ? "exit while the camera is asked" : "wait for the camera");
    ConnectCamera({.clockFactor = 50.0, .modelCode = kModelCedar}, ScanData::kPattern);
    {
      testsupport::HeldCommand hold(camera->Insert(), "connect", testsupport::HeldCommand::kStopClock);
      ASSERT_NO_FATAL_FAILURE(Begin());
      ASSERT_TRUE(PumpUntil([&] { return hold.Held(); }));
      EXPECT_FALSE(testsupport::ShowsConnected(*app));
      EXPECT_FALSE(PrescanButtonEnabled());
      QTest::mouseClick(panel->Control(QVUIHandler::kPrescanButton), Qt::LeftButton);
      for (int id : {MenuCommands::kPrescan, MenuCommands::kScan, MenuCommands::kFileManager,
                     MenuCommands::kPreferences, MenuCommands::kCleanPark, MenuCommands::kLoadSettings})
        EXPECT_FALSE(gMenuCommands->Trigger(id)) << "menu item " << id;
      EXPECT_TRUE(Enabled(MenuCommands::kExit));
      testsupport::PumpFor(std::chrono::milliseconds(50));
      EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
      if (exitEarly) {
        ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kExit));
        EXPECT_FALSE(app->Frame()->isVisible());
      }
    }  // the camera answers
    if (exitEarly) {
      app->ExitInstance(0);
      const auto commands = camera->Insert().CommandsReceived();
      ExpectIdentityFirst(commands, sim::Transport::Usb);
      EXPECT_EQ(CountCommands(camera->Insert(), "CS"), 0u) << "a status question after the exit";
    } else {
      ASSERT_TRUE(testsupport::WaitUntilConnected(*app));
      EXPECT_TRUE(PrescanButtonEnabled());
      EXPECT_TRUE(Enabled(MenuCommands::kFileManager));
      ExpectIdentityFirst(camera->Insert().CommandsReceived(), sim::Transport::Usb);
    }
    EndProgram();
  }
}

TEST_F(ProgramTest, StatusPollReadOutsFollowTheCamera) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "2048 MB free"; }));
  EXPECT_EQ(PanelText(Id::kCameraName), QString::fromStdString(gCamera->GetModelName()));
  camera->Insert().WithState([](sim::CameraState& s) {
    s.status[4] = 1000;  // MB free
    return true;
  });
  EXPECT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "1000 MB free"; }));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ProgramTest, StatusPollReconnectsAControllerThatCameBack) {
  // A SCSI controller without an insert reads "No Camera"; the poll opens
  // its transport again on every pass, so it is found again after it was
  // switched off.
  Start(true, sim::Transport::Scsi, kModelNoCamera);
  ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "2048 MB free"; }));
  EXPECT_EQ(PanelText(Id::kCameraName), "No Camera");
  EXPECT_TRUE(ItemEnabled(M::kFileManager));

  camera->Insert().Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !gCamera->IsConnected(); }));
  EXPECT_FALSE(ItemEnabled(M::kFileManager));
  camera->Insert().Replug();
  ASSERT_TRUE(PumpUntil([&] { return gCamera->IsConnected(); }));
  EXPECT_TRUE(ItemEnabled(M::kFileManager));
  EXPECT_TRUE(panel->IsPollActive());
}

// A camera unplugged during a retrieval or between two polls: one message,
// the panel as without a camera (name, icon, battery and disk, the capture
// buttons and the File Manager greyed), and once it is plugged back in the
// poll (on the test's clock) finds it again, over USB as over SCSI, and reads
// its identity anew.
TEST_F(ProgramTest, ACameraUnpluggedAndPluggedBackInIsFoundAgainByThePoll) {
  for (const auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (const bool duringRetrieval : {true, false}) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + (duringRetrieval ? ", retrieval" : ", poll"));
      Start(true, transport);
      ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "2048 MB free"; }));
      const QString battery = PanelText(Id::kBattery);
      ASSERT_EQ(PanelText(Id::kCameraName), "Model Cedar");
      testsupport::TempDir folder("pelorin-program-unplug");

      if (duringRetrieval) {
        testsupport::StoredImageSpec spec;
        spec.name = "Gone_01";
        ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
        GetFileManagerServices().askSavePath = [&](const SaveRequest&) -> std::optional<std::string> {
          return (folder.Path() / "Gone_01.tif").string();
        };
        gCamera->SetDownloadPauseMs(0);
        ASSERT_TRUE(menus->Trigger(M::kFileManager));
        ASSERT_TRUE(PumpUntil([] { return gFileManager != nullptr; }));
        QVFileManager* fm = gFileManager;
        fm->WaitUntilIdle();
        QTreeWidgetItem* row = fm->List()->findItems("Gone_01", Qt::MatchExactly, 1).value(0);
        ASSERT_NE(row, nullptr);
        fm->List()->clearSelection();
        row->setSelected(true);
        camera->Insert().AddFault(*sim::ParseFault("unplug request=file"));
        fm->StartRetrieveThread();
        fm->WaitUntilIdle();
        EXPECT_TRUE(fm->RetrievedFiles().empty());
        fm->close();
        ASSERT_TRUE(PumpUntil([] { return gFileManager == nullptr; }));
        EXPECT_TRUE(fs::is_empty(folder.Path()));  // nothing partial left
      } else {
        camera->Unplug();
      }

      // The panel follows (the poll's next pass finds an idle camera gone).
      ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kCameraName) == "No Camera" && !app->controlsDisabled; }));
      Pump(100);
      const auto texts = TakeMessages();
      EXPECT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
      EXPECT_EQ(PanelIconId(panel->Control(Id::kCameraIcon)), 183);
      EXPECT_EQ(PanelText(Id::kDiskFree), "0 MB free");
      EXPECT_EQ(PanelText(Id::kBattery), "11.38 V");
      EXPECT_FALSE(PrescanButtonEnabled());
      EXPECT_FALSE(panel->Control(Id::kScanButton)->isEnabled());
      EXPECT_FALSE(ItemEnabled(M::kPrescan));
      EXPECT_FALSE(ItemEnabled(M::kFileManager));
      EXPECT_TRUE(panel->IsPollActive());

      // Plugged back in: found and identified again by the poll.
      camera->Insert().ClearLog();
      camera->Replug();
      ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kCameraName) == "Model Cedar"; }));
      EXPECT_TRUE(gCamera->IsConnected());
      EXPECT_EQ(gCamera->TransportKind(), transport == sim::Transport::Usb ? kTransportUsb : kTransportScsi);
      EXPECT_GE(CountCommands(camera->Insert(), "MM"), 1u);
      const QString disk = QStringLiteral("%1 MB free").arg(camera->Insert().StateCopy().status[4]);
      EXPECT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == disk; }))
          << PanelText(Id::kDiskFree).toStdString();
      EXPECT_TRUE(PumpUntil([&] { return PanelText(Id::kBattery) == battery; }));
      EXPECT_NE(PanelIconId(panel->Control(Id::kCameraIcon)), 183);
      EXPECT_TRUE(PrescanButtonEnabled());
      EXPECT_TRUE(panel->Control(Id::kScanButton)->isEnabled());
      EXPECT_TRUE(ItemEnabled(M::kPrescan));
      EXPECT_TRUE(ItemEnabled(M::kFileManager));
      EXPECT_TRUE(TakeMessages().empty());

      GetFileManagerServices().askSavePath = nullptr;
      app->ExitInstance(0);
      app.reset();
      camera.reset();
    }
  }
}

// The menu bar: pop-ups, items and their key hints exactly; separators where
// the pop-up rule expects its positions.
TEST_F(ProgramTest, MenuBarHoldsEveryItemInOrder) {
  Start();
  struct Popup {
    const char* title;
    std::vector<const char*> items;  // "-": a separator
  };
  const Popup expected[] = {
      {"&File",
       {"&File Manager...\tCtrl-F", "-", "&Save Prescan...\tCtrl-S", "-", "&Load Settings...", "S&ave Settings...",
        "Save &Preferences", "A&uto Save Preferences", "-", "&Export Curve...", "&Import Curve...", "-",
        "Exit\tCtrl-Q"}},
      {"&Edit", {"&Image Size\tCtrl-I", "Color &Balance\tCtrl-B", "Tone Curve\tCtrl-G", "-", "P&references ...\tCtrl-,"}},
      {"&Display",
       {"&Insert Direction", "-", "&Tone Zones", "Crop &Mask\tCtrl-/", "&Grid\tCtrl-'", "-", "&Display Mode",
        "&Clear Meter\tCtrl-M", "-", "&Zoom In\tCtrl-=", "Zoom &Out\tCtrl- -", "Zoom to Fit\tCtrl-0",
        "Zoom to 100%\tCtrl-Alt-0", "-", "&Normalize Histogram\tCtrl-N", "-", "Controls on &Right", "Controls on To&p",
        "Controls on &Left", "Controls on &Bottom", "-", "R&ulers\tCtrl-R", "Clear Guides", "-", "Control b&ar",
        "&Status bar"}},
      {"Camera", {"&Prescan\tCtrl-P", "&Scan\tCtrl-T", "&Focus\tCtrl--U", "-", "Capture Mode", "-", "Clean/Park ..."}},
      {"&Help", {"&About Pelorin..."}},
  };
  const QList<QAction*> bar = frame->menuBar()->actions();
  ASSERT_EQ(bar.size(), 5);
  for (int p = 0; p < 5; ++p) {
    SCOPED_TRACE(expected[p].title);
    EXPECT_EQ(bar[p]->text(), expected[p].title);
    const QList<QAction*> items = bar[p]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[p].items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
      const std::string want = expected[p].items[static_cast<size_t>(i)];
      EXPECT_EQ(items[i]->isSeparator() ? "-" : items[i]->text().toStdString(), want) << i;
    }
  }
  EXPECT_EQ(bar[M::kDisplayMenu]->menu()->actions()[6]->menu(), menus->DisplayModeMenu());
  EXPECT_EQ(bar[M::kCameraMenu]->menu()->actions()[6], menus->Action(M::kCleanPark));
  const auto texts = [](QMenu* m) {
    std::vector<std::string> out;
    for (QAction* a : m->actions()) out.push_back(a->text().toStdString());
    return out;
  };
  EXPECT_EQ(texts(menus->InsertDirectionMenu()),
            (std::vector<std::string>{"Insert Left", "Insert Top", "Insert Right", "Insert Bottom"}));
  EXPECT_EQ(texts(menus->DisplayModeMenu()),
            (std::vector<std::string>{"&Color\tCtrl-~", "&Red\tCtrl-1", "&Green\tCtrl-2", "&Blue\tCtrl-3",
                                      "&Monochrome\tCtrl-4", "Luminance\tCtrl-5"}));
  EXPECT_EQ(texts(menus->CaptureModeMenu()), (std::vector<std::string>{"Color", "Red", "Green", "Blue"}));

  // Clear Guides waits for a guide.
  EXPECT_FALSE(ItemEnabled(M::kClearGuides));
}

// Tone Zones turns the view's overlay on and off with its check mark and the
// histogram pane's setting combo; the Controls items move the panels.
TEST_F(ProgramTest, ToneZonesAndTheControlsPositionItems) {
  Start();
  QWidget* combo = gHistogram->PresetCombo();
  ASSERT_FALSE(app->View()->GetToneZones());
  ASSERT_TRUE(ItemEnabled(M::kToneZones));
  ASSERT_TRUE(menus->Trigger(M::kToneZones));
  EXPECT_TRUE(app->View()->GetToneZones());
  EXPECT_TRUE(menus->Action(M::kToneZones)->isChecked());
  EXPECT_FALSE(combo->isHidden());
  ASSERT_TRUE(menus->Trigger(M::kToneZones));
  EXPECT_FALSE(app->View()->GetToneZones());
  EXPECT_FALSE(menus->Action(M::kToneZones)->isChecked());
  EXPECT_TRUE(combo->isHidden());

  const QSize client = frame->MdiArea()->contentsRect().size();
  struct Row {
    int item, position;
  };
  for (const Row& r : {Row{M::kControlsTop, 2}, Row{M::kControlsLeft, 1}, Row{M::kControlsBottom, 3},
                       Row{M::kControlsRight, 0}}) {
    ASSERT_TRUE(ItemEnabled(r.item));
    ASSERT_TRUE(menus->Trigger(r.item));
    EXPECT_EQ(app->controlPanelPosition, r.position);
    EXPECT_EQ(app->HistogramWindow()->geometry(),
              QVHistogram::FramePlacement(r.position, client.width(), client.height()))
        << r.position;
  }
}

// With the controls on any side, chosen in the menu and at a larger frame,
// the user clicks the picture where it can be seen (its window comes to the
// front), then clicks where the Prescan and Scan buttons are: the buttons are
// what lie there, and the Prescan click starts a prescan.
TEST_F(ProgramTest, WithTheControlsOnAnySideTheImageWindowLeavesThePanelUsable) {
  Start();
  struct Item {
    int command;
    const char* screen;
  };
  const Item items[] = {{M::kControlsLeft, "controls-left.png"},
                        {M::kControlsTop, "controls-top.png"},
                        {M::kControlsBottom, "controls-bottom.png"},
                        {M::kControlsRight, "controls-right.png"}};
  QWidget* prescan = panel->Control(Id::kPrescanButton);
  QWidget* scan = panel->Control(Id::kScanButton);
  // The widget a click at the middle of `w` reaches, and that click.
  const auto widgetAtMiddleOf = [&](QWidget* w) {
    return frame->childAt(frame->mapFromGlobal(w->mapToGlobal(w->rect().center())));
  };
  const auto clickAt = [&](QPoint global) {
    QWidget* hit = frame->childAt(frame->mapFromGlobal(global));
    ASSERT_NE(hit, nullptr);
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFromGlobal(global));
  };
  // A point of the picture no panel lies over.
  const auto visiblePictureAt = [&]() -> std::optional<QPoint> {
    QWidget* port = view->viewport();
    for (int y = port->height() - 20; y > 0; y -= 20)
      for (int x = port->width() - 20; x > 0; x -= 20) {
        const QPoint global = port->mapToGlobal(QPoint(x, y));
        if (frame->childAt(frame->mapFromGlobal(global)) == port) return global;
      }
    return std::nullopt;
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.screen);
    ASSERT_TRUE(menus->Trigger(item.command));
    frame->resize(1100, 800);
    QCoreApplication::processEvents();
    const std::optional<QPoint> picture = visiblePictureAt();
    ASSERT_TRUE(picture);
    ASSERT_NO_FATAL_FAILURE(clickAt(*picture));
    ASSERT_EQ(frame->MdiArea()->activeSubWindow(), app->ImageWindow()) << "the click brought the picture forward";
    EXPECT_EQ(widgetAtMiddleOf(prescan), prescan);
    EXPECT_EQ(widgetAtMiddleOf(scan), scan);
    const int done = view->Prescan().Completed();
    QSignalSpy clicked(static_cast<QPushButton*>(prescan), &QPushButton::clicked);
    ASSERT_NO_FATAL_FAILURE(clickAt(prescan->mapToGlobal(prescan->rect().center())));
    ASSERT_EQ(clicked.count(), 1) << "the click reached Prescan";
    ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() > done && PrescanButtonEnabled(); }));
    SaveScreen(frame, item.screen);
  }
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ProgramTest, KeysReachTheirCommandsAndCheckMarksFollowTheState) {
  Start();
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int id;                // the item whose check mark must be set afterwards
    bool checked;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  const Case cases[] = {
      {Qt::Key_1, ctrl, M::kDisplayRed, true},
      {Qt::Key_2, ctrl, M::kDisplayGreen, true},
      {Qt::Key_3, ctrl, M::kDisplayBlue, true},
      {Qt::Key_4, ctrl, M::kDisplayMonochrome, true},
      {Qt::Key_5, ctrl, M::kDisplayLuminance, true},
      {Qt::Key_QuoteLeft, ctrl, M::kDisplayColor, true},
      {Qt::Key_Apostrophe, ctrl, M::kGrid, true},
      {Qt::Key_Apostrophe, ctrl, M::kGrid, false},
      {Qt::Key_Slash, ctrl, M::kCropMask, true},
      {Qt::Key_Backslash, ctrl, M::kCropMask, false},
      {Qt::Key_R, ctrl, M::kRulers, true},
      {Qt::Key_R, ctrl, M::kRulers, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Key(c.key, c.mods);
    menus->UpdateCommandStates();
    EXPECT_EQ(menus->Action(c.id)->isChecked(), c.checked);
  }
  EXPECT_EQ(view->GetDisplayMode(), kDisplayColor);

  // Insert Bottom checks itself once the view has turned to 180 degrees.
  ASSERT_TRUE(menus->Trigger(M::kInsertBottom));
  EXPECT_EQ(view->GetRotation(), 180);
  menus->UpdateCommandStates();
  EXPECT_TRUE(menus->Action(M::kInsertBottom)->isChecked());
  EXPECT_FALSE(menus->Action(M::kInsertTop)->isChecked());

  // A single capture channel: the Display Mode submenu is greyed the next
  // time the Display menu opens, and comes back with Color.
  ASSERT_TRUE(menus->Trigger(M::kCaptureRed));
  EXPECT_EQ(gCamera->GetCaptureChannel(), 1);
  EXPECT_EQ(app->captureChannel, 1);
  EXPECT_TRUE(menus->Action(M::kCaptureRed)->isChecked());
  emit menus->PopupMenu(M::kDisplayMenu)->aboutToShow();
  EXPECT_FALSE(menus->DisplayModeMenu()->menuAction()->isEnabled());
  ASSERT_TRUE(menus->Trigger(M::kCaptureColor));
  emit menus->PopupMenu(M::kDisplayMenu)->aboutToShow();
  EXPECT_TRUE(menus->DisplayModeMenu()->menuAction()->isEnabled());

  // Toggles of the application's flags and the frame's status bar.
  const bool autoSave = app->autoSavePreferences;
  ASSERT_TRUE(menus->Trigger(M::kAutoSavePreferences));
  EXPECT_NE(app->autoSavePreferences, autoSave);
  EXPECT_EQ(menus->Action(M::kAutoSavePreferences)->isChecked(), app->autoSavePreferences);
  ASSERT_TRUE(menus->Trigger(M::kStatusBar));
  EXPECT_FALSE(frame->statusBar()->isVisible());
  ASSERT_TRUE(menus->Trigger(M::kStatusBar));
  EXPECT_TRUE(frame->statusBar()->isVisible());
  EXPECT_TRUE(TakeMessages().empty());
}

// The refusals while a capture runs, with the capture state set as the
// workers set it; and the capture-menu rule of the control dispatcher.
TEST_F(ProgramTest, CommandsRefusedWhileACaptureRuns) {
  Start();
  struct Case {
    int state;
    int id;  // 0: the File Manager opener itself
    const char* text;
  };
  const Case cases[] = {
      {kCapturePrescanning, M::kPrescan, "Prescan/Scan in Progress"},
      {kCapturePrescanning, M::kScan, "Prescan/Scan in Progress"},
      {kCapturePrescanning, M::kGrid, "Prescan/Scan in Progress"},
      {kCapturePrescanning, 0, "Scanning in Progress"},
      {kCaptureScanning, M::kGrid, "Prescan/Scan in Progress"},
      {kCaptureScanning, 0, "Scanning in Progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + std::to_string(c.id));
    view->State().SetCaptureState(c.state);
    const bool grid = view->GetGrid();
    if (c.id == 0) {
      menus->OpenFileManager();
    } else {
      EXPECT_TRUE(menus->Trigger(c.id));
    }
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{c.text});
    EXPECT_EQ(view->GetGrid(), grid);
    EXPECT_EQ(gFileManager, nullptr);
    EXPECT_FALSE(menus->IsFileManagerPending());
  }
  view->State().SetCaptureState(kCaptureIdle);

  // The capture-menu rule: during a scan the menu bar stays usable but
  // Prescan and Scan are greyed; during a prescan the whole bar is greyed
  // and both stay reachable by their keys.
  struct Rule {
    int state;
    bool on;
    bool barEnabled;
    bool captureItemsEnabled;
  };
  const Rule rules[] = {
      {kCaptureScanning, false, true, false},
      {kCapturePrescanning, false, false, true},
      {kCaptureIdle, true, true, true},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(r.state);
    view->State().SetCaptureState(r.state);
    menus->EnableCaptureMenus(r.on);
    EXPECT_EQ(app->controlsDisabled, !r.on);
    for (int p = 0; p < M::kPopupCount; ++p) EXPECT_EQ(MenuBarEnabled(p), r.barEnabled) << p;
    EXPECT_EQ(ItemEnabled(M::kPrescan), r.captureItemsEnabled);
    EXPECT_EQ(ItemEnabled(M::kScan), r.captureItemsEnabled);
    EXPECT_EQ(ItemEnabled(M::kFileManager), r.on);
    EXPECT_EQ(ItemEnabled(M::kCropMask), r.on);
  }
  // A key of a greyed item does nothing at all.
  view->State().SetCaptureState(kCaptureScanning);
  menus->EnableCaptureMenus(false);
  Key(Qt::Key_P);
  Key(Qt::Key_F);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(view->Prescan().IsRunning());
  EXPECT_FALSE(menus->IsFileManagerPending());
  view->State().SetCaptureState(kCaptureIdle);
  menus->EnableCaptureMenus(true);
}

TEST_F(ProgramTest, PrescanFromTheMenuAndItsAbortWithCtrlPeriod) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "2048 MB free"; }));
  Pump(100);
  SaveScreen(frame, "program-before-prescan.png");

  // Ctrl+P: a whole prescan; the menu bar is greyed while it runs, a key of
  // a guarded command is refused, and everything comes back at its end.
  Key(Qt::Key_P);
  ASSERT_TRUE(view->Prescan().IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return !MenuBarEnabled(M::kFileMenu); }));
  for (int p = 0; p < M::kPopupCount; ++p) EXPECT_FALSE(MenuBarEnabled(p)) << p;
  EXPECT_TRUE(ItemEnabled(M::kPrescan));
  EXPECT_FALSE(ItemEnabled(M::kFileManager));
  Key(Qt::Key_Apostrophe);  // Grid
  Key(Qt::Key_T);           // Scan
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"Prescan/Scan in Progress", "Prescan/Scan in Progress"}));
  EXPECT_FALSE(view->GetGrid());
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1 && PrescanButtonEnabled(); }));
  ASSERT_TRUE(PumpUntil([&] { return MenuBarEnabled(M::kFileMenu); }));
  for (int p = 0; p < M::kPopupCount; ++p) EXPECT_TRUE(MenuBarEnabled(p)) << p;
  EXPECT_FALSE(app->controlsDisabled);
  EXPECT_TRUE(ItemEnabled(M::kFileManager));
  EXPECT_TRUE(gCamera->IsCaptured());
  EXPECT_EQ(CountCommands(camera->Insert(), "CLT"), 1u);
  EXPECT_EQ(CountCommands(camera->Insert(), "CLA"), 0u);
  EXPECT_TRUE(TakeMessages().empty());
  Pump(200);
  SaveScreen(frame, "program-after-prescan.png");

  // Ctrl+P again, then Ctrl+'.' with the focus on the control panel: the
  // prescan stops early and the camera is told.
  panel->setFocus();
  Key(Qt::Key_P);
  ASSERT_TRUE(PumpUntil([&] { return CountCommands(camera->Insert(), "CLT") == 2 && view->State().BandLine() > 40; }));
  Pump(50);
  SaveScreen(frame, "program-prescan-marker.png");  // the marker at the band line
  Key(Qt::Key_Period);
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 2 && PrescanButtonEnabled(); }));
  EXPECT_EQ(CountCommands(camera->Insert(), "CLA"), 1u);
  EXPECT_TRUE(gCamera->IsCaptureAborted());
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_TRUE(PumpUntil([&] { return MenuBarEnabled(M::kCameraMenu); }));
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ProgramTest, ScanFromTheMenuKeepsTheMenuBarButGreysTheCaptureItems) {
  Start();
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan
  const auto finished = [&](size_t images) {
    return StoredImages() >= images && view->GetCaptureState() == kCaptureIdle && !view->Scan().IsWorkerRecorded() &&
           !view->Scan().IsLoopRunning() && panel->Control(Id::kScanButton)->isEnabled();
  };

  Key(Qt::Key_T);
  ASSERT_TRUE(PumpUntil([&] { return view->GetCaptureState() == kCaptureScanning && app->controlsDisabled; }));
  for (int p = 0; p < M::kPopupCount; ++p) EXPECT_TRUE(MenuBarEnabled(p)) << p;
  EXPECT_FALSE(ItemEnabled(M::kPrescan));
  EXPECT_FALSE(ItemEnabled(M::kScan));
  EXPECT_FALSE(ItemEnabled(M::kFileManager));
  Key(Qt::Key_Apostrophe);  // Grid
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Prescan/Scan in Progress"});
  ASSERT_TRUE(PumpUntil([&] { return finished(1); }));
  EXPECT_TRUE(ItemEnabled(M::kPrescan));
  EXPECT_TRUE(ItemEnabled(M::kScan));
  EXPECT_TRUE(ItemEnabled(M::kFileManager));
  EXPECT_TRUE(TakeMessages().empty());

  // Ctrl+'.' stops the next scan: the camera is told and the items return.
  Key(Qt::Key_T);
  ASSERT_TRUE(PumpUntil([&] { return view->GetCaptureState() == kCaptureScanning && app->controlsDisabled; }));
  const size_t aborts = CountCommands(camera->Insert(), "CLA");
  Key(Qt::Key_Period);
  ASSERT_TRUE(PumpUntil([&] { return view->GetCaptureState() == kCaptureIdle && ItemEnabled(M::kScan); }));
  EXPECT_GT(CountCommands(camera->Insert(), "CLA"), aborts);
  EXPECT_FALSE(app->controlsDisabled);
}

// Prescan or Scan while no thread can be started (the system's threads or
// memory run out): nothing reaches the camera, the user is told, and the
// controls and the camera's transport are given back; the same start works
// once threads can be had again.
TEST_F(ProgramTest, ACaptureWithoutAThreadIsToldAndGivesTheControlsBack) {
  Start();
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan
  const auto finished = [&] {
    return view->GetCaptureState() == kCaptureIdle && !view->Scan().IsWorkerRecorded() &&
           !view->Scan().IsLoopRunning() && !view->Prescan().IsRunning() && PrescanButtonEnabled() &&
           panel->Control(Id::kScanButton)->isEnabled() && !app->controlsDisabled &&
           view->State().CaptureClaimHolder() == CaptureClaim::kNone;
  };
  struct Case {
    const char* name;
    std::function<void(bool mouse)> start;
    bool prescan;
  };
  const Case cases[] = {
      {"the panel's Prescan", [&](bool mouse) { ClickPanelButton(Id::kPrescanButton, mouse); }, true},
      {"the panel's Scan (the camera's status is asked first)",
       [&](bool mouse) { ClickPanelButton(Id::kScanButton, mouse); }, false},
      {"Scan from the menu", [&](bool) { Key(Qt::Key_T); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(PumpUntil(finished));
    TakeMessages();
    const size_t scans = CountCommands(camera->Insert(), "CLT");
    const size_t stored = StoredImages();
    const int prescans = view->Prescan().Completed();
    {
      testsupport::QtNoNewThreads none;
      ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
      ASSERT_NO_FATAL_FAILURE(c.start(false));
    }
    EXPECT_TRUE(PumpUntil(finished));
    Pump(100);
    EXPECT_TRUE(finished());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{kOutOfMemoryText});
    EXPECT_EQ(CountCommands(camera->Insert(), "CLT"), scans);

    ASSERT_NO_FATAL_FAILURE(c.start(true));
    if (c.prescan) {
      ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == prescans + 1 && finished(); }));
    } else {
      ASSERT_TRUE(PumpUntil([&] { return StoredImages() == stored + 1 && finished(); }));
    }
    EXPECT_TRUE(TakeMessages().empty());
  }
}

// Scan then Prescan typed ahead, from the menu keys and from the panel's
// buttons: the scan holds the camera's transport from its start on (also
// while its status is asked), so the prescan is refused and never runs
// beside it, and nothing brings the controls back under the scan.
TEST_F(ProgramTest, ScanThenPrescanTypedAheadNeverShareTheTransport) {
  Start();
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan
  ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "2048 MB free"; }));
  const auto finished = [&](size_t images) {
    return StoredImages() >= images && view->GetCaptureState() == kCaptureIdle && !view->Scan().IsWorkerRecorded() &&
           !view->Scan().IsLoopRunning() && panel->Control(Id::kScanButton)->isEnabled() &&
           view->State().CaptureClaimHolder() == CaptureClaim::kNone;
  };
  const int prescans = view->Prescan().Completed();
  struct Road {
    const char* name;
    std::function<void()> scanThenPrescan;
  };
  const Road roads[] = {
      {"menu keys", [&] {
         Key(Qt::Key_T);
         Key(Qt::Key_P);
       }},
      {"panel buttons", [&] {
         QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
         QTest::mouseClick(panel->Control(Id::kPrescanButton), Qt::LeftButton);
       }},
  };
  size_t images = 0;
  for (const Road& road : roads) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(std::string(road.name) + " " + std::to_string(round));
      ASSERT_TRUE(PrescanButtonEnabled());
      const EnabledChanges prescanButton(panel->Control(Id::kPrescanButton),
                                         [&] { return static_cast<int>(view->GetCaptureState()); });
      road.scanThenPrescan();
      EXPECT_FALSE(view->Prescan().IsRunning());
      EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Scan in Progress"});
      ASSERT_TRUE(PumpUntil([&] { return finished(images + 1) && PrescanButtonEnabled(); }));
      ++images;
      // The scan turns the Prescan button off once and gives it back once,
      // after it has ended: never on while the scan runs.
      const std::vector<EnabledChanges::Change>& changes = prescanButton.Changes();
      ASSERT_EQ(changes.size(), 2u);
      EXPECT_FALSE(changes[0].enabled);
      EXPECT_TRUE(changes[1].enabled);
      EXPECT_EQ(changes[1].captureState, kCaptureIdle) << "on again only after the scan";
      EXPECT_EQ(view->Prescan().Completed(), prescans) << "no prescan worker ran";
      EXPECT_TRUE(TakeMessages().empty());
    }
  }
  EXPECT_EQ(StoredImages(), images);
  EXPECT_EQ(CountCommands(camera->Insert(), "CLT"), images) << "one capture start per scan, none for a prescan";

  // The other order: a prescan holds the transport and a scan is refused.
  Key(Qt::Key_P);
  Key(Qt::Key_T);
  QTest::mouseClick(panel->Control(Id::kScanButton), Qt::LeftButton);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{"Prescan/Scan in Progress", "Prescan/Scan in Progress"}));
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == prescans + 1 && PrescanButtonEnabled(); }));
  EXPECT_EQ(StoredImages(), images);
  EXPECT_EQ(view->State().CaptureClaimHolder(), CaptureClaim::kNone);
}

// Quitting while the retrieval after a scan transfers the image cancels it
// before its next chunk: the program does not wait for the whole image, and
// no partial file is left.
TEST_F(ProgramTest, QuitDuringTheRetrievalAfterAScanCancelsItFirst) {
  testsupport::TempDir folder("pelorin-program-auto");
  // Scans saved on their own into the folder, as the preferences file says.
  ASSERT_NO_FATAL_FAILURE(testsupport::WritePreferencesFile("AutoSaveScans true\r\nSaveScansFolder \"" +
                                                            folder.Path().string() + "\"\r\n"));
  Start();
  ASSERT_TRUE(gCameraSetting->AutoSaveScans);
  ASSERT_EQ(gCameraSetting->SaveScansFolder, folder.Path().string());
  gCamera->SetDownloadPauseMs(0);  // no control sets it: the camera layer's pause between chunks
  gSize->SetCropPercent(20, 20, 10, 10);  // several 3 MB chunks
  camera->Insert().AddFault(*sim::ParseFault("slow request=file ms=20000"));
  Key(Qt::Key_T);
  // The transfer has begun: the window made for it shows its progress.
  ASSERT_TRUE(PumpUntil([] { return gFileManager && gFileManager->Progress()->value() >= 2; }, 60000));
  const auto fileBytes = [&] {
    size_t bytes = 0;
    for (const auto& e : camera->Insert().Log()) bytes += e.kind == sim::RequestKind::FileBlocks ? e.dataLength : 0;
    return bytes;
  };
  uint64_t imageBytes = 0;
  for (const auto& slot : camera->Insert().StateCopy().directory)
    if (slot.format != sim::kFreeSlotFormat)
      imageBytes = fs::file_size(camera->Insert().StoredImagePath(static_cast<uint8_t>(slot.headerSector)));
  ASSERT_GT(imageBytes, uint64_t{3} * 3 * 1024 * 1024);
  Key(Qt::Key_Q);
  app->ExitInstance(0);
  EXPECT_LT(fileBytes(), imageBytes) << "the transfer stopped early";
  EXPECT_EQ(gFileManager, nullptr);
  EXPECT_TRUE(fs::is_empty(folder.Path())) << "nothing partial is left";
  app.reset();
}

// File Manager asked for while another exchange (the panel's poll, held at
// the insert) keeps the camera lock for three seconds, past the status
// question's one wait for it: the question waits on under the wait cursor,
// and the window opens once that exchange is over.
TEST_F(ProgramTest, FileManagerAskedWhileThePollHoldsTheCameraLockOpensAfterIt) {
  Start();
  ASSERT_NO_FATAL_FAILURE(GiveWhileThePollHoldsTheCamera(
      [&] {
        Key(Qt::Key_F);
        ASSERT_TRUE(menus->IsFileManagerPending());
      },
      [&] { return !menus->IsFileManagerPending() || gFileManager; }));
  ASSERT_TRUE(PumpUntil([] { return gFileManager != nullptr; }));
  gFileManager->WaitUntilIdle();
  EXPECT_TRUE(gFileManager->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
}

TEST_F(ProgramTest, FileManagerFromTheMenuRetrievesAnImage) {
  Start();
  testsupport::StoredImageSpec spec;
  spec.name = "Menu_01";
  ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
  testsupport::TempDir folder("pelorin-program-fm");
  const fs::path target = folder.Path() / "Menu_01.tif";
  GetFileManagerServices().askSavePath = [&](const SaveRequest& r) -> std::optional<std::string> {
    EXPECT_EQ(r.suggestedName, "Menu_01");
    return target.string();
  };
  gCamera->SetDownloadPauseMs(0);

  Key(Qt::Key_F);
  ASSERT_TRUE(PumpUntil([] { return gFileManager != nullptr; }));
  QVFileManager* fm = gFileManager;
  fm->WaitUntilIdle();
  EXPECT_TRUE(fm->isVisible());
  // The image and the row of the free space.
  ASSERT_EQ(fm->List()->topLevelItemCount(), 2);
  QTreeWidgetItem* row = fm->List()->findItems("Menu_01", Qt::MatchExactly, 1).value(0);
  ASSERT_NE(row, nullptr);
  // While it is open the controls are off and a second opening shows the
  // same window.
  EXPECT_TRUE(app->controlsDisabled);
  EXPECT_FALSE(PrescanButtonEnabled());
  EXPECT_FALSE(ItemEnabled(M::kFileManager));
  menus->OpenFileManager();
  ASSERT_TRUE(PumpUntil([&] { return !menus->IsFileManagerPending(); }));
  EXPECT_EQ(gFileManager, fm);

  fm->List()->clearSelection();
  row->setSelected(true);
  fm->StartRetrieveThread();
  fm->WaitUntilIdle();
  EXPECT_EQ(fm->RetrievedFiles(), std::vector<std::string>{target.string()});
  SaveScreen(fm, "program-filemanager.png");
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_TRUE(fs::exists(target));
  // An independent reader accepts it.
  const std::string command = "tiffinfo '" + target.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
  }
  EXPECT_NE(out.find("Image Width: 200 Image Length: 100"), std::string::npos) << out;
  if (const char* keep = std::getenv("PELORIN_KEEP_TEST_OUTPUT"); keep && *keep) {
    std::error_code ec;
    fs::create_directories(keep, ec);
    fs::copy_file(target, fs::path(keep) / "program-Menu_01.tif", fs::copy_options::overwrite_existing, ec);
  }

  // Closing it brings the controls back.
  fm->close();
  ASSERT_TRUE(PumpUntil([] { return gFileManager == nullptr; }));
  EXPECT_TRUE(PumpUntil([&] { return PrescanButtonEnabled(); }));
  EXPECT_FALSE(app->controlsDisabled);
  EXPECT_TRUE(ItemEnabled(M::kFileManager));
  EXPECT_TRUE(panel->IsPollActive());

  // The program ends with the window open: it goes with the main frame.
  ASSERT_TRUE(menus->Trigger(M::kFileManager));
  ASSERT_TRUE(PumpUntil([] { return gFileManager != nullptr; }));
  frame->close();
  app->ExitInstance(0);
  EXPECT_EQ(gFileManager, nullptr);
  app.reset();
}

TEST_F(ProgramTest, FileManagerIsNotOpenedWhenTheCameraDoesNotAnswer) {
  Start();
  camera->Insert().Unplug();
  menus->OpenFileManager();
  ASSERT_TRUE(PumpUntil([&] { return !menus->IsFileManagerPending(); }));
  Pump(50);
  EXPECT_EQ(gFileManager, nullptr);
  EXPECT_FALSE(app->controlsDisabled);
  // The question found the camera gone: the panel is as without a camera.
  EXPECT_TRUE(PumpUntil([&] { return PanelText(Id::kCameraName) == "No Camera"; }));
  EXPECT_FALSE(PrescanButtonEnabled());
}

// The program ends while camera work that found the camera gone has its news
// still queued (the panel's camera presence above all): the end waits for
// the work and shows the news before the windows go, or drops it, and ends
// cleanly; the File Manager window goes with it.  The news is queued before
// the worker's message (told once the exchange is over), and no event is
// handled between that message and the end.
TEST_F(ProgramTest, TheProgramEndsCleanlyWhileCameraWorkTellsOfTheCameraGone) {
  struct Case {
    const char* what;
    bool retrieval;  // the work is a File Manager retrieval, else the menu's status question
  };
  for (const Case& c : {Case{"the File Manager's status question", false}, Case{"a File Manager retrieval", true}}) {
    SCOPED_TRACE(c.what);
    Start();
    testsupport::TempDir folder("pelorin-program-end");
    if (c.retrieval) {
      testsupport::StoredImageSpec spec;
      spec.name = "Gone_01";
      ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
      GetFileManagerServices().askSavePath = [&](const SaveRequest&) -> std::optional<std::string> {
        return (folder.Path() / "Gone_01.tif").string();
      };
      ASSERT_TRUE(menus->Trigger(M::kFileManager));
      ASSERT_TRUE(PumpUntil([&] { return gFileManager != nullptr && !menus->IsFileManagerPending(); }));
      gFileManager->WaitUntilIdle();
      QTreeWidgetItem* row = gFileManager->List()->findItems("Gone_01", Qt::MatchExactly, 1).value(0);
      ASSERT_NE(row, nullptr);
      gFileManager->List()->clearSelection();
      row->setSelected(true);
    }
    TakeMessages();
    camera->Insert().Unplug();
    if (c.retrieval) {
      gFileManager->RetrieveButton()->click();
    } else {
      ASSERT_TRUE(menus->Trigger(M::kFileManager));
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !messages.Texts().empty(); }));
    EndProgram();
    EXPECT_EQ(gFileManager, nullptr);
    GetFileManagerServices().askSavePath = nullptr;
  }
}

TEST_F(ProgramTest, AboutBoxShowsTheVersionAndClosesOnAKey) {
  Start();
  QString caption, version;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    caption = box->windowTitle();
    if (auto* about = dynamic_cast<QVAboutDlg*>(box)) version = about->VersionLabel()->text();
    QTest::keyClick(box, Qt::Key_Shift);  // a modifier alone leaves it open
    QTest::keyClick(box, Qt::Key_Space);
  });
  ASSERT_TRUE(menus->Trigger(M::kAbout));  // returns once the box has closed
  EXPECT_EQ(caption, " About Quorvel Pelorin");
  EXPECT_EQ(version.toStdString(), GetVersionText());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(VersionTextTest, ReleaseAndBetaForms) {
  struct Case {
    int a, b, c, d;
    const char* text;
  };
  const Case cases[] = {
      {2, 5, 1, 0, "Version: 2.5.1 - Dec 5 2026"},
      {2, 5, 1, 3, "Version: 2.5.1b3 (BETA RELEASE - Dec 5 2026)"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatVersionText(c.a, c.b, c.c, c.d, FormatBuildDate("Dec  5 2026")), c.text);
  EXPECT_EQ(FormatBuildDate("Nov 15 2026"), "Nov 15 2026");
  EXPECT_EQ(GetVersionText().rfind("Version: 7.4.0 - ", 0), 0u) << GetVersionText();
}

TEST_F(ProgramTest, ExitDuringAPrescanShutsDownCleanly) {
  Start();
  Key(Qt::Key_P);
  ASSERT_TRUE(PumpUntil([&] { return view->State().BandLine() > 40; }));
  Key(Qt::Key_Q);  // Exit stays reachable while the menu bar is greyed
  EXPECT_FALSE(frame->isVisible());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app->ExitInstance(3), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // a shutdown that hangs
  EXPECT_EQ(gMainFrame, nullptr);
  EXPECT_EQ(gMenuCommands, nullptr);
  EXPECT_EQ(CountCommands(camera->Insert(), "CLA"), 1u) << "the camera was told to stop";
  app.reset();
  EXPECT_EQ(gCamera, nullptr);
}

// ---------------------------------------------------------------------------
// The pelorin program itself, in processes of its own.

class ProgramProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = QCoreApplication::applicationDirPath() + "/../app/pelorin";
    if (!QFileInfo(exe).isExecutable()) GTEST_SKIP() << "pelorin is not built next to the tests";
    // Its own runtime folder: the single-instance lock of this run only.
    ASSERT_EQ(chmod(runtime.Path().c_str(), 0700), 0);
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
    env.insert("HOME", QString::fromStdString(home.Path().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.Path() / "config").string()));
    env.remove("PELORIN_SIMULATED_CAMERA");
    env.remove("PELORIN_SIMULATED_TRANSPORT");
  }
  std::unique_ptr<QProcess> Launch() { return Launch({QString::fromStdString("--simulated-camera=" + simDir.Path().string())}); }
  std::unique_ptr<QProcess> Launch(const QStringList& args, const QProcessEnvironment& environment) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(exe, args);
    return p;
  }
  std::unique_ptr<QProcess> Launch(const QStringList& args) { return Launch(args, env); }
  bool LockTaken() const {
    for (const auto& e : fs::directory_iterator(runtime.Path()))
      if (e.path().extension() == ".lock") return true;
    return false;
  }

  QString exe;
  QProcessEnvironment env;
  testsupport::TempDir runtime{"pelorin-runtime"};
  testsupport::TempDir home{"pelorin-home"};
  testsupport::TempDir simDir{"pelorin-program-sim"};
};

TEST_F(ProgramProcessTest, SecondStartEndsAndTheFirstRunsOn) {
  auto first = Launch();
  ASSERT_TRUE(first->waitForStarted(60000));
  ASSERT_TRUE(PumpUntil([&] { return LockTaken() || first->state() != QProcess::Running; }));
  ASSERT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();

  auto second = Launch();
  ASSERT_TRUE(second->waitForFinished(120000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_NE(second->readAllStandardError().indexOf("already running"), -1);

  // The first one keeps running on its simulated camera (its poll talks to
  // it) until it is told to end.
  EXPECT_FALSE(first->waitForFinished(1500));
  EXPECT_EQ(first->state(), QProcess::Running);
  first->terminate();
  EXPECT_TRUE(first->waitForFinished(60000));
  const QByteArray err = first->readAllStandardError();
  EXPECT_EQ(err.indexOf("AddressSanitizer"), -1) << err.toStdString();
  EXPECT_EQ(err.indexOf("runtime error"), -1) << err.toStdString();
}

// The program's own start chooses the simulated camera, from its options or
// from the environment, over either transport.  The camera state given to it
// has the turntable selected; the program's camera object selects the sensor
// carriage when it is created, which the insert keeps in its state folder:
// so the program talked to that insert, over the transport it was told.
TEST_F(ProgramProcessTest, RunsOnTheSimulatedCameraItIsToldOf) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "DIR" stands for the state folder
    bool folderFromEnvironment;
    const char* transportKept;
  };
  const Case cases[] = {
      {"option", {"--simulated-camera=DIR"}, false, "transport usb"},
      {"option over SCSI", {"--simulated-camera=DIR", "--simulated-transport=scsi"}, false, "transport scsi"},
      {"environment", {}, true, "transport usb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir state("pelorin-program-state");
    const fs::path settings = state.Path() / "settings.txt";
    {
      std::ofstream out(settings);
      out << "motor-selection 1\n";
    }
    QStringList args;
    for (const std::string& a : c.args) {
      std::string arg = a;
      if (const size_t at = arg.find("DIR"); at != std::string::npos) arg.replace(at, 3, state.Path().string());
      args << QString::fromStdString(arg);
    }
    QProcessEnvironment environment = env;
    if (c.folderFromEnvironment)
      environment.insert("PELORIN_SIMULATED_CAMERA", QString::fromStdString(state.Path().string()));
    auto program = Launch(args, environment);
    ASSERT_TRUE(program->waitForStarted(60000));
    auto kept = [&] {
      std::ifstream in(settings);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(PumpUntil([&] { return kept().find("motor-selection 0") != std::string::npos ||
                                       program->state() != QProcess::Running; }));
    EXPECT_EQ(program->state(), QProcess::Running) << program->readAllStandardError().toStdString();
    EXPECT_NE(kept().find("motor-selection 0"), std::string::npos) << kept();
    EXPECT_NE(kept().find(c.transportKept), std::string::npos) << kept();
    program->terminate();
    EXPECT_TRUE(program->waitForFinished(60000));
  }
}

// A wrong value for the simulated camera ends the program before anything
// starts, with the reason and exit code 2.
TEST_F(ProgramProcessTest, WrongSimulatedTransportEndsTheStart) {
  auto program = Launch({QString::fromStdString("--simulated-camera=" + simDir.Path().string()),
                         QStringLiteral("--simulated-transport=floppy")});
  ASSERT_TRUE(program->waitForFinished(60000));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program->exitCode(), 2);
  EXPECT_EQ(program->readAllStandardError().trimmed().toStdString(),
            "Unknown simulated transport \"floppy\" (use usb or scsi).");
  EXPECT_FALSE(LockTaken()) << "ended before the single-instance lock";
}

// The curve editor in the running program: a committed curve change renders
// the picture again through the new curve, the renderer's raw histogram
// reaches the editor's bins, and the capture set-up, the retrieval and the
// file-size read-out follow its options.
TEST_F(ProgramTest, CurveEditorChangesReachThePictureAndTheCaptures) {
  Start();
  ASSERT_NE(gCurveEditor, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return PanelText(Id::kDiskFree) == "2048 MB free"; }));
  Key(Qt::Key_P);
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1 && PrescanButtonEnabled(); }));
  ASSERT_TRUE(PumpUntil([&] {
    const auto& bins = gCurveEditor->HistogramBins();
    return std::any_of(bins.begin(), bins.end(), [](int32_t n) { return n > 0; });
  }));
  ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  ASSERT_TRUE(PumpHandedOverCalls());  // and the paint requests the pass handed over
  // Spots across the picture, in different tiles.
  const QRect r = view->viewport()->rect();
  const std::vector<QPoint> spots{r.center(), r.center() / 3, r.center() * 5 / 3};
  auto colours = [&] {
    const QImage shot = view->viewport()->grab().toImage();
    std::vector<QColor> c;
    for (const QPoint& at : spots) c.push_back(shot.pixelColor(at));
    return c;
  };
  const std::vector<QColor> positive = colours();

  // Inverting the curve inverts what the user sees.
  gCurveEditor->SetNegative(true);
  auto inverted = [&] {
    const std::vector<QColor> now = colours();
    for (size_t i = 0; i < spots.size(); ++i) {
      if (std::abs(now[i].red() - (255 - positive[i].red())) > 2 ||
          std::abs(now[i].green() - (255 - positive[i].green())) > 2 ||
          std::abs(now[i].blue() - (255 - positive[i].blue())) > 2)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(PumpUntil(inverted)) << positive[0].name().toStdString();
  ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  Pump(100);
  SaveScreen(frame, "program-negative-curve.png");

  // The captures and the retrieval read the editor's curve and options.
  gCurveEditor->ShiftRight();
  const QString eightBitSize = PanelText(Id::kFileSize);
  gCurveEditor->SetUse16BitCurve(true);
  EXPECT_TRUE(PumpUntil([&] { return PanelText(Id::kFileSize) != eightBitSize; }));
  CaptureParameters p = GetViewHost()->GatherCaptureParameters();
  CurvePoint handles[7];
  ASSERT_EQ(p.curve.pointCount, gCurveEditor->GetHandles(handles));
  for (int i = 0; i < p.curve.pointCount; ++i) EXPECT_EQ(p.curve.x[static_cast<size_t>(i)], handles[i].x);
  EXPECT_EQ(p.curve.x[0], 34);  // the default 30, shifted
  EXPECT_TRUE(p.curve.negative);
  EXPECT_TRUE(p.curve.sixteenBitCurve);
  EXPECT_FALSE(p.curve.noCurve);
  PanelCurve panelCurve;
  ASSERT_TRUE(FileManagerHostSeam().Get()->PanelCurve(panelCurve));
  EXPECT_TRUE(panelCurve.sixteenBitOutput);
  EXPECT_EQ(panelCurve.curve.x[0], 34);
  EXPECT_FALSE(panelCurve.noCurve);

  gCurveEditor->SetUse16BitCurve(false);
  gCurveEditor->SetNoCurve(true);
  imaging::Preferences().EmbedICCProfile = true;  // the view maps 16 bits exactly with both
  EXPECT_EQ(view->State().CurrentPath(), ChooseConversionPath(true, true));
  EXPECT_NE(view->State().CurrentPath(), ChooseConversionPath(false, true));
  imaging::Preferences().EmbedICCProfile = false;
  EXPECT_TRUE(GetViewHost()->GatherCaptureParameters().curve.noCurve);
  ASSERT_TRUE(FileManagerHostSeam().Get()->PanelCurve(panelCurve));
  EXPECT_TRUE(panelCurve.noCurve);
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace

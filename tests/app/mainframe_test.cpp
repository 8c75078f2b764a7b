// Start-up, the main frame's private notifications, single instance and
// shutdown of the application shell, on the simulated camera.
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSignalSpy>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/dialogs/DiagnosticsDialog.h"
#include "app/pages/CTabControls.h"
#include "app/panel/CustomControls.h"
#include "app/panel/MainControl.h"
#include "app/shell/ModalRun.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "app/shell/SingleInstance.h"
#include "camera/QVCamera.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "platform/qt/QtMessageService.h"
#include "tests/app/StartProgram.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/CChildFrame.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"

namespace {

using namespace std::chrono_literals;

using testsupport::PumpUntil;
using testsupport::SaveScreen;

QString UniqueInstanceName(const char* tag) {
  static int n = 0;
  return QStringLiteral("pelorin-test-%1-%2-%3").arg(getpid()).arg(tag).arg(++n);
}

// Arguments for InitInstance that outlive the call.
struct Args {
  explicit Args(std::vector<std::string> list) : strings(std::move(list)) {
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> strings;
  std::vector<char*> pointers;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<QVCameraApp>();
    app->SetInstanceName(instanceName);
    Args args({"pelorin"});
    ASSERT_TRUE(app->InitInstance(args.argc(), args.argv()));
    ASSERT_TRUE(testsupport::WaitUntilConnected(*app));
    frame = app->Frame();
  }
  void TearDown() override {
    if (app) app->ExitInstance(0);
    app.reset();
  }
  // On the simulated camera, at the pace of real time.
  testsupport::SimulatedCamera camera{{.clockFactor = 1.0}};
  QString instanceName = UniqueInstanceName("app");
  std::unique_ptr<QVCameraApp> app;
  QVMainFrame* frame = nullptr;
};

TEST_F(AppTest, StartUpCreatesTheFrameAndLaysOutItsFourWindows) {
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(gCameraApp, app.get());
  EXPECT_EQ(gMainFrame, frame);
  EXPECT_EQ(gView, app->View());
  EXPECT_EQ(gHistogram, app->Histogram());
  EXPECT_EQ(app->Histogram()->View(), app->View());
  EXPECT_NE(gCamera, nullptr);
  EXPECT_FALSE(app->View()->IsStartingUp());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle(), " Pelorin v7.4");
  EXPECT_EQ(frame->size(), QSize(800, 620));
  EXPECT_EQ(platform::GetKeyState() != nullptr, true);
  EXPECT_EQ(&platform::Messages(), static_cast<platform::MessageService*>(app->MessageService()));

  // The panels stand in a column at the right edge of the client area, the
  // image window fills the rest (all follow its size).
  const QSize client = frame->MdiArea()->viewport()->size();
  const int right = client.width() - 280;
  struct Expected {
    QMdiSubWindow* window;
    QWidget* content;
    QRect rect;
  };
  const Expected expected[] = {
      {app->ImageWindow(), app->ImageFrame(), {0, 0, right, client.height()}},
      {app->MainControlWindow(), app->MainControlPanel(), {right, 0, 280, 200}},
      {app->TabPanelWindow(), app->TabPanel(), {right, 200, 280, 231}},
      {app->HistogramWindow(), app->Histogram(), {right, 431, 280, std::max(client.height() - 431, 100)}},
  };
  QList<QMdiSubWindow*> children = frame->MdiArea()->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(children.size(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(children[i], expected[i].window);
    // The histogram pane scrolls inside its window.
    QWidget* content = expected[i].window->widget();
    if (auto* scroller = qobject_cast<QScrollArea*>(content); scroller && i == 3) content = scroller->widget();
    EXPECT_EQ(content, expected[i].content);
    EXPECT_EQ(expected[i].window->geometry(), expected[i].rect);
  }
  // The image window's frame holds the view, which fills it while the
  // rulers are hidden.
  EXPECT_TRUE(app->ImageFrame()->isAncestorOf(app->View()));
  EXPECT_EQ(app->View()->size(), app->ImageFrame()->size());

  testsupport::SaveScreen(frame, "mainframe.png");
}

TEST_F(AppTest, StatusTextsFromAWorkerArriveInOrderAsCopies) {
  std::vector<QString> seen;  // GUI thread
  std::atomic<bool> done{false};
  std::thread worker([&] {
    static char buffer[64];  // one buffer, overwritten for every text
    for (int i = 0; i < 50; ++i) {
      std::snprintf(buffer, sizeof buffer, "Reading block %d", i);
      PostStatusText(buffer);
      std::snprintf(buffer, sizeof buffer, "garbage");
      if (i % 10 == 9) {
        platform::SendToGui([&] { seen.push_back(gMainFrame->StatusText()); });
      }
    }
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  worker.join();
  QCoreApplication::processEvents();
  ASSERT_EQ(seen.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(seen[k], QStringLiteral("Reading block %1").arg(k * 10 + 9));
  EXPECT_EQ(frame->StatusText(), "Reading block 49");
}

TEST_F(AppTest, OperationDoneIsHandledByTheViewBeforeTheSenderGoesOn) {
  std::atomic<int> countSeenByWorker{-1};
  std::thread worker([&] {
    EXPECT_TRUE(SendFrameNotify(ID_NOTIFY_OPERATION_DONE));
    // Safe: the GUI thread is blocked until the view has run its step.
    platform::SendToGui([&] { countSeenByWorker = gView->OperationsDone(); });
  });
  ASSERT_TRUE(PumpUntil([&] { return countSeenByWorker.load() >= 0; }));
  worker.join();
  EXPECT_EQ(countSeenByWorker, 1);

  // The GUI thread joining the worker that sends the notice (shutdown while a
  // capture ends) does not deadlock.
  std::thread ending([] { SendFrameNotify(ID_NOTIFY_OPERATION_DONE); });
  platform::JoinFromGui(ending);
  EXPECT_EQ(gView->OperationsDone(), 2);
}

TEST_F(AppTest, TimeReadOutsShowMinutesAndSeconds) {
  struct Case {
    int id;
    int64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {ID_NOTIFY_PRESCAN_TIME, 125, "02:05"},
      {ID_NOTIFY_PRESCAN_TIME, 0, "00:00"},
      {ID_NOTIFY_SCAN_TIME, 3599, "59:59"},
      {ID_NOTIFY_SCAN_TIME, 6000, "100:00"},
      {ID_NOTIFY_SCAN_TIME, -5, "00:00"},  // never a wrapped-around count
  };
  for (const Case& c : cases) {
    std::thread worker([&] { PostFrameNotify(c.id, c.seconds); });
    worker.join();
    QCoreApplication::processEvents();
    MainControl* panel = app->MainControlPanel();
    EXPECT_EQ((c.id == ID_NOTIFY_PRESCAN_TIME ? panel->PrescanTimeText() : panel->ScanTimeText()), c.text)
        << c.seconds;
  }
}

TEST_F(AppTest, NextScanShowsTheImageCountAndStartsTheScan) {
  app->View()->SetSeriesCounters(/*remaining=*/1, /*total=*/2);
  EXPECT_TRUE(SendFrameNotify(ID_NOTIFY_NEXT_SCAN));
  EXPECT_EQ(app->View()->ScansStarted(), 1);
  QCoreApplication::processEvents();  // the status text is posted
  EXPECT_EQ(frame->StatusText(), "Scanning image 2 of 3");
}

TEST_F(AppTest, DiagnosticsNoticesAndUnhandledIdentifiers) {
  QSignalSpy diagnostics(frame, &QVMainFrame::DiagnosticsRequested);
  struct Case {
    int id;
    bool handled;
    int opens;
  };
  const Case cases[] = {
      {ID_NOTIFY_OPEN_DIAGNOSTICS, false, 1},  // also routed on as a command
      {ID_DIAGNOSTICS, true, 1},
      {ID_NOTIFY_IMAGE_INFO_TEXT, false, 0},
      {ID_NOTIFY_NOTES_TEXT, false, 0},
  };
  // The menu commands open the dialog once the notice has been handled.
  std::vector<std::string> opened;
  ScopedModalRunner runner([&](QDialog& d) {
    opened.push_back(d.windowTitle().toStdString());
    return static_cast<int>(QDialog::Rejected);
  });
  for (const Case& c : cases) {
    diagnostics.clear();
    opened.clear();
    EXPECT_EQ(frame->OnNotify({c.id, 0, "x"}), c.handled) << c.id;
    EXPECT_EQ(diagnostics.count(), c.opens) << c.id;
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<std::string>(static_cast<size_t>(c.opens), DiagnosticsDialog::kCaption)) << c.id;
  }
}

// The four windows have no caption, system menu, sizing border or boxes, and
// no way of closing one destroys it: the program keeps using them (read-outs,
// the view, the shutdown) until it ends.
TEST_F(AppTest, ChildWindowsCannotBeClosedAndLiveUntilShutdown) {
  QMdiArea* mdi = frame->MdiArea();
  struct Child {
    const char* title;
    QPointer<QMdiSubWindow> window;
    QPointer<QWidget> content;
  };
  std::vector<Child> children = {
      {"Image", app->ImageWindow(), app->ImageFrame()},
      {"Controls", app->MainControlWindow(), app->MainControlPanel()},
      {"Settings", app->TabPanelWindow(), app->TabPanel()},
      {"Histogram", app->HistogramWindow(), app->Histogram()},
  };
  for (Child& c : children) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(c.window);
    EXPECT_EQ(c.window->windowTitle(), c.title);
    EXPECT_TRUE(c.window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(c.window->systemMenu(), nullptr);
    // Every road to closing it: the window's own close, the close keys while
    // it is active, the MDI area's close of the active and of all windows.
    EXPECT_FALSE(c.window->close());
    mdi->setActiveSubWindow(c.window);
    QTest::keyClick(c.window, Qt::Key_F4, Qt::ControlModifier);
    QTest::keyClick(c.window, Qt::Key_W, Qt::ControlModifier);
    mdi->closeActiveSubWindow();
    mdi->closeAllSubWindows();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(c.window);
    ASSERT_TRUE(c.content);
    EXPECT_TRUE(c.window->isVisible());
  }
  EXPECT_EQ(mdi->subWindowList().size(), 4);
  // Read-outs into the panel and the view's redraw still reach live windows.
  std::thread worker([] {
    PostFrameNotify(ID_NOTIFY_PRESCAN_TIME, 61);
    PostStatusText("still here");
  });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(app->MainControlPanel()->PrescanTimeText(), "01:01");
  EXPECT_EQ(frame->StatusText(), "still here");
  app->View()->ZoomToFit();
  // Exit goes through every window (TearDown): nothing was freed before.
  frame->close();
}

TEST_F(AppTest, ToolbarsAndTheFitButton) {
  using M = MenuCommands;
  QToolBar* logo = frame->LogoToolbar();
  QToolBar* tools = frame->ToolsToolbar();
  ASSERT_NE(logo, nullptr);
  ASSERT_NE(tools, nullptr);
  // Docked at the top, the tools to the right of the logo in the same row.
  EXPECT_EQ(frame->toolBarArea(logo), Qt::TopToolBarArea);
  EXPECT_EQ(frame->toolBarArea(tools), Qt::TopToolBarArea);
  EXPECT_FALSE(frame->toolBarBreak(tools));
  EXPECT_EQ(tools->y(), logo->y());
  EXPECT_GE(tools->x(), logo->x() + logo->width());

  const auto ids = [](QToolBar* bar) {
    std::vector<int> out;
    for (QAction* a : bar->actions()) out.push_back(a->isSeparator() ? 0 : a->data().toInt());
    return out;
  };
  EXPECT_EQ(ids(logo), std::vector<int>{32815});
  EXPECT_EQ(ids(tools), (std::vector<int>{32800, 32801, 32802, 32803, 0, 32783, 32805, 32806, 32841}));
  gMenuCommands->UpdateCommandStates();
  // The logo: always enabled and shown pressed, also after a click.
  QAction* logoButton = logo->actions()[0];
  EXPECT_EQ(logo->iconSize(), QSize(236, 29));
  EXPECT_GE(logo->widgetForAction(logoButton)->width(), 236);
  logoButton->trigger();
  gMenuCommands->UpdateCommandStates();
  EXPECT_TRUE(logoButton->isEnabled());
  EXPECT_TRUE(logoButton->isChecked());
  // Check buttons; the Pano button, greyed until panoramas are enabled, is
  // shown pressed while a panorama mode runs; the four tools, Tone Zones,
  // Crop Mask and Grid work.
  struct Button {
    int id;
    bool checkable;
    bool enabled;
  };
  const Button buttons[] = {{32800, true, true},  {32801, true, true},  {32802, true, true},
                            {32803, true, true},  {32783, true, true},  {32805, true, true},
                            {32806, true, true},  {32841, true, false}};
  for (const Button& b : buttons) {
    QAction* a = gMenuCommands->Action(b.id);
    EXPECT_EQ(a->isCheckable(), b.checkable) << b.id;
    EXPECT_EQ(a->isEnabled(), b.enabled) << b.id;
  }
  EXPECT_TRUE(gMenuCommands->Action(32800)->isChecked()) << "the meter tool is selected";
  for (const auto& [id, get] : std::vector<std::pair<int, bool (QuorvelView::*)() const>>{
           {32806, &QuorvelView::GetGrid}, {32805, &QuorvelView::GetCropMask}, {32783, &QuorvelView::GetToneZones}}) {
    const bool before = (app->View()->*get)();
    QTest::mouseClick(tools->widgetForAction(gMenuCommands->Action(id)), Qt::LeftButton);
    EXPECT_NE((app->View()->*get)(), before) << id;
    gMenuCommands->UpdateCommandStates();
    EXPECT_EQ(gMenuCommands->Action(id)->isChecked(), !before) << id;
  }
  // During a prescan the Grid button is refused like its menu item.
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped(&messages);
  app->View()->State().SetCaptureState(kCapturePrescanning);
  const bool grid = app->View()->GetGrid();
  EXPECT_TRUE(gMenuCommands->Trigger(M::kToolGrid));
  EXPECT_EQ(app->View()->GetGrid(), grid);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Prescan/Scan in Progress"});
  app->View()->State().SetCaptureState(kCaptureIdle);

  // The fit button: 18 x 18 at (3, 0) of the status bar; a click zooms to fit.
  QPushButton* fit = frame->FitButton();
  ASSERT_NE(fit, nullptr);
  EXPECT_EQ(fit->parentWidget(), frame->statusBar());
  EXPECT_EQ(fit->geometry(), QRect(3, 0, 18, 18));
  const double fitted = app->View()->GetZoom();
  app->View()->State().zoom = 250.0;
  QTest::mouseClick(fit, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(app->View()->GetZoom(), fitted);
  SaveScreen(frame, "mainframe-toolbars.png");

  // "Control bar" shows and hides both toolbars and checks itself by them.
  ASSERT_TRUE(gMenuCommands->Trigger(M::kControlBar));
  EXPECT_TRUE(logo->isHidden());
  EXPECT_TRUE(tools->isHidden());
  EXPECT_FALSE(gMenuCommands->Action(M::kControlBar)->isChecked());
  ASSERT_TRUE(gMenuCommands->Trigger(M::kControlBar));
  EXPECT_FALSE(tools->isHidden());
  EXPECT_TRUE(gMenuCommands->Action(M::kControlBar)->isChecked());
}

// The smallest frame: 480 x 620, 48 lower without the tools toolbar and 20
// lower without the status bar.
TEST_F(AppTest, MinimumFrameSizeFollowsTheBarsShown) {
  using M = MenuCommands;
  struct Case {
    bool toolbars, statusBar;
    int height;
  };
  const Case cases[] = {{true, true, 620}, {false, true, 572}, {true, false, 600}, {false, false, 552}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    if (frame->ToolsToolbar()->isHidden() == c.toolbars) {
      ASSERT_TRUE(gMenuCommands->Trigger(M::kControlBar));
    }
    if (frame->statusBar()->isHidden() == c.statusBar) {
      ASSERT_TRUE(gMenuCommands->Trigger(M::kStatusBar));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->minimumSize(), QSize(480, c.height));
    frame->resize(300, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), QSize(480, c.height));
  }
  EXPECT_EQ(QVMainFrame::MinimumFrameSize(false, false), QSize(480, 552));
}

// On every size change the panels take their places in the client area for
// the control-panel position chosen in the menu, and the image window fills
// what they leave: nothing covers a panel, and no part of the client area
// is left empty beside them.
TEST_F(AppTest, PanelsAndTheImageWindowFollowTheFrameSizeAndTheControlsPosition) {
  using M = MenuCommands;
  struct Item {
    int command;
    const char* name;
  };
  const Item items[] = {{M::kControlsLeft, "Left"},
                        {M::kControlsTop, "Top"},
                        {M::kControlsBottom, "Bottom"},
                        {M::kControlsRight, "Right"}};
  for (const QSize size : {QSize(1000, 760), QSize(700, 640)}) {
    for (const Item& item : items) {
      // The item chosen, then the frame resized as the user drags its edge.
      ASSERT_TRUE(gMenuCommands->Trigger(item.command));
      frame->resize(size);
      QCoreApplication::processEvents();
      const QSize client = frame->MdiArea()->viewport()->size();
      const int W = client.width(), H = client.height();
      SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H) + ", controls on " + item.name);
      struct Expected {
        QRect image, controls, settings, histogram;
      };
      const int histogramHeight = std::max(H - 431, 100);
      const Expected e =
          item.command == M::kControlsLeft
              ? Expected{{280, 0, W - 280, H}, {0, 0, 280, 200}, {0, 200, 280, 231}, {0, 431, 280, histogramHeight}}
          : item.command == M::kControlsTop
              ? Expected{{0, 231, W, H - 231}, {0, 0, 280, 231}, {280, 0, 280, 231}, {560, 0, 280, 231}}
          : item.command == M::kControlsBottom
              ? Expected{{0, 0, W, H - 231}, {0, H - 231, 280, 231}, {280, H - 231, 280, 231}, {560, H - 231, 280, 231}}
              : Expected{{0, 0, W - 280, H},
                         {W - 280, 0, 280, 200},
                         {W - 280, 200, 280, 231},
                         {W - 280, 431, 280, histogramHeight}};
      EXPECT_EQ(app->ImageWindow()->geometry(), e.image);
      EXPECT_EQ(app->MainControlWindow()->geometry(), e.controls);
      EXPECT_EQ(app->TabPanelWindow()->geometry(), e.settings);
      EXPECT_EQ(app->HistogramWindow()->geometry(), e.histogram);
      for (QMdiSubWindow* panel : {app->MainControlWindow(), app->TabPanelWindow(), app->HistogramWindow()})
        EXPECT_FALSE(app->ImageWindow()->geometry().intersects(panel->geometry()))
            << panel->windowTitle().toStdString();
      // The view inside follows the window and lays its picture out again.
      EXPECT_EQ(app->ImageFrame()->size(), app->ImageWindow()->contentsRect().size());
      EXPECT_EQ(app->View()->size(), app->ImageFrame()->size());
    }
  }
}

TEST_F(AppTest, StatusPaneZeroLeavesThreeHundredPixelsToTheText) {
  frame->resize(900, 620);
  QCoreApplication::processEvents();
  EXPECT_EQ(frame->StatusPane0Width(), 600);
}

TEST_F(AppTest, SecondStartRestoresTheMinimisedFirstAndShowsNoWindow) {
  frame->showMinimized();
  ASSERT_TRUE(frame->isMinimized());
  const size_t topLevels = QApplication::topLevelWidgets().size();
  QVCamera* camera = gCamera;
  ASSERT_NE(camera, nullptr);
  {
    QVCameraApp second;
    second.SetInstanceName(instanceName);
    Args args({"pelorin"});
    EXPECT_FALSE(second.InitInstance(args.argc(), args.argv()));
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(second.Frame(), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevels);
  }
  EXPECT_TRUE(PumpUntil([&] { return !frame->isMinimized(); }));
  // The second object took nothing of the first one down.
  EXPECT_EQ(gCameraApp, app.get());
  EXPECT_EQ(gMainFrame, frame);
  EXPECT_EQ(gCamera, camera);
  EXPECT_NE(platform::GetKeyState(), nullptr);
}

TEST_F(AppTest, CleanShutdown) {
  frame->close();
  EXPECT_FALSE(frame->isVisible());
  EXPECT_EQ(app->ExitInstance(7), 7);
  EXPECT_EQ(gMainFrame, nullptr);
  EXPECT_EQ(gView, nullptr);
  EXPECT_EQ(gHistogram, nullptr);
  EXPECT_EQ(platform::GetKeyState(), nullptr);
  // A worker still sending at this point is refused at once, not left waiting.
  bool delivered = true;
  std::thread late([&] { delivered = SendFrameNotify(ID_NOTIFY_OPERATION_DONE); });
  late.join();
  EXPECT_FALSE(delivered);
  app.reset();
  EXPECT_EQ(gCamera, nullptr);
  EXPECT_EQ(gCameraApp, nullptr);
}

// ---------------------------------------------------------------------------

// The simulated camera's options are the program's (main), tested in
// program_test.
TEST(AppCommandLineTest, FileNamesOpenNothing) {
  testsupport::SimulatedCamera camera{{.clockFactor = 1.0}};
  QVCameraApp app;
  app.SetInstanceName(UniqueInstanceName("cmd"));
  Args args({"pelorin", "picture.tif"});
  ASSERT_TRUE(app.InitInstance(args.argc(), args.argv()));
  EXPECT_NE(app.Frame(), nullptr);
  app.ExitInstance(0);
}

// ---------------------------------------------------------------------------

// Runs one of the helpers below in a separate process; returns its exit code.
int RunHelper(const char* test, const QString& name) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PELORIN_TEST_INSTANCE", name);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", QStringLiteral("--gtest_filter=SingleInstanceHelper.%1").arg(test)});
  if (!child.waitForFinished(120000)) return -1;
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

TEST(SingleInstanceTest, SecondStartReportsAlreadyRunningAndRaisesTheFirst) {
  const QString name = UniqueInstanceName("single");
  SingleInstance first(name);
  int activations = 0;
  first.SetActivateHandler([&] { ++activations; });
  ASSERT_EQ(first.Start(), SingleInstance::Result::First);

  // A second start in this process...
  {
    SingleInstance second(name);
    EXPECT_EQ(second.Start(), SingleInstance::Result::AlreadyRunning);
  }
  EXPECT_TRUE(PumpUntil([&] { return activations == 1; }));

  // ...and one in another process.
  EXPECT_EQ(RunHelper("DISABLED_SecondStart", name), 0);
  EXPECT_TRUE(PumpUntil([&] { return activations == 2; }));
}

TEST(SingleInstanceTest, LockOfAProgramThatDiedDoesNotBlockTheNextStart) {
  const QString name = UniqueInstanceName("stale");
  ASSERT_EQ(RunHelper("DISABLED_TakeLockAndDie", name), 0);
  ASSERT_TRUE(QFileInfo::exists(SingleInstance(name).LockPath()));
  SingleInstance next(name);
  EXPECT_EQ(next.Start(), SingleInstance::Result::First);
}

TEST(SingleInstanceTest, TheLockIsFreeAgainAfterAnApplicationEnds) {
  testsupport::SimulatedCamera camera{{.clockFactor = 1.0}};
  Args args({"pelorin"});
  const QString name = UniqueInstanceName("again");
  for (int run = 0; run < 2; ++run) {
    QVCameraApp app;
    app.SetInstanceName(name);
    ASSERT_TRUE(app.InitInstance(args.argc(), args.argv())) << run;
    if (run == 0) {
      SingleInstance other(name);
      EXPECT_EQ(other.Start(), SingleInstance::Result::AlreadyRunning);
    }
    app.ExitInstance(0);
  }
}

// Helpers run by the tests above in a child process (disabled in normal runs).
TEST(SingleInstanceHelper, DISABLED_SecondStart) {
  SingleInstance second(qEnvironmentVariable("PELORIN_TEST_INSTANCE"));
  EXPECT_EQ(second.Start(), SingleInstance::Result::AlreadyRunning);
}

TEST(SingleInstanceHelper, DISABLED_TakeLockAndDie) {
  auto* held = new SingleInstance(qEnvironmentVariable("PELORIN_TEST_INSTANCE"));
  if (held->Start() != SingleInstance::Result::First) std::_Exit(3);
  std::_Exit(0);  // no unlock: as a program that crashed
}

}  // namespace

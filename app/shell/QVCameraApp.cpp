#include "app/shell/QVCameraApp.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

#include "Version.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/pages/CTabControls.h"
#include "app/pages/TonePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/seams/CameraSettingSystem.h"
#include "app/seams/PanoHookup.h"
#include "app/seams/Seams.h"
#include "app/shell/QVMainFrame.h"
#include "app/shell/SingleInstance.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/Keys.h"
#include "platform/Memory.h"
#include "platform/MessageService.h"
#include "platform/Thread.h"
#include "platform/qt/GuiDispatcher.h"
#include "platform/qt/Profile.h"
#include "platform/qt/QtKeyState.h"
#include "platform/qt/QtMessageService.h"
#include "platform/qt/QtSoundService.h"
#include "view/CChildFrame.h"
#include "view/QVFileManager.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

QVCameraApp* gCameraApp = nullptr;

namespace {
struct Placement {
  int x, y, width, height;
};
constexpr Placement kImageWindow{0, 0, 507, 527};
constexpr Placement kMainControlWindow{507, 0, 280, 200};
constexpr Placement kTabPanelWindow{507, 200, 280, 231};
constexpr Placement kHistogramWindow{507, 431, 280, 100};
constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 620;

void Place(QMdiSubWindow* window, const Placement& p) {
  window->setGeometry(p.x, p.y, p.width, p.height);
  window->update();
}

}  // namespace

// Keeps the OK-only messages given on the GUI thread until they are taken;
// the workers' messages (queued by the service anyway) and the questions
// (their callers wait for the answer) go on to the service it holds for.
// Any thread.
class QVCameraApp::HeldMessages final : public platform::MessageService {
 public:
  void HoldFor(platform::MessageService& next) {
    std::lock_guard lk(mutex_);
    next_ = &next;
  }
  void ShowMessage(const std::string& text) override {
    platform::MessageService* next;
    {
      std::lock_guard lk(mutex_);
      if (QThread::currentThread() == qApp->thread()) {
        held_.push_back(text);
        return;
      }
      next = next_;
    }
    if (next) next->ShowMessage(text);
  }
  bool Confirm(const std::string& text) override {
    platform::MessageService* next;
    {
      std::lock_guard lk(mutex_);
      next = next_;
    }
    return next ? next->Confirm(text) : false;
  }
  std::vector<std::string> Take() {
    std::lock_guard lk(mutex_);
    return std::exchange(held_, {});
  }

 private:
  std::mutex mutex_;
  platform::MessageService* next_ = nullptr;
  std::vector<std::string> held_;
};

namespace {

// A frame that never paints (started minimised) asks for the camera after
// this long all the same.
constexpr int kLatestCameraAskMs = 5000;

// Runs `start` once, on the GUI thread's next turn after `widget` first
// painted (the window is on the screen), or after kLatestCameraAskMs.  Goes
// with the widget.
class AfterFirstPaint final : public QObject {
 public:
  AfterFirstPaint(QWidget* widget, std::function<void()> start) : QObject(widget), start_(std::move(start)) {
    widget->installEventFilter(this);
    QTimer::singleShot(kLatestCameraAskMs, this, [this] { Fire(); });
  }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // The paint is handled after this filter; the start comes after it.
    if (event->type() == QEvent::Paint) QMetaObject::invokeMethod(this, [this] { Fire(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  void Fire() {
    if (!start_) return;
    std::function<void()> start = std::move(start_);
    start_ = nullptr;
    parent()->removeEventFilter(this);
    deleteLater();
    start();
  }
  std::function<void()> start_;
};
}  // namespace

QVCameraApp::QVCameraApp() = default;

QVCameraApp::~QVCameraApp() {
  if (running_) ExitInstance(0);
  DeleteWindows();
  RemovePlatformServices();
  // Only the object that built the system takes it down (a start that found
  // another instance running built nothing).
  if (builtSystem_) DeleteCamera();
  if (gCameraApp == this) gCameraApp = nullptr;
}

void QVCameraApp::InstallPlatformServices() {
  platform::StartGuiDispatcher();
  guiRoad_ = std::make_unique<platform::ScopedGuiThread>(&platform::DispatcherGuiThread());
  messages_ = std::make_unique<platform::QtMessageService>();
  sounds_ = std::make_unique<platform::QtSoundService>();
  platform::SetMessageService(messages_.get());
  // A key state already in place (a test's) is kept, so that keys held at
  // start-up can be given.
  if (!platform::GetKeyState()) {
    keys_ = std::make_unique<platform::QtKeyState>();
    platform::SetKeyState(keys_.get());
  }
  platform::SetSoundService(sounds_.get());
}

void QVCameraApp::RemovePlatformServices() {
  if (messages_) platform::SetMessageService(nullptr);
  if (keys_) platform::SetKeyState(nullptr);
  if (sounds_) platform::SetSoundService(nullptr);
  guiRoad_.reset();
  messages_.reset();
  keys_.reset();
  sounds_.reset();
}

bool QVCameraApp::InitInstance(int /*argc*/, char** /*argv*/) {
  QCoreApplication::setOrganizationName(kProfileOrganisation);
  QCoreApplication::setApplicationName(kProfileApplication);
  QCoreApplication::setApplicationVersion(PELORIN_VERSION_TEXT);

  // 1. Single instance: a running one comes to the front and this one ends.
  instance_ = std::make_unique<SingleInstance>(instanceName_.isEmpty() ? SingleInstance::DefaultName()
                                                                        : instanceName_);
  if (instance_->Start() == SingleInstance::Result::AlreadyRunning) {
    std::fprintf(stderr, "Pelorin is already running.\n");
    instance_.reset();
    exitCode_ = 0;
    return false;
  }
  instance_->SetActivateHandler([] {
    if (gMainFrame) gMainFrame->BringToFront();
  });

  // 2-3. Platform services; the profile is QSettings of the organisation and
  // application set above.  Freed image buffers go back to the system, not
  // into the heaps of the threads that used them (platform/Memory.h).
  platform::ReturnLargeBlocksToTheSystem();
  InstallPlatformServices();
  BeginCameraRun();  // the once-a-run camera messages are this run's

  // 5. The main frame.
  builtSystem_ = true;
  frame_ = new QVMainFrame;
  gMainFrame = frame_;
  gCameraApp = this;
  running_ = true;

  // 6. Command line: a file name opens nothing.  The simulated camera, when
  // asked for, was put in place by main() before this start.

  // 7. The four windows: image window, main control panel, tab panel,
  // histogram pane.
  view_ = new QuorvelView;
  mainControl_ = new MainControl;
  tabPanel_ = new CTabControls;
  histogram_ = new QVHistogram;
  imageFrame_ = new CChildFrame(view_);
  imageWindow_ = frame_->OpenChildWindow(imageFrame_, "Image");
  mainControlWindow_ = frame_->OpenChildWindow(mainControl_, "Controls");
  tabPanelWindow_ = frame_->OpenChildWindow(tabPanel_, "Settings");
  // The pane scrolls when its window is lower than its graph and controls.
  auto* histogramScroller = new QScrollArea;
  histogramScroller->setFrameShape(QFrame::NoFrame);
  histogramScroller->setWidgetResizable(true);
  histogramScroller->setWidget(histogram_);
  histogramWindow_ = frame_->OpenChildWindow(histogramScroller, "Histogram");

  // 8. The views and their global pointers; the layout.
  gView = view_;
  view_->SetStartingUp(true);
  gHistogram = histogram_;
  histogram_->AttachToView(view_);
  LayoutInitialWindows();

  // 9. The control dispatcher: every read-out of the models goes through it.
  // Then every upward seam is connected, in one place (app/seams/Seams.cpp), before
  // the camera and the models start talking through them.
  gUIHandler = new QVUIHandler;
  gPanoControl = new QVPanoControl;
  InstallSeams();

  // The frame at its saved placement (centred on its screen without one),
  // shown and painted before the camera is asked; greyed until the camera
  // has answered and the start-up below has finished.
  SetConnecting(true);
  frame_->RestoreWindowPlacement();
  frame_->show();
  frame_->repaint();
  new AfterFirstPaint(view_->viewport(), [this] { ConnectCamera(); });
  return true;
}

void QVCameraApp::ConnectCamera() {
  // A camera object already in place is kept (CreateCamera's rule).
  const bool find = gCamera == nullptr;
  const platform::WorkerStart started = connectWorker_.Start([this, find] {
    // The transports are opened and the camera's identity read here (the
    // device search, the model, the firmware version, the carriage select).
    std::unique_ptr<QVCamera> camera = find ? std::make_unique<QVCamera>() : nullptr;
    {
      std::lock_guard lk(connectMutex_);
      foundCamera_ = std::move(camera);
    }
    platform::PostToGui([this] { CameraConnected(); });
  });
  if (started != platform::WorkerStart::kFailed) return;
  // No thread to ask the camera: the start-up goes on without one.
  platform::Messages().ShowMessage(kOutOfMemoryText);
  CameraConnected();
}

void QVCameraApp::CameraConnected() {
  // An exit while the camera was asked took the camera (ExitInstance).
  if (!running_ || !connecting_) return;
  connectWorker_.Join();
  {
    std::lock_guard lk(connectMutex_);
    if (foundCamera_) gCamera = foundCamera_.release();
  }
  // Messages of the steps below wait until the window shows their end: a box
  // opened in their middle would let the window paint a state half applied
  // (a colour profile read from the preferences and not yet found unusable).
  platform::MessageService& shown = platform::Messages();
  if (!heldMessages_) heldMessages_ = std::make_unique<HeldMessages>();
  heldMessages_->HoldFor(shown);
  platform::SetMessageService(heldMessages_.get());

  if (gUIHandler && gCamera) gUIHandler->ShowCameraName(gCamera->GetModelName());
  // The view sizes its prescan buffers for this camera, so the start-up
  // zoom to fit has a picture to fit.
  if (view_) view_->AllocatePrescanBuffers();
  BuildModels();

  // 15. Capture channel RGB.
  captureChannel = 0;

  // 16. Tool state.
  meterToolSelected = true;
  cropToolSelected = zoomToolSelected = handToolSelected = false;

  // 17. The view fits the window and starts rendering.
  view_->ZoomToFit();
  view_->SetStartingUp(false);
  view_->RestartRendering();
  SetConnecting(false);

  // The service that was in place shows what was held, in order.
  platform::SetMessageService(&shown);
  for (const std::string& text : heldMessages_->Take()) shown.ShowMessage(text);
}

void QVCameraApp::BuildModels() {
  // 10-11. The size, exposure and focus models and the curve editor, whose
  // curve the view displays and whose plot is the Tone page's.
  gSize = new QVSize;
  gExposure = new QVExposure;
  gCurveEditor = new QVCurveEditor;
  view_->SetDisplayCurve(&gCurveEditor->Curve());
  tabPanel_->Sheet()->TonePage()->AttachEditor(gCurveEditor);
  gSize->InitDefaults();
  gExposure->Init();
  // The turntable: its defaults (the preferences bring their values).
  gPanoControl->InitDefaults();
  // The live focus engine; its read-outs reach the Focus page through the
  // dispatcher (FocusHost, installed above).
  gFocus = new QVFocus;
  gFocus->Initialize();
  gExposure->EnablePreview();
  // 12. The preferences record at its start values, applied to the system;
  // the record types of the four settings lists and of the preferences.
  gCameraSetting = NewCameraSetting().release();
  gCameraSetting->ApplyToSystem();
  InstallSettingRecordTypes();
  // 13. The control panel's status poll; the pages' setting combos and the
  // histogram pane's presets (the lists they show fill in as the preferences
  // are read); the panels' first fill.
  tabPanel_->LoadSettingLists();
  QVUIHandler::SetSettingComboOfKind(kSettingKindHistogram, histogram_->PresetCombo());
  mainControl_->StartPoll();
  histogram_->FillPresetCombo();
  gUIHandler->InitPanels();

  // 14. Preferences: the cached profile is forgotten; Alt held rewrites the
  // preferences file from the built-in text first; then it is read.
  ClearIccProfileCache();
  if (platform::KeyState* keys = platform::GetKeyState(); keys && keys->IsKeyDown(platform::kKeyAlt))
    WriteDefaultPreferences();
  LoadPreferences();
}

void QVCameraApp::SetConnecting(bool on) {
  connecting_ = on;
  // The panels take no input meanwhile; the menu items follow IsConnecting.
  if (frame_ && frame_->centralWidget()) frame_->centralWidget()->setEnabled(!on);
  if (gMenuCommands) gMenuCommands->UpdateCommandStates();
  // Usable again, the frame gives the focus as a window coming to the front
  // does: to its first control that takes it by Tab.
  if (!on && frame_ && frame_->isActiveWindow() && !frame_->focusWidget()) {
    for (QWidget* w = frame_->nextInFocusChain(); w && w != frame_; w = w->nextInFocusChain()) {
      if ((w->focusPolicy() & Qt::TabFocus) && w->window() == frame_ && w->isVisibleTo(frame_) && w->isEnabled()) {
        w->setFocus(Qt::ActiveWindowFocusReason);
        break;
      }
    }
  }
}

void QVCameraApp::LayoutInitialWindows() {
  Place(imageWindow_, kImageWindow);
  Place(mainControlWindow_, kMainControlWindow);
  Place(tabPanelWindow_, kTabPanelWindow);
  Place(histogramWindow_, kHistogramWindow);
  frame_->resize(kFrameWidth, kFrameHeight);
}

bool QVCameraApp::SaveAllModified() {
  if (autoSavePreferences) SavePreferences(true);
  // The focus engine and the turntable go at exit (ExitInstance).
  return true;
}

void QVCameraApp::DeleteWindows() {
  if (!frame_) return;
  gView = nullptr;
  gHistogram = nullptr;
  // The File Manager window, if open (also one made for a retrieval after a
  // scan, which has no parent); its destructor clears gFileManager.
  delete gFileManager;
  // Nothing finds a window through these while they go.
  QVMainFrame* frame = frame_;
  frame_ = nullptr;
  view_ = nullptr;
  imageFrame_ = nullptr;
  mainControl_ = nullptr;
  tabPanel_ = nullptr;
  histogram_ = nullptr;
  imageWindow_ = mainControlWindow_ = tabPanelWindow_ = histogramWindow_ = nullptr;
  delete frame;  // the child windows with it
}

int QVCameraApp::ExitInstance(int result) {
  if (!running_) return result;
  running_ = false;
  // A camera still being asked is waited for; the start-up does not go on.
  connectWorker_.Join();
  {
    std::lock_guard lk(connectMutex_);
    if (foundCamera_) gCamera = foundCamera_.release();
  }
  connecting_ = false;
  // Live focus first: from here on it tells nobody anything; a run parks the
  // carriage and its worker is joined before any window goes.
  if (gFocus) gFocus->Shutdown();
  // A retrieval after a scan stops before its next chunk instead of running
  // to its end while the scan's workers are joined.
  QVFileManager::CancelAutomaticRetrieval();
  // Every worker stops and is joined first; nothing is deleted while one runs.
  if (mainControl_) mainControl_->StopPoll();
  // The status questions first: their answers are dropped, so none opens
  // the File Manager window or starts its work now.
  if (gMenuCommands) gMenuCommands->StopWork();
  if (gUIHandler) gUIHandler->StopWork();
  QVFileManager::StopForExit();
  if (view_) view_->StopAllThreads();
  StopStageWork();
  // With every worker joined, the seams come out.
  RemoveSeams();
  delete gPanoControl;  // selects the carriage again
  gPanoControl = nullptr;
  // Notices still queued find no frame and are dropped.
  DeleteWindows();
  // The control dispatcher, then the size and exposure models.
  delete gCameraSetting;
  gCameraSetting = nullptr;
  delete gFocus;
  gFocus = nullptr;
  // The four settings lists (each deletes its records).
  settings.Clear();
  RemoveSettingRecordTypes();
  delete gUIHandler;
  gUIHandler = nullptr;
  delete gSize;
  gSize = nullptr;
  delete gExposure;
  gExposure = nullptr;
  // After the view: it displayed the editor's curve.
  delete gCurveEditor;
  gCurveEditor = nullptr;
  platform::ShutdownGuiDispatcher();
  RemovePlatformServices();
  instance_.reset();
  return result;
}

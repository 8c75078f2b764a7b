#include "app/QVCameraApp.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>

#include <cstdio>

#include "Version.h"
#include "app/CTabControls.h"
#include "app/pages/TonePage.h"
#include "app/MainControl.h"
#include "app/PanoHookup.h"
#include "app/AppServices.h"
#include "app/CameraSettingSystem.h"
#include "app/Seams.h"
#include "app/QVMainFrame.h"
#include "app/QVUIHandler.h"
#include "app/SettingsFiles.h"
#include "app/SingleInstance.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/Keys.h"
#include "platform/Memory.h"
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

QVCameraApp::QVCameraApp() = default;

QVCameraApp::~QVCameraApp() {
  if (running_) ExitInstance(0);
  DeleteWindows();
  RemovePlatformServices();
  // Only the object that built the system takes it down (a start that found
  // another instance running built nothing).
  if (builtSystem_) {
    // TODO(file manager): delete the File Manager window if one is open and
    // clear gFileManager.
    DeleteCamera();
  }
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
  // Then every upward seam is connected, in one place (app/Seams.cpp), before
  // the camera and the models start talking through them.
  gUIHandler = new QVUIHandler;
  gPanoControl = new QVPanoControl;
  InstallSeams();
  ConnectCamera();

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

  // 15. Capture channel RGB; the frame's saved placement (centred on its
  // screen without one); show.
  captureChannel = 0;
  frame_->RestoreWindowPlacement();
  frame_->show();
  frame_->repaint();

  // 16. Tool state.
  meterToolSelected = true;
  cropToolSelected = zoomToolSelected = handToolSelected = false;

  // 17. The view fits the window and starts rendering.
  view_->ZoomToFit();
  view_->SetStartingUp(false);
  view_->RestartRendering();
  return true;
}

void QVCameraApp::LayoutInitialWindows() {
  Place(imageWindow_, kImageWindow);
  Place(mainControlWindow_, kMainControlWindow);
  Place(tabPanelWindow_, kTabPanelWindow);
  Place(histogramWindow_, kHistogramWindow);
  frame_->resize(kFrameWidth, kFrameHeight);
}

void QVCameraApp::ConnectCamera() {
  CreateCamera();
  if (gUIHandler && gCamera) gUIHandler->ShowCameraName(gCamera->GetModelName());
  // The view sizes its prescan buffers for this camera, so the start-up
  // zoom to fit has a picture to fit.
  if (view_) view_->AllocatePrescanBuffers();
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
  delete frame_;  // the child windows with it
  frame_ = nullptr;
  view_ = nullptr;
  imageFrame_ = nullptr;
  mainControl_ = nullptr;
  tabPanel_ = nullptr;
  histogram_ = nullptr;
  imageWindow_ = mainControlWindow_ = tabPanelWindow_ = histogramWindow_ = nullptr;
}

int QVCameraApp::ExitInstance(int result) {
  if (!running_) return result;
  running_ = false;
  // Live focus first: from here on it tells nobody anything; a run parks the
  // carriage and its worker is joined before any window goes.
  if (gFocus) gFocus->Shutdown();
  // A retrieval after a scan stops before its next chunk instead of running
  // to its end while the scan's workers are joined.
  QVFileManager::CancelAutomaticRetrieval();
  // Every worker stops and is joined first; nothing is deleted while one runs.
  if (mainControl_) mainControl_->StopPoll();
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

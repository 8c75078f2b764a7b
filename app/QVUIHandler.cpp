#include "app/QVUIHandler.h"

#include "camera/CameraTime.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/MainControl.h"
#include "app/MessageBoxes.h"
#include "app/Notifications.h"
#include "app/QVCameraApp.h"
#include "app/QVMainFrame.h"
#include "app/QVUIHandlerShared.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"

using namespace dispatcher_detail;

QVUIHandler* gUIHandler = nullptr;

namespace {
constexpr size_t kStatusTextLimit = 255;
}  // namespace

// --- hooks ----------------------------------------------------------------------------------------

int ViewCaptureState() { return gView ? gView->GetCaptureState() : kCaptureIdle; }

MainControl* MainControlPanel() { return gCameraApp ? gCameraApp->MainControlPanel() : nullptr; }

// --- object ---------------------------------------------------------------------------------------

QVUIHandler::QVUIHandler() = default;

QVUIHandler::~QVUIHandler() {
  if (gUIHandler == this) gUIHandler = nullptr;
  // Models that outlive the dispatcher find the do-nothing read-outs.
  if (&imaging::Readouts() == this) imaging::SetModelReadouts(nullptr);
  std::thread status;
  {
    std::lock_guard lk(statusMutex_);
    status = std::move(statusThread_);
  }
  platform::JoinFromGui(status);
}

void QVUIHandler::OnGui(std::function<void()> call) {
  if (platform::IsGuiThread()) {
    call();
  } else {
    platform::PostToGui(std::move(call));
  }
}

void QVUIHandler::OnGuiAndWait(std::function<void()> call) { platform::SendToGui(std::move(call)); }

bool QVUIHandler::RefuseWhileCapturing() {
  const int state = ViewCaptureState();
  if (state != kCapturePrescanning && state != kCaptureScanning) return false;
  ShowMessageText(kPrescanScanInProgress);
  return true;
}

bool QVUIHandler::RefuseWhileScanning() {
  if (ViewCaptureState() != kCaptureScanning) return false;
  ShowMessageText(kScanInProgress);
  return true;
}

// --- bracketing -------------------------------------------------------------------------------------

void QVUIHandler::InitPanels() {
  OnGuiAndWait([] {
    if (MainControl* panel = MainControlPanel()) panel->InitialFill();
    // TODO(settings pages): RefreshPage of the Size, Color, Tone and Focus
    // pages, then the Pano page's button icons.
  });
}

void QVUIHandler::DisableAllControls() {
  // The poll is suspended by the calling thread, which waits for a pass in
  // flight to end; the GUI thread is not held up by a camera exchange.
  if (MainControl* panel = MainControlPanel()) panel->SuspendPoll();
  // TODO(focus page): suspend its worker too.
  OnGuiAndWait([] {
    EnableCaptureMenus(false);
    if (MainControl* panel = MainControlPanel()) panel->EnableControls(false);
    // TODO(settings pages): EnableControls(false) of the Size, Color, Tone and
    // Focus pages; TODO(histogram): disable its sample-size combo;
    // TODO(turntable): in a rotating panorama mode the Pano, Scene and Rollout
    // controls and the tab switching.
  });
}

void QVUIHandler::EnableAllControls() {
  OnGuiAndWait([] {
    EnableCaptureMenus(true);
    MainControl* panel = MainControlPanel();
    if (panel) panel->EnableControls(true);
    // TODO(settings pages): EnableControls(true) of the Size, Color and Tone
    // pages, and of the Focus page while its readout is not running;
    // TODO(histogram): enable its sample-size combo.
    if (panel) panel->ResumePoll();
    // TODO(focus page): resume its worker; TODO(turntable): the rotating
    // panorama controls.
  });
}

void QVUIHandler::DisableScanButtons() {
  OnGuiAndWait([] {
    MainControl* panel = MainControlPanel();
    if (panel) {
      panel->Control(kScanButton)->setEnabled(false);
      panel->Control(kPrescanButton)->setEnabled(false);
    }
    EnableCaptureMenus(false);
    if (panel && panel->IsPollActive()) panel->SuspendPoll();
  });
}

void QVUIHandler::EnableScanButtons() {
  OnGuiAndWait([] {
    MainControl* panel = MainControlPanel();
    if (panel) {
      panel->Control(kScanButton)->setEnabled(true);
      panel->Control(kPrescanButton)->setEnabled(true);
    }
    EnableCaptureMenus(true);
    if (panel && !panel->IsPollActive()) panel->ResumePoll();
  });
}

// --- main frame and models -----------------------------------------------------------------------------

void QVUIHandler::PostStatusText(const std::string& text) {
  ::PostStatusText(text.substr(0, std::min(text.size(), kStatusTextLimit)));
}

void QVUIHandler::ShowPanoModeStatus() {
  OnGui([] {
    // TODO(turntable): "Object Pano Mode" while the turntable is in Object mode.
    if (gMainFrame) gMainFrame->SetStatusText(QString());
  });
}

void QVUIHandler::UpdateSize() {
  if (gSize) gSize->Update();
}

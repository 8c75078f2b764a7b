#include "app/panel/QVUIHandler.h"

#include "camera/CameraTime.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/pages/PanoPage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandlerShared.h"
#include "app/seams/AppServices.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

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
  // The status question's thread is joined by its own destructor.
}

bool QVUIHandler::Refuse(ConflictingWork work) {
  const char* text = RefusalText(work, ViewCaptureState());
  if (!text) return false;
  ShowMessageText(text);
  return true;
}

// --- bracketing -------------------------------------------------------------------------------------

void QVUIHandler::InitPanels() {
  platform::SendToGui([] {
    if (MainControl* panel = MainControlPanel()) panel->InitialFill();
    if (CTabControls* tabs = TabPanelOfApp()) tabs->RefreshPages();
    if (PPPano* pano = PanoPageOfApp()) pano->SetJogIcons();
  });
}

namespace {
// Around a camera operation in a rotating panorama mode: the tab switching,
// the Pano page's buttons and the Scene and Rollout edits.
void EnableRotatingPanoControls(bool on) {
  PPPano* pano = PanoPageOfApp();
  if (!pano || !IsRotatingPanoMode()) return;
  pano->Tabs()->EnableSwitching(on);
  pano->EnableControls(on);
  pano->Scene()->EnableControls(on);
  pano->Rollout()->EnableControls(on);
}
}  // namespace

void QVUIHandler::DisableAllControls() {
  // The poll is suspended by the calling thread, which waits for a pass in
  // flight to end; the GUI thread is not held up by a camera exchange.
  if (MainControl* panel = MainControlPanel()) panel->SuspendPoll();
  // The Focus page's worker loop is never started: it has nothing to suspend.
  platform::SendToGui([] {
    EnableCaptureMenus(false);
    if (MainControl* panel = MainControlPanel()) panel->EnableControls(false);
    if (CTabControls* tabs = TabPanelOfApp()) tabs->EnablePages(false, true);
    if (gHistogram) gHistogram->EnableSampleSizeCombo(false);
    EnableRotatingPanoControls(false);
  });
}

void QVUIHandler::EnableAllControls() {
  platform::SendToGui([] {
    EnableCaptureMenus(true);
    MainControl* panel = MainControlPanel();
    if (panel) panel->EnableControls(true);
    // The Focus page only while its live readout is not running.
    if (CTabControls* tabs = TabPanelOfApp()) tabs->EnablePages(true, !FocusPage().IsReadoutRunning());
    if (gHistogram) gHistogram->EnableSampleSizeCombo(true);
    if (panel) panel->ResumePoll();
    EnableRotatingPanoControls(true);
  });
}

void QVUIHandler::DisableScanButtons() {
  platform::SendToGui([] {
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
  platform::SendToGui([] {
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
  platform::RunOnGui([] {
    const bool object = Turntable().IsObjectPanoMode();
    if (gMainFrame) gMainFrame->SetStatusText(object ? QStringLiteral("Object Pano Mode") : QString());
  });
}

void QVUIHandler::RefreshPanoPage() {
  if (gPanoControl) gPanoControl->UpdateDisplay();
}

void QVUIHandler::UpdateSize() {
  if (gSize) gSize->Update();
}

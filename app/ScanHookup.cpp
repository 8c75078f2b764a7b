/*
 * Fills and clears the callback table of the view's ScanSequence, through which a scan reaches the
 * models, the control dispatcher and the main frame. The dispatcher's callbacks look up gUIHandler
 * when they run, not when connected, and do nothing if it is null by then. None of them captures
 * the view.
 */
#include "app/ScanHookup.h"

#include "app/AppServices.h"
#include "app/Notifications.h"
#include "app/PrescanHookup.h"
#include "app/QVUIHandler.h"
#include "imaging/ModelHooks.h"
#include "view/QuorvelView.h"

void ConnectScan(QuorvelView& view) {
  ScanSequence::Hooks& h = view.Scan().GetHooks();
  h.captureParameters = [] { return GatherCaptureParameters(); };
  h.preferences = [] {
    const imaging::ModelPreferences& prefs = imaging::GetModelHooks().preferences;
    return ScanPreferences{prefs.playSoundAfterScans, prefs.soundName};
  };
  h.disableAllControls = [] {
    if (gUIHandler) gUIHandler->DisableAllControls();
  };
  h.enableAllControls = [] {
    if (gUIHandler) gUIHandler->EnableAllControls();
  };
  h.showScanTime = [](int seconds) {
    if (gUIHandler) gUIHandler->ShowScanTime(seconds);
  };
  h.resetTimeReadouts = [] {
    if (!gUIHandler) return;
    gUIHandler->ShowPrescanTime(-1);
    gUIHandler->ShowScanTime(-1);
  };
  h.postStatusText = [](std::string text) { PostStatusText(std::move(text)); };
  // The next image is queued, so the caller does not wait for the frame to call StartScan;
  // sendOperationDone returns once the notice is handled or could not be delivered.
  h.postNextScan = [] { PostFrameNotify(ID_NOTIFY_NEXT_SCAN); };
  h.sendOperationDone = [] { SendFrameNotify(ID_NOTIFY_OPERATION_DONE, 0); };
  h.afterCaptureStep = [](bool imageStored) { AfterCaptureStep(imageStored); };
  h.isRotatingPanoMode = [] { return IsRotatingPanoMode(); };
  h.isObjectPanoMode = [] { return IsObjectPanoMode(); };
}

// Clears the same twelve hooks ConnectScan sets; one added there needs its line here too.
void DisconnectScan(QuorvelView& view) {
  ScanSequence::Hooks& h = view.Scan().GetHooks();
  h.captureParameters = nullptr;
  h.preferences = nullptr;
  h.disableAllControls = nullptr;
  h.enableAllControls = nullptr;
  h.showScanTime = nullptr;
  h.resetTimeReadouts = nullptr;
  h.postStatusText = nullptr;
  h.postNextScan = nullptr;
  h.sendOperationDone = nullptr;
  h.afterCaptureStep = nullptr;
  h.isRotatingPanoMode = nullptr;
  h.isObjectPanoMode = nullptr;
}

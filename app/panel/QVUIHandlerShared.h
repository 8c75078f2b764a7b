#pragma once
// Helpers shared by the files of the control dispatcher (QVUIHandler*.cpp);
// not for use elsewhere.

#include <QString>

#include <functional>
#include <string>

#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/pages/ColorPage.h"
#include "app/pages/SizePage.h"
#include "app/pages/TonePage.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraTime.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"

class MainControl;

namespace dispatcher_detail {

// Without a preferences record the baseline ISO is the camera's base.
inline constexpr int kDefaultBaselineIso = 100;

// A program text (UTF-8) for a widget.
inline QString Text(const std::string& s) { return QString::fromStdString(s); }

inline bool AltHeld() { return IsKeyDown(platform::kKeyAlt); }

// A live focus run: the page's, or the engine's own (which the capture menus follow).
inline bool FocusReadoutRunning() { return FocusPage().IsReadoutRunning() || (gFocus && gFocus->IsActive()); }

// The capture menus, which also set the application's controls-disabled flag.
inline void EnableCaptureMenus(bool on) {
  if (gMenuCommands) {
    gMenuCommands->EnableCaptureMenus(on);
  } else if (gCameraApp) {
    gCameraApp->controlsDisabled = !on;
  }
}

// Runs `call` with the main control panel on the GUI thread: at once there,
// else queued with the values it carries; nothing when there is no panel by
// then.
inline void OnPanel(std::function<void(MainControl&)> call) {
  platform::RunOnGui([call = std::move(call)] {
    if (MainControl* panel = MainControlPanel()) call(*panel);
  });
}

inline int BaselineIso() {
  return gCameraSetting ? gCameraSetting->BaselineISO : kDefaultBaselineIso;
}

// The settings sheet, or null before it exists and after it is gone.
inline CTabControls* TabPanelOfApp() { return gCameraApp ? gCameraApp->TabPanel() : nullptr; }
inline PPPano* PanoPageOfApp() {
  CTabControls* panel = TabPanelOfApp();
  return panel ? panel->Sheet()->PanoPage() : nullptr;
}
inline PPSize* SizePageOfApp() {
  CTabControls* panel = TabPanelOfApp();
  return panel ? panel->Sheet()->SizePage() : nullptr;
}
inline PPColor* ColorPageOfApp() {
  CTabControls* panel = TabPanelOfApp();
  return panel ? panel->Sheet()->ColorPage() : nullptr;
}
inline PPTone* TonePageOfApp() {
  CTabControls* panel = TabPanelOfApp();
  return panel ? panel->Sheet()->TonePage() : nullptr;
}

// The Size page's units and pixels-per entries (combos 1048 and 1028); without
// the page the entries follow the model.
inline int CurrentUnitsEntry() {
  if (PPSize* page = SizePageOfApp()) return page->UnitsEntry();
  return gSize ? QVUIHandler::UnitsEntryOfCode(gSize->GetUnits()) : -1;
}
inline int CurrentPixelsPerEntry() {
  if (PPSize* page = SizePageOfApp()) return page->PixelsPerEntry();
  return gSize ? QVUIHandler::PixelsPerEntryOfCode(gSize->GetResUnits()) : -1;
}

}  // namespace dispatcher_detail

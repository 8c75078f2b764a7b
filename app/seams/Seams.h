#pragma once
// The one place where the program's upward seams are connected: the
// interfaces through which a lower layer reaches a higher one (the camera
// layer's CameraHost, the models' ModelReadouts and ModelView, the view's
// ViewHost, the file manager's services and the painter's colour profile).
// InstallSeams runs once at start-up (QVCameraApp::InitInstance, after the
// windows, the dispatcher and the camera exist, before any worker starts);
// RemoveSeams at exit, after every worker has been joined.
//
// Seams whose target is not built yet are listed as pending, by name, with
// what they wait for; their placeholders answer as a program without that
// part.  ListSeams() gives both, for the program test and for whoever plugs
// the next part in (see HACKING.md, "Seams").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/QVSetting.h"
#include "platform/Seam.h"

struct SeamEntry {
  std::string name;        // the interface (or hook) name
  std::string pendingFor;  // empty: its target exists and it must be installed
  bool installed = false;
};

void InstallSeams();
void RemoveSeams();
std::vector<SeamEntry> ListSeams();

// The Focus page (PPFocus).  The live focus engine (gFocus) reaches it through
// the control dispatcher's focus read-outs, on the GUI thread; the page calls
// the engine directly (Start, Stop, SetZoom, the channel setters).  The
// dispatcher also keeps the last read-outs (QVUIHandler::Focus()).
struct FocusReading;
class FocusPageSeam {
 public:
  virtual ~FocusPageSeam() = default;
  // The page's Go has started a run that has not ended.
  virtual bool IsReadoutRunning() { return false; }
  // The strip and measures to show (reading.valid false: the bars go to 0).
  virtual void SetFocusData(const FocusReading& /*reading*/) {}
  // The channel toggles' states.
  virtual void SetChannelChecks(bool /*red*/, bool /*green*/, bool /*blue*/) {}
  // The span read-outs: pixels ("%d") and millimetres ("%1.1f").
  virtual void SetSpanTexts(const std::string& /*pixels*/, const std::string& /*millimetres*/) {}
  // Go and Stop.
  virtual void EnableFocusButtons(bool /*go*/, bool /*stop*/) {}
  // The run ended by itself (a failed sample or move): the page leaves its
  // running state.
  virtual void ReadoutEnded() {}
};
platform::PendingSeam<FocusPageSeam>& FocusPageSeamSlot();
inline FocusPageSeam& FocusPage() { return FocusPageSeamSlot().Get(); }

// Pending: the settings lists.  Applies record `index` (1-based) of a kind's
// list and selects it in the kind's setting combo; false when the list has no
// such record (kinds of AppServices.h).
class SettingsListsSeam {
 public:
  virtual ~SettingsListsSeam() = default;
  virtual bool ApplySetting(int /*kind*/, int /*index*/) { return false; }
  // Appends a record to its kind's list, which owns it from then on, and
  // adds its name to the kind's setting combo, selected; the list's new count
  // (0: no list took it).
  virtual int32_t AppendSetting(std::unique_ptr<QVSetting> /*record*/) { return 0; }
};
platform::PendingSeam<SettingsListsSeam>& SettingsListsSeamSlot();
inline SettingsListsSeam& SettingsLists() { return SettingsListsSeamSlot().Get(); }

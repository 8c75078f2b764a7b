#include "app/seams/Seams.h"

#include <QApplication>

#include <atomic>
#include <optional>

#include "app/commands/HistogramPresets.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/commands/SettingsFiles.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/pages/CTabControls.h"
#include "app/pages/FocusPage.h"
#include "app/pages/PanoPage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/seams/CameraSettingSystem.h"
#include "app/seams/PanoHookup.h"
#include "app/seams/PrescanHookup.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVExposure.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/HistogramPresetHost.h"
#include "view/QVFileManager.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"
#include "view/core/ViewHost.h"

namespace {

// --- the camera layer's host ------------------------------------------------------------------

class AppCameraHost final : public CameraHost {
 public:
  void PostStatusText(const std::string& text) override { QVUIHandler::PostStatusText(text); }
  void CaptureChannelChanged(int channel) override {
    // Color, Red, Green or Blue: the display mode of the same number.
    platform::RunOnGui([channel] {
      if (gView) gView->SetDisplayMode(channel);
    });
  }
  void FastPrescanChanged(bool on) override {
    if (gUIHandler) gUIHandler->SetFastPrescanCheck(on);
    if (gExposure) gExposure->UpdateLineTime();
  }
  void ShowPrescanTime(int seconds) override {
    if (gUIHandler) gUIHandler->ShowPrescanTime(seconds);
  }
  void AfterPrescanStep() override { ::AfterPrescanStep(); }
  std::optional<bool> FileManagerCancel() override {
    // The file manager's window is never open during a prescan: its command
    // is refused while a capture runs, and an open window keeps the controls
    // (and so Prescan) disabled.  The view's abort request counts.
    return std::nullopt;
  }
  int CurrentResolutionStep() override { return gSize ? gSize->GetResNumber() : 0; }
  CaptureParameters CurrentCaptureParameters() override { return GatherCaptureParameters(); }
  void CameraPresenceChanged() override {
    // Queued also on the GUI thread: the news may come from inside a transfer.
    platform::PostToGui([] {
      MainControl* panel = gCameraApp ? gCameraApp->MainControlPanel() : nullptr;
      if (!panel) return;
      panel->RefreshCameraPresence();
      // A camera found may be another model: the size follows its geometry.
      if (gCamera && gCamera->IsConnected() && gSize) gSize->Update();
    });
  }
  void CommandWaiting(bool waiting) override {
    // The wait cursor over every window of the program while a command the
    // user gave waits for the camera; one push and one pop per wait, in order.
    platform::PostToGui([waiting] {
      if (waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
      } else {
        QApplication::restoreOverrideCursor();
      }
    });
  }
};

// --- the models' view ---------------------------------------------------------------------------

class AppModelView final : public imaging::ModelView {
 public:
  void RestartStatistics() override {
    platform::RunOnGui([] {
      if (gView) gView->RestartStatistics();
    });
  }
  void ReallocateAndRefresh() override {
    platform::RunOnGui([] {
      if (gView) gView->ReallocateAndRefresh();
    });
  }
  void InvalidateView() override {
    platform::RunOnGui([] {
      if (gView) gView->viewport()->update();
    });
  }
  void RestartRendering() override {
    platform::RunOnGui([] {
      if (gView) gView->RestartRendering();
    });
  }
};

// --- the exposure model's colour balance, for the prescan worker ---------------------------------

// The prescan worker's calls are handed to the GUI thread in the order they
// come, like the worker's other notices; the exposure model and the sample
// points are used on the GUI thread only.
// The prescan worker waits for both on the GUI thread: the preview gains must
// be reset before the first band is converted (or the first bands keep the
// last preview's gains), and the prescan's exposure must be stored before
// anything else refreshes the preview against the one before.
class AppColourBalance final : public ColourBalanceSeam {
 public:
  void ClearNeutralAndRedraw() override {
    platform::SendToGui([] {
      if (gExposure) gExposure->ClearNeutralAndRedraw();
    });
  }
  void EndNeutralMode() override {
    platform::SendToGui([] {
      if (gExposure) gExposure->EndNeutralMode();
    });
  }
};

// --- the sample points' image -------------------------------------------------------------------

class AppSampleImage final : public imaging::SampleImage {
 public:
  int SumSquare(int x, int y, int half, bool displayed, uint64_t sums[3]) override {
    return gView ? gView->SumSampleSquare(x, y, half, displayed, sums) : 0;
  }
};


// --- the image view's host ----------------------------------------------------------------------

class AppViewHost final : public ViewHost {
 public:
  void ShowSuperCheck(bool on) override {
    if (gUIHandler) gUIHandler->SetSuperCheck(on);
  }
  void ShowViewCheck(bool on) override {
    if (gUIHandler) gUIHandler->SetViewCheck(on);
  }
  void PostStatusText(const std::string& text) override { QVUIHandler::PostStatusText(text); }
  CaptureParameters GatherCaptureParameters() override { return ::GatherCaptureParameters(); }
  void DisableAllControls() override {
    if (gUIHandler) gUIHandler->DisableAllControls();
  }
  void EnableAllControls() override {
    if (gUIHandler) gUIHandler->EnableAllControls();
  }
  void ResetTimeReadouts() override {
    if (!gUIHandler) return;
    gUIHandler->ShowPrescanTime(-1);
    gUIHandler->ShowScanTime(-1);
  }
  void ShowScanTime(int seconds) override {
    if (gUIHandler) gUIHandler->ShowScanTime(seconds);
  }
  void SendOperationDone() override { SendFrameNotify(ID_NOTIFY_OPERATION_DONE, 0); }
  void PostNextScan() override { PostFrameNotify(ID_NOTIFY_NEXT_SCAN); }
  void AfterCaptureStep(bool imageStored) override { ::AfterCaptureStep(imageStored); }
  void OpenPreferences() override {
    if (gMenuCommands) gMenuCommands->Trigger(MenuCommands::kPreferences);
  }
};

AppCameraHost gAppCameraHost;
AppModelView gAppModelView;
AppColourBalance gAppColourBalance;
AppSampleImage gAppSampleImage;
AppViewHost gAppViewHost;

// --- the painter's host -------------------------------------------------------------------------

class AppPainterHost final : public PainterHost {
 public:
  // The user's profile while embedding is on.
  std::shared_ptr<const std::vector<uint8_t>> IccProfile() override {
    std::vector<uint8_t> bytes;
    if (!GetIccProfileData(bytes)) return nullptr;
    return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  }
  // The histogram pane's live zones (asked only while the view shows them).
  std::shared_ptr<const ToneZoneTable> ToneZones() override {
    if (!gHistogram) return nullptr;
    return std::make_shared<const ToneZoneTable>(ToneZoneTable::FromLookup(
        [](double level, ColorRef& colour) { return gHistogram->LookupZoneColor(level, colour); }));
  }
  bool FocusStrip(ViewPoint& position, int& width) override {
    if (!gFocus || !gFocus->IsPointSet()) return false;
    gFocus->GetStripPosition(position.x, position.y);
    width = gFocus->GetStripWidth();
    return true;
  }
  ViewPoint CursorInPicture() override { return gView ? gView->CursorInPicture() : ViewPoint{-1, -1}; }
};

AppPainterHost gAppPainterHost;

// --- the live focus engine's host ---------------------------------------------------------------

// Called on the engine's worker (the read-outs of a zoom, a focus point or a
// toggle also on the GUI thread).  Read-outs go through the dispatcher; the
// readings are coalesced: one queued update at a time takes the newest.
class AppFocusHost final : public FocusHost {
 public:
  void ReadingChanged() override {
    if (readingQueued_.exchange(true)) return;
    if (!platform::PostToGui([this] {
          readingQueued_.store(false);
          if (gUIHandler) gUIHandler->ShowFocusReading();
        })) {
      readingQueued_.store(false);
    }
  }
  void ShowChannelChecks(bool red, bool green, bool blue) override {
    if (gUIHandler) gUIHandler->ShowFocusChannels(red, green, blue);
  }
  void ShowSpan(int pixels, double millimetres) override {
    if (!gUIHandler) return;
    gUIHandler->ShowFocusSpanLength(millimetres);
    gUIHandler->ShowFocusSpanPixels(static_cast<int16_t>(pixels));
  }
  void ShowFocusStart(bool goEnabled) override {
    if (!gUIHandler) return;
    if (goEnabled) {
      gUIHandler->EnableFocusStart();
    } else {
      gUIHandler->DisableFocusStart();
    }
  }
  void EnableScanButtons(bool enabled) override {
    if (!gUIHandler) return;
    if (enabled) {
      gUIHandler->EnableScanButtons();
    } else {
      gUIHandler->DisableScanButtons();
    }
  }
  void OperationDone() override { SendFrameNotify(ID_NOTIFY_OPERATION_DONE, 0); }
  void StripMoved() override {
    platform::RunOnGui([] {
      if (gView) gView->viewport()->update();
    });
  }
  // On the engine's worker: the stage's move blocks it, never the GUI thread.
  bool TurnStageToLine(int line) override { return gPanoControl && gPanoControl->TurnStageToLine(line); }
  bool IsRotatingPanoMode() override { return Turntable().IsRotatingPanoMode(); }
  void RunEnded(const std::string&) override {
    if (gUIHandler) gUIHandler->FocusRunEnded();
  }

 private:
  std::atomic<bool> readingQueued_{false};
};

AppFocusHost gAppFocusHost;

// --- the settings lists: the application's records applied by index ----------------------------

class AppSettingsLists final : public SettingsListsSeam {
 public:
  bool ApplySetting(int kind, int index) override {
    const bool applied = ApplySettingOfList(imaging::SettingListOfKind(static_cast<SettingKind>(kind)), index);
    // The kind's setting combo shows the record made current.
    QVUIHandler::SelectSettingEntry(static_cast<SettingKind>(kind), static_cast<int32_t>(index));
    return applied;
  }
  int32_t AppendSetting(std::unique_ptr<QVSetting> record) override { return AppendSettingToList(std::move(record)); }
};

AppSettingsLists gAppSettingsLists;

}  // namespace

platform::PendingSeam<FocusPageSeam>& FocusPageSeamSlot() {
  static platform::PendingSeam<FocusPageSeam> seam;
  return seam;
}

platform::PendingSeam<SettingsListsSeam>& SettingsListsSeamSlot() {
  static platform::PendingSeam<SettingsListsSeam> seam;
  return seam;
}

namespace {
// The Focus page, while the settings sheet exists.
PPFocus* FocusPageOfApp() {
  CTabControls* tabs = gCameraApp ? gCameraApp->TabPanel() : nullptr;
  return tabs ? tabs->Sheet()->FocusPage() : nullptr;
}
}  // namespace

void InstallSeams() {
  CameraHostSeam().Install(&gAppCameraHost);
  if (gUIHandler) imaging::SetModelReadouts(gUIHandler);
  imaging::ModelViewSeam().Install(&gAppModelView);
  ColourBalanceSeamSlot().Install(&gAppColourBalance);
  imaging::SampleImageSeam().Install(&gAppSampleImage);
  ViewHostSeam().Install(&gAppViewHost);
  PainterHostSeam().Install(&gAppPainterHost);
  HistogramPresetHostSeam().Install(&AppHistogramPresets());
  FocusHostSeam().Install(&gAppFocusHost);
  SettingsListsSeamSlot().Install(&gAppSettingsLists);
  // The Focus page: what the dispatcher's focus read-outs hand on.
  if (PPFocus* page = FocusPageOfApp()) FocusPageSeamSlot().Install(page);
  // The file manager's preferences, curve, profile, launcher and close.
  InstallAppServices();
  // The live objects the preferences record is applied to and gathered from.
  CameraSettingSystemSeam().Install(&AppCameraSettingSystem());
  // The turntable controller (made before the seams, set up after the models).
  PanoHostSeam().Install(&AppPanoHost());
  if (gPanoControl) TurntableSeamSlot().Install(gPanoControl);
  // Prescan saving and preview loading.
  PrescanSavingSeamSlot().Install(&AppPrescanSaving());
  // The Pano page and its tabs show the turntable's read-outs.
  PanoPageSeamSlot().Install(&AppPanoPage());
}

void RemoveSeams() {
  PanoPageSeamSlot().Remove(&AppPanoPage());
  PrescanSavingSeamSlot().Remove(&AppPrescanSaving());
  if (gPanoControl) TurntableSeamSlot().Remove(gPanoControl);
  PanoHostSeam().Remove(&AppPanoHost());
  CameraSettingSystemSeam().Remove(&AppCameraSettingSystem());
  RemoveAppServices();
  FocusHostSeam().Remove(&gAppFocusHost);
  if (PPFocus* page = FocusPageOfApp()) FocusPageSeamSlot().Remove(page);
  SettingsListsSeamSlot().Remove(&gAppSettingsLists);
  HistogramPresetHostSeam().Remove(&AppHistogramPresets());
  PainterHostSeam().Remove(&gAppPainterHost);
  ViewHostSeam().Remove(&gAppViewHost);
  imaging::SampleImageSeam().Remove(&gAppSampleImage);
  ColourBalanceSeamSlot().Remove(&gAppColourBalance);
  imaging::ModelViewSeam().Remove(&gAppModelView);
  if (gUIHandler && imaging::HasModelReadouts()) imaging::SetModelReadouts(nullptr);
  CameraHostSeam().Remove(&gAppCameraHost);
}

std::vector<SeamEntry> ListSeams() {
  return {
      // Targets that exist: each must be installed.
      {"CameraHost (camera layer: status texts, capture options, prescan time, current settings)", "",
       CameraHostSeam().IsInstalled()},
      {"ModelReadouts (models: control dispatcher read-outs and enabling)", "", imaging::HasModelReadouts()},
      {"ModelView (size model, curve editor and exposure model: statistics, buffers, rendering, redraw of the view)",
       "", imaging::ModelViewSeam().IsInstalled()},
      {"ColourBalanceSeam (prescan worker: neutral balance at a prescan's start and end)", "",
       ColourBalanceSeamSlot().IsInstalled()},
      {"SampleImage (sample points: the view's current image)", "", imaging::SampleImageSeam().IsInstalled()},
      {"ViewHost (view, prescan and scan: control panel, dispatcher, main frame, after-capture step)", "",
       ViewHostSeam().IsInstalled()},
      {"FileManagerHost (file manager: preferences, curve, colour profile, launcher, close)", "",
       FileManagerHostSeam().IsInstalled()},
      {"PainterHost (painter: the user's colour profile, the focus strip, the pointer)", "", PainterHostSeam().IsInstalled()},
      {"HistogramPresetHost (histogram pane: the histogram settings list, name prompt, select, delete)", "",
       HistogramPresetHostSeam().IsInstalled()},
      {"TurntableSeam (camera, size model, view: the turntable controller QVPanoControl)", "",
       TurntableSeamSlot().IsInstalled()},
      {"PanoHost (turntable: view marker, Super, capture state, controls, status bar)", "",
       PanoHostSeam().IsInstalled()},
      {"PanoPage (turntable read-outs, tab and page selection: the Pano page)", "", PanoPageSeamSlot().IsInstalled()},
      {"FocusHost (live focus: dispatcher read-outs, scan buttons, operation notice, view)", "",
       FocusHostSeam().IsInstalled()},
      {"FocusPageSeam (the dispatcher's focus read-outs: the Focus page PPFocus)", "",
       FocusPageSeamSlot().IsInstalled()},
      {"CameraSettingSystem (preferences record: apply to and gather from the live objects, guides)", "",
       CameraSettingSystemSeam().IsInstalled()},
      {"FileManagerServices::storeSortState (the sort state back into the preferences)", "",
       static_cast<bool>(GetFileManagerServices().storeSortState)},
      {"PrescanSavingSeam (prescan worker and view: automatic prescan saving, preview file)", "",
       PrescanSavingSeamSlot().IsInstalled()},
      {"SettingsListsSeam (select operations: the application's settings lists)", "",
       SettingsListsSeamSlot().IsInstalled()},
      {"SettingsFileHost::SettingAdded, SettingsCleared (the Size page's setting combo)", "",
       QVUIHandler::SettingComboOfKind(kSettingKindSize) != nullptr},
      {"SettingsFileHost::SettingAdded, SettingsCleared (the Color page's exposure setting combo)", "",
       QVUIHandler::SettingComboOfKind(kSettingKindExposure) != nullptr},
      {"SettingsFileHost::SettingAdded, SettingsCleared (the Tone page's curve setting combo)", "",
       QVUIHandler::SettingComboOfKind(kSettingKindCurve) != nullptr},
      {"SettingsFileHost::SettingAdded, SettingsCleared (histogram pane's combo)", "",
       QVUIHandler::SettingComboOfKind(kSettingKindHistogram) != nullptr},
      {"SettingRecordType (size)", "", static_cast<bool>(SettingRecordTypeOf(imaging::kSizeList))},
      {"SettingRecordType (exposure)", "", static_cast<bool>(SettingRecordTypeOf(imaging::kExposureList))},
      {"SettingRecordType (curve)", "", static_cast<bool>(SettingRecordTypeOf(imaging::kCurveList))},
      {"SettingRecordType (tone zones)", "", static_cast<bool>(SettingRecordTypeOf(imaging::kHistogramList))},
      {"PreferencesRecordType (the preferences record QVCameraSetting)", "", static_cast<bool>(PreferencesRecord())},
  };
}

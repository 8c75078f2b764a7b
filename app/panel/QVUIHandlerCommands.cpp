#include "app/panel/QVUIHandler.h"

#include "camera/CameraTime.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandlerShared.h"
#include "app/seams/AppServices.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

using namespace dispatcher_detail;

// --- commands from the main control panel ----------------------------------------------------------

void QVUIHandler::OnMainControlCommand(bool state, int id) {
  const bool alt = AltHeld();
  switch (id) {
    case kFastPrescan:
      if (gCamera) gCamera->SetFastPrescan(state);
      return;
    case kPrescanButton:
      if (FocusReadoutRunning() || RefuseWhileScanning()) return;
      if (gView) gView->StartPrescan();
      return;
    case kScanButton:
      StartScanCommand();
      return;
    case kCropPrescan:
      if (gSize) gSize->SetCropPrescan(state);
      if (gExposure) ShowPrescanTime(gExposure->GetPrescanSeconds());
      return;
    default:
      break;
  }
  if (id >= kScanAreaUp && id <= kResolutionDown && !gSize) return;
  if (id >= kLineTimeUp && id <= kIsoDown && !gExposure) return;
  switch (id) {
    case kScanAreaUp: alt ? gSize->FullField() : gSize->GrowCrop(); break;
    case kScanAreaDown: alt ? gSize->SmallestCrop() : gSize->ShrinkCrop(); break;
    case kResolutionUp: alt ? gSize->MaximumResolution() : gSize->ResolutionUp(); break;
    case kResolutionDown: alt ? gSize->MinimumResolution() : gSize->ResolutionDown(); break;
    case kLineTimeUp: alt ? gExposure->LongestLineTime() : gExposure->LongerLineTime(); break;
    case kLineTimeDown: alt ? gExposure->ShortestLineTime() : gExposure->ShorterLineTime(); break;
    case kIsoUp: alt ? gExposure->SetMaxGain() : gExposure->ExposureUp(); break;
    case kIsoDown: alt ? gExposure->SetMinGain() : gExposure->ExposureDown(); break;
    default: break;
  }
}

void QVUIHandler::StartScanCommand() {
  // A running scan refuses before anything of the scan start is done (the
  // series count and the stage stay as they are).
  if (FocusReadoutRunning() || RefuseWhileScanning()) return;
  if (statusQuestion_.IsPending()) return;  // one status check at a time
  // The scan holds the camera's transport from the click on: a prescan typed
  // ahead while the status is asked is refused instead of meeting the scan.
  if (gView && !gView->State().ClaimCapture(CaptureClaim::kScan)) {
    if (gView->State().CaptureClaimHolder() == CaptureClaim::kPrescan) ShowMessageText(kPrescanScanInProgressText);
    return;  // otherwise a scan is being started already
  }
  // The rest of the start comes back to the GUI thread once the camera has
  // answered.
  const bool asked = statusQuestion_.Ask([this](bool ok) {
    // The scan start claims the transport again at once on this thread.
    if (gView) gView->State().ReleaseCapture(CaptureClaim::kScan);
    if (ok) ContinueScanStart();
  });
  // Not asked (no thread for the question): nothing starts.
  if (!asked && gView) gView->State().ReleaseCapture(CaptureClaim::kScan);
}

void QVUIHandler::ContinueScanStart() {
  if (FocusReadoutRunning() || RefuseWhileScanning()) return;
  if (gSize && gSize->OutputLines() > kMaxScanLines) {
    char text[128];
    std::snprintf(text, sizeof text, "The requested scan size exceeds the maximum number of lines (%d).",
                  static_cast<int>(kMaxScanLines));
    ShowMessageText(text);
    return;
  }
  int steps = 0;
  // A plain scan is a series of one.
  if (gView) gView->SetTimeLapseCount(0);
  if (gPanoControl && gPanoControl->IsObjectMode() && gView) {
    // An Object series: the further images; a From range first turns the
    // stage to its first image (on the stage worker, controls off).
    QVPanoControl& pano = *gPanoControl;
    const bool from = pano.RangeFrom();
    steps = from ? std::max(pano.FirstImage(), 0) : 0;
    gView->SetTimeLapseCount(std::max(from ? pano.LastImage() - pano.FirstImage() : pano.GetFrameCount() - 1, 0));
  }
  // Time lapse: the further images of the series, also in Object mode.
  if (gView && gView->State().GetTimeLapseMode())
    gView->SetTimeLapseCount(std::max(gView->State().timeLapseImages.load() - 1, 0));
  if (steps > 0) {
    // A step that fails (its message shown) or cannot be asked for ends the
    // series before its first image.
    const bool asked = RunStageWork(
        [steps] {
          for (int i = 0; i < steps; ++i)
            if (!gPanoControl || !gPanoControl->RotateOneStep()) return false;
          return true;
        },
        [](bool ok) {
          if (!gView) return;
          if (ok) {
            gView->StartScan();
          } else {
            gView->Scan().EndSeriesEarly();
          }
        });
    if (!asked && gView) gView->Scan().EndSeriesEarly();
    return;
  }
  if (gView) gView->StartScan();
}

// --- commands from the Color and Size pages ---------------------------------------------------------

void QVUIHandler::OnPageValue(int id, double value) {
  if (!gExposure) return;
  switch (id) {
    case kAutoBalance: gExposure->ApplyNeutral(); break;
    case kRevert: gExposure->RevertToReference(); break;
    case kClearFilters: gExposure->ResetFilters(); break;
    case kClearMeter: ClearMeter(); break;
    case kFilterRed: gExposure->SetRedFilter(value); break;
    case kFilterGreen: gExposure->SetGreenFilter(value); break;
    case kFilterBlue: gExposure->SetBlueFilter(value); break;
    case kNeutralRed: gExposure->SetRedGain(value); break;
    case kNeutralGreen: gExposure->SetGreenGain(value); break;
    case kNeutralBlue: gExposure->SetBlueGain(value); break;
    default: break;
  }
}

int QVUIHandler::UnitCodeOfUnitsEntry(int index) {
  static constexpr int kCodes[] = {QVSize::kPixels, QVSize::kInches,      QVSize::kFeet,
                                   QVSize::kMillimeters, QVSize::kCentimeters, QVSize::kMeters};
  return index >= 0 && index < 6 ? kCodes[index] : QVSize::kPixels;
}

int QVUIHandler::UnitCodeOfPixelsPerEntry(int index) {
  static constexpr int kCodes[] = {QVSize::kInches, QVSize::kFeet, QVSize::kMillimeters, QVSize::kCentimeters,
                                   QVSize::kMeters};
  return index >= 0 && index < 5 ? kCodes[index] : QVSize::kInches;
}

int QVUIHandler::UnitsEntryOfCode(int code) {
  // Codes 0 to 7; furlongs (8) have no entry.
  static constexpr int kEntries[] = {0, 0, 0, 1, 3, 4, 5, 2};
  return code >= 0 && code < 8 ? kEntries[code] : -1;
}

int QVUIHandler::PixelsPerEntryOfCode(int code) {
  static constexpr int kEntries[] = {0, 0, 0, 0, 2, 3, 4, 1};
  return code >= 0 && code < 8 ? kEntries[code] : -1;
}

void QVUIHandler::OnSizeValue(int id, int comboIndex, double value) {
  if (!gSize) return;
  switch (id) {
    case kLockFileSize: gSize->ToggleFileSizeLock(); break;
    case kLockCropRatio: gSize->ToggleCropRatioLock(); break;
    case kUnitsCombo:
      gSize->SetUnits(UnitCodeOfUnitsEntry(comboIndex));
      gSize->ShowSizeSummary();
      break;
    case kPixelsPerCombo:
      gSize->SetResolutionUnits(UnitCodeOfPixelsPerEntry(comboIndex));
      gSize->ShowSizeSummary();
      break;
    case kInsertDirection:
      // Only the four entries; no entry selected changes nothing.
      if (comboIndex >= 0 && comboIndex <= 3) gSize->SetInsertRotation(comboIndex + 1);
      break;
    case kWidthEdit: gSize->SetOutputWidth(value); break;
    case kHeightEdit: gSize->SetOutputHeight(value); break;
    case kResolutionEdit: gSize->SetResolution(value); break;
    default: break;
  }
}

void QVUIHandler::OnMeterSampleSizeChoice(int comboIndex) {
  const int size = comboIndex == 1 ? 3 : comboIndex == 2 ? 5 : 1;
  if (gView) {
    gView->SetMeterSampleSize(size);
  } else if (gSamplePoints) {
    gSamplePoints->SetSampleSize(static_cast<int16_t>(size));
  }
  if (gExposure) gExposure->ComputeNeutralBalance();
  if (gHistogram) {
    gHistogram->SyncSampleSizeCombo();
    gHistogram->InvalidateGraph();
  }
}

void QVUIHandler::SelectPage(int index) {
  if (CTabControls* tabs = TabPanelOfApp(); tabs && index >= 0 && index < CTabCtrlSheet::kPageCount)
    tabs->Sheet()->setCurrentIndex(index);
}

int QVUIHandler::GetActivePageIndex() const {
  CTabControls* tabs = TabPanelOfApp();
  return tabs ? tabs->Sheet()->currentIndex() : 0;
}

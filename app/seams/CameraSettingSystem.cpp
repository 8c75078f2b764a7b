/*
 * Moves the values of a preferences record into the running program's global objects and back
 * again, and builds the record a fresh start uses. Apply pushes a record out and Gather reads the
 * current values back; both test the global objects for null, so a partly built program takes part
 * only as far as its objects exist. Apply may also correct the record it is given, and some of its
 * steps must keep their order. The implementation holds no state of its own.
 */
#include "app/seams/CameraSettingSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <algorithm>

#include "app/pages/ColorProfiles.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/PanoGeometry.h"

namespace {

// The lowest byte becomes the first component and bits above the third byte are dropped:
// 0x00112233 gives {0x33, 0x22, 0x11}.
ViewColor ToViewColor(SettingColor c) {
  return ViewColor{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                   static_cast<uint8_t>((c >> 16) & 0xFF)};
}

constexpr int kListOfSlot[4] = {0, 1, 2, 3};  // size, exposure, curve, tone zones

// Points into the given record, so the same loop form reads the four indexes in Apply and writes
// them in Gather. The slot is not checked: it must be 0 to 3, in the order of the application's
// currentSettingIndex.
int32_t* CurrentIndexField(QVCameraSetting& p, int slot) {
  int32_t* fields[4] = {&p.CurrentSizeSettingIndex, &p.CurrentExposureSettingIndex, &p.CurrentCurveSettingIndex,
                        &p.CurrentHistoSettingIndex};
  return fields[slot];
}

class AppSystem final : public CameraSettingSystem {
 public:
  void Apply(QVCameraSetting& p) override {
    // First of all, before anything is drawn with the record's values: a
    // profile named for embedding that cannot be used is dropped.
    DropUnusableChosenProfile(p);
    // Capture channel and its combo.
    if (gCamera) gCamera->SetCaptureChannel(p.CameraColorMode);
    if (gCameraApp) gCameraApp->captureChannel = p.CameraColorMode;
    if (gUIHandler) gUIHandler->SelectChannelCombo(p.CameraColorMode);
    // ISO step and line-time table.
    if (gExposure) {
      // Only 1 selects third stops; any other value, 0 included, gives tenths.
      if (p.ISOIncrement == 1) {
        gExposure->UseThirdStopIncrement();
      } else {
        gExposure->UseTenthStopIncrement();
      }
      // 0 is the exact table and 2 the 50 Hz one; 1 and any unknown value end at 60 Hz. The table
      // is chosen before SetLineTimeIndex is called further down.
      if (p.LineTimeSync == 0) {
        gExposure->SelectExactTable();
      } else if (p.LineTimeSync == 2) {
        gExposure->Select50HzTable();
      } else {
        gExposure->Select60HzTable();
      }
    }
    if (gCameraApp) {
      for (int slot : kListOfSlot) {
        const int32_t index = *CurrentIndexField(p, slot);
        // A stored 0 names no setting and leaves the current one alone: with 4 current, a record
        // holding 0 keeps 4, and the next Gather writes 4 into the record. Only the index is set
        // here; the setting behind it is not applied.
        if (index > 0) gCameraApp->currentSettingIndex[slot] = index;
      }
      gCameraApp->autoSavePreferences = p.AutoSavePrefs;
    }
    // The view's overlays.
    if (gView) {
      ViewState& v = gView->State();
      v.cropMaskColor = ToViewColor(p.MaskColor);
      v.cropMaskTransparency = static_cast<uint16_t>(p.MaskTransparency);
      v.gridColor = ToViewColor(p.GridColor);
      v.gridWidth = static_cast<uint16_t>(p.GridWidth);
      v.gridHeight = static_cast<uint16_t>(p.GridHeight);
      v.guideColor = ToViewColor(p.GuideColor);
      v.guidePenPattern = p.GuidePatternID;
      gView->viewport()->update();
    }
    // Automatic naming.
    if (gCameraApp) {
      // Number, step, base name and length are in place before SetAutoNumbering, because switching
      // it on shows a name built with the current number. That call stays last, after the plain
      // ScanName has been put in the field.
      gCameraApp->fileNumber = p.AutoFileSuffix;
      gCameraApp->numberStep = p.AutoFileIncrement;
      SetAutoNameBase(p.AutoFileName);
      gCameraApp->numberLength = p.SuffixLength;
      SetFileNameEditText(p.ScanName);
      SetAutoNumbering(p.UseAutoSuffixes);
    }
    // Capture options and the curve's 16-bit output.
    if (gCamera) gCamera->SetFastPrescan(p.FastPrescan);
    if (gSize) gSize->SetCropPrescan(p.CropPrescan);
    if (gCurveEditor) gCurveEditor->SetUse16BitCurve(p.Use16BitCurve);
    if (gUIHandler) gUIHandler->ShowCurveOptionState(p.Use16BitCurve);
    if (gExposure) gExposure->SetLineTimeIndex(p.LineTimeIndex);
    // May change the record: for a connected controller without an insert it clears the panorama
    // switch, both modes and AutoSavePrefs. It then also clears the application's
    // autoSavePreferences, which was copied from the record earlier in this method.
    ApplyPanoPreferences(p);
    if (gExposure) gExposure->Refresh();
    // The sample squares and the histogram pane's size combo.
    if (gSamplePoints) gSamplePoints->SetSampleSize(p.SpotWidth);
    if (gHistogram) gHistogram->SyncSampleSizeCombo();
    // An unknown side keeps the panel where it is.
    const int side = QVCameraSetting::WordIndex(QVCameraSetting::kControlPositionWords, p.ControlPosition);
    if (side >= 0) SetControlsPosition(side);
    // Time lapse (the counts were repaired with the record).
    if (gView) {
      ViewState& v = gView->State();
      v.timeLapseImages.store(p.TimeLapseImages);
      v.timeLapseInterval.store(p.TimeLapseSeconds);
      // Only a change touches the status bar: clearing it for a mode that was
      // already off would wipe what the turntable just showed there.
      if (p.TimeLapse != v.GetTimeLapseMode()) gView->SetTimeLapseMode(p.TimeLapse);
      gView->ShowRulers(p.enableRulers);
    }
    // The Color page's profile entries, selection and embed check.
    if (gUIHandler) gUIHandler->ShowStoredProfileChoice(p.EmbedICCProfile);
  }

  // Overwrites only what a present object can report; without it the record keeps its old value.
  // Some fields that Apply pushes out, such as the ISO step, the overlay colours and the
  // time-lapse values, are not read back here, so changes to them must reach the record another
  // way.
  void Gather(QVCameraSetting& p) override {
    if (gExposure) {
      p.LineTimeSync = static_cast<int16_t>(gExposure->GetTableSelector());
      p.LineTimeIndex = gExposure->GetLineTimeIndex();
    }
    if (gCamera) {
      p.CameraColorMode = static_cast<int16_t>(gCamera->GetCaptureChannel());
      p.FastPrescan = gCamera->IsFastPrescan();
    }
    if (gCameraApp) {
      for (int slot : kListOfSlot) *CurrentIndexField(p, slot) = gCameraApp->currentSettingIndex[slot];
      p.AutoSavePrefs = gCameraApp->autoSavePreferences;
      p.UseAutoSuffixes = gCameraApp->autoNumbering;
      p.AutoFileSuffix = gCameraApp->fileNumber;
      p.AutoFileIncrement = gCameraApp->numberStep;
      p.SuffixLength = gCameraApp->numberLength;
      p.AutoFileName = GetAutoNameBase();
      // With numbering on, the field shows a numbered name, which must not replace the user's
      // plain ScanName.
      if (!gCameraApp->autoNumbering) p.ScanName = GetFileNameEditText();
      const int side = gCameraApp->controlPanelPosition;
      // Positions outside 1 to 3 are stored as the word for 0: 2 gives word 2, while 7 or -1 gives
      // word 0.
      p.ControlPosition = QVCameraSetting::kControlPositionWords[side >= 1 && side <= 3 ? side : 0];
    }
    if (gSize) p.CropPrescan = gSize->IsCropPrescan();
    if (gCurveEditor) p.Use16BitCurve = gCurveEditor->IsUse16BitCurve();
    GatherPanoPreferences(p);
    if (gSamplePoints) p.SpotWidth = gSamplePoints->GetSampleSize();
    if (gView) p.enableRulers = gView->RulersShown();
    // Without the tab panel the stored profile index is kept.
    if (gUIHandler && gCameraApp && gCameraApp->TabPanel()) p.CurrentICCProfileIndex = gUIHandler->GetProfileSelection();
  }

  // Orientation 0 is horizontal and 1 vertical, the coding Guides() reverses. Guides are appended
  // without a check for duplicates, and no redraw is asked for here.
  void AddGuide(const SettingGuide& guide) override {
    if (gView) gView->State().guides.push_back(Guide{guide.position, guide.horizontal ? 0 : 1});
  }

  std::vector<SettingGuide> Guides() override {
    std::vector<SettingGuide> out;
    if (gView)
      for (const Guide& g : gView->State().guides) out.push_back(SettingGuide{g.position, g.orientation == 0});
    return out;
  }
};

}  // namespace

CameraSettingSystem& AppCameraSettingSystem() {
  static AppSystem system;
  return system;
}

std::unique_ptr<QVCameraSetting> NewCameraSetting() {
  // The user's pictures folder; an account without one (a fresh one) saves
  // into its home folder.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  // Set before the record is constructed, so that its save folders start from it. The slash is
  // added because the folder is handed over with its trailing separator.
  QVCameraSetting::SetDefaultSaveFolder((folder + QLatin1Char('/')).toStdString());
  auto prefs = std::make_unique<QVCameraSetting>();
  if (IsPanoramicCamera()) {
    prefs->StageType = pano::kOrbitrexStage;
    pano::StageProfile profile;
    if (pano::BuiltInProfile(pano::kOrbitrexStage, profile)) {
      // The order must match the one ApplyPanoPreferences reads by position: m[6] is the
      // acceleration and m[10] the centre. If no built-in profile is found, the stage type is
      // still set and the motor values stay at the record's start values.
      prefs->MotorParams = {profile.a, profile.b, profile.c, profile.d, profile.e, profile.f, profile.acceleration,
                            profile.cruiseRate, profile.minimum, profile.maximum, profile.centre};
    }
    prefs->PanoMode = prefs->LatentPanoMode = pano::kPanoScene;
  }
  return prefs;
}

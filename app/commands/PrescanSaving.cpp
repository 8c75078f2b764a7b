/*
 * Writes the view's prescan to a TIFF file, by menu command or automatically, and loads a preview
 * file into the view. Both saves end in SaveTo with a PrescanSaveSettings value: the menu command
 * gathers it just before its dialog, the automatic save takes the snapshot left by
 * PrescanStarting. That snapshot is guarded by a mutex, and without it the automatic save does
 * nothing. Loading tries the standard preview file first and falls back to a dialog.
 */
#include "app/commands/PrescanSaving.h"

#include <QFileDialog>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>

#include "app/commands/MenuCommands.h"
#include "app/seams/AppServices.h"
#include "app/shell/VersionText.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"

namespace {

// ".tif" or ".tiff" in any case.
bool HasTiffExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // toupper is undefined for negative char values, hence the unsigned char parameter. "a.TiF"
  // gives ".TIF" and passes; a name without an extension gives an empty string and fails.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".TIF" || ext == ".TIFF";
}

std::optional<std::string> AskSavePath(QWidget* parent, const std::string& initialName) {
  // An installed hook replaces the dialog and its default suffix, so the caller still has to check
  // for an empty path and the extension.
  if (const auto& ask = GetPrescanFileServices().askSavePath) return ask(initialName);
  QFileDialog dialog(parent, QString(), QString::fromStdString(initialName), "TIFF files (*.tif *.tiff)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Added only when the typed name has no suffix; "a.jpg" stays as it is and is then turned down
  // by the caller.
  dialog.setDefaultSuffix("tif");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> AskPreviewPath() {
  if (const auto& ask = GetPrescanFileServices().askPreviewPath) return ask();
  QFileDialog dialog(gView, QString(), QString::fromUtf8(kPreviewFileName),
                     "Prescan Files (*.TIF *.tif);;All Files (*)");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("tif");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

// Writes the prescan to `path` with the settings; reports a failure naming
// the file and opens a written file when so set.  Any thread.
void SaveTo(const std::string& path, const PrescanSaveSettings& settings) {
  if (!gView) return;
  // Image info and notes are read at writing time, unlike the settings, which the caller fixed
  // earlier. Without a camera both are empty.
  const std::string info = gCamera ? gCamera->GetImageInfoText() : std::string();
  const std::string notes = gCamera ? gCamera->GetCaptureNotes() : std::string();
  TIFFFileError error = TIFFFileError::None;
  const PrescanSaveResult result =
      WritePrescanFile(path, settings, gView->State().Buffers(), info, notes, PrescanDateNow(), &error);
  if (result == PrescanSaveResult::kSaved) {
    // A failed start of the application is only reported; the file is already written and stays.
    if (settings.autoOpen && !LaunchWithFile(settings.openWith, path))
      platform::Messages().ShowMessage("Could not start " + settings.openWith + " for " + path);
  } else if (result != PrescanSaveResult::kNoImage) {
    // kNoImage ends without a message; the other failures get one built from both the result and
    // the TIFF error.
    platform::Messages().ShowMessage(PrescanSaveFailureText(result, error, path));
  }
}

// The open-file dialog of Alt on Prescan and the load of the file chosen.
void AskAndLoad() {
  const std::optional<std::string> chosen = AskPreviewPath();
  // A cancelled dialog, an empty path and a wrong extension all end here without a message.
  if (!gView || !chosen || chosen->empty() || !HasTiffExtension(*chosen)) return;
  // The path is captured by copy because the load can end after this function has returned.
  gView->LoadPreview(*chosen, [path = *chosen](bool shown) {
    if (!shown) platform::Messages().ShowMessage(PreviewNotReadText(path));
  });
}

// Keeps the settings of the latest prescan start as an immutable shared snapshot, so the worker
// can save while the panels change or the next prescan replaces the snapshot.
class ProgramPrescanSaving final : public PrescanSavingSeam {
 public:
  void PrescanStarting() override {
    // Gathered before locking, so the mutex covers just the pointer exchange.
    auto settings = std::make_shared<const PrescanSaveSettings>(GatherPrescanSaveSettings());
    std::lock_guard lk(mutex_);
    started_ = std::move(settings);
  }
  bool AutoSavePrescans() override {
    const auto s = Started();
    return s && s->autoSave;
  }
  void SavePrescan() override {
    const auto s = Started();
    // The flag is checked again here, so a call without AutoSavePrescans before it writes nothing
    // when automatic saving is off.
    if (s && s->autoSave) SaveTo(PrescanAutoPath(*s), *s);
  }
  // The file is read off the GUI thread (QuorvelView::LoadPreview); what
  // follows a load runs when it has ended.
  void ShowPreviewFile() override {
    if (!gView) return;
    const std::string standard = (std::filesystem::current_path() / kPreviewFileName).string();
    std::error_code ec;
    // With the error code, a failing lookup does not throw; it counts as a missing file and leads
    // to the dialog.
    if (!std::filesystem::exists(standard, ec)) return AskAndLoad();
    gView->LoadPreview(standard, [standard](bool shown) {
      if (shown) return;
      platform::Messages().ShowMessage(PreviewNotReadText(standard));
      AskAndLoad();
    });
  }

 private:
  // Copies the pointer under the lock. The copy keeps the snapshot alive, so the slow file write
  // runs without holding the mutex.
  std::shared_ptr<const PrescanSaveSettings> Started() {
    std::lock_guard lk(mutex_);
    return started_;
  }
  std::mutex mutex_;
  std::shared_ptr<const PrescanSaveSettings> started_;
};

}  // namespace

PrescanFileServices& GetPrescanFileServices() {
  static PrescanFileServices services;
  return services;
}

// Each panel, the camera and the view may be absent; the fields taken from them then keep their
// defaults.
PrescanSaveSettings GatherPrescanSaveSettings() {
  const QVCameraSetting& p = imaging::Preferences();
  PrescanSaveSettings s;
  s.baseName = PrescanBaseName(GetFileNameEditText());
  if (gCamera) {
    s.channel = gCamera->GetCaptureChannel();
    s.model = gCamera->GetModelName();
  }
  if (gCurveEditor) {
    // No-curve mode takes precedence over the 16-bit curve; with neither, samples keeps its
    // default.
    if (gCurveEditor->IsNoCurve()) {
      s.samples = PrescanSamples::kRaw16;
    } else if (gCurveEditor->IsUse16BitCurve()) {
      s.samples = PrescanSamples::kCurve16;
    }
    CurvePoint points[kMaxCurvePoints];
    s.curvePoints.assign(points, points + gCurveEditor->GetHandles(points));
    s.negative = gCurveEditor->GetNegative();
    const ColorCorrectingToneCurve& curve = gCurveEditor->Curve();
    s.gains = {curve.GetRedGain(), curve.GetGreenGain(), curve.GetBlueGain()};
  }
  if (gView && gView->GetToneZones() && gHistogram) {
    auto zones = std::make_shared<PrescanZoneTable>();
    for (int level = 0; level < 256; ++level) {
      // Reset for each level, so a lookup that sets no colour leaves 0 in the table.
      SettingColor colour = 0;
      zones->falseColour[static_cast<size_t>(level)] = gHistogram->LookupZoneColor(level, colour);
      zones->colour[static_cast<size_t>(level)] = colour;
    }
    s.zones = std::move(zones);
  }
  if (gSize) {
    long across = 0, lines = 0, x = 0, y = 0;
    gSize->GetCropAtPrescanStep(across, lines, x, y);
    // Turns origin and size into edges: x = 10 and across = 200 give a left edge of 10 and a right
    // edge of 210.
    s.crop = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + across), static_cast<int>(y + lines)};
    s.cropPrescan = gSize->IsCropPrescan();
    s.resolutionUnit = gSize->GetTIFFResolutionUnit();
  }
  s.descriptionType = p.FileDescriptionTextType;
  GetIccProfileData(s.profile);  // empty while embedding is off
  if (gExposure) {
    s.lineTime = gExposure->GetLineTime();
    s.ev = gExposure->GetEv();
  }
  s.baselineIso = p.BaselineISO;
  std::string version = GetVersionText();
  // The prefix is 9 characters long: "Version: 1.2" becomes "1.2", and the software text "Pelorin
  // Version 1.2".
  if (version.rfind("Version: ", 0) == 0) version = version.substr(9);
  s.software = "Pelorin Version " + version;
  s.folder = p.SavePrescansFolder;
  // Automatic saving counts as on only with a folder to save in; autoOpen below likewise needs an
  // application name.
  s.autoSave = p.AutoSavePrescans && !p.SavePrescansFolder.empty();
  s.openWith = p.OpenWithApplicationName;
  s.autoOpen = p.AutoOpenPrescans && !p.OpenWithApplicationName.empty();
  return s;
}

void SavePrescanFromMenu(QWidget* parent) {
  if (MenuCommands::RefuseWhileCapturing() || !gView) return;
  if (!gView->State().Buffers().Geometry().hasRaw) return;  // nothing to save
  // Gathered before the dialog because the dialog proposes the base name.
  const PrescanSaveSettings settings = GatherPrescanSaveSettings();
  const std::optional<std::string> path = AskSavePath(parent, settings.baseName);
  if (!path || path->empty() || !HasTiffExtension(*path)) return;
  SaveTo(*path, settings);
}

PrescanSavingSeam& AppPrescanSaving() {
  static ProgramPrescanSaving seam;
  return seam;
}

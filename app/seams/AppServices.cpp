/*
 * Connects the application object, preferences, camera, turntable and file manager through free
 * functions. They hold the current setting indexes, build automatic file names, load the ICC
 * profile to embed and do the work that follows a capture or prescan. Most state lives in
 * gCameraApp, which may be null, so functions test it and fall back to a neutral answer. The
 * profile cache is guarded by a mutex, and AfterCaptureStep hands its naming and preference work
 * to the GUI thread. InstallAppServices registers the file manager's host and sort callback, and
 * RemoveAppServices takes them back.
 */
#include "app/seams/AppServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/panel/QVUIHandler.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "app/shell/VersionText.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/AutoFileName.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/QVToneCurve.h"
#include "imaging/SamplePoints.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QVFileManager.h"
#include "view/QuorvelView.h"

namespace {

// The profile cache is shared by the GUI thread and the capture and
// retrieval workers.
std::mutex gProfileMutex;
std::string gFallbackProfilePath;  // without an application object
std::vector<uint8_t> gFallbackProfileBytes;

QVCameraSetting& Prefs() { return imaging::Preferences(); }

// Gives the position in currentSettingIndex. Other kinds give -1, which must be tested before it
// is used as an index.
int SlotOfKind(SettingKind kind) {
  switch (kind) {
    case kSettingKindSize: return 0;
    case kSettingKindExposure: return 1;
    case kSettingKindCurve: return 2;
    case kSettingKindHistogram: return 3;
    default: return -1;
  }
}

// Index 0 means no setting and is refused. The index is recorded before the setting is applied, so
// it stays recorded even if ApplySetting returns false. The slot is not tested here, so only the
// four kinds known to SlotOfKind may be passed.
bool SelectOfKind(int32_t index, SettingKind kind) {
  if (index == 0) return false;
  if (gCameraApp) gCameraApp->currentSettingIndex[SlotOfKind(kind)] = index;
  return SettingsLists().ApplySetting(kind, index);
}

}  // namespace

AppServiceHooks& GetAppServiceHooks() {
  static AppServiceHooks hooks;
  return hooks;
}

// --- current settings -------------------------------------------------------

int32_t GetCurrentSettingIndex(SettingKind kind) {
  // Settings count from 1, so 0 tells the caller that there is no current one, either for an
  // unknown kind or without an application object.
  const int slot = SlotOfKind(kind);
  if (slot < 0 || !gCameraApp) return 0;
  return gCameraApp->currentSettingIndex[slot];
}

bool SelectSettingByKind(int32_t index, SettingKind kind) {
  switch (kind) {
    case kSettingKindSize: return SelectSizeSetting(index);
    case kSettingKindExposure: return SelectExposureSetting(index);
    case kSettingKindCurve: return SelectCurveSetting(index);
    case kSettingKindHistogram: return SelectHistogramSetting(index);
    default: return false;
  }
}

bool SelectSizeSetting(int32_t index) { return SelectOfKind(index, kSettingKindSize); }
bool SelectExposureSetting(int32_t index) { return SelectOfKind(index, kSettingKindExposure); }
bool SelectCurveSetting(int32_t index) { return SelectOfKind(index, kSettingKindCurve); }
bool SelectHistogramSetting(int32_t index) { return SelectOfKind(index, kSettingKindHistogram); }

// --- file naming ----------------------------------------------------------------

void SetAutoNameBase(const std::string& text) {
  // A longer base is cut to kMaxAutoNameBase bytes rather than refused.
  if (gCameraApp) gCameraApp->autoNameBase = text.substr(0, imaging::kMaxAutoNameBase);
}

std::string GetAutoNameBase() { return gCameraApp ? gCameraApp->autoNameBase : std::string(); }

void SetAutoNumbering(bool on) {
  if (!gCameraApp) return;
  gCameraApp->autoNumbering = on;
  if (on) {
    // The number is taken back one step because AdvanceAutoFileName runs right after: number 10
    // with step 2 goes in as 8.
    gCameraApp->fileNumber = static_cast<int16_t>(gCameraApp->fileNumber - gCameraApp->numberStep);
    AdvanceAutoFileName();
  } else if (gUIHandler) {
    // With numbering off, the edit gets back the scan name from the preferences.
    gUIHandler->SetFileNameText(Prefs().ScanName);
  }
}

void AdvanceAutoFileName() {
  if (!gCameraApp) return;
  // The naming works on a copy of the application's values. Only the number and the step are
  // written back afterwards; base and length stay as the user set them.
  imaging::AutoNameState state;
  state.fileNumber = gCameraApp->fileNumber;
  state.numberStep = gCameraApp->numberStep;
  state.base = gCameraApp->autoNameBase;
  state.numberLength = gCameraApp->numberLength;
  const std::string name = imaging::AdvanceAutoFileName(state);
  gCameraApp->fileNumber = state.fileNumber;
  gCameraApp->numberStep = state.numberStep;
  if (gUIHandler) gUIHandler->SetFileNameText(name);
}

std::string GetFileNameEditText() {
  // Without a panel the answer is a single space, not an empty string, so a test for empty does
  // not detect this case.
  if (!gUIHandler || !gCameraApp || !gCameraApp->MainControlPanel()) return " ";
  // 255 characters plus the terminator, which GetFileNameText clears as well.
  char text[256] = {};
  gUIHandler->GetFileNameText(255, text);
  return text;
}

void SetFileNameEditText(const std::string& text) {
  if (gUIHandler && gCameraApp && gCameraApp->MainControlPanel()) gUIHandler->SetFileNameText(text);
}

// --- profiles and files -----------------------------------------------------------

bool IsEmbedProfileEnabled() { return Prefs().EmbedICCProfile; }

// Fetches the bytes of the profile to embed, from the cache if the path is the same as last time.
// False means that nothing is to be embedded, and bytes is then empty, since it is cleared first.
bool GetIccProfileData(std::vector<uint8_t>& bytes) {
  bytes.clear();
  const QVCameraSetting& prefs = Prefs();
  if (!prefs.EmbedICCProfile || prefs.ICCProfileName.empty()) return false;
  const std::string path = prefs.ICCProfileName;

  // Held while the file is read too, so a second thread waits and then finds the bytes in the
  // cache instead of reading the file again.
  std::lock_guard lk(gProfileMutex);
  std::string& cachedPath = gCameraApp ? gCameraApp->cachedProfilePath : gFallbackProfilePath;
  std::vector<uint8_t>& cachedBytes = gCameraApp ? gCameraApp->cachedProfileBytes : gFallbackProfileBytes;
  // Only the path is compared. A file changed under the same path is not read again until
  // ClearIccProfileCache is called or another profile has been loaded.
  if (!cachedPath.empty() && path == cachedPath) {
    bytes = cachedBytes;
    return !bytes.empty();
  }
  std::error_code ec;
  // The error_code form reports a bad path as false instead of throwing; a folder is refused as
  // well.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || data.empty()) return false;  // unreadable: tried again next time
  // Path and bytes are stored together and only after a complete read, so a failed read leaves the
  // earlier cache entry as it was.
  cachedPath = path;
  cachedBytes = data;
  bytes = std::move(data);
  return true;
}

// Clears both caches, since the fallback may have been filled before the application object
// existed.
void ClearIccProfileCache() {
  std::lock_guard lk(gProfileMutex);
  if (gCameraApp) {
    gCameraApp->cachedProfilePath.clear();
    gCameraApp->cachedProfileBytes.clear();
  }
  gFallbackProfilePath.clear();
  gFallbackProfileBytes.clear();
}

std::string GetProgramFolder() {
  QString dir = QCoreApplication::applicationDirPath();
  // The trailing separator lets callers append a file name directly.
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return QDir::toNativeSeparators(dir).toStdString();
}

bool LaunchWithFile(const std::string& program, const std::string& file) {
  if (program.empty()) return false;
  // No shell: the file is handed over as one argument, whatever it holds.
  return QProcess::startDetached(QString::fromStdString(program), QStringList{QString::fromStdString(file)});
}

// --- camera and panorama -----------------------------------------------------------

bool IsCameraStatusOk() { return gCamera && gCamera->ReadStatus() == kStatusOk; }

bool IsPanoramicCamera() { return gCamera && gCamera->GetModelType() == kModelOrbitrex; }

bool IsRotatingPanoMode() { return Turntable().IsRotatingPanoMode(); }

bool IsObjectPanoMode() { return Turntable().IsObjectPanoMode(); }

void StopPanoControl() { Turntable().Stop(); }

void SetPanoCommandFlag() {
  if (gCameraApp) gCameraApp->panoEnabled = true;
}

void ClearPanoCommandFlag() {
  if (gCameraApp) gCameraApp->panoEnabled = false;
}

void SetControlsPosition(int position) {
  if (!gCameraApp) return;
  gCameraApp->controlPanelPosition = position;
  // The new position must be stored before the frame lays itself out again.
  if (QVMainFrame* frame = gCameraApp->Frame()) frame->Relayout();
}

// --- other ------------------------------------------------------------------------

void ClearMeter() {
  // The view's meter points: the list empty and open for placing, the meter
  // displays and the measured correction cleared.
  if (gView) gView->ClearMeterPoints();
}

void FileManagerClosed() {
  if (gUIHandler) gUIHandler->EnableAllControls();
}

// Follows up a capture in fixed order: the turntable is waited for, the file name advances, the
// scan time is refreshed, and then the newest image is retrieved if the preferences ask for it. A
// capture that stored no image keeps its file name and retrieves nothing.
void AfterCaptureStep(bool imageStored) {
  if (IsRotatingPanoMode()) Turntable().WaitAndRezero();
  // Captured by reference below, which is sound only because SendToGui returns after the call has
  // run. A merely queued call would write to a variable that is gone.
  bool retrieve = false;
  // On the GUI thread and waited for (at once when already there).
  platform::SendToGui([&] {
    if (imageStored && gCameraApp && gCameraApp->autoNumbering) AdvanceAutoFileName();
    retrieve = Prefs().AutoSaveScans;
  });
  // -1 makes ShowScanTime fetch the time from the exposure model.
  if (gUIHandler) gUIHandler->ShowScanTime(-1);
  if (imageStored && retrieve && gCamera) {
    // A hook that has been set replaces the file manager's own retrieval; the two do not both run.
    const auto& retrieveNewest = GetAppServiceHooks().retrieveNewest;
    if (retrieveNewest) {
      retrieveNewest();
    } else {
      QVFileManager::RetrieveNewestAutomatically();
    }
  }
}

void AfterPrescanStep() {
  // Object panoramas are included here, whereas after a capture only the rotating mode moves the
  // turntable.
  if (IsRotatingPanoMode() || IsObjectPanoMode()) Turntable().RezeroAtCurrent();
  if (gUIHandler) gUIHandler->ShowPrescanTime(-1);
}

namespace {

// The file manager's view of the application.
class AppFileManagerHost final : public FileManagerHost {
 public:
  // Returns a copy, so the file manager sees later preference changes only when it asks again.
  FileManagerPreferences Preferences() override {
    const QVCameraSetting& p = Prefs();
    FileManagerPreferences out;
    out.autoSaveScans = p.AutoSaveScans;
    out.autoOpenRetrieves = p.AutoOpenRetrieves;
    out.openWithApplication = p.OpenWithApplicationName;
    out.saveScansFolder = p.SaveScansFolder;
    out.programFolder = GetProgramFolder();
    out.embedOrientation = p.EmbedOrientation;
    out.fileDescriptionType = p.FileDescriptionTextType;
    out.baselineISO = p.BaselineISO;
    out.sortOrder = p.FileManagerSortOrder;
    // Just the value 1 means ascending; StoreFileManagerSortState writes 1 or 0 to match.
    out.sortAscending = p.FileManagerSortDirection == 1;
    // Without a size model both resolution fields keep the defaults of the structure.
    if (gSize) {
      out.resolution = gSize->GetTIFFResolution();
      out.resolutionUnit = gSize->GetTIFFResolutionUnit();
    }
    out.versionText = GetVersionText();
    return out;
  }
  bool PanelCurve(::PanelCurve& out) override {
    // The editor's curve (the default one before the editor exists).
    const QVToneCurve defaults;
    const QVToneCurve& curve = gCurveEditor ? gCurveEditor->Curve() : defaults;
    // Reset first, so that point slots the curve does not fill hold no values from an earlier
    // call.
    out = ::PanelCurve{};
    out.curve.pointCount = curve.GetPointCount();
    // At most seven points are copied, whatever count the curve reports.
    for (int i = 0; i < curve.GetPointCount() && i < 7; ++i) {
      out.curve.x[static_cast<size_t>(i)] = curve.GetPoints()[i].x;
      out.curve.y[static_cast<size_t>(i)] = curve.GetPoints()[i].y;
    }
    out.curve.negative = curve.negative;
    // Both flags are false as long as there is no curve editor.
    out.noCurve = gCurveEditor && gCurveEditor->IsNoCurve();
    out.sixteenBitOutput = gCurveEditor && gCurveEditor->IsUse16BitCurve();
    return true;
  }
  std::vector<uint8_t> IccProfile() override {
    std::vector<uint8_t> bytes;
    // The result can be ignored, as a failure leaves the vector empty.
    GetIccProfileData(bytes);
    return bytes;
  }
  bool OpenWith(const std::string& program, const std::string& file) override { return LaunchWithFile(program, file); }
  void Closed() override { FileManagerClosed(); }
};

// The seam is given this object's address, so it has static lifetime rather than belonging to a
// window.
AppFileManagerHost gAppFileManagerHost;

}  // namespace

// The file manager's sort state goes back into the preferences when its
// window closes.
void StoreFileManagerSortState(int column, bool ascending) {
  QVCameraSetting& p = Prefs();
  p.FileManagerSortOrder = static_cast<int16_t>(column);
  p.FileManagerSortDirection = ascending ? 1 : 0;
}

void InstallAppServices() {
  FileManagerHostSeam().Install(&gAppFileManagerHost);
  GetFileManagerServices().storeSortState = StoreFileManagerSortState;
}

// Undoes InstallAppServices in reverse order: the sort callback goes first, then the host.
void RemoveAppServices() {
  GetFileManagerServices().storeSortState = nullptr;
  FileManagerHostSeam().Remove(&gAppFileManagerHost);
}

#pragma once
// The application's small services that other parts call as free functions:
// the current record of each settings list, automatic file naming, the colour
// profile for embedding in image files, the program folder, the panorama
// tests, and the steps run after each capture.  Their state lives in the
// application object (gCameraApp); without one they answer as a fresh program.
//
// Threads: GUI thread, except where noted.  AfterCaptureStep runs on the scan
// worker; GetIccProfileData may be called from any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/QVSetting.h"  // SettingKind and the kSettingKind* of the settings lists

// The one override the tests use: the retrieval of the newest image after a
// scan (default: the file manager's RetrieveNewestAutomatically), called on
// the scan worker; false when nothing was retrieved.  The turntable, the
// settings lists and the sample points are reached through their pending
// seams (camera/CameraSeams.h, app/seams/Seams.h, imaging/ModelSeams.h).
struct AppServiceHooks {
  std::function<bool()> retrieveNewest;
};
AppServiceHooks& GetAppServiceHooks();

// --- current settings -------------------------------------------------------
int32_t GetCurrentSettingIndex(SettingKind kind);  // 0 for kinds other than size, exposure, curve, histogram
bool SelectSettingByKind(int32_t index, SettingKind kind);
// Index 0 does nothing and answers false; any other becomes the current one
// (also when no record has it), and its record, when found, is applied.
bool SelectSizeSetting(int32_t index);
bool SelectExposureSetting(int32_t index);
bool SelectCurveSetting(int32_t index);
bool SelectHistogramSetting(int32_t index);

// --- file naming ----------------------------------------------------------------
void SetAutoNameBase(const std::string& text);  // cut to 255 characters
std::string GetAutoNameBase();
// On: the name shown carries the current number.  Off: the file-name field
// shows the preferences' "ScanName".
void SetAutoNumbering(bool on);
// Steps the number and shows the next name in the control panel's field.
void AdvanceAutoFileName();
// The control panel's file-name text (" " without a panel).
std::string GetFileNameEditText();
void SetFileNameEditText(const std::string& text);

// --- profiles and files -----------------------------------------------------------
bool IsEmbedProfileEnabled();
// The bytes of the preferences' profile file (cached by path), or false and
// empty when embedding is off, no file is set or it cannot be read.  Any thread.
bool GetIccProfileData(std::vector<uint8_t>& bytes);
// Forgets the cached profile (start-up).
void ClearIccProfileCache();
// The folder of the program file, with its trailing separator.
std::string GetProgramFolder();
// Starts `program` with `file` as its single argument (no shell, nothing of
// the file name is interpreted).  False when it could not be started.
bool LaunchWithFile(const std::string& program, const std::string& file);

// --- camera and panorama -----------------------------------------------------------
bool IsCameraStatusOk();    // worker threads: it talks to the camera
bool IsPanoramicCamera();
bool IsRotatingPanoMode();  // any thread
bool IsObjectPanoMode();    // any thread
void StopPanoControl();
void SetPanoCommandFlag();
void ClearPanoCommandFlag();
void SetControlsPosition(int position);  // 0 right, 1 left, 2 top, 3 bottom

// --- other ------------------------------------------------------------------------
void ClearMeter();
// The file manager's window closed: no file manager, the controls come back.
void FileManagerClosed();

// After a scan has ended and been answered (scan worker): re-zero the stage
// in a rotating panorama, and when the camera confirmed the image
// (imageStored) the next automatic name, the scan-time read-out and the
// automatic retrieval.  A scan the camera did not confirm is neither numbered
// nor retrieved.
void AfterCaptureStep(bool imageStored);
// At the end of a prescan (prescan worker): re-zero the stage in any
// panorama mode, the prescan-time read-out.
void AfterPrescanStep();

// Connects the file manager's services at start-up (GUI thread; called by
// InstallSeams): its preferences, curve, profile, launcher and close.
void InstallAppServices();
void RemoveAppServices();

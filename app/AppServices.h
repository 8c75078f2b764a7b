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

// What the services reach through pieces that are connected at start-up.
// Every default does nothing or answers false.
struct AppServiceHooks {
  // Applies record `index` (1-based) of a kind's list and selects it in the
  // kind's setting combo; false when the list has no such record.
  std::function<bool(int16_t index)> applySizeSetting;
  std::function<bool(int16_t index)> applyExposureSetting;
  std::function<bool(int16_t index)> applyCurveSetting;
  std::function<bool(int16_t index)> applyHistogramSetting;
  // The turntable controller: its mode (0 off, 1 Scene, 2 Rollout, 3 Object;
  // empty = no controller), wait for the stage and re-zero it, re-zero it
  // where it stands, stop it.
  std::function<int()> panoMode;
  std::function<void()> waitAndRezeroStage;
  std::function<void()> rezeroStageAtCurrent;
  std::function<void()> stopPanoControl;
  // The retrieval of the newest image after a scan (the file manager's),
  // called on the scan worker; false when nothing was retrieved.
  std::function<bool()> retrieveNewest;
  // Clears the image view's meter points.
  std::function<void()> clearMeterPoints;
  // The main frame re-places its panels (control-panel position changed).
  std::function<void()> relayout;
};
AppServiceHooks& GetAppServiceHooks();

// --- current settings -------------------------------------------------------
int16_t GetCurrentSettingIndex(SettingKind kind);  // 0 for kinds other than size, exposure, curve, histogram
bool SelectSettingByKind(int16_t index, SettingKind kind);
// Index 0 does nothing and answers false; any other becomes the current one
// (also when no record has it), and its record, when found, is applied.
bool SelectSizeSetting(int16_t index);
bool SelectExposureSetting(int16_t index);
bool SelectCurveSetting(int16_t index);
bool SelectHistogramSetting(int16_t index);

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

// Connects the services at start-up (GUI thread): the camera layer's and the
// models' panorama test, and the file manager's profile, launcher and close.
void InstallAppServices();
void RemoveAppServices();

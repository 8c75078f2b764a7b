/*
 * Lets a test stand in for the host, turntable and prescan-saving sides of the camera layer.
 * Constructing a fake registers its own address with the matching seam and destroying it takes
 * that address out again, so the object must outlive the code that calls through the seam. Calls
 * then run a callback, return a field's current value or raise a counter. No field is locked, so
 * set them before another thread can call in.
 */
#pragma once
// Test implementations of the camera layer's seams, installed while they
// live: each answer or notice is a field the test sets.

#include <functional>
#include <optional>
#include <string>

#include "camera/CameraSeams.h"

namespace testsupport {

struct FakeCameraHost final : CameraHost {
  std::function<void(const std::string&)> postStatusText;
  std::function<void(int)> captureChannelChanged;
  std::function<void(bool)> fastPrescanChanged;
  std::function<void(int)> showPrescanTime;
  std::function<void()> afterPrescanStep;
  // Handed back as it stands: left unset, the caller gets an empty optional, which is distinct
  // from false.
  std::optional<bool> fileManagerCancel;
  int resolutionStep = 0;
  CaptureParameters parameters;
  std::function<void()> cameraPresenceChanged;
  std::function<void(bool)> commandWaiting;

  FakeCameraHost() { CameraHostSeam().Install(this); }
  ~FakeCameraHost() override { CameraHostSeam().Remove(this); }
  // A copy would skip the installing constructor, yet its destructor would still call Remove with
  // an address that was never installed.
  FakeCameraHost(const FakeCameraHost&) = delete;
  FakeCameraHost& operator=(const FakeCameraHost&) = delete;

  void PostStatusText(const std::string& text) override {
    // Calling an empty std::function throws std::bad_function_call, so a notice the test has not
    // hooked is dropped here.
    if (postStatusText) postStatusText(text);
  }
  void CaptureChannelChanged(int channel) override {
    if (captureChannelChanged) captureChannelChanged(channel);
  }
  void FastPrescanChanged(bool on) override {
    if (fastPrescanChanged) fastPrescanChanged(on);
  }
  void ShowPrescanTime(int seconds) override {
    if (showPrescanTime) showPrescanTime(seconds);
  }
  void AfterPrescanStep() override {
    if (afterPrescanStep) afterPrescanStep();
  }
  std::optional<bool> FileManagerCancel() override { return fileManagerCancel; }
  int CurrentResolutionStep() override { return resolutionStep; }
  CaptureParameters CurrentCaptureParameters() override { return parameters; }
  void CameraPresenceChanged() override {
    if (cameraPresenceChanged) cameraPresenceChanged();
  }
  void CommandWaiting(bool waiting) override {
    if (commandWaiting) commandWaiting(waiting);
  }
};

struct FakeTurntable final : TurntableSeam {
  int mode = 0;  // 0 off, 1 Scene, 2 Rollout, 3 Object
  long extentLines = 0;
  // Run anew on each PositionRows call, so a test can report a moving position, such as 0, then 5,
  // then 10; unset, it reads as 0.
  std::function<int()> positionRows;
  int extentRows = 0;
  // Both start moves share one counter, as do both rezero calls: one move before a prescan and one
  // before a scan leave moves at 2.
  int moves = 0, rezeroes = 0;

  FakeTurntable() { TurntableSeamSlot().Install(this); }
  ~FakeTurntable() override { TurntableSeamSlot().Remove(this); }
  FakeTurntable(const FakeTurntable&) = delete;
  FakeTurntable& operator=(const FakeTurntable&) = delete;

  int PanoMode() override { return mode; }
  long ExtentLines() override { return extentLines; }
  int PositionRows() override { return positionRows ? positionRows() : 0; }
  int ExtentRows() override { return extentRows; }
  void MoveToStartBeforePrescan() override { ++moves; }
  void MoveToStartBeforeScan() override { ++moves; }
  void WaitAndRezero() override { ++rezeroes; }
  void RezeroAtCurrent() override { ++rezeroes; }
};

struct FakePrescanSaving final : PrescanSavingSeam {
  bool autoSave = false;
  int saves = 0, previews = 0;

  FakePrescanSaving() { PrescanSavingSeamSlot().Install(this); }
  ~FakePrescanSaving() override { PrescanSavingSeamSlot().Remove(this); }
  FakePrescanSaving(const FakePrescanSaving&) = delete;
  FakePrescanSaving& operator=(const FakePrescanSaving&) = delete;

  bool AutoSavePrescans() override { return autoSave; }
  void SavePrescan() override { ++saves; }
  void ShowPreviewFile() override { ++previews; }
};

}  // namespace testsupport

#pragma once
// Shared fixture pieces of the exposure and size model tests: a camera of a
// chosen model without a device, read-outs that remember what they were told,
// and a beep counter.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "tests/support/CameraSeamFakes.h"
#include "platform/Keys.h"
#include "platform/Sound.h"

namespace modeltest {

// A transport with no device behind it: every command fails at once, so the
// camera keeps the model it is given.
class OfflineTransport final : public QVCamComm {
 public:
  uint16_t SendCommand(const uint8_t*, uint16_t) override { return 19; }
  bool IsReplyReady() override { return false; }
  uint16_t ReadReply(uint8_t*, uint16_t& length) override {
    length = 0;
    return 19;
  }
  uint16_t ReadScanData(int16_t, uint8_t*, uint32_t) override { return 19; }
  uint32_t ReadFileBlocks(uint8_t, uint8_t*, uint16_t, uint16_t) override { return 0; }
  uint16_t WriteLookupTable(const uint8_t*) override { return 19; }
  uint16_t TransferSector(uint8_t, uint8_t*, bool) override { return 19; }
};

// A camera of a model row; the firmware flag and, for geometries outside the
// table, the extents can be set directly.
class TestCamera : public QVCamera {
 public:
  TestCamera(int model, int transportKind = kTransportScsi, bool firmwareFlag = true)
      : QVCamera(std::make_unique<OfflineTransport>(), transportKind) {
    SetModelParameters(model);
    firmwareFlag_ = firmwareFlag;
  }
  void SetGeometry(int sensor, int lines, int divisor, int finest) {
    sensorPixels_ = static_cast<int16_t>(sensor);
    maxScanLines_ = static_cast<int16_t>(lines);
    resolutionDivisor_ = static_cast<int16_t>(divisor);
    finestResolutionStep_ = static_cast<int16_t>(finest);
  }
  void SetFirmwareFlag(bool on) { firmwareFlag_ = on; }
  // The pixel pitch sets the camera's minimum line times.
  void SetPixelPitch(int16_t pitch) { pixelPitch_.store(pitch); }
};

class RecordingReadouts final : public imaging::ModelReadouts {
 public:
  std::map<imaging::ModelControl, bool> enabled;
  std::string lineTimeText;
  bool lineTimeWarning = false;
  int isoStep = -1;
  double neutral[3] = {-1, -1, -1};
  int neutralCalls = 0;
  double filters[3] = {-1, -1, -1};
  int filterCalls = 0;
  int prescanSeconds = -1, scanSeconds = -1;
  bool exposureLock = false;
  double sizeW = -1, sizeH = -1, resolution = -1;
  double cropRect[4] = {-1, -1, -1, -1};
  double scanAreaPercent = -1, resolutionPercent = -1;
  int pixelH = -1, pixelV = -1;
  double fileSize = -1;
  int previewPixels = -1, previewLines = -1;
  int insertDirection = -1;
  int pixelsPerCombo = -1, unitsCombo = -1;
  bool cropRatioLock = false, fileSizeLock = false, cropPrescanCheck = false;

  bool IsEnabled(imaging::ModelControl c) const {
    auto it = enabled.find(c);
    return it != enabled.end() && it->second;
  }

  void EnableControl(imaging::ModelControl c, bool on) override { enabled[c] = on; }
  void ShowLineTimeText(const std::string& t) override { lineTimeText = t; }
  void SetLineTimeHighlight(bool w) override { lineTimeWarning = w; }
  void ShowIsoText(uint16_t s) override { isoStep = s; }
  void ShowNeutralValues(double r, double g, double b) override {
    neutral[0] = r, neutral[1] = g, neutral[2] = b;
    ++neutralCalls;
  }
  void ShowFilterValues(double r, double g, double b) override {
    filters[0] = r, filters[1] = g, filters[2] = b;
    ++filterCalls;
  }
  void ShowPrescanTime(int s) override { prescanSeconds = s; }
  void ShowScanTime(int s) override { scanSeconds = s; }
  void ShowExposureLock(bool l) override { exposureLock = l; }
  void ShowSizeDimensions(double w, double h) override { sizeW = w, sizeH = h; }
  void ShowResolution(double r) override { resolution = r; }
  void SetViewCropRect(double l, double t, double w, double h) override {
    cropRect[0] = l, cropRect[1] = t, cropRect[2] = w, cropRect[3] = h;
  }
  void ShowScanAreaPercent(double p) override { scanAreaPercent = p; }
  void ShowResolutionPercent(double p) override { resolutionPercent = p; }
  void ShowPixelDimensions(int h, int v) override { pixelH = h, pixelV = v; }
  void ShowFileSize(double b) override { fileSize = b; }
  void ShowPreviewDimensions(int p, int l) override { previewPixels = p, previewLines = l; }
  void SelectInsertDirection(int c) override { insertDirection = c; }
  void SelectPixelsPerCombo(int c) override { pixelsPerCombo = c; }
  void SelectUnitsCombo(int c) override { unitsCombo = c; }
  void ShowCropRatioLock(bool l) override { cropRatioLock = l; }
  void ShowFileSizeLock(bool l) override { fileSizeLock = l; }
  void SetCropPrescanCheck(bool c) override { cropPrescanCheck = c; }
  double adjust[3] = {-1, -1, -1};
  int meterListRefreshes = 0;
  void ShowAdjustValues(double r, double g, double b) override { adjust[0] = r, adjust[1] = g, adjust[2] = b; }
  void RefreshMeterList() override { ++meterListRefreshes; }
};

// The image view as the models drive it: counts each request (installed for
// its scope).
struct RecordingModelView final : imaging::ModelView {
  int statistics = 0, reallocations = 0, invalidations = 0, renderings = 0;
  RecordingModelView() { imaging::ModelViewSeam().Install(this); }
  ~RecordingModelView() override { imaging::ModelViewSeam().Remove(this); }
  void RestartStatistics() override { ++statistics; }
  void ReallocateAndRefresh() override { ++reallocations; }
  void InvalidateView() override { ++invalidations; }
  void RestartRendering() override { ++renderings; }
};

// The view as the size model and the curve editor see it: counts the renders
// asked for.
class CountingModelView final : public imaging::ModelView {
 public:
  int renders = 0;
  void RestartStatistics() override {}
  void ReallocateAndRefresh() override {}
  void InvalidateView() override {}
  void RestartRendering() override { ++renders; }
};

class BeepCounter final : public platform::SoundService {
 public:
  int beeps = 0;
  void Beep(int frequency, int duration) override {
    EXPECT_EQ(frequency, 10);
    EXPECT_EQ(duration, 0);
    ++beeps;
  }
  void PlayFile(const std::string&) override {}
};

// Installs a camera of the given model, the recording read-outs, the beep
// counter and fresh size and exposure models (size first, as at start-up).
class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    imaging::ResetPreferences();
    imaging::SetModelReadouts(&readouts);
    platform::SetSoundService(&sounds);
    platform::SetKeyState(&keys);
    UseCamera(0);
  }

  void TearDown() override {
    gExposure = nullptr;
    gSize = nullptr;
    gCamera = nullptr;
    imaging::SetModelReadouts(nullptr);
    platform::SetSoundService(nullptr);
    platform::SetKeyState(nullptr);
    imaging::ResetPreferences();
  }

  // A new camera and new models over it.
  void UseCamera(int model, int transportKind = kTransportScsi, bool firmwareFlag = true) {
    gExposure = nullptr;
    gSize = nullptr;
    gCamera = nullptr;
    camera = std::make_unique<TestCamera>(model, transportKind, firmwareFlag);
    gCamera = camera.get();
    ResetModels();
  }

  void ResetModels() {
    gExposure = nullptr;
    gSize = nullptr;
    size = std::make_unique<QVSize>();
    gSize = size.get();
    size->InitDefaults();
    exposure = std::make_unique<QVExposure>();
    gExposure = exposure.get();
    exposure->Init();
    sounds.beeps = 0;
  }

  RecordingReadouts readouts;
  BeepCounter sounds;
  platform::FakeKeyState keys;
  std::unique_ptr<TestCamera> camera;
  std::unique_ptr<QVSize> size;
  std::unique_ptr<QVExposure> exposure;
};

}  // namespace modeltest

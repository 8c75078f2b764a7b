#pragma once
// What a capture's set-up reads from the models above the camera layer: the
// curve editor's points and flags (with the two curve tables built from them),
// the exposure, the size model, the view, the turntable and the control
// panel's texts.  The caller fills one of these when a capture starts
// (QVCamera::StartScanCapture, QVCamera::SetCaptureParameters); the camera
// keeps its own copy, so the worker never reads a model the user is changing.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/CameraText.h"

struct CaptureCurve {
  int16_t pointCount = 7;               // 5 or 7
  std::array<int16_t, 7> x{};           // positions 0..255
  std::array<int16_t, 7> y{};           // values 0..255
  bool negative = false;
  bool sixteenBitCurve = false;         // the editor's 16-bit-curve flag
  bool noCurve = false;                 // the editor's no-curve flag
  // The curve's output for the camera tables, built from the points with the
  // negative flag: 8192 bytes for 13 input bits (byte output), and 16384
  // 16-bit words for 14 input bits (16-bit output).  imaging's
  // FillCaptureCurveTables builds both.
  std::vector<uint8_t> table13x8;
  std::vector<uint16_t> table14x16;
};

struct CaptureParameters {
  CaptureCurve curve;

  // Exposure (line times in 1/3000 s, gains and filters in display units).
  int lineTime = 1;                     // QVExposure::GetLineTime
  int effectiveLineTime = 1;            // QVExposure::GetEffectiveLineTime
  std::string lineTimeLabel;            // QVExposure::GetLineTimeLabel
  std::array<double, 3> gainPlusFilter{};  // red, green, blue
  int fastPrescanLineTime = 1;          // QVExposure::GetPrescanExposure
  std::array<double, 3> fastPrescanTotals{};

  // Size model.
  int outputPixelsAcross = 0;           // QVSize::OutputPixelsAcross
  int outputLines = 0;                  // QVSize::OutputLines
  int cropOriginFullX = 0;              // QVSize::GetCropAtFullResolution, origin
  int cropOriginFullY = 0;
  bool cropPrescan = false;             // QVSize::IsCropPrescan
  int cropPrescanLines = 0;             // QVSize::GetCropAtPrescanStep, lines
  int cropPrescanFirstLine = 0;         // QVSize::GetCropAtPrescanStep, origin along
  int prescanWindowOriginScanX = 0;     // QVSize::PrescanWindowOriginScanX/Y
  int prescanWindowOriginScanY = 0;
  int resolutionStep = 0;               // QVSize::GetResNumber
  int insertRotation = 2;               // QVSize::GetInsertRotation: 1 left, 2 top, 3 right, 4 bottom
  int cropOriginPixelsX = 0;            // QVSize::CropOriginPixelsX/Y
  int cropOriginPixelsY = 0;
  double resolutionPercent = 100.0;     // QVSize::GetResolutionPercent

  // Prescan geometry (QVCamera::GetCaptureGeometry) and the view.
  int prescanLines = 0;
  bool superPrescan = false;            // the view's full-height prescan

  // Turntable.
  bool rotatingPano = false;            // Scene or Rollout
  double focalLengthMm = 0.0;
  double extentAngle = 0.0;
  uint16_t stageFirstMotorValue = 0;    // motor value a of the stage profile

  // Control panel and Tone page: program text (UTF-8), sent as camera text
  // (camera/CameraText.h).
  std::string fileNameText;
  std::string curveSettingName;

  // Seconds since 1970 of the capture's time stamp; -1 = now.
  int64_t systemTime = -1;
};

// The 8-bit sum of a record's first 131 character codes.
uint8_t HeaderChecksum(const std::string& record);

inline constexpr int kCameraLutBits = 13;
inline constexpr int GetCameraLutBits() { return kCameraLutBits; }
inline constexpr size_t kHeaderRecordBody = 131;
inline constexpr size_t kHeaderRecordLength = 134;

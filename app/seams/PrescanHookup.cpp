/*
 * Collects, in one pass over the program's global objects, the values a capture needs and returns
 * them as a single plain structure. Curve, exposure, crop, camera, view, turntable and file name
 * are read in turn; where an object is absent, its fields keep the structure's start values,
 * except the curve, which falls back to a default one. The result is a copy, so later changes in
 * the controls do not reach it.
 */
#include "app/seams/PrescanHookup.h"

#include "app/panel/QVUIHandler.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/CaptureCurveTables.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/QVToneCurve.h"
#include "view/QuorvelView.h"

CaptureParameters GatherCaptureParameters() {
  CaptureParameters p;
  if (gCurveEditor) {
    CopyCurvePoints(gCurveEditor->Curve(), p.curve);
    p.curve.sixteenBitCurve = gCurveEditor->IsUse16BitCurve();
    p.curve.noCurve = gCurveEditor->IsNoCurve();
  } else {
    // A default-constructed tone curve stands in, so the tables below have points to work from.
    CopyCurvePoints(QVToneCurve(), p.curve);
  }
  // Comes after the points and both flags are set, since it works on the finished curve structure.
  FillCaptureCurveTables(p.curve);
  if (gExposure) {
    p.lineTime = gExposure->GetLineTime();
    p.effectiveLineTime = gExposure->GetEffectiveLineTime();
    p.lineTimeLabel = gExposure->GetLineTimeLabel();
    // Gain and filter units are added per channel: 30 of gain and 10 of filter give 40.
    p.gainPlusFilter = {gExposure->GetRedGainUnits() + gExposure->GetRedFilterUnits(),
                        gExposure->GetGreenGainUnits() + gExposure->GetGreenFilterUnits(),
                        gExposure->GetBlueGainUnits() + gExposure->GetBlueFilterUnits()};
    double r = 0, g = 0, b = 0;
    gExposure->GetPrescanExposure(p.fastPrescanLineTime, r, g, b);
    p.fastPrescanTotals = {r, g, b};
  }
  if (gSize) {
    p.outputPixelsAcross = static_cast<int>(gSize->OutputPixelsAcross());
    p.outputLines = static_cast<int>(gSize->OutputLines());
    long across = 0, lines = 0, x = 0, y = 0;
    gSize->GetCropAtFullResolution(across, lines, x, y);
    p.cropOriginFullX = static_cast<int>(x);
    p.cropOriginFullY = static_cast<int>(y);
    p.cropPrescan = gSize->IsCropPrescan();
    // Reuses the four variables, so the full-resolution origin had to be copied out first.
    gSize->GetCropAtPrescanStep(across, lines, x, y);
    p.cropPrescanLines = static_cast<int>(lines);
    p.cropPrescanFirstLine = static_cast<int>(y);
    p.prescanWindowOriginScanX = static_cast<int>(gSize->PrescanWindowOriginScanX());
    p.prescanWindowOriginScanY = static_cast<int>(gSize->PrescanWindowOriginScanY());
    p.resolutionStep = gSize->GetResNumber();
    p.insertRotation = gSize->GetInsertRotation();
    p.cropOriginPixelsX = static_cast<int>(gSize->CropOriginPixelsX());
    p.cropOriginPixelsY = static_cast<int>(gSize->CropOriginPixelsY());
    p.resolutionPercent = gSize->GetResolutionPercent();
  }
  if (gCamera) {
    int lines = 0, pixels = 0, bits = 0;
    gCamera->GetCaptureGeometry(lines, pixels, bits);
    // Only the line count is kept; pixels and bits are there because the call fills all three.
    p.prescanLines = lines;
  }
  if (gView) p.superPrescan = gView->IsSuperPrescan();
  p.rotatingPano = Turntable().IsRotatingPanoMode();
  p.focalLengthMm = Turntable().FocalLengthMm();
  p.extentAngle = Turntable().ExtentDegrees();
  p.stageFirstMotorValue = Turntable().StageStepAngle();
  if (gUIHandler) {
    // Zeroed and one byte longer than the limit passed, which leaves room for the terminator.
    char name[256] = {};
    gUIHandler->GetFileNameText(255, name);
    p.fileNameText = name;
    p.curveSettingName = QVUIHandler::GetCurveSettingName();
  }
  return p;
}

#pragma once
// The curve output the camera's tone tables are cut from, built from a
// capture's curve points when the capture starts.

#include "camera/CaptureParameters.h"

class QVToneCurve;

// Copies the points of `editor` (count, points, negative flag) into `curve`.
void CopyCurvePoints(const QVToneCurve& editor, CaptureCurve& curve);

// Builds curve.table13x8 (13 input bits, byte output) and curve.table14x16
// (14 input bits, 16-bit output) from curve's points and negative flag.  False
// when the points are refused (the tables are then left empty).
bool FillCaptureCurveTables(CaptureCurve& curve);

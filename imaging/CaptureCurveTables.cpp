/*
 * Copies an editor's curve into a capture's record and renders that record into two lookup tables,
 * using one temporary curve object per table because input depth and output width differ.
 */
#include "imaging/CaptureCurveTables.h"

#include "imaging/QVToneCurve.h"

void CopyCurvePoints(const QVToneCurve& editor, CaptureCurve& curve) {
  curve.pointCount = editor.GetPointCount();
  for (int i = 0; i < kMaxCurvePoints; ++i) {
    // Slots past the count are zeroed so that no point of an earlier, longer curve stays behind.
    curve.x[i] = i < curve.pointCount ? editor.GetPoints()[i].x : 0;
    curve.y[i] = i < curve.pointCount ? editor.GetPoints()[i].y : 0;
  }
  curve.negative = editor.negative;
}

bool FillCaptureCurveTables(CaptureCurve& curve) {
  curve.table13x8.clear();
  curve.table14x16.clear();
  CurvePoint points[kMaxCurvePoints];
  const int count = curve.pointCount;
  if (count != 5 && count != 7) return false;
  for (int i = 0; i < count; ++i) points[i] = {curve.x[i], curve.y[i]};

  QVToneCurve bytes;
  if (!bytes.SetPoints(points, count) || !bytes.SetInputBits(13)) return false;
  bytes.negative = curve.negative;
  bytes.BuildLut();
  const auto t8 = bytes.GetTable();
  // 13 input bits give 2^13 = 8192 entries; the word table below needs 2^14 = 16384.
  curve.table13x8.assign(t8->byte.begin(), t8->byte.begin() + 8192);

  QVToneCurve words;
  if (!words.SetPoints(points, count) || !words.SetInputBits(14)) return false;
  words.negative = curve.negative;
  words.sixteenBitOutput = true;
  words.BuildLut();
  const auto t16 = words.GetTable();
  curve.table14x16.assign(t16->word.begin(), t16->word.begin() + 16384);
  return true;
}

#pragma once
// The crop frame dragged by one of its handles: the new crop from the crop at
// the drag's start, the handle and the pointer's total displacement, under the
// size model's locks, its minimum crop size and the image's bounds.  All
// values in percent of the image's width (horizontal) or height (vertical).

#include <optional>

struct CropPercentRect {
  double left = 0.0;
  double top = 0.0;
  double width = 100.0;
  double height = 100.0;
  friend bool operator==(const CropPercentRect&, const CropPercentRect&) = default;
};

// Handle codes of the crop frame's hit test.
enum CropHandle : int {
  kCropLeft = 0,
  kCropTop = 1,
  kCropRight = 2,
  kCropBottom = 3,
  kCropTopLeft = 4,
  kCropTopRight = 5,
  kCropBottomLeft = 6,
  kCropBottomRight = 7,
  kCropInside = 8,
  kCropOutside = 9,
  kCropHitOff = 10,
};

struct CropDragInput {
  CropPercentRect start;   // the crop at the drag's start
  int handle = kCropInside;
  double dx = 0.0;         // the pointer's displacement, percent of the width
  double dy = 0.0;         // and of the height (signed)
  bool fileSizeLock = false;   // keeps the crop's area
  bool cropRatioLock = false;  // keeps its width-to-height ratio
  double minWidth = 0.0;   // the size model's minimum crop, percent
  double minHeight = 0.0;
};

// The new crop, or nullopt when the drag changes nothing (a handle that does
// not drag, a degenerate start, a result that is not finite).
std::optional<CropPercentRect> ComputeCropDrag(const CropDragInput& in);

#pragma once
// The crop frame dragged by one of its handles: the new crop from the crop at
// the drag's start, the handle and the pointer's total displacement, under the
// size model's locks, its minimum crop size and the image's bounds.  All
// values in percent of the image's width (horizontal) or height (vertical).
//
// The steps the view's drag runs before it are here too: the pointer snapped
// to the guides (SnapToGuides) and its displacement in percent
// (CropDisplacement).

#include <optional>
#include <span>

#include "view/core/ViewGeometry.h"

struct CropPercentRect {
  double left = 0.0;
  double top = 0.0;
  double width = 100.0;
  double height = 100.0;
  friend bool operator==(const CropPercentRect&, const CropPercentRect&) = default;
};

// Handle codes of the crop frame's hit test: the painter's CropHit codes
// (view/QVImagePalette.h) under names of their own, so that the view can
// include both headers.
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
  kCropTestingOff = 10,  // hit testing off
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
//
// The edges of the handle move by the displacement; then, with the file-size
// lock (it wins when both are on), the area is kept, or with the crop-ratio
// lock the ratio, each within the minimum size and the image's bounds.
// Without a lock the moved edges are the result, unlimited: the size model
// limits them.  The inside handle (kCropInside) moves the crop without a
// lock; the caller tells the size model to keep its pixel counts for it.
//
// Nothing is divided by zero: a step that would (a width or height of 0, a
// start without area under a lock) gives nullopt, and so do non-finite
// inputs, so the previous crop stays.
std::optional<CropPercentRect> ComputeCropDrag(const CropDragInput& in);

// A guide's line for snapping, in view space: its rectangle (a line of no
// thickness is a rectangle of zero width or height) and how it runs on the
// screen, after the view's rotation.
struct GuideSnapLine {
  ViewRect rect;
  bool horizontalOnScreen = true;
};

// The pointer snapped to the guides: unless Ctrl is held, and only while the
// guides are shown, each line in turn whose rectangle grown by 5 pixels on
// every side holds the point (left and top inside, right and bottom outside)
// takes it onto itself: a horizontal line sets y to its row, a vertical one x
// to its column.
inline constexpr int kGuideSnapDistance = 5;
ViewPoint SnapToGuides(ViewPoint point, std::span<const GuideSnapLine> lines, bool guidesShown, bool ctrlHeld);

// The pointer's displacement from the drag's start (both in view space) in
// percent of the display width and height at the zoom (percent); nullopt
// when the display has no size or the zoom is not positive.
struct CropShift {
  double dx = 0.0;
  double dy = 0.0;
};
std::optional<CropShift> CropDisplacement(ViewPoint start, ViewPoint point, int displayWidth, int displayHeight,
                                          double zoom);

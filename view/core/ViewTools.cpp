/*
 * Picks the mouse tool and its cursor from the view state and what lies under the pointer.
 * UpdateToolAndCursor first settles the cases that end early (Super prescan, a running drag, a
 * pointer off the picture), then lets a guide and after it the held keys swap the tool, and last
 * asks CursorOfTool. CursorOfTool only reads the state, so the swaps must come first for the
 * cursor to match the new tool.
 */
#include "view/core/ViewTools.h"

#include "view/core/CropDrag.h"
#include "view/core/ViewState.h"
#include "view/core/ZoomSteps.h"

namespace {

// "Nothing is set": the cursor stays, or the wait cursor while the flag is set.
ViewCursor NothingSet(const ViewState& s) { return s.waitCursor ? ViewCursor::kWait : ViewCursor::kUnchanged; }
ViewCursor Arrow(const ViewState& s) { return s.waitCursor ? ViewCursor::kWait : ViewCursor::kArrow; }

// With both locks on, edges and corners count as outside and show the arrow; the inside keeps its
// move cursor.
ViewCursor CropCursor(int code, bool bothLocks) {
  if (bothLocks && code != kCropInside) code = kCropOutside;
  switch (code) {
    case kCropLeft:
    case kCropRight:
      return ViewCursor::kCropHorizontal;
    case kCropTop:
    case kCropBottom:
      return ViewCursor::kCropVertical;
    case kCropTopLeft:
    case kCropBottomRight:
      return ViewCursor::kCropFalling;
    case kCropTopRight:
    case kCropBottomLeft:
      return ViewCursor::kCropRising;
    case kCropOutside:
      return ViewCursor::kArrow;
    default:  // inside, and any code above outside
      return ViewCursor::kCropMove;
  }
}

}  // namespace

bool GuideRunsVerticallyOnScreen(int orientation, int rotation) {
  const bool swapped = rotation == 90 || rotation == 270;
  // Acts as an exclusive or: orientation 1 at rotation 90 gives true != true, so the guide runs
  // horizontally.
  return (orientation == 1) != swapped;
}

void ForceSuperTool(ViewState& s) {
  if (s.IsSuperPrescan() && !s.IsViewSuperPrescan()) s.SetTool(kToolPrescanWindow);
}

ViewCursor CursorOfTool(const ViewState& s, const CursorQuery& q) {
  switch (s.GetTool()) {
    case kToolMeter:
      return q.overSampleMarker ? ViewCursor::kHand : ViewCursor::kMeter;
    case kToolCrop:
      return CropCursor(q.cropHit ? q.cropHit() : kCropOutside, q.fileSizeLock && q.cropRatioLock);
    case kToolZoom:
      if (q.alt) return CanZoomOutFrom(s.zoom) ? ViewCursor::kZoomOut : NothingSet(s);
      return CanZoomInFrom(s.zoom) ? ViewCursor::kZoomIn : ViewCursor::kZoomLimit;
    case kToolHand:
      return ViewCursor::kHand;
    case kToolFocusPick:
      return ViewCursor::kFocusPick;
    case kToolGrid:
      return ViewCursor::kGrid;
    case kToolGuide: {
      const int i = s.currentGuide;
      // An index outside the list falls back to orientation 1, so the list is not read out of
      // range.
      const int orientation = i >= 0 && i < static_cast<int>(s.guides.size()) ? s.guides[i].orientation : 1;
      return GuideRunsVerticallyOnScreen(orientation, s.GetRotation()) ? ViewCursor::kGuideVertical
                                                                       : ViewCursor::kGuideHorizontal;
    }
    case kToolLine:
      return ViewCursor::kLine;
    case kToolRulerOrigin:
      return NothingSet(s);
    default:
      return Arrow(s);
  }
}

ViewCursor UpdateToolAndCursor(ViewState& s, const CursorQuery& q) {
  ForceSuperTool(s);
  const int tool = s.GetTool();
  if (s.IsViewSuperPrescan() && tool != kToolZoom && tool != kToolHand && tool != kToolFocusPick)
    return ViewCursor::kWait;
  // A drag of any tool but the guide keeps its cursor.
  if (s.dragTool != kToolNone && s.dragTool != kToolGuide) return NothingSet(s);
  if (!q.inClient) return ViewCursor::kFrameworkDefault;
  if (!q.inPicture) return Arrow(s);

  // The guide under the pointer (or the one dragged) takes the guide tool.
  if (s.rulersShown && !s.modifierToolActive) {
    const bool dragging = s.dragTool == kToolGuide;
    if (q.guideUnderCursor >= 0 || dragging) {
      // During a drag the index stays put, so passing over another guide doesn't hand the drag to
      // it.
      if (!dragging) s.currentGuide = q.guideUnderCursor;
      s.SetTool(kToolGuide);
    } else if (!q.buttonRelease && s.GetTool() == kToolGuide) {
      s.SetTool(s.previousTool);
    }
  }

  // Modifier keys: a temporary tool while Ctrl, Space or Alt is held.
  const bool ctrl = q.ctrl && s.GetTool() != kToolFocusPick;
  if (ctrl || q.space || q.alt) {
    // The return tool is stored once per hold; storing it again on a later update would save the
    // temporary tool instead. A second key added during the hold therefore swaps nothing.
    if (!s.modifierToolActive) {
      s.modifierReturnTool = s.GetTool();
      s.modifierToolActive = true;
      if (ctrl) s.SetTool(s.GetGrid() ? kToolGrid : kToolZoom);
      // Runs after the Ctrl choice, so with both keys down at the first update the hand wins.
      if (q.space) s.SetTool(kToolHand);
    }
  } else if (s.modifierToolActive) {
    s.SetTool(s.modifierReturnTool);
    s.modifierToolActive = false;
  }
  return CursorOfTool(s, q);
}

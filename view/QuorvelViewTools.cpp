// The image view's mouse tools and keys: the events go through the tool and
// cursor rules (view/core/ViewTools.h), then to the current tool or drag.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/ViewCursors.h"
#include "view/ViewPictureSource.h"
#include "view/core/CropDrag.h"
#include "view/core/RulerLayout.h"

namespace {

ViewPoint ToViewPoint(QPoint p) { return {p.x(), p.y()}; }

// Marks the time inside an event handler.
struct EventScope {
  // The constructor saves the flag and the destructor puts the saved value back, so a handler
  // entered from inside another one leaves the flag set until the outermost handler ends.
  explicit EventScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~EventScope() { flag_ = old_; }
  bool& flag_;
  bool old_;
};

ViewRect Inflate(const ViewRect& r, int d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// Without a size model this is false, so a crop drag is not restricted by locks.
bool BothSizeLocks() { return gSize && gSize->IsFileSizeLocked() && gSize->IsCropRatioLocked(); }

}  // namespace

// Without a key-state service every key counts as up.
bool QuorvelView::KeyDown(int key) const {
  platform::KeyState* keys = platform::GetKeyState();
  return keys && keys->IsKeyDown(key);
}

// The pointer is reset to (-1, -1) when it leaves the view, which fails the viewport test here.
// Over the view but left of or above the picture, the subtraction also gives negative coordinates.
ViewPoint QuorvelView::CursorInPicture() const {
  if (!viewport()->rect().contains(pointer_)) return {-1, -1};
  const QPoint origin = PictureRectInViewport().topLeft();
  return {pointer_.x() - origin.x(), pointer_.y() - origin.y()};
}

// --- hit tests ---------------------------------------------------------------------------------

int QuorvelView::SampleMarkerAt(QPoint at) const {
  if (!gSamplePoints) return -1;
  const ImageGeometry g = state_->Geometry();
  // Marker rectangles are compared in picture space, so the picture's origin is taken off the view
  // point first. Where markers overlap, the lowest index wins, and callers use that index as the
  // sample point's own.
  const std::vector<SampleMarker> markers =
      SampleMarkersOf(*gSamplePoints, {g.cameraWidth, g.cameraHeight, g.rotation}, state_->zoom);
  const QPoint origin = PictureRectInViewport().topLeft();
  for (size_t i = 0; i < markers.size(); ++i)
    if (markers[i].rect.Contains(at.x() - origin.x(), at.y() - origin.y())) return static_cast<int>(i);
  return -1;
}

// A guide is stored as a percentage along a camera axis. Rotation and zoom are applied first to
// get a line in the picture, then the picture's origin moves it into view space.
ViewRect QuorvelView::GuideInView(const Guide& guide) const {
  const ImageGeometry g = state_->Geometry();
  const ViewRect line =
      GuideToPictureLine({guide.position, guide.orientation == 1}, {g.cameraWidth, g.cameraHeight, g.rotation},
                         state_->zoom);
  const QPoint origin = PictureRectInViewport().topLeft();
  return {line.left + origin.x(), line.top + origin.y(), line.right + origin.x(), line.bottom + origin.y()};
}

int QuorvelView::GuideAt(QPoint at) const {
  if (!state_->guidesShown) return -1;  // hidden guides are not drawn, nor taken
  for (size_t i = 0; i < state_->guides.size(); ++i) {
    const Guide& guide = state_->guides[i];
    // Written as a negated range test so that a NaN position is skipped too, along with guides
    // dragged off the image.
    if (!(guide.position >= 0.0 && guide.position <= 100.0)) continue;
    // One extra pixel on each side makes the thin line easier to hit.
    if (Inflate(GuideInView(guide), 1).Contains(at.x(), at.y())) return static_cast<int>(i);
  }
  return -1;
}

// --- tool and cursor ---------------------------------------------------------------------------

CursorQuery QuorvelView::QueryAt(QPoint at, bool buttonRelease) {
  CursorQuery q;
  q.ctrl = KeyDown(platform::kKeyControl);
  q.alt = KeyDown(platform::kKeyAlt);
  q.space = KeyDown(platform::kKeySpace);
  q.inClient = viewport()->rect().contains(at);
  q.inPicture = PlacedPictureRect().Contains(at.x(), at.y());
  // GuideAt runs only with the rulers shown and no modifier tool active; otherwise -1 reports that
  // no guide is under the pointer.
  q.guideUnderCursor = state_->rulersShown && !state_->modifierToolActive ? GuideAt(at) : -1;
  q.buttonRelease = buttonRelease;
  q.overSampleMarker = state_->GetTool() == kToolMeter && SampleMarkerAt(at) >= 0;
  // The crop hit test is handed over as a callable, so it costs nothing unless the cursor rules
  // ask for it. It captures the point by value and switches the painter's hit-testing mode on just
  // for the one call.
  q.cropHit = [this, at] {
    painter_->SetHitTesting(true);
    const int code = painter_->HitTestCrop(at.x(), at.y());
    painter_->SetHitTesting(false);
    return code;
  };
  q.fileSizeLock = gSize && gSize->IsFileSizeLocked();
  q.cropRatioLock = gSize && gSize->IsCropRatioLocked();
  return q;
}

// QueryAt gathers keys, hits and locks before the rules run on the view state. Handlers call this
// before they act on the tool.
void QuorvelView::UpdateCursor(QPoint at, bool buttonRelease) {
  ShowCursor(UpdateToolAndCursor(*state_, QueryAt(at, buttonRelease)));
}

// A tool chosen from outside (the toolbar, the Focus page, the switches)
// shows its cursor at once; inside the event handlers the cursor follows the
// cursor update of the next event (a guide tool given up by a move keeps the
// guide's cursor while the pointer stays over the guide).
void QuorvelView::OnToolSelected() {
  // No event supplies a position here, so the last known pointer position is used; after a leave
  // that is (-1, -1), which counts as outside the view.
  if (!inEvent_) ShowCursor(CursorOfTool(*state_, QueryAt(pointer_, false)));
}

void QuorvelView::ShowCursor(ViewCursor cursor) {
  // The rules may ask for no change; then both the remembered cursor and the shape on screen stay.
  if (cursor == ViewCursor::kUnchanged) return;
  cursor_ = cursor;
  if (const QCursor* shape = ViewCursorShape(cursor)) {
    viewport()->setCursor(*shape);
  } else {
    // With no shape of its own for this cursor, the viewport goes back to the cursor it inherits
    // from its parent.
    viewport()->unsetCursor();
  }
}

// --- events ------------------------------------------------------------------------------------

// The left button's press and release: the cursor update, then the tool.
bool QuorvelView::TakeLeftButton(QMouseEvent* event, bool release) {
  // False tells the caller to hand other buttons to the base class.
  if (event->button() != Qt::LeftButton) return false;
  const EventScope scope(inEvent_);
  const QPoint at = event->position().toPoint();
  pointer_ = at;
  UpdateCursor(at, release);
  if (release) {
    LeftButtonUp(at);
  } else {
    LeftButtonDown(at);
  }
  return true;
}

void QuorvelView::mousePressEvent(QMouseEvent* event) {
  if (!TakeLeftButton(event, false)) QAbstractScrollArea::mousePressEvent(event);
}

void QuorvelView::mouseMoveEvent(QMouseEvent* event) {
  const EventScope scope(inEvent_);
  const QPoint at = event->position().toPoint();
  pointer_ = at;
  UpdateCursor(at, false);
  // A move event names no single button, so the drag state comes from the set of held buttons.
  // Shift counts if either the event or the key state reports it.
  MouseMoved(at, event->buttons() & Qt::LeftButton, event->modifiers() & Qt::ShiftModifier ||
                                                         KeyDown(platform::kKeyShift));
}

void QuorvelView::mouseReleaseEvent(QMouseEvent* event) {
  if (!TakeLeftButton(event, true)) QAbstractScrollArea::mouseReleaseEvent(event);
}

void QuorvelView::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  // During a drag the last position is kept, because the drag can go on outside the view.
  if (state_->dragTool == kToolNone) pointer_ = {-1, -1};
}

void QuorvelView::keyPressEvent(QKeyEvent* event) {
  const EventScope scope(inEvent_);
  // Ctrl+'.': aborts a running scan, or asks a prescan, the wait between
  // the images of a series and the next image to stop.
  if (event->key() == Qt::Key_Period &&
      ((event->modifiers() & Qt::ControlModifier) || KeyDown(platform::kKeyControl))) {
    // The abort uses up the key: neither the cursor update nor the base class sees it.
    scan_->AbortScan();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Backspace && gSamplePoints) {
    const int selected = gSamplePoints->FirstSelected();
    if (gSamplePoints->Count() > 0 && selected < gSamplePoints->Count()) {
      gSamplePoints->RemovePoint(selected);
      // Selection passes to the last remaining point: with three points left that is index 2, and
      // with none left the argument is -1.
      gSamplePoints->Select(gSamplePoints->Count() - 1);
      RefreshMeterDisplays();
    }
  }
  // Ctrl, Alt and Space feed the cursor rules, so a key alone can change the cursor without a
  // mouse move; the release handler updates it for the same reason.
  UpdateCursor(pointer_, false);
  QAbstractScrollArea::keyPressEvent(event);
}

void QuorvelView::keyReleaseEvent(QKeyEvent* event) {
  const EventScope scope(inEvent_);
  UpdateCursor(pointer_, false);
  QAbstractScrollArea::keyReleaseEvent(event);
}

// --- the button and the moves ------------------------------------------------------------------

void QuorvelView::LeftButtonDown(QPoint at) {
  ViewState& s = *state_;
  ForceSuperTool(s);
  // Crop drags measure from dragStart, while panning and grid moves measure step by step from
  // lastPoint, so both begin at the press.
  s.dragStart = s.lastPoint = ToViewPoint(at);
  // Re-arms LeftButtonUp, which handles one release per press and ignores repeats.
  s.buttonUpDone = false;
  s.pointerMoved = false;
  s.cropDragged = false;
  const int tool = s.GetTool();
  // In the Super prescan view a press can pick the focus point, but only the zoom and hand tools
  // go on to the normal handling below.
  if (s.IsViewSuperPrescan()) {
    if (tool == kToolFocusPick) FocusPickAt(at);
    if (tool != kToolZoom && tool != kToolHand) return;
  }
  switch (tool) {
    case kToolMeter: {
      const int i = SampleMarkerAt(at);
      // Only a press on a marker starts a meter drag. A press elsewhere leaves dragTool alone, and
      // the release then places a new point.
      if (i >= 0) {
        gSamplePoints->Select(i);
        s.dragTool = kToolMeter;
        RefreshMeterDisplays();
      }
      break;
    }
    case kToolCrop:
      s.dragTool = kToolCrop;
      // The crop at the press is kept because CropDrag recomputes from it with the whole
      // displacement on each move, so rounding does not add up over a long drag.
      s.startLeft = s.cropLeft;
      s.startTop = s.cropTop;
      s.startWidth = s.cropWidth;
      s.startHeight = s.cropHeight;
      painter_->SetHitTesting(true);
      s.cropHandle = painter_->HitTestCrop(at.x(), at.y());
      painter_->SetHitTesting(false);
      break;
    case kToolHand:
      s.dragTool = kToolHand;
      break;
    case kToolFocusPick:
      FocusPickAt(at);
      break;
    case kToolGrid:
      s.dragTool = kToolGrid;
      break;
    case kToolGuide:
      s.dragTool = kToolGuide;
      // The guide jumps to the press point at once, without waiting for a move.
      MoveCurrentGuide(at);
      break;
    case kToolLine:
      s.dragTool = kToolLine;
      break;
    case kToolRulerOrigin:
      s.dragTool = kToolRulerOrigin;
      s.rulerOriginPoint = ToViewPoint(at);
      break;
    case kToolPrescanWindow: {
      s.dragTool = kToolPrescanWindow;
      if (!gSize) break;
      const ViewPoint c = ClientToImage(ToViewPoint(at));
      int l = 0, t = 0, r = 0, b = 0;
      gSize->PrescanWindowRect(l, t, r, b);
      // A press inside the window keeps the grabbed spot under the pointer. With the window at
      // (100, 50) and a press at camera point (130, 70) the offset is (30, 20), so moving to (200,
      // 100) asks for the origin (170, 80).
      if (ViewRect{l, t, r, b}.Contains(c.x, c.y)) {
        s.grabOffset = {c.x - l, c.y - t};
      } else {
        int w = 0, h = 0;
        gSize->PrescanWindowSize(w, h);
        // A press outside takes the window by its middle and moves it there immediately; a width
        // of 401 gives an offset of 200.
        s.grabOffset = {w / 2, h / 2};
        MovePrescanWindow(at);
      }
      break;
    }
    default:
      break;
  }
}

void QuorvelView::MouseMoved(QPoint at, bool leftDown, bool shift) {
  ViewState& s = *state_;
  ForceSuperTool(s);
  // Without a raw image neither drags nor the meter read-out run.
  if (!s.Geometry().hasRaw) return;
  const ViewPoint p = ToViewPoint(at);
  if (leftDown) {
    // Once set, this stays set until the next press, even if the pointer returns to its start; the
    // zoom tool uses it to tell a click from a drag.
    if (!(p == s.dragStart)) s.pointerMoved = true;
    // The drag follows the tool stored in dragTool, not the current tool.
    switch (s.dragTool) {
      case kToolMeter:
        if (gSamplePoints) {
          const int i = gSamplePoints->FirstSelected();
          const ViewPoint c = ClientToImagePixel(p);
          gSamplePoints->MovePoint(i, c.x, c.y);
          gSamplePoints->Validate(i);
          // These are the redraws of RefreshMeterDisplays without the neutral balance, which is
          // computed at the release instead of at each move.
          if (gHistogram) gHistogram->InvalidateGraph();
          if (gCurveEditor) gCurveEditor->Redraw();
          viewport()->update();
        }
        break;
      case kToolCrop:
        // With both size locks on only a move drags.
        if (!BothSizeLocks() || s.cropHandle == kCropInside || s.cropHandle == kCropOutside) CropDrag(p.x, p.y);
        break;
      case kToolHand:
        Pan(at);
        break;
      case kToolGrid:
        MoveGrid(at, shift);
        break;
      case kToolGuide:
        MoveCurrentGuide(at);
        break;
      case kToolRulerOrigin:
        s.rulerOriginPoint = p;
        viewport()->update();
        break;
      case kToolPrescanWindow:
        if (!(p == s.lastPoint)) {
          s.lastPoint = p;
          MovePrescanWindow(at);
        }
        break;
      default:
        break;
    }
  } else {
    // A move with the button up ends a drag that is still marked as running. The guide and
    // ruler-origin tools are temporary, so the tool before them comes back here.
    s.dragTool = kToolNone;
    if (s.GetTool() == kToolGuide || s.GetTool() == kToolRulerOrigin) s.SetTool(s.previousTool);
  }
  MeterReadout(at);
}

void QuorvelView::LeftButtonUp(QPoint at) {
  ViewState& s = *state_;
  ForceSuperTool(s);
  if (s.buttonUpDone) return;
  s.buttonUpDone = true;
  const int tool = s.GetTool();
  if (s.IsViewSuperPrescan() && tool != kToolZoom && tool != kToolHand) {
    s.dragTool = kToolNone;
    return;
  }
  const ViewPoint p = ToViewPoint(at);
  switch (tool) {
    case kToolMeter:
      // While a capture runs, a release neither adds nor removes points, but the drag is still
      // ended below.
      if (s.GetCaptureState() != kCaptureIdle || !gSamplePoints) break;
      if (s.dragTool != kToolMeter) {
        if (s.Geometry().hasRaw && PlacedPictureRect().Contains(p.x, p.y)) {
          const ViewPoint c = ClientToImagePixel(p);
          if (gSamplePoints->AddPoint(c.x, c.y)) {
            imaging::Readouts().RefreshMeterList();
            RefreshMeterDisplays();
          }
        }
      } else {
        const int i = gSamplePoints->FirstSelected();
        const SamplePosition moved = gSamplePoints->GetPoint(i);
        // A point dropped outside the image is removed, which makes dragging it off the picture
        // the way to delete it. The selection then passes to the last point.
        if (i < gSamplePoints->Count() && !InImage({moved.x, moved.y})) {
          gSamplePoints->RemovePoint(i);
          gSamplePoints->Select(gSamplePoints->Count() - 1);
        }
        RefreshMeterDisplays();
      }
      break;
    case kToolCrop:
      if (s.GetCropMask() && s.cropDragged && gSize) gSize->ShowSizeAndRefresh();
      break;
    case kToolZoom:
      // Only a click inside the picture zooms: out with Alt held, in without it.
      if (!s.pointerMoved && PlacedPictureRect().Contains(p.x, p.y)) {
        if (KeyDown(platform::kKeyAlt)) {
          ZoomOut(p.x, p.y);
        } else {
          ZoomIn(p.x, p.y);
        }
      }
      break;
    case kToolGuide: {
      const int i = s.currentGuide;
      if (i < 0 || i >= static_cast<int>(s.guides.size())) break;
      const double position = s.guides[i].position;
      // Dropping a guide outside the view or the image deletes it; the self-comparison is false
      // only for NaN. A guide that is kept stays current, and the next move with the button up
      // restores the previous tool.
      if (!viewport()->rect().contains(at) || position > 100.0 || position < 0.0 || !(position == position)) {
        s.guides.erase(s.guides.begin() + i);
        // Erasing shifts the later guides down by one, so the old index must not be kept.
        s.currentGuide = -1;
        s.SetTool(s.previousTool);
        viewport()->update();
      }
      break;
    }
    case kToolRulerOrigin: {
      s.SetTool(s.previousTool);
      PlaceRulerOriginAt(p);
      viewport()->update();
      break;
    }
    default:
      break;
  }
  s.dragTool = kToolNone;
}

// --- the drags ---------------------------------------------------------------------------------

void QuorvelView::CropDrag(int x, int y) {
  ViewState& s = *state_;
  const int capture = s.GetCaptureState();
  // The crop stays fixed while a prescan or scan is running.
  if (capture == kCapturePrescanning || capture == kCaptureScanning) return;
  if (ViewPoint{x, y} == s.lastPoint) return;
  const ViewPoint pointer{x, y};
  std::vector<GuideSnapLine> lines;
  lines.reserve(s.guides.size());
  for (const Guide& guide : s.guides) {
    // Guides off the image, or with a NaN position, must not attract the crop.
    if (!(guide.position >= 0.0 && guide.position <= 100.0)) continue;
    const ViewRect line = GuideInView(guide);
    lines.push_back({line, line.top == line.bottom});
  }
  const ViewPoint snapped = SnapToGuides(pointer, lines, s.guidesShown, KeyDown(platform::kKeyControl));
  const ImageGeometry g = s.Geometry();
  // The displacement runs from the press to the snapped pointer. Without a result the crop keeps
  // its present value, but the pointer is still recorded.
  const std::optional<CropShift> shift =
      CropDisplacement(s.dragStart, snapped, g.displayWidth, g.displayHeight, s.zoom);
  if (shift && gSize) {
    CropDragInput in;
    in.start = {s.startLeft, s.startTop, s.startWidth, s.startHeight};
    in.handle = s.cropHandle;
    in.dx = shift->dx;
    in.dy = shift->dy;
    in.fileSizeLock = gSize->IsFileSizeLocked();
    in.cropRatioLock = gSize->IsCropRatioLocked();
    in.minWidth = gSize->MinimumCropWidthPercent();
    in.minHeight = gSize->MinimumCropHeightPercent();
    if (const std::optional<CropPercentRect> crop = ComputeCropDrag(in)) {
      // This has to come before SetCropPercent, since the request covers one crop change; it is
      // made only when the crop is moved as a whole.
      if (in.handle == kCropInside) gSize->KeepPixelCountsOnce();
      gSize->SetCropPercent(crop->width, crop->height, crop->left, crop->top);
      s.cropDragged = true;
    }
  }
  // The real pointer is stored, not the snapped one, because the repeat test at the top compares
  // real positions.
  s.lastPoint = pointer;
  viewport()->update();
}

void QuorvelView::Pan(QPoint at) {
  ViewState& s = *state_;
  const ViewPoint p = ToViewPoint(at);
  if (p == s.lastPoint) return;
  const QRect picture = PictureRectInViewport();
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  // The scroll value changes against the pointer's motion so the picture follows it: from x 300 to
  // x 280 the value grows by 20. A maximum of 0 means there is nothing to scroll on that axis.
  if (h->maximum() > 0) h->setValue(std::clamp(h->value() + s.lastPoint.x - p.x, 0, picture.width()));
  if (v->maximum() > 0) v->setValue(std::clamp(v->value() + s.lastPoint.y - p.y, 0, picture.height()));
  s.lastPoint = p;
  viewport()->update();
}

void QuorvelView::MoveGrid(QPoint at, bool resize) {
  ViewState& s = *state_;
  const ViewPoint p = ToViewPoint(at);
  if (p == s.lastPoint) return;
  const int dx = p.x - s.lastPoint.x, dy = p.y - s.lastPoint.y;
  if (resize) {
    // The arithmetic is done in int, so a negative step cannot wrap the unsigned size before the
    // clamp holds it to 3 to 500.
    s.gridWidth = static_cast<uint16_t>(std::clamp(s.gridWidth + dx, 3, 500));
    s.gridHeight = static_cast<uint16_t>(std::clamp(s.gridHeight + dy, 3, 500));
    // A smaller cell can leave the offset larger than the cell, so it is reduced again: an offset
    // of 45 with a width of 40 becomes 5. The lower limit of 3 rules out a division by zero.
    s.gridOffsetX = static_cast<int16_t>(s.gridOffsetX % s.gridWidth);
    s.gridOffsetY = static_cast<int16_t>(s.gridOffsetY % s.gridHeight);
    // The new size is also written to the preferences; the offsets live only in the view state.
    imaging::Preferences().GridWidth = static_cast<int16_t>(s.gridWidth);
    imaging::Preferences().GridHeight = static_cast<int16_t>(s.gridHeight);
  } else if (s.gridWidth > 0 && s.gridHeight > 0) {
    // The remainder keeps the sign of the dividend.
    s.gridOffsetX = static_cast<int16_t>((s.gridOffsetX + dx) % s.gridWidth);
    // For example, an offset of -5 moved by -40 in a cell 30 high gives -45 % 30 = -15.
    s.gridOffsetY = static_cast<int16_t>((s.gridOffsetY + dy) % s.gridHeight);
  }
  s.lastPoint = p;
  viewport()->update();
}

void QuorvelView::MoveCurrentGuide(QPoint at) {
  ViewState& s = *state_;
  const int i = s.currentGuide;
  if (i < 0 || i >= static_cast<int>(s.guides.size())) return;
  const ViewPoint p = ToViewPoint(at);
  s.lastPoint = p;
  const ImageGeometry g = s.Geometry();
  const ViewPoint c = ClientToImage(p);
  Guide& guide = s.guides[i];
  if (guide.orientation == 1) {
    // Positions are percentages of the camera image, so they hold at every zoom: x 1000 of 4000 is
    // 25.0. A pointer beyond the image gives a value below 0 or above 100, which makes
    // LeftButtonUp delete the guide.
    if (g.cameraWidth > 0) guide.position = c.x * 100.0 / g.cameraWidth;
  } else if (g.cameraHeight > 0) {
    guide.position = c.y * 100.0 / g.cameraHeight;
  }
  viewport()->update();
}

void QuorvelView::MovePrescanWindow(QPoint at) {
  if (!gSize) return;
  const ViewPoint c = ClientToImage(ToViewPoint(at));
  // The offset taken at the press is subtracted first, and the clamp then works on the new origin,
  // so the order matters.
  gSize->SetPrescanWindowOrigin(c.x - state_->grabOffset.x, c.y - state_->grabOffset.y);
  gSize->ClampPrescanWindow();
  viewport()->update();
}

void QuorvelView::FocusPickAt(QPoint at) {
  ViewState& s = *state_;
  const ImageGeometry g = s.Geometry();
  ViewPoint c = ClientToImage(ToViewPoint(at));
  // The test is strict at zero as well, so camera row 0 and column 0 cannot be picked.
  if (!(c.x > 0 && c.y > 0 && c.x < g.cameraWidth && c.y < g.cameraHeight)) return;
  if (s.IsViewSuperPrescan() && gSize) {
    const double scale = gSize->PrescanToScanScale();
    int ox = 0, oy = 0;
    gSize->PrescanWindowOrigin(ox, oy);
    // A point in the Super prescan view is scaled and shifted by the prescan window's origin: with
    // origin (100, 200) and scale 2.5, (40, 20) becomes (200, 250). The cast drops any fraction.
    c = {ox + static_cast<int>(c.x * scale), oy + static_cast<int>(c.y * scale)};
  }
  if (s.GetCaptureState() != kCaptureIdle || !gFocus) return;
  gFocus->SetFocusPoint(c.x, c.y);
  viewport()->update();
}

// --- the meter -------------------------------------------------------------------------------

void QuorvelView::MeterReadout(QPoint at) {
  ViewState& s = *state_;
  if (!s.Geometry().hasRaw) return;
  const ViewPoint c = ClientToImagePixel(ToViewPoint(at));
  const bool inside = viewport()->rect().contains(at) && InImage(c);
  // -1 in each channel stands for no reading; it stays when the pointer is outside or the sample
  // square yields no pixels.
  int rgb[3] = {-1, -1, -1};
  char text[128];
  const int zoom = static_cast<int>(s.zoom);
  if (inside) {
    // The status text shows the raw value at the display position, while the averaged square below
    // is taken at the camera pixel, so the two use different coordinates.
    const ViewPoint d = ViewToDisplay(ToViewPoint(at));
    uint16_t raw[3] = {0, 0, 0};
    GetRawPixel(d.y, d.x, raw);
    std::snprintf(text, sizeof text, "%d%%    (%d, %d)    R: %u  G: %u  B: %u", zoom, d.x, d.y, raw[0], raw[1], raw[2]);
    const int half = gSamplePoints ? gSamplePoints->HalfSide() : 0;
    uint64_t sums[3] = {0, 0, 0};
    // The result is the number of pixels summed, and dividing by it gives the mean of the
    // displayed bytes. Without sample points half is 0.
    const int n = SumSampleSquare(c.x, c.y, half, true, sums);
    if (n > 0)
      for (int k = 0; k < 3; ++k) rgb[k] = static_cast<int>(sums[k] / static_cast<uint64_t>(n));
  } else {
    std::snprintf(text, sizeof text, "%d%%", zoom);
  }
  // Posted before the early return below, so the position and raw values are renewed even when the
  // averaged colour has not changed.
  PostViewStatusText(text);
  // The three bytes are packed into one number for a cheap comparison: 10, 20, 30 gives 10 + 5120
  // + 1966080 = 1971210.
  const int packed = rgb[0] < 0 ? -1 : rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
  // The histogram is updated only for a new colour, and only once after the pointer goes outside.
  if (packed == s.lastMeterValue || (!inside && s.meterOutside)) return;
  // Outside the image the three -1 values average to -1, the same value that is set as the marker
  // below.
  const int level = (rgb[0] + rgb[1] + rgb[2]) / 3;
  if (gHistogram) {
    gHistogram->SetMarker(level);
    const double ev = gCurveEditor ? gCurveEditor->CentreUnits(level) : 0.0;
    gHistogram->ShowMeterValues(static_cast<short>(rgb[0]), static_cast<short>(rgb[1]), static_cast<short>(rgb[2]), ev,
                                c.x, c.y);
  }
  s.lastMeterValue = packed;
  s.meterOutside = !inside;
  if (gHistogram) {
    if (!inside) gHistogram->SetMarker(-1);
    gHistogram->InvalidateGraph();
  }
}

// Used after the points or their selection change, since the view, the histogram, the curve editor
// and the neutral balance are all refreshed together.
void QuorvelView::RefreshMeterDisplays() {
  viewport()->update();
  if (gHistogram) gHistogram->InvalidateGraph();
  if (gCurveEditor) gCurveEditor->Redraw();
  if (gExposure) gExposure->ComputeNeutralBalance();
}

void QuorvelView::ClearMeterPoints() {
  if (gSamplePoints) {
    gSamplePoints->Clear();
    gSamplePoints->EnablePlacing();
  }
  RefreshMeterDisplays();
  // Comes after the refresh, which has just computed a neutral balance, so that the cleared state
  // is what remains.
  if (gExposure) gExposure->ClearNeutral();
}

void QuorvelView::SetMeterSampleSize(int n) {
  // The read-out takes its half side from the sample points each time, so the new size applies
  // from the next pointer move.
  if (gSamplePoints) gSamplePoints->SetSampleSize(static_cast<int16_t>(n));
  if (gHistogram) gHistogram->InvalidateGraph();
}

// --- guides ----------------------------------------------------------------------------------

void QuorvelView::AddGuide(int orientation) {
  ViewState& s = *state_;
  const bool swapped = RotationSwapsAxes(s.GetRotation());
  const int o = orientation == 1 ? 1 : 0;
  // Orientation is stored for the camera axes. When the rotation swaps them, a guide from ruler 0
  // is stored as 1, so it still appears along the ruler it came from. The position is a
  // placeholder until the first move.
  s.guides.push_back({0.0, swapped ? 1 - o : o});
  s.currentGuide = static_cast<int>(s.guides.size()) - 1;
  // The ruler had the press: the release that ends this drag is the view's.
  s.buttonUpDone = false;
  // No press reaches LeftButtonDown for this drag, so the drag tool is set here and the next move
  // with the button held goes to MoveCurrentGuide.
  s.dragTool = kToolGuide;
  s.SetTool(kToolGuide);
}

void QuorvelView::ClearGuides() {
  state_->guides.clear();
  // The index would otherwise point into an empty list.
  state_->currentGuide = -1;
  viewport()->update();
}

void QuorvelView::SetGuidesHidden(bool hidden) {
  // Hidden guides stay in the list with their positions, but GuideAt no longer finds them.
  state_->guidesShown = !hidden;
  viewport()->update();
}

/*
 * Builds the snapshot a paint works from. GatherPictureState copies the view state's settings,
 * then adds what the size model, the sample points and the installed PainterHost supply. Each of
 * those three is tested for null first, and an absent one leaves its fields as PictureState
 * initialises them. Pixels are not part of the snapshot: they go from the view state's buffers to
 * the caller's callback.
 */
#include "view/ViewPictureSource.h"

#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "view/PictureCoordinates.h"
#include "view/core/ViewState.h"

namespace {

ColorRef ToColorRef(const ViewColor& c) { return MakeColorRef(c.red, c.green, c.blue); }

}  // namespace

// Built on the first call; whoever installs a host and the painter's side get the same object
// here.
platform::Seam<PainterHost>& PainterHostSeam() {
  static platform::Seam<PainterHost> seam;
  return seam;
}

// Gives one marker per point, in index order. A point at picture position (10, 20) gets (4, 14,
// 17, 27), which is 13 pixels each way with the point in the middle when right and bottom are
// exclusive.
std::vector<SampleMarker> SampleMarkersOf(const SamplePointList& points, const CameraFrame& frame, double zoom) {
  std::vector<SampleMarker> out;
  for (int i = 0; i < points.Count(); ++i) {
    const SamplePosition at = points.GetPoint(i);
    const ViewPoint p = ImagePixelToPicturePoint({at.x, at.y}, frame, zoom);
    out.push_back({{p.x - 6, p.y - 6, p.x + 7, p.y + 7}, points.MarkerColor(i), points.IsSelected(i)});
  }
  return out;
}

ViewPictureSource::ViewPictureSource(ViewState& state) : state_(state) {}

PictureState ViewPictureSource::GatherPictureState() {
  PictureState s;
  const ImageGeometry g = state_.Geometry();
  s.frame = {g.cameraWidth, g.cameraHeight, g.rotation};
  s.zoom = state_.zoom;
  s.displayMode = state_.GetDisplayMode();
  s.toneZones = state_.GetToneZones();
  s.cropMask = state_.GetCropMask();
  s.grid = state_.GetGrid();
  s.super = state_.IsSuperPrescan();
  s.view = state_.IsViewSuperPrescan();
  s.crop = {state_.cropLeft, state_.cropTop, state_.cropWidth, state_.cropHeight};
  s.cropMaskColor = ToColorRef(state_.cropMaskColor);
  s.cropMaskTransparency = state_.cropMaskTransparency;
  s.gridColor = ToColorRef(state_.gridColor);
  s.gridWidth = state_.gridWidth;
  s.gridHeight = state_.gridHeight;
  s.gridOffsetX = state_.gridOffsetX;
  s.gridOffsetY = state_.gridOffsetY;
  s.guidesShown = state_.guidesShown;
  s.guideColor = ToColorRef(state_.guideColor);
  s.guidePattern = state_.guidePenPattern;
  s.guides.reserve(state_.guides.size());
  // An orientation of 1 becomes true, every other value false.
  for (const Guide& guide : state_.guides) s.guides.push_back({guide.position, guide.orientation == 1});
  s.tool = state_.GetTool();
  s.dragTool = state_.dragTool;
  s.centringX = state_.centringX;
  s.centringY = state_.centringY;
  if (gSize) {
    int l = 0, t = 0, r = 0, b = 0, ox = 0, oy = 0;
    gSize->PrescanWindowRect(l, t, r, b);
    gSize->PrescanWindowOrigin(ox, oy);
    s.prescanWindow = {l, t, r, b};
    s.prescanWindowOrigin = {ox, oy};
    s.prescanToScanScale = gSize->PrescanToScanScale();
  }
  // Needs s.frame and s.zoom, so it must come after they are set.
  if (gSamplePoints) s.markers = SampleMarkersOf(*gSamplePoints, s.frame, s.zoom);
  if (PainterHost* host = PainterHostSeam().Get()) {
    // The outputs are reset on false, so nothing the host wrote to them before refusing reaches
    // the painter.
    if (!host->FocusStrip(s.focusStrip, s.focusStripWidth)) {
      s.focusStrip = {-1, -1};
      s.focusStripWidth = 0;
    }
    if (s.toneZones) s.zones = host->ToneZones();
    s.profile = host->IccProfile();
    s.cursor = host->CursorInPicture();
  }
  return s;
}

void ViewPictureSource::WithDisplayImage(const std::function<void(const uint8_t*, int, int)>& fn) {
  state_.Buffers().WithDisplayImage(fn);
}

void ViewPictureSource::WithDisplayImageVersion(const std::function<void(const uint8_t*, int, int, uint64_t)>& fn) {
  state_.Buffers().WithDisplayImageVersion(fn);
}

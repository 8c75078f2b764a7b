/*
 * Holds the view's switches and steers buffers and renderer by them. A change is stored first;
 * PushRenderSettings then gathers the current values into one RenderSettings, and a restart makes
 * the renderer work from it. Allocation stops the renderer and leaves restarting to the caller.
 * During a prescan, BeginPrescanBands sets the starting band line, and each PrescanBandArrived
 * converts one four-row band and moves that line on, so the first must precede the second.
 */
#include "view/core/ViewState.h"

#include <utility>

#include "camera/CameraError.h"
#include "imaging/CameraGeometry.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "platform/GuiThread.h"
#include "view/core/ViewHost.h"

int ValidDisplayMode(int value) { return value >= kDisplayColor && value <= kDisplayLuminance ? value : 0; }

ViewState::ViewState(ViewStateOwner& owner, Hooks hooks, int scanColors, int maskCrop, TileRenderer::Mode mode)
    : owner_(owner), hooks_(std::move(hooks)), renderer_(buffers_, owner, mode) {
  // Reset has to come first: it sets tool_ to kToolNone and clears cropMask_, which would undo the
  // steps below. SetTool already calls the owner's SelectTool while this object is under
  // construction.
  Reset();
  SetTool(kToolMeter);
  cropMask_ = maskCrop != 0;
  displayMode_.store(ValidDisplayMode(scanColors));
}

ViewState::~ViewState() {
  receiver_.Close();  // before the renderer's threads are stopped
  renderer_.Stop();
}

void ViewState::Reset() {
  // The renderer works on buffers_ by reference, so it must be stopped before they are freed.
  renderer_.Stop();
  buffers_.Free();
  zoom = 100.0;
  cropLeft = cropTop = 0.0;
  cropWidth = cropHeight = 100.0;
  tool_ = dragTool = previousTool = kToolNone;
  rotation_.store(270);
  // The rotation is held twice, here and in rotation_, which AllocateBuffers hands to new buffers;
  // both must agree.
  buffers_.SetRotation(270);
  centringX = centringY = 0;
  captureState_.store(kCaptureIdle);
  abort_.store(false);
  bandLine_.store(0);
  toneZones_ = cropMask_ = grid_ = false;
  cropMaskTransparency = 128;
  rulersShown = false;
  guidesShown = true;
  positionMarkerShown = false;
  markerRect = {};
  // RestartRendering does nothing until SetRenderingSuspended(false) is called.
  renderingSuspended_ = true;
}

void ViewState::Invalidate(const ViewRect& r) {
  owner_.Invalidate(r);
}

void ViewState::ReportOutOfMemoryNow() {
  owner_.ReportOutOfMemory();
}

ConversionPath ViewState::CurrentPath() const {
  // Without a curve editor this is false, the same as an editor that has a curve.
  const bool noCurve = gCurveEditor && gCurveEditor->IsNoCurve();
  const bool embed = imaging::Preferences().EmbedICCProfile;
  return ChooseConversionPath(noCurve, embed);
}

void ViewState::PushRenderSettings() {
  const ImageGeometry g = buffers_.Geometry();
  RenderSettings s;
  s.displayMode = displayMode_.load();
  s.path = CurrentPath();
  // The whole camera image counts when there is no crop. Either way the rectangle is in camera
  // space and is turned to display space below.
  ViewRect crop{0, 0, g.cameraWidth, g.cameraHeight};
  if (const std::optional<PrescanCrop> c = CurrentPrescanCrop()) crop = c->camera;
  s.statisticsCrop = RotateImageRect(crop, g.rotation, g.cameraWidth, g.cameraHeight);
  s.visibleRect = visibleRect_;
  s.windowVisible = windowVisible_;
  renderer_.SetSettings(s);
}

void ViewState::RestartRendering() {
  if (renderingSuspended_ || reallocating_) return;
  PushRenderSettings();
  renderer_.Restart();
}

void ViewState::RestartStatistics() {
  PushRenderSettings();
  renderer_.RestartStatistics();
}

void ViewState::SetVisibleArea(const ViewRect& displayRect, bool windowVisible) {
  visibleRect_ = displayRect;
  windowVisible_ = windowVisible;
  PushRenderSettings();
}

std::optional<PrescanCrop> ViewState::CurrentPrescanCrop() const {
  if (hooks_.prescanCrop) return hooks_.prescanCrop();
  if (!gSize) return std::nullopt;
  long across = 0, lines = 0, x = 0, y = 0;
  gSize->GetCropAtPrescanStep(across, lines, x, y);
  PrescanCrop crop;
  // The model gives sizes, the rectangle needs exclusive edges: x 10 with 100 across gives right
  // 110.
  crop.camera = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + across), static_cast<int>(y + lines)};
  crop.cropPrescan = gSize->IsCropPrescan();
  return crop;
}

int ViewState::ExtraBufferLines() const {
  if (hooks_.extraLines) return hooks_.extraLines();
  const imaging::CameraGeometry cg = imaging::CurrentCameraGeometry();
  // For example, a divisor of 8 and a finest step of 2 give 12 extra lines.
  return 2 * (cg.divisor - cg.finestStep);
}

ImageBuffers::AllocationResult ViewState::AllocateBuffers(int lines, int pixels, int bits) {
  renderer_.Stop();
  // While this is set, RestartRendering returns at once, so the renderer cannot start on images
  // that are being replaced.
  reallocating_ = true;
  const int extra = ExtraBufferLines();
  const auto result = buffers_.Allocate(lines, pixels, bits, extra, rotation_.load());
  // New buffers start with the normal one current; the "View" switch still
  // decides which one is shown and filled.
  if (result == ImageBuffers::AllocationResult::kAllocated) buffers_.SelectAlternate(view_.load());
  reallocating_ = false;
  return result;
}

bool ViewState::AllocatePrescanBuffers() {
  int lines = 0, pixels = 0, bits = 16;
  if (hooks_.captureGeometry) {
    hooks_.captureGeometry(lines, pixels, bits);
  } else {
    imaging::CaptureGeometry(lines, pixels);
  }
  const auto result = AllocateBuffers(lines, pixels, bits);
  // kKept means the old images still fit, so the layout stands. After a failure the layout is
  // redone before the message appears.
  if (result != ImageBuffers::AllocationResult::kKept) owner_.LayoutChanged();
  if (result == ImageBuffers::AllocationResult::kOutOfMemory) {
    ReportOutOfMemoryNow();
    return false;
  }
  return true;
}

bool ViewState::ReallocateAndRefresh() {
  const bool ok = AllocatePrescanBuffers();
  // Needed even when the buffers were kept, because AllocateBuffers has stopped the renderer in
  // either case.
  RestartRendering();
  if (gSamplePoints) gSamplePoints->DropPointsOutsideImage();
  return ok;
}

void ViewState::SetRotation(int degrees) {
  // -90 is taken as 270, while 45 gives -1 and changes nothing.
  const int rotation = NormalizeRotation(degrees);
  if (rotation < 0) return;
  if (!buffers_.SetRotation(rotation)) ReportOutOfMemoryNow();
  // Stored even when the buffers report a failure, so the next allocation uses the new rotation.
  rotation_.store(rotation);
  renderer_.InvalidateTiles();
  owner_.LayoutChanged();
  RestartRendering();
}

void ViewState::SetDisplayMode(int mode) {
  // Must be stored before RestartStatistics, which copies it into the render settings.
  displayMode_.store(mode);
  const ImageGeometry g = buffers_.Geometry();
  Invalidate({0, 0, g.displayWidth, g.displayHeight});
  RestartStatistics();
}

void ViewState::SetToneZones(bool on) {
  toneZones_ = on;
  const ImageGeometry g = buffers_.Geometry();
  // RenderSettings carries no tone-zone switch, so a repaint is enough and no restart is made.
  Invalidate({0, 0, g.displayWidth, g.displayHeight});
}

void ViewState::SetCropMask(bool on) {
  cropMask_ = on;
  const ImageGeometry g = buffers_.Geometry();
  Invalidate({0, 0, g.displayWidth, g.displayHeight});
}

void ViewState::SetGrid(bool on) {
  grid_ = on;
  const ImageGeometry g = buffers_.Geometry();
  Invalidate({0, 0, g.displayWidth, g.displayHeight});
}

void ViewState::InvalidateAll() {
  const ImageGeometry g = buffers_.Geometry();
  Invalidate({0, 0, g.displayWidth, g.displayHeight});
}

void ViewState::SetTool(int tool) {
  if (tool == tool_) return;
  if (tool_ == kToolFocusPick) {
    focusReturnTool = tool;
    return;
  }
  const int old = tool_;
  // While a modifier tool is active, previousTool keeps the tool from before it.
  if (!modifierToolActive) previousTool = old;
  tool_ = tool;
  owner_.SelectTool(tool);
  const auto redraws = [](int t) { return t == kToolCrop || t == kToolFocusPick; };
  if (redraws(old) || redraws(tool)) InvalidateAll();
}

void ViewState::BeginFocusPick() {
  if (tool_ == kToolFocusPick) return;
  // Must be set before SetTool: once the focus-pick tool is current, SetTool only overwrites
  // focusReturnTool.
  focusReturnTool = tool_ == kToolGrid ? kToolCrop : tool_;
  SetTool(kToolFocusPick);
  InvalidateAll();
}

void ViewState::EndFocusPick() {
  if (tool_ != kToolFocusPick) return;
  // Cleared first, because SetTool would otherwise see the focus-pick tool and merely store the
  // request.
  tool_ = kToolNone;
  SetTool(focusReturnTool);
  InvalidateAll();
}

void ViewState::SetSuperPrescan(bool on) {
  if (on) {
    // If the prescan-window tool were saved as well, switching off would bring it back instead of
    // the tool used before.
    if (tool_ != kToolPrescanWindow) toolSavedForSuper_ = tool_;
    SetTool(kToolPrescanWindow);
  } else if (!view_.load()) {
    // With the "View" switch still on, the prescan-window tool stays; it is given up only when
    // both switches are off.
    SetTool(toolSavedForSuper_);
  }
  // exchange returns the former value, so setting the same state again causes no restart, though
  // the host is still told.
  const bool changed = super_.exchange(on) != on;
  if (changed) RestartRendering();
  if (ViewHost* host = GetViewHost()) host->ShowSuperCheck(on);
}

void ViewState::ShowSuperPrescanOnGui(bool on) {
  // Selected before the restart below, so that the renderer starts on the buffer now to be shown.
  buffers_.SelectAlternate(on);
  if (on) {
    if (tool_ != kToolPrescanWindow) toolSavedForSuper_ = tool_;
    SetTool(kToolPrescanWindow);
    if (gExposure) gExposure->SelectStoredSetting(2);
  } else {
    if (!super_.load()) SetTool(toolSavedForSuper_);
    if (gExposure) gExposure->SelectStoredSetting(1);
  }
  const bool changed = view_.exchange(on) != on;
  if (changed) RestartRendering();
  if (ViewHost* host = GetViewHost()) host->ShowViewCheck(on);
}

void ViewState::ShowSuperPrescan(bool on) {
  platform::Gui().Send([this, on] { ShowSuperPrescanOnGui(on); });
}

bool ViewState::ClaimCapture(CaptureClaim who) {
  int expected = static_cast<int>(CaptureClaim::kNone);
  // Test and set are one atomic step, so two starts cannot both succeed. A holder that claims
  // again is refused as well.
  return claim_.compare_exchange_strong(expected, static_cast<int>(who));
}

void ViewState::ReleaseCapture(CaptureClaim who) {
  int expected = static_cast<int>(who);
  claim_.compare_exchange_strong(expected, static_cast<int>(CaptureClaim::kNone));
}

void ViewState::SetTimeLapseCount(int n) {
  imagesRemaining_.store(n);
  imagesTotal_.store(n);
}

void ViewState::SetSeriesCounters(int remaining, int total) {
  imagesRemaining_.store(remaining);
  imagesTotal_.store(total);
}

void ViewState::SetTimeLapseMode(bool on) {
  timeLapseMode_.store(on);
  if (ViewHost* host = GetViewHost()) host->PostStatusText(on ? "Time Lapse Mode" : "");
}

bool ViewState::PreparePrescanBuffers(int lines, int pixels) {
  bool ok = false;
  auto body = [&] {
    const ImageGeometry g = buffers_.Geometry();
    // Buffers of exactly this size are reused, and the renderer is not stopped for them.
    if (g.hasRaw && g.cameraWidth == pixels && g.cameraHeight == lines && g.allocatedLines == lines) {
      ok = true;
      return;
    }
    const auto result = AllocateBuffers(lines, pixels, 16);
    owner_.LayoutChanged();
    if (result == ImageBuffers::AllocationResult::kOutOfMemory)
      ReportOutOfMemoryNow();
    else
      ok = true;
  };
  // body refers to locals of this function, which holds only because Send waits for it. If it
  // could not be run, the result is false.
  if (!platform::Gui().Send(body)) return false;
  return ok;
}

int ViewState::PlacePrescanLines(int firstLine, int count, const uint16_t* samples, int pixels) {
  return buffers_.PlaceCameraLines(firstLine, count, samples, pixels);
}

ViewRect ViewState::BandRect(int band) const {
  const ImageGeometry g = buffers_.Geometry();
  // band is the row after the strip: 4 means rows 0..3, which at rotation 270 become display
  // columns 0..3.
  return RotateImageRect({0, band - 4, g.cameraWidth, band}, g.rotation, g.cameraWidth, g.cameraHeight);
}

void ViewState::BeginPrescanBands() {
  const PrescanCrop crop = CurrentPrescanCrop().value_or(PrescanCrop{});
  // With Crop Prescan on, "Super" off and the crop's top at 100, the line starts at 104, so the
  // first band is rows 100..103.
  const int band = crop.cropPrescan && !super_.load() ? crop.camera.top + 4 : 4;
  bandLine_.store(band);
  buffers_.SetDirtyRect(BandRect(band));
}

void ViewState::PrescanBandArrived() {
  const int band = bandLine_.load();
  const ViewRect r = BandRect(band);
  buffers_.SetDirtyRect(r);
  // The shared pointer keeps this set of maps alive through the conversion, even if the owner
  // switches to another.
  const std::shared_ptr<const ColorMaps> maps = owner_.DisplayMaps();
  if (maps) buffers_.Convert(r, *maps, renderer_.Settings().path);
  // Comes after the conversion so that the repaint finds the new pixels. Without maps the band is
  // still invalidated and the line still moves on.
  Invalidate(r);
  bandLine_.store(band + 4);
  owner_.DrawScanMarker(band + 4);
}

void ViewState::RestartRenderingLater() {
  // Queued through receiver_, which the destructor closes first, because the call uses this
  // object.
  platform::Gui().Run(receiver_, [this] { RestartRendering(); });
}

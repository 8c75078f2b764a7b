#pragma once
// The image view's state without its window: capture state and abort
// request, the raw and display images, the tile renderer, rotation and the
// overlay switches, the "Super" and "View" switches, the series counters and
// the texts.  QuorvelView owns one and only paints and forwards events; the
// rest of the program reads this state through gView.
//
// Threads: the operations marked "GUI thread" run there only (they may
// change the buffers).  The prescan worker comes in through PrescanTarget;
// fields other threads read are atomics; texts pass as values.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/PrescanTarget.h"
#include "platform/GuiThread.h"
#include "view/core/DisplayConversion.h"
#include "view/core/ImageBuffers.h"
#include "view/core/TileRenderer.h"
#include "view/core/ViewGeometry.h"

enum CaptureState : int { kCaptureIdle = 1, kCapturePrescanning = 2, kCaptureScanning = 3 };

// Who holds the camera's transport for a capture.
enum class CaptureClaim : int { kNone = 0, kPrescan = 1, kScan = 2 };

enum ViewTool : int {
  kToolMeter = 0,
  kToolCrop = 1,
  kToolZoom = 2,
  kToolHand = 3,
  kToolFocusPick = 4,
  kToolGrid = 5,
  kToolGuide = 6,
  kToolLine = 7,
  kToolRulerOrigin = 8,
  kToolPrescanWindow = 9,
  kToolNone = 10,
};

// One guide line: position in percent of the camera image's width (vertical
// guide) or height (horizontal guide).
struct Guide {
  double position = 0.0;
  int orientation = 0;  // 1 vertical, 0 horizontal
};

struct ViewColor {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const ViewColor&, const ViewColor&) = default;
};

// The crop the statistics count in: the size model's crop at the prescan
// step, in camera space, and whether Crop Prescan is on.
struct PrescanCrop {
  ViewRect camera;
  bool cropPrescan = false;
};

// The "Scan Colors" profile value as a display mode: 0..5, anything else 0.
int ValidDisplayMode(int value);

// What the view state asks of its owner (QuorvelView), on top of the
// renderer's requests: redraws, the scan marker, the layout and the
// out-of-memory message.  What the state tells the application goes through
// the ViewHost seam (view/core/ViewHost.h).
class ViewStateOwner : public RendererOwner {
 public:
  // Redraw part of the picture (display pixels) without erasing; any thread.
  virtual void Invalidate(const ViewRect& rect) = 0;
  // Draw the scan-position marker at a camera row (each new band line of a
  // prescan); any thread.
  virtual void DrawScanMarker(int row) = 0;
  // The tool changed (GUI thread): the owner shows its cursor.
  virtual void SelectTool(int tool) = 0;
  // Re-apply the zoom and lay the picture out (after the size changed); any
  // thread.
  virtual void LayoutChanged() = 0;
  // The out-of-memory message (GUI thread).
  virtual void ReportOutOfMemory() = 0;
};

class ViewState : public PrescanTarget {
 public:
  // Replacements for tests of the camera geometry and crop the buffers are
  // sized and counted by; each left empty reads gCamera and gSize directly.
  // The GUI thread is reached through platform::Gui().
  struct Hooks {
    // Capture geometry (lines, pixels, bits) and extra lines of the model.
    std::function<void(int& lines, int& pixels, int& bits)> captureGeometry;
    std::function<int()> extraLines;
    // The size model's crop at the prescan step.
    std::function<PrescanCrop()> prescanCrop;
  };

  // scanColors and maskCrop: the profile's "Scan Colors" and "Mask Crop".
  ViewState(ViewStateOwner& owner, Hooks hooks, int scanColors, int maskCrop,
            TileRenderer::Mode mode = TileRenderer::Mode::kThread);
  ~ViewState() override;
  ViewState(const ViewState&) = delete;
  ViewState& operator=(const ViewState&) = delete;

  // The reset values (construction).
  void Reset();

  // --- display pipeline (GUI thread) ---
  void RestartRendering();
  void RestartStatistics();
  // Sizes the images for the camera's capture geometry; false (message
  // shown, no buffers kept) when they cannot be had.
  bool AllocatePrescanBuffers();
  bool ReallocateAndRefresh();
  void SetRotation(int degrees);
  int GetRotation() const { return rotation_.load(); }
  void StopRenderer() { renderer_.Stop(); }
  // The visible part of the picture in display pixels and whether the window
  // can be seen at all; the renderer waits for paints only of visible tiles.
  void SetVisibleArea(const ViewRect& displayRect, bool windowVisible);
  bool IsRenderingSuspended() const { return renderingSuspended_; }
  void SetRenderingSuspended(bool on) { renderingSuspended_ = on; }
  bool IsReallocating() const { return reallocating_; }
  // The conversion path the switches give now.
  ConversionPath CurrentPath() const;

  // --- display mode and overlays (GUI thread) ---
  void SetDisplayMode(int mode);
  int GetDisplayMode() const { return displayMode_.load(); }
  void SetToneZones(bool on);
  void SetCropMask(bool on);
  void SetGrid(bool on);
  bool GetToneZones() const { return toneZones_; }
  bool GetCropMask() const { return cropMask_; }
  bool GetGrid() const { return grid_; }

  // --- tools and the two prescan switches (GUI thread) ---
  // Nothing when `tool` is current; while the focus-pick tool is current it
  // is only kept as the focus return tool; otherwise the current tool
  // becomes the previous one (unless a modifier tool is active).  Entering or
  // leaving the crop or focus-pick tool redraws.
  void SetTool(int tool);
  int GetTool() const { return tool_; }
  // The Focus page's focus-point button: the focus-pick tool until it ends
  // (a current grid tool returns as the crop tool).
  void BeginFocusPick();
  void EndFocusPick();
  void SetSuperPrescan(bool on);
  // The "View" switch (also PrescanTarget's; from another thread it runs on
  // the GUI thread and waits).
  void ShowSuperPrescan(bool on) override;
  bool IsSuperPrescan() const override { return super_.load(); }
  bool IsViewSuperPrescan() const { return view_.load(); }

  // --- captures and series ---
  int GetCaptureState() const { return captureState_.load(); }
  void SetCaptureState(int state) { captureState_.store(state); }
  bool IsBusy() const { return captureState_.load() > kCaptureIdle; }
  bool IsAbortRequested() const override { return abort_.load(); }
  void SetAbortRequest(bool on) override { abort_.store(on); }
  void SetTimeLapseCount(int n);
  void SetTimeLapseMode(bool on);
  bool GetTimeLapseMode() const { return timeLapseMode_.load(); }
  int ImagesRemaining() const { return imagesRemaining_.load(); }
  int ImagesTotal() const { return imagesTotal_.load(); }
  void SetSeriesCounters(int remaining, int total);
  int BandLine() const { return bandLine_.load(); }

  // The camera's transport belongs to one capture at a time.  A start claims
  // it on the GUI thread before any of its workers runs (a scan from the
  // click on, through its status question), so a second start typed ahead is
  // refused before it reaches the transport; the capture gives it back when
  // it has ended.  ClaimCapture is false when another capture holds it;
  // ReleaseCapture by anyone but the holder does nothing.
  bool ClaimCapture(CaptureClaim who);
  void ReleaseCapture(CaptureClaim who);
  CaptureClaim CaptureClaimHolder() const { return static_cast<CaptureClaim>(claim_.load()); }

  // --- PrescanTarget (prescan worker) ---
  bool PreparePrescanBuffers(int lines, int pixels) override;
  int PlacePrescanLines(int firstLine, int count, const uint16_t* samples, int pixels) override;
  void BeginPrescanBands() override;
  void PrescanBandArrived() override;
  void RestartRenderingLater() override;

  // --- texts (GUI thread; they arrive as values; camera text, camera/CameraText.h) ---
  void SetInformationText(std::string text) { informationText_ = std::move(text); }
  const std::string& InformationText() const { return informationText_; }
  void SetNotes(std::string text) { notes_ = std::move(text); }
  const std::string& Notes() const { return notes_; }

  ImageBuffers& Buffers() { return buffers_; }
  const ImageBuffers& Buffers() const { return buffers_; }
  TileRenderer& Renderer() { return renderer_; }
  ImageGeometry Geometry() const { return buffers_.Geometry(); }
  std::shared_ptr<const RenderStatistics> Statistics() const { return renderer_.Statistics(); }

  // --- plain fields of the view (GUI thread unless noted) ---
  double zoom = 100.0;
  double cropLeft = 0.0, cropTop = 0.0, cropWidth = 100.0, cropHeight = 100.0;
  int dragTool = kToolNone;
  int previousTool = kToolNone;
  int focusReturnTool = kToolNone;
  int modifierReturnTool = kToolNone;
  bool modifierToolActive = false;
  int16_t centringX = 0, centringY = 0;
  ViewColor gridColor{};
  ViewColor guideColor{};
  int guidePenPattern = 0;
  ViewColor cropMaskColor{};
  uint16_t cropMaskTransparency = 128;
  uint16_t gridWidth = 50, gridHeight = 50;
  bool positionMarkerShown = false;
  bool waitCursor = false;
  bool rulersShown = false;
  bool guidesShown = true;
  std::vector<Guide> guides;
  std::atomic<int> timeLapseInterval{1};
  std::atomic<int> timeLapseImages{1};
  int countdownElapsed = 0;
  int64_t countdownStart = 0;
  ViewRect markerRect;
  // The mouse tools (view space unless noted).
  ViewPoint dragStart, lastPoint;
  double startLeft = 0.0, startTop = 0.0, startWidth = 100.0, startHeight = 100.0;  // the crop at the press
  int cropHandle = 9;             // the painter's hit test at the press (9: outside)
  bool cropDragged = false;       // a crop drag changed the crop since the press
  bool pointerMoved = false;      // the pointer left the press point with the button down
  int currentGuide = -1;          // index into guides
  ViewPoint grabOffset;           // where the prescan window was taken (camera space)
  ViewPoint rulerOriginPoint;     // while the rulers' origin is placed
  int16_t gridOffsetX = 0, gridOffsetY = 0;  // remainders of the grid size
  int lastMeterValue = -1;
  bool meterOutside = true;
  bool buttonUpDone = true;

 private:
  // The size model's crop at the prescan step (the test's replacement when set);
  // nullopt without a size model.
  std::optional<PrescanCrop> CurrentPrescanCrop() const;
  // Extra raw-buffer lines beyond the image: room for the colour row gap.
  int ExtraBufferLines() const;
  // New or kept buffers for the geometry (GUI thread), the current one by the
  // "View" switch.
  ImageBuffers::AllocationResult AllocateBuffers(int lines, int pixels, int bits);

  void PushRenderSettings();
  void Invalidate(const ViewRect& r);
  void InvalidateAll();
  void ReportOutOfMemoryNow();
  ViewRect BandRect(int bandLine) const;
  void ShowSuperPrescanOnGui(bool on);

  ViewStateOwner& owner_;
  Hooks hooks_;
  ImageBuffers buffers_;
  TileRenderer renderer_;

  std::atomic<int> captureState_{kCaptureIdle};
  std::atomic<int> claim_{static_cast<int>(CaptureClaim::kNone)};
  std::atomic<bool> abort_{false};
  std::atomic<int> bandLine_{0};
  std::atomic<int> displayMode_{0};
  std::atomic<int> rotation_{270};
  std::atomic<bool> super_{false};
  std::atomic<bool> view_{false};
  std::atomic<bool> timeLapseMode_{false};
  std::atomic<int> imagesRemaining_{0};
  std::atomic<int> imagesTotal_{0};
  int tool_ = kToolNone;
  int toolSavedForSuper_ = kToolMeter;
  bool toneZones_ = false, cropMask_ = false, grid_ = false;
  bool renderingSuspended_ = true;
  bool reallocating_ = false;
  ViewRect visibleRect_;
  bool windowVisible_ = false;
  std::string informationText_;
  std::string notes_;
  platform::GuiReceiver receiver_;  // of the calls handed to the GUI thread
};

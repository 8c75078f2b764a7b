#pragma once
// The image view: a scroll area that shows the display image at the zoom and
// forwards its events.  Everything about the picture and the captures lives
// in the window-free ViewState it owns (view/core/ViewState.h): capture
// state, abort request, the raw and display images, the tile renderer,
// rotation, overlays, the prescan switches and the series counters.  Other
// subsystems reach both through gView.

#include <QAbstractScrollArea>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/GuiOwnedWorker.h"
#include "view/QVImagePalette.h"
#include "view/ViewPictureSource.h"
#include "view/core/PrescanFile.h"
#include "view/core/PrescanSequence.h"
#include "view/core/ScanSequence.h"
#include "view/core/ViewState.h"
#include "view/core/ViewTools.h"

class CChildFrame;
class ColorCorrectingToneCurve;

class QuorvelView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit QuorvelView(QWidget* parent = nullptr);
  ~QuorvelView() override;

  // The state behind the window, and the face the camera layer's prescan sees.
  ViewState& State() { return *state_; }
  const ViewState& State() const { return *state_; }
  PrescanTarget& GetPrescanTarget() { return *state_; }

  // The curve whose maps every displayed pixel passes (the curve editor's;
  // until one is set the view uses its own default display curve).  GUI
  // thread; the curve must outlive its use (set null before it goes).
  void SetDisplayCurve(const ColorCorrectingToneCurve* curve);

  // --- start-up and shutdown ---
  // While set (start-up), rendering restarts are suppressed.
  void SetStartingUp(bool on) { state_->SetRenderingSuspended(on); }
  bool IsStartingUp() const { return state_->IsRenderingSuspended(); }
  // Stops and joins every worker of the view (shutdown).
  void StopAllThreads();

  // --- display pipeline ---
  void RestartRendering() { state_->RestartRendering(); }
  void RestartStatistics() { state_->RestartStatistics(); }
  bool AllocatePrescanBuffers() { return state_->AllocatePrescanBuffers(); }
  bool ReallocateAndRefresh() { return state_->ReallocateAndRefresh(); }
  void ConvertWholeImage();
  // Turns the picture; the sample points keep their camera pixels, and the
  // Color page's meter list shows them afresh.
  void SetRotation(int degrees);
  int GetRotation() const { return state_->GetRotation(); }
  bool GetRawPixel(int row, int column, uint16_t rgb[3]) const {
    return state_->Buffers().GetRawPixel(row, column, rgb);
  }
  bool GetDisplayPixel(int x, int y, uint8_t rgb[3]) const;
  // A sample point's square of the current image (ImageBuffers::SumSquare),
  // the shown bytes through the current display maps.
  int SumSampleSquare(int x, int y, int half, bool displayed, uint64_t sums[3]) const;

  // --- coordinates (view space: the viewport's pixels) ---
  // View space to camera space, and camera space to picture space.
  ViewPoint ClientToImage(ViewPoint p) const;
  ViewPoint ImageToClient(ViewPoint p) const;
  // The camera pixel under a point of view space (the sample points and the
  // meter keep pixels, so a point stays on its detail at every rotation).
  ViewPoint ClientToImagePixel(ViewPoint p) const;
  // View space to display space (no rotation), picture space to view space.
  ViewPoint ViewToDisplay(ViewPoint p) const;
  ViewPoint PictureToViewPoint(ViewPoint p) const;
  // The picture rectangle at its place in the view.
  ViewRect PlacedPictureRect() const;
  // Whether a camera-space point lies in the image (0 <= x < width, ...).
  bool InImage(ViewPoint camera) const;

  // --- zoom and scrolling ---
  void ZoomToFit();
  double GetZoom() const { return state_->zoom; }
  bool CanZoomIn() const;
  bool CanZoomOut() const;
  // The next step up or down about a point in view space.
  void ZoomIn(int x, int y);
  void ZoomOut(int x, int y);
  // 100 % about the middle of the view.
  void ZoomTo100();
  // The zoom about a point in view space: the camera pixel under it ends up
  // in the middle of the view where the picture can scroll.
  void SetZoom(double zoom, int x, int y);
  // The scroll position (the picture's pixels left of and above the view).
  QPoint ScrollPosition() const;

  // The crop (percent of the display image) the view draws; the size model's
  // read-outs set it whenever the crop changes.
  void SetCropRect(double left, double top, double width, double height);
  // A status text (the zoom, the meter read-out), unless the camera is busy
  // scanning.
  void PostViewStatusText(const std::string& text);

  // --- mouse tools ---
  void SetTool(int tool) { state_->SetTool(tool); }
  int GetTool() const { return state_->GetTool(); }
  void BeginFocusPick() { state_->BeginFocusPick(); }
  void EndFocusPick() { state_->EndFocusPick(); }
  // A new guide from a ruler (0 the horizontal ruler, 1 the vertical one)
  // that follows the mouse until the button is released: the ruler that
  // took the press hands the drag's moves and its release to the view.
  void AddGuide(int orientation);
  void ClearGuides();
  void SetGuidesHidden(bool hidden);
  int GetGuideCount() const { return static_cast<int>(state_->guides.size()); }
  void ClearMeterPoints();
  void SetMeterSampleSize(int n);
  // One move of the crop drag to (x, y) in view space.
  void CropDrag(int x, int y);
  // The cursor the tools chose last.
  ViewCursor CurrentCursor() const { return cursor_; }
  // The pointer in picture space while it is over the view; x negative
  // otherwise (the painter's ruler-origin cross-hair).
  ViewPoint CursorInPicture() const;

  // --- display mode and overlays ---
  void SetDisplayColor() { state_->SetDisplayMode(kDisplayColor); }
  void SetDisplayRed() { state_->SetDisplayMode(kDisplayRed); }
  void SetDisplayGreen() { state_->SetDisplayMode(kDisplayGreen); }
  void SetDisplayBlue() { state_->SetDisplayMode(kDisplayBlue); }
  void SetDisplayMonochrome() { state_->SetDisplayMode(kDisplayMonochrome); }
  void SetDisplayLuminance() { state_->SetDisplayMode(kDisplayLuminance); }
  void SetDisplayMode(int mode) { state_->SetDisplayMode(mode); }
  int GetDisplayMode() const { return state_->GetDisplayMode(); }
  void SetToneZones(bool on) { state_->SetToneZones(on); }
  void SetCropMask(bool on) { state_->SetCropMask(on); }
  void SetGrid(bool on) { state_->SetGrid(on); }
  bool GetToneZones() const { return state_->GetToneZones(); }
  bool GetCropMask() const { return state_->GetCropMask(); }
  bool GetGrid() const { return state_->GetGrid(); }

  // --- the "Super" and "View" switches ---
  void SetSuperPrescan(bool on) { state_->SetSuperPrescan(on); }
  void ShowSuperPrescan(bool on) { state_->ShowSuperPrescan(on); }
  bool IsSuperPrescan() const { return state_->IsSuperPrescan(); }
  bool IsViewSuperPrescan() const { return state_->IsViewSuperPrescan(); }

  // --- captures and series ---
  // The prescan: Prescan button and menu command (GUI thread).
  void StartPrescan() { prescan_->StartPrescan(); }
  PrescanSequence& Prescan() { return *prescan_; }
  int GetCaptureState() const { return state_->GetCaptureState(); }
  bool IsAbortRequested() const { return state_->IsAbortRequested(); }
  void SetAbortRequest(bool on) { state_->SetAbortRequest(on); }
  void SetTimeLapseCount(int n) { state_->SetTimeLapseCount(n); }
  void SetTimeLapseMode(bool on) { state_->SetTimeLapseMode(on); }
  int ImagesRemaining() const { return state_->ImagesRemaining(); }
  int ImagesTotal() const { return state_->ImagesTotal(); }
  void SetSeriesCounters(int remaining, int total) { state_->SetSeriesCounters(remaining, total); }

  // The operation-finished notice, passed on by the main frame (GUI thread).
  void OnOperationDone();
  int OperationsDone() const { return operationsDone_; }
  // The scan: Scan button and menu command, and each next image of a series
  // (GUI thread).
  void StartScan() {
    ++scansStarted_;
    scan_->StartScan();
  }
  // Ctrl+'.' during a scan or between the images of a series.
  void AbortScan() { scan_->AbortScan(); }
  ScanSequence& Scan() { return *scan_; }
  int ScansStarted() const { return scansStarted_; }

  // Shows a preview file in place of a prescan (GUI thread).  The file is
  // read into the raw image on a worker of its own, with every control off
  // and the wait cursor shown, so the window goes on answering meanwhile;
  // then, on the GUI thread, the display image is converted (or the file
  // refused with a message naming it) and `done` runs: false, with no
  // message, when the file cannot be read as a TIFF file, else true.  False
  // at once, with nothing started, while a load or a capture runs.
  bool LoadPreview(const std::string& path, std::function<void(bool shown)> done = nullptr);
  bool IsLoadingPreview() const { return previewLoading_; }

  // The texts the notes window shows (they arrive as values).
  void SetInformationText(std::string text) { state_->SetInformationText(std::move(text)); }
  // The user's notes from the notes window (camera text, as the window gives
  // it): the notes of the next capture, handed to the camera layer as they
  // are (the header records, a saved prescan) and kept for the window's next
  // opening.
  void SetNotes(std::string text);

  // The scan-position marker at a camera row, drawn while a prescan or scan
  // runs, over the one drawn before, which goes; -1 takes it away (GUI
  // thread; the prescan's bands ask for it at each new band line, a scan's
  // progress at each new row).
  void DrawScanPositionMarker(int row);
  // The row the marker stands at (-1: none).
  int MarkerRow() const { return markerRow_; }

  // Paints handled so far (tests).
  int PaintCount() const { return paints_; }

  // --- rulers (drawn by the child frame around the view) ---
  // The frame that holds the rulers (null: none).
  void SetRulerFrame(CChildFrame* frame);
  // Shows or hides the rulers; the guides are shown with them.
  void ShowRulers(bool on);
  bool RulersShown() const { return state_->rulersShown; }
  // Kinds: 0 all, 1 the vertical ruler, 2 the horizontal ruler, 3 the cursor
  // marks (at a point of the view); nothing without the size model.
  void UpdateRulers(int kind, int scrollX, int scrollY, int markX, int markY);
  // All rulers at the scroll position now.
  void UpdateAllRulers();
  // The rulers' origin in display pixels at zoom 100; all rulers follow.
  void SetRulerOrigin(int x, int y);
  // The origin that puts label 0 of both rulers at view point `p` as the
  // picture lies now (centred or scrolled), and sets it.
  void PlaceRulerOriginAt(ViewPoint p);
  // A press on the rulers' corner: the next release over the view places
  // the origin.
  void BeginRulerOriginDrag();

 signals:
  // The picture moved or changed its size in the window: zoom, layout,
  // window size or scrolling.
  void PictureLayoutChanged();

 public:

  // The painter of the picture and what it reads (the view state, and the
  // PainterHost seam for the tone zones, sample points, live focus and
  // colour profile).
  QVImagePalette& Painter() { return *painter_; }
  ViewPictureSource& GetPictureSource() { return *pictureSource_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Ctrl+'.': aborts a running scan, or asks a prescan, the wait between
  // the images of a series and the next image to stop.
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // A right-button double click while the rulers, the grid or the crop mask
  // are shown opens the Preferences dialog.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  class StateOwner;

  std::shared_ptr<const ColorMaps> CurrentMaps() const;
  void UpdateVisibleArea();
  void LayoutPicture();
  QRect PictureRectInViewport() const;
  QRect DisplayToViewport(const ViewRect& r) const;
  void InvalidateDisplayRect(const ViewRect& r);
  void ApplyZoom();
  void ScrollTo(int x, int y);

  // The mouse tools (view/QuorvelViewTools.cpp).
  CursorQuery QueryAt(QPoint at, bool buttonRelease);
  void UpdateCursor(QPoint at, bool buttonRelease);
  void ShowCursor(ViewCursor cursor);
  void OnToolSelected();
  bool TakeLeftButton(QMouseEvent* event, bool release);
  void LeftButtonDown(QPoint at);
  void MouseMoved(QPoint at, bool leftDown, bool shift);
  void LeftButtonUp(QPoint at);
  void MeterReadout(QPoint at);
  void RefreshMeterDisplays();
  void FocusPickAt(QPoint at);
  void Pan(QPoint at);
  void MoveGrid(QPoint at, bool resize);
  void MoveCurrentGuide(QPoint at);
  void MovePrescanWindow(QPoint at);
  int SampleMarkerAt(QPoint at) const;
  int GuideAt(QPoint at) const;
  ViewRect GuideInView(const Guide& guide) const;
  bool KeyDown(int key) const;
  void FinishPreviewLoad(PreviewLoadResult result, const std::string& path, const std::function<void(bool)>& done);
  void StopPreviewLoad();

  std::unique_ptr<ColorCorrectingToneCurve> defaultCurve_;
  std::atomic<const ColorCorrectingToneCurve*> curve_{nullptr};
  std::unique_ptr<StateOwner> stateOwner_;  // outlives the state, its renderer and the scan
  std::unique_ptr<ViewState> state_;
  std::unique_ptr<ViewPictureSource> pictureSource_;
  std::unique_ptr<QVImagePalette> painter_;
  std::unique_ptr<PrescanSequence> prescan_;
  std::unique_ptr<ScanSequence> scan_;
  int operationsDone_ = 0;
  int markerRow_ = -1;
  QRect markerRect_;  // viewport pixels of the marker last drawn
  int scansStarted_ = 0;
  int paints_ = 0;
  QPointer<CChildFrame> rulerFrame_;
  ViewCursor cursor_ = ViewCursor::kArrow;
  QPoint pointer_{-1, -1};  // the last pointer position over the view
  bool inEvent_ = false;    // inside a mouse or key handler
  platform::GuiOwnedWorker previewWorker_{"preview"};
  bool previewLoading_ = false;  // GUI thread
  bool stopping_ = false;        // StopAllThreads has begun
};

// The one image view; set during start-up.
extern QuorvelView* gView;

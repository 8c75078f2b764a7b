/*
 * Shows the display image in a scroll area at the current zoom and joins it to the view state, the
 * painter and the prescan and scan sequences. Requests from the state, its renderer and the scan
 * come in through StateOwner, are mostly posted to the GUI thread and end as viewport updates;
 * paintEvent then draws the picture and the markers and answers the renderer. Conversions,
 * painting and scrolling share one placement, PictureRectInViewport, made from zoom, centring
 * offsets and scroll bar values. LayoutPicture has to run after a change of zoom or size, as it
 * renews the centring and scroll ranges which that placement reads.
 */
#include "view/QuorvelView.h"

#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/QVToneCurve.h"
#include "imaging/SamplePoints.h"
#include "platform/qt/GuiDispatcher.h"
#include "platform/qt/Profile.h"
#include "view/CChildFrame.h"
#include "view/QVHistogram.h"
#include "view/core/RulerLayout.h"
#include "view/core/ScanMarkers.h"
#include "view/core/ViewHost.h"
#include "view/core/ZoomSteps.h"

QuorvelView* gView = nullptr;

namespace {

// The two start values of the profile, read once.
void ReadProfileStartValues(int& maskCrop, int& scanColors) {
  maskCrop = GetProfileInt("Mask Crop", 0);
  scanColors = GetProfileInt("Scan Colors", 0);
}

// Runs `call` on the GUI thread for a view that may be gone by then (the
// call is dropped then).
void PostToView(QuorvelView* view, std::function<void(QuorvelView&)> call) {
  // The call may run after this function has returned, so it is moved into the posted lambda and
  // must hold what it needs by value.
  platform::RunOnGui(view, [view, call = std::move(call)] { call(*view); });
}

const QColor kBackground(200, 200, 200);

}  // namespace

// The requests of the view state, its renderer and the scan sequence, handed
// to the view on the GUI thread (the view may be gone by then).
class QuorvelView::StateOwner final : public ViewStateOwner, public ScanSequenceOwner {
 public:
  explicit StateOwner(QuorvelView* view) : view_(view) {}

  void Invalidate(const ViewRect& r) override {
    PostToView(view_, [r](QuorvelView& v) { v.InvalidateDisplayRect(r); });
  }
  // The state's tool changed: the view shows its cursor (GUI thread; the
  // state selects its first tool while the view is being built).
  void SelectTool(int) override {
    // While the ViewState constructor runs, state_ is still null, because the assignment follows
    // the construction; a call from in there is ignored.
    if (view_->state_) view_->OnToolSelected();
  }
  void LayoutChanged() override {
    // The layout comes first, so that the repaint finds the new centring and scroll ranges.
    PostToView(view_, [](QuorvelView& v) {
      v.LayoutPicture();
      v.viewport()->update();
    });
  }
  // The leading :: picks the global function; without it the method would call itself without end.
  void ReportOutOfMemory() override { ::ReportOutOfMemory(); }
  // Both the prescan's bands (ViewStateOwner) and a scan's progress
  // (ScanSequenceOwner) move the one marker.
  void DrawScanMarker(int row) override {
    PostToView(view_, [row](QuorvelView& v) { v.DrawScanPositionMarker(row); });
  }
  void Redraw(const ViewRect& r) override {
    PostToView(view_, [r](QuorvelView& v) {
      // An empty rectangle means the whole view. Passed on to InvalidateDisplayRect it would count
      // as nothing to be seen and no repaint would follow.
      if (r.IsEmpty()) {
        v.viewport()->update();
      } else {
        v.InvalidateDisplayRect(r);
      }
    });
  }

  // Any thread: the curve pointer is atomic and the default curve lives as
  // long as the view.
  std::shared_ptr<const ColorMaps> DisplayMaps() override { return view_->CurrentMaps(); }
  void RequestPaint(const ViewRect& tile) override {
    // The renderer gets its answer either from the paint this causes or, when the tile is out of
    // sight, from InvalidateDisplayRect at once.
    PostToView(view_, [tile](QuorvelView& v) { v.InvalidateDisplayRect(tile); });
  }
  void RepaintAll() override {
    PostToView(view_, [](QuorvelView& v) { v.viewport()->update(); });
  }
  void StatisticsDone(std::shared_ptr<const RenderStatistics> statistics, bool withRaw) override {
    // The histogram pane gets this pass's 256 counts by value.
    if (statistics) {
      // The counts are copied before posting, so the GUI call does not depend on the statistics
      // object. The pane's pointer is tested inside the call, since the pane may have gone by the
      // time it runs.
      const DisplayHistogram counts = statistics->display;
      platform::PostToGui([counts] {
        if (gHistogram) gHistogram->SetDisplayHistogram(counts);
      });
    }
    if (!withRaw || !statistics) return;
    // The curve editor's bins are made here, from this pass's raw counts
    // and the maps' gains, and handed over by value.
    const CurveHistogramBins bins = QVCurveEditor::AddHistogram(statistics->raw, *view_->CurrentMaps());
    platform::PostToGui([bins] {
      if (gCurveEditor) gCurveEditor->StoreHistogram(bins);
    });
  }

 private:
  // Not owned: the view holds this object through stateOwner_.
  QuorvelView* view_;
};

QuorvelView::QuorvelView(QWidget* parent) : QAbstractScrollArea(parent) {
  // The default curve is built before the state exists, because CurrentMaps falls back on it as
  // soon as maps are asked for.
  defaultCurve_ = std::make_unique<ColorCorrectingToneCurve>();
  defaultCurve_->SetInputBits(16);
  defaultCurve_->BuildLut();
  // paintEvent fills the area around the picture itself, so Qt need not fill the background first.
  viewport()->setAutoFillBackground(false);
  // Move events arrive also while no mouse button is held.
  viewport()->setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);

  int maskCrop = 0, scanColors = 0;
  ReadProfileStartValues(maskCrop, scanColors);
  // The order matters: the state keeps a reference to its owner, the picture source reads the
  // state, the painter draws from the source, and both sequences work on the state.
  stateOwner_ = std::make_unique<StateOwner>(this);
  state_ = std::make_unique<ViewState>(*stateOwner_, ViewState::Hooks{}, scanColors, maskCrop);
  pictureSource_ = std::make_unique<ViewPictureSource>(*state_);
  painter_ = std::make_unique<QVImagePalette>(pictureSource_.get());
  prescan_ = std::make_unique<PrescanSequence>(*state_);
  scan_ = std::make_unique<ScanSequence>(*state_, *stateOwner_);
}

QuorvelView::~QuorvelView() {
  // Cleared only when it names this view, so the end of one view does not unhook another. The
  // threads are then stopped while the members they work with still exist.
  if (gView == this) gView = nullptr;
  StopAllThreads();
}

void QuorvelView::StopAllThreads() {
  StopPreviewLoad();
  // The preview load and the two sequences end before the renderer of the state they share.
  scan_->Shutdown();
  prescan_->Shutdown();
  state_->StopRenderer();
}

void QuorvelView::SetDisplayCurve(const ColorCorrectingToneCurve* curve) {
  // The renderer is stopped before the pointer is exchanged, and nothing here starts it again or
  // repaints. The view keeps only the pointer, so the curve must live as long as it is set; null
  // brings back the default curve.
  state_->StopRenderer();
  curve_.store(curve);
}

std::shared_ptr<const ColorMaps> QuorvelView::CurrentMaps() const {
  // Loaded once into a local: the test and the use then see the same curve even if another thread
  // exchanges the pointer in between.
  const ColorCorrectingToneCurve* curve = curve_.load();
  return curve ? curve->Maps() : defaultCurve_->Maps();
}

void QuorvelView::ConvertWholeImage() {
  // One set of maps is held for the whole conversion, so a change of curve meanwhile cannot mix
  // two sets in one image.
  const auto maps = CurrentMaps();
  state_->Buffers().ConvertWholeImage(*maps, state_->CurrentPath());
  viewport()->update();
}

void QuorvelView::SetRotation(int degrees) {
  state_->SetRotation(degrees);
  if (gSamplePoints && gSamplePoints->Count() > 0) imaging::Readouts().RefreshMeterList();
}

bool QuorvelView::GetDisplayPixel(int x, int y, uint8_t rgb[3]) const {
  return state_->Buffers().GetDisplayPixel(x, y, *CurrentMaps(), rgb);
}

int QuorvelView::SumSampleSquare(int x, int y, int half, bool displayed, uint64_t sums[3]) const {
  // Without `displayed` a null pointer goes to SumSquare and no colour maps take part. The shared
  // pointer keeps the maps alive during the sum.
  const std::shared_ptr<const ColorMaps> maps = displayed ? CurrentMaps() : nullptr;
  return state_->Buffers().SumSquare({x, y}, half, maps.get(), sums);
}

// --- coordinates ---------------------------------------------------------------------------

ViewPoint QuorvelView::ClientToImage(ViewPoint p) const {
  // Taking off the picture's origin turns view coordinates into picture coordinates. For a picture
  // centred at x = 100, view x 150 becomes 50; for one scrolled by 300 the origin is -300 and view
  // x 50 becomes 350.
  const QPoint origin = PictureRectInViewport().topLeft();
  const ImageGeometry g = state_->Geometry();
  return PictureToImagePoint({p.x - origin.x(), p.y - origin.y()}, {g.cameraWidth, g.cameraHeight, g.rotation},
                             state_->zoom);
}

ViewPoint QuorvelView::ClientToImagePixel(ViewPoint p) const {
  const QPoint origin = PictureRectInViewport().topLeft();
  const ImageGeometry g = state_->Geometry();
  return PictureToImagePixel({p.x - origin.x(), p.y - origin.y()}, {g.cameraWidth, g.cameraHeight, g.rotation},
                             state_->zoom);
}

ViewPoint QuorvelView::ImageToClient(ViewPoint p) const {
  const ImageGeometry g = state_->Geometry();
  // The result is in picture space: the picture's origin is not added. SetZoom relies on this when
  // it works out scroll positions; PictureToViewPoint adds the origin where view coordinates are
  // needed.
  return ImageToPicturePoint(p, {g.cameraWidth, g.cameraHeight, g.rotation}, state_->zoom);
}

ViewPoint QuorvelView::ViewToDisplay(ViewPoint p) const {
  const QPoint origin = PictureRectInViewport().topLeft();
  return PictureToDisplayPoint({p.x - origin.x(), p.y - origin.y()}, state_->zoom);
}

ViewPoint QuorvelView::PictureToViewPoint(ViewPoint p) const {
  const QPoint origin = PictureRectInViewport().topLeft();
  return {p.x + origin.x(), p.y + origin.y()};
}

ViewRect QuorvelView::PlacedPictureRect() const {
  const QRect r = PictureRectInViewport();
  // The right and bottom edges are exclusive, so they come from width and height: left 10 and
  // width 100 give 110, where QRect::right() would give 109.
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool QuorvelView::InImage(ViewPoint c) const {
  const ImageGeometry g = state_->Geometry();
  return ViewRect{0, 0, g.cameraWidth, g.cameraHeight}.Contains(c.x, c.y);
}

// --- zoom and scrolling ----------------------------------------------------------------------

bool QuorvelView::CanZoomIn() const { return CanZoomInFrom(state_->zoom); }
bool QuorvelView::CanZoomOut() const { return CanZoomOutFrom(state_->zoom); }

void QuorvelView::ZoomIn(int x, int y) {
  if (CanZoomIn()) SetZoom(ZoomInStep(state_->zoom), x, y);
}

void QuorvelView::ZoomOut(int x, int y) {
  if (CanZoomOut()) SetZoom(ZoomOutStep(state_->zoom), x, y);
}

void QuorvelView::ZoomTo100() { SetZoom(100.0, viewport()->width() / 2, viewport()->height() / 2); }

void QuorvelView::ZoomToFit() {
  const ImageGeometry g = state_->Geometry();
  // The size of the whole widget, not of the viewport, so the result does not depend on whether
  // scroll bars are showing.
  const QSize window = frameGeometry().size();
  // An image (or a window) of no size keeps 100 %.
  double zoom = 100.0;
  // The smaller ratio lets both sides fit: a 4000 x 2000 image in an 800 x 600 window gives 20 and
  // 30 percent, so 20 is taken and the picture becomes 800 x 400.
  if (g.displayWidth > 0 && g.displayHeight > 0 && window.width() > 0 && window.height() > 0)
    zoom = std::min(window.width() * 100.0 / g.displayWidth, window.height() * 100.0 / g.displayHeight);
  SetZoom(zoom, 0, 0);
  // SetZoom returns early when the zoom is unchanged, so the layout and the repaint are done here
  // in any case.
  LayoutPicture();
  viewport()->update();
}

void QuorvelView::SetZoom(double zoom, int x, int y) {
  // The negated comparison also turns away NaN, which fails every comparison. Zero, negative,
  // infinite and unchanged values leave the view as it is.
  if (!(zoom > 0.0) || !std::isfinite(zoom) || zoom == state_->zoom) return;
  // Must be read before the zoom changes, since the conversion uses the old zoom and scroll
  // position.
  const ViewPoint camera = ClientToImage({x, y});
  state_->zoom = zoom;
  // Renews the scroll ranges; without it the scroll bars would limit the new position to the range
  // of the old zoom.
  ApplyZoom();
  // The camera point to the middle of the view, on each axis that scrolls.
  const ViewPoint p = ImageToClient(camera);
  const QRect picture = PictureRectInViewport();
  const QSize client = viewport()->size();
  // Half the view is taken off so that the point lands in the middle: picture x 1500 in a view 800
  // wide gives scroll position 1100. Too large a value is cut by the scroll bar's range.
  int sx = p.x - client.width() / 2, sy = p.y - client.height() / 2;
  if (sx < 0 || picture.width() < client.width()) sx = 0;
  if (sy < 0 || picture.height() < client.height()) sy = 0;
  ScrollTo(sx, sy);
}

void QuorvelView::ApplyZoom() {
  // Updates stay off while scroll position and layout change, so no half-finished placement is
  // painted.
  viewport()->setUpdatesEnabled(false);
  ScrollTo(0, 0);
  LayoutPicture();
  char text[32];
  // The cast drops the fraction: a zoom of 66.7 is shown as 66%.
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(state_->zoom));
  PostViewStatusText(text);
  viewport()->setUpdatesEnabled(true);
  viewport()->update();
}

void QuorvelView::ScrollTo(int x, int y) {
  // setValue keeps the value within the bar's range, and a real change leads to scrollContentsBy.
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

QPoint QuorvelView::ScrollPosition() const { return {horizontalScrollBar()->value(), verticalScrollBar()->value()}; }

void QuorvelView::SetCropRect(double left, double top, double width, double height) {
  state_->cropLeft = left;
  state_->cropTop = top;
  state_->cropWidth = width;
  state_->cropHeight = height;
  viewport()->update();
}

void QuorvelView::PostViewStatusText(const std::string& text) {
  // While a scan is busy the text is dropped, not kept for later.
  if (gCamera && gCamera->IsScanBusy()) return;
  if (ViewHost* host = GetViewHost()) host->PostStatusText(text);
}

QRect QuorvelView::PictureRectInViewport() const {
  const ImageGeometry g = state_->Geometry();
  const int w = static_cast<int>(g.displayWidth * state_->zoom / 100.0);
  const int h = static_cast<int>(g.displayHeight * state_->zoom / 100.0);
  // Each axis is either centred or scrolled. A positive centring offset wins; otherwise the
  // picture starts left of the view by the scroll value.
  const int x = state_->centringX > 0 ? state_->centringX : -horizontalScrollBar()->value();
  const int y = state_->centringY > 0 ? state_->centringY : -verticalScrollBar()->value();
  return QRect(x, y, w, h);
}

void QuorvelView::LayoutPicture() {
  const ImageGeometry g = state_->Geometry();
  // The size is cut to whole pixels just as in PictureRectInViewport; a different rounding would
  // let the scroll ranges and the drawn picture disagree.
  const int w = static_cast<int>(g.displayWidth * state_->zoom / 100.0);
  const int h = static_cast<int>(g.displayHeight * state_->zoom / 100.0);
  const QSize client = viewport()->size();
  // A picture 500 wide in a view of 800 gets offset 150. One as wide as the view or wider gets 0
  // and is placed by its scroll bar.
  state_->centringX = static_cast<int16_t>(w < client.width() ? (client.width() - w) / 2 : 0);
  state_->centringY = static_cast<int16_t>(h < client.height() ? (client.height() - h) / 2 : 0);
  // A picture 2000 wide in a view of 800 scrolls from 0 to 1200; one that fits has the range 0 to
  // 0.
  horizontalScrollBar()->setRange(0, std::max(0, w - client.width()));
  horizontalScrollBar()->setPageStep(client.width());
  verticalScrollBar()->setRange(0, std::max(0, h - client.height()));
  verticalScrollBar()->setPageStep(client.height());
  // Comes last, because it reads the centring and scroll values set above.
  UpdateVisibleArea();
}

void QuorvelView::UpdateVisibleArea() {
  const QRect picture = PictureRectInViewport();
  // The visible part in picture space: with the picture at x = -300 and 2000 wide, a view of 800
  // shows 300 up to 1100.
  const QRect visible = viewport()->rect().intersected(picture).translated(-picture.topLeft());
  ViewRect display{};
  // With nothing visible the rectangle stays empty. Otherwise 1 is added to right() and bottom(),
  // which in a QRect name the last pixel inside.
  if (!visible.isEmpty())
    display = PictureRectToDisplay({visible.left(), visible.top(), visible.right() + 1, visible.bottom() + 1},
                                   state_->zoom);
  const bool shown = isVisible() && !(window()->windowState() & Qt::WindowMinimized) && !visible.isEmpty();
  state_->SetVisibleArea(display, shown);
  // Sent after the state has the new area, so that receivers find it up to date.
  emit PictureLayoutChanged();
}

QRect QuorvelView::DisplayToViewport(const ViewRect& r) const {
  const ViewRect p = DisplayRectToPicture(r, state_->zoom);
  const QRect picture = PictureRectInViewport();
  return QRect(p.left, p.top, p.Width(), p.Height()).translated(picture.topLeft());
}

void QuorvelView::InvalidateDisplayRect(const ViewRect& r) {
  const QRect target = DisplayToViewport(r).intersected(viewport()->rect());
  if (target.isEmpty()) {
    // Nothing of it can be seen: answer the renderer at once.
    state_->Renderer().PaintDone();
    return;
  }
  // This only schedules a paint, and Qt may merge several requests into one; the renderer is
  // answered at the end of paintEvent.
  viewport()->update(target);
}

void QuorvelView::SetNotes(std::string text) {
  // The camera gets its text first, because the move below may leave the string empty.
  if (gCamera) gCamera->SetCaptureNotes(text);
  state_->SetNotes(std::move(text));
}

void QuorvelView::OnOperationDone() {
  ++operationsDone_;
  // A prescan's marker goes with its end.
  if (markerRow_ >= 0 && state_->GetCaptureState() == kCaptureIdle) DrawScanPositionMarker(-1);
}

void QuorvelView::DrawScanPositionMarker(int row) {
  const int state = state_->GetCaptureState();
  // Rows are posted from the sequences and can arrive after the capture has ended; they are
  // ignored then. A negative row passes in any state, as it takes the marker away.
  if (row >= 0 && state != kCapturePrescanning && state != kCaptureScanning) return;
  // The old lines are drawn over, the new ones drawn.
  viewport()->update(markerRect_);
  markerRow_ = row;
  // Left empty when the marker goes, so the next call has no old lines to draw over.
  markerRect_ = QRect();
  if (row < 0) return;
  const ImageGeometry g = state_->Geometry();
  const Marker marker = ScanPositionMarker(row, g.rotation, state_->zoom, g.cameraWidth, g.cameraHeight);
  const QRect picture = PictureRectInViewport();
  // The marker's bounds are in picture space; they are moved to the view and cut to the picture,
  // and kept so that the next call can clear this place.
  markerRect_ = QRect(marker.bounds.left, marker.bounds.top, marker.bounds.Width(), marker.bounds.Height())
                    .translated(picture.topLeft())
                    .intersected(picture);
  viewport()->update(markerRect_);
}

void QuorvelView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect picture = PictureRectInViewport();
  const QRect exposed = event->rect();
  // Background outside the picture.
  QRegion background(exposed);
  // The picture's area is left out, so background and picture are not painted over each other.
  background -= QRegion(picture);
  for (const QRect& r : background) painter.fillRect(r, kBackground);

  // The picture and its overlays; the painter works in picture space.
  painter.translate(picture.topLeft());
  // The hit test maps points with this origin, so it has to match the placement used for this
  // paint.
  painter_->SetPictureOrigin(picture.topLeft());
  painter_->Paint(painter, exposed.translated(-picture.topLeft()), viewport()->rect().translated(-picture.topLeft()),
                  picture.size());
  // The scan-position marker, where the scan has come to or at the band
  // line while a prescan runs.
  const int state = state_->GetCaptureState();
  // markerRow_ can still hold a row after the capture has ended, so the state decides whether it
  // is drawn.
  const int markerRow = state == kCaptureScanning || state == kCapturePrescanning ? markerRow_ : -1;
  if (markerRow >= 0) {
    const ImageGeometry g = state_->Geometry();
    const Marker marker = ScanPositionMarker(markerRow, g.rotation, state_->zoom, g.cameraWidth, g.cameraHeight);
    // The painter is still translated, so this clip in picture space keeps the lines off the
    // background.
    painter.setClipRect(QRect(QPoint(0, 0), picture.size()));
    for (const MarkerLine& line : marker.lines) {
      painter.fillRect(QRect(line.rect.left, line.rect.top, line.rect.Width(), line.rect.Height()),
                       QColor(line.color.red, line.color.green, line.color.blue));
    }
  }
  // The stage-position marker, while the turntable turns.
  if (scan_->IsPositionMarkerShown()) {
    const ImageGeometry g = state_->Geometry();
    const StageMarker stage = StagePositionMarker(scan_->StagePositionRows(), scan_->StageExtentRows(), g.rotation,
                                                  state_->zoom, g.cameraWidth, g.cameraHeight);
    // Set again here, because the block above may not have run.
    painter.setClipRect(QRect(QPoint(0, 0), picture.size()));
    for (const MarkerLine& line : stage.marker.lines) {
      painter.fillRect(QRect(line.rect.left, line.rect.top, line.rect.Width(), line.rect.Height()),
                       QColor(line.color.red, line.color.green, line.color.blue));
    }
  }
  // Drawing is closed before the renderer is told that the paint is done.
  painter.end();
  ++paints_;
  state_->Renderer().PaintDone();
}

// --- rulers -----------------------------------------------------------------------------------------

void QuorvelView::SetRulerFrame(CChildFrame* frame) { rulerFrame_ = frame; }

void QuorvelView::ShowRulers(bool on) {
  if (rulerFrame_) rulerFrame_->ShowRulers(on);
  // The guides are switched together with the rulers, and both flags are set even when there is no
  // ruler frame.
  state_->rulersShown = on;
  state_->guidesShown = on;
  viewport()->update();
}

void QuorvelView::UpdateRulers(int kind, int scrollX, int scrollY, int markX, int markY) {
  if (!gSize || !rulerFrame_) return;
  rulerFrame_->SetRulerScale(kind, scrollX, scrollY, markX, markY);
}

void QuorvelView::UpdateAllRulers() {
  UpdateRulers(0, horizontalScrollBar()->value(), verticalScrollBar()->value(), 0, 0);
}

void QuorvelView::SetRulerOrigin(int x, int y) {
  // The origin is set before the rulers are brought up to date with the scroll position.
  if (rulerFrame_) rulerFrame_->SetRulerOrigin(x, y);
  UpdateAllRulers();
}

void QuorvelView::PlaceRulerOriginAt(ViewPoint p) {
  // Where the picture lies now: the centring offset on a centred axis, minus
  // the scroll position on a scrolled one.
  const QPoint picture = PictureRectInViewport().topLeft();
  const RulerOrigin origin = RulerOriginAt(p.x, p.y, picture.x(), picture.y(), state_->zoom);
  SetRulerOrigin(origin.x, origin.y);
}

void QuorvelView::BeginRulerOriginDrag() {
  // The tool in use comes back when the origin has been placed.
  if (state_->GetTool() != kToolRulerOrigin && !state_->modifierToolActive) state_->previousTool = state_->GetTool();
  // The corner had the press: the release that ends this drag is the view's.
  state_->buttonUpDone = false;
  // Set ahead of SetTool, which can lead back into the view through SelectTool.
  state_->dragTool = kToolRulerOrigin;
  state_->SetTool(kToolRulerOrigin);
}

void QuorvelView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Without rulers, grid or crop mask the double click goes to the base class. With one of them on
  // it is taken, even when there is no host to open the preferences.
  if (event->button() == Qt::RightButton && (RulersShown() || GetGrid() || GetCropMask())) {
    event->accept();
    if (ViewHost* host = GetViewHost()) host->OpenPreferences();
    return;
  }
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void QuorvelView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  LayoutPicture();
}

void QuorvelView::scrollContentsBy(int, int) {
  // The state learns the new visible area before the repaint. The whole viewport is drawn again
  // instead of shifting pixels already on screen.
  UpdateVisibleArea();
  viewport()->update();
}

void QuorvelView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Visibility counts in the area given to the state, so it is reported again once the view is
  // shown, even if the layout is unchanged.
  UpdateVisibleArea();
}

void QuorvelView::hideEvent(QHideEvent* event) {
  QAbstractScrollArea::hideEvent(event);
  // Reports the view as no longer shown.
  UpdateVisibleArea();
}

void QuorvelView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) UpdateVisibleArea();
}

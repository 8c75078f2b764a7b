/*
 * Edits a tone curve through its handles and maps between palette pixels, curve values 0..255 and
 * levels on a logarithmic axis. HitTest starts a handle drag and OnMouseMove reshapes the curve,
 * but the lookup table waits for OnMouseUp; the whole-curve operations rebuild it at once through
 * RebuildLut, which also gets the picture rendered again. Handles keep their order in x because
 * edits pass through ConstrainPoint or move all handles alike. The mappings use geometry cached by
 * UpdateGeometry, so it must run again when the palette's client rectangle changes. Histogram bins
 * and sample markers are placed on the same axis as the handles.
 */
#include "imaging/QVCurveEditor.h"

#include <algorithm>
#include <cmath>

#include "imaging/ModelSeams.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"

QVCurveEditor* gCurveEditor = nullptr;

namespace {

// Pixels taken off the left of the client rectangle; the strip height below comes off its bottom.
// What remains is the plot.
constexpr int kGreyBarWidth = 8;
constexpr int kCentreStripHeight = 15;
constexpr int kHandleRadius = 3;
// In curve values, not pixels: the gap ConstrainPoint keeps between neighbouring handles in both x
// and y.
constexpr int kHandleSpacing = 3;
constexpr int kMarkerRadius = 4;

// Keeps the low 16 bits and reads them as signed, so larger values wrap instead of saturating:
// 65536 becomes 0 and 40000 becomes -25536.
int16_t Low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

int16_t Clamp255(int v) { return static_cast<int16_t>(std::clamp(v, 0, 255)); }

// Keeps handle s of `p` within 0..255 and away from its neighbours (the
// later rule wins where the neighbours leave too little room).
void ConstrainPoint(CurvePoint* p, int count, int s, bool flipped) {
  // An index outside the handles is ignored, so a stale selection changes nothing.
  if (s < 0 || s >= count) return;
  CurvePoint& h = p[s];
  h.x = Clamp255(h.x);
  h.y = Clamp255(h.y);
  if (s > 0) {
    const CurvePoint& l = p[s - 1];
    h.x = static_cast<int16_t>(std::max<int>(h.x, l.x + kHandleSpacing));
    h.y = flipped ? static_cast<int16_t>(std::min<int>(h.y, l.y - kHandleSpacing))
                  : static_cast<int16_t>(std::max<int>(h.y, l.y + kHandleSpacing));
  }
  // Runs after the left neighbour's rule and so overrides it: between neighbours at 100 and 104, x
  // is first raised to 103, then lowered to 101. Against a right neighbour at 0 the result is -3,
  // which is why SetHandles checks the range again afterwards.
  if (s < count - 1) {
    const CurvePoint& r = p[s + 1];
    h.x = static_cast<int16_t>(std::min<int>(h.x, r.x - kHandleSpacing));
    h.y = flipped ? static_cast<int16_t>(std::max<int>(h.y, r.y + kHandleSpacing))
                  : static_cast<int16_t>(std::min<int>(h.y, r.y - kHandleSpacing));
  }
}

}  // namespace

QVCurveEditor::QVCurveEditor() : curve_(std::make_unique<ColorCorrectingToneCurve>()) { Init(); }

QVCurveEditor::~QVCurveEditor() = default;

// Attaching is a full reset: Init puts handles, centre, histogram and flags back to their
// defaults. The pointer is set first because Init measures the palette.
void QVCurveEditor::AttachToPalette(CurvePalette* palette) {
  palette_ = palette;
  Init();
}

void QVCurveEditor::DetachPalette(CurvePalette* palette) {
  // A palette that has already been replaced can detach late without cutting off its successor.
  if (palette_ == palette) palette_ = nullptr;
}

void QVCurveEditor::Init() {
  UpdateGeometry();
  centre_ = 127;
  bins_.fill(0);
  verticalMoves_ = horizontalMoves_ = true;
  dragging_ = false;
  selected_ = 0;

  // The points are copied from a default-constructed curve, so the defaults are defined in one
  // place. The table is built last, when points, flags, input bits and gains are all set; calling
  // BuildLut directly leaves the exposure model and the view alone.
  const QVToneCurve defaults;
  curve_->SetPoints(defaults.GetPoints(), defaults.GetPointCount());
  curve_->negative = false;
  curve_->sixteenBitOutput = false;
  curve_->SetInputBits(16);
  curve_->ResetGains();
  curve_->BuildLut();

  noCurve_.store(false);
  use16BitCurve_.store(false);
  blackOnTop_ = false;
}

void QVCurveEditor::UpdateGeometry() {
  const CurveRect c = palette_ ? palette_->ClientRect() : CurveRect{};
  left_ = c.left + kGreyBarWidth;
  right_ = c.right;
  top_ = c.top;
  bottom_ = c.bottom - kCentreStripHeight;
  // Can be zero or negative in a very small palette, as can the width; XToValue and YToValue test
  // for this before they divide.
  height_ = c.bottom - c.top - kCentreStripHeight;
  width_ = c.right - c.left - kGreyBarWidth;
  gridStep_ = width_ / 10.0;
}

CurveRect QVCurveEditor::GetPlotRect() const {
  CurveRect r = palette_ ? palette_->ClientRect() : CurveRect{};
  r.left += kGreyBarWidth;
  // Ends one row below bottom_, so this rectangle and GetPaletteRect share a row and no gap is
  // left between the two redraw areas.
  r.bottom -= kCentreStripHeight - 1;
  return r;
}

CurveRect QVCurveEditor::GetPaletteRect() const {
  CurveRect r = palette_ ? palette_->ClientRect() : CurveRect{};
  r.top = bottom_;
  return r;
}

void QVCurveEditor::Redraw() {
  if (palette_) palette_->Invalidate(GetPlotRect());
}

void QVCurveEditor::RedrawScale() {
  if (palette_) palette_->Invalidate(GetPaletteRect());
}

CurveRect QVCurveEditor::GetHandleRect(int index) const {
  if (index < 0 || index >= GetHandleCount()) return {};
  const CurvePoint& h = curve_->GetPoints()[index];
  const int x = ValueToX(h.x);
  const int y = ValueToY(h.y);
  return {x - kHandleRadius, y - kHandleRadius, x + kHandleRadius, y + kHandleRadius};
}

int QVCurveEditor::GetBitDepth() { return 13; }

// --- mappings ---------------------------------------------------------------------------------

int QVCurveEditor::ValueToX(int value) const {
  // Value 0 falls on left_ and 255 on left_ + width_; adding 0.5 before the cast rounds to the
  // nearest pixel.
  return static_cast<int>(value / 255.0 * width_ + 0.5) + left_;
}

// Not clamped: a position beyond the plot gives a value below 0 or above 255, which lets drags run
// past the edge. Callers that store the result limit it themselves.
int QVCurveEditor::XToValue(int x) const {
  if (width_ <= 0) return 0;
  const int16_t d = Low16(x - left_);
  return static_cast<int>(d / static_cast<double>(width_) * 255.0 + 0.5);
}

// The vertical scale divides by 256, not 255 as in x, so a plot 256 pixels high has one row per
// value. Unflipped at height 128, value 155 gives 100 / 256 * 128 = row 50 below top_, and
// YToValue turns row 50 back into 155.
int QVCurveEditor::ValueToY(int value) const {
  const int e = IsFlipped() ? value : 255 - value;
  return static_cast<int>(e / 256.0 * height_ + 0.5) + top_;
}

int QVCurveEditor::YToValue(int y) const {
  const int w = height_ > 0 ? static_cast<int>((y - top_) / static_cast<double>(height_) * 256.0 + 0.5) : 0;
  return IsFlipped() ? w : 255 - w;
}

// Value 255 stands for kShoulderLevel, and each kUnitsPerStop values below it halve the level.
int32_t QVCurveEditor::XToLevel(int x) const {
  return static_cast<int32_t>(kShoulderLevel * std::pow(2.0, (XToValue(x) - 255) / kUnitsPerStop));
}

int QVCurveEditor::LevelToValue(double level) {
  // Written as a negation so that NaN is caught along with zero and negative levels, for which the
  // logarithm has no usable result.
  if (!(level > 0.0)) return 0;
  // The cast drops the fraction, so kShoulderLevel itself lands on 254, not 255.
  // LayoutSamplePoints limits its values to the same top.
  return static_cast<int>(254.5 + kUnitsPerStop * std::log2(level / kShoulderLevel));
}

// Signed distance from the movable centre in stops: 0 at centre_, 1 at kUnitsPerStop values to its
// right.
double QVCurveEditor::CentreUnits(int value) const { return (value - centre_) / kUnitsPerStop; }

double QVCurveEditor::XToCentreUnits(int x) const { return CentreUnits(XToValue(x)); }

// --- handles and mouse ------------------------------------------------------------------------

bool QVCurveEditor::AltDown() {
  platform::KeyState* keys = platform::GetKeyState();
  return keys && keys->IsKeyDown(platform::kKeyAlt);
}

bool QVCurveEditor::HitTest(int x, int y) {
  // Where handle squares overlap, the lowest index wins. A miss leaves the earlier selection in
  // place.
  for (int i = 0; i < GetHandleCount(); ++i) {
    if (!GetHandleRect(i).Contains(x, y)) continue;
    selected_ = static_cast<int16_t>(i);
    dragStartHandle_ = curve_->GetPoints()[i];
    dragging_ = true;
    dragStartX_ = x;
    dragStartY_ = y;
    // A move back to where an earlier drag ended is a move of this one.
    lastMoveX_ = x;
    lastMoveY_ = y;
    return true;
  }
  return false;
}

void QVCurveEditor::OnMouseMove(int x, int y) {
  if (x == lastMoveX_ && y == lastMoveY_) return;
  if (selected_ < 0 || selected_ >= GetHandleCount()) return;
  // Offsets are measured from the start of the drag and added to the handle's position at that
  // time, so rounding does not build up and a handle held back by a neighbour follows the mouse
  // again once there is room.
  int dx = Low16(XToValue(x) - XToValue(dragStartX_));
  int dy = Low16(YToValue(y) - YToValue(dragStartY_));
  movingDown_ = movingUp_ = false;
  if (AltDown()) {
    // Alt slows the drag to a fifth for fine placement: a 12-value move gives 2.4 + 0.5, cut to 2.
    dx = static_cast<int>(dx / 5.0 + 0.5);
    dy = static_cast<int>(dy / 5.0 + 0.5);
  } else if (height_ < 256) {
    movingDown_ = y > lastMoveY_;
    movingUp_ = y < lastMoveY_;
  }
  CurvePoint& h = curve_->EditPoints()[selected_];
  if (verticalMoves_) h.y = static_cast<int16_t>(dragStartHandle_.y + dy);
  if (horizontalMoves_) h.x = static_cast<int16_t>(dragStartHandle_.x + dx);
  // At one plot pixel per two values the drag reaches the odd and even
  // positions by its direction.
  if (movingUp_) {
    h.x = static_cast<int16_t>(h.x & ~1);
  } else if (movingDown_ && h.x >= 1 && h.x <= 254) {
    h.x = static_cast<int16_t>((h.x & ~1) + 1);
  }
  if (h.x > 255) h.x = 255;
  lastMoveX_ = x;
  lastMoveY_ = y;
  // Must follow the writes above, which may have put the handle out of range or past a neighbour.
  // The curve is then rebuilt for drawing, while the lookup table is left for OnMouseUp.
  ConstrainHandle();
  curve_->BuildCurve();
  Redraw();
}

void QVCurveEditor::OnMouseUp(int, int) {
  dragging_ = false;
  curve_->BuildCurve();
  RebuildLut();
}

void QVCurveEditor::BeginCentreDrag(int x, int y) {
  centreAtDragStart_ = centre_;
  centreDragStartX_ = x;
  centreDragStartY_ = y;
}

// Moves the centre relative to where it stood in BeginCentreDrag and stops it at 0 and 255. The
// curve is unaffected; the centre serves as origin for CentreUnits and as pivot for Scale with
// Alt.
void QVCurveEditor::DragCentre(int x, int) {
  const int16_t d = Low16(XToValue(x) - XToValue(centreDragStartX_));
  const int c = static_cast<int>(d + centreAtDragStart_);
  centre_ = Clamp255(c);
  Redraw();
  RedrawScale();
}

void QVCurveEditor::EndCentreDrag(int, int) {
  Redraw();
  RedrawScale();
}

void QVCurveEditor::UpdateShiftButtons() const {
  const int n = GetHandleCount();
  const CurvePoint* p = curve_->GetPoints();
  // Relies on the handles being in ascending x: the first and last tell whether a shift still has
  // room. These are the same ends that limit ShiftLeft and ShiftRight.
  imaging::Readouts().EnableControl(imaging::ModelControl::kCurveShiftLeft, p[0].x != 0);
  imaging::Readouts().EnableControl(imaging::ModelControl::kCurveShiftRight, p[n - 1].x != 255);
}

void QVCurveEditor::ConstrainHandle() {
  // The curve object holds only 5 or 7 points, so its count needs no repair.
  ConstrainPoint(curve_->EditPoints(), GetHandleCount(), selected_, IsFlipped());
  UpdateShiftButtons();
}

// --- whole-curve operations -------------------------------------------------------------------

void QVCurveEditor::CommitTail() {
  ConstrainHandle();
  curve_->BuildCurve();
  Redraw();
  RebuildLut();
}

void QVCurveEditor::ShiftRight() {
  const int n = GetHandleCount();
  CurvePoint* p = curve_->EditPoints();
  // All handles move by one common step, so their spacing survives. The step is at most 4 and
  // shrinks near the edge: with the last handle at 253 it is 2, at 255 it is 0.
  const int d = std::clamp(255 - p[n - 1].x, 0, 4);
  for (int i = 0; i < n; ++i) p[i].x = static_cast<int16_t>(p[i].x + d);
  CommitTail();
}

void QVCurveEditor::ShiftLeft() {
  const int n = GetHandleCount();
  CurvePoint* p = curve_->EditPoints();
  const int d = std::clamp<int>(p[0].x, 0, 4);
  for (int i = 0; i < n; ++i) p[i].x = static_cast<int16_t>(p[i].x - d);
  CommitTail();
}

// Stretches or squeezes the horizontal gaps between handles by `factor`. Each new position is
// worked out from the old position of the next handle inwards, not its new one, so the changes do
// not add up towards the ends.
void QVCurveEditor::Scale(double factor) {
  const int n = GetHandleCount();
  CurvePoint* p = curve_->EditPoints();
  // Snapshot of the old x positions; place overwrites the points while later steps still need the
  // originals.
  std::array<int, kMaxCurvePoints> X{};
  for (int i = 0; i < n; ++i) X[static_cast<size_t>(i)] = p[i].x;
  auto rounded = [factor](int gap) { return static_cast<int>(factor * gap + 0.5); };
  auto place = [&](int i, int x) {
    p[i].x = static_cast<int16_t>(x);
    // ConstrainHandle works on selected_, so the selection has to follow each handle placed and
    // ends on the last one.
    selected_ = static_cast<int16_t>(i);
    ConstrainHandle();
  };
  auto old = [&X](int i) { return X[static_cast<size_t>(i)]; };

  if (!AltDown()) {
    // The middle handle stays put and both sides are worked from the outside in. With x at 0, 64,
    // 128, 192, 255 and factor 1.1, the second handle goes to 128 - 70 = 58, and the first to 64 -
    // 70 = -6, which is constrained to 0.
    const int m = n / 2;
    for (int i = 0; i < m; ++i) place(i, old(i + 1) - rounded(old(i + 1) - old(i)));
    for (int i = n - 1; i > m; --i) place(i, old(i - 1) + rounded(old(i) - old(i - 1)));
  } else {
    const int c = centre_;
    // k counts the handles at or left of the centre, which splits them into two groups. The
    // innermost of each group scales its distance to the centre itself: with the centre at 127 and
    // factor 0.5, a handle at 107 moves to 117.
    int k = 0;
    for (int i = 0; i < n; ++i) k += old(i) <= c;
    for (int i = 0; i < k; ++i) {
      const int pivot = i < k - 1 ? old(i + 1) : c;
      place(i, pivot - rounded(pivot - old(i)));
    }
    for (int i = n - 1; i >= k; --i) {
      const int pivot = i > k ? old(i - 1) : c;
      place(i, pivot + rounded(old(i) - pivot));
    }
  }
  curve_->BuildCurve();
  Redraw();
  RebuildLut();
}

void QVCurveEditor::ExpandToSevenHandles() {
  curve_->ExpandToSevenPoints();
  Redraw();
  RebuildLut();
}

void QVCurveEditor::ReduceToFiveHandles() {
  curve_->ReduceToFivePoints();
  // Indexes 5 and 6 no longer exist with five handles, so a selection there moves to the last one,
  // 4.
  selected_ = static_cast<int16_t>(std::min<int>(selected_, GetHandleCount() - 1));
  Redraw();
  RebuildLut();
}

void QVCurveEditor::SetNegative(bool negative) {
  curve_->negative = negative;
  curve_->BuildCurve();
  Redraw();
  RebuildLut();
}

// --- handles, flags and options ---------------------------------------------------------------

int QVCurveEditor::GetHandles(CurvePoint* out) const {
  const int n = GetHandleCount();
  std::copy(curve_->GetPoints(), curve_->GetPoints() + n, out);
  return n;
}

bool QVCurveEditor::SetHandles(const int32_t (*pairs)[2], int count) {
  if (pairs == nullptr || (count != 5 && count != 7)) return false;
  // The pairs are prepared in a local copy, so a refused set leaves the current handles and
  // selection as they were.
  std::array<CurvePoint, kMaxCurvePoints> p{};
  for (int i = 0; i < count; ++i) p[static_cast<size_t>(i)] = {Low16(pairs[i][0]), Low16(pairs[i][1])};
  for (int i = 0; i < count; ++i) ConstrainPoint(p.data(), count, i, IsFlipped());
  // Crowded input can be pushed out of range by the spacing rule: if all x are 0, the first handle
  // becomes -3 and the set is refused.
  const bool inRange = std::all_of(p.begin(), p.begin() + count, [](const CurvePoint& h) {
    return h.x >= 0 && h.x <= 255 && h.y >= 0 && h.y <= 255;
  });
  // SetPoints refuses positions that are not strictly increasing.
  if (!inRange || !curve_->SetPoints(p.data(), count)) {
    UpdateShiftButtons();
    return false;
  }
  selected_ = static_cast<int16_t>(count - 1);
  UpdateShiftButtons();
  Redraw();
  RebuildLut();
  return true;
}

void QVCurveEditor::SetUse16BitCurve(bool on) {
  use16BitCurve_.store(on);
  if (gSize) gSize->RefreshReadouts();
}

void QVCurveEditor::RebuildLut() {
  curve_->BuildLut();
  // The exposure model hands its preview gains to the curve and restarts the
  // view's rendering; before the preview is enabled (start-up, or a model
  // without an exposure) the view renders the new table itself.
  if (gExposure && gExposure->IsPreviewEnabled()) {
    gExposure->UpdatePreview();
  } else if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) {
    view->RestartRendering();
  }
}

// --- histogram --------------------------------------------------------------------------------

CurveHistogramBins QVCurveEditor::AddHistogram(const CurveRawCounts& counts, const ColorMaps& maps) {
  CurveHistogramBins bins{};
  for (size_t i = 0; i < counts.size(); ++i) {
    const int32_t v = maps.MeanGainLevel(static_cast<uint16_t>(i));
    // Levels off the plotted range are dropped, not gathered in the end bins, so the bins can add
    // up to less than the raw counts.
    if (v > kShoulderLevel || v < kFloorLevel) continue;
    // The axis is logarithmic, so many neighbouring bright levels share one bin and their counts
    // are summed.
    const int b = LevelToValue(v);
    if (b >= 0 && b < kCurveHistogramBins) bins[static_cast<size_t>(b)] += counts[i];
  }
  return bins;
}

void QVCurveEditor::StoreHistogram(const CurveHistogramBins& bins) {
  bins_ = bins;
  Redraw();
}

// --- sample points ----------------------------------------------------------------------------

void QVCurveEditor::LayoutSamplePoints() {
  // The sample points' levels, colours and marker colours as they are now.
  if (gSamplePoints) {
    CurveSampleInput in;
    int16_t count = 0;
    gSamplePoints->GreyLevels16(in.grey16.data(), count);
    gSamplePoints->Colors8(in.red.data(), in.green.data(), in.blue.data());
    for (int i = 0; i < kCurveSamplePoints; ++i) in.markerColor[static_cast<size_t>(i)] = gSamplePoints->MarkerColor(i);
    in.count = count;
    samples_ = in;
  }
  const ColorMaps& maps = *curve_->Maps();
  // The limit keeps the loop inside the fixed-size marker and label arrays whatever count was
  // delivered.
  markerCount_ = std::clamp(samples_.count, 0, kCurveSamplePoints);
  const auto& values = curve_->GetCurve();
  for (int i = 0; i < markerCount_; ++i) {
    const auto s = static_cast<size_t>(i);
    // Unlike histogram levels, a sample outside the range is pinned to its nearest end, so its
    // marker stays visible.
    const int32_t v = std::clamp<int32_t>(maps.MeanGainLevel(samples_.grey16[s]), static_cast<int32_t>(kFloorLevel),
                                          static_cast<int32_t>(kShoulderLevel));
    const int b = std::clamp(LevelToValue(v), 0, 254);
    const int x = ValueToX(b);
    // The height is read from the curve at the marker's own x value, which puts the marker on the
    // drawn line.
    const int y = ValueToY(static_cast<int>(values[static_cast<size_t>(b)]));
    markerRects_[s] = {x - kMarkerRadius, y - kMarkerRadius, x + kMarkerRadius, y + kMarkerRadius};
    markerColors_[s] = samples_.markerColor[s];
    // Labels are 9 pixels high at a pitch of 11, leaving 2 between them: unflipped, label 2 covers
    // 22 to 31.
    const int t = IsFlipped() ? bottom_ - 11 * i : 11 * i;
    labelRects_[s] = {left_ + 20, t, left_ + 29, t + 9};
  }
}

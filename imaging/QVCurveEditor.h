#pragma once
// The curve editor: the state behind the tone curve's plot.  It owns the
// colour-correcting tone curve whose handles the user drags, maps curve
// values to plot pixels and back, keeps the handles in order while they move,
// runs the whole-curve operations (shift, scale, five or seven handles,
// negative), places the raw histogram and the colour sample points on the
// plot's stop axis, and holds the no-curve and 16-bit-curve options.
//
// Every committed change (a released drag, a shift, a scale, a handle-count
// change, the negative flag, new handles) rebuilds the curve's output table
// and then the preview: the exposure model (QVExposure::UpdatePreview) hands
// its preview gains to the curve and restarts the view's rendering; before
// the preview is enabled, the editor asks the view to render again itself.
//
// The plot window is reached through CurvePalette, so the editor needs no
// window system; the plot widget implements it.  Plot geometry is read from
// the palette when it is attached and again on every resize.
//
// The size model (file size), the view (conversion path), the capture set-up
// and the retrieval read the options through gCurveEditor; without an editor
// they take the default curve with 8-bit samples.
//
// Threads: everything runs on the GUI thread except AddHistogram, a pure
// function the view's renderer calls on its own thread with a snapshot of the
// raw histogram and the display maps; its bins reach the editor by value
// through StoreHistogram on the GUI thread.  The curve object is read by the
// renderer and the capture set-up while the GUI thread rebuilds it (its
// tables and maps are published as immutable snapshots).
//
// Colours stay 0x00BBGGRR here; painters convert them.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/QVToneCurve.h"

class CurveSetting;

// A rectangle in palette pixels; right and bottom are exclusive.
struct CurveRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The plot window as the editor sees it (GUI thread).
class CurvePalette {
 public:
  virtual ~CurvePalette() = default;
  // The client rectangle, (0, 0) at its top left.
  virtual CurveRect ClientRect() const = 0;
  // Repaint `r` with its background erased.
  virtual void Invalidate(const CurveRect& r) = 0;
};

inline constexpr int kCurveHistogramBins = 512;
inline constexpr int kCurveSamplePoints = 12;
using CurveHistogramBins = std::array<int32_t, kCurveHistogramBins>;
using CurveRawCounts = std::array<int32_t, 65536>;

// What the sample-point layout reads of the colour sample points: per point,
// its 16-bit grey level, its 8-bit displayed colour and its marker colour.
struct CurveSampleInput {
  int count = 0;  // 0..12
  std::array<uint16_t, kCurveSamplePoints> grey16{};
  std::array<uint8_t, kCurveSamplePoints> red{};
  std::array<uint8_t, kCurveSamplePoints> green{};
  std::array<uint8_t, kCurveSamplePoints> blue{};
  std::array<uint32_t, kCurveSamplePoints> markerColor{};  // 0x00BBGGRR
};

class QVCurveEditor {
 public:
  QVCurveEditor();
  virtual ~QVCurveEditor();
  QVCurveEditor(const QVCurveEditor&) = delete;
  QVCurveEditor& operator=(const QVCurveEditor&) = delete;

  // --- construction and geometry ---
  // Stores the palette (null: none) and runs Init.
  void AttachToPalette(CurvePalette* palette);
  // Forgets `palette` if it is the attached one (the widget is going).
  void DetachPalette(CurvePalette* palette);
  // The start state: geometry from the palette, default handles, options off.
  // The curve object stays the same one (the view and the captures hold it);
  // its points, flags and gains go back to their defaults and its table is
  // rebuilt for 16 input bits, so the display reads a valid table at once.
  void Init();
  // Plot geometry from the palette's client rectangle (the palette resized).
  void UpdateGeometry();
  CurveRect GetPlotRect() const;
  CurveRect GetPaletteRect() const;  // the centre strip below the plot
  void Redraw();
  void RedrawScale();
  CurveRect GetHandleRect(int index) const;
  static int GetBitDepth();

  int PlotLeft() const { return left_; }
  int PlotRight() const { return right_; }
  int PlotTop() const { return top_; }
  int PlotBottom() const { return bottom_; }
  int PlotWidth() const { return width_; }
  int PlotHeight() const { return height_; }
  double GridStep() const { return gridStep_; }
  bool IsFlipped() const { return blackOnTop_ != curve_->negative; }

  // --- mappings ---
  int ValueToX(int value) const;
  int XToValue(int x) const;
  int ValueToY(int value) const;
  int YToValue(int y) const;
  int32_t XToLevel(int x) const;
  // The plot value of a linear level; 0 for a level <= 0.  May be negative
  // (below the floor) or above 254 (above the shoulder).
  static int LevelToValue(double level);
  double CentreUnits(int value) const;
  double XToCentreUnits(int x) const;

  // --- handles and mouse ---
  bool HitTest(int x, int y);
  void OnMouseMove(int x, int y);
  void OnMouseUp(int x, int y);
  bool IsDragging() const { return dragging_; }
  int SelectedHandle() const { return selected_; }
  void BeginCentreDrag(int x, int y);
  void DragCentre(int x, int y);
  void EndCentreDrag(int x, int y);
  int GetCentre() const { return centre_; }
  void ConstrainHandle();

  // Edit modes: horizontal and vertical moves of a dragged handle.
  void SetMovesAllowed(bool horizontal, bool vertical) {
    horizontalMoves_ = horizontal;
    verticalMoves_ = vertical;
  }

  // --- whole-curve operations ---
  void ShiftRight();
  void ShiftLeft();
  void ScaleDown() { Scale(0.9); }
  void ScaleUp() { Scale(1.11); }
  void Scale(double factor);
  void ExpandToSevenHandles();
  void ReduceToFiveHandles();
  void SetNegative(bool negative);
  bool GetNegative() const { return curve_->negative; }

  // --- handles, flags and options ---
  int GetHandles(CurvePoint* out) const;  // room for 7; returns the count
  // 5 or 7 (x, y) pairs (the low 16 bits of each are taken), constrained in
  // order.  Refused (false, handles unchanged) for another count or when the
  // constrained handles are not strictly increasing within 0..255.
  bool SetHandles(const int32_t (*pairs)[2], int count);
  int GetHandleCount() const { return curve_->GetPointCount(); }
  bool GetBlackOnTop() const { return blackOnTop_; }
  void SetBlackOnTop(bool on) { blackOnTop_ = on; }
  bool IsNoCurve() const { return noCurve_.load(); }
  // The no-curve mode; set by the curve records.
  void SetNoCurve(bool on) { noCurve_.store(on); }
  bool IsUse16BitCurve() const { return use16BitCurve_.load(); }
  // Stores the option and refreshes the size model's read-outs (file size).
  void SetUse16BitCurve(bool on);
  // Two bytes per sample in scans: no-curve mode or the 16-bit curve.
  bool SixteenBitSamples() const { return IsNoCurve() || IsUse16BitCurve(); }
  // The output table, then the preview (see the header comment).
  void RebuildLut();

  // --- curve records and curve files (CurveSetting.cpp) ---
  // Handles, count, plot orientation and negative flag into the record; its
  // no-curve flag stays as it is.
  void StoreInSetting(CurveSetting& record) const;
  std::unique_ptr<CurveSetting> CreateSetting() const;
  // The built-in no-curve record: the live handles, no-curve on, not
  // changeable, never negative.
  std::unique_ptr<CurveSetting> CreateNoCurveSetting() const;
  // A no-curve record switches the no-curve mode on and keeps everything
  // else; any other record's handles and flags are taken as they stand and
  // the curve and table are rebuilt.  False (nothing changes) for a null
  // record or one whose handles the editor cannot take.
  bool ApplySetting(const CurveSetting* record);
  // The curve file's text of the live handles.
  std::string ExportCurveText() const;
  // The handles of a curve file's bytes through SetHandles; false (nothing
  // changes) when the bytes are not a curve file.
  bool ImportCurveText(std::string_view bytes);

  ColorCorrectingToneCurve& Curve() { return *curve_; }
  const ColorCorrectingToneCurve& Curve() const { return *curve_; }
  const std::array<double, kCurvePositions>& CurveValues() const { return curve_->GetCurve(); }

  // --- histogram ---
  // The 512 bins of a raw histogram of 16-bit grey levels under the gains of
  // `maps` (bins 0..254 are filled).  Any thread; touches no editor.
  static CurveHistogramBins AddHistogram(const CurveRawCounts& counts, const ColorMaps& maps);
  // Stores bins made by AddHistogram and repaints (GUI thread).
  void StoreHistogram(const CurveHistogramBins& bins);
  const CurveHistogramBins& HistogramBins() const { return bins_; }

  // --- sample points ---
  // The layout reads gSamplePoints afresh each time; without a list (tests)
  // it keeps the input given here.
  void SetSampleInput(const CurveSampleInput& input) { samples_ = input; }
  void LayoutSamplePoints();
  int MarkerCount() const { return markerCount_; }
  const CurveRect& MarkerRect(int i) const { return markerRects_[static_cast<size_t>(i)]; }
  const CurveRect& LabelRect(int i) const { return labelRects_[static_cast<size_t>(i)]; }
  uint32_t MarkerColor(int i) const { return markerColors_[static_cast<size_t>(i)]; }
  const CurveSampleInput& SampleInput() const { return samples_; }

  static constexpr double kTopLevel = 65535.0;
  static constexpr double kShoulderLevel = 0.9 * kTopLevel;
  static constexpr double kFloorLevel = kShoulderLevel / 1024.0;
  static constexpr double kUnitsPerStop = 25.5;

 private:
  void CommitTail();
  void UpdateShiftButtons() const;
  static bool AltDown();

  std::unique_ptr<ColorCorrectingToneCurve> curve_;
  int16_t selected_ = 0;
  CurvePoint dragStartHandle_;
  bool dragging_ = false;
  bool movingDown_ = false;
  bool movingUp_ = false;
  int dragStartX_ = 0;
  int dragStartY_ = 0;
  int lastMoveX_ = 0;
  int lastMoveY_ = 0;
  CurveSampleInput samples_;
  bool blackOnTop_ = false;
  int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0, height_ = 0, width_ = 0;
  double gridStep_ = 0.0;
  int16_t centre_ = 127;
  double centreAtDragStart_ = 127.0;
  int centreDragStartX_ = 0;
  int centreDragStartY_ = 0;
  bool verticalMoves_ = true;
  bool horizontalMoves_ = true;
  CurveHistogramBins bins_{};
  std::array<CurveRect, kCurveSamplePoints> markerRects_{};
  std::array<CurveRect, kCurveSamplePoints> labelRects_{};
  std::array<uint32_t, kCurveSamplePoints> markerColors_{};
  int markerCount_ = 0;
  CurvePalette* palette_ = nullptr;
  // Read by the capture set-up, the retrieval and the size model.
  std::atomic<bool> use16BitCurve_{false};
  std::atomic<bool> noCurve_{false};
};

// The one curve editor; set during start-up, cleared at shutdown.
extern QVCurveEditor* gCurveEditor;

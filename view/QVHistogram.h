#pragma once
// The histogram pane: the 256 bars of the view's display histogram with a
// zoom, the grey ramp under them, the meter's and the sample points' marks,
// and the tone-zone strip where the user edits the live tone zones that the
// painter shows as false colour.  Above the graph the meter read-outs; below
// it the histogram presets (saved zone sets) and the meter's sample size.
//
// Threads: GUI thread, except InvalidateGraph (any thread) and the zone
// lookup the painter and the prescan saver make.  The tile renderer hands the
// display histogram over by value (SetDisplayHistogram, queued to the GUI
// thread), never as a pointer into its buffers.

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "view/core/DisplayConversion.h"
#include "view/core/HistogramGraph.h"
#include "view/core/ToneZones.h"
#include "view/core/ZoneStrip.h"

class QComboBox;
class QPainter;
class QLabel;
class QuorvelView;

// The colour dialog of a Ctrl+click in the zone strip; tests answer it.
// nullopt: cancelled.
struct HistogramDialogHooks {
  std::function<std::optional<SettingColor>(SettingColor initial, QWidget* parent)> chooseColour;
};
HistogramDialogHooks& GetHistogramDialogHooks();

class QVHistogram : public QWidget {
 public:
  // The preset combo's command entries; setting i (1-based) is entry i + 2.
  enum PresetEntry : int { kNewSetting = 0, kUpdateSetting = 1, kDeleteSetting = 2 };

  explicit QVHistogram(QWidget* parent = nullptr);
  ~QVHistogram() override;

  // Links the pane to the view: its display histogram as it stands, the
  // preset combo on the current setting, no meter mark.
  void AttachToView(QuorvelView* view);
  QuorvelView* View() const { return view_; }

  // --- the meter's marks (GUI thread) ---
  // The grey level of the current meter reading; -1 hides it.  The caller
  // redraws the graph.
  void SetMarker(int level) { marker_ = level; }
  int Marker() const { return marker_; }
  // The meter read-outs: red, green, blue ("--" when negative), their average
  // and the exposure value; x and y are not shown.
  void ShowMeterValues(short r, short g, short b, double ev, int x, int y);
  // Repaints the bars and the zone strip (rows 30 to 149, full width); any
  // thread.
  void InvalidateGraph();

  // --- the display histogram (GUI thread) ---
  // The renderer's counts of its last statistics pass; redraws the graph.
  void SetDisplayHistogram(const DisplayHistogram& counts);
  const DisplayHistogram& DisplayCounts() const { return counts_; }
  // The bar heights as the next drawing makes them (zoom included).
  std::array<int, 256> BarHeights();
  HistogramLayout Layout() const { return HistogramLayout::ForWidth(width()); }

  // --- the bar zoom ---
  // "Normalize Histogram": toggles the zoom-off switch and redraws.
  void ToggleZoomOff();
  double CurrentZoom() { return zoom_.Zoom(); }
  bool IsZoomOff() const { return zoom_.IsZoomOff(); }

  // --- controls ---
  // The three command entries and the names of the histogram settings; the
  // current setting's entry selected.
  void FillPresetCombo();
  // Selects the entry of setting `index` (1-based).
  void SelectPresetEntry(int index);
  // The preset combo's choice of `entry` (its selection change).
  void OnPresetChoice(int entry);
  void EnableSampleSizeCombo(bool on);
  // The sample-size combo follows the sample points' size (1, 3, 5; other
  // sizes leave it).
  void SyncSampleSizeCombo();
  // The sample-size combo's choice of `item` (its selection change).
  void OnSampleSizeChoice(int item);
  QComboBox* PresetCombo() const { return presetCombo_; }
  QComboBox* SampleSizeCombo() const { return sampleSizeCombo_; }
  // The read-outs' texts: red, green, blue, average, EV.
  MeterTexts ReadoutTexts() const;

  // --- drawing ---
  // The whole pane as the next paint draws it (off-screen).
  QImage RenderPane();
  // The same drawing onto any painter (the pane's size from its top left).
  void DrawPane(QPainter& p);

  // --- tone zones (GUI thread) ---
  const ToneZoneList& Zones() const { return zones_; }
  const ZoneStripEditor& ZoneEditor() const { return editor_; }
  // A record of the live zones.
  std::unique_ptr<HistogramSetting> CreateSettingFromSliders() const;
  void FillSettingFromSliders(HistogramSetting& record) const { zones_.FillSetting(record); }
  // The record's zones become the live ones and the view renders again.  A
  // null record is ignored.
  void ApplySetting(const HistogramSetting* record);
  const ToneZone* FindZone(int level) const { return zones_.FindZone(level); }
  bool LookupZoneColor(double level, SettingColor& colour) const { return zones_.LookupZoneColor(level, colour); }

  // Where the pane's window goes in a main frame client area of CW x CH, by
  // the control-panel position (0 right, 1 left, 2 top, 3 bottom): below the
  // two panels at the sides (at least 100 high), beside them at the top or
  // bottom.
  static QRect FramePlacement(int position, int clientWidth, int clientHeight) {
    const int h = clientHeight - 431 < 100 ? 100 : clientHeight - 431;
    switch (position) {
      case 1: return {0, 431, 280, h};
      case 2: return {560, 0, 280, 231};
      case 3: return {560, clientHeight - 231, 280, 231};
      default: return {clientWidth - 280, 431, 280, h};
    }
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Ctrl+'.' goes on to the image view (capture abort).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool ZonesShown() const;
  void RestartViewRendering();
  void PlaceCombos();
  void UpdateCursor(const QPoint& p, Qt::KeyboardModifiers modifiers);

  QuorvelView* view_ = nullptr;
  int marker_ = -1;
  DisplayHistogram counts_{};
  HistogramZoom zoom_;
  ToneZoneList zones_;
  ZoneStripEditor editor_{zones_};
  QPoint zoomPressPoint_;

  QLabel* redText_ = nullptr;
  QLabel* greenText_ = nullptr;
  QLabel* blueText_ = nullptr;
  QLabel* averageText_ = nullptr;
  QLabel* evText_ = nullptr;
  QComboBox* presetCombo_ = nullptr;
  QComboBox* sampleSizeCombo_ = nullptr;
};

// The one histogram pane; set during start-up.
extern QVHistogram* gHistogram;

#pragma once
// The histogram pane.  Stand-in until the pane itself is built: it holds its
// link to the image view and the live tone zones with their saved form.

#include <QRect>
#include <QWidget>

#include <memory>

#include "view/core/ToneZones.h"

class QuorvelView;

class QVHistogram : public QWidget {
 public:
  explicit QVHistogram(QWidget* parent = nullptr) : QWidget(parent) {}
  void AttachToView(QuorvelView* view) { view_ = view; }
  QuorvelView* View() const { return view_; }

  // --- the meter's marks (GUI thread) ---
  // The grey level of the current meter reading; -1 hides it.  The caller
  // redraws the graph.
  void SetMarker(int level) { marker_ = level; }
  int Marker() const { return marker_; }
  // The meter read-outs: red, green, blue ("--" when negative), their average
  // and the exposure value; x and y are not shown.
  void ShowMeterValues(short r, short g, short b, double ev, int x, int y) {
    (void)r, (void)g, (void)b, (void)ev, (void)x, (void)y;
  }
  // Repaints the bars and the zone strip (any thread).
  void InvalidateGraph() {}

  // --- tone zones (GUI thread) ---
  const ToneZoneList& Zones() const { return zones_; }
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

 private:
  QuorvelView* view_ = nullptr;
  int marker_ = -1;
  ToneZoneList zones_;
};

// The one histogram pane; set during start-up.
extern QVHistogram* gHistogram;

#pragma once
// The large focus meter: a resizable window laid over the image view that
// shows the strip's three profiles and big bars with the numbers, for reading
// the focus from a distance.  The Focus page owns it (Zoom opens and closes
// it); it reads the page's last reading, which outlives it.  Any key toggles
// it between maximised and normal; a left click closes it.
//
// GUI thread only.

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "imaging/QVFocus.h"

class LargeFocusDialog : public QWidget {
 public:
  // `reading` stays the owner's; `closeRequested` runs on a left click and
  // must destroy the meter (not at once: from the event loop is fine).
  LargeFocusDialog(const FocusReading* reading, std::function<void()> closeRequested, QWidget* parent = nullptr);

  void SetChannels(bool red, bool green, bool blue) { enabled_ = {red, green, blue}; }
  void SetChannel(int channel, bool on) { enabled_[static_cast<size_t>(channel)] = on; }
  bool ChannelEnabled(int channel) const { return enabled_[static_cast<size_t>(channel)]; }
  int Peak(int channel) const { return peaks_[static_cast<size_t>(channel)]; }

  // The drawing of a meter W x H: background, the profiles on the right, the
  // bars with the numbers on the left.  The peaks are raised by the
  // measures drawn.
  static void Paint(QPainter& p, int width, int height, const FocusReading* reading,
                    const std::array<bool, 3>& enabled, std::array<int16_t, 3>& peaks);
  // The profile graph's rectangle (left, top, right, bottom inclusive).
  static QRect GraphRect(int width, int height);
  // The y of a pixel value in a channel's band of the graph.
  static int ProfileY(int channel, int value, const QRect& graph);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const FocusReading* reading_;
  std::function<void()> closeRequested_;
  std::array<bool, 3> enabled_{};
  std::array<int16_t, 3> peaks_{};
};

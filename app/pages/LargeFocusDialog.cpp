/*
 * Draws a large focus meter from a borrowed reading: three strip profiles in the right half and
 * three bars with numbers in the left half. paintEvent passes Paint the window size, the reading
 * and the enabled channels, and Paint raises the peaks in place, so a peak moves only when a paint
 * happens. Nothing here asks for a repaint after a new reading or a channel change, so the owner
 * has to. Without a valid reading only the empty frames appear.
 */
#include "app/pages/LargeFocusDialog.h"

#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdio>

namespace {

const QColor kDarkInk[3] = {QColor(96, 0, 0), QColor(0, 96, 0), QColor(0, 0, 96)};
const QColor kPeak[3] = {QColor(255, 80, 80), QColor(80, 255, 80), QColor(80, 80, 255)};

// A filled rectangle with a black outline over [left, right) x [top, bottom).
void FramedRect(QPainter& p, int left, int top, int right, int bottom, const QColor& fill) {
  // An empty rectangle draws nothing, so a bar of length 0 leaves no stray outline.
  if (right <= left || bottom <= top) return;
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(fill);
  // QPainter's outline adds one pixel to the width and height given, hence the minus 1 that keeps
  // it inside the exclusive right and bottom.
  p.drawRect(left, top, right - left - 1, bottom - top - 1);
}

}  // namespace

LargeFocusDialog::LargeFocusDialog(const FocusReading* reading, std::function<void()> closeRequested, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), reading_(reading),
      closeRequested_(std::move(closeRequested)) {
  setWindowTitle(QStringLiteral("Focus"));
  // The paint covers every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect LargeFocusDialog::GraphRect(int width, int height) {
  const int left = width / 2 + width / 40, top = height / 40;
  const int right = width - width / 40, bottom = height - height / 40;
  return {left, top, right - left, bottom - top};
}

// Larger values lie higher in a band. In a graph with top 10 and height 380 the inner range is
// 20..380 and a band is 120, so value 128 lies at y 80, 200 or 320 for channels 0, 1 and 2.
int LargeFocusDialog::ProfileY(int channel, int value, const QRect& graph) {
  const int innerTop = graph.top() + 10;
  const int innerBottom = graph.top() + graph.height() - 10;
  const int band = (innerBottom - innerTop) / 3;
  switch (channel) {
    case 0: return innerTop + band - value * band / 256;
    case 1: return innerTop + 2 * band - value * band / 256;
    default: return innerBottom - value * band / 256;
  }
}

void LargeFocusDialog::Paint(QPainter& p, int width, int height, const FocusReading* reading,
                             const std::array<bool, 3>& enabled, std::array<int16_t, 3>& peaks) {
  p.fillRect(QRect(0, 0, width, height), QColor(200, 200, 200));
  const bool data = reading && reading->valid;

  // The strip's profiles, one band each: red at the top, blue at the bottom.
  const QRect g = GraphRect(width, height);
  FramedRect(p, g.left(), g.top(), g.left() + g.width(), g.top() + g.height(), Qt::white);
  const double step = g.width() / 100.0;
  if (data) {
    for (int c = 0; c < 3; ++c) {
      if (!enabled[static_cast<size_t>(c)]) continue;
      QPolygon line;
      for (int i = 0; i < FocusReading::kPixels; ++i) {
        const int value = reading->strip[static_cast<size_t>(i) * 3 + static_cast<size_t>(c)];
        line << QPoint(static_cast<int>(i * step + g.left() + 2), ProfileY(c, value, g));
      }
      p.setPen(QPen(kDarkInk[c], 3));
      p.drawPolyline(line);
    }
  }

  // The bars with the numbers: red, green, blue a third of the height apart.
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(std::max(1, height / 10));
  font.setWeight(QFont::Normal);
  p.setFont(font);
  const int left = 10, right = width / 2 - 10;
  for (int c = 0; c < 3; ++c) {
    const int top = 20 + c * (height / 3), bottom = height / 8 + 20 + c * (height / 3);
    FramedRect(p, left, top, right, bottom, Qt::white);
    if (!data || !enabled[static_cast<size_t>(c)]) continue;
    const int16_t measure = reading->measures[static_cast<size_t>(c)];
    int16_t& peak = peaks[static_cast<size_t>(c)];
    // A channel that is switched off never gets here and keeps its old peak.
    peak = std::max(peak, measure);
    // Lengths stop at the frame's end (measures of 1000 and more fill it).
    const auto length = [&](int v) { return std::clamp(v, 0, 1000) * (right - left) / 1000; };
    // The peak goes first and the measure over it, so the bright colour shows only between the
    // two. With a frame 380 wide, a peak of 750 reaches 285 and a measure of 500 reaches 190.
    FramedRect(p, left, top, left + length(peak), bottom, kPeak[c]);
    FramedRect(p, left, top, left + length(measure), bottom, kDarkInk[c]);
    char text[16];
    // The number is the raw measure, so it can go above 1000 while the bar stays full.
    std::snprintf(text, sizeof text, "%d", measure);
    p.setPen(kDarkInk[c]);
    p.drawText(QRect(25, bottom + 10, std::max(1, width / 2), height), Qt::AlignLeft | Qt::AlignTop,
               QString::fromLatin1(text));
  }
}

void LargeFocusDialog::paintEvent(QPaintEvent*) {
  // Drawn off-screen first, then shown in one piece.
  QImage buffer(size(), QImage::Format_RGB32);
  {
    // The inner scope ends this painter before the buffer is drawn to the window.
    QPainter p(&buffer);
    Paint(p, width(), height(), reading_, enabled_, peaks_);
  }
  QPainter(this).drawImage(0, 0, buffer);
}

void LargeFocusDialog::keyPressEvent(QKeyEvent*) {
  if (isMaximized()) {
    showNormal();
  } else {
    showMaximized();
  }
}

void LargeFocusDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && closeRequested_) closeRequested_();
}

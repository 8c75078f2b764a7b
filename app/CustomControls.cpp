/*
 * Paints the program's icons at run time with QPainter instead of loading image files, and
 * implements the auto-repeat button, the coloured read-out and the battery gauge. The icon
 * functions switch on a number, draw into a transparent pixmap through the small Draw helpers and
 * wrap it in a QIcon; SetPanelIcon also leaves the number on the widget, where PanelIconId reads
 * it back. The button is a small state machine driven by one timer and a pass counter, which
 * press, release, timeout and disabling start or stop. The two display widgets keep their own
 * copies of colours, range and value, and their paint handlers draw from those.
 */
#include "app/CustomControls.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The Draw helpers use fixed coordinates in a 16 x 16 square, so a change here does not scale the
// pictures; their coordinates have to change with it.
constexpr int kIconSize = 16;

void DrawArrow(QPainter& p, bool up, const QColor& color) {
  QPainterPath path;
  if (up) {
    path.moveTo(8, 3);
    path.lineTo(14, 12);
    path.lineTo(2, 12);
  } else {
    path.moveTo(2, 4);
    path.lineTo(14, 4);
    path.lineTo(8, 13);
  }
  path.closeSubpath();
  p.fillPath(path, color);
}

// QPainter measures arcs in sixteenths of a degree, so 180 * 16 from 0 is the upper half of the
// ellipse. The legs start at its middle height: for the closed lock 1.5 + 9 / 2 = 6. The open
// lock's shackle is moved 4 to the right and gets a left leg only. The body comes last and covers
// the ends of the legs.
void DrawLock(QPainter& p, bool closed) {
  p.setPen(QPen(QColor(60, 60, 60), 1.6));
  p.setBrush(Qt::NoBrush);
  if (closed) {
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
  } else {
    p.drawArc(QRectF(8.5, 0.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(8.5, 5), QPointF(8.5, 8));
  }
  p.fillRect(QRectF(3, 8, 10, 7), closed ? QColor(200, 150, 20) : QColor(160, 160, 160));
}

// Leaves the painter with no pen and a light brush, so a caller that draws on after it has to set
// its own pen.
void DrawCamera(QPainter& p, const QColor& body, bool wide) {
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  if (wide) {
    p.drawRoundedRect(QRectF(0.5, 4, 15, 8), 2, 2);
  } else {
    p.drawRoundedRect(QRectF(1, 4, 14, 10), 2, 2);
    p.drawRect(QRectF(5, 2, 6, 3));
  }
  p.setBrush(QColor(230, 230, 230));
  p.drawEllipse(QPointF(8, wide ? 8 : 9), 3, 3);
}

}  // namespace

// The painter is ended before the pixmap goes into the QIcon, so that the drawing on it is
// finished. An unknown number leaves through the default case with a null icon, which callers can
// test with isNull().
QIcon PanelIcon(int id) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (id) {
    case 138: DrawLock(p, false); break;
    case 139: DrawLock(p, true); break;
    case 144: DrawArrow(p, true, QColor(30, 60, 150)); break;
    case 145: DrawArrow(p, false, QColor(30, 60, 150)); break;
    case 253: DrawArrow(p, true, QColor(20, 120, 40)); break;
    case 254: DrawArrow(p, false, QColor(20, 120, 40)); break;
    case 182:
    case 190: DrawCamera(p, QColor(50, 50, 50), false); break;
    case 246: DrawCamera(p, QColor(50, 50, 50), true); break;
    case 183:
      DrawCamera(p, QColor(150, 150, 150), false);
      // DrawCamera has switched the pen off; without this one the red cross would not show.
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawLine(2, 2, 14, 14);
      p.drawLine(14, 2, 2, 14);
      break;
    case 208:
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(30, 80, 170));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.fillRect(QRectF(7, 7, 2, 6), Qt::white);
      p.fillRect(QRectF(7, 3.5, 2, 2), Qt::white);
      break;
    case 255: {
      // Fit: four corners pointing outwards around a frame.
      p.setPen(QPen(QColor(40, 40, 40), 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(4.5, 4.5, 7, 7));
      for (const QPointF& c : {QPointF(1.5, 1.5), QPointF(14.5, 1.5), QPointF(1.5, 14.5), QPointF(14.5, 14.5)}) {
        // Each corner mark runs 3 units towards the middle on both axes. The corner (14.5, 1.5)
        // gives dx = -3 and dy = 3, so its strokes end at (11.5, 1.5) and (14.5, 4.5), level with
        // the frame's edges.
        const double dx = c.x() < 8 ? 3 : -3, dy = c.y() < 8 ? 3 : -3;
        p.drawLine(c, QPointF(c.x() + dx, c.y()));
        p.drawLine(c, QPointF(c.x(), c.y() + dy));
      }
      break;
    }
    case 278: DrawLock(p, false); break;
    case 280: {
      QFont f = p.font();
      f.setPixelSize(9);
      f.setBold(true);
      p.setFont(f);
      p.setPen(QColor(150, 0, 150));
      p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("16"));
      break;
    }
    default:
      p.end();
      return {};
  }
  p.end();
  return QIcon(pixmap);
}

QIcon ToolbarIcon(int command) {
  // The logo has its own size and background, so it is finished and returned before the common 24
  // x 24 pixmap is made.
  if (command == 32815) {
    QPixmap logo(236, 29);
    logo.fill(QColor(24, 40, 72));
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPixelSize(17);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(240, 200, 90));
    p.drawText(QRect(8, 0, 110, 29), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("QUORVEL"));
    f.setBold(false);
    f.setItalic(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(118, 0, 112, 29), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Pelorin"));
    p.end();
    return QIcon(logo);
  }
  constexpr int kSize = 24;
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 30, 30);
  p.setPen(QPen(ink, 1.6));
  p.setBrush(Qt::NoBrush);
  switch (command) {
    case 32800:  // meter: a cross hair in a circle
      p.drawEllipse(QPointF(12, 12), 6, 6);
      p.drawLine(QPointF(12, 2), QPointF(12, 22));
      p.drawLine(QPointF(2, 12), QPointF(22, 12));
      break;
    case 32801:  // crop: two crossing corners
      p.drawPolyline(QPolygonF({QPointF(7, 2), QPointF(7, 17), QPointF(22, 17)}));
      p.drawPolyline(QPolygonF({QPointF(2, 7), QPointF(17, 7), QPointF(17, 22)}));
      break;
    case 32802:  // zoom: a magnifier
      p.drawEllipse(QPointF(10, 10), 6, 6);
      p.setPen(QPen(ink, 3));
      p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
      break;
    case 32803:  // hand: a palm with four fingers
      p.setBrush(QColor(235, 200, 160));
      p.drawRoundedRect(QRectF(6, 11, 12, 10), 3, 3);
      // k % 3 == 0 holds for the two outer fingers, which start at y = 5 while the inner ones
      // start at y = 3. Four fingers of width 3 from x = 6 end at 18, the palm's right edge.
      for (int k = 0; k < 4; ++k) p.drawRoundedRect(QRectF(6 + k * 3, 3 + (k % 3 == 0 ? 2 : 0), 3, 10), 1.5, 1.5);
      break;
    case 32783: {  // tone zones: coloured bands
      const QColor bands[] = {QColor(0, 0, 255), QColor(0, 200, 200), QColor(0, 200, 0), QColor(230, 230, 0),
                              QColor(230, 0, 0)};
      // Five bands of width 4 from x = 2 end at 22, exactly filling the frame drawn over them.
      for (int k = 0; k < 5; ++k) p.fillRect(QRectF(2 + k * 4, 4, 4, 16), bands[k]);
      p.drawRect(QRectF(2, 4, 20, 16));
      break;
    }
    case 32805:  // crop mask: a clear rectangle in a shaded one
      p.fillRect(QRectF(2, 3, 20, 18), QColor(120, 120, 160));
      p.fillRect(QRectF(7, 8, 10, 8), Qt::white);
      p.drawRect(QRectF(7, 8, 10, 8));
      break;
    case 32806:  // grid
      for (int k = 0; k <= 3; ++k) {
        p.drawLine(QPointF(3 + k * 6, 3), QPointF(3 + k * 6, 21));
        p.drawLine(QPointF(3, 3 + k * 6), QPointF(21, 3 + k * 6));
      }
      break;
    case 32841:  // panorama: a turning arrow
      // The arc starts at 30 degrees and turns 300 counter-clockwise, which leaves a gap of 60
      // degrees at the right, below the arrow head.
      p.drawArc(QRectF(3, 5, 18, 14), 30 * 16, 300 * 16);
      p.setBrush(ink);
      p.drawPolygon(QPolygonF({QPointF(19, 4), QPointF(22, 10), QPointF(15, 9)}));
      break;
    default:
      p.end();
      return {};
  }
  p.end();
  return QIcon(pixmap);
}

// The number is stored even when PanelIcon has no picture for it, so PanelIconId tells what was
// asked for, not whether something is shown.
void SetPanelIcon(QPushButton* button, int id) {
  button->setIcon(PanelIcon(id));
  button->setIconSize(QSize(kIconSize, kIconSize));
  button->setProperty("iconId", id);
}

void SetPanelIcon(QLabel* label, int id) {
  label->setPixmap(PanelIcon(id).pixmap(kIconSize, kIconSize));
  label->setProperty("iconId", id);
}

// 0 means that no icon was ever set; no picture uses that number.
int PanelIconId(const QWidget* widget) {
  const QVariant v = widget->property("iconId");
  return v.isValid() ? v.toInt() : 0;
}

// --- CAutoButton --------------------------------------------------------------------------------

CAutoButton::CAutoButton(QWidget* parent) : QPushButton(parent), timer_(new QTimer(this)) {
  // Single shot, because OnTimer picks the length of the next wait itself on each pass.
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &CAutoButton::OnTimer);
}

// The base class goes first, since it is what sets isDown(). Other mouse buttons start no repeat.
void CAutoButton::mousePressEvent(QMouseEvent* event) {
  QPushButton::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || !isDown()) return;
  pass_ = 0;
  timer_->start(kFirstWaitMs);
}

// With the timer exact, pass 1 comes at 500 ms and emits nothing, and pass 2 at 700 ms emits the
// first repeat. The waits after passes 1 to 10 are 200 ms, so pass 11 comes at 2500 ms and pass 12
// at 2600 ms, from where 100 ms holds. Dragging the pointer off the button clears isDown(); a
// timeout that finds it so ends the repeating, and only a new press starts it again.
void CAutoButton::OnTimer() {
  if (!isDown()) return StopRepeating();
  ++pass_;
  // The first pass only ends the initial wait; from the second on each pass
  // is one more command.
  if (pass_ >= 2) emit repeated();
  // repaint() draws at once, unlike update(), so the read-out shows the new value before the next
  // wait starts.
  if (companion_) companion_->repaint();
  timer_->start(pass_ <= kShortWaitPasses ? kShortWaitMs : kFastWaitMs);
}

void CAutoButton::StopRepeating() {
  timer_->stop();
  pass_ = 0;
}

// The timer stops before the base class emits clicked(), so no repeat can slip in while a slot of
// the click runs an event loop.
void CAutoButton::mouseReleaseEvent(QMouseEvent* event) {
  StopRepeating();
  QPushButton::mouseReleaseEvent(event);
}

// A button disabled while held must not go on sending commands.
void CAutoButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange && !isEnabled()) StopRepeating();
  QPushButton::changeEvent(event);
}

// --- QVColorStatic ------------------------------------------------------------------------------

QVColorStatic::QVColorStatic(QWidget* parent)
    : QLabel(parent), background_(palette().color(QPalette::Button)), text_(palette().color(QPalette::ButtonText)) {}

void QVColorStatic::SetBackgroundColor(const QColor& color) {
  background_ = color;
  repaint();
}

void QVColorStatic::SetTextColor(const QColor& color) { text_ = color; }

// Replaces QLabel's own painting altogether: only the plain text is drawn, by the label's
// alignment, and a pixmap set on the label would not appear.
void QVColorStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), background_);
  p.setPen(text_);
  p.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

// --- FuelGauge ----------------------------------------------------------------------------------

FuelGauge::FuelGauge(QWidget* parent) : QProgressBar(parent) { setTextVisible(false); }

// The limits belong to the upper colour: 1169 is red, 1170 and 1199 are orange, 1200 is green.
QColor FuelGauge::FillColor(int hundredths) {
  if (hundredths < 1170) return QColor(255, 0, 0);
  if (hundredths < 1200) return QColor(255, 127, 0);
  return QColor(0, 255, 0);
}

void FuelGauge::SetGaugeRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  setRange(lower, upper);
  update();
}

void FuelGauge::SetVoltage(int hundredths) {
  // The position is kept as given, also outside the range; painting clamps it.
  position_ = hundredths;
  // std::clamp needs its low bound not above its high one, hence the inner max for a reversed
  // range. The text uses the unclamped value: 1185 gives "11.85 V".
  setValue(std::clamp(hundredths, lower_, std::max(lower_, upper_)));
  char text[32];
  std::snprintf(text, sizeof text, "%2.2f V", hundredths / 100.0);
  text_ = QString::fromLatin1(text);
  update();
}

// The bar lies inside a one-pixel frame. With a range of 1100 to 1300, a bar 100 pixels wide and a
// value of 1185, filled is 85 * 100 / 200 = 42 pixels. A value at or below the lower limit fills
// nothing, one above the upper limit fills the whole bar, and an empty or reversed range skips the
// division.
void FuelGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect client = rect();
  p.fillRect(client, palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(client.adjusted(0, 0, -1, -1));
  const QRect bar = client.adjusted(1, 1, -1, -1);
  const int position = std::max(0, position_);
  if (upper_ > lower_) {
    const long filled = (static_cast<long>(std::min(position, upper_)) - lower_) * bar.width() / (upper_ - lower_);
    if (filled > 0) p.fillRect(QRect(bar.left(), bar.top(), static_cast<int>(filled), bar.height()), FillColor(position_));
  }
  p.setPen(Qt::black);
  p.drawText(client, Qt::AlignHCenter | Qt::AlignTop, text_);
}

/*
 * Draws the 16 x 16 page icons in code and puts them on buttons and labels. PageIcon asks the
 * cache by number, and DrawPageIcon runs to supply the picture: meter numbers become a framed
 * square in their slot's colour, a few others have their own drawing, and the rest go to
 * PanelIcon. MeterIconSlot and MeterIconOfSlot are inverses and must be changed together.
 */
#include "app/pages/PageIcons.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>

#include "app/panel/CustomControls.h"
#include "imaging/SamplePoints.h"
#include "platform/qt/IconCache.h"

namespace {

constexpr int kIconSize = 16;

// Red is in the low byte and blue in the third, the reverse of QRgb: 0x00FF8000 gives red 0, green
// 128, blue 255.
QColor FromColorRef(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

void DrawText(QPainter& p, const QString& text, const QColor& colour, int pixels) {
  QFont f = p.font();
  f.setPixelSize(pixels);
  f.setBold(true);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, text);
}

// A double-headed arrow from (x1, y1) to (x2, y2), horizontal or vertical.
void DrawDoubleArrow(QPainter& p, QPointF a, QPointF b, const QColor& colour) {
  p.setPen(QPen(colour, 1.5));
  p.drawLine(a, b);
  const bool horizontal = a.y() == b.y();
  // The sign makes each head open back along the shaft, towards the other end. This needs a to be
  // the left or upper point; with the ends swapped both heads would point inwards.
  for (const auto& [tip, sign] : {std::pair{a, 1.0}, std::pair{b, -1.0}}) {
    QPainterPath head;
    head.moveTo(tip);
    if (horizontal) {
      head.lineTo(tip.x() + sign * 4, tip.y() - 3);
      head.lineTo(tip.x() + sign * 4, tip.y() + 3);
    } else {
      head.lineTo(tip.x() - 3, tip.y() + sign * 4);
      head.lineTo(tip.x() + 3, tip.y() + sign * 4);
    }
    head.closeSubpath();
    p.fillPath(head, colour);
  }
}

}  // namespace

int MeterIconSlot(int id) {
  // The numbers don't follow the slot order: 267 is the last slot, 11, while 268 to 277 are slots
  // 1 to 10. So 268 gives 1 and 277 gives 10.
  if (id == 266) return 0;
  if (id == 267) return 11;
  if (id >= 268 && id <= 277) return id - 267;
  return -1;
}

int MeterIconOfSlot(int slot) {
  if (slot == 0) return 266;
  if (slot == 11) return 267;
  if (slot >= 1 && slot <= 10) return slot + 267;
  return -1;
}

namespace {

QIcon DrawPageIcon(int id) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(30, 60, 150);
  if (const int slot = MeterIconSlot(id); slot >= 0) {
    // Without antialiasing the square keeps sharp edges. The outline rectangle is 9 wide because
    // its pen adds a pixel, which makes it cover the same 10 x 10 area as the fill.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(3, 3, 10, 10), FromColorRef(SamplePointList::SlotColor(slot)));
    p.setPen(QColor(64, 64, 64));
    p.drawRect(QRect(3, 3, 9, 9));
    p.end();
    return QIcon(pixmap);
  }
  switch (id) {
    case 153: DrawText(p, QStringLiteral("5|7"), ink, 8); break;
    case 163:  // shift: an arrow both ways under a curve
      DrawDoubleArrow(p, {1.5, 12.5}, {14.5, 12.5}, ink);
      p.setPen(QPen(Qt::black, 1.2));
      p.drawLine(QPointF(2, 9), QPointF(14, 2));
      break;
    case 164:  // scale: a fan of two lines from the corner
      p.setPen(QPen(Qt::black, 1.2));
      p.drawLine(QPointF(2, 14), QPointF(14, 2));
      p.drawLine(QPointF(2, 14), QPointF(14, 8));
      p.setPen(QPen(ink, 1.5));
      // The circle's centre is (2, 14), the corner where both lines start. Qt counts angles in
      // sixteenths of a degree, so the arc runs from 0 to 60 degrees.
      p.drawArc(QRectF(-6, 6, 16, 16), 0, 60 * 16);
      break;
    case 211: DrawDoubleArrow(p, {1.5, 8}, {14.5, 8}, ink); break;
    case 212: DrawDoubleArrow(p, {8, 1.5}, {8, 14.5}, ink); break;
    case 213:
      DrawDoubleArrow(p, {1.5, 8}, {14.5, 8}, ink);
      DrawDoubleArrow(p, {8, 1.5}, {8, 14.5}, ink);
      break;
    case 237:
    case 238: {
      // A ramp from black to white, the other way round while negative.
      QLinearGradient ramp(1, 0, 15, 0);
      ramp.setColorAt(0, id == 237 ? Qt::black : Qt::white);
      ramp.setColorAt(1, id == 237 ? Qt::white : Qt::black);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.fillRect(QRect(1, 3, 14, 10), ramp);
      p.setPen(QColor(64, 64, 64));
      p.drawRect(QRect(1, 3, 13, 9));
      break;
    }
    case 239: DrawText(p, QStringLiteral("8"), QColor(110, 110, 110), 10); break;
    case 240: DrawText(p, QStringLiteral("16"), QColor(150, 0, 150), 9); break;
    default:
      // The painter must end before its pixmap goes away; the blank pixmap is dropped and the
      // panel's icon is returned instead.
      p.end();
      return PanelIcon(id);
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

// Drawn once: see platform/qt/IconCache.h.
QIcon PageIcon(int id) {
  // The cache key carries the number, so two numbers never share a picture.
  return platform::CachedIcon(QStringLiteral("page %1").arg(id), [id] { return DrawPageIcon(id); });
}

void SetPageIcon(QPushButton* button, int id) {
  button->setIcon(PageIcon(id));
  button->setIconSize(QSize(kIconSize, kIconSize));
  button->setProperty("iconId", id);
}

void SetPageIcon(QLabel* label, int id) {
  label->setPixmap(PageIcon(id).pixmap(kIconSize, kIconSize));
  label->setProperty("iconId", id);
}

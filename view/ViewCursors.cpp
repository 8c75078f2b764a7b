/*
 * Supplies the mouse cursors of the view, some from Qt's standard shapes and the rest drawn by
 * code. Each drawing function passes its strokes and a hot spot to Drawn, which paints them into a
 * small transparent pixmap. ViewCursorShape builds the whole table on its first call and then
 * hands out pointers into it, which stay valid until the program's statics are destroyed. As it
 * makes pixmaps, the first call needs a running QGuiApplication.
 */
#include "view/ViewCursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <functional>

namespace {

constexpr int kSize = 32;

// Draws `shape` twice: a white outline three pixels wide, then the black
// line over it, so the cursor shows on dark and light pictures alike.
QCursor Drawn(const std::function<void(QPainter&)>& shape, int hotX, int hotY) {
  QPixmap pixmap(kSize, kSize);
  // A new pixmap's contents are undefined until it is filled.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  shape(p);
  // The whole shape is done in white before any black, so no later outline cuts through a black
  // line where strokes cross.
  p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  shape(p);
  // The painter must let go of the pixmap before the cursor takes it.
  p.end();
  return QCursor(pixmap, hotX, hotY);
}

// A magnifier with its glass centred at (11, 11); `sign` 1 plus, -1 minus, 0 none.
QCursor Magnifier(int sign) {
  return Drawn(
      [sign](QPainter& p) {
        p.drawEllipse(QPoint(11, 11), 8, 8);
        // The ring of radius 8 reaches about 16.7 on the diagonal (11 + 5.7), so the handle starts
        // at 17. The second line, one pixel over, thickens it.
        p.drawLine(17, 17, 27, 27);
        p.drawLine(18, 17, 27, 26);
        if (sign != 0) p.drawLine(7, 11, 15, 11);
        if (sign > 0) p.drawLine(11, 7, 11, 15);
      },
      11, 11);
}

QCursor MeterCursor() {
  // A cross-hair with a small square around the metered pixel.
  return Drawn(
      [](QPainter& p) {
        p.drawLine(15, 2, 15, 11);
        p.drawLine(15, 19, 15, 28);
        p.drawLine(2, 15, 11, 15);
        p.drawLine(19, 15, 28, 15);
        // The square's lines run at 13 and 17. Their white outlines cover 12 to 14 and 16 to 18,
        // which leaves pixel 15, the hot spot, clear.
        p.drawRect(13, 13, 4, 4);
      },
      15, 15);
}

QCursor HandCursor() {
  // An open hand: four fingers, a thumb and the palm.
  return Drawn(
      [](QPainter& p) {
        QPainterPath path;
        path.moveTo(9, 28);
        path.lineTo(6, 18);
        path.lineTo(3, 14);
        path.lineTo(5, 12);
        path.lineTo(9, 15);
        path.lineTo(9, 5);
        path.lineTo(12, 5);
        path.lineTo(12, 13);
        path.lineTo(13, 3);
        path.lineTo(16, 3);
        path.lineTo(16, 13);
        path.lineTo(17, 4);
        path.lineTo(20, 4);
        path.lineTo(20, 14);
        path.lineTo(21, 7);
        path.lineTo(24, 7);
        path.lineTo(24, 20);
        path.lineTo(21, 28);
        // Closes the wrist from (21, 28) back to (9, 28). With no brush set, the hand is an
        // outline and the picture shows through it.
        path.closeSubpath();
        p.drawPath(path);
      },
      14, 14);
}

QCursor FocusPickCursor() {
  // A target: two rings and a cross through them.
  return Drawn(
      [](QPainter& p) {
        p.drawEllipse(QPoint(15, 15), 10, 10);
        p.drawEllipse(QPoint(15, 15), 4, 4);
        p.drawLine(15, 1, 15, 29);
        p.drawLine(1, 15, 29, 15);
      },
      15, 15);
}

QCursor GridCursor() {
  // A three-by-three block of cells.
  return Drawn(
      [](QPainter& p) {
        // Four lines each way, at 4, 12, 20 and 28, bound three cells of 8 pixels; the hot spot
        // (16, 16) is the middle of the centre cell.
        for (int i = 0; i < 4; ++i) {
          p.drawLine(4 + 8 * i, 4, 4 + 8 * i, 28);
          p.drawLine(4, 4 + 8 * i, 28, 4 + 8 * i);
        }
      },
      16, 16);
}

// A guide: the line with an arrow on each side of it.
QCursor GuideCursor(bool vertical) {
  return Drawn(
      [vertical](QPainter& p) {
        // Drawn runs this twice on one painter; without the restore below, the black pass would be
        // turned a second time.
        p.save();
        if (!vertical) {
          // Together these send (x, y) to (31 - y, x): the stroke from (14, 4) to (14, 27) becomes
          // one from (27, 14) to (4, 14).
          p.translate(31, 0);
          p.rotate(90);
        }
        p.drawLine(14, 4, 14, 27);
        p.drawLine(17, 4, 17, 27);
        p.drawLine(3, 15, 11, 15);
        p.drawLine(3, 15, 7, 11);
        p.drawLine(3, 15, 7, 19);
        p.drawLine(20, 15, 28, 15);
        p.drawLine(28, 15, 24, 11);
        p.drawLine(28, 15, 24, 19);
        p.restore();
      },
      vertical ? 15 : 16, 15);
}

QCursor LineCursor() {
  // A thin cross with a pen stroke leaving it.
  return Drawn(
      [](QPainter& p) {
        p.drawLine(8, 2, 8, 14);
        p.drawLine(2, 8, 14, 8);
        // Starts two pixels off the crossing, so the hot spot at (8, 8) stays easy to see.
        p.drawLine(10, 10, 28, 28);
      },
      8, 8);
}

}  // namespace

const QCursor* ViewCursorShape(ViewCursor cursor) {
  // Built once, on the first call. Each enumerator used as an index must lie in 0 to 18, and a
  // slot left unassigned holds a default QCursor, the arrow.
  static const std::array<QCursor, 19> shapes = [] {
    std::array<QCursor, 19> s;
    s[static_cast<int>(ViewCursor::kArrow)] = QCursor(Qt::ArrowCursor);
    s[static_cast<int>(ViewCursor::kWait)] = QCursor(Qt::WaitCursor);
    s[static_cast<int>(ViewCursor::kMeter)] = MeterCursor();
    s[static_cast<int>(ViewCursor::kHand)] = HandCursor();
    s[static_cast<int>(ViewCursor::kFocusPick)] = FocusPickCursor();
    s[static_cast<int>(ViewCursor::kZoomLimit)] = Magnifier(0);
    s[static_cast<int>(ViewCursor::kZoomIn)] = Magnifier(1);
    s[static_cast<int>(ViewCursor::kZoomOut)] = Magnifier(-1);
    s[static_cast<int>(ViewCursor::kCropMove)] = QCursor(Qt::SizeAllCursor);
    s[static_cast<int>(ViewCursor::kCropVertical)] = QCursor(Qt::SizeVerCursor);
    s[static_cast<int>(ViewCursor::kCropHorizontal)] = QCursor(Qt::SizeHorCursor);
    // Qt's FDiag shape runs from top left to bottom right, and BDiag from bottom left to top
    // right.
    s[static_cast<int>(ViewCursor::kCropFalling)] = QCursor(Qt::SizeFDiagCursor);
    s[static_cast<int>(ViewCursor::kCropRising)] = QCursor(Qt::SizeBDiagCursor);
    s[static_cast<int>(ViewCursor::kGrid)] = GridCursor();
    s[static_cast<int>(ViewCursor::kGuideVertical)] = GuideCursor(true);
    s[static_cast<int>(ViewCursor::kGuideHorizontal)] = GuideCursor(false);
    s[static_cast<int>(ViewCursor::kLine)] = LineCursor();
    return s;
  }();
  // Null means there is no shape to set, so callers must test the result before using it.
  if (cursor == ViewCursor::kUnchanged || cursor == ViewCursor::kFrameworkDefault) return nullptr;
  const int i = static_cast<int>(cursor);
  // Values outside the table, such as -1 or 19, also give null instead of a read past its ends.
  return i >= 0 && i < static_cast<int>(shapes.size()) ? &shapes[i] : nullptr;
}

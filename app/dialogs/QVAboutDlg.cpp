/*
 * Builds and runs a small modal box with the program's name, its version text and two pictures
 * painted at run time. The constructor lays out all the content and fixes the size, and the two
 * event handlers then only decide which clicks and keys end the box through accept(). A
 * Shift+click posts its notification first and closes afterwards, so the request outlives the box.
 */
#include "app/dialogs/QVAboutDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "app/shell/ModalRun.h"
#include "app/shell/Notifications.h"
#include "app/shell/VersionText.h"

namespace {

// The box's two pictures, drawn: 0 the camera back with its sensor line, 1 a
// strip of the colours a line scan gathers.
QPixmap AboutPicture(int which) {
  // The strip is 10 pixels high but its gradient fills only 4 of them from y = 3, which leaves 3
  // white rows above and 3 below.
  const QSize size = which == 0 ? QSize(96, 72) : QSize(260, 10);
  QPixmap pixmap(size);
  // A new QPixmap holds undefined pixels, so it is filled before painting. White also lets it
  // merge with the dialog's background.
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (which == 0) {
    p.setPen(QPen(QColor(40, 40, 48), 2));
    p.setBrush(QColor(70, 72, 84));
    p.drawRoundedRect(QRectF(8, 8, 80, 56), 6, 6);
    p.setBrush(QColor(20, 20, 24));
    p.drawRect(QRectF(20, 18, 56, 36));
    p.setPen(QPen(QColor(220, 60, 40), 3));
    p.drawLine(QPointF(52, 18), QPointF(52, 54));
  } else {
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0.0, QColor(200, 40, 40));
    g.setColorAt(0.5, QColor(40, 170, 60));
    g.setColorAt(1.0, QColor(40, 70, 200));
    p.fillRect(QRect(QPoint(0, 3), QSize(size.width(), 4)), g);
  }
  return pixmap;
}

}  // namespace

// Each label has the dialog as its parent, so Qt deletes it with the box.
QVAboutDlg::QVAboutDlg(QWidget* parent) : QDialog(parent), version_(new QLabel(this)) {
  setWindowTitle(QString::fromLatin1(kCaption));
  // White all over, the texts included.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);

  auto* name = new QLabel(QStringLiteral("Quorvel Pelorin"), this);
  QFont big = name->font();
  // Sizes are relative to the label's own font: a 10 point font gives 16 points here and 8.5 for
  // the small print below.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  name->setFont(big);
  auto* maker = new QLabel(QStringLiteral("Quorvel Digital Cameras"), this);
  version_->setText(QString::fromStdString(GetVersionText()));
  auto* purpose = new QLabel(QStringLiteral("Camera control and image capture for the scanning camera backs"), this);
  auto* rights = new QLabel(QStringLiteral("Copyright \u00a9 Quorvel Digital Cameras. All rights reserved."), this);
  auto* hint = new QLabel(QStringLiteral("Click or press a key to close."), this);
  QFont small = hint->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  rights->setFont(small);
  hint->setFont(small);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  auto* mark = new QLabel(this);
  mark->setPixmap(AboutPicture(0));
  mark->setAlignment(Qt::AlignHCenter);
  layout->addWidget(mark);
  for (QLabel* label : {name, maker, version_, purpose}) {
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
  auto* strip = new QLabel(this);
  strip->setPixmap(AboutPicture(1));
  strip->setAlignment(Qt::AlignHCenter);
  layout->addWidget(strip);
  for (QLabel* label : {rights, hint}) {
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
  // Comes last because sizeHint() needs the finished layout. Only the width has a minimum: a hint
  // of 280 x 300 gives 320 x 300.
  setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

// Clicks on the labels arrive here too, because a plain QLabel leaves a mouse press unhandled and
// Qt passes it to the parent. Buttons other than the left one get the base class's handling and do
// not close the box.
void QVAboutDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Posted: the main frame opens the dialog after this box has closed.
    if (event->modifiers() & Qt::ShiftModifier) PostFrameNotify(ID_NOTIFY_OPEN_DIAGNOSTICS);
    accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

// Escape takes the default branch like other keys, so it ends the box through accept() and not
// through QDialog's usual reject().
void QVAboutDlg::keyPressEvent(QKeyEvent* event) {
  // A modifier alone is not a key press that closes the box: Shift must be
  // held for the Shift+click.
  switch (event->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
      QDialog::keyPressEvent(event);
      return;
    default:
      event->accept();
      accept();
  }
}

// The box lives on the stack, so it must not be used once RunModal() has returned.
void RunAboutBox(QWidget* parent) {
  QVAboutDlg box(parent);
  RunModal(box);
}

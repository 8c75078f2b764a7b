#include "app/QVAboutDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/ModalRun.h"
#include "app/Notifications.h"
#include "app/VersionText.h"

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
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  name->setFont(big);
  auto* maker = new QLabel(QStringLiteral("Quorvel Digital Cameras"), this);
  version_->setText(QString::fromStdString(GetVersionText()));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  for (QLabel* label : {name, maker, version_}) {
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
  }
  setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

void QVAboutDlg::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Posted: the main frame opens the dialog after this box has closed.
    if (event->modifiers() & Qt::ShiftModifier) PostFrameNotify(ID_NOTIFY_OPEN_DIAGNOSTICS);
    accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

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

void RunAboutBox(QWidget* parent) {
  QVAboutDlg box(parent);
  RunModal(box);
}

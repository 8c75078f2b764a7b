/*
 * Builds a two-button window and runs each carriage move through work_, with a second callback
 * that updates the dialog once the move has ended. Clean() and ParkAndExit() share parked_: the
 * first clears it, the second reads it to decide whether a move is needed and then sets it again.
 */
#include "app/dialogs/CleanParkDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "camera/QVCamera.h"

CleanParkDlg::CleanParkDlg(QVCamera* camera, QWidget* parent)
    : QDialog(parent),
      camera_(camera),
      clean_(new QPushButton(QStringLiteral("&Clean"), this)),
      park_(new QPushButton(QStringLiteral("&Park and Exit"), this)) {
  setWindowTitle(QString::fromLatin1(kCaption));
  auto* text = new QLabel(QStringLiteral("Clean moves the sensor out to where it can be cleaned.\n"
                                         "Park and Exit brings it back and closes this window."),
                          this);
  clean_->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(clean_);
  buttons->addWidget(park_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(buttons);
  connect(clean_, &QPushButton::clicked, this, &CleanParkDlg::Clean);
  connect(park_, &QPushButton::clicked, this, &CleanParkDlg::ParkAndExit);
}

void CleanParkDlg::SetBusy(bool busy) {
  clean_->setEnabled(!busy);
  park_->setEnabled(!busy);
}

void CleanParkDlg::Clean() {
  // The work captures a copy of the pointer instead of this, so it touches no dialog member off
  // the GUI thread.
  QVCamera* camera = camera_;
  const bool started = work_.Run(
      [camera] {
        if (!camera) return;
        camera->SelectCarriageMotor();
        camera->MoveCarriageTo(static_cast<uint16_t>(camera->GetCleanPosition()));
      },
      [this] {
        parked_ = false;
        SetBusy(false);
      });
  // A refused start leaves the buttons as they are. The order relies on the second callback not
  // running inside Run(), or the buttons would end up off.
  if (started) SetBusy(true);
}

void CleanParkDlg::ParkAndExit() {
  QVCamera* camera = camera_;
  // Read here, on the GUI thread, and passed by value, because the work must not read the member
  // itself.
  const bool out = !parked_;
  const bool started = work_.Run(
      [camera, out] {
        if (!camera) return;
        camera->SelectCarriageMotor();
        // When already parked, the motor is selected but not moved, and the callback still closes
        // the dialog.
        if (!out) return;
        camera->MoveToParkPosition();
        camera->MoveCarriageHome();
      },
      [this] {
        parked_ = true;
        SetBusy(false);
        QDialog::accept();
      });
  if (started) SetBusy(true);
}

void CleanParkDlg::closeEvent(QCloseEvent* event) {
  // The window's close button parks as Park and Exit does; the dialog closes
  // once the carriage is back.
  event->ignore();
  // A close request during a move is dropped, not queued.
  if (!work_.IsBusy()) ParkAndExit();
}

void CleanParkDlg::reject() {
  // Escape: closes without a move, but not while one runs.
  if (work_.IsBusy()) return;
  QDialog::reject();
}

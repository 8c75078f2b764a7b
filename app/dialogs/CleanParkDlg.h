#pragma once
// The sensor cleaning dialog: "&Clean" drives the carriage out to the
// cleaning position; "&Park and Exit", and the window's close button, bring
// it back to the park position and home before the dialog closes (nothing
// moves when it was never driven out).  Escape closes it without a move.
// The moves run off the GUI thread with the buttons off; the parked flag
// follows the buttons, not the camera (failures are the camera layer's to
// report).  Modal, GUI thread.

#include <QDialog>

#include "app/commands/CameraWork.h"

class QPushButton;
class QVCamera;

class CleanParkDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = " Pelorin CCD cleaning control";

  explicit CleanParkDlg(QVCamera* camera, QWidget* parent = nullptr);

  bool IsParked() const { return parked_; }
  bool IsBusy() const { return work_.IsBusy(); }
  QPushButton* CleanButton() const { return clean_; }
  QPushButton* ParkButton() const { return park_; }

  void Clean();
  void ParkAndExit();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetBusy(bool busy);

  QVCamera* camera_;
  QPushButton* clean_;
  QPushButton* park_;
  bool parked_ = true;
  CameraWork work_;
};

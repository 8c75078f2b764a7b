#pragma once
// The insert choice: a controller answered without an insert, so the user
// says which insert made the stored images before the file manager reads
// them.  OK sets the camera's model parameters for the choice (off the GUI
// thread) and closes; Cancel closes without a change.  Modal, GUI thread.

#include <QDialog>

#include <array>

#include "app/commands/CameraWork.h"

class QPushButton;
class QRadioButton;
class QVCamera;

class NoInsertDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = "No Insert Detected";
  // The model codes of the three choices, in their order.
  static constexpr std::array<int, 3> kModelCodes{4, 7, 1};

  explicit NoInsertDialog(QVCamera* camera, QWidget* parent = nullptr);

  // The code the radio buttons choose: the first checked one, the last when
  // none is.
  int ChosenModelCode() const;
  QRadioButton* Choice(int i) const { return choices_[static_cast<size_t>(i)]; }
  QPushButton* OkButton() const { return ok_; }
  bool IsBusy() const { return work_.IsBusy(); }

  void accept() override;
  void reject() override;

 private:
  QVCamera* camera_;
  std::array<QRadioButton*, 3> choices_{};
  QPushButton* ok_;
  CameraWork work_;
};

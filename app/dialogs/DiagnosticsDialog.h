#pragma once
// The service dialog: sends a typed raw command to the camera and shows its
// reply, drives the carriage to fixed positions, reformats the camera's disk
// after a warning, and shows the firmware version.  Every camera exchange
// runs off the GUI thread with the dialog's buttons off; failures are the
// camera layer's to report.  Over USB a command travels in one packet whose
// length is one byte, so a longer one is refused before anything is sent.
// Modal, GUI thread.

#include <QDialog>

#include <cstdint>
#include <string>

#include "app/commands/CameraWork.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVCamera;

// The firmware version line of an "MV" reply: its characters 3 to 6 as a
// hexadecimal number (a missing or other character counts as 0) / 100, as
// "%.2f\n"; empty for an empty reply.
std::string FirmwareVersionText(const std::string& reply);

class DiagnosticsDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = " Diagnostics";
  static constexpr const char* kFormatWarning = "WARNING, all data on camera hard drive will be lost !!";
  static constexpr const char* kTooLongText = "The command is too long to send: at most 254 characters.";
  // Carriage positions of the motor buttons.
  static constexpr uint16_t kParkPosition = 4096;
  static constexpr uint16_t kCenterPosition = 6144;
  static constexpr uint16_t kFarEndPosition = 7552;

  explicit DiagnosticsDialog(QVCamera* camera, QWidget* parent = nullptr);

  // Send, and Enter in the dialog: the edit's text with a CR; the reply is
  // shown and the edit emptied.
  void Send();
  void MoveTo(uint16_t position);
  void Home();
  void FormatDisk();

  bool IsBusy() const { return work_.IsBusy(); }
  QLineEdit* CommandEdit() const { return command_; }
  QLabel* ReplyLabel() const { return reply_; }
  QLabel* VersionLabel() const { return version_; }
  QPushButton* SendButton() const { return send_; }
  QPushButton* Button(const char* text) const;

  void accept() override;
  void reject() override;

 private:
  bool RunCamera(std::function<void()> work, std::function<void()> then = nullptr);
  void SetBusy(bool busy);

  QVCamera* camera_;
  QLineEdit* command_;
  QLabel* reply_;
  QLabel* version_;
  QPushButton* send_;
  CameraWork work_;
};

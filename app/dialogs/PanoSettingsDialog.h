#pragma once
// "Pano Settings": the kind of stage the camera is mounted on, the motor
// profile shown for it (typed for a custom stage), and the overshoot
// calibration of the turntable controller.
//
// The ten values, in the dialog's order: a .. f, maximum position, minimum
// position, acceleration, cruise rate.  The centre position is never shown
// nor changed.  Each value is checked when its field is left or Enter is
// pressed, and all of them again on OK: an empty field is refused with a
// message, a value above 65535 becomes 65535 with a beep, and for a custom
// stage Motor Min must lie below Motor Max.  A refused OK shows the first
// failing field's message, gives it the focus and keeps the dialog open.
// Nothing is handed back unless the dialog is accepted.
//
// Calibrate runs on the stage worker with Calibrate, OK and Cancel off until
// it has ended.  GUI thread.

#include <QDialog>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QPushButton;
class QRadioButton;
class QVCameraSetting;
class QVEdit;

class PanoSettingsDialog : public QDialog {
 public:
  static constexpr const char* kEmptyText = "Enter a whole number from 0 to 65535.";
  static constexpr const char* kMinMaxText = "Motor Min must be less than Motor Max.";
  static constexpr int kValueCount = 10;
  // Indices of the ten values.
  enum Value : int { kA = 0, kMaximum = 6, kMinimum = 7, kAcceleration = 8, kCruiseRate = 9 };

  // The record's order: a .. f, acceleration, cruise rate, minimum, maximum, centre.
  using MotorParams = std::array<uint16_t, 11>;

  PanoSettingsDialog(int stageType, const MotorParams& params, QWidget* parent = nullptr);

  // What the user chose (valid once the dialog was accepted); the centre is
  // the one it was opened with.
  int StageType() const { return stageType_; }
  MotorParams Params() const;

  QRadioButton* Radio(int stageType) const;
  QVEdit* Edit(int value) const { return edits_[static_cast<size_t>(value)]; }
  QPushButton* CalibrateButton() const { return calibrate_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  bool IsCalibrating() const { return calibrating_; }

  // One field's text: the value, clamped to 65535 (clamped set); nullopt
  // when empty.
  struct FieldValue {
    uint32_t value = 0;
    bool clamped = false;
  };
  static std::optional<FieldValue> ParseField(const QString& text);

  void accept() override;
  void reject() override;

 private:
  void ChooseStage(int stageType);
  void LoadProfileValues(const std::array<uint16_t, kValueCount>& values);
  // Checks a field (rewriting a clamped value); the message when refused.
  std::string CheckField(int value);
  void OnCalibrate();

  int stageType_;
  uint16_t centre_;
  std::array<uint16_t, kValueCount> values_{};
  std::array<QVEdit*, kValueCount> edits_{};
  std::array<QRadioButton*, 4> radios_{};  // by stage type
  QPushButton* calibrate_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool calibrating_ = false;
};

// Opens the dialog modally on the record's StageType and MotorParams; on OK
// both are stored (the centre kept), on Cancel nothing.  True when accepted.
bool EditPanoSettings(QVCameraSetting& prefs, QWidget* parent);

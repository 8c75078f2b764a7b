#pragma once
// The Tone page of the settings sheet (page 2): the curve plot (TonePalette
// over gCurveEditor) and the buttons that shift and scale the curve, switch
// between five and seven handles, invert it, choose the 16-bit curve and the
// handle edit mode (both ways, horizontal only, vertical only), and the curve
// settings combo.  The editor keeps every rule; the page maps buttons to it.
// GUI thread.

#include "app/pages/QVPropertyPage.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVCurveEditor;
class TonePalette;

class PPTone : public QVPropertyPage {
 public:
  enum Id : int {
    kShiftLeft = 1062,
    kShiftRight = 1063,
    kScaleDown = 1064,
    kScaleUp = 1065,
    kHandleCount = 1073,
    kSixteenBit = 1074,
    kSettings = 1091,
    kPalette = 1092,
    kModeHorizontal = 1146,
    kModeVertical = 1147,
    kModeBoth = 1148,
    kNegative = 1149,
  };

  explicit PPTone(QWidget* parent = nullptr);

  // Puts the plot over `editor` (null: none); the editor lays out its plot
  // from the palette.
  void AttachEditor(QVCurveEditor* editor);

  void EnableControls(bool enable) override;
  void LoadSettingList() override;
  void FillSettingCombo(QComboBox* combo, SettingKind kind, SettingsArray* list) override;

  // The dispatcher's: the 16-bit option's icon (240 on, 239 off); the shift
  // buttons by the curve's limits.
  void ShowSixteenBitIcon(bool on);
  void EnableShift(bool right, bool enabled);

  TonePalette* Palette() const { return palette_; }
  QWidget* Control(int id) const;
  // The edit mode button that is set (kModeBoth, kModeHorizontal or
  // kModeVertical).
  int EditMode() const { return mode_; }

 private:
  void OnModeClicked(int id);
  void OnNegativeClicked();

  TonePalette* palette_;
  QPushButton* shiftLeft_;
  QPushButton* shiftRight_;
  QPushButton* scaleDown_;
  QPushButton* scaleUp_;
  QPushButton* handleCount_;
  QPushButton* negative_;
  QPushButton* sixteenBit_;
  QPushButton* modeHorizontal_;
  QPushButton* modeVertical_;
  QPushButton* modeBoth_;
  QComboBox* settings_;
  int mode_ = kModeBoth;
};

#pragma once
// The Preferences dialog: edits the preferences record gCameraSetting.  It
// gathers the live state into the record when it opens, previews the view's
// mask, grid and guide appearance while the user adjusts them, stores the
// controls into the record and applies it on OK, and on Cancel puts the view's
// appearance, the panorama switch and the stage profile back as they were.
// Modal, GUI thread only.
//
// Range-checked fields answer with a message and a corrected value when they
// lose the focus; OK (and Enter) runs every check again first, and the first
// field that fails shows its message, takes the focus and keeps the dialog
// open.
//
// The paths are kept in the preferences file as quoted lines, so none may
// hold a line break or a double quote: the folder edits refuse a key or
// paste that would bring one in (with the short beep), and a folder, sound
// or application chosen with such a path is refused with a message
// (kPathRefusedText and the path), the dialog's path unchanged.

#include <QColor>
#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Seam.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVColorStatic;
class QVEdit;
class SpinBuddy;

// The choosers the dialog opens (default: QFileDialog and QColorDialog);
// tests answer in their place.  An empty answer (nullopt) is a cancel.
struct PrefsChoosers {
  // A folder, starting at `start`.
  std::function<std::optional<std::string>(const QString& title, const std::string& start)> chooseFolder;
  // An existing file: the application to open retrieved files with (sound
  // false) or the sound to play (sound true); `current` is the path set now.
  std::function<std::optional<std::string>(bool sound, const std::string& current)> chooseFile;
  std::function<std::optional<QColor>(const QColor& initial)> chooseColor;
};
PrefsChoosers& GetPrefsChoosers();

// The folder the folder browser preselects: the last start folder given.
extern std::string gBrowseStartFolder;

// The folder browser: `start` (when not empty) becomes gBrowseStartFolder and
// is preselected.  A chosen folder is put into `path`, true; a cancel empties
// `path`, false.
bool ChooseFolder(const QString& title, QWidget* owner, std::string& path, const std::string& start);

// What the "Pano Settings" button runs.  Without anything installed in the
// slot it is the Pano settings dialog itself (`EditPanoSettings`, which stores
// its values into the preferences record when accepted); tests install a
// stand-in that answers, when accepted, the stage type and its ten motor values
// in the dialog's order (a .. f, maximum, minimum, acceleration, cruise rate).
struct PanoSettingsChoice {
  int16_t stageType = 1;
  std::array<uint16_t, 10> values{};
};
class PanoSettingsDialogSeam {
 public:
  virtual ~PanoSettingsDialogSeam() = default;
  virtual bool IsAvailable() { return false; }
  virtual std::optional<PanoSettingsChoice> Run(QWidget* /*parent*/) { return std::nullopt; }
};
platform::PendingSeam<PanoSettingsDialogSeam>& PanoSettingsDialogSlot();

class QVPrefsWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = " Preferences";
  static constexpr int kMaxFileName = 63;
  static constexpr const char* kPathRefusedText =
      "The preferences cannot keep a path that holds a line break or a double quote (\"). Please choose "
      "another:";

  // The range-checked fields, in the order OK checks them.
  enum Field { kStartNumber, kStep, kSuffixLength, kGridWidth, kGridHeight, kBaselineIso, kTimeLapseSeconds,
               kTimeLapseImages, kFieldCount };

  explicit QVPrefsWindow(QWidget* parent = nullptr);

  // The edit of a range-checked field.
  QVEdit* FieldEdit(Field field) const { return fields_[field]; }
  // Controls by their caption-free role, for tests and screenshots.
  QCheckBox* Check(const char* key) const;
  QLineEdit* ScanFolderEdit() const { return scanFolder_; }
  QLineEdit* PrescanFolderEdit() const { return prescanFolder_; }
  QVEdit* FileNameEdit() const { return fileName_; }
  QComboBox* DescriptionCombo() const { return description_; }
  QComboBox* LineTimeCombo() const { return lineTime_; }
  QSlider* TransparencySlider() const { return transparency_; }
  QLabel* TransparencyLabel() const { return transparencyLabel_; }
  QLabel* ApplicationLabel() const { return applicationName_; }
  QLabel* SoundLabel() const { return soundName_; }
  QVColorStatic* Swatch(int which) const { return swatches_[which]; }  // 0 mask, 1 grid, 2 guide
  QButtonGroup* GuidePatternGroup() const { return guidePattern_; }
  QButtonGroup* IsoStepGroup() const { return isoStep_; }
  QPushButton* Button(const char* name) const;

  // Runs field `field`'s range check: a value outside its range shows the
  // field's message and puts the corrected value into the edit (false).
  bool CheckField(Field field);

 public slots:
  void accept() override;
  void reject() override;

 private:
  void Build();
  void Fill();
  void ChooseSaveFolder(bool scan);
  void ChooseFile(bool sound);
  void ChooseColour(int which);
  void GridSizeChanged(bool width);
  void ShowAppearance();
  void RunPanoSettings();

  std::array<QVEdit*, kFieldCount> fields_{};
  std::array<QVColorStatic*, 3> swatches_{};
  QLineEdit* scanFolder_ = nullptr;
  QLineEdit* prescanFolder_ = nullptr;
  QVEdit* fileName_ = nullptr;
  QComboBox* description_ = nullptr;
  QComboBox* lineTime_ = nullptr;
  QSlider* transparency_ = nullptr;
  QLabel* transparencyLabel_ = nullptr;
  QLabel* applicationName_ = nullptr;
  QLabel* soundName_ = nullptr;
  QButtonGroup* guidePattern_ = nullptr;
  QButtonGroup* isoStep_ = nullptr;
  SpinBuddy* suffixSpin_ = nullptr;
  SpinBuddy* gridWidthSpin_ = nullptr;
  SpinBuddy* gridHeightSpin_ = nullptr;
  bool checking_ = false;

  // Working values.
  std::string scanFolderText_, prescanFolderText_, soundPath_, applicationPath_;
  uint32_t maskColor_ = 0, gridColor_ = 0, guideColor_ = 0;
  uint16_t gridWidth_ = 50, gridHeight_ = 50;
  // At opening, for Cancel.
  struct Opening {
    uint16_t maskTransparency = 128;
    uint32_t maskColor = 0, gridColor = 0, guideColor = 0;
    uint16_t gridWidth = 50, gridHeight = 50;
    bool enablePanoMode = false;
    int16_t stageType = 1;
    std::array<uint16_t, 11> motorParams{};
  } opening_;
  bool panoSettingsTaken_ = false;
};

// The Edit menu's Preferences: runs the dialog modally over `parent`.
void RunPreferencesDialog(QWidget* parent);

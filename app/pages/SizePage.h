#pragma once
// The Size page of the settings sheet (page 0): output width, height and
// resolution, the units, pixels-per and insert-direction combos, the two
// locks and the size settings combo.  It never changes the size model
// itself: every edit, combo and lock goes to the control dispatcher
// (QVUIHandler::OnSizeValue), and the model writes back through the
// dispatcher's read-outs.  What the page decides is how typed numbers are
// cleaned before they are handed on.  GUI thread.

#include <optional>
#include <string>

#include "app/pages/QVPropertyPage.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVEdit;

class PPSize : public QVPropertyPage {
 public:
  // Control identifiers.
  enum Id : int {
    kPixelsPer = 1028,
    kInsertDirection = 1031,
    kLockFileSize = 1045,
    kWidth = 1046,
    kHeight = 1047,
    kUnits = 1048,
    kResolution = 1049,
    kLockCropRatio = 1050,
    kSettings = 1061,
    kPixelDimension = 1070,
    kFileSize = 1071,
  };

  // A typed number as it is handed on, and the text written back into the
  // edit when it was replaced.
  struct Cleaned {
    double value = 0;
    std::optional<std::string> text;
  };
  // Width or height: empty -> "0.0"; above 32766 -> "32766.0"; below 0 ->
  // "0.0"; in pixel units an odd whole part of at least 2 is made even.
  static Cleaned CleanDimension(const std::string& text, bool pixelUnits);
  // Resolution: empty or below 0.01 -> "0.01"; above 1000 -> "1000.0".
  static Cleaned CleanResolution(const std::string& text);

  explicit PPSize(QWidget* parent = nullptr);
  ~PPSize() override;

  void RefreshPage() override;
  void EnableControls(bool enable) override;
  void LoadSettingList() override;

  // --- read-outs (the dispatcher's) ---
  void SetDimensionTexts(const QString& width, const QString& height);
  void SetResolutionText(const QString& text);
  void SetPixelDimensionText(const QString& text);
  void SetFileSizeText(const QString& text);
  void ShowFileSizeLock(bool locked);
  void ShowCropRatioLock(bool locked);
  void SelectUnitsEntry(int entry);
  void SelectPixelsPerEntry(int entry);
  void SelectInsertEntry(int entry);
  int UnitsEntry() const;
  int PixelsPerEntry() const;

  QWidget* Control(int id) const;
  QString ControlText(int id) const;
  bool IsEdited() const { return edited_; }

 private:
  void OnDimensionFocusLost(int id);
  void OnResolutionFocusLost();
  void OnLockClicked(int id);
  void WriteBoundTexts();

  QVEdit* width_;
  QVEdit* height_;
  QVEdit* resolution_;
  QComboBox* units_;
  QComboBox* pixelsPer_;
  QComboBox* insert_;
  QComboBox* settings_;
  QPushButton* lockFileSize_;
  QPushButton* lockCropRatio_;
  QPushButton* hidden_;
  QLabel* pixelDimension_;
  QLabel* fileSize_;
  // The texts the read-outs wrote, rewritten into all three edits together.
  QString widthText_, heightText_, resolutionText_;
  bool fileSizeLocked_ = false;
  bool cropRatioLocked_ = false;
  bool edited_ = false;
  // The user has changed the resolution's text since it was last handed on
  // (a read-out's text, such as the blank of pixel units, is never handed on).
  bool resolutionEdited_ = false;
  bool enabled_ = true;
};

/*
 * Builds the Size page and passes values between its controls and gUIHandler. Typed numbers only
 * set a flag; when the field loses the focus they are brought into range and sent with
 * OnSizeValue, while unit, direction and lock choices are sent at once. Values come back through
 * the Set, Show and Select methods, which write the controls without reporting a user choice. The
 * flags enabled_ and fileSizeLocked_ together decide whether width and height can be edited, so
 * each method that enables those two fields combines both.
 */
#include "app/pages/SizePage.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "app/pages/PageWidgets.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/QVSize.h"
#include "platform/NumberText.h"
#include "platform/qt/Profile.h"

namespace {

constexpr PageControls kControls{.labelHeight = 18, .buttonHeight = 22};

QComboBox* MakeCombo(QWidget* parent, std::initializer_list<const char*> entries, int x, int y, int w) {
  auto* combo = new QComboBox(parent);
  for (const char* e : entries) combo->addItem(QString::fromLatin1(e));
  combo->setGeometry(x, y, w, 22);
  return combo;
}

QVEdit* MakeNumberEdit(QWidget* parent, int x, int y, int w) {
  auto* edit = new QVEdit(parent);
  edit->SetInputType(QVEdit::kUnsignedDecimal);
  edit->SetLimits(999, 2);
  edit->setGeometry(x, y, w, 20);
  return edit;
}

// The separators: 3 pixels high.
void MakeSeparator(QWidget* parent, int y) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(4, y, 268, 3);
}

// An icon, a caption and the edit of the width or the height.
QVEdit* MakeDimensionRow(QWidget* parent, const char* caption, int icon, int y) {
  auto* picture = new QLabel(parent);
  picture->setGeometry(6, y + 2, 16, 16);
  SetPanelIcon(picture, icon);
  kControls.Label(parent, caption, 24, y + 1, 44);
  return MakeNumberEdit(parent, 72, y, 66);
}

// The number at the start of the text, as strtod reads it in the C locale
// whatever the user's (leading blanks skipped); 0 when the text does not
// start with one.
double ToNumber(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double value = platform::CStrtod(start, &end);
  // Text after the number is ignored: "12abc" gives 12, while "abc" leaves end at start and gives
  // 0.
  return end == start ? 0.0 : value;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// Brings a typed width or height into 0 to 32766. The result's text is set only when the field has
// to be rewritten; otherwise the typed text stays and only the value counts.
PPSize::Cleaned PPSize::CleanDimension(const std::string& text, bool pixelUnits) {
  Cleaned out;
  if (IsBlank(text)) {
    out.text = "0.0";
    out.value = 0;
  } else {
    out.value = ToNumber(text);
    if (out.value > 32766) {
      out.text = "32766.0";
      out.value = 32766;
    } else if (!(out.value >= 0)) {
      // Written as a negation so that a NaN, which fails every comparison, also ends up as 0 along
      // with the negative numbers.
      out.text = "0.0";
      out.value = 0;
    }
  }
  if (pixelUnits) {
    const long whole = static_cast<long>(out.value);
    // Pixel sizes are made even by going down one: 641 becomes 640, and a fraction is kept, so
    // 641.5 becomes 640.5. The bound keeps 1 from dropping to 0. No text is set for this step, so
    // the field itself is not rewritten here. The earlier limit of 32766 keeps the cast to long in
    // range.
    if (whole % 2 != 0 && out.value >= 2) out.value -= 1;
  }
  return out;
}

PPSize::Cleaned PPSize::CleanResolution(const std::string& text) {
  Cleaned out;
  out.value = IsBlank(text) ? 0 : ToNumber(text);
  // Zero, blank, negative and NaN input all rise to 0.01, so a resolution sent from here is never
  // zero.
  if (IsBlank(text) || !(out.value >= 0.01)) {
    out.text = "0.01";
    out.value = 0.01;
  } else if (out.value > 1000) {
    out.text = "1000.0";
    out.value = 1000;
  }
  return out;
}

PPSize::PPSize(QWidget* parent) : QVPropertyPage(kSizePage, QStringLiteral("Size"), parent) {
  // Width and height with their icons, the units beside them.
  width_ = MakeDimensionRow(this, "Width", 142, 6);
  height_ = MakeDimensionRow(this, "Height", 143, 30);
  units_ = MakeCombo(this, {"pixels", "inches", "feet", "mm", "cm", "meters"}, 146, 6, 80);
  lockCropRatio_ = kControls.Button(this, QStringLiteral("Lock Crop Ratio"), 146, 30, 124);
  MakeSeparator(this, 57);
  // Resolution.
  kControls.Label(this, "Resolution", 6, 65, 66);
  resolution_ = MakeNumberEdit(this, 72, 64, 66);
  pixelsPer_ = MakeCombo(this, {"pixels/inch", "pixels/ft", "pixels/mm", "pixels/cm", "pixels/meter"}, 146, 64, 124);
  // The two read-outs start where the longer caption ends in the page's font
  // (not before 104), the file size's ending before its lock button.
  QLabel* pixelCaption = kControls.Label(this, "Pixel Dimension:", 6, 88, 96);
  QLabel* fileCaption = kControls.Label(this, "File Size:", 6, 110, 96);
  const int captionWidth = std::max({96, pixelCaption->sizeHint().width(), fileCaption->sizeHint().width()});
  pixelCaption->resize(captionWidth, pixelCaption->height());
  fileCaption->resize(captionWidth, fileCaption->height());
  // With captions at the minimum width of 96 this gives 6 + 96 + 4 = 106, which leaves 62 pixels
  // for the file size before its lock button. A caption 120 wide moves the read-outs to 130 and
  // leaves 38.
  const int readoutX = std::max(104, 6 + captionWidth + 4);
  constexpr int kLockFileSizeX = 170;
  pixelDimension_ = kControls.Label(this, "", readoutX, 88, 270 - readoutX);
  fileSize_ = kControls.Label(this, "", readoutX, 110, kLockFileSizeX - 2 - readoutX);
  lockFileSize_ = kControls.Button(this, QStringLiteral("Lock File Size"), kLockFileSizeX, 108, 100);
  MakeSeparator(this, 133);
  kControls.Label(this, "Insert Direction", 6, 141, 96);
  insert_ = MakeCombo(this, {"From Left", "From Top", "From Right", "From Bottom"}, 104, 140, 110);
  settings_ = MakeCombo(this, {}, 6, 168, 264);
  hidden_ = kControls.Button(this, QString(), 220, 140, 22);
  hidden_->setVisible(false);
  hidden_->setEnabled(false);
  SetPanelIcon(lockFileSize_, 138);
  SetPanelIcon(lockCropRatio_, 138);

  // textChanged also fires when the program writes a different text, so SetDimensionTexts can set
  // edited_ as well. Width and height share this one flag.
  connect(width_, &QLineEdit::textChanged, this, [this] { edited_ = true; });
  connect(height_, &QLineEdit::textChanged, this, [this] { edited_ = true; });
  connect(width_, &QVEdit::focusLost, this, [this] { OnDimensionFocusLost(kWidth); });
  connect(height_, &QVEdit::focusLost, this, [this] { OnDimensionFocusLost(kHeight); });
  // Unlike textChanged above, textEdited fires only for the user's typing, so a resolution written
  // by the program is not sent back on focus loss.
  connect(resolution_, &QLineEdit::textEdited, this, [this] { resolutionEdited_ = true; });
  connect(resolution_, &QVEdit::focusLost, this, [this] { OnResolutionFocusLost(); });
  for (auto [combo, id] : {std::pair{units_, int{kUnits}}, std::pair{pixelsPer_, int{kPixelsPer}},
                           std::pair{insert_, int{kInsertDirection}}}) {
    // activated reports only the user's choices, so the Select methods do not loop back into the
    // handler. The id is copied into the lambda because it is a loop variable, gone by the time
    // the signal fires.
    connect(combo, &QComboBox::activated, this, [id = id](int index) {
      if (gUIHandler) gUIHandler->OnSizeValue(id, index, 0);
    });
  }
  connect(lockFileSize_, &QPushButton::clicked, this, [this] { OnLockClicked(kLockFileSize); });
  connect(lockCropRatio_, &QPushButton::clicked, this, [this] { OnLockClicked(kLockCropRatio); });
  WatchSettingCombo(settings_);
  edited_ = false;
}

// The combos are child widgets that the base class deletes after this body, so their selection can
// still be read here.
PPSize::~PPSize() {
  // Kept in the profile for whoever looks; nothing reads them back.
  WriteProfileInt(QStringLiteral("Insert Direction"), insert_->currentIndex());
  WriteProfileInt(QStringLiteral("Units"), units_->currentIndex());
  WriteProfileInt(QStringLiteral("Pixels Per"), pixelsPer_->currentIndex());
}

void PPSize::LoadSettingList() {
  FillSettingCombo(settings_, kSettingKindSize, gCameraApp ? &gCameraApp->settings.list[imaging::kSizeList] : nullptr);
}

void PPSize::RefreshPage() {
  if (gSize) {
    ShowFileSizeLock(gSize->IsFileSizeLocked());
    ShowCropRatioLock(gSize->IsCropRatioLocked());
  }
  for (QVEdit* edit : {width_, height_, resolution_}) {
    edit->SetInputType(QVEdit::kUnsignedDecimal);
    edit->SetLimits(999, 2);
  }
  const int32_t current = CurrentIndex();
  // Selects the entry only if the combo already holds it: index 3 needs entry 5, so at least six
  // entries. Otherwise the selection stays as it was.
  if (current >= 1 && current + 2 < settings_->count()) settings_->setCurrentIndex(current + 2);
  SetPanelIcon(hidden_, 255);
}

void PPSize::EnableControls(bool enable) {
  // Remembered so that ShowFileSizeLock, when it releases the lock on a disabled page, does not
  // enable width and height.
  enabled_ = enable;
  for (QWidget* w : std::initializer_list<QWidget*>{insert_, units_, pixelsPer_, settings_, lockFileSize_,
                                                    lockCropRatio_, resolution_})
    w->setEnabled(enable);
  width_->setEnabled(enable && !fileSizeLocked_);
  height_->setEnabled(enable && !fileSizeLocked_);
}

void PPSize::OnDimensionFocusLost(int id) {
  if (!edited_) return;
  QVEdit* edit = id == kWidth ? width_ : height_;
  const Cleaned cleaned = CleanDimension(edit->text().toStdString(), units_->currentIndex() == 0);
  if (cleaned.text) edit->setText(QString::fromStdString(*cleaned.text));
  if (gUIHandler) gUIHandler->OnSizeValue(id, 0, cleaned.value);
  // Cleared last because the setText above emits textChanged and sets the flag again, as would any
  // text the handler writes back during the call. Clearing it earlier would send the value again
  // at the next focus loss.
  edited_ = false;
}

void PPSize::OnResolutionFocusLost() {
  if (!resolutionEdited_) return;
  // Can be cleared first, since setText does not emit textEdited.
  resolutionEdited_ = false;
  const Cleaned cleaned = CleanResolution(resolution_->text().toStdString());
  if (cleaned.text) resolution_->setText(QString::fromStdString(*cleaned.text));
  if (gUIHandler) gUIHandler->OnSizeValue(kResolution, 0, cleaned.value);
}

void PPSize::OnLockClicked(int id) {
  bool& flag = id == kLockFileSize ? fileSizeLocked_ : cropRatioLocked_;
  // The page flips its own flag and icon before telling the handler, which gets only the id and no
  // state. The enabled state of width and height is not touched here; it follows in
  // ShowFileSizeLock or EnableControls.
  flag = !flag;
  SetPanelIcon(id == kLockFileSize ? lockFileSize_ : lockCropRatio_, flag ? 139 : 138);
  if (gUIHandler) gUIHandler->OnSizeValue(id, 0, 0);
}

void PPSize::WriteBoundTexts() {
  width_->setText(widthText_);
  height_->setText(heightText_);
  resolution_->setText(resolutionText_);
}

void PPSize::SetDimensionTexts(const QString& width, const QString& height) {
  widthText_ = width;
  heightText_ = height;
  // WriteBoundTexts writes all three fields, so the resolution's present text is fetched first;
  // without this an older stored text would replace what the field shows. SetResolutionText does
  // the same for width and height.
  resolutionText_ = resolution_->text();
  WriteBoundTexts();
}

void PPSize::SetResolutionText(const QString& text) {
  widthText_ = width_->text();
  heightText_ = height_->text();
  resolutionText_ = text;
  WriteBoundTexts();
}

void PPSize::SetPixelDimensionText(const QString& text) { pixelDimension_->setText(text); }
void PPSize::SetFileSizeText(const QString& text) { fileSize_->setText(text); }

void PPSize::ShowFileSizeLock(bool locked) {
  fileSizeLocked_ = locked;
  SetPanelIcon(lockFileSize_, locked ? 139 : 138);
  width_->setEnabled(!locked && enabled_);
  height_->setEnabled(!locked && enabled_);
}

void PPSize::ShowCropRatioLock(bool locked) {
  cropRatioLocked_ = locked;
  SetPanelIcon(lockCropRatio_, locked ? 139 : 138);
}

void PPSize::SelectUnitsEntry(int entry) {
  // An entry outside the list is ignored and the selection stays; passing -1 on to setCurrentIndex
  // would clear it.
  if (entry >= 0 && entry < units_->count()) units_->setCurrentIndex(entry);
}
void PPSize::SelectPixelsPerEntry(int entry) {
  if (entry >= 0 && entry < pixelsPer_->count()) pixelsPer_->setCurrentIndex(entry);
}
void PPSize::SelectInsertEntry(int entry) {
  if (entry >= 0 && entry < insert_->count()) insert_->setCurrentIndex(entry);
}
int PPSize::UnitsEntry() const { return units_->currentIndex(); }
int PPSize::PixelsPerEntry() const { return pixelsPer_->currentIndex(); }

// Maps a control id to its widget, with null for an id not listed; ControlText hands that null on
// to PageControlText as it is.
QWidget* PPSize::Control(int id) const {
  switch (id) {
    case kPixelsPer: return pixelsPer_;
    case kInsertDirection: return insert_;
    case kLockFileSize: return lockFileSize_;
    case kWidth: return width_;
    case kHeight: return height_;
    case kUnits: return units_;
    case kResolution: return resolution_;
    case kLockCropRatio: return lockCropRatio_;
    case kSettings: return settings_;
    case kPixelDimension: return pixelDimension_;
    case kFileSize: return fileSize_;
    default: return nullptr;
  }
}

QString PPSize::ControlText(int id) const { return PageControlText(Control(id)); }

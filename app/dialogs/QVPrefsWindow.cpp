/*
 * Lets the user edit the preferences held in gCameraSetting, with live preview in gView. Build()
 * creates and connects the controls, then Fill() loads the record into them and keeps the opening
 * values in opening_. Most edits stay in the controls and in members until accept() has checked
 * the numeric fields and writes the record. Colours, grid sizes, mask transparency, the pano flag
 * and the pano settings take effect at once, so reject() has to put them back from opening_. The
 * choosers and the pano dialog can be replaced through GetPrefsChoosers() and
 * PanoSettingsDialogSlot().
 */
#include "app/dialogs/QVPrefsWindow.h"

#include "app/dialogs/PanoSettingsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>
#include <map>

#include "app/panel/CustomControls.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/ModalRun.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVSetting.h"
#include "platform/Sound.h"
#include "view/QuorvelView.h"

// The last non-empty start folder given to ChooseFolder().
std::string gBrowseStartFolder;

// The up-down buddy of an edit: its position follows the edit's number
// (clamped into the range) and the arrows step it, writing the edit.
class SpinBuddy : public QWidget {
 public:
  // The position stays 0 until the edit's text first changes, even when 0 is outside the range.
  // Create the buddy before the edit is filled, so that the first setText() brings the two into
  // step.
  SpinBuddy(QLineEdit* edit, int lower, int upper, QWidget* parent) : QWidget(parent), edit_(edit) {
    lower_ = lower;
    upper_ = upper;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order puts the up arrow on top.
    for (int step : {1, -1}) {
      auto* arrow = new QToolButton(this);
      arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
      arrow->setFixedSize(16, 11);
      arrow->setAutoRepeat(true);
      layout->addWidget(arrow);
      connect(arrow, &QToolButton::clicked, this, [this, step] { SetPosition(position_ + step, true); });
    }
    // Text that is not a number leaves the position at its last value. With a range of 3 to 500,
    // "7" gives 7, "700" gives 500, and clearing the edit then keeps 500. The edit itself is not
    // rewritten here, so its text and the position can differ.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      bool ok = false;
      const int value = text.toInt(&ok);
      if (ok) position_ = std::clamp(value, lower_, upper_);
    });
  }
  int Position() const { return position_; }
  // Writing the edit fires textChanged, which sets the same position again. It ends there because
  // that handler never writes the edit. At the upper limit an up step is clamped back, so the
  // number stays.
  void SetPosition(int position, bool writeEdit) {
    position_ = std::clamp(position, lower_, upper_);
    if (writeEdit) edit_->setText(QString::number(position_));
  }

 private:
  QLineEdit* edit_;
  int lower_, upper_;
  int position_ = 0;
};

namespace {

// Setting colours keep their first component in the lowest byte, and the top byte is ignored.
ViewColor ToView(uint32_t c) {
  return ViewColor{static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>((c >> 8) & 0xFF),
                   static_cast<uint8_t>((c >> 16) & 0xFF)};
}
// QColor takes red first, so red is the low byte: 0x000000FF is pure red and 0x00800000 is a dark
// blue (0, 0, 128).
QColor ToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// The alpha of the chosen colour is dropped.
uint32_t FromQColor(const QColor& c) {
  return MakeSettingColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                          static_cast<uint8_t>(c.blue()));
}

// A range-checked field: its range, the value it is reset to and the message.
struct FieldRule {
  // The reset value must lie inside the range, or the corrected field would fail its next check.
  int lower, upper, reset;
  const char* message;
};
// Indexed by Field, so the entries must stay in the order of that enum. The upper limits also have
// to fit int16_t, because accept() narrows the numbers to that type.
constexpr FieldRule kRules[QVPrefsWindow::kFieldCount] = {
    {0, 9999, 1, "Start Number Range: 0-9999\n\nStart Number has been changed to: 1 "},
    {1, 9999, 1, "Increment Range: 1-9999\n\nIncrement has been changed to: 1 "},
    {1, 12, 2, "Suffix length range: 1-12\n\nSuffix length has been changed to: 2 "},
    {3, 500, 50, "Grid Width Range: 3-500\n\nGrid Width has been changed to: 50 "},
    {3, 500, 50, "Grid Height Range: 3-500\n\nGrid Height has been changed to: 50 "},
    {1, 9999, 100, "ISO Baseline Range: 1-9999\n\nISO Baseline has been changed to: 100 "},
    {1, 9999, 1, "Time Lapse Seconds must be greater than 0\n\nIt has been changed to: 1"},
    {1, 9999, 1, "Time Lapse Images must be greater than 0\n\nIt has been changed to: 1"},
};

// The record keys of the check boxes, in the dialog's order.
constexpr const char* kCheckKeys[] = {"AutoSaveScans",       "AutoSavePrescans",     "UseAutoSuffixes",
                                      "EmbedOrientation",    "AutoOpenRetrieves",    "AutoOpenPrescans",
                                      "PlaySoundAfterScans", "PlaySoundAfterPrescans", "TimeLapse",
                                      "EnablePanoMode",      "RotateCrop"};

// Maps a check box key to the record's member through a pointer to member, so Fill() and accept()
// can share one loop. A key added to kCheckKeys needs an entry here as well as a caption in
// Build().
bool* RecordFlag(QVCameraSetting& p, const std::string& key) {
  static const std::map<std::string, bool QVCameraSetting::*> fields{
      {"AutoSaveScans", &QVCameraSetting::AutoSaveScans},
      {"AutoSavePrescans", &QVCameraSetting::AutoSavePrescans},
      {"UseAutoSuffixes", &QVCameraSetting::UseAutoSuffixes},
      {"EmbedOrientation", &QVCameraSetting::EmbedOrientation},
      {"AutoOpenRetrieves", &QVCameraSetting::AutoOpenRetrieves},
      {"AutoOpenPrescans", &QVCameraSetting::AutoOpenPrescans},
      {"PlaySoundAfterScans", &QVCameraSetting::PlaySoundAfterScans},
      {"PlaySoundAfterPrescans", &QVCameraSetting::PlaySoundAfterPrescans},
      {"TimeLapse", &QVCameraSetting::TimeLapse},
      {"EnablePanoMode", &QVCameraSetting::EnablePanoMode},
      {"RotateCrop", &QVCameraSetting::RotateCrop}};
  // at() throws std::out_of_range for a key that is not in the map.
  return &(p.*fields.at(key));
}

QString FileNamePart(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).fileName();
}

// Qt returns an empty string when the user cancels, which becomes nullopt here.
std::optional<std::string> DefaultFolder(const QString& title, const std::string& start) {
  const QString dir = QFileDialog::getExistingDirectory(nullptr, title, QString::fromStdString(start),
                                                        QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

// Asks for an existing sound file or application, opening in the folder of the current one.
// Cancelling and a refused choice both give nullopt, so the caller keeps its old path.
std::optional<std::string> DefaultFile(bool sound, const std::string& current) {
  QFileDialog dialog(nullptr, QString(), QFileInfo(QString::fromStdString(current)).path(),
                     sound ? QStringLiteral("Sound Files (*.wav);;All Files (*)")
                           : QStringLiteral("Executable Files (*);;All Files (*)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (sound) dialog.setDefaultSuffix(QStringLiteral("wav"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().front();
  // The application is launched later by its path, without a shell.
  if (!sound && !QFileInfo(path).isExecutable()) return std::nullopt;
  return path.toStdString();
}

// QColorDialog reports a cancel as an invalid colour.
std::optional<QColor> DefaultColor(const QColor& initial) {
  const QColor c = QColorDialog::getColor(initial, nullptr);
  if (!c.isValid()) return std::nullopt;
  return c;
}

QColor kReadoutBlue(0, 0, 128);

// A folder edit takes no change that would put a line break or a double
// quote into its path (the preferences file could not give it back whole):
// the key or paste is refused with the short beep.
class KeptPathValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  // Invalid makes QLineEdit take the user's change back at once. Intermediate would let the
  // refused text stand in the edit.
  State validate(QString& input, int& /*position*/) const override {
    if (KeepsInQuotedLine(input.toStdString())) return Acceptable;
    platform::Beep(10, 0);
    return Invalid;
  }
};

// Whether a chooser's answer can be kept; a path that cannot is refused
// with a message naming it.
bool IsKeptPath(const std::string& path) {
  // Callers test this before they store the path, so after a refusal the former one stays in use.
  if (KeepsInQuotedLine(path)) return true;
  ShowMessageText(std::string(QVPrefsWindow::kPathRefusedText) + "\n\n" + path);
  return false;
}

}  // namespace

// One shared instance for the whole program. A chooser that is left unset falls back to the
// Default... function above.
PrefsChoosers& GetPrefsChoosers() {
  static PrefsChoosers choosers;
  return choosers;
}

// One shared slot. Build() asks it whether the Pano Settings button can be used, and
// RunPanoSettings() which dialog to open.
platform::PendingSeam<PanoSettingsDialogSeam>& PanoSettingsDialogSlot() {
  static platform::PendingSeam<PanoSettingsDialogSeam> seam;
  return seam;
}

// Returns true only with a non-empty folder in `path`. On a cancel `path` is cleared, while an
// empty answer leaves it as it was; both return false. A caller that wants to keep its old folder
// should therefore pass a separate string, as ChooseSaveFolder() does.
bool ChooseFolder(const QString& title, QWidget* /*owner*/, std::string& path, const std::string& start) {
  if (!start.empty()) gBrowseStartFolder = start;
  const auto& ask = GetPrefsChoosers().chooseFolder;
  // An empty start is passed on as empty; the remembered folder does not replace it.
  const std::string from = start.empty() ? std::string() : gBrowseStartFolder;
  const std::optional<std::string> chosen = ask ? ask(title, from) : DefaultFolder(title, from);
  if (!chosen) {
    path.clear();
    return false;
  }
  if (chosen->empty()) return false;
  path = *chosen;
  return true;
}

// Build() must run before Fill(), which writes to the widgets. It also makes the connections
// first, so the texts set by Fill() reach the folder strings, the spin positions and the grid
// sizes through the same handlers as typing does.
QVPrefsWindow::QVPrefsWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromLatin1(kCaption));
  setModal(true);
  Build();
  Fill();
}

// Finds the box by its object name, which Build() sets to the record key. The result is null for
// an unknown name, and Fill() and accept() use it without a test.
QCheckBox* QVPrefsWindow::Check(const char* key) const { return findChild<QCheckBox*>(QString::fromLatin1(key)); }

QPushButton* QVPrefsWindow::Button(const char* name) const {
  return findChild<QPushButton*>(QString::fromLatin1(name));
}

// Creates the controls and their connections without reading the record's values. Some widgets are
// reached later by object name and others through members, so both have to be set here. The order
// of creation matters where one control is attached to another, as with the spin buddies.
void QVPrefsWindow::Build() {
  auto* top = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  top->addLayout(columns);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left);
  columns->addLayout(right);

  std::map<std::string, QString> captions{{"AutoSaveScans", "Automatically retrieve scans"},
                                          {"AutoSavePrescans", "Automatically retrieve prescans"},
                                          {"UseAutoSuffixes", "Use auto naming"},
                                          {"EmbedOrientation", "Auto-rotate retrieved files"},
                                          {"AutoOpenRetrieves", "Automatically open retrieved files"},
                                          {"AutoOpenPrescans", "Automatically open prescans"},
                                          {"PlaySoundAfterScans", "Play sound when scan finishes"},
                                          {"PlaySoundAfterPrescans", "Play sound when prescan finishes"},
                                          {"TimeLapse", "Time Lapse"},
                                          {"EnablePanoMode", "Enable Pano Mode"},
                                          {"RotateCrop", "Rotate with Image"}};
  std::map<std::string, QCheckBox*> checks;
  for (const char* key : kCheckKeys) {
    auto* box = new QCheckBox(captions[key], this);
    box->setObjectName(QString::fromLatin1(key));
    checks[key] = box;
  }
  auto button = [this](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default. Without this, Enter could press a chooser button
    // instead of OK.
    b->setAutoDefault(false);
    return b;
  };
  // Makes one numeric edit, registers it in fields_ and has it checked when it loses the focus.
  // Each Field value needs one such call, because accept() walks the whole array.
  auto field = [this](Field f, int type, int limit) {
    auto* e = new QVEdit(this);
    e->SetInputType(type);
    e->SetLimits(limit, 0);
    e->setMaximumWidth(60);
    fields_[f] = e;
    // The field is captured by value because the connection outlives this call.
    connect(e, &QVEdit::focusLost, this, [this, f] { CheckField(f); });
    return e;
  };

  // Saving.
  auto* saving = new QGroupBox(QStringLiteral("Saving"), this);
  auto* sg = new QGridLayout(saving);
  sg->addWidget(checks["AutoSaveScans"], 0, 0, 1, 3);
  sg->addWidget(checks["AutoSavePrescans"], 1, 0, 1, 3);
  scanFolder_ = new QLineEdit(this);
  prescanFolder_ = new QLineEdit(this);
  for (QLineEdit* e : {scanFolder_, prescanFolder_}) {
    e->setMinimumWidth(220);
    // The edit is the validator's parent and so deletes it.
    e->setValidator(new KeptPathValidator(e));
  }
  sg->addWidget(new QLabel(QStringLiteral("Save scan folder:"), this), 2, 0);
  sg->addWidget(scanFolder_, 2, 1);
  QPushButton* scanBrowse = button(QStringLiteral("Scan Folder..."), "ScanFolder");
  sg->addWidget(scanBrowse, 2, 2);
  sg->addWidget(new QLabel(QStringLiteral("Save prescan folder:"), this), 3, 0);
  sg->addWidget(prescanFolder_, 3, 1);
  QPushButton* prescanBrowse = button(QStringLiteral("Prescan Folder..."), "PrescanFolder");
  sg->addWidget(prescanBrowse, 3, 2);
  // The strings follow each change of text, whether typed or set by code. ChooseSaveFolder() and
  // accept() read these strings and not the edits.
  connect(scanFolder_, &QLineEdit::textChanged, this, [this](const QString& t) { scanFolderText_ = t.toStdString(); });
  connect(prescanFolder_, &QLineEdit::textChanged, this,
          [this](const QString& t) { prescanFolderText_ = t.toStdString(); });
  connect(scanBrowse, &QPushButton::clicked, this, [this] { ChooseSaveFolder(true); });
  connect(prescanBrowse, &QPushButton::clicked, this, [this] { ChooseSaveFolder(false); });
  left->addWidget(saving);

  // Naming.
  auto* naming = new QGroupBox(QStringLiteral("Naming"), this);
  auto* ng = new QGridLayout(naming);
  ng->addWidget(checks["UseAutoSuffixes"], 0, 0, 1, 4);
  fileName_ = new QVEdit(this);
  fileName_->SetInputType(QVEdit::kText);
  fileName_->SetLimits(kMaxFileName, 0);
  auto* fileNameLabel = new QLabel(QStringLiteral("File &Name:"), this);
  // The buddy makes the label's Alt+N shortcut move the focus into the edit.
  fileNameLabel->setBuddy(fileName_);
  ng->addWidget(fileNameLabel, 1, 0);
  ng->addWidget(fileName_, 1, 1, 1, 3);
  ng->addWidget(new QLabel(QStringLiteral("Starting number:"), this), 2, 0);
  ng->addWidget(field(kStartNumber, QVEdit::kUnsigned, 5), 2, 1);
  ng->addWidget(new QLabel(QStringLiteral("Step by:"), this), 3, 0);
  ng->addWidget(field(kStep, QVEdit::kUnsigned, 5), 3, 1);
  ng->addWidget(new QLabel(QStringLiteral("Suffix length:"), this), 4, 0);
  ng->addWidget(field(kSuffixLength, QVEdit::kUnsigned, 2), 4, 1);
  // The edit has to exist by now, since the buddy connects to it. It is created by the field()
  // call just above.
  suffixSpin_ = new SpinBuddy(fields_[kSuffixLength], 0, 12, this);
  ng->addWidget(suffixSpin_, 4, 2);
  ng->addWidget(new QLabel(QStringLiteral("File description text:"), this), 5, 0);
  description_ = new QComboBox(this);
  // The index of the item is what the record stores, so changing the order would change the
  // meaning of saved values.
  description_->addItems({QStringLiteral("None"), QStringLiteral("Capture Notes"), QStringLiteral("File Name")});
  ng->addWidget(description_, 5, 1, 1, 3);
  left->addWidget(naming);

  // Opening and sounds.
  auto* opening = new QGroupBox(QStringLiteral("Opening and sounds"), this);
  auto* og = new QGridLayout(opening);
  og->addWidget(checks["EmbedOrientation"], 0, 0, 1, 2);
  auto* scanToRam = new QCheckBox(QStringLiteral("Automatically open Scan to RAM"), this);
  scanToRam->setObjectName(QStringLiteral("ScanToRam"));
  scanToRam->setEnabled(false);
  scanToRam->setVisible(false);
  og->addWidget(checks["AutoOpenRetrieves"], 1, 0, 1, 2);
  og->addWidget(checks["AutoOpenPrescans"], 2, 0, 1, 2);
  QPushButton* chooseApp = button(QStringLiteral("Choose &Application..."), "ChooseApplication");
  applicationName_ = new QLabel(QStringLiteral("Image Editor"), this);
  og->addWidget(chooseApp, 3, 0);
  og->addWidget(applicationName_, 3, 1);
  og->addWidget(checks["PlaySoundAfterScans"], 4, 0, 1, 2);
  og->addWidget(checks["PlaySoundAfterPrescans"], 5, 0, 1, 2);
  QPushButton* chooseSound = button(QStringLiteral("Choose &Sound..."), "ChooseSound");
  soundName_ = new QLabel(this);
  og->addWidget(chooseSound, 6, 0);
  og->addWidget(soundName_, 6, 1);
  for (QLabel* l : {applicationName_, soundName_}) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, kReadoutBlue);
    l->setPalette(pal);
  }
  connect(chooseApp, &QPushButton::clicked, this, [this] { ChooseFile(false); });
  connect(chooseSound, &QPushButton::clicked, this, [this] { ChooseFile(true); });
  left->addWidget(opening);

  // The view's appearance.
  auto swatchRow = [this, &button](QGridLayout* g, int row, int which, const QString& caption, const char* name) {
    auto* swatch = new QVColorStatic(this);
    swatch->setFixedSize(36, 18);
    swatch->setFrameShape(QFrame::Box);
    swatches_[which] = swatch;
    QPushButton* b = button(caption, name);
    g->addWidget(swatch, row, 0);
    g->addWidget(b, row, 1);
    connect(b, &QPushButton::clicked, this, [this, which] { ChooseColour(which); });
  };
  auto* mask = new QGroupBox(QStringLiteral("Crop Mask"), this);
  auto* mg = new QGridLayout(mask);
  swatchRow(mg, 0, 0, QStringLiteral("Color..."), "MaskColor");
  transparency_ = new QSlider(Qt::Horizontal, this);
  // Both ends count, so the slider has 257 positions and its largest value does not fit in a byte.
  transparency_->setRange(0, 256);
  transparencyLabel_ = new QLabel(this);
  mg->addWidget(transparencyLabel_, 1, 0);
  mg->addWidget(transparency_, 1, 1);
  connect(transparency_, &QSlider::valueChanged, this, [this](int value) {
    transparencyLabel_->setText(QStringLiteral("Transparency: %1").arg(value));
    // The view follows the slider at once when there is one. The record is not touched before
    // accept(), and reject() restores the view.
    if (gView) {
      gView->State().cropMaskTransparency = static_cast<uint16_t>(value);
      gView->viewport()->update();
    }
  });
  right->addWidget(mask);

  auto* grid = new QGroupBox(QStringLiteral("Grid"), this);
  auto* gg = new QGridLayout(grid);
  swatchRow(gg, 0, 1, QStringLiteral("Color..."), "GridColor");
  auto* widthLabel = new QLabel(QStringLiteral("&Width:"), this);
  auto* heightLabel = new QLabel(QStringLiteral("&Height:"), this);
  gg->addWidget(widthLabel, 1, 0);
  gg->addWidget(field(kGridWidth, QVEdit::kUnsigned, 4), 1, 1);
  // These limits repeat the grid entries in kRules and have to change with them.
  gridWidthSpin_ = new SpinBuddy(fields_[kGridWidth], 3, 500, this);
  gg->addWidget(gridWidthSpin_, 1, 2);
  gg->addWidget(heightLabel, 2, 0);
  gg->addWidget(field(kGridHeight, QVEdit::kUnsigned, 4), 2, 1);
  gridHeightSpin_ = new SpinBuddy(fields_[kGridHeight], 3, 500, this);
  gg->addWidget(gridHeightSpin_, 2, 2);
  widthLabel->setBuddy(fields_[kGridWidth]);
  heightLabel->setBuddy(fields_[kGridHeight]);
  // The spin follows the text first (its connection is older), then the view.
  connect(fields_[kGridWidth], &QLineEdit::textChanged, this, [this] { GridSizeChanged(true); });
  connect(fields_[kGridHeight], &QLineEdit::textChanged, this, [this] { GridSizeChanged(false); });
  right->addWidget(grid);

  auto* guides = new QGroupBox(QStringLiteral("Guides"), this);
  auto* gdg = new QGridLayout(guides);
  swatchRow(gdg, 0, 2, QStringLiteral("Color..."), "GuideColor");
  guidePattern_ = new QButtonGroup(this);
  // The button ids 0 to 3 are stored as GuidePatternID, so the captions' order is part of the
  // saved format.
  int id = 0;
  for (const char* caption : {"Solid", "Dashed", "Dotted", "Stippled"}) {
    auto* radio = new QRadioButton(QString::fromLatin1(caption), this);
    guidePattern_->addButton(radio, id);
    // Two buttons to a row below the swatch: ids 0 and 1 go to row 1, ids 2 and 3 to row 2.
    gdg->addWidget(radio, 1 + id / 2, id % 2);
    ++id;
  }
  right->addWidget(guides);

  // Exposure.
  auto* exposure = new QGroupBox(QStringLiteral("Exposure"), this);
  auto* eg = new QGridLayout(exposure);
  lineTime_ = new QComboBox(this);
  // Stored by index as LineTimeSync, so the order must stay.
  lineTime_->addItems({QStringLiteral("Exact"), QStringLiteral("60 Hz"), QStringLiteral("50 Hz")});
  eg->addWidget(new QLabel(QStringLiteral("Line time:"), this), 0, 0);
  eg->addWidget(lineTime_, 0, 1, 1, 2);
  isoStep_ = new QButtonGroup(this);
  auto* tenth = new QRadioButton(QStringLiteral("1/10 Stop"), this);
  auto* third = new QRadioButton(QStringLiteral("1/3 Stop"), this);
  // The ids are the values of ISOIncrement: 0 for tenths, 1 for thirds.
  isoStep_->addButton(tenth, 0);
  isoStep_->addButton(third, 1);
  eg->addWidget(tenth, 1, 0);
  eg->addWidget(third, 1, 1);
  eg->addWidget(new QLabel(QStringLiteral("Baseline ISO"), this), 2, 0);
  eg->addWidget(field(kBaselineIso, QVEdit::kUnsigned, 5), 2, 1);
  right->addWidget(exposure);

  // Time lapse, panoramas, crop.
  auto* more = new QGroupBox(QStringLiteral("Time lapse and panoramas"), this);
  auto* mog = new QGridLayout(more);
  mog->addWidget(checks["TimeLapse"], 0, 0, 1, 2);
  mog->addWidget(new QLabel(QStringLiteral("Seconds per image:"), this), 1, 0);
  mog->addWidget(field(kTimeLapseSeconds, QVEdit::kSigned, 4), 1, 1);
  mog->addWidget(new QLabel(QStringLiteral("Number of images:"), this), 2, 0);
  mog->addWidget(field(kTimeLapseImages, QVEdit::kSigned, 4), 2, 1);
  mog->addWidget(checks["EnablePanoMode"], 3, 0);
  QPushButton* panoSettings = button(QStringLiteral("Pano Settings"), "PanoSettings");
  mog->addWidget(panoSettings, 3, 1);
  mog->addWidget(checks["RotateCrop"], 4, 0, 1, 2);
  // The record's flag follows every click at once (Cancel puts it back).
  connect(checks["EnablePanoMode"], &QCheckBox::clicked, this, [](bool on) {
    // The signal is clicked, which setChecked() does not emit, so only the user's clicks come here
    // and not the loading in Fill().
    if (gCameraSetting) gCameraSetting->EnablePanoMode = on;
  });
  // Without an installed dialog the button stays enabled, because RunPanoSettings() then uses
  // EditPanoSettings(). The state is decided once, when the window is built.
  panoSettings->setEnabled(!PanoSettingsDialogSlot().IsInstalled() || PanoSettingsDialogSlot().Get().IsAvailable());
  connect(panoSettings, &QPushButton::clicked, this, [this] { RunPanoSettings(); });
  right->addWidget(more);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
  // A click on OK or Cancel leaves the focus where it is: OK runs every check
  // itself (and keeps the dialog open on a failure), Cancel checks nothing.
  for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) buttons->button(which)->setFocusPolicy(Qt::TabFocus);
  connect(buttons, &QDialogButtonBox::accepted, this, &QVPrefsWindow::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QVPrefsWindow::reject);
  top->addWidget(buttons);
}

// Loads the record into the controls and takes the snapshot that reject() restores. Without a
// record the controls keep the state Build() gave them.
void QVPrefsWindow::Fill() {
  if (!gCameraSetting) return;
  // Runs before the first read, so that the controls and the snapshot show the record as this call
  // leaves it.
  gCameraSetting->GatherFromSystem();
  QVCameraSetting& p = *gCameraSetting;
  for (const char* key : kCheckKeys) Check(key)->setChecked(*RecordFlag(p, key));
  // An empty folder leaves the edit, and the string that follows it, empty.
  if (!p.SaveScansFolder.empty()) scanFolder_->setText(QString::fromStdString(p.SaveScansFolder));
  if (!p.SavePrescansFolder.empty()) prescanFolder_->setText(QString::fromStdString(p.SavePrescansFolder));
  fileName_->setText(QString::fromStdString(p.AutoFileName).left(kMaxFileName));
  fields_[kStartNumber]->setText(QString::number(p.AutoFileSuffix));
  fields_[kStep]->setText(QString::number(p.AutoFileIncrement));
  fields_[kSuffixLength]->setText(QString::number(p.SuffixLength));
  fields_[kBaselineIso]->setText(QString::number(p.BaselineISO));
  fields_[kTimeLapseSeconds]->setText(QString::number(p.TimeLapseSeconds));
  fields_[kTimeLapseImages]->setText(QString::number(p.TimeLapseImages));
  // A stored index outside the list is moved to the nearest end: -1 shows item 0 and 7 shows item
  // 2.
  description_->setCurrentIndex(std::clamp<int>(p.FileDescriptionTextType, 0, 2));
  lineTime_->setCurrentIndex(std::clamp<int>(p.LineTimeSync, 0, 2));
  soundPath_ = p.SoundName;
  applicationPath_ = p.OpenWithApplicationName;
  // With no application stored, its label keeps the "Image Editor" text from Build().
  if (!soundPath_.empty()) soundName_->setText(FileNamePart(soundPath_));
  if (!applicationPath_.empty()) applicationName_->setText(FileNamePart(applicationPath_));

  // A negative stored value is replaced by a default: -1 gives 128, the middle of the slider, and
  // 50 for the grid sizes below. The snapshot takes the replaced value, so that is what Cancel
  // puts into the view.
  opening_.maskTransparency = static_cast<uint16_t>(p.MaskTransparency < 0 ? 128 : p.MaskTransparency);
  opening_.maskColor = maskColor_ = p.MaskColor;
  opening_.gridColor = gridColor_ = p.GridColor;
  opening_.guideColor = guideColor_ = p.GuideColor;
  opening_.gridWidth = gridWidth_ = static_cast<uint16_t>(p.GridWidth < 0 ? 50 : p.GridWidth);
  opening_.gridHeight = gridHeight_ = static_cast<uint16_t>(p.GridHeight < 0 ? 50 : p.GridHeight);
  opening_.enablePanoMode = p.EnablePanoMode;
  opening_.stageType = p.StageType;
  opening_.motorParams = p.MotorParams;
  swatches_[0]->SetBackgroundColor(ToQColor(maskColor_));
  swatches_[1]->SetBackgroundColor(ToQColor(gridColor_));
  swatches_[2]->SetBackgroundColor(ToQColor(guideColor_));
  // The slider's label is set even when the position does not move.
  transparency_->blockSignals(true);
  // With the signals blocked the valueChanged handler does not run, so loading the slider leaves
  // the view alone.
  transparency_->setValue(opening_.maskTransparency);
  transparency_->blockSignals(false);
  // Reads the position back from the slider, which limits it to its range: a stored 300 is shown
  // as 256.
  transparencyLabel_->setText(QStringLiteral("Transparency: %1").arg(transparency_->value()));
  // Setting the text runs the spin's handler and then GridSizeChanged(), which writes the size
  // member and the view. A stored 600 therefore becomes 500 in gridWidth_, while opening_ keeps
  // 600.
  fields_[kGridWidth]->setText(QString::number(gridWidth_));
  fields_[kGridHeight]->setText(QString::number(gridHeight_));
  // Every value other than 1 selects 1/10 Stop.
  isoStep_->button(p.ISOIncrement == 1 ? 1 : 0)->setChecked(true);
  // A pattern outside 1 to 3 is shown as Solid, id 0.
  const int pattern = p.GuidePatternID >= 1 && p.GuidePatternID <= 3 ? p.GuidePatternID : 0;
  guidePattern_->button(pattern)->setChecked(true);
}

// Checks one field against its rule; a bad value is replaced by the rule's reset value and
// reported. The result is false even though the field is now valid, so OK keeps the dialog open
// and the user sees the correction before pressing it again. A suffix length of 13, for example,
// becomes 2 and returns false.
bool QVPrefsWindow::CheckField(Field field) {
  if (checking_) return true;
  const FieldRule& rule = kRules[field];
  bool ok = false;
  const int value = fields_[field]->text().toInt(&ok);
  // An empty or non-numeric text leaves ok false and is treated like a number out of range.
  if (ok && value >= rule.lower && value <= rule.upper) return true;
  // The corrected value goes in before the message: the box takes the focus
  // from the edit, and its focus-out must not check again.
  checking_ = true;
  // The textChanged handlers run here as well, so the spin, and for the grid also the view, take
  // the corrected value.
  fields_[field]->setText(QString::number(rule.reset));
  ShowMessageText(rule.message);
  checking_ = false;
  return false;
}

// Carries a change of the grid text into the member and the view while the user types.
void QVPrefsWindow::GridSizeChanged(bool width) {
  SpinBuddy* spin = width ? gridWidthSpin_ : gridHeightSpin_;
  uint16_t& size = width ? gridWidth_ : gridHeight_;
  // The size comes from the spin and not from the text, so it is already clamped. Typing "700"
  // draws a grid of 500, and an emptied edit keeps the last size. The text itself is corrected
  // later by CheckField().
  size = static_cast<uint16_t>(spin->Position());
  if (!gView) return;
  (width ? gView->State().gridWidth : gView->State().gridHeight) = size;
  gView->viewport()->update();
}

// Browses for one of the two save folders, starting at the current one or, if that is empty, at
// the home folder.
void QVPrefsWindow::ChooseSaveFolder(bool scan) {
  const std::string& current = scan ? scanFolderText_ : prescanFolderText_;
  const std::string start = current.empty() ? QDir::homePath().toStdString() : current;
  std::string chosen;
  // A cancel, an empty answer or a path that cannot be kept leaves the edit alone. Setting the
  // text on success also updates the matching string through the edit's textChanged handler.
  if (!ChooseFolder(scan ? QStringLiteral("Choose Save Scan Folder.") : QStringLiteral("Choose Save Prescan Folder."),
                    this, chosen, start) ||
      chosen.empty() || !IsKeptPath(chosen)) {
    return;
  }
  (scan ? scanFolder_ : prescanFolder_)->setText(QString::fromStdString(chosen));
}

// Replaces the sound or application path only after every check has passed. The label shows just
// the last part, so /home/me/ding.wav reads ding.wav, while accept() saves the full path.
void QVPrefsWindow::ChooseFile(bool sound) {
  std::string& path = sound ? soundPath_ : applicationPath_;
  const auto& ask = GetPrefsChoosers().chooseFile;
  const std::optional<std::string> chosen = ask ? ask(sound, path) : DefaultFile(sound, path);
  if (!chosen || chosen->empty() || !IsKeptPath(*chosen)) return;
  path = *chosen;
  (sound ? soundName_ : applicationName_)->setText(FileNamePart(path));
}

// Keeps the new colour in the member for accept() and shows it in the swatch and the view at once.
// Cancelling the chooser changes nothing.
void QVPrefsWindow::ChooseColour(int which) {
  // The order must match the numbers given to swatchRow() in Build().
  uint32_t* colours[3] = {&maskColor_, &gridColor_, &guideColor_};
  const auto& ask = GetPrefsChoosers().chooseColor;
  const QColor initial = ToQColor(*colours[which]);
  const std::optional<QColor> chosen = ask ? ask(initial) : DefaultColor(initial);
  if (!chosen || !chosen->isValid()) return;
  *colours[which] = FromQColor(*chosen);
  swatches_[which]->SetBackgroundColor(ToQColor(*colours[which]));
  if (!gView) return;
  ViewState& v = gView->State();
  // Only the mask colour restarts the rendering; the grid and guide colours need no more than a
  // repaint. The new colour is set first, so the restart finds it.
  if (which == 0) {
    v.cropMaskColor = ToView(maskColor_);
    gView->RestartRendering();
  } else if (which == 1) {
    v.gridColor = ToView(gridColor_);
  } else {
    v.guideColor = ToView(guideColor_);
  }
  gView->viewport()->update();
}

// Runs the installed pano dialog, or EditPanoSettings() when there is none. Either way the record
// itself is the target, without waiting for OK. panoSettingsTaken_ remembers that this happened,
// so that reject() applies the old settings again after restoring them.
void QVPrefsWindow::RunPanoSettings() {
  if (!PanoSettingsDialogSlot().IsInstalled()) {
    if (gCameraSetting && EditPanoSettings(*gCameraSetting, this)) panoSettingsTaken_ = true;
    return;
  }
  const std::optional<PanoSettingsChoice> choice = PanoSettingsDialogSlot().Get().Run(parentWidget());
  // No choice leaves both the record and panoSettingsTaken_ as they were.
  if (!choice || !gCameraSetting) return;
  // Values in the dialog's order: a .. f, maximum, minimum, acceleration,
  // cruise rate; the record's: a .. f, acceleration, cruise rate, minimum,
  // maximum, centre (kept).
  const auto& v = choice->values;
  auto& m = gCameraSetting->MotorParams;
  // The first six values share their positions and the other four are moved: the maximum, v[6],
  // goes to m[9], and the acceleration, v[8], to m[6]. m[10], the centre, is not assigned and so
  // keeps its value.
  for (int i = 0; i < 6; ++i) m[i] = v[i];
  m[9] = v[6];
  m[8] = v[7];
  m[6] = v[8];
  m[7] = v[9];
  gCameraSetting->StageType = choice->stageType;
  panoSettingsTaken_ = true;
}

// Checks all fields before it writes anything, so a failed check leaves the record as it was and
// the dialog open. The loop stops at the first bad field, which gets the focus with its corrected
// text selected, and so at most one message appears for each OK.
void QVPrefsWindow::accept() {
  for (int f = 0; f < kFieldCount; ++f) {
    if (!CheckField(static_cast<Field>(f))) {
      fields_[f]->setFocus();
      fields_[f]->selectAll();
      return;
    }
  }
  if (gCameraSetting) {
    QVCameraSetting& p = *gCameraSetting;
    // This covers EnablePanoMode too, although its click handler has already written it.
    for (const char* key : kCheckKeys) *RecordFlag(p, key) = Check(key)->isChecked();
    p.SaveScansFolder = scanFolderText_;
    p.SavePrescansFolder = prescanFolderText_;
    p.SoundName = soundPath_;
    p.OpenWithApplicationName = applicationPath_;
    p.AutoFileName = fileName_->text().left(kMaxFileName).toStdString();
    // After the check the text lies between 1 and 12, where the spin's clamping changes nothing,
    // so the position equals the number shown.
    p.SuffixLength = static_cast<int16_t>(suffixSpin_->Position());
    // The conversion and the narrowing cannot fail at this point: CheckField() has accepted each
    // text as a number of at most 9999, and int16_t reaches 32767.
    auto number = [this](Field f) { return static_cast<int16_t>(fields_[f]->text().toInt()); };
    p.AutoFileSuffix = number(kStartNumber);
    p.AutoFileIncrement = number(kStep);
    p.BaselineISO = number(kBaselineIso);
    p.TimeLapseImages = number(kTimeLapseImages);
    p.TimeLapseSeconds = number(kTimeLapseSeconds);
    p.MaskTransparency = static_cast<int16_t>(transparency_->value());
    p.GridWidth = static_cast<int16_t>(gridWidth_);
    p.GridHeight = static_cast<int16_t>(gridHeight_);
    p.GridColor = gridColor_;
    p.MaskColor = maskColor_;
    p.GuideColor = guideColor_;
    p.FileDescriptionTextType = static_cast<int16_t>(description_->currentIndex());
    p.LineTimeSync = static_cast<int16_t>(lineTime_->currentIndex());
    p.ISOIncrement = static_cast<int16_t>(isoStep_->checkedId() == 0 ? 0 : 1);
    // checkedId() is -1 when no button is checked, which is stored as 0.
    p.GuidePatternID = static_cast<int16_t>(std::max(0, guidePattern_->checkedId()));
    // Must follow the assignments above, so that it works on the complete new record.
    p.ApplyToSystem();
  }
  QDialog::accept();
}

// Undoes what the dialog changed before OK. Escape and closing the window also end here through
// QDialog. The view and the record are restored separately, as either may be absent.
void QVPrefsWindow::reject() {
  if (gView) {
    ViewState& v = gView->State();
    // Compared before the assignments below overwrite the view's colour; afterwards the two would
    // be equal and the rendering would never restart.
    const bool maskChanged = !(v.cropMaskColor == ToView(opening_.maskColor));
    v.cropMaskTransparency = opening_.maskTransparency;
    v.cropMaskColor = ToView(opening_.maskColor);
    v.gridColor = ToView(opening_.gridColor);
    v.guideColor = ToView(opening_.guideColor);
    v.gridWidth = opening_.gridWidth;
    v.gridHeight = opening_.gridHeight;
    // Runs after the old colour is back, so the new rendering uses it.
    if (maskChanged) gView->RestartRendering();
    gView->viewport()->update();
  }
  // The pano check box and the pano settings write to the record before OK, so their values need
  // restoring. The other controls reach it only in accept().
  if (gCameraSetting) {
    QVCameraSetting& p = *gCameraSetting;
    p.EnablePanoMode = opening_.enablePanoMode;
    p.StageType = opening_.stageType;
    p.MotorParams = opening_.motorParams;
    // The turntable may have taken the stage the Pano settings chose.
    if (panoSettingsTaken_) ApplyPanoPreferences(p);
  }
  QDialog::reject();
}

// Returns once the dialog has closed, without telling whether OK or Cancel was chosen. After OK
// the new values are already in gCameraSetting.
void RunPreferencesDialog(QWidget* parent) {
  QVPrefsWindow dialog(parent);
  RunModal(dialog);
}

/*
 * Runs the Color page: typed filter and neutral values, the meter list, the setting combo and the
 * choice of ICC profile. An edit's value is read when it gains the focus and again when it loses
 * it, and a changed one goes to gUIHandler under the control's id; the model's answer comes back
 * through the Show methods. busy_ keeps that round trip from starting a second one. The profile
 * combo mirrors the ICCProfiles list of the preferences one place later, since entry 0 is "No
 * Profile", so both must grow and shrink together. Profile choices meet in ApplyProfileChoice,
 * which writes the preferences and redraws the view.
 */
#include "app/pages/ColorPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/pages/ColorProfiles.h"
#include "app/pages/PageIcons.h"
#include "app/pages/PageWidgets.h"
#include "app/panel/CustomControls.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVSetting.h"
#include "imaging/SamplePoints.h"
#include "platform/NumberText.h"
#include "view/QuorvelView.h"

namespace {

// Edit order: the filters red, green, blue, then the neutral values.
constexpr int kEditIds[6] = {PPColor::kFilterRed,  PPColor::kFilterGreen,  PPColor::kFilterBlue,
                             PPColor::kNeutralRed, PPColor::kNeutralGreen, PPColor::kNeutralBlue};

// Position of an edit in kEditIds, or -1 for another control's id. Callers that use the result as
// an array index must pass one of the six edit ids.
int EditIndex(int id) {
  for (int i = 0; i < 6; ++i)
    if (kEditIds[i] == id) return i;
  return -1;
}

bool IsFilter(int id) { return EditIndex(id) >= 0 && EditIndex(id) < 3; }

constexpr PageControls kControls{.labelHeight = 20, .buttonHeight = 22};

QString ToQString(const std::string& s) { return QString::fromStdString(s); }

// The view shows the picture through the profile the preferences now name.
void ReloadDisplayProfile() {
  // Without a view there is nothing to redraw; the preferences are already written and hold the
  // choice.
  if (!gView) return;
  gView->RestartRendering();
  gView->viewport()->update();
}

}  // namespace

// --- meter list --------------------------------------------------------------------------------

namespace {
// Rows of one fixed height, so that the list's height holds whole rows.
class FixedHeightRows final : public QStyledItemDelegate {
 public:
  FixedHeightRows(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
  // Keeps the width the style asks for and replaces the height alone.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
  }

 private:
  int height_;
};
}  // namespace

QVariant MeterListModel::data(const QModelIndex& index, int role) const {
  // rows_ is the row count announced to the view, which can differ from the sample points until
  // RefreshMeterList has run. The pointer is tested as well, because the view may ask for data at
  // any repaint.
  if (!index.isValid() || !gSamplePoints || index.row() >= rows_) return {};
  const int row = index.row();
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  // Column 0 carries the slot's icon and no text; columns 1 to 3 carry numbers and no icon.
  if (index.column() == 0) {
    if (role != Qt::DecorationRole) return {};
    return PageIcon(MeterIconOfSlot(gSamplePoints->ColorSlot(row)));
  }
  if (role != Qt::DisplayRole) return {};
  // 0x00BBGGRR: red in the lowest byte.
  const uint32_t colour = gSamplePoints->AverageColor8(row);
  // Column 1 shifts by 0 bits, column 2 by 8 and column 3 by 16. For 0x00204080 the row reads 128,
  // 64, 32.
  return QString::number((colour >> (8 * (index.column() - 1))) & 0xFF);
}

void MeterListModel::AppendRow() {
  beginInsertRows({}, rows_, rows_);
  ++rows_;
  endInsertRows();
}

// Which row goes does not matter for the contents: data() looks everything up by row number, so
// the rows left show the current points once Repaint has run.
void MeterListModel::RemoveFirstRow() {
  if (rows_ == 0) return;
  beginRemoveRows({}, 0, 0);
  --rows_;
  endRemoveRows();
}

// Covers all four columns of all rows, since the points behind existing rows can change while the
// count stays the same.
void MeterListModel::Repaint() {
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 3));
}

// --- typed values ------------------------------------------------------------------------------

std::string PPColor::Format(double value) {
  // One decimal place, so 12.34 becomes "12.3" and 5 becomes "5.0".
  char text[32];
  platform::CFormat(text, sizeof text, "%2.1f", value);
  return text;
}

// Sets out.text just when the edit has to be rewritten, that is for a blank text or a value out of
// range. With a maximum of 100, "150" gives 100 and the text "100.0", while "12.5" gives 12.5 and
// no text. The maximum comes before the minimum in the parameters.
PPColor::Reading PPColor::ReadText(const std::string& text, double maximum, double minimum) {
  Reading out;
  const size_t first = text.find_first_not_of(" \t");
  // A blank text returns here, ahead of the range check, so the limits are not applied to it.
  if (first == std::string::npos) {
    out.text = "0.0";
    return out;
  }
  // strtod in the C locale whatever the user's (the edits turn a typed ','
  // into '.'); a text that does not start with a number is 0.
  const char* start = text.c_str() + first;
  char* end = nullptr;
  const double value = platform::CStrtod(start, &end);
  // strtod leaves end at start when it found no number. The 0.0 taken then still passes through
  // the limits below.
  out.value = end == start ? 0.0 : value;
  if (out.value > maximum) {
    out.value = maximum;
    out.text = Format(maximum);
  } else if (out.value < minimum) {
    out.value = minimum;
    out.text = Format(minimum);
  }
  return out;
}

// --- the page ----------------------------------------------------------------------------------

PPColor::PPColor(QWidget* parent) : QVPropertyPage(kColorPage, QStringLiteral("Color"), parent) {
  // Column labels in their channel's colour.
  static const char* const kNames[3] = {"Red", "Green", "Blue"};
  static const QColor kColours[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
  constexpr int kColumnX[3] = {58, 116, 174};
  constexpr int kColumnW = 54;
  for (int c = 0; c < 3; ++c) {
    labels_[c] = kControls.Label(this, QString::fromLatin1(kNames[c]), kColumnX[c], 2, kColumnW, Qt::AlignHCenter);
    QPalette pal = labels_[c]->palette();
    pal.setColor(QPalette::WindowText, kColours[c]);
    labels_[c]->setPalette(pal);
  }
  kControls.Label(this, QStringLiteral("Filter"), 4, 22, 52);
  kControls.Label(this, QStringLiteral("Neutral"), 4, 46, 52);
  kControls.Label(this, QStringLiteral("Adjust"), 4, 70, 52);
  for (int c = 0; c < 3; ++c) {
    // The same loop body fills both rows; the address of the array tells which one is being built
    // and so its height on the page.
    for (auto* row : {&filters_, &neutrals_}) {
      auto* edit = new QVEdit(this);
      edit->setGeometry(kColumnX[c], row == &filters_ ? 22 : 46, kColumnW, 20);
      edit->setAlignment(Qt::AlignRight);
      (*row)[static_cast<size_t>(c)] = edit;
    }
    adjust_[c] = kControls.Label(this, QString(), kColumnX[c], 70, kColumnW, Qt::AlignRight);
    adjust_[c]->setFrameShape(QFrame::StyledPanel);
    adjust_[c]->setFrameShadow(QFrame::Sunken);
  }
  clear_ = kControls.Button(this, "Clear", 232, 21, 40);
  autoBalance_ = kControls.Button(this, "Auto Balance", 4, 94, 86);
  revert_ = kControls.Button(this, "Revert", 94, 94, 60);
  clearMeter_ = kControls.Button(this, "Clear Meter", 158, 94, 80);

  // The meter list: no header, four right-aligned columns, the slot icons.
  meterList_ = new QTreeView(this);
  meterList_->setModel(&meter_);
  meterList_->setHeaderHidden(true);
  meterList_->setRootIsDecorated(false);
  meterList_->setUniformRowHeights(true);
  meterList_->setSelectionMode(QAbstractItemView::NoSelection);
  meterList_->setFocusPolicy(Qt::NoFocus);
  meterList_->setIconSize(QSize(16, 16));
  // Whole rows only: every row is as high as the icon or the text needs, and
  // the list is as many of them high as fit between the buttons above and
  // the setting combo below (it scrolls by rows).
  const int rowHeight = std::max(16, meterList_->fontMetrics().height()) + 2;
  meterList_->setItemDelegate(new FixedHeightRows(rowHeight, meterList_));
  constexpr int kMeterTop = 120, kMeterRoom = 31;
  const int frame = 2 * meterList_->frameWidth();
  // With a text height of 16 and a frame width of 1, rowHeight is 18 and frame is 2, so (31 - 2) /
  // 18 gives 1 row and a list 20 pixels high. The lower bound of 1 keeps a row visible when a
  // large font makes rows taller than the room.
  const int rows = std::max(1, (kMeterRoom - frame) / rowHeight);
  meterList_->setGeometry(4, kMeterTop, 268, frame + rows * rowHeight);
  constexpr int kWidths[4] = {18, 55, 55, 55};
  // Otherwise the header would widen the last column to the list's edge and override its width.
  meterList_->header()->setStretchLastSection(false);
  for (int c = 0; c < 4; ++c) meterList_->setColumnWidth(c, kWidths[c]);
  {
    QPalette pal = meterList_->palette();
    // Gives the list the colour of the buttons in place of the usual white of an item view.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    meterList_->setPalette(pal);
  }

  settings_ = new QComboBox(this);
  settings_->setGeometry(4, 153, 222, 22);
  newSetting_ = kControls.Button(this, "+", 230, 153, 20);
  deleteSetting_ = kControls.Button(this, "-", 252, 153, 20);
  profiles_ = new QComboBox(this);
  profiles_->addItem(QStringLiteral("No Profile"));
  profiles_->setGeometry(4, 177, 200, 22);
  embedBox_ = new QCheckBox(this);
  embedBox_->setGeometry(208, 179, 18, 18);
  embedBox_->setToolTip(QStringLiteral("Embed the profile"));
  addProfile_ = kControls.Button(this, "+", 230, 177, 20);
  removeProfile_ = kControls.Button(this, "-", 252, 177, 20);
  // The combo starts on "No Profile", which cannot be removed.
  removeProfile_->setEnabled(false);
  embedBox_->setChecked(embed_);

  for (int id : kEditIds) {
    QVEdit* edit = EditOf(id);
    connect(edit, &QVEdit::focusGained, this, [this, id] { OnEditFocusIn(id); });
    connect(edit, &QVEdit::focusLost, this, [this, id] { OnEditFocusLost(id); });
  }
  for (auto [button, id] : {std::pair{autoBalance_, int{kAutoBalance}}, std::pair{revert_, int{kRevert}},
                            std::pair{clearMeter_, int{kClearMeter}}, std::pair{clear_, int{kClear}}}) {
    // These buttons carry no value of their own, so the handler gets 0 and goes by the id. It is
    // looked up at each click, as gUIHandler may be null.
    connect(button, &QPushButton::clicked, this, [id = id] {
      if (gUIHandler) gUIHandler->OnPageValue(id, 0);
    });
  }
  WatchSettingCombo(settings_);
  connect(newSetting_, &QPushButton::clicked, this, [this] { NewSettingFromState(); });
  connect(deleteSetting_, &QPushButton::clicked, this, [this] { DeleteCurrentSetting(); });
  // activated comes from the user's choice and not from setCurrentIndex, so code that moves the
  // combo itself has to set selection_ too. The same holds for clicked and setChecked on the embed
  // box.
  connect(profiles_, &QComboBox::activated, this, [this](int entry) { OnProfileComboChanged(entry); });
  connect(addProfile_, &QPushButton::clicked, this, [this] { OnAddProfile(); });
  connect(removeProfile_, &QPushButton::clicked, this, [this] { OnRemoveProfile(); });
  connect(embedBox_, &QCheckBox::clicked, this, [this](bool checked) { OnEmbedClicked(checked); });

  // The page's dialog is set up: Auto Balance may be enabled.
  autoBalanceFlag_ = true;
}

// Indices 0 to 2 are the filters and 3 to 5 the neutrals, so index 4 is neutrals_[1]. Another id
// gives nullptr, which Control relies on to go on to its switch.
QVEdit* PPColor::EditOf(int id) const {
  const int i = EditIndex(id);
  if (i < 0) return nullptr;
  return i < 3 ? filters_[static_cast<size_t>(i)] : neutrals_[static_cast<size_t>(i - 3)];
}

void PPColor::LoadSettingList() {
  FillSettingCombo(settings_, kSettingKindExposure,
                   gCameraApp ? &gCameraApp->settings.list[imaging::kExposureList] : nullptr);
}

// After the base class has filled the combo, selects the current setting and puts the profile
// choice back to "No Profile". The preferences are not written here, so a stored profile choice
// stays as it was.
void PPColor::FillSettingCombo(QComboBox* combo, SettingKind kind, SettingsArray* list) {
  QVPropertyPage::FillSettingCombo(combo, kind, list);
  const int32_t current = CurrentIndex();
  // A setting's entry lies two places after its index: index 1 is entry 3, and needs at least four
  // entries. A smaller index, or one past the end, leaves the selection alone.
  if (current >= 1 && current + 2 < settings_->count()) settings_->setCurrentIndex(current + 2);
  selection_ = 0;
  profiles_->setCurrentIndex(0);
  filters_[0]->selectAll();
}

// Filters may be negative and so accept a sign; neutral values do not.
void PPColor::RefreshPage() {
  for (QVEdit* edit : filters_) {
    edit->SetInputType(QVEdit::kSignedDecimal);
    edit->SetLimits(999, 2);
  }
  for (QVEdit* edit : neutrals_) {
    edit->SetInputType(QVEdit::kUnsignedDecimal);
    edit->SetLimits(999, 2);
  }
  const int32_t current = CurrentIndex();
  if (current >= 1 && current + 2 < settings_->count()) settings_->setCurrentIndex(current + 2);
}

void PPColor::EnableControls(bool enable) {
  for (int id : kEditIds) EditOf(id)->setEnabled(enable);
  for (QWidget* w : std::initializer_list<QWidget*>{settings_, clear_, clearMeter_, revert_, profiles_})
    w->setEnabled(enable);
  // Enabling the page is not enough for this button: the last EnableAutoBalance must have allowed
  // it too.
  autoBalance_->setEnabled(enable && autoBalanceFlag_);
}

// --- typed values ------------------------------------------------------------------------------

double PPColor::ReadEdit(QVEdit* edit, double maximum, double minimum) {
  // Saved and restored, not simply cleared, because HandOn calls this with busy_ already set and
  // still needs it set afterwards.
  const bool wasBusy = busy_;
  busy_ = true;
  const Reading r = ReadText(edit->text().toStdString(), maximum, minimum);
  if (r.text) edit->setText(ToQString(*r.text));
  edit->selectAll();
  busy_ = wasBusy;
  return r.value;
}

void PPColor::OnEditFocusIn(int id) {
  const bool filter = IsFilter(id);
  // Remembered so that OnEditFocusLost can tell an edited value from one merely visited.
  focusValue_[static_cast<size_t>(EditIndex(id))] =
      ReadEdit(EditOf(id), filter ? kFilterMax : kNeutralMax, filter ? kFilterMin : kNeutralMin);
}

void PPColor::OnEditFocusLost(int id) {
  const bool filter = IsFilter(id);
  const double maximum = filter ? kFilterMax : kNeutralMax, minimum = filter ? kFilterMin : kNeutralMin;
  QVEdit* edit = EditOf(id);
  const double value = ReadEdit(edit, maximum, minimum);
  // The text first: the model's read-out, when a value is handed on, has the
  // last word (it may hold the value within its own combined limits).
  edit->setText(ToQString(Format(value)));
  // The comparison uses the value as typed, but HandOn reads the edit again and so passes on the
  // rounded text. Within the limits, typing 12.34 over 12.3 counts as a change, and 12.3 is handed
  // on.
  if (value != focusValue_[static_cast<size_t>(EditIndex(id))]) HandOn(id, maximum, minimum);
}

void PPColor::HandOn(int id, double maximum, double minimum) {
  // busy_ stops a nested call, as when the handler's work makes another edit lose the focus while
  // a value is still being handed on.
  if (!gCameraApp || busy_) return;
  busy_ = true;
  const double value = ReadEdit(EditOf(id), maximum, minimum);
  if (gUIHandler) gUIHandler->OnPageValue(id, value);
  busy_ = false;
}

// --- read-outs ---------------------------------------------------------------------------------

void PPColor::ShowNeutralValues(double red, double green, double blue) {
  const double v[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) neutrals_[static_cast<size_t>(c)]->setText(ToQString(Format(v[c])));
  WriteEmbedCheck();
}

void PPColor::ShowFilterValues(double red, double green, double blue) {
  const double v[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) filters_[static_cast<size_t>(c)]->setText(ToQString(Format(v[c])));
  WriteEmbedCheck();
}

void PPColor::ShowAdjustValues(double red, double green, double blue) {
  const double v[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) adjust_[static_cast<size_t>(c)]->setText(ToQString(Format(v[c])));
}

void PPColor::RefreshMeterList() {
  // Without sample points the count is 0 and the list is emptied. The rows are brought to the
  // count first, so that the repaint covers exactly the rows that exist.
  const int count = gSamplePoints ? gSamplePoints->Count() : 0;
  while (meter_.rowCount() < count) meter_.AppendRow();
  while (meter_.rowCount() > count) meter_.RemoveFirstRow();
  meter_.Repaint();
}

void PPColor::EnableAutoBalance(bool enabled) {
  // Kept so that a later EnableControls(true) does not enable the button against this answer.
  autoBalanceFlag_ = enabled;
  autoBalance_->setEnabled(enabled);
}
void PPColor::EnableRevert(bool enabled) { revert_->setEnabled(enabled); }
void PPColor::EnableClearMeter(bool enabled) { clearMeter_->setEnabled(enabled); }

// --- the profile choice ------------------------------------------------------------------------

void PPColor::WriteEmbedCheck() {
  embedBox_->setChecked(embed_);
  // Entry 0 has no profile that could be embedded.
  embedBox_->setEnabled(selection_ != 0);
}

// Returns true when the file was refused. It has then shown the message and moved the choice back
// to "No Profile", but the entry stays in the combo and in the preferences list.
bool PPColor::RefuseUnusableProfile(const std::string& path) {
  const ProfileFileProblem problem = CheckProfileFile(path);
  if (problem == ProfileFileProblem::kNone) return false;
  ShowMessageText(ChosenProfileUnusableMessage(path, problem));
  selection_ = 0;
  profiles_->setCurrentIndex(0);
  removeProfile_->setEnabled(false);
  embed_ = false;
  WriteEmbedCheck();
  return true;
}

// Stores the choice in the preferences and redraws the view. Embedding and showing go together:
// with embed_ off the profile's name is cleared as well, although its entry stays selected. Entry
// 2 stands for ICCProfiles[1].
void PPColor::ApplyProfileChoice() {
  if (gCameraSetting) {
    QVCameraSetting& prefs = *gCameraSetting;
    const bool listed = selection_ > 0 && static_cast<size_t>(selection_) <= prefs.ICCProfiles.size();
    // A profile that cannot be used is neither embedded nor shown through.
    if (listed && embed_ && !RefuseUnusableProfile(prefs.ICCProfiles[static_cast<size_t>(selection_ - 1)])) {
      prefs.ICCProfileName = prefs.ICCProfiles[static_cast<size_t>(selection_ - 1)];
      prefs.EmbedICCProfile = true;
    } else {
      prefs.EmbedICCProfile = false;
      prefs.ICCProfileName.clear();
    }
  }
  // Reads selection_ afresh, since a refusal above may have set it to 0.
  embedBox_->setEnabled(selection_ != 0);
  ReloadDisplayProfile();
}

void PPColor::OnProfileComboChanged(int entry) {
  selection_ = static_cast<int16_t>(entry);
  if (selection_ >= 0) {
    // Choosing a profile turns embedding on, and choosing "No Profile" turns it off; the user can
    // still untick the box afterwards.
    embed_ = selection_ != 0;
    embedBox_->setChecked(embed_);
    ApplyProfileChoice();
  }
  // Comes after ApplyProfileChoice, which may have put the choice back to 0.
  removeProfile_->setEnabled(selection_ > 0);
}

void PPColor::OnAddProfile() {
  const std::optional<std::string> path = ChooseProfileFile();
  if (!path || path->empty()) return;
  // A path the preferences file could not give back whole never joins the
  // list.
  if (!KeepsInQuotedLine(*path)) {
    ShowMessageText(std::string(kProfilePathRefusedText) + "\n\n" + *path);
    return;
  }
  // A file the display and the written images could not use never joins
  // the list.
  if (const ProfileFileProblem problem = CheckProfileFile(*path); problem != ProfileFileProblem::kNone) {
    ShowMessageText(UnusableProfileFileText(problem));
    return;
  }
  // The path goes to the end of the list and its title to the end of the combo, which keeps them
  // one place apart. With two profiles listed, the new one is ICCProfiles[2] and entry 3.
  if (gCameraSetting) {
    gCameraSetting->ICCProfileName = *path;
    gCameraSetting->ICCProfiles.push_back(*path);
    gCameraSetting->EmbedICCProfile = true;
  }
  profiles_->addItem(ToQString(ProfileTitle(*path)));
  profiles_->setCurrentIndex(profiles_->count() - 1);
  selection_ = static_cast<int16_t>(profiles_->count() - 1);
  embed_ = true;
  embedBox_->setChecked(true);
  removeProfile_->setEnabled(true);
  ApplyProfileChoice();
}

void PPColor::OnRemoveProfile() {
  if (selection_ > 0) {
    // The combo entry and the list element go while selection_ still names them; resetting it
    // first would lose the position. Entry 2 erases the element at begin() + 1.
    profiles_->removeItem(selection_);
    if (gCameraSetting && static_cast<size_t>(selection_) <= gCameraSetting->ICCProfiles.size())
      gCameraSetting->ICCProfiles.erase(gCameraSetting->ICCProfiles.begin() + (selection_ - 1));
  }
  selection_ = 0;
  profiles_->setCurrentIndex(0);
  removeProfile_->setEnabled(false);
  // With selection_ at 0 this clears the profile name and the embed switch in the preferences and
  // redraws the view without the removed profile.
  ApplyProfileChoice();
}

void PPColor::OnEmbedClicked(bool checked) {
  embed_ = checked;
  ApplyProfileChoice();
}

// Appends to the entries already there, so a refill needs ClearProfileEntries first or each title
// appears twice.
void PPColor::FillProfileCombo() {
  if (gCameraSetting) {
    for (const std::string& path : gCameraSetting->ICCProfiles) profiles_->addItem(ToQString(ProfileTitle(path)));
    // Clamped before the cast, because a larger number would wrap into a valid-looking entry:
    // 70000 would become 4464. SelectProfile turns what is out of range into entry 0.
    SelectProfile(static_cast<int16_t>(std::clamp<int32_t>(gCameraSetting->CurrentICCProfileIndex, -1, 32767)));
  }
}

// Empties the combo down to "No Profile" and leaves the preferences list untouched.
void PPColor::ClearProfileEntries() {
  while (profiles_->count() > 1) profiles_->removeItem(profiles_->count() - 1);
  selection_ = 0;
  profiles_->setCurrentIndex(0);
  removeProfile_->setEnabled(false);
}

void PPColor::SelectProfile(int16_t entry) {
  // An index the preferences hold for a list that has since shrunk.
  if (entry < 0 || entry >= profiles_->count()) entry = 0;
  // Moves the choice without applying it: the preferences, embed_ and the view stay as they are.
  selection_ = entry;
  profiles_->setCurrentIndex(entry);
  removeProfile_->setEnabled(entry != 0);
}

// --- controls ----------------------------------------------------------------------------------

QWidget* PPColor::Control(int id) const {
  // The six edits are found through EditOf, so the switch lists the remaining controls. An unknown
  // id gives nullptr.
  if (QVEdit* edit = EditOf(id)) return edit;
  switch (id) {
    case kAdjustRed: return adjust_[0];
    case kAdjustGreen: return adjust_[1];
    case kAdjustBlue: return adjust_[2];
    case kLabelRed: return labels_[0];
    case kLabelGreen: return labels_[1];
    case kLabelBlue: return labels_[2];
    case kClear: return clear_;
    case kAutoBalance: return autoBalance_;
    case kRevert: return revert_;
    case kClearMeter: return clearMeter_;
    case kMeterList: return meterList_;
    case kSettings: return settings_;
    case kProfileCombo: return profiles_;
    case kEmbed: return embedBox_;
    case kAddProfile: return addProfile_;
    case kRemoveProfile: return removeProfile_;
    case kNewSetting: return newSetting_;
    case kDeleteSetting: return deleteSetting_;
    default: return nullptr;
  }
}

QString PPColor::ControlText(int id) const { return PageControlText(Control(id)); }

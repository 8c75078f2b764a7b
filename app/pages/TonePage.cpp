/*
 * Builds the tone page's widgets and turns clicks into calls on the shared gCurveEditor. The
 * curve's state, such as the handle count, negative and the 16-bit choice, is read back from that
 * editor at each click, while the page itself remembers just the edit mode in mode_. Filling the
 * settings combo also puts the edit mode back to both directions. Clicks that need the editor do
 * nothing to the curve while gCurveEditor is null.
 */
#include "app/pages/TonePage.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/pages/PageIcons.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "imaging/QVCurveEditor.h"
#include "view/TonePalette.h"

namespace {

QPushButton* MakeIconButton(QWidget* parent, int icon, int x, int y) {
  auto* button = new QPushButton(parent);
  button->setGeometry(x, y, 26, 22);
  SetPageIcon(button, icon);
  return button;
}

}  // namespace

PPTone::PPTone(QWidget* parent) : QVPropertyPage(kTonePage, QStringLiteral("Tone"), parent) {
  palette_ = new TonePalette(this);
  palette_->setGeometry(5, 5, 236, 142);

  // The shift pair and the scale pair, each under its caption picture.
  auto* shiftCaption = new QLabel(this);
  shiftCaption->setGeometry(251, 6, 16, 16);
  SetPageIcon(shiftCaption, 163);
  shiftLeft_ = MakeIconButton(this, 144, 246, 24);
  shiftRight_ = MakeIconButton(this, 145, 246, 48);
  auto* scaleCaption = new QLabel(this);
  scaleCaption->setGeometry(251, 78, 16, 16);
  SetPageIcon(scaleCaption, 164);
  scaleDown_ = MakeIconButton(this, 144, 246, 96);
  scaleUp_ = MakeIconButton(this, 145, 246, 120);

  handleCount_ = MakeIconButton(this, 153, 5, 151);
  negative_ = MakeIconButton(this, 237, 33, 151);
  sixteenBit_ = MakeIconButton(this, 239, 61, 151);
  modeHorizontal_ = MakeIconButton(this, 211, 111, 151);
  modeVertical_ = MakeIconButton(this, 212, 139, 151);
  modeBoth_ = MakeIconButton(this, 213, 167, 151);
  // Checkable but in no exclusive group: Qt toggles the clicked button by itself, and
  // OnModeClicked then sets all three so that exactly one stays pressed.
  for (QPushButton* b : {modeHorizontal_, modeVertical_, modeBoth_}) b->setCheckable(true);
  shiftLeft_->setToolTip(QStringLiteral("Shift the curve left"));
  shiftRight_->setToolTip(QStringLiteral("Shift the curve right"));
  scaleDown_->setToolTip(QStringLiteral("Scale the curve down"));
  scaleUp_->setToolTip(QStringLiteral("Scale the curve up"));
  handleCount_->setToolTip(QStringLiteral("5 or 7 handles"));
  negative_->setToolTip(QStringLiteral("Negative"));
  sixteenBit_->setToolTip(QStringLiteral("16-bit curve"));
  modeHorizontal_->setToolTip(QStringLiteral("lr"));
  modeVertical_->setToolTip(QStringLiteral("ud"));
  modeBoth_->setToolTip(QStringLiteral("all"));
  settings_ = new QComboBox(this);
  settings_->setGeometry(5, 176, 266, 22);

  // Makes a click handler from an editor method. The handler looks up gCurveEditor when clicked,
  // not when connected, so the page can be built before an editor exists.
  const auto onEditor = [](void (QVCurveEditor::*op)()) {
    return [op] {
      if (gCurveEditor) (gCurveEditor->*op)();
    };
  };
  connect(shiftLeft_, &QPushButton::clicked, this, onEditor(&QVCurveEditor::ShiftLeft));
  connect(shiftRight_, &QPushButton::clicked, this, onEditor(&QVCurveEditor::ShiftRight));
  connect(scaleDown_, &QPushButton::clicked, this, onEditor(&QVCurveEditor::ScaleDown));
  connect(scaleUp_, &QPushButton::clicked, this, onEditor(&QVCurveEditor::ScaleUp));
  connect(handleCount_, &QPushButton::clicked, this, [] {
    if (!gCurveEditor) return;
    // Any count other than 5 takes the reducing branch.
    if (gCurveEditor->GetHandleCount() == 5) {
      gCurveEditor->ExpandToSevenHandles();
    } else {
      gCurveEditor->ReduceToFiveHandles();
    }
  });
  connect(negative_, &QPushButton::clicked, this, [this] { OnNegativeClicked(); });
  connect(sixteenBit_, &QPushButton::clicked, this, [] {
    if (!gCurveEditor) return;
    gCurveEditor->SetUse16BitCurve(!gCurveEditor->IsUse16BitCurve());
    if (gUIHandler) gUIHandler->ShowCurveOptionState(gCurveEditor->IsUse16BitCurve());
  });
  // The int{} casts give the three pairs one common type, which the braced list needs in order to
  // be deduced.
  for (auto [button, id] : {std::pair{modeHorizontal_, int{kModeHorizontal}},
                            std::pair{modeVertical_, int{kModeVertical}}, std::pair{modeBoth_, int{kModeBoth}}})
    connect(button, &QPushButton::clicked, this, [this, id = id] { OnModeClicked(id); });
  WatchSettingCombo(settings_);
  // setChecked does not emit clicked, so this matches the button to mode_'s initial value without
  // calling the editor.
  modeBoth_->setChecked(true);
}

// Only the plot receives this pointer; the buttons keep acting on gCurveEditor.
void PPTone::AttachEditor(QVCurveEditor* editor) { palette_->SetEditor(editor); }

void PPTone::LoadSettingList() {
  FillSettingCombo(settings_, kSettingKindCurve, gCameraApp ? &gCameraApp->settings.list[imaging::kCurveList] : nullptr);
}

void PPTone::FillSettingCombo(QComboBox* combo, SettingKind kind, SettingsArray* list) {
  QVPropertyPage::FillSettingCombo(combo, kind, list);
  const int32_t current = CurrentIndex();
  // List index n is shown at combo row n + 2, so index 1 selects row 3 and needs at least four
  // rows. For an index below 1, or a row past the end, the selection stays as the base class left
  // it.
  if (current >= 1 && current + 2 < settings_->count()) settings_->setCurrentIndex(current + 2);
  // "all": the button set and every move allowed.
  mode_ = kModeHorizontal;  // so that the click below is a change
  // Were mode_ still kModeBoth here, OnModeClicked would return early and the editor would never
  // be told to allow both moves.
  OnModeClicked(kModeBoth);
}

void PPTone::EnableControls(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{shiftLeft_, shiftRight_, scaleDown_, scaleUp_, handleCount_,
                                                    sixteenBit_, negative_, settings_, palette_})
    w->setEnabled(enable);
  palette_->update();
}

void PPTone::OnModeClicked(int id) {
  QPushButton* buttons[3] = {modeHorizontal_, modeVertical_, modeBoth_};
  if (id == mode_) {
    // Already set: it stays pressed and nothing changes.
    buttons[id - kModeHorizontal]->setChecked(true);
    return;
  }
  mode_ = id;
  // Relies on the three mode ids being consecutive and in the order of buttons: 1147 - 1146 = 1
  // picks modeVertical_.
  for (int i = 0; i < 3; ++i) buttons[i]->setChecked(kModeHorizontal + i == id);
  // The arguments are horizontal, then vertical: kModeVertical gives (false, true), kModeBoth
  // gives (true, true).
  if (gCurveEditor) gCurveEditor->SetMovesAllowed(id != kModeVertical, id != kModeHorizontal);
}

void PPTone::OnNegativeClicked() {
  if (!gCurveEditor) return;
  // The new state is the inverse of the editor's own, so plot, editor and icon all follow one
  // value.
  const bool negative = !gCurveEditor->GetNegative();
  palette_->SetNegativeDisplay(negative);
  gCurveEditor->SetNegative(negative);
  SetPageIcon(negative_, negative ? 238 : 237);
}

void PPTone::ShowSixteenBitIcon(bool on) { SetPageIcon(sixteenBit_, on ? 240 : 239); }

// EnableControls sets both shift buttons too, so whichever of the two calls comes last decides
// their state.
void PPTone::EnableShift(bool right, bool enabled) { (right ? shiftRight_ : shiftLeft_)->setEnabled(enabled); }

QWidget* PPTone::Control(int id) const {
  switch (id) {
    case kShiftLeft: return shiftLeft_;
    case kShiftRight: return shiftRight_;
    case kScaleDown: return scaleDown_;
    case kScaleUp: return scaleUp_;
    case kHandleCount: return handleCount_;
    case kSixteenBit: return sixteenBit_;
    case kSettings: return settings_;
    case kPalette: return palette_;
    case kModeHorizontal: return modeHorizontal_;
    case kModeVertical: return modeVertical_;
    case kModeBoth: return modeBoth_;
    case kNegative: return negative_;
    default: return nullptr;
  }
}

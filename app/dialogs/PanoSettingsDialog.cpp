/*
 * Edits a stage type and its ten motor values, converting between the record's order and the
 * dialog's on the way in and out. Choosing a built-in stage loads its profile and locks the
 * fields, while a custom stage unlocks them as they stand. Typed text becomes values_ only in
 * accept(), so Params() is to be read after a successful OK. Calibration shares calibrating_ with
 * accept(), reject() and the check on leaving a field, which all hold back while it runs.
 */
#include "app/dialogs/PanoSettingsDialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/panel/CustomControls.h"
#include "app/seams/AppServices.h"
#include "app/seams/PanoHookup.h"
#include "imaging/QVCameraSetting.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/core/PanoGeometry.h"
#include "view/core/QVPanoControl.h"

namespace {

using Values = std::array<uint16_t, PanoSettingsDialog::kValueCount>;

// The record's a .. f, acceleration, cruise rate, minimum, maximum in the
// dialog's order.
Values FromRecord(const PanoSettingsDialog::MotorParams& m) {
  // Only the last four move: dialog slots 6 to 9 come from record slots 9, 8, 6 and 7. Params()
  // does the reverse, so the two must change together. The centre, m[10], is left out and kept in
  // centre_.
  return {m[0], m[1], m[2], m[3], m[4], m[5], m[9], m[8], m[6], m[7]};
}

// Must give the same order as FromRecord(), since both feed LoadProfileValues().
Values FromProfile(const pano::StageProfile& p) {
  return {p.a, p.b, p.c, p.d, p.e, p.f, p.maximum, p.minimum, p.acceleration, p.cruiseRate};
}

}  // namespace

PanoSettingsDialog::PanoSettingsDialog(int stageType, const MotorParams& params, QWidget* parent)
    : QDialog(parent), centre_(params[10]) {
  setWindowTitle(QStringLiteral("Pano Settings"));
  auto* layout = new QVBoxLayout(this);

  auto* stages = new QGroupBox(QStringLiteral("Stage"), this);
  auto* stageLayout = new QVBoxLayout(stages);
  const std::pair<int, const char*> kRadios[] = {{pano::kSmallStage, "Quorvel Small Turntable"},
                                                 {pano::kLargeStage, "Quorvel Large Turntable"},
                                                 {pano::kOrbitrexStage, "Orbitrex Camera"},
                                                 {pano::kCustomStage, "Custom Stage"}};
  for (const auto& [type, text] : kRadios) {
    auto* radio = new QRadioButton(QString::fromLatin1(text), stages);
    // The stage type is also the index into the four radios_, so the types must be distinct and
    // lie in 0 to 3.
    radios_[static_cast<size_t>(type)] = radio;
    stageLayout->addWidget(radio);
    // clicked comes only from the user, so the setChecked() below does not reach ChooseStage() and
    // replace the record's values. The init-capture makes a plain copy, as a structured binding
    // cannot be captured directly before C++20.
    connect(radio, &QRadioButton::clicked, this, [this, type = type] { ChooseStage(type); });
  }
  layout->addWidget(stages);

  auto* profile = new QGroupBox(QStringLiteral("Motor Profile"), this);
  auto* grid = new QGridLayout(profile);
  // Shown as: a .. f in two columns, then Motor Min, A, Motor Max, R.
  const std::pair<int, const char*> kFields[] = {{0, "a"},
                                                 {1, "b"},
                                                 {2, "c"},
                                                 {3, "d"},
                                                 {4, "e"},
                                                 {5, "f"},
                                                 {kMinimum, "Motor Min"},
                                                 {kAcceleration, "A"},
                                                 {kMaximum, "Motor Max"},
                                                 {kCruiseRate, "R"}};
  int cell = 0;
  for (const auto& [value, text] : kFields) {
    auto* edit = new QVEdit(profile);
    edit->SetInputType(QVEdit::kUnsigned);
    edit->SetLimits(6, 0);
    edits_[static_cast<size_t>(value)] = edit;
    // Two label and edit pairs share a row: cell 7, "A", has its label in row 3, column 2 and its
    // edit in column 3.
    grid->addWidget(new QLabel(QString::fromLatin1(text), profile), cell / 2, (cell % 2) * 2);
    grid->addWidget(edit, cell / 2, (cell % 2) * 2 + 1);
    ++cell;
    const int v = value;
    auto check = [this, v] {
      // Locked fields hold no typed text to check, and during calibration no message box should
      // appear over the waiting dialog.
      if (calibrating_ || !edits_[static_cast<size_t>(v)]->isEnabled()) return;
      const std::string message = CheckField(v);
      if (!message.empty()) platform::Messages().ShowMessage(message);
    };
    // Enter reaches OK, which checks every field.
    connect(edit, &QVEdit::focusLost, this, check);
  }
  layout->addWidget(profile);

  auto* buttons = new QHBoxLayout;
  calibrate_ = new QPushButton(QStringLiteral("Calibrate"), this);
  calibrate_->setAutoDefault(false);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setAutoDefault(false);
  buttons->addWidget(calibrate_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(calibrate_, &QPushButton::clicked, this, [this] { OnCalibrate(); });
  // accept() and reject() are virtual, so these connections reach the overrides of this class.
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // 0 large, 2 custom, 3 Orbitrex; any other value the small turntable.
  stageType_ = stageType == pano::kLargeStage || stageType == pano::kCustomStage || stageType == pano::kOrbitrexStage
                   ? stageType
                   : pano::kSmallStage;
  radios_[static_cast<size_t>(stageType_)]->setChecked(true);
  // Needs stageType_ to be set, because it decides whether the fields are enabled. The record's
  // own values are shown even for a built-in stage, until a stage is chosen.
  LoadProfileValues(FromRecord(params));
  calibrate_->setEnabled(IsRotatingPanoMode());
}

QRadioButton* PanoSettingsDialog::Radio(int stageType) const {
  return stageType >= 0 && stageType < 4 ? radios_[static_cast<size_t>(stageType)] : nullptr;
}

PanoSettingsDialog::MotorParams PanoSettingsDialog::Params() const {
  const Values& v = values_;
  // Record slots 6 to 9 take dialog slots 8, 9, 7 and 6, and slot 10 gets the centre unchanged.
  // Before an accepted OK the ten values are all zero.
  return {v[0], v[1], v[2], v[3], v[4], v[5], v[kAcceleration], v[kCruiseRate], v[kMinimum], v[kMaximum], centre_};
}

void PanoSettingsDialog::LoadProfileValues(const Values& values) {
  for (int i = 0; i < kValueCount; ++i) {
    edits_[static_cast<size_t>(i)]->setEnabled(stageType_ == pano::kCustomStage);
    edits_[static_cast<size_t>(i)]->setText(QString::number(values[static_cast<size_t>(i)]));
  }
}

void PanoSettingsDialog::ChooseStage(int stageType) {
  stageType_ = stageType;
  if (stageType == pano::kCustomStage) {
    // The shown values stay: a custom profile starts from the last stage's.
    for (QVEdit* edit : edits_) edit->setEnabled(true);
    return;
  }
  pano::StageProfile profile;
  // If there is no built-in profile for the type, the fields keep both their values and their
  // enabled state.
  if (pano::BuiltInProfile(stageType, profile)) LoadProfileValues(FromProfile(profile));
}

std::optional<PanoSettingsDialog::FieldValue> PanoSettingsDialog::ParseField(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  uint64_t v = 0;
  for (QChar c : t) {
    // A sign, a decimal point or an inner space also gives nullopt, so such text is refused with
    // the same message as an empty field.
    if (!c.isDigit()) return std::nullopt;
    // Capping at 1048576 in each step keeps the product from overflowing however many digits are
    // typed, yet stays above 65535 so the clamp is still noticed. "70000" returns 65535 with
    // clamped set.
    v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c.digitValue()), 1u << 20);
  }
  return FieldValue{static_cast<uint32_t>(std::min<uint64_t>(v, 65535)), v > 65535};
}

std::string PanoSettingsDialog::CheckField(int value) {
  QVEdit* edit = edits_[static_cast<size_t>(value)];
  const auto parsed = ParseField(edit->text());
  if (!parsed) return kEmptyText;
  // A value that is too large is corrected in the field and is not a refusal; the check goes on
  // with the corrected text.
  if (parsed->clamped) {
    edit->setText(QString::number(parsed->value));
    platform::Beep(10, 0);
  }
  if (stageType_ == pano::kCustomStage && (value == kMinimum || value == kMaximum)) {
    // The bounds are compared only when both can be read; an unreadable partner is left to its own
    // check. Equal bounds, such as 500 and 500, are refused too.
    const auto low = ParseField(edits_[kMinimum]->text());
    const auto high = ParseField(edits_[kMaximum]->text());
    if (low && high && low->value >= high->value) return kMinMaxText;
  }
  return {};
}

void PanoSettingsDialog::accept() {
  if (calibrating_) return;
  // In the order the fields are shown; the bound check on Motor Min.
  static constexpr int kOrder[] = {0, 1, 2, 3, 4, 5, kMinimum, kAcceleration, kMaximum, kCruiseRate};
  Values values{};
  // The fields of a built-in stage are locked and filled by the program, so only a custom stage is
  // checked.
  if (stageType_ == pano::kCustomStage) {
    for (int v : kOrder) {
      std::string message = CheckField(v);
      if (v == kMaximum && message == kMinMaxText) message.clear();  // reported at Motor Min
      if (!message.empty()) {
        platform::Messages().ShowMessage(message);
        edits_[static_cast<size_t>(v)]->setFocus();
        edits_[static_cast<size_t>(v)]->selectAll();
        return;
      }
    }
  }
  for (int i = 0; i < kValueCount; ++i) {
    const auto parsed = ParseField(edits_[static_cast<size_t>(i)]->text());
    // ParseField() limits the value to 65535, so the cast loses nothing.
    values[static_cast<size_t>(i)] = static_cast<uint16_t>(parsed ? parsed->value : 0);
  }
  // Reached only when no field was refused, so a failed OK leaves values_ as it was.
  values_ = values;
  QDialog::accept();
}

void PanoSettingsDialog::reject() {
  if (calibrating_) return;  // Escape and the close box wait for the calibration
  QDialog::reject();
}

void PanoSettingsDialog::OnCalibrate() {
  if (!gPanoControl || gPanoControl->PanoMode() == pano::kPanoOff || calibrating_) return;
  const auto enable = [this](bool on) {
    calibrate_->setEnabled(on);
    ok_->setEnabled(on);
    cancel_->setEnabled(on);
  };
  // Set before the work is handed over, so that finish has the last word however soon it runs.
  calibrating_ = true;
  enable(false);
  // The answer is dropped once the dialog is gone.
  const std::function<void()> finish = platform::GuardedBy(this, [this, enable] {
    calibrating_ = false;
    enable(true);
  });
  // The work looks at gPanoControl again when it runs, since the check above was made earlier. The
  // callback ignores the result: a failed calibration gives the buttons back just as a successful
  // one does.
  const bool started =
      RunStageWork([] { return gPanoControl && gPanoControl->Calibrate(); }, [finish](bool) { finish(); });
  if (!started) {
    // With no work started, the state set above is undone here, and the beep tells the user that
    // nothing ran.
    calibrating_ = false;
    enable(true);
    platform::Beep(10, 0);
  }
}

bool EditPanoSettings(QVCameraSetting& prefs, QWidget* parent) {
  PanoSettingsDialog dialog(prefs.StageType, prefs.MotorParams, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The type is one of four small values and fits the cast. A record with an unknown type opens as
  // the small turntable, so OK without a new choice stores that type.
  prefs.StageType = static_cast<int16_t>(dialog.StageType());
  prefs.MotorParams = dialog.Params();
  return true;
}

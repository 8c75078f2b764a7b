// The stage choice dialog on its own: the radios and the profile they show,
// OK's mapping of the ten values into the record, Cancel, and the checks of
// the fields when they are left, on Enter and on OK.
#include <gtest/gtest.h>
#include <QFocusEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "app/dialogs/PanoSettingsDialog.h"
#include "app/panel/CustomControls.h"
#include "imaging/QVCameraSetting.h"
#include "platform/MessageService.h"
#include "platform/Sound.h"
#include "tests/support/qt/Screens.h"
#include "view/core/PanoGeometry.h"

namespace {

using Dialog = PanoSettingsDialog;
using Params = PanoSettingsDialog::MotorParams;

// Stands in for the sound service so that a test can count beeps, the only trace of a value being
// clamped apart from the changed text. Playing a file does nothing here.
class CountingSounds final : public platform::SoundService {
 public:
  void Beep(int, int) override { ++beeps; }
  void PlayFile(const std::string&) override {}
  int beeps = 0;
};

// Builds the eleven-value record of a stage in the order the settings store it: indices 0 to 5 are
// a to f, 6 acceleration, 7 cruise rate, 8 minimum, 9 maximum, 10 centre. The dialog's fields run
// in another order, so an index from one must not be used in the other.
Params RecordOf(int stageType) {
  pano::StageProfile p;
  pano::BuiltInProfile(stageType, p);
  return {p.a, p.b, p.c, p.d, p.e, p.f, p.acceleration, p.cruiseRate, p.minimum, p.maximum, p.centre};
}

class PanoSettingsTest : public ::testing::Test {
 protected:
  // Both services are registered by address, so this has to come before a test makes its dialog.
  void SetUp() override {
    platform::SetMessageService(&messages);
    platform::SetSoundService(&sounds);
  }
  // The registered objects are members of the fixture and die with it; without the reset the
  // services would point at destroyed objects when the next test starts.
  void TearDown() override {
    platform::SetSoundService(nullptr);
    platform::SetMessageService(nullptr);
  }
  static QString Shown(Dialog& d, int value) { return d.Edit(value)->text(); }
  // Sends the focus-out event straight to the field. The handler has run when this returns, and no
  // second widget or active window is needed to take the focus.
  static void Leave(QVEdit* edit) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }

  platform::RecordingMessageService messages;
  CountingSounds sounds;
};

TEST_F(PanoSettingsTest, OpeningChecksTheRecordsStageAndShowsItsValues) {
  struct Case {
    int stored;
    int checked;
    // Stored types 7 and -1 match no radio and fall back to stage 1. Only stage 2, the custom one,
    // opens with its fields enabled.
    bool editable;
  } cases[] = {{3, 3, false}, {0, 0, false}, {2, 2, true}, {1, 1, false}, {7, 1, false}, {-1, 1, false}};
  for (const Case& c : cases) {
    // The same Orbitrex values are used whatever type is stored, so a stored 0 must still show
    // 10384 as acceleration and not the 8192 of another stage's profile.
    Params record = RecordOf(pano::kOrbitrexStage);
    record[0] = 4321;  // the record's values are shown, not a built-in profile
    Dialog d(c.stored, record);
    EXPECT_TRUE(d.Radio(c.checked)->isChecked()) << c.stored;
    EXPECT_EQ(d.StageType(), c.checked);
    EXPECT_EQ(Shown(d, Dialog::kA), "4321");
    EXPECT_EQ(Shown(d, Dialog::kAcceleration), "10384");
    EXPECT_EQ(Shown(d, Dialog::kMaximum), "49152");
    for (int v = 0; v < Dialog::kValueCount; ++v) EXPECT_EQ(d.Edit(v)->isEnabled(), c.editable) << c.stored << " " << v;
    EXPECT_FALSE(d.CalibrateButton()->isEnabled());  // no rotating panorama mode here
  }
}

TEST_F(PanoSettingsTest, RadiosShowTheirStagesProfile) {
  struct Case {
    int radio;
    const char* a;
    const char* acceleration;
    const char* cruise;
    const char* minimum;
    const char* maximum;
  } cases[] = {{pano::kLargeStage, "1745", "8192", "2048", "4096", "49152"},
               {pano::kSmallStage, "2618", "8192", "2048", "4096", "49152"},
               {pano::kOrbitrexStage, "7855", "10384", "1684", "4096", "49152"}};
  for (const Case& c : cases) {
    // The values 1 to 11 equal none of the expected texts, so what is shown afterwards must come
    // from the click. Starting from the custom stage also means the click has to turn the fields
    // off.
    Dialog d(pano::kCustomStage, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    d.Radio(c.radio)->click();
    EXPECT_EQ(d.StageType(), c.radio);
    EXPECT_EQ(Shown(d, Dialog::kA), c.a);
    EXPECT_EQ(Shown(d, Dialog::kAcceleration), c.acceleration);
    EXPECT_EQ(Shown(d, Dialog::kCruiseRate), c.cruise);
    EXPECT_EQ(Shown(d, Dialog::kMinimum), c.minimum);
    EXPECT_EQ(Shown(d, Dialog::kMaximum), c.maximum);
    EXPECT_EQ(Shown(d, 1), "51200");
    EXPECT_FALSE(d.Edit(Dialog::kA)->isEnabled());
  }
}

TEST_F(PanoSettingsTest, CustomAfterOrbitrexStartsFromItsValuesWithTheEditsOn) {
  // The small stage has 2618 for the first value and 8192 for acceleration. Finding 7855 and 10384
  // at the end shows that choosing custom keeps what was last shown and does not go back to the
  // opening record.
  Dialog d(pano::kSmallStage, RecordOf(pano::kSmallStage));
  d.Radio(pano::kOrbitrexStage)->click();
  d.Radio(pano::kCustomStage)->click();
  EXPECT_EQ(d.StageType(), pano::kCustomStage);
  EXPECT_EQ(Shown(d, Dialog::kA), "7855");
  EXPECT_EQ(Shown(d, Dialog::kAcceleration), "10384");
  EXPECT_EQ(Shown(d, Dialog::kCruiseRate), "1684");
  for (int v = 0; v < Dialog::kValueCount; ++v) EXPECT_TRUE(d.Edit(v)->isEnabled()) << v;
  d.show();
  testsupport::SaveScreen(&d, QStringLiteral("pano-settings-custom.png"));
}

TEST_F(PanoSettingsTest, OkMapsTheTenValuesIntoTheRecordAndKeepsTheCentre) {
  QVCameraSetting prefs;
  prefs.StageType = pano::kSmallStage;
  prefs.MotorParams = RecordOf(pano::kSmallStage);
  // The centre has no field in the dialog, so OK must carry this value over from the record it was
  // given.
  prefs.MotorParams[10] = 25000;
  // EditPanoSettings blocks in the dialog's own event loop. The timer is queued first and fires
  // inside that loop, where the dialog is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    auto* dialog = static_cast<Dialog*>(d);
    dialog->Radio(pano::kCustomStage)->click();
    // Value i (in the dialog's order) gets 1000 + i.
    for (int v = 0; v < Dialog::kValueCount; ++v) dialog->Edit(v)->setText(QString::number(1000 + v));
    // In the loop the maximum, value 6, got 1006 and the minimum, value 7, got 1007. OK refuses a
    // minimum that is not below the maximum, so the maximum is raised.
    dialog->Edit(Dialog::kMaximum)->setText(QStringLiteral("50000"));
    dialog->OkButton()->click();
  });
  ASSERT_TRUE(EditPanoSettings(prefs, nullptr));
  EXPECT_EQ(prefs.StageType, pano::kCustomStage);
  // The record: a .. f, acceleration, cruise rate, minimum, maximum, centre.
  const Params expected{1000, 1001, 1002, 1003, 1004, 1005, 1008, 1009, 1007, 50000, 25000};
  EXPECT_EQ(prefs.MotorParams, expected);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PanoSettingsTest, CancelLeavesTypeAndValues) {
  for (const bool escape : {false, true}) {
    QVCameraSetting prefs;
    prefs.StageType = pano::kLargeStage;
    prefs.MotorParams = RecordOf(pano::kLargeStage);
    const Params before = prefs.MotorParams;
    QTimer::singleShot(0, [escape] {
      auto* dialog = static_cast<Dialog*>(qobject_cast<QDialog*>(QApplication::activeModalWidget()));
      ASSERT_NE(dialog, nullptr);
      // Type and values are both changed before leaving, so an edit written to the record early
      // would show up in either comparison.
      dialog->Radio(pano::kOrbitrexStage)->click();
      dialog->Radio(pano::kCustomStage)->click();
      dialog->Edit(Dialog::kA)->setText(QStringLiteral("99"));
      if (escape)
        QTest::keyClick(dialog, Qt::Key_Escape);
      else
        dialog->CancelButton()->click();
    });
    EXPECT_FALSE(EditPanoSettings(prefs, nullptr));
    EXPECT_EQ(prefs.StageType, pano::kLargeStage);
    EXPECT_EQ(prefs.MotorParams, before);
  }
}

// What a typed value gives when its field is left, on Enter, and on OK.
TEST_F(PanoSettingsTest, FieldChecksByWayOfCommit) {
  enum Commit { kFocusOut, kEnter, kOk };
  // The small stage's bounds are 4096 and 49152, and each bounds case changes one of them. Equal
  // bounds fail as well: a minimum of 49152 or a maximum of 4096 is refused. A number above 65535
  // is cut to 65535 with one beep and no message, and OK or Enter then accepts it.
  struct Case {
    const char* name;
    int field;
    const char* typed;
    Commit commit;
    const char* message;  // "" none
    bool accepted;
    const char* shown;  // the field afterwards
    int beeps;
  } cases[] = {
      {"clamped on leaving", 0, "70000", kFocusOut, "", false, "65535", 1},
      {"clamped on OK", 3, "123456", kOk, "", true, "65535", 1},
      {"clamped on Enter", 9, "65536", kEnter, "", true, "65535", 1},
      {"largest kept", 9, "65535", kOk, "", true, "65535", 0},
      {"zero kept", 1, "0", kEnter, "", true, "0", 0},
      {"empty on leaving", 2, "", kFocusOut, Dialog::kEmptyText, false, "", 0},
      {"empty on Enter", 2, "", kEnter, Dialog::kEmptyText, false, "", 0},
      {"empty on OK", Dialog::kCruiseRate, "", kOk, Dialog::kEmptyText, false, "", 0},
      {"min above max on leaving", Dialog::kMinimum, "60000", kFocusOut, Dialog::kMinMaxText, false, "60000", 0},
      {"min equal max on OK", Dialog::kMinimum, "49152", kOk, Dialog::kMinMaxText, false, "49152", 0},
      {"max below min on Enter", Dialog::kMaximum, "4000", kEnter, Dialog::kMinMaxText, false, "4000", 0},
      {"max below min on leaving", Dialog::kMaximum, "4096", kFocusOut, Dialog::kMinMaxText, false, "4096", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder and the counter live as long as the test, so each case has to clear what the
    // previous one left.
    messages.Clear();
    sounds.beeps = 0;
    Dialog d(pano::kCustomStage, RecordOf(pano::kSmallStage));
    // Without this the dialog would be invisible in every case, and the visibility check below
    // could not tell an accepted dialog from a refused one.
    d.show();
    QVEdit* edit = d.Edit(c.field);
    edit->setText(QString::fromLatin1(c.typed));
    switch (c.commit) {
      case kFocusOut: Leave(edit); break;
      case kEnter: QTest::keyClick(edit, Qt::Key_Return); break;
      case kOk: d.OkButton()->click(); break;
    }
    const auto texts = messages.Texts();
    if (*c.message) {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0], c.message);
    } else {
      EXPECT_TRUE(texts.empty()) << texts[0];
    }
    // Leaving a field never closes the dialog, even when its value was put right, so result and
    // visibility stay as they were on opening.
    EXPECT_EQ(d.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(d.isVisible(), !c.accepted);
    EXPECT_EQ(edit->text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(sounds.beeps, c.beeps);
    if (c.commit != kFocusOut && !c.accepted) {
      // The failing field (Motor Min for the bounds) has the focus.
      const int failing = std::string(c.message) == Dialog::kMinMaxText ? Dialog::kMinimum : c.field;
      EXPECT_EQ(d.focusWidget(), d.Edit(failing));
    }
    if (c.accepted) {
      const auto parsed = Dialog::ParseField(QString::fromLatin1(c.shown));
      ASSERT_TRUE(parsed);
      const Params p = d.Params();
      // Maps a dialog field to its place in the record: field 9, the cruise rate, is at index 7,
      // so the 65536 typed there must be stored as 65535 at that index.
      const int recordIndex[] = {0, 1, 2, 3, 4, 5, 9, 8, 6, 7};
      EXPECT_EQ(p[static_cast<size_t>(recordIndex[c.field])], parsed->value);
    }
  }
}

TEST_F(PanoSettingsTest, BuiltInStagesAreNotCheckedAndOkStoresTheirProfile) {
  Dialog d(pano::kSmallStage, RecordOf(pano::kSmallStage));
  d.Radio(pano::kLargeStage)->click();
  d.show();
  testsupport::SaveScreen(&d, QStringLiteral("pano-settings-large.png"));
  d.OkButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.StageType(), pano::kLargeStage);
  // Compares all eleven values, so the centre too must be the large stage's.
  EXPECT_EQ(d.Params(), RecordOf(pano::kLargeStage));
  EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace

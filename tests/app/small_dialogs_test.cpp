// The small dialogs against the simulated insert: Diagnostics sends the typed
// command and shows the reply, drives the carriage, formats the disk after
// the warning and shows the firmware version; Clean/Park drives the carriage
// out and back; the insert choice sets the camera's model; the name prompt.
// Their camera exchanges run off the GUI thread.  With PELORIN_SCREENS set,
// each dialog's screenshot is saved there.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "app/dialogs/CleanParkDlg.h"
#include "app/dialogs/DiagnosticsDialog.h"
#include "app/dialogs/NamePrompt.h"
#include "app/dialogs/NoInsertDialog.h"
#include "camera/CameraError.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "simulator/MotorCommands.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"

namespace {

using testsupport::PumpUntil;
using Commands = std::vector<std::string>;

TEST(FirmwareVersionTextTest, CharactersThreeToSixAsHexadecimalHundredths) {
  struct Case {
    const char* reply;
    const char* text;
  };
  const Case cases[] = {
      {"MV01A4", "4.20\n"},   {"MV01F9", "5.05\n"},
      {"MVffff", "655.35\n"}, {"MV1G", "40.96\n"},  // G and the missing count 0
      {"MV", "0.00\n"},       {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FirmwareVersionText(c.reply), c.text) << c.reply;
}

class SmallDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program run before in this process has shut the road to the GUI
    // thread down at its exit.
    platform::StartGuiDispatcher();
    BeginCameraRun();
    gCamera = new QVCamera();
    ASSERT_TRUE(gCamera->IsConnected());
    sim.Insert().ClearLog();
  }
  void TearDown() override {
    delete gCamera;
    gCamera = nullptr;
    BeginCameraRun();
  }
  Commands Sent() { return sim.Insert().CommandsReceived(); }
  uint16_t Carriage() { return sim::MotorPositionAt(sim.Insert().StateCopy(), sim::kMotorCarriage, UINT64_MAX); }
  template <class Dialog>
  static void Settle(Dialog& d) {
    ASSERT_TRUE(PumpUntil([&] { return !d.IsBusy(); }));
  }

  testsupport::SimulatedCamera sim;
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped{&messages};
};

TEST_F(SmallDialogsTest, DiagnosticsSendsTheTypedCommandAndShowsTheReply) {
  DiagnosticsDialog d(gCamera);
  d.show();
  EXPECT_EQ(d.windowTitle().toStdString(), " Diagnostics");
  Settle(d);
  EXPECT_EQ(d.VersionLabel()->text().toStdString(), "5.05\n");  // the insert's 0x01F9
  EXPECT_EQ(Sent(), Commands{"MV"});
  EXPECT_FALSE(d.Button("Update")->isEnabled());

  // Enter sends, as the Send button does; the dialog stays open.
  sim.Insert().ClearLog();
  d.CommandEdit()->setFocus();
  QTest::keyClicks(d.CommandEdit(), "MN");
  QTest::keyClick(d.CommandEdit(), Qt::Key_Return);
  Settle(d);
  EXPECT_EQ(Sent(), Commands{"MN"});
  EXPECT_EQ(d.ReplyLabel()->text().toStdString(), "MN0001");
  EXPECT_TRUE(d.CommandEdit()->text().isEmpty());
  EXPECT_TRUE(d.isVisible());
  testsupport::SaveScreen(&d, "diagnostics.png");

  // A command the camera refuses shows its error reply; the camera layer
  // reports it.
  d.CommandEdit()->setText("ZZ");
  d.SendButton()->click();
  Settle(d);
  EXPECT_EQ(d.ReplyLabel()->text().toStdString(), "#E02");
  EXPECT_EQ(messages.Texts().size(), 1u);
  messages.Clear();

  // Nothing typed: nothing sent.  Over USB a command of more than 254
  // characters does not go out.
  sim.Insert().ClearLog();
  d.SendButton()->click();
  d.CommandEdit()->setText(QString(255, QLatin1Char('A')));
  d.SendButton()->click();
  Settle(d);
  EXPECT_EQ(Sent(), Commands{});
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{DiagnosticsDialog::kTooLongText});
  EXPECT_EQ(d.CommandEdit()->text().size(), 255);
  d.CommandEdit()->setText(QString(254, QLatin1Char('A')));
  d.SendButton()->click();
  Settle(d);
  EXPECT_EQ(Sent(), Commands{std::string(254, 'A')});
  messages.Clear();
}

TEST_F(SmallDialogsTest, DiagnosticsMotorButtonsAndTheDiskFormat) {
  DiagnosticsDialog d(gCamera);
  d.show();
  Settle(d);
  struct Case {
    const char* button;
    Commands sent;
    uint16_t position;
  };
  const Case cases[] = {
      {"Center", {"MD1800", "CMV"}, 6144},
      {"Home", {"CMH"}, sim::kCarriageHome},
      {"Far End", {"MD1D80", "CMV"}, 7552},
      {"Park", {"MD1000", "CMV"}, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    sim.Insert().ClearLog();
    d.Button(c.button)->click();
    EXPECT_FALSE(d.Button(c.button)->isEnabled());  // off while the camera works
    Settle(d);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Carriage(), c.position);
  }
  EXPECT_TRUE(messages.Texts().empty());

  // The format goes out only when the warning is answered with yes.
  sim.Insert().ClearLog();
  messages.ScriptAnswer(false);
  d.Button("CDI")->click();
  Settle(d);
  EXPECT_EQ(Sent(), Commands{});
  messages.ScriptAnswer(true);
  d.Button("CDI")->click();
  Settle(d);
  EXPECT_EQ(Sent(), Commands{"CDI"});
  EXPECT_EQ(messages.Questions(), (std::vector<std::string>(2, DiagnosticsDialog::kFormatWarning)));
}

TEST_F(SmallDialogsTest, CleanDrivesTheCarriageOutAndClosingParksAndHomesIt) {
  // The turntable's motor selected: the dialog selects the carriage's.
  gCamera->SelectStageMotor();
  sim.Insert().ClearLog();
  {
    CleanParkDlg d(gCamera);
    d.show();
    EXPECT_EQ(d.windowTitle().toStdString(), " Pelorin CCD cleaning control");
    EXPECT_TRUE(d.CleanButton()->isDefault());
    EXPECT_TRUE(d.IsParked());
    testsupport::SaveScreen(&d, "clean-park.png");
    d.CleanButton()->click();
    Settle(d);
    EXPECT_EQ(Sent(), (Commands{"CMX00", "MD1380", "CMV"}));
    EXPECT_EQ(Carriage(), 4992);
    EXPECT_FALSE(d.IsParked());
    EXPECT_TRUE(d.isVisible());
    // The window's close button: park and home first, then close.
    gCamera->SelectStageMotor();
    sim.Insert().ClearLog();
    d.close();
    EXPECT_TRUE(d.isVisible());
    Settle(d);
    EXPECT_EQ(Sent(), (Commands{"CMX00", "MD1000", "CMV", "CMH"}));
    EXPECT_TRUE(d.IsParked());
    EXPECT_FALSE(d.isVisible());
  }
  {
    // Park and Exit right after opening: no move.
    gCamera->SelectStageMotor();
    sim.Insert().ClearLog();
    CleanParkDlg d(gCamera);
    d.show();
    d.ParkButton()->click();
    Settle(d);
    EXPECT_EQ(Sent(), Commands{"CMX00"});
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  {
    // Escape closes without a move, also with the carriage out.
    CleanParkDlg d(gCamera);
    d.show();
    d.CleanButton()->click();
    Settle(d);
    sim.Insert().ClearLog();
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(Sent(), Commands{});
    EXPECT_EQ(Carriage(), 4992);
  }
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(SmallDialogsTest, InsertChoiceSetsTheModelOfTheChosenInsert) {
  NoInsertDialog d(gCamera);
  d.show();
  EXPECT_EQ(d.windowTitle().toStdString(), "No Insert Detected");
  EXPECT_TRUE(d.Choice(0)->isChecked());
  testsupport::SaveScreen(&d, "insert-choice.png");
  struct Case {
    int checked;  // -1: none
    int code;
  };
  for (const Case c : {Case{0, 4}, Case{1, 7}, Case{2, 1}, Case{-1, 1}}) {
    for (int i = 0; i < 3; ++i) d.Choice(i)->setAutoExclusive(false), d.Choice(i)->setChecked(i == c.checked);
    EXPECT_EQ(d.ChosenModelCode(), c.code) << c.checked;
  }
  for (int i = 0; i < 3; ++i) d.Choice(i)->setAutoExclusive(true);

  // Cancel: no change.
  const std::string before = gCamera->GetModelName();
  d.Choice(1)->setChecked(true);
  d.reject();
  EXPECT_EQ(gCamera->GetModelName(), before);
  // OK: the camera takes the Larch's parameters (asking for the firmware).
  d.show();
  d.accept();
  Settle(d);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(gCamera->GetModelName(), "Model Larch");
  EXPECT_EQ(Sent(), Commands{"MV"});
}

TEST_F(SmallDialogsTest, NamePromptGivesTheTypedNameOnOkOnly) {
  std::string prompt, caption;
  bool focused = false;
  auto answer = [&](const char* typed, bool ok) {
    QTimer::singleShot(0, [&, typed, ok] {
      auto* d = qobject_cast<QuorvelDialog*>(QApplication::activeModalWidget());
      if (!d) return;
      prompt = d->PromptLabel()->text().toStdString();
      caption = d->windowTitle().toStdString();
      focused = d->focusWidget() == d->NameEdit() && d->NameEdit()->text().isEmpty();
      d->NameEdit()->insert(QString::fromUtf8(typed));
      testsupport::SaveScreen(d, "name-prompt.png");
      QTest::keyClick(d, ok ? Qt::Key_Return : Qt::Key_Escape);
    });
  };
  std::string name = "unchanged";
  answer("Studio \u00e9clair\u00e9", true);
  EXPECT_TRUE(PromptSettingName(name));
  EXPECT_EQ(name, "Studio \u00e9clair\u00e9");
  EXPECT_EQ(prompt, "Enter setting name:");
  EXPECT_EQ(caption, " File name");
  EXPECT_TRUE(focused);
  answer("dropped", false);
  EXPECT_FALSE(PromptSettingName(name));
  EXPECT_EQ(name, "Studio \u00e9clair\u00e9");

  // The answer a test installs stands in for the dialog.
  std::vector<std::string> asked;
  {
    ScopedNamePromptAnswer scopedAnswer([&](const std::string& p) -> std::optional<std::string> {
      asked.push_back(p);
      return asked.size() == 1 ? std::optional<std::string>("Given") : std::nullopt;
    });
    EXPECT_TRUE(PromptSettingName(name));
    EXPECT_EQ(name, "Given");
    EXPECT_FALSE(PromptSettingName(name));
    EXPECT_EQ(name, "Given");
  }
  EXPECT_EQ(asked, std::vector<std::string>(2, kSettingNamePrompt));
}

}  // namespace

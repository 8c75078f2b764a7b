// The loader's dialog driven as a user would: select a version, press UPDATE,
// wait for the end.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <set>
#include <stdexcept>

#include "Version.h"
#include "firmware-loader/CAboutDlg.h"
#include "firmware-loader/CZenfroDlg.h"
#include "platform/MessageService.h"
#include "simulator/FirmwareLoaderCommands.h"
#include "tests/firmware-loader/LoaderTestSupport.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/QtNoNewThreads.h"
#include "tests/support/qt/Screens.h"

namespace zenfro {
namespace {

class ZenfroDialogTest : public ::testing::Test {
 protected:
  void WaitForVersion(CZenfroDlg& dlg) {
    if (dlg.IsBusy()) {
      QSignalSpy spy(&dlg, &CZenfroDlg::VersionRead);
      ASSERT_TRUE(spy.wait(120000));
    }
  }
  platform::RecordingMessageService messages_;
  platform::ScopedMessageService useMessages_{&messages_};
};

TEST_F(ZenfroDialogTest, LoadsTheSelectedVersionAndCloses) {
  testsupport::SimulatedCamera cam({.clockFactor = 50});
  const long usersBefore = cam.InsertPtr().use_count();
  {
    CZenfroDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Zenfro");
    WaitForVersion(dlg);
    EXPECT_EQ(dlg.VersionText(), "5.05\n");
    EXPECT_EQ(dlg.VersionLabel()->text(), "5.05");
    EXPECT_GT(cam.InsertPtr().use_count(), usersBefore);  // the device is open

    QComboBox* combo = dlg.VersionCombo();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "Ver 5.04");
    EXPECT_EQ(combo->itemText(1), "Ver 5.05");
    EXPECT_EQ(combo->currentIndex(), 1);
    ASSERT_TRUE(testsupport::ChooseComboEntry(combo, 0));

    std::set<int> progressSeen;
    QObject::connect(dlg.ProgressBar(), &QProgressBar::valueChanged, [&](int v) { progressSeen.insert(v); });
    QSignalSpy finished(&dlg, &CZenfroDlg::UpdateFinished);
    QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(dlg.IsLoading());
    EXPECT_FALSE(dlg.UpdateButton()->isEnabled());
    EXPECT_FALSE(dlg.CancelButton()->isEnabled());

    // While the load runs the dialog cannot be closed, by any road.
    EXPECT_FALSE(dlg.close());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.reject();
    EXPECT_TRUE(dlg.isVisible());

    // Half way through the CPU code: the picture of a running update.
    QTRY_VERIFY_WITH_TIMEOUT(dlg.StatusLabel()->text() == "Loading cpu code" &&
                                 dlg.ProgressBar()->value() > dlg.ProgressBar()->minimum() / 2,
                             120000);
    EXPECT_TRUE(dlg.ProgressBar()->isVisible());
    testsupport::SaveScreen(&dlg, "zenfro.png");

    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(messages_.Texts(), std::vector<std::string>{kCompletionText});
    EXPECT_FALSE(dlg.isVisible());  // closed after success
    // The GUI thread kept turning: it showed the progress line by line.
    EXPECT_GT(progressSeen.size(), 500u);
    EXPECT_EQ(sim::FirmwareLoadOf(cam.Insert()).loadedVersion, 504);
  }
  EXPECT_EQ(cam.InsertPtr().use_count(), usersBefore);  // the device was released
}

TEST_F(ZenfroDialogTest, AFailedLoadIsReportedAndTheDialogStaysOpen) {
  testsupport::SimulatedCamera cam({.clockFactor = 200});
  sim::Fault f;
  f.action = sim::FaultAction::Error;
  f.command = "T";
  f.nth = 5;
  f.times = 1;
  f.code = 0x33;
  cam.Insert().AddFault(f);
  CZenfroDlg dlg;
  dlg.show();
  WaitForVersion(dlg);
  QSignalSpy finished(&dlg, &CZenfroDlg::UpdateFinished);
  QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_FALSE(finished.at(0).at(0).toBool());
  const auto texts = messages_.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(test::FirstLine(texts[0]), "failed to load T file");
  EXPECT_NE(texts[0].find("Line 5 of the DSP code"), std::string::npos);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.UpdateButton()->isEnabled());
  EXPECT_TRUE(dlg.CancelButton()->isEnabled());
  EXPECT_FALSE(test::Contains(cam.Insert().CommandsReceived(), "CFP07"));

  // The user tries again and this time it goes through.
  messages_.Clear();
  QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_TRUE(finished.at(1).at(0).toBool());
  EXPECT_EQ(messages_.Texts(), std::vector<std::string>{kCompletionText});
  EXPECT_EQ(sim::FirmwareLoadOf(cam.Insert()).loadedVersion, 505);
}

// UPDATE while no thread can be started (the system's threads or memory run
// out): nothing is sent, the user is told, and the dialog is usable again;
// the next UPDATE loads.
TEST_F(ZenfroDialogTest, AnUpdateWithoutAThreadIsToldAndTheDialogStaysUsable) {
  testsupport::SimulatedCamera cam({.clockFactor = 200});
  CZenfroDlg dlg;
  dlg.show();
  WaitForVersion(dlg);
  QSignalSpy finished(&dlg, &CZenfroDlg::UpdateFinished);
  cam.Insert().ClearLog();
  {
    testsupport::QtNoNewThreads none;
    ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
    dlg.UpdateButton()->click();  // (a mouse press repaints the button at once)
  }
  EXPECT_EQ(messages_.Texts(), std::vector<std::string>{platform::kOutOfMemoryText});
  EXPECT_FALSE(dlg.IsLoading());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(dlg.UpdateButton()->isEnabled());
  EXPECT_TRUE(dlg.CancelButton()->isEnabled());
  EXPECT_TRUE(cam.Insert().CommandsReceived().empty());

  messages_.Clear();
  QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(120000));
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  EXPECT_EQ(messages_.Texts(), std::vector<std::string>{kCompletionText});
}

TEST_F(ZenfroDialogTest, UpdateDoesNothingWithoutAVersionOrAListedEntry) {
  {
    testsupport::SimulatedCamera cam({.clockFactor = 200});
    cam.Insert().Unplug();
    CZenfroDlg dlg;
    WaitForVersion(dlg);
    EXPECT_EQ(dlg.VersionText(), "NONE");
    EXPECT_EQ(dlg.VersionLabel()->text(), "NONE");
    QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.IsBusy());
    EXPECT_TRUE(messages_.Texts().empty());
  }
  {
    testsupport::SimulatedCamera cam({.clockFactor = 200});
    CZenfroDlg dlg;
    WaitForVersion(dlg);
    cam.Insert().ClearLog();
    dlg.VersionCombo()->setEditText("Ver 9.99");
    QTest::mouseClick(dlg.UpdateButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg.IsBusy());
    EXPECT_EQ(messages_.Texts(),
              std::vector<std::string>{"Select the firmware version from the list, then press UPDATE."});
    EXPECT_TRUE(cam.Insert().Log().empty());
  }
}

TEST_F(ZenfroDialogTest, ClosingDuringTheVersionQueryDoesNotWaitForIt) {
  // Fifty times slower than real time: waiting out the silent camera's 5 s
  // would take 250 s, and the bound below is 125 s of real time.
  testsupport::SimulatedCamera cam({.clockFactor = 0.02});
  sim::Fault silence;
  silence.action = sim::FaultAction::NoReply;
  silence.command = "MV";
  cam.Insert().AddFault(silence);
  const uint64_t start = cam.Clock().NowMs();
  {
    CZenfroDlg dlg;
    dlg.show();
    QTest::qWait(100);
    EXPECT_TRUE(dlg.IsBusy());
    EXPECT_FALSE(dlg.UpdateButton()->isEnabled());
    EXPECT_TRUE(dlg.close());  // only a load holds the dialog open
  }
  EXPECT_LT(cam.Clock().NowMs() - start, 2500u);
}

// A camera that is present but cannot be opened, or whose opening throws.
class UnopenableCamera final : public platform::DeviceProvider {
 public:
  explicit UnopenableCamera(bool throws) : throws_(throws) {}
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override {
    if (throws_) throw std::runtime_error("device enumeration failed");
    platform::OpenedDevice<platform::UsbChannel> d;
    d.found = true;
    d.problem = "access denied";
    return d;
  }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override { return {}; }

 private:
  bool throws_;
};

TEST_F(ZenfroDialogTest, ACameraThatCannotBeOpenedShowsFailedToInitialize) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "no access");
    messages_.Clear();
    platform::SetDeviceProvider(std::make_shared<UnopenableCamera>(throws));
    {
      CZenfroDlg dlg;
      WaitForVersion(dlg);
      EXPECT_EQ(dlg.VersionText(), "NONE");
      EXPECT_EQ(messages_.Texts(), std::vector<std::string>{"FAILED to initialize"});
    }
    platform::SetDeviceProvider(nullptr);
  }
}

TEST_F(ZenfroDialogTest, AboutBoxShowsTheProgramVersion) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), "About Zenfro");
  auto* text = about.findChild<QLabel*>("version");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "Zenfro Version " ZENFRO_VERSION_TEXT);
  auto* icon = about.findChild<QLabel*>("icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_FALSE(icon->pixmap().isNull());
}

}  // namespace
}  // namespace zenfro

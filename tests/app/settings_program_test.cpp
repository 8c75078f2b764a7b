// The settings files with the program's own records: the built-in default
// text read at start-up (Alt) gives its lists and live state; what the
// program writes reads back to the same file; settings changed in the running
// program are in force after a restart.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/pages/ColorPage.h"
#include "app/pages/SizePage.h"
#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/Files.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StandInSetting.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/Pump.h"
#include "view/QVHistogram.h"

namespace {

using testsupport::PumpUntil;
using testsupport::ReadFile;

// The record blocks of a settings text that begin with `begin`, outside the
// current state.
std::vector<std::string> Blocks(const std::string& text, const std::string& begin) {
  std::vector<std::string> blocks;
  const size_t state = text.find("BeginCurrentState\r\n");
  size_t at = 0;
  while ((at = text.find(begin + "\r\n", at)) != std::string::npos && at < state) {
    const std::string end = "End" + begin.substr(5) + "\r\n";
    const size_t stop = text.find(end, at);
    if (stop == std::string::npos) break;
    blocks.push_back(text.substr(at, stop + end.size() - at));
    at = stop;
  }
  return blocks;
}

std::vector<int> CurveXs() {
  CurvePoint handles[7];
  const int count = gCurveEditor->GetHandles(handles);
  std::vector<int> xs;
  for (int i = 0; i < count; ++i) xs.push_back(handles[i].x);
  return xs;
}

class SettingsProgramTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ConnectCamera(FastCedar(), ScanData::kPattern);
    UseTestKeys();
  }
  void Start() { ASSERT_NO_FATAL_FAILURE(Launch("settings-program")); }
  void Quit() { testsupport::QuitProgram(app); }

  testsupport::TempDir dir{"pelorin-settings-program"};
};

TEST_F(SettingsProgramTest, TheDefaultTextReadsAndWritesBackUnchanged) {
  keys.Press(platform::kKeyAlt);
  Start();
  keys.Release(platform::kKeyAlt);
  const std::string defaults = DefaultSettingsText();
  const auto& lists = app->settings;
  EXPECT_EQ(testsupport::SettingNames(lists, imaging::kSizeList), std::vector<std::string>{"Default Setting"});
  EXPECT_EQ(testsupport::SettingNames(lists, imaging::kCurveList).size(), 13u);
  EXPECT_EQ(testsupport::SettingNames(lists, imaging::kHistogramList),
            (std::vector<std::string>{"Default Setting", "10 Highlight Zones", "10 Step Full Range"}));
  // The current state's curve (its first handle at 29) and zones (20, 35, ...).
  EXPECT_EQ(CurveXs(), (std::vector<int>{29, 80, 113, 142, 195, 212, 230}));
  ASSERT_EQ(gHistogram->Zones().Zones().size(), 7u);
  EXPECT_EQ(gHistogram->Zones().Zones()[0].bound, 20);
  EXPECT_EQ(gHistogram->Zones().Zones()[1].bound, 35);
  EXPECT_FALSE(gCurveEditor->IsNoCurve());

  // Written back, the curve and tone-zone records stand as in the built-in
  // text; read again and written again, the file is the same.
  const std::string first = (dir.Path() / "first.kpx").string();
  const std::string second = (dir.Path() / "second.kpx").string();
  ASSERT_TRUE(app->WriteSettingsFile(first));
  for (const char* begin : {"BeginExposureSetting", "BeginSizeSetting", "BeginCurveSetting", "BeginHistogramSetting"})
    EXPECT_EQ(Blocks(ReadFile(first), begin), Blocks(defaults, begin)) << begin;
  Quit();
  Start();
  ASSERT_TRUE(app->LoadSettingsFile(first));
  ASSERT_TRUE(app->WriteSettingsFile(second));
  EXPECT_EQ(ReadFile(second), ReadFile(first));
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(SettingsProgramTest, SettingsChangedInTheProgramAreInForceAfterARestart) {
  Start();
  app->autoSavePreferences = true;  // as the menu item sets it
  // The curve and the tone zones as the user leaves them: a named curve
  // applied, then the no-curve mode.
  ASSERT_GE(app->settings.list[imaging::kCurveList].GetCount(), 2u);
  ASSERT_EQ(app->settings.Record(imaging::kCurveList, 1)->GetName(), "None 14 bit");
  const int32_t pairs[5][2] = {{10, 0}, {60, 40}, {120, 128}, {180, 200}, {250, 255}};
  ASSERT_TRUE(gCurveEditor->SetHandles(pairs, 5));
  const std::vector<int> handles = CurveXs();
  SelectCurveSetting(1);  // "None 14 bit": no curve, the handles stay
  EXPECT_TRUE(gCurveEditor->IsNoCurve());
  // The exposure's gains and the output size as the user leaves them.
  ASSERT_TRUE(gExposure->SetRedGain(40.0));
  ASSERT_TRUE(gExposure->SetBlueGain(25.0));
  const double red = gExposure->GetRedGainUnits(), blue = gExposure->GetBlueGainUnits();
  ASSERT_TRUE(gSize->SetOutputWidth(gSize->GetOutputWidth() / 2));
  const double width = gSize->GetOutputWidth();
  Quit();

  Start();
  EXPECT_TRUE(gCurveEditor->IsNoCurve());
  EXPECT_EQ(CurveXs(), handles) << "the editor took the handles before the no-curve mode";
  EXPECT_NEAR(gExposure->GetRedGainUnits(), red, 0.01);
  EXPECT_NEAR(gExposure->GetBlueGainUnits(), blue, 0.01);
  EXPECT_NEAR(gSize->GetOutputWidth(), width, 0.001);
}

// An output size typed in pixels and shown in inches, and a colour balance
// typed on the Color page, saved with File > Save Settings and loaded again
// with File > Load Settings after other values were typed: the Size page
// shows the same pixels and the prescan's header record sends the insert the
// same balance codes.  (1888 pixels at 300 per inch are 6.29333... inches,
// kept in the file to six digits; the neutral values 12, 18 and 30 are
// gains whose six-digit stops fall just short of them.)
TEST_F(SettingsProgramTest, ASavedSettingsFileGivesBackItsPixelsAndItsBalance) {
  Start();
  const auto type = [](QWidget* control, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(control);
    ASSERT_NE(edit, nullptr);
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &in);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
  };
  PPSize* size = app->TabPanel()->Sheet()->SizePage();
  PPColor* color = app->TabPanel()->Sheet()->ColorPage();
  const auto enter = [&](const char* width, const char* red, const char* green, const char* blue) {
    ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kPixels));
    ASSERT_NO_FATAL_FAILURE(type(size->Control(PPSize::kWidth), QString::fromLatin1(width)));
    ASSERT_NO_FATAL_FAILURE(ChooseSizeUnits(QVSize::kInches));
    ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kColorPage));
    ASSERT_NO_FATAL_FAILURE(type(color->Control(PPColor::kNeutralRed), QString::fromLatin1(red)));
    ASSERT_NO_FATAL_FAILURE(type(color->Control(PPColor::kNeutralGreen), QString::fromLatin1(green)));
    ASSERT_NO_FATAL_FAILURE(type(color->Control(PPColor::kNeutralBlue), QString::fromLatin1(blue)));
  };
  // The balance codes of the prescan's H00 record (characters 99 to 110).
  const auto balance = [&] {
    const int done = view->Prescan().Completed();
    ClickPanelButton(QVUIHandler::kPrescanButton);
    EXPECT_TRUE(PumpUntil([&] { return view->Prescan().Completed() > done && PrescanButtonEnabled(); }));
    const std::string h0 = camera->Insert().StateCopy().headerRecords[0];
    return h0.size() > 115 ? h0.substr(99, 16) : h0;
  };
  ASSERT_NO_FATAL_FAILURE(enter("1888", "12", "18", "30"));
  const std::string pixels = size->ControlText(PPSize::kPixelDimension).toStdString();
  EXPECT_EQ(pixels, " 1888 h x  6000 v");
  const std::string codes = balance();
  EXPECT_EQ(codes, "0236 02CF 0401  ") << "(12, 18, 30) x 25.5 + 260";

  const std::string file = (dir.Path() / "saved.kpx").string();
  GetSettingsFileDialogHooks().choosePath = [&](bool) { return std::optional<std::string>(file); };
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kSaveSettings));
  ASSERT_NO_FATAL_FAILURE(enter("1000", "0", "0", "0"));
  ASSERT_NE(size->ControlText(PPSize::kPixelDimension).toStdString(), pixels);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kLoadSettings));
  GetSettingsFileDialogHooks().choosePath = nullptr;
  EXPECT_EQ(size->ControlText(PPSize::kPixelDimension).toStdString(), pixels);
  EXPECT_EQ(balance(), codes);
  EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace

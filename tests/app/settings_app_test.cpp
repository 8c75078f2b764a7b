// The settings files in the running program: the preferences file at start-up
// (Alt, Shift, missing file) and at exit, the File menu's Load Settings, Save
// Settings and Save Preferences, and the select operations.  The record
// types are small stand-ins registered by the test: one number per list
// and a preferences record holding the auto-save flag and a number.

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/seams/AppServices.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/Files.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StandInSetting.h"
#include "tests/support/TempDir.h"
#include "view/QuorvelView.h"

namespace {

double gLive[imaging::kSettingListCount];  // the live state of each kind
std::vector<std::string> gApplied;

using StandInRecord = testsupport::StandInSetting;

struct StandInPrefs : QVSetting {
  bool autoSave = true;
  double number = 1;
  void Read(std::istream& in) override {
    ReadBlock(in, "EndCameraSetting", [&](const std::string& key, const std::string& text) {
      if (key == "AutoSavePrefs") return autoSave = ReadBool(text), true;
      if (key == "Number") return ReadNumber(text, number), true;
      return false;
    });
  }
  void Write(std::ostream& out) const override {
    WriteKeyword(out, "BeginCameraSetting");
    QVSetting::Write(out);
    WriteBool(out, "AutoSavePrefs", autoSave);
    WriteDouble(out, "Number", number);
    WriteKeyword(out, "EndCameraSetting");
  }
};
StandInPrefs gPrefs;
double gLiveNumber = 1;

void RegisterStandIns() {
  for (int list = 0; list < imaging::kSettingListCount; ++list) {
    SettingRecordTypeOf(list) = {
        [list](bool) { return std::make_unique<StandInRecord>(list, gLive[list]); },
        [list](QVSetting& record) {
          gLive[list] = static_cast<StandInRecord&>(record).value;
          gApplied.push_back(std::to_string(list) + " " + QVSetting::FormatDouble(gLive[list]));
        },
        {}};
  }
  NoCurveSettingFactory() = [] { return std::make_unique<StandInRecord>(imaging::kCurveList, -1); };
  PreferencesRecord() = {[] { return &gPrefs; },
                         [] {
                           gCameraApp->autoSavePreferences = gPrefs.autoSave;
                           gLiveNumber = gPrefs.number;
                         },
                         [] {
                           gPrefs.autoSave = gCameraApp->autoSavePreferences;
                           gPrefs.number = gLiveNumber;
                         }};
}

using testsupport::ReadFile;

using testsupport::WriteFile;

std::vector<std::string> Names(int list) { return testsupport::SettingNames(gCameraApp->settings, list); }

std::string Block(int list, const std::string& name, double value) {
  return testsupport::StandInBlock(list, name, value);
}

class SettingsAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ConnectCamera(FastCedar(), ScanData::kPattern);
    UseTestKeys();
    GetSettingsFileDialogHooks().choosePath = [this](bool save) {
      dialogs.push_back(save);
      return chosen;
    };
  }
  void TearDown() override {
    Quit();
    GetSettingsFileDialogHooks().choosePath = nullptr;
    ProgramOnCameraTest::TearDown();
  }
  void Start() {
    for (int list = 0; list < imaging::kSettingListCount; ++list) gLive[list] = 10.0 * (list + 1);
    gApplied.clear();
    gPrefs = StandInPrefs();
    gLiveNumber = 1;
    RegisterStandIns();
    ASSERT_NO_FATAL_FAILURE(Launch("settings"));
  }
  void Quit() { testsupport::QuitProgram(app); }
  void Menu(int id) { ASSERT_TRUE(gMenuCommands->Trigger(id)); }

  testsupport::TempDir dir{"pelorin-settings"};
  std::optional<std::string> chosen;
  std::vector<bool> dialogs;
};

TEST_F(SettingsAppTest, FirstStartGivesTheDefaultsAndAltWritesTheBuiltInText) {
  Start();
  const std::string path = app->PreferencesPath();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(path.rfind(config, 0), 0u) << path;
  EXPECT_EQ(std::filesystem::path(path).filename(), "Pelorin Prefs");
  EXPECT_EQ(Names(imaging::kCurveList), (std::vector<std::string>{"None 14 bit", "Default Setting"}));
  EXPECT_EQ(app->currentSettingIndex[imaging::kCurveList], 2);
  EXPECT_FALSE(app->settings.Record(imaging::kSizeList, 1)->IsChangeable());
  Quit();  // auto-save is on from the preferences' start values
  EXPECT_NE(ReadFile(path).find("SettingName \"None 14 bit\""), std::string::npos);

  // Alt held: the built-in text replaces the preferences file, then is read.
  keys.Press(platform::kKeyAlt);
  Start();
  keys.Release(platform::kKeyAlt);
  EXPECT_EQ(ReadFile(path), DefaultSettingsText());
  EXPECT_EQ(DefaultSettingsText().size(), 10392u + 505u);
  EXPECT_EQ(Names(imaging::kExposureList).size(), 5u);
  EXPECT_EQ(Names(imaging::kCurveList).size(), 13u);
  EXPECT_EQ(Names(imaging::kHistogramList).size(), 3u);
  EXPECT_TRUE(app->autoSavePreferences) << "the built-in text's AutoSavePrefs";
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(SettingsAppTest, ExitSavesThePreferencesAndTheNextStartHasTheSameSettings) {
  Start();
  const std::string path = app->PreferencesPath();
  ASSERT_NO_FATAL_FAILURE(
      SwitchWithMenu(MenuCommands::kAutoSavePreferences, true, [&] { return app->autoSavePreferences; }));
  // The stand-ins' live state by hand: no control of the program drives them.
  gLive[imaging::kSizeList] = 1.5;
  gLive[imaging::kCurveList] = 2.5;
  gLiveNumber = 42;
  ASSERT_TRUE(SelectExposureSetting(1));  // no control of the program chooses an exposure setting
  Quit();
  ASSERT_TRUE(std::filesystem::exists(path));

  Start();
  EXPECT_EQ(gLive[imaging::kSizeList], 1.5);
  EXPECT_EQ(gLive[imaging::kCurveList], 2.5);
  EXPECT_EQ(gLiveNumber, 42);
  EXPECT_TRUE(app->autoSavePreferences);
  EXPECT_EQ(Names(imaging::kCurveList), (std::vector<std::string>{"None 14 bit", "Default Setting"}));

  // Auto-save off: the file stays as it is.
  Menu(MenuCommands::kAutoSavePreferences);
  EXPECT_FALSE(app->autoSavePreferences);
  const std::string before = ReadFile(path);
  gLiveNumber = 7;
  Quit();
  EXPECT_EQ(ReadFile(path), before);

  // Shift held: the file is not read, the defaults come.
  keys.Press(platform::kKeyShift);
  Start();
  keys.Release(platform::kKeyShift);
  EXPECT_EQ(gLiveNumber, 1);
  EXPECT_EQ(gLive[imaging::kSizeList], 10);
}

TEST_F(SettingsAppTest, LoadAndSaveSettingsFromTheFileMenu) {
  Start();
  const std::string file = (dir.Path() / "mine.kpx").string();
  WriteFile(file, "Quorvel Pelorin Settings File x\r\n" + Block(imaging::kSizeList, "A", 3) +
                      Block(imaging::kSizeList, "B", 4) + "BeginCurrentState\r\n" + Block(imaging::kCurveList, "", 9) +
                      "EndCurrentState\r\nEndSettingFile\r\n");
  chosen = file;
  Menu(MenuCommands::kLoadSettings);
  EXPECT_EQ(dialogs, std::vector<bool>{false});
  EXPECT_EQ(Names(imaging::kSizeList), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(Names(imaging::kCurveList).empty()) << "the loaded file replaces the lists";
  EXPECT_EQ(gLive[imaging::kSizeList], 4);
  EXPECT_EQ(gLive[imaging::kCurveList], 9);
  // The select operation applies the record at its index (the operation
  // itself: SheetTest.SizeComboFlows chooses settings on the Size page).
  EXPECT_TRUE(SelectSizeSetting(1));
  EXPECT_EQ(gLive[imaging::kSizeList], 3);
  EXPECT_EQ(GetCurrentSettingIndex(kSettingKindSize), 1);

  // A file without records, a binary file and a missing file: an error, and
  // the lists stay.
  const std::string binary = (dir.Path() / "picture.tif").string();
  WriteFile(binary, std::string("II*\0", 4) + std::string(200000, '\x7f'));
  const std::string empty = (dir.Path() / "empty.kpx").string();
  WriteFile(empty, "Quorvel Pelorin Settings File x\r\nEndSettingFile\r\n");
  for (const std::string& bad : {empty, binary, (dir.Path() / "missing.kpx").string()}) {
    chosen = bad;
    Menu(MenuCommands::kLoadSettings);
    EXPECT_EQ(messages.Texts().size(), 1u) << bad;
    messages.Clear();
    EXPECT_EQ(Names(imaging::kSizeList), (std::vector<std::string>{"A", "B"})) << bad;
  }
  // Cancel changes nothing.
  chosen.reset();
  Menu(MenuCommands::kLoadSettings);
  EXPECT_EQ(Names(imaging::kSizeList), (std::vector<std::string>{"A", "B"}));

  // Save Settings writes what Load reads back.
  const std::string saved = (dir.Path() / "saved.kpx").string();
  chosen = saved;
  gLive[imaging::kHistogramList] = 77;  // the stand-in's live state, by hand as above
  Menu(MenuCommands::kSaveSettings);
  EXPECT_TRUE(messages.Texts().empty());
  const std::string text = ReadFile(saved);
  EXPECT_EQ(text.rfind("Quorvel Pelorin Settings File ", 0), 0u);
  EXPECT_NE(text.find("SettingName \"B\"\r\n"), std::string::npos);
  gLive[imaging::kHistogramList] = 0;
  chosen = saved;
  Menu(MenuCommands::kLoadSettings);
  EXPECT_EQ(gLive[imaging::kHistogramList], 77);
  EXPECT_EQ(Names(imaging::kSizeList), (std::vector<std::string>{"A", "B"}));

  // A place that cannot be written: a message, and the old file is whole.
  std::filesystem::create_directory(dir.Path() / "folder.kpx");
  chosen = (dir.Path() / "folder.kpx").string();
  Menu(MenuCommands::kSaveSettings);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Texts()[0].rfind("The settings could not be saved.", 0), 0u) << messages.Texts()[0];
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "folder.kpx"));
  messages.Clear();

  // While a prescan runs the three commands are refused before any dialog.
  // A prescan started from the panel: it runs until the GUI thread takes its
  // end, after the menu items below.
  dialogs.clear();
  std::filesystem::remove(app->PreferencesPath());
  const int prescans = view->Prescan().Completed();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(QVUIHandler::kPrescanButton));
  ASSERT_EQ(view->GetCaptureState(), kCapturePrescanning);
  for (const int id : {MenuCommands::kLoadSettings, MenuCommands::kSaveSettings, MenuCommands::kSavePreferences}) {
    Menu(id);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Prescan/Scan in Progress"}) << id;
    messages.Clear();
  }
  ASSERT_TRUE(testsupport::PumpUntil(
      [&] { return view->Prescan().Completed() > prescans && view->GetCaptureState() == kCaptureIdle; }));
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(std::filesystem::exists(app->PreferencesPath()));
}

TEST_F(SettingsAppTest, AFailedPreferencesWriteKeepsTheOldFileAndWarns) {
  const std::string path = (dir.Path() / "Pelorin Prefs").string();
  WriteFile(path, "Quorvel Pelorin Settings File x\r\nBeginCameraSetting\r\nAutoSavePrefs true\r\nNumber 5\r\n"
                  "EndCameraSetting\r\nEndSettingFile\r\n");
  const std::string before = ReadFile(path);
  // The preferences path is set before the start through a program of its own:
  // by hand, a folder the test can take away while the old file stays whole.
  app = std::make_unique<QVCameraApp>();
  app->SetPreferencesPath(path);
  app->SetInstanceName(QStringLiteral("pelorin-settings-test-fail-%1").arg(getpid()));
  RegisterStandIns();
  gPrefs = StandInPrefs();
  char name[] = "pelorin";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(app->InitInstance(1, argv));
  ASSERT_TRUE(testsupport::WaitUntilConnected(*app));
  platform::SetMessageService(&messages);
  EXPECT_EQ(gLiveNumber, 5);
  EXPECT_TRUE(app->autoSavePreferences);
  EXPECT_TRUE(Names(imaging::kSizeList).empty()) << "a preferences-only file gives no defaults";

  // Save Preferences succeeds and replaces the file...
  gLiveNumber = 6;
  Menu(MenuCommands::kSavePreferences);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_NE(ReadFile(path).find("Number 6\r\n"), std::string::npos);
  const std::string saved = ReadFile(path);

  // ...and when the folder is gone at exit, a warning, nothing half-written.
  // A file where the folder should be.
  WriteFile((dir.Path() / "gone").string(), "a file where the folder was");
  app->SetPreferencesPath((dir.Path() / "gone" / "Pelorin Prefs").string());
  gLiveNumber = 8;
  Quit();
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_NE(messages.Texts()[0].find("the previous file was kept"), std::string::npos) << messages.Texts()[0];
  EXPECT_EQ(ReadFile(path), saved);
  EXPECT_EQ(ReadFile((dir.Path() / "gone").string()), "a file where the folder was");
}

}  // namespace

// The application's services: current-setting indices, automatic numbering,
// the profile cache, the panorama tests, the after-capture step and the
// launch of the user's application.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/seams/AppServices.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVSetting.h"  // with AppServices.h: the kinds are defined once
#include "tests/support/CameraSeamFakes.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The services on their own, with no program running: the application's
// fields, the preferences record and the turntable are set by hand here.
class AppServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCameraApp = &app_;
    GetAppServiceHooks() = AppServiceHooks{};
    imaging::ResetPreferences();
    ClearIccProfileCache();
  }
  void TearDown() override {
    RemoveAppServices();
    GetAppServiceHooks() = AppServiceHooks{};
    imaging::ResetPreferences();
    ClearIccProfileCache();
    gCameraApp = nullptr;
  }
  QVCameraSetting& Prefs() { return imaging::Preferences(); }

  QVCameraApp app_;
  testsupport::TempDir dir_{"pelorin-services"};
};

TEST_F(AppServicesTest, CurrentSettingIndices) {
  // A curve list of three records.
  struct CurveList final : SettingsListsSeam {
    CurveList() { SettingsListsSeamSlot().Install(this); }
    ~CurveList() override { SettingsListsSeamSlot().Remove(this); }
    bool ApplySetting(int kind, int index) override {
      if (kind != kSettingKindCurve) return false;
      applied.push_back(static_cast<int16_t>(index));
      return index <= 3;
    }
    std::vector<int16_t> applied;
  } list;
  std::vector<int16_t>& applied = list.applied;
  EXPECT_FALSE(SelectSettingByKind(0, kSettingKindCurve));  // 0 does nothing
  EXPECT_EQ(GetCurrentSettingIndex(kSettingKindCurve), 0);
  EXPECT_TRUE(SelectSettingByKind(2, kSettingKindCurve));
  EXPECT_FALSE(SelectSettingByKind(7, kSettingKindCurve));  // no record: the index changes anyway
  EXPECT_EQ(GetCurrentSettingIndex(kSettingKindCurve), 7);
  EXPECT_EQ(applied, (std::vector<int16_t>{2, 7}));
  EXPECT_FALSE(SelectSettingByKind(1, kSettingKindSize));  // no list connected
  EXPECT_EQ(GetCurrentSettingIndex(kSettingKindSize), 1);
  for (SettingKind kind : {kSettingKindNone, kSettingKindCamera, SettingKind{5}, SettingKind{7}}) {
    EXPECT_FALSE(SelectSettingByKind(1, kind));
    EXPECT_EQ(GetCurrentSettingIndex(kind), 0);
  }
}

TEST_F(AppServicesTest, AutoNumberingKeepsTheShownNumber) {
  // By hand: no program runs (PrefsWindowTest types the numbers into the Preferences).
  app_.fileNumber = 6;
  app_.numberStep = 1;
  SetAutoNameBase(std::string(300, 'n'));
  EXPECT_EQ(GetAutoNameBase().size(), 255u);
  SetAutoNumbering(true);  // steps back and forward: the name shows number 6
  EXPECT_EQ(app_.fileNumber, 6);
  AdvanceAutoFileName();
  EXPECT_EQ(app_.fileNumber, 7);
  app_.numberStep = 0;  // used as 1
  AdvanceAutoFileName();
  EXPECT_EQ(app_.fileNumber, 8);
  EXPECT_EQ(app_.numberStep, 1);
  EXPECT_EQ(GetFileNameEditText(), " ");  // no control panel
}

TEST_F(AppServicesTest, ProfileIsReadOnceAndOnlyWhenEmbedding) {
  const fs::path a = dir_.Path() / "a.icc";
  const fs::path b = dir_.Path() / "b.icc";
  std::ofstream(a, std::ios::binary) << "profile-A";
  std::ofstream(b, std::ios::binary) << "profile-B";
  std::vector<uint8_t> bytes{1};
  auto text = [&] { return std::string(bytes.begin(), bytes.end()); };

  // The record by hand: no program runs (the Color page's profile choice sets these).
  Prefs().ICCProfileName = a.string();
  EXPECT_FALSE(GetIccProfileData(bytes));  // embedding off
  EXPECT_TRUE(bytes.empty());
  Prefs().EmbedICCProfile = true;
  EXPECT_TRUE(IsEmbedProfileEnabled());
  ASSERT_TRUE(GetIccProfileData(bytes));
  EXPECT_EQ(text(), "profile-A");
  std::ofstream(a, std::ios::binary | std::ios::trunc) << "changed";
  ASSERT_TRUE(GetIccProfileData(bytes));
  EXPECT_EQ(text(), "profile-A");  // the same path is not read again
  Prefs().ICCProfileName = b.string();
  ASSERT_TRUE(GetIccProfileData(bytes));
  EXPECT_EQ(text(), "profile-B");
  for (const std::string& bad : {(dir_.Path() / "missing.icc").string(), dir_.Path().string(), std::string()}) {
    SCOPED_TRACE(bad);
    Prefs().ICCProfileName = bad;
    EXPECT_FALSE(GetIccProfileData(bytes));
    EXPECT_TRUE(bytes.empty());
  }
  EXPECT_EQ(app_.cachedProfilePath, b.string());  // a failure leaves the cache as it was
}

TEST_F(AppServicesTest, PanoramaTestsFollowTheController) {
  struct Case {
    int mode;
    bool rotating, object;
  };
  {
    // The services against a stand-in controller: PanoAppTest runs the real one's modes.
    testsupport::FakeTurntable turntable;
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, false}, Case{3, false, true}}) {
      SCOPED_TRACE(c.mode);
      turntable.mode = c.mode;
      EXPECT_EQ(IsRotatingPanoMode(), c.rotating);
      EXPECT_EQ(IsObjectPanoMode(), c.object);
      EXPECT_EQ(Turntable().IsRotatingPanoMode(), c.rotating);  // what the camera layer's header uses
    }
  }
  // No controller
  EXPECT_FALSE(IsRotatingPanoMode());
  EXPECT_FALSE(IsObjectPanoMode());
}

TEST_F(AppServicesTest, AfterCaptureStepRetrievesAndNumbersOnlyStoredImages) {
  int retrieved = 0;
  GetAppServiceHooks().retrieveNewest = [&] {
    ++retrieved;
    return true;
  };
  // By hand: no program runs, and a stand-in controller counts the re-zeroes.
  testsupport::FakeTurntable turntable;
  turntable.mode = 1;
  app_.autoNumbering = true;
  app_.fileNumber = 1;
  app_.numberStep = 1;
  Prefs().AutoSaveScans = true;
  // Without a camera object nothing is retrieved.
  AfterCaptureStep(true);
  EXPECT_EQ(retrieved, 0);
  EXPECT_EQ(app_.fileNumber, 2);
  {
    testsupport::SimulatedCamera sim;
    ASSERT_TRUE(CreateCamera());
    AfterCaptureStep(true);
    EXPECT_EQ(retrieved, 1);
    EXPECT_EQ(app_.fileNumber, 3);
    AfterCaptureStep(false);  // not confirmed by the camera
    EXPECT_EQ(retrieved, 1);
    EXPECT_EQ(app_.fileNumber, 3);
    Prefs().AutoSaveScans = false;
    AfterCaptureStep(true);
    EXPECT_EQ(retrieved, 1);
    DeleteCamera();
  }
  EXPECT_EQ(turntable.rezeroes, 4);  // the stage is re-zeroed either way
}

TEST_F(AppServicesTest, ApplicationGetsTheFileAsOneArgumentWithoutAShell) {
  const fs::path out = dir_.Path() / "args.txt";
  const fs::path script = dir_.Path() / "viewer";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".part'\nmv '" << out.string() << ".part' '"
      << out.string() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  const std::string hostile = (dir_.Path() / "a b; touch pwned $(touch pwned2) `touch pwned3` 'q\".tif").string();
  ASSERT_TRUE(LaunchWithFile(script.string(), hostile));
  // The viewer runs on its own; a loaded machine may take a while to start it.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(out); }));
  std::ifstream in(out);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, hostile);
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(dir_.Path() / name)) << name;
    EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
  }
  EXPECT_FALSE(LaunchWithFile("", hostile));
  EXPECT_FALSE(LaunchWithFile((dir_.Path() / "no-such-program").string(), hostile));
}

}  // namespace

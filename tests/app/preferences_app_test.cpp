// The preferences record in the running program on the simulated camera:
// the built-in text's values reach the panel, the view and the file manager;
// a record written, read and applied gives the same live state, which gathers
// back into the same record; the file manager's sort order comes from the
// record and goes back into it when its window closes; guides reach the view.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/SamplePoints.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/PrefsBlock.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/qt/Pump.h"
#include "view/QVFileManager.h"
#include "view/QuorvelView.h"
#include "view/core/PanoGeometry.h"
#include "view/core/QVPanoControl.h"

namespace {

using Id = QVUIHandler::PanelId;
using testsupport::PumpUntil;

std::string Written(const QVCameraSetting& prefs) {
  std::ostringstream out;
  prefs.Write(out);
  return out.str();
}

class PreferencesAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  PreferencesAppTest() { ending = Ending::kExitInstance; }
  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("prefs"));
    ASSERT_NE(gCameraSetting, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Text(Id::kCameraName) == QString::fromStdString(gCamera->GetModelName()); }));
  }
  QString Text(int id) const { return panel->ControlText(id); }
  template <class W>
  W* Control(int id) const {
    return qobject_cast<W*>(panel->Control(id));
  }
  QString IsoText(int baseline) const {
    return QString::fromStdString(imaging::FormatIsoText(gExposure->GetIsoStep(), baseline));
  }
  // The file manager's image names, top to bottom (the free-space row left out).
  static std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    QTreeWidget* list = gFileManager->List();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const std::string name = list->topLevelItem(i)->text(1).toStdString();
      if (name.find("_01") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  void OpenFileManager() {
    ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kFileManager));
    ASSERT_TRUE(PumpUntil([] { return gFileManager != nullptr; }));
    gFileManager->WaitUntilIdle();
    ASSERT_TRUE(PumpUntil([] { return ListedNames().size() == 3; }));
  }
  void CloseFileManager() {
    gFileManager->close();
    ASSERT_TRUE(PumpUntil([] { return gFileManager == nullptr; }));
  }
};

TEST_F(PreferencesAppTest, BuiltInValuesReachWhatTheUserSees) {
  Start();
  ASSERT_TRUE(PumpUntil([&] { return Text(Id::kIso) == IsoText(100); })) << "start: the camera's base ISO";
  ASSERT_TRUE(testsupport::ReadPrefsBlock(*gCameraSetting, testsupport::DefaultBlock()));
  gCameraSetting->ApplyToSystem();

  // The panel.
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kIso) == IsoText(200); })) << Text(Id::kIso).toStdString();
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kFileName) == "Untitled"; })) << Text(Id::kFileName).toStdString();
  EXPECT_EQ(Control<QComboBox>(Id::kChannelCombo)->currentIndex(), 0);
  EXPECT_FALSE(Control<QCheckBox>(Id::kFastPrescan)->isChecked());
  // The exposure model.
  EXPECT_EQ(gExposure->GetLineTimeIndex(), 9);
  EXPECT_EQ(gExposure->GetTableSelector(), QVExposure::k60HzTable);
  EXPECT_EQ(gExposure->GetIncrementUnits(), 3.0) << "a tenth of a stop";
  // The view's overlays.
  const ViewState& v = view->State();
  EXPECT_EQ(v.cropMaskColor, (ViewColor{0, 128, 255}));
  EXPECT_EQ(v.cropMaskTransparency, 128);
  EXPECT_EQ(v.gridColor, (ViewColor{0, 255, 64}));
  EXPECT_EQ(v.guideColor, (ViewColor{74, 255, 255}));
  EXPECT_EQ(v.gridWidth, 50);
  EXPECT_EQ(v.gridHeight, 50);
  EXPECT_TRUE(v.guides.empty());
  // The application's own state.
  EXPECT_EQ(std::vector<int32_t>(app->currentSettingIndex, app->currentSettingIndex + 4),
            (std::vector<int32_t>{1, 2, 8, 1}));
  EXPECT_TRUE(app->autoSavePreferences);
  EXPECT_FALSE(app->autoNumbering);
  EXPECT_EQ(app->autoNameBase, "File");
  EXPECT_TRUE(imaging::Preferences().RotateCrop) << "the size model reads the record";
  // The save folders are the user's pictures folder, which the test's fresh
  // home lacks: its home folder.
  ASSERT_FALSE(
      std::filesystem::exists(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString()));
  const std::string home = QDir::homePath().toStdString() + "/";
  EXPECT_EQ(gCameraSetting->SaveScansFolder, home);
  EXPECT_EQ(gCameraSetting->SavePrescansFolder, home);
  // What the file manager takes from the record.
  const FileManagerPreferences fm = FileManagerHostSeam().Get()->Preferences();
  EXPECT_EQ(fm.baselineISO, 200);
  EXPECT_EQ(fm.fileDescriptionType, 1);
  EXPECT_TRUE(fm.embedOrientation);
  EXPECT_EQ(fm.saveScansFolder, home);
}

// "Automatically retrieve scans" ticked in the Preferences, the save folder
// left as it starts: the user's pictures folder, or on an account without
// one (the test's fresh home) the home folder.  The scan is retrieved there
// on its own, with nothing said.
TEST_F(PreferencesAppTest, AScanRetrievedOnItsOwnGoesToThePicturesFolderOrElseTheHomeFolder) {
  const std::filesystem::path home = QDir::homePath().toStdString();
  const std::filesystem::path pictures =
      QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
  ASSERT_FALSE(std::filesystem::exists(pictures));
  for (const bool withPictures : {false, true}) {
    SCOPED_TRACE(withPictures ? "with a pictures folder" : "without a pictures folder");
    if (withPictures) std::filesystem::create_directory(pictures);
    Start();
    ASSERT_NO_FATAL_FAILURE(testsupport::ChangePreferences([](QVPrefsWindow& prefs) {
      QCheckBox* box = prefs.Check("AutoSaveScans");
      if (!box->isChecked()) testsupport::ClickOnItsMark(box);
      ASSERT_TRUE(box->isChecked());
    }));
    // A small scan: a corner of the sensor.  By hand: the crop tool's drag is
    // not what this test is about.
    gSize->SetCropPercent(2, 1, 10, 10);
    ASSERT_NO_FATAL_FAILURE(ScanFromPanel());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
    const std::filesystem::path folder = withPictures ? pictures : home;
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "Untitled.tif")) << folder;
    EndProgram();
    std::filesystem::remove(folder / "Untitled.tif");  // the home is shared by the binary's tests
  }
  std::filesystem::remove_all(pictures);
}

// Write -> read -> apply, then gather into a fresh record: the same values.
TEST_F(PreferencesAppTest, AppliedRecordGathersBackTheSame) {
  Start();
  QVCameraSetting x = *gCameraSetting;
  x.CameraColorMode = 2;
  x.ISOIncrement = 1;
  x.LineTimeSync = 2;
  x.LineTimeIndex = 12;
  x.CurrentSizeSettingIndex = 2;
  x.CurrentExposureSettingIndex = 3;
  x.CurrentCurveSettingIndex = 4;
  x.CurrentHistoSettingIndex = 5;
  x.AutoSavePrefs = false;
  x.UseAutoSuffixes = true;
  x.AutoFileName = "Lake";
  x.AutoFileSuffix = 4;
  x.AutoFileIncrement = 2;
  x.SuffixLength = 3;
  x.FastPrescan = true;
  x.CropPrescan = true;
  x.Use16BitCurve = true;
  x.StageType = pano::kLargeStage;
  x.FocalLength = 50;
  x.ScanExtent = 120;
  x.RolloutHeight = 80;
  x.RolloutDiameter = 30;
  x.NumImages = 8;
  x.NumDegrees = 180;
  x.ReturnAfterScan = false;
  x.ControlPosition = "Top";
  x.enableRulers = true;
  x.GridWidth = 600;  // repaired to 500 on the way in
  x.MaskColor = MakeSettingColor(10, 20, 30);
  x.SpotWidth = 3;
  x.TimeLapse = true;
  x.TimeLapseImages = 4;
  x.TimeLapseSeconds = 30;

  // Into the program's record, from a fresh start.
  QVCameraSetting& y = *gCameraSetting;
  y = QVCameraSetting();
  ASSERT_TRUE(testsupport::ReadPrefsBlock(y, Written(x)));
  y.ApplyToSystem();
  QCoreApplication::processEvents();

  // What the user sees of it.
  EXPECT_TRUE(PumpUntil([&] { return Text(Id::kFileName) == "Lake_004"; })) << Text(Id::kFileName).toStdString();
  EXPECT_EQ(Control<QComboBox>(Id::kChannelCombo)->currentIndex(), 2);
  EXPECT_TRUE(Control<QCheckBox>(Id::kFastPrescan)->isChecked());
  EXPECT_EQ(view->State().gridWidth, 500);
  EXPECT_EQ(view->State().cropMaskColor, (ViewColor{10, 20, 30}));
  EXPECT_TRUE(view->State().GetTimeLapseMode());
  EXPECT_EQ(view->State().timeLapseInterval.load(), 30);
  EXPECT_EQ(gExposure->GetIncrementUnits(), 10.0) << "a third of a stop";

  QVCameraSetting z;
  z.GatherFromSystem();
  EXPECT_EQ(z.CameraColorMode, 2);
  EXPECT_EQ(z.LineTimeSync, 2);
  EXPECT_EQ(z.LineTimeIndex, 12);
  EXPECT_EQ(z.CurrentSizeSettingIndex, 2);
  EXPECT_EQ(z.CurrentExposureSettingIndex, 3);
  EXPECT_EQ(z.CurrentCurveSettingIndex, 4);
  EXPECT_EQ(z.CurrentHistoSettingIndex, 5);
  EXPECT_FALSE(z.AutoSavePrefs);
  EXPECT_TRUE(z.UseAutoSuffixes);
  EXPECT_EQ(z.AutoFileName, "Lake");
  EXPECT_EQ(z.AutoFileSuffix, 4);
  EXPECT_EQ(z.AutoFileIncrement, 2);
  EXPECT_EQ(z.SuffixLength, 3);
  EXPECT_TRUE(z.FastPrescan);
  EXPECT_TRUE(z.CropPrescan);
  EXPECT_TRUE(z.Use16BitCurve);
  EXPECT_EQ(z.StageType, pano::kLargeStage);
  pano::StageProfile large;
  ASSERT_TRUE(pano::BuiltInProfile(pano::kLargeStage, large));
  EXPECT_EQ(z.MotorParams[0], large.a);
  EXPECT_EQ(z.MotorParams[10], large.centre);
  EXPECT_EQ(z.FocalLength, 50);
  EXPECT_EQ(z.ScanExtent, 120);
  EXPECT_EQ(z.RolloutHeight, 80);
  EXPECT_EQ(z.RolloutDiameter, 30);
  EXPECT_EQ(z.NumImages, 8);
  EXPECT_EQ(z.NumDegrees, 180);
  EXPECT_FALSE(z.ReturnAfterScan);
  EXPECT_EQ(z.PanoMode, 0);
  EXPECT_EQ(z.ControlPosition, "Top");
  EXPECT_TRUE(z.enableRulers);
  EXPECT_EQ(gSamplePoints->GetSampleSize(), 3);
  EXPECT_EQ(z.SpotWidth, 3);

  // A side the record does not know keeps the panel where it is.
  y.ControlPosition = "Middle";
  y.ApplyToSystem();
  EXPECT_EQ(app->controlPanelPosition, 2);
  // Automatic naming off: the panel's name is gathered.
  y.UseAutoSuffixes = false;
  y.ScanName = "Harbour";
  y.ApplyToSystem();
  QVCameraSetting w;
  w.GatherFromSystem();
  EXPECT_EQ(w.ScanName, "Harbour");
}

// The list opens sorted as the record says; the order the user chooses goes
// back into the record when the window closes, and the next window has it.
TEST_F(PreferencesAppTest, FileManagerSortOrderComesFromAndGoesBackToTheRecord) {
  Start();
  for (const char* name : {"Bravo_01", "Alpha_01", "Charlie_01"}) {
    testsupport::StoredImageSpec spec;
    spec.name = name;
    ASSERT_NE(testsupport::AddSceneImage(camera->Insert(), spec), 0);
  }
  gCameraSetting->FileManagerSortOrder = 1;  // by name
  gCameraSetting->FileManagerSortDirection = 0;  // descending
  OpenFileManager();
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Charlie_01", "Bravo_01", "Alpha_01"}));

  QHeaderView* header = gFileManager->List()->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Alpha_01", "Bravo_01", "Charlie_01"}));
  CloseFileManager();
  EXPECT_EQ(gCameraSetting->FileManagerSortOrder, 1);
  EXPECT_EQ(gCameraSetting->FileManagerSortDirection, 1);

  OpenFileManager();
  EXPECT_EQ(ListedNames(), (std::vector<std::string>{"Alpha_01", "Bravo_01", "Charlie_01"}));
  CloseFileManager();
  // And it is what the preferences write.
  EXPECT_NE(Written(*gCameraSetting).find("FileManagerSortDirection 1\r\n"), std::string::npos);
}

TEST_F(PreferencesAppTest, GuidesReadReachTheViewAndAreWrittenFromIt) {
  Start();
  const std::string block = "BeginCameraSetting\r\nGuides 2 25 vertical 50 horizontal \r\nEndCameraSetting\r\n";
  ASSERT_TRUE(testsupport::ReadPrefsBlock(*gCameraSetting, block));
  ASSERT_EQ(view->State().guides.size(), 2u);
  EXPECT_EQ(view->State().guides[0].position, 25);
  EXPECT_EQ(view->State().guides[0].orientation, 1);  // vertical
  EXPECT_EQ(view->State().guides[1].orientation, 0);
  EXPECT_NE(Written(*gCameraSetting).find("Guides 2 25 vertical 50 horizontal \r\n"), std::string::npos);
}

}  // namespace

// The turntable in the running program on the simulated camera (fast clock):
// an Object series (also one set up on the Pano page) turns the stage one
// step between its scans, a Scene scan sweeps the stage and is re-zeroed and
// sent back to its start, and a stage that stops answering ends with the
// message, the controls back.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/pages/CTabControls.h"
#include "app/pages/PanoPage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/seams/Seams.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/MessageService.h"
#include "simulator/SimulatedInsert.h"
#include "simulator/StageCommands.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PanoProgram.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/FieldKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/TabClick.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

using Id = QVUIHandler::PanelId;
using testsupport::PumpFor;
using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

class PanoAppTest : public testsupport::PanoProgramTest {
 protected:
  long Physical() { return sim::StagePhysicalSteps(camera->Insert().StateCopy(), camera->Clock().NowMs()); }
  void SetStageValue(const char* key, long v) {
    camera->Insert().WithState([&](sim::CameraState& s) {
      sim::SetStageValue(s, key, v);
      return true;
    });
  }

  // The Scene mode as the user starts it: panoramas enabled in the
  // Preferences, then the tools toolbar's Panorama button.
  void StartSceneFromToolbar() {
    ASSERT_NO_FATAL_FAILURE(testsupport::SetPanoramasEnabled(true));
    ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
    ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoScene);
  }
  // An Object series of `images` over `degrees`: the Pano page's Object tab,
  // the two fields typed, each with Return.
  void ObjectSeriesOnThePanoPage(const char* images, const char* degrees) {
    ASSERT_NO_FATAL_FAILURE(StartSceneFromToolbar());
    PPPano* page = app->TabPanel()->Sheet()->PanoPage();
    ASSERT_TRUE(testsupport::ClickOnTab(page->Tabs()->tabBar(), 2));
    ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoObject);
    for (auto [edit, text] : {std::pair{page->Object()->images, images}, std::pair{page->Object()->degrees, degrees}})
      testsupport::EnterIntoField(edit, QString::fromLatin1(text));
    ASSERT_EQ(gPanoControl->GetFrameCount(), std::atoi(images));
  }

  // Scans a series of four 90-degree steps: scan, step, scan, step, scan,
  // step, scan; the stage turns between the scans and never during one.
  void ExpectSeriesOfFourTurningBetweenScans() {
    const int32_t start = Counter();
    camera->Insert().ClearLog();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
    ASSERT_TRUE(PumpUntil([&] { return StoredImages() >= 4 && view->ImagesRemaining() == 0 && Idle(); }));
    PumpFor(100);
    EXPECT_EQ(StoredImages(), 4u);
    std::string order;
    for (const std::string& c : camera->Insert().CommandsReceived()) {
      if (c == "CLT") order += 'S';
      if (c == "CMG") order += 'g';
    }
    EXPECT_EQ(order, "SgSgSgS");
    const int32_t step = pano::TruncToInt32(gPanoControl->StepsPerDegree() * 90);
    EXPECT_EQ(Counter(), start - 3 * step);
    EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
    EXPECT_EQ(gCamera->MotorSelection(), kMotorSelectCarriage);
  }
};

TEST_F(PanoAppTest, ObjectSeriesOfFourTurnsTheStageBetweenItsScans) {
  // The notices start-up posted (the fitted zoom's status text) come first.
  ASSERT_TRUE(PumpHandedOverCalls());
  // The controller's own entries (the page's path is the next test).
  gPanoControl->StartObjectMode();
  gPanoControl->ApplyFrameCount(4);  // 90 degrees a step
  PumpFor(50);
  ASSERT_TRUE(PumpUntil([] { return !IsStageWorkRunning(); }));  // the counter set on the stage worker
  EXPECT_EQ(app->Frame()->StatusText(), "Object Pano Mode");
  const int32_t start = Counter();
  EXPECT_EQ(start, gPanoControl->StartPosition());
  ExpectSeriesOfFourTurningBetweenScans();
}

// The same series set up as the user does it: the Panorama button, the
// Object tab, then 4 images over 360 degrees typed on the Pano page.
TEST_F(PanoAppTest, ObjectSeriesSetUpOnThePanoPage) {
  ASSERT_NO_FATAL_FAILURE(ObjectSeriesOnThePanoPage("4", "360"));
  EXPECT_EQ(app->TabPanel()->Sheet()->PanoPage()->Object()->degreesPerImage->text(), QStringLiteral("90.00"));
  PumpFor(50);
  ExpectSeriesOfFourTurningBetweenScans();
}

TEST_F(PanoAppTest, SceneScanSweepsTheStageAndIsReZeroedAndSentBack) {
  ASSERT_NO_FATAL_FAILURE(StartSceneFromToolbar());
  const long physicalStart = Physical();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  ASSERT_TRUE(PumpUntil([&] { return StoredImages() >= 1 && Idle(); }));
  PumpFor(100);
  // The stage swept during the capture; the counter was redefined from where
  // the sweep began, and the stage went back to the crop's start.
  const auto sent = camera->Insert().CommandsReceived();
  const auto scan = std::find(sent.begin(), sent.end(), "CLT");
  ASSERT_NE(scan, sent.end());
  EXPECT_NE(std::find(scan, sent.end(), "MT"), sent.end());
  EXPECT_NE(std::find(scan, sent.end(), "CMP"), sent.end());
  const int32_t cropStart = gPanoControl->StartPosition() - gPanoControl->CropOffsetSteps();
  EXPECT_EQ(camera->Insert().StateCopy().motorReference, cropStart);  // the sweep began at the crop's start
  EXPECT_EQ(Counter(), cropStart);
  EXPECT_EQ(Physical(), physicalStart - gPanoControl->CropOffsetSteps());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

TEST_F(PanoAppTest, StuckStageEndsTheSeriesWithTheMessage) {
  ASSERT_NO_FATAL_FAILURE(ObjectSeriesOnThePanoPage("3", "360"));
  SetStageValue("stage-stuck", 1);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  ASSERT_TRUE(PumpUntil([&] {
    const auto t = messages.Texts();
    return std::find(t.begin(), t.end(), QVPanoControl::kNoResponseText) != t.end() && Idle();
  }));
  PumpFor(200);
  EXPECT_EQ(StoredImages(), 1u);  // the first image; no scan after the failed step
  EXPECT_TRUE(Idle());            // the controls are back
  EXPECT_FALSE(IsStageWorkRunning());
}

// An Object series that ends early (a step the stage refuses, a From
// range whose first step fails, Ctrl+'.' while the stage turns) ends for good:
// the next Prescan gives the controls back, and the next Scan, the Panorama
// mode off, stores one image.
struct SeriesEndCase {
  const char* name;
  const char* images;
  const char* from;  // a From range from..to, or nullptr for All
  const char* to;
  const char* fault;  // for the stage's moves, or nullptr for Ctrl+'.' while the stage turns
  size_t stored;      // by the series
};

void PrintTo(const SeriesEndCase& c, std::ostream* os) { *os << c.name; }

class PanoSeriesEndTest : public PanoAppTest, public ::testing::WithParamInterface<SeriesEndCase> {};

TEST_P(PanoSeriesEndTest, TheNextPrescanAndScanAreTheirOwn) {
  const SeriesEndCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ObjectSeriesOnThePanoPage(c.images, "360"));
  PPPano* page = app->TabPanel()->Sheet()->PanoPage();
  if (c.from) {
    testsupport::ClickOnItsMark(page->Object()->fromRadio);
    ASSERT_TRUE(gPanoControl->RangeFrom());
    testsupport::EnterIntoField(page->Object()->from, QString::fromLatin1(c.from));
    testsupport::EnterIntoField(page->Object()->to, QString::fromLatin1(c.to));
  }
  ASSERT_TRUE(PumpUntil([] { return !IsStageWorkRunning(); }));
  std::unique_ptr<testsupport::HeldCommand> stage;
  if (c.fault) {
    camera->Insert().AddFault(*sim::ParseFault(c.fault));
  } else {
    stage = std::make_unique<testsupport::HeldCommand>(camera->Insert(), "stage");
  }
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  if (stage) {
    // The first image stored, the stage's step under way: Ctrl+'.' typed in
    // the image view.
    ASSERT_TRUE(PumpUntil([&] { return stage->Held(); }));
    QTest::keyClick(view, Qt::Key_Period, Qt::ControlModifier);
    stage->Release();
  }
  ASSERT_TRUE(PumpUntil([&] {
    const auto t = messages.Texts();
    const bool told = !c.fault || std::find(t.begin(), t.end(), QVPanoControl::kNoResponseText) != t.end();
    return told && Idle() && !IsStageWorkRunning();
  }));
  PumpFor(200);
  EXPECT_EQ(StoredImages(), c.stored);

  const int prescans = view->Prescan().Completed();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() > prescans && Idle(); }));
  PumpFor(200);
  EXPECT_TRUE(Idle());  // the controls are back
  EXPECT_EQ(StoredImages(), c.stored);

  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  ASSERT_TRUE(PumpUntil([&] { return StoredImages() > c.stored && Idle(); }));
  PumpFor(200);
  EXPECT_EQ(StoredImages(), c.stored + 1);
  EXPECT_TRUE(Idle());
}

INSTANTIATE_TEST_SUITE_P(
    EarlyEnds, PanoSeriesEndTest,
    ::testing::Values(SeriesEndCase{"SecondStepFails", "6", nullptr, nullptr, "error command=CMG nth=2 times=1", 2},
                      SeriesEndCase{"FromRangeFirstStepFails", "6", "2", "4", "error command=CMG nth=1 times=1", 0},
                      SeriesEndCase{"AbortWhileTheStageTurns", "3", nullptr, nullptr, nullptr, 1}),
    [](const ::testing::TestParamInfo<SeriesEndCase>& info) { return std::string(info.param.name); });

TEST_F(PanoAppTest, TheControllerAndThePageAreInstalled) {
  bool turntable = false, pageInstalled = false;
  for (const SeamEntry& e : ListSeams()) {
    if (e.name.rfind("TurntableSeam", 0) == 0) turntable = e.installed && e.pendingFor.empty();
    if (e.name.rfind("PanoPage", 0) == 0) pageInstalled = e.installed && e.pendingFor.empty();
  }
  EXPECT_TRUE(turntable);
  EXPECT_TRUE(pageInstalled);
  EXPECT_FALSE(Turntable().IsRotatingPanoMode());
  ASSERT_NO_FATAL_FAILURE(StartSceneFromToolbar());
  EXPECT_TRUE(Turntable().IsRotatingPanoMode());  // what the camera, size and view see
  // The scan direction's extent is the sweep's (across or along the view by the insert's direction).
  const long sweep = gPanoControl->GetExtentLines();
  EXPECT_TRUE(gSize->GetFullFieldHeight() == sweep || gSize->GetFullFieldWidth() == sweep) << sweep;
  // The crop-prescan switch refreshes the Scene read-outs through the dispatcher.
  struct Page final : PanoPage {
    std::vector<std::string> scanExtents;
    void ShowSceneScanExtent(const std::string& text) override { scanExtents.push_back(text); }
  } page;
  PanoPageSeamSlot().Install(&page);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kCropPrescan));
  ASSERT_TRUE(gSize->IsCropPrescan());
  PanoPageSeamSlot().Remove(&page);
  PanoPageSeamSlot().Install(&AppPanoPage());
  ASSERT_FALSE(page.scanExtents.empty());
  EXPECT_EQ(page.scanExtents.back(),
            imaging::FormatFixed(gPanoControl->CropLinesSteps() / gPanoControl->StepsPerDegree(), 4, 2));
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kCropPrescan));
  ASSERT_FALSE(gSize->IsCropPrescan());
  ASSERT_NO_FATAL_FAILURE(testsupport::PressPanorama(*app));  // the pressed button ends the mode
  ASSERT_EQ(gPanoControl->PanoMode(), pano::kPanoOff);
  EXPECT_NE(gSize->GetFullFieldHeight() == sweep || gSize->GetFullFieldWidth() == sweep, true);
}

}  // namespace

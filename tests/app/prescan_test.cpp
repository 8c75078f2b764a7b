// The prescan in the running program on the simulated camera (fast clock):
// the Prescan button runs it through the control dispatcher, the bands land
// in the view's display image through the tone curve, the controls are off
// while it runs and come back, the remaining time shows on the panel; abort,
// refusals, a camera that disappears and a shutdown in the middle; colour
// balance from a sample point on the scene's grey card; the curve setting
// chosen on the Tone page named in the header records the insert receives.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/commands/PrescanSaving.h"
#include "app/pages/CTabControls.h"
#include "app/pages/TonePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVExposure.h"
#include "imaging/QVToneCurve.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/Scene.h"
#include "tests/app/NamePromptTyping.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/QuorvelView.h"

namespace {

using namespace std::chrono_literals;
using Id = QVUIHandler::PanelId;

using testsupport::PumpFor;
using testsupport::PumpUntil;

using testsupport::CountCommands;

class PrescanAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    ending = Ending::kExitInstance;
    UseTestKeys();
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("prescan"));
  }

  void PressPrescan() { ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton)); }
  // The dispatcher's command of the button, for the refusals: the button is
  // greyed then and a click does nothing.
  void PrescanCommand() { gUIHandler->OnMainControlCommand(false, Id::kPrescanButton); }
  // Waits for the prescan's worker to end and the controls to come back.
  bool WaitForEnd(int completed) {
    return PumpUntil([&] { return view->Prescan().Completed() >= completed && PrescanButtonEnabled(); });
  }
  // Pure marker-red pixels (slot 0) in the view as drawn.
  int MarkerPixels() {
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == qRgb(255, 0, 0);
    return n;
  }
  static int Spread(int a, int b, int c) { return std::max({a, b, c}) - std::min({a, b, c}); }
};

TEST_F(PrescanAppTest, FullPrescanShowsTheSceneThroughTheToneCurve) {
  ASSERT_TRUE(PrescanButtonEnabled());
  const QString estimate = panel->PrescanTimeText();
  PressPrescan();
  EXPECT_TRUE(view->Prescan().IsRunning()) << "claimed on the GUI thread at once";
  EXPECT_EQ(view->GetCaptureState(), kCapturePrescanning);

  // While it runs: the controls are off, the remaining time counts down.
  bool sawDisabled = false;
  std::set<QString> times;
  ASSERT_TRUE(PumpUntil([&] {
    if (!PrescanButtonEnabled()) sawDisabled = true;
    times.insert(panel->PrescanTimeText());
    return view->Prescan().Completed() == 1 && PrescanButtonEnabled();
  }));
  EXPECT_TRUE(sawDisabled);
  EXPECT_GE(times.size(), 3u) << "the remaining time changed while the bands arrived";
  // At the end the panel shows the prescan's estimate again.
  EXPECT_TRUE(PumpUntil([&] { return panel->PrescanTimeText() == estimate; })) << panel->PrescanTimeText().toStdString();
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_FALSE(app->controlsDisabled);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
  EXPECT_TRUE(gCamera->IsCaptured());
  EXPECT_FALSE(gCamera->IsCaptureAborted());

  // Every display pixel is the scene's sample through the view's curve.
  const auto plan = sim::CurrentCapturePlan(camera->Insert());
  ASSERT_TRUE(plan);
  ColorCorrectingToneCurve curve;
  curve.SetInputBits(16);
  curve.BuildLut();
  const std::shared_ptr<const ColorMaps> maps = curve.Maps();
  const ImageGeometry g = view->State().Geometry();
  ASSERT_EQ(g.cameraWidth, plan->pixels);
  ASSERT_EQ(g.cameraHeight, plan->lines);
  int bad = 0, nonZero = 0;
  view->State().Buffers().WithDisplayImage([&](const uint8_t* d, int w, int h) {
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(w, g.displayWidth);
    ASSERT_EQ(h, g.displayHeight);
    for (int t = 0; t < plan->lines; ++t)
      for (int i = 0; i < plan->pixels; ++i) {
        const ViewRect at = RotateImageRect({i, t, i + 1, t + 1}, g.rotation, g.cameraWidth, g.cameraHeight);
        const uint8_t* px = d + (static_cast<size_t>(at.top) * w + at.left) * 3;
        const uint8_t want[3] = {maps->MapRed8(sim::ExpectedSample(*plan, 0, i, t)),
                                 maps->MapGreen8(sim::ExpectedSample(*plan, 1, i, t)),
                                 maps->MapBlue8(sim::ExpectedSample(*plan, 2, i, t))};
        for (int c = 0; c < 3; ++c) {
          nonZero += px[c] != 0;
          if (px[c] != want[c] && ++bad <= 5)
            ADD_FAILURE() << "line " << t << " pixel " << i << " channel " << c << ": " << int(px[c]) << " not "
                          << int(want[c]);
        }
      }
  });
  EXPECT_EQ(bad, 0);
  EXPECT_GT(nonZero, plan->lines * plan->pixels);  // a picture, not black

  // The picture on screen (saved when PELORIN_SCREENS names a folder).
  PumpFor(300);
  testsupport::SaveScreen(app->Frame(), "prescan.png");

  // A second prescan runs as well.
  PressPrescan();
  EXPECT_TRUE(WaitForEnd(2));
  EXPECT_TRUE(messages.Texts().empty());
}

// The field of the information text after the resolution ("100%, ").
std::string CurveNameField(const std::string& info) {
  const size_t percent = info.find("%, ");
  if (percent == std::string::npos) return "(no resolution field)";
  const size_t start = percent + 3;
  return info.substr(start, info.find(", ", start) - start);
}

TEST_F(PrescanAppTest, TheHeaderNamesTheCurveSettingChosenOnTheTonePage) {
  auto* combo = qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->TonePage()->Control(PPTone::kSettings));
  ASSERT_NE(combo, nullptr);
  enum How { kChosen, kNewNamed, kNewCancelled };
  struct Case {
    How how;
    const char* entry;  // the setting chosen, or the name a new one is given
    const char* field;  // cut to 14 characters
  };
  const Case cases[] = {
      {kChosen, "Default Setting", "Default Settin"},
      {kChosen, "None 14 bit", "None 14 bit"},
      {kNewNamed, "Portrait low contrast", "Portrait low c"},
      {kNewCancelled, "", "Portrait low c"},  // the current setting stays in force
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.how == kChosen) {
      const int target = combo->findText(QString::fromLatin1(c.entry));
      ASSERT_GE(target, 3);
      ASSERT_TRUE(testsupport::ChooseComboEntry(combo, target));
      ASSERT_EQ(combo->currentText().toStdString(), c.entry);
    } else {
      std::vector<testsupport::NamePromptAttempt> attempts;
      if (c.how == kNewNamed) attempts.push_back({QString::fromLatin1(c.entry)});
      const auto typed = testsupport::TypeIntoNextNamePrompt(attempts);  // none: Escape
      ASSERT_TRUE(testsupport::ChooseComboEntry(combo, 0));              // "New Setting ..."
      ASSERT_TRUE(typed->opened);
    }
    ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
    const std::string info = testsupport::ReceivedHeaderText(camera->Insert().StateCopy());
    EXPECT_EQ(CurveNameField(info), c.field) << info;
  }
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PrescanAppTest, CtrlPeriodAbortsAndTheControlsComeBack) {
  SlowBands();
  PressPrescan();
  ASSERT_TRUE(PumpUntil([&] { return view->State().BandLine() > 40; }));
  keys.Press(platform::kKeyControl);
  keys.Press(platform::kKeyPeriod);
  ASSERT_TRUE(WaitForEnd(1));
  keys.ReleaseAll();
  EXPECT_TRUE(gCamera->IsCaptureAborted());
  EXPECT_EQ(CountCommands(camera->Insert(), "CLA"), 1u);
  EXPECT_LT(view->State().BandLine(), 1000);
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_FALSE(view->IsAbortRequested()) << "cleared at the end";
  EXPECT_TRUE(messages.Texts().empty());

  // The view's own abort (Ctrl+'.' in the view) ends it the same way.
  PressPrescan();
  ASSERT_TRUE(PumpUntil([&] { return CountCommands(camera->Insert(), "CLT") == 2 && view->State().BandLine() > 40; }));
  view->Prescan().Abort();
  ASSERT_TRUE(WaitForEnd(2));
  EXPECT_EQ(CountCommands(camera->Insert(), "CLA"), 2u);
}

TEST_F(PrescanAppTest, RefusalsWhileCapturing) {
  // A second start while one runs never starts a second prescan.
  PressPrescan();
  view->StartPrescan();
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Prescan/Scan in Progress"});
  ASSERT_TRUE(WaitForEnd(1));
  EXPECT_EQ(view->Prescan().Completed(), 1);
  EXPECT_EQ(CountCommands(camera->Insert(), "CLT"), 1u);

  // While a scan runs: "Scan in Progress", from the view and from the button.
  messages.Clear();
  // No scan is started: the capture state a running scan leaves.
  view->State().SetCaptureState(kCaptureScanning);
  view->StartPrescan();
  PrescanCommand();
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Scan in Progress", "Scan in Progress"}));
  EXPECT_FALSE(view->Prescan().IsRunning());
  view->State().SetCaptureState(kCaptureIdle);

  // With Alt held the preview file is shown instead: no prescan starts.
  // Without "PreviewPic.TIF" the open-file dialog is offered; cancelled, it
  // loads nothing.
  messages.Clear();
  int asked = 0;
  GetPrescanFileServices().askPreviewPath = [&asked] {
    ++asked;
    return std::optional<std::string>();
  };
  keys.Press(platform::kKeyAlt);
  PressPrescan();
  keys.ReleaseAll();
  GetPrescanFileServices() = PrescanFileServices{};
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(view->Prescan().IsRunning());
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(PrescanAppTest, CameraThatDisappearsMidPrescanGivesTheMessageAndTheControlsBack) {
  sim::Fault unplug;
  unplug.action = sim::FaultAction::Unplug;
  unplug.request = sim::RequestKind::ScanData;
  unplug.nth = 20;
  camera->Insert().AddFault(unplug);
  PressPrescan();
  // The controls come back as without a camera: Prescan stays greyed.
  ASSERT_TRUE(PumpUntil([&] {
    return view->Prescan().Completed() >= 1 && !app->controlsDisabled &&
           panel->ControlText(Id::kCameraName) == "No Camera";
  }));
  const auto texts = messages.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts.front().rfind("Camera Reported Error: ", 0), 0u) << texts.front();
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_FALSE(gCamera->IsCaptured());
  EXPECT_FALSE(PrescanButtonEnabled());

  // A prescan asked for all the same finds no camera: nothing starts,
  // nothing hangs.
  PrescanCommand();
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 2 && !app->controlsDisabled; }));
  EXPECT_EQ(view->GetCaptureState(), kCaptureIdle);
  EXPECT_FALSE(PrescanButtonEnabled());
}

// Prescan asked for, by Ctrl+P and by the button, while the panel's poll is
// in an exchange that keeps the camera for three seconds: the prescan waits
// it out under the wait cursor and starts after it.
TEST_F(PrescanAppTest, PrescanAskedForWhileThePollHoldsTheCameraStartsAfterIt) {
  struct Case {
    const char* name;
    bool button;
  } cases[] = {{"Ctrl+P", false}, {"the Prescan button", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = camera->Insert().CommandsReceived().size();
    const int done = view->Prescan().Completed();
    ASSERT_NO_FATAL_FAILURE(GiveWhileThePollHoldsTheCamera(
        [&] {
          if (c.button) {
            PressPrescan();
          } else {
            Key(Qt::Key_P);
          }
          ASSERT_TRUE(view->Prescan().IsRunning());
        },
        [&] { return !view->Prescan().IsRunning(); }));
    ASSERT_TRUE(WaitForEnd(done + 1));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
    // The poll's answered query, then the prescan's own, then its set-up to
    // its start.
    const auto commands = camera->Insert().CommandsReceived();
    ASSERT_GE(commands.size(), before + 3);
    const std::vector<std::string> after(commands.begin() + static_cast<std::ptrdiff_t>(before), commands.end());
    EXPECT_EQ(after[0], "CS");
    EXPECT_EQ(after[1], "CS");
    EXPECT_NE(std::find(after.begin() + 2, after.end(), "CLT"), after.end()) << "the prescan never started";
    EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
    EXPECT_TRUE(gCamera->IsCaptured());
  }
}

// Scan by its button while the panel's poll keeps the camera for three
// seconds: the scan waits it out under the wait cursor, then stores its image.
TEST_F(PrescanAppTest, ScanAskedForWhileThePollHoldsTheCameraStoresItsImageAfterIt) {
  gSize->SetCropPercent(2, 1, 10, 10);  // a small scan; the crop tool is not what this is about
  const size_t images = StoredImageCount();
  const size_t before = camera->Insert().CommandsReceived().size();
  // The click's status question waits for the camera first; a give-up would
  // say so in a box.
  ASSERT_NO_FATAL_FAILURE(GiveWhileThePollHoldsTheCamera(
      [&] { ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton)); },
      [&] { return !messages.Texts().empty(); }));
  ASSERT_TRUE(PumpUntil([&] {
    return StoredImageCount() > images && !view->Scan().IsWorkerRecorded() && !view->Scan().IsLoopRunning() &&
           view->GetCaptureState() == kCaptureIdle && panel->Control(Id::kScanButton)->isEnabled();
  }));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
  const auto commands = camera->Insert().CommandsReceived();
  ASSERT_GE(commands.size(), before + 2);
  EXPECT_EQ(commands[before], "CS");  // the poll's answered query, then the scan's own
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

TEST_F(PrescanAppTest, ClosingWhileAPrescanRunsShutsDownCleanly) {
  SlowBands();
  PressPrescan();
  ASSERT_TRUE(PumpUntil([&] { return view->State().BandLine() > 40; }));
  const auto start = std::chrono::steady_clock::now();
  app->ExitInstance(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);  // a shutdown that hangs
  EXPECT_EQ(gView, nullptr);
  EXPECT_EQ(CountCommands(camera->Insert(), "CLA"), 1u) << "the camera was told to stop";
  app.reset();
}

// Colour balance on the scene's grey card: a sample point measures its cast,
// Auto Balance shows the balanced card at once through the preview
// multipliers, the marker is painted, and the next prescan (with the new
// balance in its header) gives a neutral card.
TEST_F(PrescanAppTest, AutoBalanceOnTheGreyCardMakesItNeutral) {
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  const ImageGeometry g = view->State().Geometry();
  ASSERT_GT(g.cameraWidth, 100);
  // The card's middle, in camera-orientation prescan pixels.
  const int x = g.cameraWidth * (sim::kGreyCardLeft + sim::kGreyCardRight) / 2;
  const int y = g.cameraHeight * (sim::kGreyCardTop + sim::kGreyCardBottom) / 2;
  const int markersBefore = MarkerPixels();
  ASSERT_TRUE(gSamplePoints->AddPoint(x, y));
  ASSERT_TRUE(gSamplePoints->IsValid(0));
  view->viewport()->repaint();
  EXPECT_GT(MarkerPixels(), markersBefore + 20) << "the marker is painted";

  uint16_t cast[3];
  gSamplePoints->AverageColor16(0, cast);
  EXPECT_LT(cast[0], cast[1] * 0.9);  // the cast: red and blue low
  EXPECT_LT(cast[2], cast[1] * 0.7);
  gExposure->ComputeNeutralBalance();
  EXPECT_GT(gExposure->GetNeutralCorrection(2), 0.0);
  const double blueBefore = gExposure->GetBlueGainUnits();

  // Auto Balance: the gains move, placing stops, and the preview shows the
  // card balanced on the same prescan, through the display curve's gains.
  gUIHandler->OnPageValue(QVUIHandler::kAutoBalance, 0);
  EXPECT_TRUE(gExposure->IsNeutralApplied());
  EXPECT_GT(gExposure->GetBlueGainUnits(), blueBefore);
  EXPECT_FALSE(gSamplePoints->AddPoint(1, 1));
  ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  const uint32_t preview = gSamplePoints->AverageColor8(0);
  EXPECT_LE(Spread(preview & 0xFF, preview >> 8 & 0xFF, preview >> 16 & 0xFF), 2) << std::hex << preview;

  // The next prescan is taken with the balance: the card is neutral in the
  // raw samples, the display shows them without preview gains.
  ASSERT_NO_FATAL_FAILURE(PrescanAndRender());
  EXPECT_FALSE(gExposure->IsNeutralApplied());
  ASSERT_NE(gCurveEditor, nullptr);
  EXPECT_FALSE(gCurveEditor->Curve().GainsActive());
  uint16_t balanced[3];
  gSamplePoints->AverageColor16(0, balanced);
  EXPECT_LE(Spread(balanced[0], balanced[1], balanced[2]), balanced[1] / 200)
      << balanced[0] << " " << balanced[1] << " " << balanced[2];
  const uint32_t shown = gSamplePoints->AverageColor8(0);
  EXPECT_LE(Spread(shown & 0xFF, shown >> 8 & 0xFF, shown >> 16 & 0xFF), 1) << std::hex << shown;
  gExposure->UpdatePreview();
  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(gExposure->GetPreviewMultiplier(c), 1.0);
  // Measured again, the card needs no further correction.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(gExposure->GetNeutralCorrection(c) * QVExposure::kUnitsPerStop, 0.0, 0.2);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
}

}  // namespace

// The histogram pane in the running program on the simulated camera: after a
// prescan its bars are the view's display histogram; its preset combo makes,
// updates, selects and deletes histogram settings of the application's list
// (with the name prompt's refusals); a drag in the zone strip changes the
// false colour the image view paints; Normalize Histogram, the sample-size
// combo (the square the meter averages over) and its disabling around
// captures.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/dialogs/SettingNamePrompt.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/SamplePoints.h"
#include "imaging/SettingsFile.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/WindowWait.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/ViewGeometry.h"

namespace {

using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;
using Id = QVUIHandler::PanelId;

class HistogramAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    UseTestKeys();
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("histogram"));
    pane = app->Histogram();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(gHistogram, pane);
    SettingNamePromptHook() = [this]() -> std::optional<std::string> {
      if (names.empty()) return std::nullopt;
      std::optional<std::string> name = names.front();
      names.erase(names.begin());
      return name;
    };
  }
  void TearDown() override {
    SettingNamePromptHook() = nullptr;
    ProgramOnCameraTest::TearDown();
  }

  // A prescan through the panel's button, to the capture and the renderer idle.
  void PrescanUntilIdle() {
    const int done = view->Prescan().Completed();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
    ASSERT_TRUE(PumpUntil([&] {
      return view->Prescan().Completed() >= done + 1 && view->GetCaptureState() == kCaptureIdle &&
             view->State().Renderer().GetPassState() == TileRenderer::kIdle;
    }));
  }
  // Waits for the renderer's pass and the paint requests it handed to the GUI thread.
  void SettleRendering() {
    ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
    ASSERT_TRUE(PumpHandedOverCalls());
  }
  int ViewPixels(QRgb colour) {
    const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == colour;
    return n;
  }
  SettingsArray& List() { return app->settings.list[imaging::kHistogramList]; }
  HistogramSetting* Record(int index) {
    return static_cast<HistogramSetting*>(app->settings.Record(imaging::kHistogramList, index));
  }
  int16_t Current() const { return app->currentSettingIndex[imaging::kHistogramList]; }
  std::vector<int> LiveBounds() const {
    std::vector<int> b;
    for (const ToneZone& z : pane->Zones().Zones()) b.push_back(z.bound);
    return b;
  }
  static std::vector<int> RecordBounds(const HistogramSetting& r) {
    std::vector<int> b;
    for (int k = 0; k < r.count; ++k) b.push_back(r.zones[static_cast<size_t>(k)].bound);
    return b;
  }
  // Chooses an entry of the preset combo as the user does.
  void ChoosePreset(int entry) { ASSERT_TRUE(testsupport::ChooseComboEntry(pane->PresetCombo(), entry)); }
  std::vector<std::string> ComboNames() const {
    std::vector<std::string> out;
    for (int i = 3; i < pane->PresetCombo()->count(); ++i) out.push_back(pane->PresetCombo()->itemText(i).toStdString());
    return out;
  }
  std::vector<std::string> ListNames() {
    std::vector<std::string> out;
    for (uint32_t i = 1; i <= List().GetCount(); ++i) out.push_back(Record(static_cast<int>(i))->SettingName);
    return out;
  }
  // A press, a move and a release in the pane's zone strip, level to level.
  void DragBound(int from, int to) {
    const HistogramLayout l = pane->Layout();
    const int row = l.zones.bottom - 4;
    QTest::mousePress(pane, Qt::LeftButton, {}, QPoint(l.ramp.left + 1 + from, row));
    QTest::mouseMove(pane, QPoint(l.ramp.left + 1 + to, row));
    QTest::mouseRelease(pane, Qt::LeftButton, {}, QPoint(l.ramp.left + 1 + to, row));
  }

  QVHistogram* pane = nullptr;
  std::vector<std::string> names;
};

TEST_F(HistogramAppTest, AfterAPrescanTheBarsAreTheViewsDisplayHistogram) {
  PrescanUntilIdle();
  const std::shared_ptr<const RenderStatistics> stats = view->State().Statistics();
  ASSERT_TRUE(PumpUntil([&] { return pane->DisplayCounts() == stats->display; }));
  int64_t total = 0;
  for (int32_t c : stats->display) total += c;
  EXPECT_GT(total, 0);

  // What the pane draws: each level's bar as tall as the counts make it.
  pane->show();
  const std::array<int, 256> h = pane->BarHeights();
  const std::array<int, 256> expected = HistogramBarHeights(stats->display, 1.0);
  EXPECT_EQ(h, expected);
  const QImage image = pane->RenderPane();
  const HistogramLayout l = pane->Layout();
  int bars = 0;
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    for (int y = l.bars.top + 1; y < l.bars.bottom - 1; ++y) n += image.pixel(l.bars.left + i + 1, y) == qRgb(0, 0, 0);
    ASSERT_EQ(n, std::min(expected[i], 98)) << "level " << i;
    bars += n > 0;
  }
  EXPECT_GT(bars, 3);
  testsupport::SaveScreen(app->Frame(), "histogram-after-prescan.png");
  testsupport::SaveScreen(pane, "histogram-pane-after-prescan.png");
}

TEST_F(HistogramAppTest, PresetsNewUpdateSelectDelete) {
  const std::vector<std::string> startNames = ListNames();
  ASSERT_GE(startNames.size(), 1u);
  EXPECT_EQ(ComboNames(), startNames);
  EXPECT_EQ(pane->PresetCombo()->currentIndex(), Current() + 2);
  const size_t start = startNames.size();

  // New: a blank name is asked again, a name in the list is refused with a
  // message, then "Mine" is taken from the live zones and becomes current.
  HistogramSetting seven;  // the pane's seven built-in zones
  ToneZoneList().FillSetting(seven);
  pane->ApplySetting(&seven);
  ASSERT_FALSE(view->GetToneZones());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kToneZones));  // Display > Tone Zones
  ASSERT_TRUE(view->GetToneZones());
  DragBound(30, 40);
  const std::vector<int> liveAtNew = LiveBounds();
  names = {"  ", startNames[0], "Mine"};
  ChoosePreset(QVHistogram::kNewSetting);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(List().GetCount(), start + 1);
  EXPECT_EQ(Record(static_cast<int>(start + 1))->SettingName, "Mine");
  EXPECT_EQ(RecordBounds(*Record(static_cast<int>(start + 1))), liveAtNew);
  EXPECT_EQ(Current(), static_cast<int16_t>(start + 1));
  EXPECT_EQ(pane->PresetCombo()->currentText(), "Mine");
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_NE(messages.Texts()[0].find(startNames[0]), std::string::npos);

  // A cancelled prompt adds nothing and the combo shows the current setting.
  names = {};
  ChoosePreset(QVHistogram::kNewSetting);
  EXPECT_EQ(List().GetCount(), start + 1);
  EXPECT_EQ(pane->PresetCombo()->currentText(), "Mine");

  // Update stores the live zones into the current setting.
  QTest::mouseClick(pane, Qt::LeftButton, Qt::AltModifier,
                    QPoint(pane->Layout().ramp.left + 1 + 245, pane->Layout().zones.bottom - 4));  // a split
  const std::vector<int> liveAtUpdate = LiveBounds();
  ASSERT_NE(liveAtUpdate, liveAtNew);
  ChoosePreset(QVHistogram::kUpdateSetting);
  EXPECT_EQ(RecordBounds(*Record(static_cast<int>(start + 1))), liveAtUpdate);
  EXPECT_EQ(pane->PresetCombo()->currentText(), "Mine");

  // Selecting the first setting applies it; Update then does nothing to it.
  const std::vector<int> first = RecordBounds(*Record(1));
  ChoosePreset(3);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(LiveBounds(), first);
  pane->ApplySetting(&seven);
  ChoosePreset(QVHistogram::kUpdateSetting);
  EXPECT_EQ(RecordBounds(*Record(1)), first);
  // Delete with the first current: no question, nothing goes.
  ChoosePreset(QVHistogram::kDeleteSetting);
  EXPECT_TRUE(messages.Questions().empty());
  EXPECT_EQ(List().GetCount(), start + 1);

  // Back to "Mine" and delete it: Cancel keeps it, OK removes it and the
  // first setting is current and applied.
  ChoosePreset(static_cast<int>(start + 1) + 2);
  EXPECT_EQ(LiveBounds(), liveAtUpdate);
  messages.ScriptAnswer(false);
  ChoosePreset(QVHistogram::kDeleteSetting);
  EXPECT_EQ(List().GetCount(), start + 1);
  messages.ScriptAnswer(true);
  ChoosePreset(QVHistogram::kDeleteSetting);
  ASSERT_EQ(messages.Questions().size(), 2u);
  EXPECT_EQ(messages.Questions()[1], "Delete Mine?");
  EXPECT_EQ(ListNames(), startNames);
  EXPECT_EQ(ComboNames(), startNames);
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(pane->PresetCombo()->currentIndex(), 3);
  EXPECT_EQ(LiveBounds(), first);
}

TEST_F(HistogramAppTest, ZoneStripDragChangesTheFalseColourTheViewPaints) {
  PrescanUntilIdle();
  HistogramSetting seven;  // the pane's seven built-in zones
  ToneZoneList().FillSetting(seven);
  pane->ApplySetting(&seven);
  ASSERT_FALSE(view->GetToneZones());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kToneZones));  // Display > Tone Zones
  ASSERT_TRUE(view->GetToneZones());
  SettleRendering();
  ASSERT_EQ(LiveBounds(), (std::vector<int>{15, 30, 110, 130, 200, 230, 255}));
  const QRgb cyan = qRgb(0, 255, 255);
  const int before = ViewPixels(cyan);
  testsupport::SaveScreen(app->Frame(), "histogram-zones-before-drag.png");
  DragBound(30, 100);  // the cyan range now reaches from 16 to 100
  EXPECT_EQ(pane->Zones().Zones()[1].bound, 100);
  SettleRendering();
  const int after = ViewPixels(cyan);
  EXPECT_GT(after, before);
  testsupport::SaveScreen(app->Frame(), "histogram-zones-after-drag.png");
  // Dragged back, the view paints as before.
  DragBound(100, 30);
  SettleRendering();
  EXPECT_EQ(ViewPixels(cyan), before);
}

// The meter's average is taken over the square the sample-size combo names,
// chosen on the pane or through the dispatcher: on an edge of the prescan
// the 1, 3 and 5 pixel squares give the means of their own raw pixels.
TEST_F(HistogramAppTest, MeterAverageFollowsTheSampleSizeChoice) {
  ASSERT_NO_FATAL_FAILURE(PrescanUntilIdle());
  const ImageGeometry g = view->State().Geometry();
  ASSERT_TRUE(g.hasRaw);
  // The raw mean over the square of side n around the display pixel of
  // camera pixel (x, y) (the pixel turned as the image is), channel by
  // channel.
  const auto mean = [&](int x, int y, int n, uint32_t out[3]) {
    const ViewPoint at = RotateImagePixel({x, y}, g.rotation, g.cameraWidth, g.cameraHeight);
    uint64_t sums[3] = {0, 0, 0};
    int counted = 0;
    for (int row = at.y - n / 2; row <= at.y + n / 2; ++row)
      for (int column = at.x - n / 2; column <= at.x + n / 2; ++column) {
        uint16_t rgb[3];
        if (!view->GetRawPixel(row, column, rgb)) continue;
        for (int c = 0; c < 3; ++c) sums[c] += rgb[c];
        ++counted;
      }
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint32_t>(sums[c] / std::max(counted, 1));
  };
  // A point where the three squares all differ: an edge of the scene.
  int px = -1, py = g.cameraHeight / 2;
  for (int y = 10; y < g.cameraHeight - 10 && px < 0; y += 7)
    for (int x = 10; x < g.cameraWidth - 10 && px < 0; ++x) {
      uint32_t m1[3], m3[3], m5[3];
      mean(x, y, 1, m1), mean(x, y, 3, m3), mean(x, y, 5, m5);
      if (m1[1] != m3[1] && m3[1] != m5[1] && m1[1] != m5[1] && m1[1] > 2000 && m1[1] < 50000) px = x, py = y;
    }
  ASSERT_GE(px, 0) << "no edge in the prescan";
  gSamplePoints->Clear();
  gSamplePoints->EnablePlacing();
  ASSERT_TRUE(gSamplePoints->AddPoint(px, py));

  QComboBox* sizes = pane->SampleSizeCombo();
  const auto expectAverageOver = [&](int n, const char* how) {
    uint32_t want[3];
    mean(px, py, n, want);
    uint16_t got[3];
    gSamplePoints->AverageColor16(0, got);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got[c], want[c]) << how << ": square " << n << ", channel " << c;
  };
  struct Choice { int item; int n; };
  for (const Choice choice : {Choice{2, 5}, Choice{0, 1}, Choice{1, 3}}) {
    ASSERT_TRUE(testsupport::ChooseComboEntry(sizes, choice.item));
    expectAverageOver(choice.n, "the pane's combo");
  }
  // The dispatcher's entry for the choice; no control of the program calls it.
  for (const Choice choice : {Choice{0, 1}, Choice{2, 5}, Choice{1, 3}}) {
    gUIHandler->OnMeterSampleSizeChoice(choice.item);
    EXPECT_EQ(sizes->currentIndex(), choice.item) << "the combo shows the dispatcher's choice";
    expectAverageOver(choice.n, "the dispatcher");
  }
}

TEST_F(HistogramAppTest, NormalizeSampleSizeAndTheCaptureBracket) {
  // Normalize Histogram: the menu item toggles the zoom-off switch.
  ASSERT_NE(gMenuCommands->Action(MenuCommands::kNormalizeHistogram), nullptr);
  EXPECT_TRUE(pane->IsZoomOff());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kNormalizeHistogram));
  EXPECT_FALSE(pane->IsZoomOff());
  // and so does its key, Ctrl+N, in the main frame.
  app->Frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(app->Frame(), testsupport::kWindowWaitMs));
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : app->Frame(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(pane->IsZoomOff());

  // The sample-size combo sets the sample points' square; the preferences'
  // size selects the combo's item.
  QComboBox* sizes = pane->SampleSizeCombo();
  for (int item : {0, 1, 2}) {
    ASSERT_TRUE(testsupport::ChooseComboEntry(sizes, item));
    EXPECT_EQ(gSamplePoints->GetSampleSize(), SampleSizeOfItem(item));
  }
  testsupport::TempDir folder("pelorin-histogram-spot");
  ASSERT_NO_FATAL_FAILURE(testsupport::LoadSettingsWith((folder.Path() / "spot.kpx").string(), "SpotWidth 3\r\n"));
  EXPECT_EQ(sizes->currentIndex(), 1);
  // No control offers a square of 4: the sample points' own size.
  gSamplePoints->SetSampleSize(4);  // not in the combo: it stays
  pane->SyncSampleSizeCombo();
  EXPECT_EQ(sizes->currentIndex(), 1);

  // The dispatcher's bracket around a capture.
  EXPECT_TRUE(sizes->isEnabled());
  // The bracket itself (a capture's start and end call it).
  gUIHandler->DisableAllControls();
  EXPECT_FALSE(sizes->isEnabled());
  gUIHandler->EnableAllControls();
  EXPECT_TRUE(sizes->isEnabled());
}

}  // namespace

// Scans in the running program on the simulated camera (fast clock): the
// Scan button starts one through the control dispatcher, the camera records
// it to its disk, the controls are off meanwhile and come back.  On a clock
// the test holds and steps: the scan marker moves across the picture without
// a trail in every insert direction, and a time-lapse series runs through
// the main frame's next-image notice with the interval of the preferences
// between its images.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/pages/CTabControls.h"
#include "app/pages/SizePage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/Wait.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/Screens.h"
#include "view/QuorvelView.h"

namespace {

using namespace std::chrono_literals;
using Id = QVUIHandler::PanelId;

using testsupport::PumpFor;
using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

class ScanAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartForScans({.clockFactor = 50.0})); }
  void StartForScans(testsupport::SimulatedCamera::Options options) {
    ending = Ending::kExitInstance;
    ConnectCamera(options, ScanData::kPattern);
    ASSERT_NO_FATAL_FAILURE(Launch("scan"));
    // A small scan: a corner of the sensor.  By hand: the crop tool drags
    // only over a prescan, which these tests do not all make.
    gSize->SetCropPercent(2, 1, 10, 10);
    ASSERT_GT(gSize->OutputLines(), 0);
    ASSERT_LT(gSize->OutputLines() * gSize->OutputPixelsAcross(), 500000);
  }
  bool ScanButtonEnabled() const { return panel->Control(Id::kScanButton)->isEnabled(); }
  std::vector<sim::DirectorySlot> StoredImages() {
    std::vector<sim::DirectorySlot> out;
    for (const auto& slot : camera->Insert().StateCopy().directory)
      if (slot.format != sim::kFreeSlotFormat) out.push_back(slot);
    return out;
  }
  bool Finished(size_t images) {
    return StoredImages().size() >= images && view->GetCaptureState() == kCaptureIdle &&
           !view->Scan().IsWorkerRecorded() && !view->Scan().IsLoopRunning() && ScanButtonEnabled();
  }
};

TEST_F(ScanAppTest, ScanButtonRecordsTheScanAndBringsTheControlsBack) {
  // A prescan first, so that the marker has a picture to cross.
  sim::InstallPrescanStreaming(camera->Insert());
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  ASSERT_TRUE(PumpUntil([&] { return view->Prescan().Completed() == 1 && ScanButtonEnabled(); }));
  ASSERT_TRUE(ScanButtonEnabled());
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  bool sawDisabled = false, shot = false;
  ASSERT_TRUE(PumpUntil([&] {
    if (!ScanButtonEnabled()) sawDisabled = true;
    if (!shot && view->Scan().MarkerRow() > 0) {
      // The marker across the picture while the camera records.
      testsupport::SaveScreen(app->Frame(), "scan-marker.png");
      shot = true;
    }
    return Finished(1);
  }));
  EXPECT_TRUE(sawDisabled);
  const auto images = StoredImages();
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].pixels, gSize->OutputPixelsAcross());
  EXPECT_EQ(images[0].lines, gSize->OutputLines());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
  EXPECT_FALSE(gCamera->IsScanBusy());
}

// The way of a control's change to the camera, whole: the line time arrow on
// the panel, its read-out, and the next scan's header record at the insert
// (H00's line time field, characters 83 to 86, in hexadecimal).
TEST_F(ScanAppTest, TheLineTimeArrowReachesTheNextScansHeader) {
  const auto lineTimeSent = [&] {
    const std::string h0 = camera->Insert().StateCopy().headerRecords[0];
    return h0.size() > 87 ? std::stoi(h0.substr(83, 4), nullptr, 16) : -1;
  };
  const auto lineTimeShown = [&] { return qobject_cast<QLabel*>(panel->Control(Id::kLineTime))->text(); };
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  ASSERT_TRUE(PumpUntil([&] { return Finished(1); }));
  const int sentBefore = lineTimeSent();
  const QString shownBefore = lineTimeShown();
  ASSERT_GT(sentBefore, 0);

  // Three steps longer, each shown at once.
  for (int step = 0; step < 3; ++step) {
    const QString shown = lineTimeShown();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kLineTimeUp));
    EXPECT_NE(lineTimeShown(), shown) << "step " << step;
  }
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  ASSERT_TRUE(PumpUntil([&] { return Finished(2); }));
  EXPECT_GT(lineTimeSent(), sentBefore) << "shown " << shownBefore.toStdString() << " then "
                                        << lineTimeShown().toStdString();
  EXPECT_EQ(lineTimeSent(), gExposure->GetLineTime());
  EXPECT_TRUE(messages.Texts().empty());
}

// The program on a clock that runs fast until the test holds it.  Held, time
// moves only as the program waits: the test steps it to the earliest end of
// the sleeps and waits under way (by at most kMaxStepMs a step), once those
// the last step ended have left their wait, and lets the GUI thread run in
// between.
class HeldScanAppTest : public ScanAppTest {
 protected:
  static constexpr uint64_t kMaxStepMs = 50;

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartForScans({.clock = &clock})); }

  // Pumps the GUI thread, calls `look` after each round and steps the held
  // clock, until `done`.
  template <class Done, class Look>
  bool RunHeld(Done&& done, Look&& look) {
    return PumpUntil([&] {
      if (done() || ::testing::Test::HasFatalFailure()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      QCoreApplication::sendPostedEvents();  // what the round itself posted
      look();
      if (const std::optional<uint64_t> next = clock.EarliestPending()) {
        // A thread between two waits right now misses at most one short step.
        const uint64_t to = std::min(*next, clock.NowMs() + kMaxStepMs);
        clock.AdvanceTo(to);
        if (to == *next) {
          EXPECT_TRUE(testsupport::WaitUntil([&] { return clock.Pending(to) == 0; }));
        }
      }
      return false;
    });
  }
  // A prescan of the scene through the panel, rendered.
  void PrescanTheScene() {
    sim::InstallPrescanStreaming(camera->Insert());
    ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
    ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  }

  testsupport::HoldableClock clock{50.0};
};

// The picture as the screen shows it now: the window's backing store, which
// keeps what earlier paints left (a widget's grab would paint it afresh).
struct ScreenPicture {
  explicit ScreenPicture(QuorvelView& view) {
    QWidget* port = view.viewport();
    QWidget* window = port->window();
    origin = port->mapTo(window, QPoint(0, 0));
    shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    picture = IntersectRects(view.PlacedPictureRect(), {0, 0, port->width(), port->height()});
  }
  // The columns (when `upright`, else the rows) of the picture, in viewport
  // pixels, that are wholly of the colour `c` across it: the lines of the
  // scan marker.
  std::vector<int> Lines(bool upright, QRgb c) const {
    const ViewRect& p = picture;
    const int first = upright ? p.left : p.top, end = upright ? p.right : p.bottom;
    const int from = upright ? p.top : p.left, to = upright ? p.bottom : p.right;
    std::vector<int> lines;
    for (int line = first; line < end; ++line) {
      bool whole = to > from;
      for (int k = from; k < to && whole; ++k) whole = (upright ? Pixel(line, k) : Pixel(k, line)) == c;
      if (whole) lines.push_back(line);
    }
    return lines;
  }
  QRgb Pixel(int x, int y) const {
    return reinterpret_cast<const QRgb*>(shot.constScanLine(origin.y() + y))[origin.x() + x] | 0xFF000000u;
  }

  QPoint origin;
  QImage shot;
  ViewRect picture;
};

// After a prescan, at the fitted zoom, in every insert direction (chosen on
// the Size page): a scan shows its marker where the scan has come to, whole
// (a red, a green and a blue line side by side across the picture), and each
// step draws over the marker of the step before, so what is painted never
// shows an earlier marker, even after the whole view was painted afresh (as
// when the window system asks for it); none is left once the scan is over.
TEST_F(HeldScanAppTest, TheScanMarkerLeavesNoTrailInAnyInsertDirection) {
  ASSERT_NO_FATAL_FAILURE(PrescanTheScene());
  // A scan of many lines (its scan area by hand, as for every scan here: the
  // crop tool's drags are shown in viewtools_app_test) at the panel's
  // coarsest resolution: its marker crosses the picture in long steps.
  gSize->SetCropPercent(16, 10, 10, 10);
  for (int k = 0; k < 20 && panel->Control(Id::kResolutionDown)->isEnabled(); ++k)
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kResolutionDown));
  ASSERT_NO_FATAL_FAILURE(ClickSheetTab(QVPropertyPage::kSizePage));
  auto* direction = qobject_cast<QComboBox*>(app->TabPanel()->Sheet()->SizePage()->Control(PPSize::kInsertDirection));
  ASSERT_NE(direction, nullptr);
  const QRgb colours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  size_t images = 0;
  // From Left (the start's), From Top, From Right, From Bottom; the marker's
  // lines follow each other this way (+1: right or down).
  for (const auto& [entry, rotation, order] :
       {std::tuple{0, 270, 1}, std::tuple{1, 0, 1}, std::tuple{2, 90, -1}, std::tuple{3, 180, -1}}) {
    SCOPED_TRACE("rotation " + std::to_string(rotation));
    ASSERT_TRUE(testsupport::ChooseComboEntry(direction, entry));
    ASSERT_TRUE(PumpUntil([&, rotation = rotation] { return view->GetRotation() == rotation; }));
    ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kZoomToFit));
    ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
    const bool upright = rotation == 90 || rotation == 270;
    // The screen, repainted at the new turn, shows no marker before the scan.
    ASSERT_TRUE(PumpUntil([&] {
      const ScreenPicture before(*view);
      for (const QRgb c : colours)
        if (!before.Lines(upright, c).empty()) return false;
      return true;
    })) << "a marker is on the screen before the scan";

    clock.Hold();
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
    std::vector<int> places;  // where the marker has been seen, in order
    int paints = view->PaintCount(), looks = 0;
    ++images;
    ASSERT_TRUE(RunHeld([&] { return Finished(images); },
                        [&, order = order, rotation = rotation] {
                          // The screen changes with the view's paints.
                          if (view->PaintCount() == paints) return;
                          paints = view->PaintCount();
                          const ScreenPicture screen(*view);
                          std::vector<int> lines[3];
                          for (int k = 0; k < 3; ++k) lines[k] = screen.Lines(upright, colours[k]);
                          const bool none = lines[0].empty() && lines[1].empty() && lines[2].empty();
                          const bool whole = lines[0].size() == 1 && lines[1] == std::vector{lines[0][0] + order} &&
                                             lines[2] == std::vector{lines[0][0] + 2 * order};
                          EXPECT_TRUE(none || whole)
                              << "red " << ::testing::PrintToString(lines[0]) << ", green "
                              << ::testing::PrintToString(lines[1]) << ", blue " << ::testing::PrintToString(lines[2]);
                          if (whole && (places.empty() || places.back() != lines[0][0])) places.push_back(lines[0][0]);
                          if (places.size() == 3 && rotation == 90)
                            testsupport::SaveScreen(screen.shot, "scan-marker-moving.png");
                          // Now and then the whole view is painted afresh.
                          if (++looks % 2 == 0) view->viewport()->update();
                        }));
    clock.Release();
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(places.size(), 3u) << "the marker was seen at too few places";
    // The scan's end takes its marker away once the controls are back: the
    // screen comes to show none (a marker left behind fails the wait).
    const auto markerShown = [&, upright = upright] {
      const ScreenPicture after(*view);
      for (const QRgb c : colours)
        if (!after.Lines(upright, c).empty()) return true;
      return false;
    };
    EXPECT_TRUE(PumpUntil([&] { return !markerShown(); })) << "the marker stayed after the scan";
  }
  EXPECT_TRUE(messages.Texts().empty());
}

// Time lapse on with 3 images 3 s apart in Preferences: the Scan button
// records 3 images, and the status bar tells of each next image ("Scanning
// image 2 of 3", as the scan starts) no sooner than the interval after the
// camera's final reply to the image before, on the camera's clock; then the
// series ends.
TEST_F(HeldScanAppTest, TheIntervalOfThePreferencesSeparatesTheScans) {
  constexpr int kIntervalSeconds = 3;
  ASSERT_NO_FATAL_FAILURE(testsupport::SetTimeLapse(true, 3, kIntervalSeconds));
  ASSERT_TRUE(view->State().GetTimeLapseMode());
  ASSERT_TRUE(PumpUntil([&] { return view->State().Renderer().GetPassState() == TileRenderer::kIdle; }));
  camera->Insert().ClearLog();
  clock.Hold();
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  // When the status bar first told of images 2 and 3, on the camera's clock.
  std::map<std::string, uint64_t> told;
  // The series is over once the controls are back with no image to come.
  ASSERT_TRUE(RunHeld([&] { return Finished(3) && view->ImagesRemaining() == 0; },
                      [&] { told.emplace(app->Frame()->StatusText().toStdString(), clock.NowMs()); }));
  clock.Release();
  ASSERT_TRUE(PumpHandedOverCalls());  // the last texts the scan loop posted before it ended
  EXPECT_EQ(StoredImages().size(), 3u);
  EXPECT_EQ(app->Frame()->StatusText(), "");
  EXPECT_TRUE(messages.Texts().empty());

  // Each image's final reply ("#OK", fetched once the camera has stored it),
  // after its "CLT".
  const std::vector<sim::LogEntry> log = camera->Insert().Log();
  std::vector<uint64_t> stored;
  bool started = false;
  for (const sim::LogEntry& e : log) {
    if (e.kind == sim::RequestKind::Command && e.command == "CLT") started = true;
    if (started && e.kind == sim::RequestKind::Reply && e.command == "#OK") {
      stored.push_back(e.timeMs);
      started = false;
    }
  }
  ASSERT_EQ(stored.size(), 3u);
  for (int image : {2, 3}) {
    const std::string text = "Scanning image " + std::to_string(image) + " of 3";
    ASSERT_EQ(told.count(text), 1u) << text;
    EXPECT_GE(told[text] - stored[static_cast<size_t>(image - 2)], kIntervalSeconds * 1000u)
        << "\"" << text << "\" came " << told[text] - stored[static_cast<size_t>(image - 2)]
        << " ms after the final reply to the image before";
  }

  // Time lapse off again: one image.
  ASSERT_NO_FATAL_FAILURE(testsupport::SetTimeLapse(false));
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kScanButton));
  ASSERT_TRUE(PumpUntil([&] { return Finished(4); }));
  PumpFor(100);
  EXPECT_EQ(StoredImages().size(), 4u);
}

}  // namespace

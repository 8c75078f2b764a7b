#include "view/core/TileRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "ViewCoreTestSupport.h"
#include "platform/Clock.h"
#include "tests/support/NoNewThreads.h"
#include "tests/support/Wait.h"

namespace {

// A renderer stepped on the test's thread over a 300 x 200 display (2 x 1
// tiles), with a painter that answers at once unless told not to.
struct ManualRenderer {
  explicit ManualRenderer(int width = 300, int height = 200, bool withImage = true) {
    curve = viewtest::DisplayCurve(false);
    if (withImage) {
      buffers.Allocate(height, width, 16, 0, 0);
      for (int t = 0; t < height; ++t) {
        const auto line = viewtest::CameraLines(t, 1, width);
        buffers.PlaceCameraLines(t, 1, line.data(), width);
      }
    }
    owner.maps = [this] { return curve->Maps(); };
    owner.requestPaint = [this](const ViewRect& tile) {
      painted.push_back(tile);
      if (painterAnswers) renderer->PaintDone();
    };
    owner.repaintAll = [this] { ++repaintAll; };
    owner.statisticsDone = [this](std::shared_ptr<const RenderStatistics> s, bool withRaw) {
      stats = std::move(s);
      statsWithRaw.push_back(withRaw);
    };
    renderer = std::make_unique<TileRenderer>(buffers, owner, TileRenderer::Mode::kManual);
    RenderSettings s;
    s.statisticsCrop = {-1, -1, width + 1, height + 1};
    s.visibleRect = {0, 0, 100, 100};  // the first tile only
    s.windowVisible = true;
    renderer->SetSettings(s);
  }
  // Steps until the renderer is idle; returns the steps taken.
  int RunToIdle() {
    int steps = 0;
    while (renderer->GetPassState() != TileRenderer::kIdle && steps < 1000) {
      renderer->Step();
      ++steps;
    }
    return steps;
  }
  std::vector<int> StatesOverSteps(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; ++k) {
      renderer->Step();
      out.push_back(renderer->GetPassState() * 10 + renderer->GetPosition());
    }
    return out;
  }

  ImageBuffers buffers;
  std::unique_ptr<ColorCorrectingToneCurve> curve;
  viewtest::FakeRendererOwner owner;
  std::unique_ptr<TileRenderer> renderer;
  std::vector<ViewRect> painted;
  bool painterAnswers = true;
  int repaintAll = 0;
  std::shared_ptr<const RenderStatistics> stats;
  std::vector<bool> statsWithRaw;
};

// Counts the display pixels that are not the raw ones through `maps`, and
// those where `other` would have given a different byte.
struct MapCheck {
  int wrong = 0, distinct = 0;
};
MapCheck CheckDisplay(const ImageBuffers& buffers, const ColorMaps& maps, const ColorMaps& other) {
  MapCheck out;
  const ImageGeometry g = buffers.Geometry();
  std::vector<uint8_t> display;
  buffers.WithDisplayImage([&](const uint8_t* d, int w, int h) { display.assign(d, d + size_t(w) * h * 3); });
  for (int r = 0; r < g.displayHeight; ++r) {
    for (int c = 0; c < g.displayWidth; ++c) {
      uint16_t raw[3];
      buffers.GetRawPixel(r, c, raw);
      uint8_t want[3], alt[3];
      MapDisplayPixel(maps, raw, want);
      MapDisplayPixel(other, raw, alt);
      const uint8_t* got = &display[3 * (size_t(r) * g.displayWidth + c)];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++out.wrong;
      if (alt[0] != want[0] || alt[1] != want[1] || alt[2] != want[2]) ++out.distinct;
    }
  }
  return out;
}

// A pass converts every tile through the maps it started with: gains set
// during it reach none of its tiles (the restart that follows them brings a
// pass of their own), so no picture mixes old and new gains.
TEST(TileRenderer, APassKeepsTheMapsItStartedWith) {
  ManualRenderer m(600, 200);  // 3 x 1 tiles
  const auto before = m.curve->Maps();
  m.renderer->Restart();
  m.renderer->Step();  // the visible tile, converted with the maps as they were
  m.curve->SetGains(2.0, 0.5, 1.5);
  const auto after = m.curve->Maps();
  m.RunToIdle();
  MapCheck c = CheckDisplay(m.buffers, *before, *after);
  EXPECT_EQ(c.wrong, 0);
  EXPECT_GT(c.distinct, 600 * 200 / 2);  // the gains show on most pixels
  m.renderer->Restart();
  m.RunToIdle();
  c = CheckDisplay(m.buffers, *after, *before);
  EXPECT_EQ(c.wrong, 0);
}

TEST(TileRenderer, FullPassRunsVisibleThenAllTilesThenStatistics) {
  ManualRenderer m;
  m.renderer->Restart();
  EXPECT_TRUE(m.renderer->IsWorking());
  EXPECT_EQ(m.renderer->TileCount(), 2u);
  EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kVisibleTiles);
  // Each entry: state * 10 + position after the step.
  EXPECT_EQ(m.StatesOverSteps(6), (std::vector<int>{11, 20, 21, 30, 31, 0}));
  // The visible tile is painted twice (states 1 and 2); the other one is
  // converted but not waited for.
  EXPECT_EQ(m.painted, (std::vector<ViewRect>{{0, 0, 256, 200}, {0, 0, 256, 200}}));
  EXPECT_EQ(m.buffers.DirtyRect(), (ViewRect{0, 0, 300, 200}));
  ASSERT_EQ(m.statsWithRaw, std::vector<bool>{true});
  EXPECT_EQ(m.stats, m.renderer->Statistics());

  // Every display pixel went through the curve; the histograms count them all.
  const auto maps = m.curve->Maps();
  int32_t displayTotal = 0, rawTotal = 0;
  for (int v : m.stats->display) displayTotal += v;
  for (int v : m.stats->raw) rawTotal += v;
  EXPECT_EQ(displayTotal, 300 * 200);
  EXPECT_EQ(rawTotal, 300 * 200);
  m.buffers.WithDisplayImage([&](const uint8_t* d, int w, int h) {
    ASSERT_EQ(w, 300);
    ASSERT_EQ(h, 200);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 5)
        ASSERT_EQ(d[(y * w + x) * 3 + 1], maps->MapGreen8(viewtest::CameraSample(x, y, 1))) << x << "," << y;
  });
  // Idle: steps do nothing, the worker flag stays set.
  EXPECT_FALSE(m.renderer->Step());
  EXPECT_TRUE(m.renderer->IsWorking());
}

TEST(TileRenderer, RestartMidPassKeepsThePositionAndReturnsToVisibleTiles) {
  ManualRenderer m(600, 200);  // 3 tiles
  m.renderer->Restart();
  m.StatesOverSteps(3 + 3 + 1);  // through states 1, 2 and one tile of 3
  ASSERT_EQ(m.renderer->GetPassState(), TileRenderer::kStatistics);
  ASSERT_EQ(m.renderer->GetPosition(), 1);
  m.renderer->Restart();
  EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kVisibleTiles);
  EXPECT_EQ(m.renderer->GetPosition(), 1);
  // State 1 goes on from tile 1; state 2 then converts every tile.
  EXPECT_EQ(m.StatesOverSteps(2), (std::vector<int>{12, 20}));
  m.RunToIdle();
  int32_t total = 0;
  for (int v : m.renderer->Statistics()->display) total += v;
  EXPECT_EQ(total, 600 * 200);  // counted once, not again for the tile before the restart
}

TEST(TileRenderer, StatisticsRestartWhileIdleLeavesTheRawHistogram) {
  ManualRenderer m;
  m.renderer->Restart();
  m.RunToIdle();
  const auto before = m.renderer->Statistics();
  m.renderer->SetSettings([&] {
    RenderSettings s = m.renderer->Settings();
    s.displayMode = kDisplayRed;
    return s;
  }());
  m.renderer->RestartStatistics();
  EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kStatistics);
  EXPECT_FALSE(m.renderer->CollectsRawHistogram());
  m.painted.clear();
  EXPECT_EQ(m.RunToIdle(), 2);  // two statistics tiles, no conversion
  EXPECT_TRUE(m.painted.empty());
  EXPECT_EQ(m.statsWithRaw.back(), false);
  const auto after = m.renderer->Statistics();
  EXPECT_EQ(after->raw, before->raw);
  EXPECT_NE(after->display, before->display);  // now by red
  int32_t total = 0;
  for (int v : after->display) total += v;
  EXPECT_EQ(total, 300 * 200);
}

TEST(TileRenderer, StatisticsRestartDuringStatisticsCountsNoTileTwice) {
  ManualRenderer m(600, 200);
  m.renderer->Restart();
  m.StatesOverSteps(3 + 3 + 2);  // two statistics tiles done, raw collected
  ASSERT_EQ(m.renderer->GetPassState(), TileRenderer::kStatistics);
  m.renderer->RestartStatistics();
  EXPECT_EQ(m.renderer->GetPosition(), 0);
  m.RunToIdle();
  int32_t display = 0, raw = 0;
  for (int v : m.renderer->Statistics()->display) display += v;
  for (int v : m.renderer->Statistics()->raw) raw += v;
  EXPECT_EQ(display, 600 * 200);
  EXPECT_EQ(raw, 600 * 200);
}

TEST(TileRenderer, HiddenWindowAndOffScreenTilesAreNotWaitedFor) {
  ManualRenderer m;
  RenderSettings s = m.renderer->Settings();
  s.windowVisible = false;
  m.renderer->SetSettings(s);
  m.renderer->Restart();
  m.RunToIdle();  // would wait a second per tile if it asked for paints
  EXPECT_TRUE(m.painted.empty());
  EXPECT_EQ(m.repaintAll, 0);
  EXPECT_FALSE(m.renderer->RepaintAllPending());
}

TEST(TileRenderer, UnansweredPaintRedrawsEverythingAfterTheAllTilesPass) {
  platform::ScaledClock fast(1000.0);  // the 1000 ms wait takes a millisecond
  platform::ScopedClock scoped(&fast);
  ManualRenderer m;
  m.painterAnswers = false;
  m.renderer->Restart();
  m.renderer->Step();  // tile 0 visible: waits, times out
  EXPECT_TRUE(m.renderer->RepaintAllPending());
  EXPECT_EQ(m.repaintAll, 0);
  m.StatesOverSteps(3);  // rest of state 1, state 2
  ASSERT_EQ(m.renderer->GetPassState(), TileRenderer::kStatistics);
  EXPECT_EQ(m.repaintAll, 1);
  EXPECT_FALSE(m.renderer->RepaintAllPending());
}

TEST(TileRenderer, EmptyDisplayReadsNoTile) {
  {
    ManualRenderer m(0, 0, false);
    m.renderer->Restart();
    EXPECT_EQ(m.renderer->TileCount(), 0u);
    m.renderer->Step();
    EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kIdle);
    EXPECT_TRUE(m.painted.empty());
    ASSERT_EQ(m.statsWithRaw.size(), 1u);
  }
}

TEST(TileRenderer, FreedTableIsRebuiltAndThePassStartsOver) {
  ManualRenderer m(600, 200);
  m.renderer->Restart();
  m.StatesOverSteps(4);
  ASSERT_EQ(m.renderer->GetPassState(), TileRenderer::kAllTiles);
  m.renderer->InvalidateTiles();
  m.buffers.SetRotation(90);  // display now 200 x 600: 1 x 3 tiles
  m.renderer->Step();
  EXPECT_EQ(m.renderer->Tiles(), (std::vector<ViewRect>{{0, 0, 200, 256}, {0, 256, 200, 512}, {0, 512, 200, 600}}));
  EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kVisibleTiles);
  EXPECT_EQ(m.renderer->GetPosition(), 1);
}

TEST(TileRenderer, StopForgetsTheRendererAndTheNextRestartBeginsAnew) {
  ManualRenderer m;
  m.renderer->RestartStatistics();  // nothing exists yet: nothing starts
  EXPECT_FALSE(m.renderer->Exists());
  EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kIdle);
  m.renderer->Restart();
  m.renderer->Step();
  m.renderer->Stop();
  EXPECT_FALSE(m.renderer->Exists());
  EXPECT_FALSE(m.renderer->IsWorking());
  EXPECT_EQ(m.renderer->TileCount(), 0u);
  m.renderer->Restart();
  EXPECT_EQ(m.renderer->GetPosition(), 0);
  EXPECT_EQ(m.renderer->GetPassState(), TileRenderer::kVisibleTiles);
}

// --- with the worker thread (also run under ThreadSanitizer) ---

// A painter thread standing in for the GUI: it takes paint requests from a
// queue, reads the display image under the image lock and answers.
struct PainterThread {
  explicit PainterThread(ImageBuffers& b) : buffers(b), thread([this] { Run(); }) {}
  ~PainterThread() {
    {
      std::lock_guard lk(mutex);
      done = true;
    }
    cv.notify_all();
    thread.join();
  }
  void Request(const ViewRect& tile) {
    {
      std::lock_guard lk(mutex);
      queue.push_back(tile);
    }
    cv.notify_all();
  }
  void Run() {
    std::unique_lock lk(mutex);
    for (;;) {
      cv.wait(lk, [this] { return done || !queue.empty(); });
      if (done) return;
      const ViewRect tile = queue.front();
      queue.pop_front();
      lk.unlock();
      buffers.WithDisplayImage([&](const uint8_t* d, int w, int h) {
        const ViewRect r = IntersectRects(tile, {0, 0, w, h});
        for (int y = r.top; y < r.bottom; ++y) sum += d[(static_cast<size_t>(y) * w + r.left) * 3];
      });
      if (renderer) renderer->PaintDone();
      lk.lock();
    }
  }
  ImageBuffers& buffers;
  TileRenderer* renderer = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<ViewRect> queue;
  bool done = false;
  uint64_t sum = 0;
  std::thread thread;
};

TEST(TileRendererThread, RestartsAndBandsWhileTheWorkerRunsEndInTheRightImage) {
  const int P = 700, L = 520;
  ImageBuffers buffers;
  ASSERT_EQ(buffers.Allocate(L, P, 16, 0, 270), ImageBuffers::AllocationResult::kAllocated);
  auto curve = viewtest::DisplayCurve(true);
  auto painterThread = std::make_unique<PainterThread>(buffers);
  PainterThread& painter = *painterThread;
  std::atomic<int> statsDone{0};
  viewtest::FakeRendererOwner owner;
  owner.maps = [&] { return curve->Maps(); };
  owner.requestPaint = [&](const ViewRect& tile) { painter.Request(tile); };
  owner.statisticsDone = [&](std::shared_ptr<const RenderStatistics>, bool) { ++statsDone; };
  TileRenderer renderer(buffers, owner);
  painter.renderer = &renderer;
  RenderSettings s;
  s.visibleRect = {0, 0, 400, 400};
  s.windowVisible = true;
  s.statisticsCrop = {-1, -1, L + 1, P + 1};
  renderer.SetSettings(s);
  renderer.Restart();

  // A prescan placing bands and converting them while the renderer runs and
  // the "GUI" restarts it.
  std::thread prescan([&] {
    const auto maps = curve->Maps();
    for (int t = 0; t < L; t += 4) {
      const auto band = viewtest::CameraLines(t, 4, P);
      buffers.PlaceCameraLines(t, 4, band.data(), P);
      buffers.Convert(RotateImageRect({0, t, P, t + 4}, 270, P, L), *maps, ConversionPath::kMap8);
    }
  });
  for (int k = 0; k < 20; ++k) {
    if (k % 3 == 0)
      renderer.RestartStatistics();
    else
      renderer.Restart();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  prescan.join();
  renderer.Restart();  // the prescan's end
  ASSERT_TRUE(testsupport::WaitUntil([&] { return renderer.GetPassState() == TileRenderer::kIdle && statsDone > 0; }));
  // Idle after the last restart: its pass has ended.
  ASSERT_EQ(renderer.GetPassState(), TileRenderer::kIdle);
  renderer.Stop();
  painterThread.reset();  // no answer may reach the renderer after it has gone

  ImageBuffers reference;
  reference.Allocate(L, P, 16, 0, 270);
  for (int t = 0; t < L; ++t) {
    const auto line = viewtest::CameraLines(t, 1, P);
    reference.PlaceCameraLines(t, 1, line.data(), P);
  }
  reference.ConvertWholeImage(*curve->Maps(), ConversionPath::kMap8);
  std::vector<uint8_t> got, want;
  buffers.WithDisplayImage([&](const uint8_t* d, int w, int h) { got.assign(d, d + static_cast<size_t>(w) * h * 3); });
  reference.WithDisplayImage([&](const uint8_t* d, int w, int h) { want.assign(d, d + static_cast<size_t>(w) * h * 3); });
  EXPECT_TRUE(got == want);
  int32_t total = 0;
  for (int v : renderer.Statistics()->raw) total += v;
  EXPECT_EQ(total, P * L);
}

// A renderer on its own thread over a 300 x 300 display shown whole, with a
// painter that notes the first paint asked for and never answers.
struct ThreadedRenderer {
  ThreadedRenderer() {
    buffers.Allocate(300, 300, 16, 0, 0);
    owner.maps = [this] { return curve->Maps(); };
    owner.requestPaint = [this](const ViewRect&) {
      std::lock_guard lk(m);
      asked = true;
      cv.notify_all();
    };
    RenderSettings s;
    s.visibleRect = {0, 0, 300, 300};
    s.windowVisible = true;
    renderer.SetSettings(s);
  }
  bool PaintAsked() {
    std::unique_lock lk(m);
    return cv.wait_for(lk, std::chrono::seconds(60), [&] { return asked; });
  }

  ImageBuffers buffers;
  std::unique_ptr<ColorCorrectingToneCurve> curve = viewtest::DisplayCurve(false);
  viewtest::FakeRendererOwner owner;
  std::mutex m;
  std::condition_variable cv;
  bool asked = false;
  TileRenderer renderer{buffers, owner};
};

TEST(TileRendererThread, StopWakesTheWaitForAPainterThatNeverAnswers) {
  // A hundred times slower than real time: the 1000 ms wait for the painter
  // would take 100 s unless the stop wakes it.
  platform::ScaledClock slow(0.01);
  platform::ScopedClock scoped(&slow);
  ThreadedRenderer r;
  r.renderer.Restart();
  ASSERT_TRUE(r.PaintAsked());
  const uint64_t start = slow.NowMs();
  r.renderer.Stop();  // the worker sits in its 1000 ms wait for the painter
  EXPECT_LT(slow.NowMs() - start, 500u);
  EXPECT_FALSE(r.renderer.Exists());
  r.renderer.Restart();  // a new worker
  EXPECT_TRUE(r.renderer.Exists());
}

// No thread for the renderer (the system's threads or memory run out): the
// restart leaves no renderer and ends nothing; the next restart starts it and
// it paints.
TEST(TileRendererThread, ARestartWithoutAThreadLeavesItToTheNextRestart) {
  ThreadedRenderer r;
  {
    testsupport::NoNewThreads none;
    ASSERT_TRUE(testsupport::NoNewThreads::ThreadStartFails());
    EXPECT_NO_THROW(r.renderer.Restart());
  }
  EXPECT_FALSE(r.renderer.Exists());
  r.renderer.Restart();
  EXPECT_TRUE(r.renderer.Exists());
  EXPECT_TRUE(r.PaintAsked());
}

// Batches of tiles shared by helper threads: the display image and both
// histograms of a pass equal the per-pixel computation, whatever the thread
// count, the visible tile that splits the hidden ones into batches, the
// display mode and the crop.  25000 x 10 is 98 tiles in one row: at 16 tiles
// a thread, every state runs in several batches, and the visible tile splits
// the hidden ones of state 2.
struct BatchCase {
  unsigned threads;
  bool windowVisible;
  int displayMode;
  ViewRect crop;
};

void PrintTo(const BatchCase& c, std::ostream* os) {
  *os << c.threads << " threads, window " << (c.windowVisible ? "shown" : "hidden") << ", mode " << c.displayMode
      << ", crop " << c.crop.left << "," << c.crop.top << "," << c.crop.right << "," << c.crop.bottom;
}

class TileRendererBatches : public testing::TestWithParam<BatchCase> {};

TEST_P(TileRendererBatches, PassEqualsThePerPixelComputation) {
  const BatchCase c = GetParam();
  const int W = 25000, H = 10;
  ImageBuffers buffers;
  ASSERT_EQ(buffers.Allocate(H, W, 16, 0, 0), ImageBuffers::AllocationResult::kAllocated);
  for (int t = 0; t < H; ++t) {
    const auto line = viewtest::CameraLines(t, 1, W);
    buffers.PlaceCameraLines(t, 1, line.data(), W);
  }
  auto curve = viewtest::DisplayCurve(true);
  std::vector<ViewRect> painted;
  TileRenderer* self = nullptr;
  viewtest::FakeRendererOwner owner;
  owner.maps = [&] { return curve->Maps(); };
  owner.requestPaint = [&](const ViewRect& tile) {
    painted.push_back(tile);
    self->PaintDone();
  };
  TileRenderer renderer(buffers, owner, TileRenderer::Mode::kManual, c.threads);
  self = &renderer;
  ASSERT_EQ(renderer.ThreadCount(), c.threads);
  RenderSettings s;
  s.displayMode = c.displayMode;
  s.statisticsCrop = c.crop;
  s.visibleRect = {1300, 3, 1301, 4};  // tile 5 only
  s.windowVisible = c.windowVisible;
  renderer.SetSettings(s);
  renderer.Restart();
  for (int k = 0; k < 1000 && renderer.GetPassState() != TileRenderer::kIdle; ++k) renderer.Step();
  ASSERT_EQ(renderer.GetPassState(), TileRenderer::kIdle);
  // The visible tile is painted in state 1 and again in state 2; no other.
  if (c.windowVisible)
    EXPECT_EQ(painted, (std::vector<ViewRect>{{1280, 0, 1536, 10}, {1280, 0, 1536, 10}}));
  else
    EXPECT_TRUE(painted.empty());

  const auto maps = curve->Maps();
  DisplayHistogram wantDisplay{};
  auto wantRaw = std::make_unique<RawHistogram>();
  size_t wrongPixels = 0;
  buffers.WithDisplayImage([&](const uint8_t* display, int w, int h) {
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint16_t rgb[3];
        for (int k = 0; k < 3; ++k) rgb[k] = viewtest::CameraSample(x, y, k);
        uint8_t want[3];
        MapDisplayPixel(*maps, rgb, want);
        const uint8_t* got = display + 3 * (static_cast<size_t>(y) * W + x);
        wrongPixels += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        if (x > c.crop.left && x < c.crop.right && y > c.crop.top && y < c.crop.bottom)
          ++wantDisplay[DisplayHistogramBin(c.displayMode, want[0], want[1], want[2])];
        ++(*wantRaw)[(static_cast<uint32_t>(rgb[0]) + rgb[1] + rgb[2]) / 3];
      }
  });
  EXPECT_EQ(wrongPixels, 0u);
  const auto stats = renderer.Statistics();
  EXPECT_TRUE(stats->display == wantDisplay);
  EXPECT_TRUE(stats->raw == *wantRaw);
}

INSTANTIATE_TEST_SUITE_P(
    ThreadsModesCrops, TileRendererBatches,
    testing::Values(BatchCase{1, true, kDisplayColor, {-1, -1, 25001, 11}},
                    BatchCase{2, true, kDisplayColor, {-1, -1, 25001, 11}},
                    BatchCase{2, false, kDisplayLuminance, {100, 2, 19000, 8}},
                    BatchCase{3, true, kDisplayGreen, {255, 0, 8193, 10}},
                    BatchCase{5, false, kDisplayMonochrome, {300, -1, 302, 11}}));

// A batch is shared out in pieces of rows: every pixel of its tiles lies in
// exactly one piece, no piece reaches past its tiles or holds more rows than
// asked, and a piece never spans two rows of tiles.  Batches that begin and
// end inside a row of tiles, partial last columns and rows, rows of tiles no
// multiple of the piece's rows, one tile alone.
TEST(TileRendererBatches, PiecesCoverEachTileOfTheBatchOnce) {
  const struct {
    int width, height;
    size_t first, count;
    int rows;
  } cases[] = {
      {1100, 600, 0, 15, 16},  // 5 x 3 tiles, all of them; the last row 88 high
      {1100, 600, 3, 9, 16},   // from inside the first row into the third
      {1100, 600, 7, 1, 16},   // one tile alone
      {3000, 1000, 5, 30, 7},  // 12 tiles a row, into the fourth row
      {300, 200, 0, 2, 1000},  // pieces taller than the tiles
      {257, 257, 1, 3, 1},     // partial tiles of one pixel
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", tiles " + std::to_string(c.first) +
                 " + " + std::to_string(c.count) + ", " + std::to_string(c.rows) + " rows");
    const std::vector<ViewRect> table = BuildTileTable(c.width, c.height);
    ASSERT_LE(c.first + c.count, table.size());
    const std::vector<ViewRect> batch(table.begin() + static_cast<ptrdiff_t>(c.first),
                                      table.begin() + static_cast<ptrdiff_t>(c.first + c.count));
    const auto paint = [&](const ViewRect& r, std::vector<uint8_t>& into) {
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) ++into[static_cast<size_t>(y) * c.width + x];
    };
    std::vector<uint8_t> covered(static_cast<size_t>(c.width) * c.height, 0), want(covered.size(), 0);
    for (const ViewRect& t : batch) paint(t, want);
    for (const ViewRect& p : BatchPieces(batch, c.rows)) {
      ASSERT_FALSE(p.IsEmpty());
      EXPECT_LE(p.Height(), c.rows);
      EXPECT_EQ(p.top / kTileSize, (p.bottom - 1) / kTileSize) << "a piece across two rows of tiles";
      paint(p, covered);
    }
    size_t wrong = 0;
    for (size_t k = 0; k < covered.size(); ++k) wrong += covered[k] != want[k];
    EXPECT_EQ(wrong, 0u);
  }
}

// A restart while a batch runs (here from the maps fetch at its start) drops
// the batch: the renderer is back in state 1 at the same position, and the
// pass that follows still counts every pixel once.
TEST(TileRendererBatches, RestartDuringABatchDropsIt) {
  ManualRenderer m(1100, 600);  // 5 x 3 tiles
  viewtest::FakeRendererOwner owner;
  bool restartOnce = false;
  TileRenderer* self = nullptr;
  owner.maps = [&] {
    if (restartOnce && self->GetPassState() == TileRenderer::kAllTiles) {
      restartOnce = false;
      self->Restart();
    }
    return m.curve->Maps();
  };
  int statsDone = 0;
  std::shared_ptr<const RenderStatistics> stats;
  owner.statisticsDone = [&](std::shared_ptr<const RenderStatistics> st, bool) {
    ++statsDone;
    stats = std::move(st);
  };
  TileRenderer renderer(m.buffers, owner, TileRenderer::Mode::kManual, 2);
  self = &renderer;
  owner.renderer = &renderer;
  RenderSettings s;
  s.statisticsCrop = {-1, -1, 1101, 601};
  renderer.SetSettings(s);  // window hidden: state 2 is one batch
  renderer.Restart();
  while (renderer.GetPassState() == TileRenderer::kVisibleTiles) renderer.Step();
  ASSERT_EQ(renderer.GetPassState(), TileRenderer::kAllTiles);
  restartOnce = true;
  renderer.Step();
  EXPECT_EQ(renderer.GetPassState(), TileRenderer::kVisibleTiles);
  EXPECT_EQ(renderer.GetPosition(), 0);
  for (int k = 0; k < 1000 && renderer.GetPassState() != TileRenderer::kIdle; ++k) renderer.Step();
  ASSERT_EQ(statsDone, 1);
  int64_t display = 0, raw = 0;
  for (int v : stats->display) display += v;
  for (int v : stats->raw) raw += v;
  EXPECT_EQ(display, 1100 * 600);
  EXPECT_EQ(raw, 1100 * 600);
}

}  // namespace

namespace {

// A pass counts both histograms as it converts: the display image and both
// histograms equal a plain per-pixel computation over samples at the edges
// (0, 65535, the high-byte steps, sums on either side of a multiple of 3, a
// run of equal pixels), for every path, gain set, thread count, display
// mode and crop, and also when the display mode and crop change while the
// pass converts (state 3 then counts what they ask for).
struct EdgeCase {
  const char* name;
  unsigned threads;
  ConversionPath path;
  double gains[3];  // all 0: gains off
  int displayMode;
  ViewRect crop;
  bool windowVisible;
  bool changeWhileConverting;  // then Luminance and the crop below
};

constexpr ViewRect kLaterCrop{300, 10, 1000, 250};

uint16_t EdgeSample(int x, int y, int c) {
  static const uint16_t kEdges[] = {0,     1,     2,     3,     4,     254,   255,   256,   257,   511,   512,
                                    21844, 21845, 21846, 32767, 32768, 32769, 43690, 43691, 65280, 65533, 65534,
                                    65535, 65535, 0,     65534, 2,     65533};
  constexpr int n = static_cast<int>(sizeof kEdges / sizeof kEdges[0]);
  if (x >= 600 && x < 700) return kEdges[y % n];  // grey pixels, equal along each row
  return kEdges[(x * (3 + 2 * c) + y * (7 + 4 * c) + c) % n];
}

uint8_t ReferenceByte(const ColorMaps& maps, ConversionPath path, int c, uint16_t v) {
  if (path == ConversionPath::kMap8) return c == 0 ? maps.MapRed8(v) : c == 1 ? maps.MapGreen8(v) : maps.MapBlue8(v);
  const uint16_t level = c == 0 ? maps.MapRed16(v) : c == 1 ? maps.MapGreen16(v) : maps.MapBlue16(v);
  return static_cast<uint8_t>(level >> 8);
}

TEST(TileRendererCounting, PassEqualsThePlainComputationAtTheEdges) {
  const int W = 1100, H = 300;  // 5 x 2 tiles, the last column and row partial
  const ViewRect whole{-1, -1, W + 1, H + 1};
  const EdgeCase cases[] = {
      {"one thread, map8, no gains", 1, ConversionPath::kMap8, {0, 0, 0}, kDisplayColor, whole, false, false},
      {"one thread, map8, gains, shown", 1, ConversionPath::kMap8, {1.7, 0.6, 1.25}, kDisplayRed, {255, 0, 513, 299},
       true, false},
      {"two threads, map16, no gains", 2, ConversionPath::kMap16, {0, 0, 0}, kDisplayLuminance, whole, false, false},
      {"two threads, map16, saturating gains", 2, ConversionPath::kMap16, {2.0, 1.5, 256.0}, kDisplayGreen,
       {10, 20, 1090, 280}, true, false},
      {"three threads, map8, fractional gains", 3, ConversionPath::kMap8, {0.5, 1.0 / 3.0, 0.999}, kDisplayBlue,
       {599, -1, 701, 301}, false, false},
      {"six threads, map8, saturating gains", 6, ConversionPath::kMap8, {2.0, 1.5, 256.0}, kDisplayMonochrome,
       whole, true, false},
      {"one thread, mode and crop change while converting", 1, ConversionPath::kMap8, {1.7, 0.6, 1.25},
       kDisplayColor, whole, false, true},
      {"four threads, mode and crop change while converting", 4, ConversionPath::kMap16, {1.3, 0.9, 1.1},
       kDisplayRed, whole, true, true},
  };
  ImageBuffers buffers;
  ASSERT_EQ(buffers.Allocate(H, W, 16, 0, 0), ImageBuffers::AllocationResult::kAllocated);
  std::vector<uint16_t> line(static_cast<size_t>(W) * 3);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) line[static_cast<size_t>(x) * 3 + c] = EdgeSample(x, y, c);
    buffers.PlaceCameraLines(y, 1, line.data(), W);
  }
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto curve = viewtest::DisplayCurve(false);
    if (c.gains[0] != 0) curve->SetGains(c.gains[0], c.gains[1], c.gains[2]);
    const auto maps = curve->Maps();
    viewtest::FakeRendererOwner owner;
    owner.maps = [&] { return maps; };
    TileRenderer renderer(buffers, owner, TileRenderer::Mode::kManual, c.threads);
    owner.renderer = &renderer;
    RenderSettings s;
    s.displayMode = c.displayMode;
    s.path = c.path;
    s.statisticsCrop = c.crop;
    s.visibleRect = {700, 100, 800, 200};  // tile 2 of the first row
    s.windowVisible = c.windowVisible;
    renderer.SetSettings(s);
    buffers.WithImages([](const uint16_t*, uint8_t* display, int w, int h) {
      std::fill(display, display + static_cast<size_t>(w) * h * 3, uint8_t{0xA5});
    });
    renderer.Restart();
    int steps = 0;
    if (c.changeWhileConverting) {
      while (renderer.GetPassState() != TileRenderer::kAllTiles && steps++ < 1000) renderer.Step();
      renderer.Step();  // some tiles converted and counted
      s.displayMode = kDisplayLuminance;
      s.statisticsCrop = kLaterCrop;
      renderer.SetSettings(s);
      renderer.RestartStatistics();
    }
    while (renderer.GetPassState() != TileRenderer::kIdle && steps++ < 1000) renderer.Step();
    ASSERT_EQ(renderer.GetPassState(), TileRenderer::kIdle);

    DisplayHistogram wantDisplay{};
    auto wantRaw = std::make_unique<RawHistogram>();
    size_t wrongBytes = 0;
    buffers.WithDisplayImage([&](const uint8_t* display, int, int) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          uint8_t want[3];
          uint32_t sum = 0;
          for (int k = 0; k < 3; ++k) {
            const uint16_t v = EdgeSample(x, y, k);
            want[k] = ReferenceByte(*maps, c.path, k, v);
            wrongBytes += display[3 * (static_cast<size_t>(y) * W + x) + k] != want[k];
            sum += v;
          }
          if (x > s.statisticsCrop.left && x < s.statisticsCrop.right && y > s.statisticsCrop.top &&
              y < s.statisticsCrop.bottom)
            ++wantDisplay[DisplayHistogramBin(s.displayMode, want[0], want[1], want[2])];
          ++(*wantRaw)[sum / 3];
        }
    });
    EXPECT_EQ(wrongBytes, 0u);
    const auto stats = renderer.Statistics();
    EXPECT_TRUE(stats->display == wantDisplay);
    EXPECT_TRUE(stats->raw == *wantRaw);
    EXPECT_TRUE((*wantRaw)[0] > 0 && (*wantRaw)[65535] > 0) << "the edges are in the image";
  }
}

}  // namespace

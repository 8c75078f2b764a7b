#include "view/core/TileRenderer.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "platform/Clock.h"
#include "platform/Cores.h"
#include "platform/Thread.h"

namespace {

// Tiles per thread in one batch: enough that the wait for the batch's last
// tile (a helper the system has paused) stays small beside the work.  A
// restart does not wait for the batch: its threads take no further tile.
constexpr size_t kBatchTilesPerThread = 64;
// Rows of the image in one piece of a batch (see BatchPieces).
constexpr int kBatchPieceRows = 16;

unsigned ChooseThreadCount(TileRenderer::Mode mode, unsigned threads) {
  if (threads > 0) return threads;
  if (mode == TileRenderer::Mode::kManual) return 1;
  return platform::UsableCores();
}

}  // namespace

// Helper threads sharing the tiles of a batch with the stepping thread (slot
// 0).
class TileRenderer::Pool {
 public:
  explicit Pool(unsigned slots) {
    // A helper the system refuses leaves its share to the others.
    try {
      for (unsigned k = 1; k < slots; ++k)
        helpers_.push_back(
            platform::StartThread("tile helper", platform::ThreadPriority::Highest, [this, k] { Loop(k); }));
    } catch (const std::system_error&) {
    }
  }
  ~Pool() {
    {
      std::lock_guard lk(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : helpers_) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Calls fn(index, slot) for every index below `count`, spread over all
  // slots; returns when every call has returned.
  void ForEach(size_t count, const std::function<void(size_t, unsigned)>& fn) {
    {
      std::lock_guard lk(mutex_);
      job_ = &fn;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      pending_ = helpers_.size();
      ++generation_;
    }
    wake_.notify_all();
    Work(fn, count, 0);
    std::unique_lock lk(mutex_);
    done_.wait(lk, [this] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void Work(const std::function<void(size_t, unsigned)>& fn, size_t count, unsigned slot) {
    const size_t slots = helpers_.size() + 1;
    for (size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count;) fn(Spread(i, count, slots), slot);
  }
  // The index the i-th take of `count` hands out: the batch is cut into
  // `slots` runs and the takes go round them, so that the tiles converted
  // at the same time lie runs apart.  Neighbouring tiles share a cache line
  // of the display image at their edge in every row: converted side by side
  // they take it from each other all the time (two threads did the work of
  // one in twice the CPU).
  static size_t Spread(size_t i, size_t count, size_t slots) {
    const size_t q = count / slots, r = count % slots;
    const size_t run = i < q * slots ? i % slots : i - q * slots;
    const size_t round = i < q * slots ? i / slots : q;
    return run * q + std::min(run, r) + round;
  }
  void Loop(unsigned slot) {
    uint64_t seen = 0;
    std::unique_lock lk(mutex_);
    for (;;) {
      wake_.wait(lk, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      const auto* job = job_;
      const size_t count = count_;
      lk.unlock();
      Work(*job, count, slot);
      lk.lock();
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool quit_ = false;
  uint64_t generation_ = 0;
  const std::function<void(size_t, unsigned)>* job_ = nullptr;
  size_t count_ = 0;
  size_t pending_ = 0;
  std::atomic<size_t> next_{0};
};

std::vector<ViewRect> BatchPieces(const std::vector<ViewRect>& tiles, int rows) {
  std::vector<ViewRect> pieces;
  rows = std::max(rows, 1);
  for (size_t first = 0; first < tiles.size();) {
    // The run of tiles from `first` along the same row of tiles, side by side.
    ViewRect run = tiles[first];
    size_t next = first + 1;
    for (; next < tiles.size() && tiles[next].top == run.top && tiles[next].bottom == run.bottom &&
           tiles[next].left == run.right;
         ++next)
      run.right = tiles[next].right;
    for (int top = run.top; top < run.bottom; top += rows)
      pieces.push_back({run.left, top, run.right, std::min(top + rows, run.bottom)});
    first = next;
  }
  return pieces;
}

TileRenderer::TileRenderer(ImageBuffers& buffers, RendererOwner& owner, Mode mode, unsigned threads)
    : buffers_(buffers),
      owner_(owner),
      mode_(mode),
      threads_(ChooseThreadCount(mode, threads)),
      published_(std::make_shared<RenderStatistics>()) {}

TileRenderer::~TileRenderer() { Stop(); }

void TileRenderer::BuildTilesLocked() {
  const ImageGeometry g = buffers_.Geometry();
  tiles_ = BuildTileTable(g.displayWidth, g.displayHeight);
  position_ = 0;
  state_ = kVisibleTiles;
  fused_ = false;
}

bool TileRenderer::IsVisibleLocked(const ViewRect& tile) const {
  return settings_.windowVisible && RectsIntersect(tile, settings_.visibleRect);
}

void TileRenderer::BumpEpochLocked() {
  ++epoch_;
  batchEpoch_.store(epoch_, std::memory_order_relaxed);
}

void TileRenderer::ClearCountsLocked() { ++countsGeneration_; }

void TileRenderer::PrepareCountsLocked() {
  if (counts_.empty()) {
    // New counts are zero.
    for (unsigned k = 0; k < threads_; ++k) counts_.push_back(std::make_unique<StatisticsCounts>(true));
    countsCleared_ = countsGeneration_;
  }
  if (countsCleared_ == countsGeneration_) return;
  for (auto& c : counts_) c->Clear(true);
  countsCleared_ = countsGeneration_;
}

bool TileRenderer::RequestIsCurrentLocked(const StatisticsRequest& request) const {
  const ViewRect& a = request.crop;
  const ViewRect& b = settings_.statisticsCrop;
  return request.displayMode == settings_.displayMode && request.raw == collectRaw_ && a.left == b.left &&
         a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void TileRenderer::PublishLocked(bool clearDisplay, bool clearRaw) {
  auto next = std::make_shared<RenderStatistics>(*published_);
  if (clearDisplay) next->display.fill(0);
  if (clearRaw) next->raw.fill(0);
  published_ = std::move(next);
}

void TileRenderer::Restart() {
  std::lock_guard lk(mutex_);
  if (!exists_) {
    exists_ = true;
    stop_ = false;
    state_ = kIdle;
    position_ = 0;
    working_ = false;
    BuildTilesLocked();
    if (mode_ == Mode::kThread) {
      try {
        worker_ = platform::StartThread("tile renderer", platform::ThreadPriority::Highest, [this] { Run(); });
      } catch (const std::system_error&) {
        // No thread for the renderer now: the next restart tries again.
        exists_ = false;
        return;
      }
    }
  }
  if (!working_) position_ = 0;
  BumpEpochLocked();
  passMaps_.reset();  // the new pass takes the maps as they are now
  working_ = true;
  state_ = kVisibleTiles;
  fused_ = false;
  countedInPass_ = false;
  collectRaw_ = true;
  PublishLocked(true, true);
  cv_.notify_all();
}

void TileRenderer::RestartStatistics() {
  std::lock_guard lk(mutex_);
  PublishLocked(true, false);
  if (!exists_) return;
  BumpEpochLocked();
  working_ = true;
  // What state 2 counted used the display mode and crop of before: state 3
  // counts the display image itself.
  fused_ = false;
  countedInPass_ = false;
  if (state_ == kIdle) {
    collectRaw_ = false;
    position_ = 0;
    state_ = kStatistics;
    ClearCountsLocked();
  } else if (state_ == kStatistics) {
    // Counting starts again from the first tile: what the pass counted so
    // far goes, the raw counts too, so no tile is counted twice.
    position_ = 0;
    ClearCountsLocked();
  }
  cv_.notify_all();
}

void TileRenderer::Stop() {
  {
    std::lock_guard lk(mutex_);
    working_ = false;
    BumpEpochLocked();
    if (!exists_) return;
    stop_ = true;
    cv_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  pool_.reset();  // the worker is gone: nobody steps now
  std::lock_guard lk(mutex_);
  counts_.clear();
  fused_ = false;
  countedInPass_ = false;
  stop_ = false;
  exists_ = false;
  working_ = false;
  state_ = kIdle;
  position_ = 0;
  tiles_.clear();
  tiles_.shrink_to_fit();
  passMaps_.reset();
}

void TileRenderer::InvalidateTiles() {
  std::lock_guard lk(mutex_);
  BumpEpochLocked();
  tiles_.clear();
}

void TileRenderer::PaintDone() {
  {
    std::lock_guard lk(mutex_);
    paintDone_ = true;
  }
  cv_.notify_all();
}

void TileRenderer::SetSettings(const RenderSettings& settings) {
  std::lock_guard lk(mutex_);
  settings_ = settings;
}

RenderSettings TileRenderer::Settings() const {
  std::lock_guard lk(mutex_);
  return settings_;
}

bool TileRenderer::FetchPassMaps(std::unique_lock<std::mutex>& lk, std::shared_ptr<const ColorMaps>& maps) {
  if (!passMaps_) {
    // The owner is asked without the mutex (it may restart the renderer).
    const uint64_t epoch = epoch_;
    lk.unlock();
    std::shared_ptr<const ColorMaps> fetched = owner_.DisplayMaps();
    lk.lock();
    if (epoch != epoch_) return false;
    passMaps_ = std::move(fetched);
  }
  maps = passMaps_;
  return true;
}

bool TileRenderer::RenderTile(const ViewRect& tile, const std::shared_ptr<const ColorMaps>& maps,
                              ConversionPath path, bool visible, const StatisticsRequest* request,
                              StatisticsCounts* counts) {
  if (!maps) return false;
  const bool converted = request && counts ? buffers_.ConvertAndCount(tile, *maps, path, *request, *counts)
                                           : buffers_.Convert(tile, *maps, path);
  if (!converted) return false;  // no raw image: nothing to show
  buffers_.SetDirtyRect(tile);
  // A tile nobody can see is not waited for: no paint would come.
  if (!visible) return true;
  {
    std::lock_guard lk(mutex_);
    if (stop_) return true;
    paintDone_ = false;
  }
  owner_.RequestPaint(tile);
  std::unique_lock lk(mutex_);
  const bool answered =
      platform::GetClock().WaitFor(cv_, lk, kPaintWaitMs, [this] { return paintDone_ || stop_; });
  if (!answered) repaintAll_ = true;
  return true;
}

bool TileRenderer::Step() {
  std::unique_lock lk(mutex_);
  if (state_ == kIdle || stop_) return false;
  std::function<void()> after;
  if (tiles_.empty()) {
    BuildTilesLocked();
    if (tiles_.empty()) {
      // Nothing to show: the pass ends with empty display statistics.
      state_ = kIdle;
      PublishLocked(true, false);
      auto stats = published_;
      const bool withRaw = collectRaw_;
      lk.unlock();
      owner_.StatisticsDone(stats, withRaw);
      return true;
    }
  }
  if (position_ >= tiles_.size()) position_ = 0;
  if (state_ == kStatistics && countedInPass_) {
    // State 2 has counted every tile: the statistics only step through.
    AdvanceLocked(threads_ > 1 ? BatchLengthLocked() : 1, after);
    lk.unlock();
    if (after) after();
    return true;
  }
  if (threads_ > 1) {
    const size_t count = BatchLengthLocked();
    if (count > 1) {
      StepBatch(lk, count);
      return true;
    }
  }
  const ViewRect tile = tiles_[position_];
  const RenderSettings s = settings_;
  const uint64_t epoch = epoch_;
  switch (state_) {
    case kVisibleTiles:
      if (IsVisibleLocked(tile)) {
        std::shared_ptr<const ColorMaps> maps;
        if (!FetchPassMaps(lk, maps)) return true;  // restarted meanwhile
        lk.unlock();
        RenderTile(tile, maps, s.path, true, nullptr, nullptr);
        lk.lock();
      }
      break;
    case kAllTiles: {
      const bool visible = IsVisibleLocked(tile);
      std::shared_ptr<const ColorMaps> maps;
      if (!FetchPassMaps(lk, maps)) return true;  // restarted meanwhile
      const bool count = fused_;
      const StatisticsRequest request = fusedRequest_;
      if (count) PrepareCountsLocked();
      StatisticsCounts* const counts = count ? counts_[0].get() : nullptr;
      lk.unlock();
      const bool converted = RenderTile(tile, maps, s.path, visible, count ? &request : nullptr, counts);
      lk.lock();
      // A tile left as it was: state 3 counts the display image itself.
      if (!converted && epoch == epoch_) fused_ = false;
      break;
    }
    case kStatistics:
      PrepareCountsLocked();
      buffers_.CountStatistics(tile, StatisticsRequest{s.statisticsCrop, s.displayMode, collectRaw_}, *counts_[0]);
      break;
    default:
      break;
  }
  // The table went (rotation) or the renderer is stopping: the next step
  // starts over.  A restart during the tile: the new pass does this tile
  // again with its own maps.
  if (tiles_.empty() || stop_ || state_ == kIdle || epoch != epoch_) return true;
  AdvanceLocked(1, after);
  lk.unlock();
  if (after) after();
  return true;
}

void TileRenderer::AdvanceLocked(size_t count, std::function<void()>& after) {
  position_ += count;
  if (position_ >= tiles_.size()) {
    position_ = 0;
    switch (state_) {
      case kVisibleTiles:
        state_ = kAllTiles;
        // State 2 counts the statistics as it converts.
        fused_ = true;
        fusedRequest_ = StatisticsRequest{settings_.statisticsCrop, settings_.displayMode, collectRaw_};
        ClearCountsLocked();
        break;
      case kAllTiles:
        state_ = kStatistics;
        // Counted by state 2 when it converted every tile with the
        // statistics settings that hold now; otherwise state 3 counts.
        countedInPass_ = fused_ && RequestIsCurrentLocked(fusedRequest_);
        fused_ = false;
        if (!countedInPass_) ClearCountsLocked();
        buffers_.SetDirtyWhole();
        if (repaintAll_) {
          repaintAll_ = false;
          after = [this] { owner_.RepaintAll(); };
        }
        break;
      case kStatistics: {
        state_ = kIdle;
        countedInPass_ = false;
        auto next = std::make_shared<RenderStatistics>();
        if (!collectRaw_) next->raw = published_->raw;
        // Counts of an older generation were never cleared for this pass:
        // it counted nothing.
        if (countsCleared_ == countsGeneration_)
          for (const auto& c : counts_) c->AddTo(next->display, collectRaw_ ? &next->raw : nullptr);
        published_ = next;
        const bool withRaw = collectRaw_;
        after = [this, next, withRaw] { owner_.StatisticsDone(next, withRaw); };
        break;
      }
      default:
        break;
    }
  }
}

size_t TileRenderer::BatchLengthLocked() const {
  const size_t limit = std::min(tiles_.size() - position_, kBatchTilesPerThread * threads_);
  if (state_ == kStatistics) return limit;
  if (state_ != kAllTiles) return 0;
  // Hidden tiles only: a visible one waits for its paint, alone.
  size_t n = 0;
  while (n < limit && !IsVisibleLocked(tiles_[position_ + n])) ++n;
  return n;
}

void TileRenderer::StepBatch(std::unique_lock<std::mutex>& lk, size_t count) {
  std::shared_ptr<const ColorMaps> maps;
  if (state_ == kAllTiles && !FetchPassMaps(lk, maps)) return;  // restarted meanwhile: the next step starts over
  const uint64_t epoch = epoch_;
  const int state = state_;
  const RenderSettings s = settings_;
  // State 2 counts with the settings it began with, state 3 with those of now.
  const bool counting = state == kStatistics || fused_;
  const StatisticsRequest request = state == kAllTiles
                                        ? fusedRequest_
                                        : StatisticsRequest{s.statisticsCrop, s.displayMode, collectRaw_};
  if (counting) PrepareCountsLocked();
  const std::vector<ViewRect> batch(tiles_.begin() + static_cast<ptrdiff_t>(position_),
                                    tiles_.begin() + static_cast<ptrdiff_t>(position_ + count));
  lk.unlock();
  const std::vector<ViewRect> pieces = BatchPieces(batch, kBatchPieceRows);
  if (!pool_) pool_ = std::make_unique<Pool>(threads_);
  Pool& pool = *pool_;
  bool converted = false;
  if (state == kAllTiles) {
    if (maps) {
      buffers_.WithImages([&](const uint16_t* raw, uint8_t* display, int w, int h) {
        if (!raw || !display) return;  // no raw image: nothing to show
        converted = true;
        pool.ForEach(pieces.size(), [&](size_t i, unsigned slot) {
          if (batchEpoch_.load(std::memory_order_relaxed) != epoch) return;  // dropped: skip the rest
          if (counting)
            ConvertAndCount(raw, display, w, h, pieces[i], *maps, s.path, request, *counts_[slot]);
          else
            ConvertRect(raw, display, w, h, pieces[i], *maps, s.path);
        });
      });
    }
    if (converted) {
      ViewRect all = batch.front();
      for (const ViewRect& t : batch)
        all = {std::min(all.left, t.left), std::min(all.top, t.top), std::max(all.right, t.right),
               std::max(all.bottom, t.bottom)};
      buffers_.SetDirtyRect(all);
    }
  } else {
    buffers_.WithImages([&](const uint16_t* raw, uint8_t* display, int w, int h) {
      pool.ForEach(pieces.size(), [&](size_t i, unsigned slot) {
        if (batchEpoch_.load(std::memory_order_relaxed) != epoch) return;  // dropped: skip the rest
        CountTileStatistics(display, raw, w, h, pieces[i], request, *counts_[slot]);
      });
    });
  }
  lk.lock();
  std::function<void()> after;
  // A restart, invalidation or stop during the batch: the batch is dropped
  // (and with it every count of the pass) and the next step starts from what
  // the change left.
  if (epoch != epoch_ || tiles_.empty() || stop_ || state_ != state) return;
  // Tiles left as they were: state 3 counts the display image itself.
  if (state == kAllTiles && !converted) fused_ = false;
  AdvanceLocked(count, after);
  lk.unlock();
  if (after) after();
  lk.lock();
}

void TileRenderer::Run() {
  for (;;) {
    Step();
    std::unique_lock lk(mutex_);
    if (stop_) break;
    cv_.wait(lk, [this] { return stop_ || state_ != kIdle; });
    if (stop_) break;
  }
}

bool TileRenderer::Exists() const {
  std::lock_guard lk(mutex_);
  return exists_;
}
bool TileRenderer::IsWorking() const {
  std::lock_guard lk(mutex_);
  return working_;
}
int TileRenderer::GetPassState() const {
  std::lock_guard lk(mutex_);
  return state_;
}
int TileRenderer::GetPosition() const {
  std::lock_guard lk(mutex_);
  return static_cast<int>(position_);
}
size_t TileRenderer::TileCount() const {
  std::lock_guard lk(mutex_);
  return tiles_.size();
}
std::vector<ViewRect> TileRenderer::Tiles() const {
  std::lock_guard lk(mutex_);
  return tiles_;
}
bool TileRenderer::RepaintAllPending() const {
  std::lock_guard lk(mutex_);
  return repaintAll_;
}
bool TileRenderer::CollectsRawHistogram() const {
  std::lock_guard lk(mutex_);
  return collectRaw_;
}
std::shared_ptr<const RenderStatistics> TileRenderer::Statistics() const {
  std::lock_guard lk(mutex_);
  return published_;
}

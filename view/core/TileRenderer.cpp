#include "view/core/TileRenderer.h"

#include <utility>

#include "platform/Clock.h"
#include "platform/Thread.h"

TileRenderer::TileRenderer(ImageBuffers& buffers, RendererHooks hooks, Mode mode)
    : buffers_(buffers),
      hooks_(std::move(hooks)),
      mode_(mode),
      accumulating_(std::make_unique<RenderStatistics>()),
      published_(std::make_shared<RenderStatistics>()) {}

TileRenderer::~TileRenderer() { Stop(); }

void TileRenderer::BuildTilesLocked() {
  const ImageGeometry g = buffers_.Geometry();
  tiles_ = BuildTileTable(g.displayWidth, g.displayHeight);
  position_ = 0;
  state_ = kVisibleTiles;
}

bool TileRenderer::IsVisibleLocked(const ViewRect& tile) const {
  return settings_.windowVisible && RectsIntersect(tile, settings_.visibleRect);
}

void TileRenderer::ClearAccumulatorsLocked(bool raw) {
  accumulating_->display.fill(0);
  if (raw) accumulating_->raw.fill(0);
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
    if (mode_ == Mode::kThread)
      worker_ = platform::StartThread("tile renderer", platform::ThreadPriority::Highest, [this] { Run(); });
  }
  if (!working_) position_ = 0;
  working_ = true;
  state_ = kVisibleTiles;
  collectRaw_ = true;
  PublishLocked(true, true);
  cv_.notify_all();
}

void TileRenderer::RestartStatistics() {
  std::lock_guard lk(mutex_);
  PublishLocked(true, false);
  if (!exists_) return;
  working_ = true;
  if (state_ == kIdle) {
    collectRaw_ = false;
    position_ = 0;
    state_ = kStatistics;
    ClearAccumulatorsLocked(false);
  } else if (state_ == kStatistics) {
    // Counting starts again from the first tile: what the pass counted so
    // far goes, the raw counts too, so no tile is counted twice.
    position_ = 0;
    ClearAccumulatorsLocked(collectRaw_);
  }
  cv_.notify_all();
}

void TileRenderer::Stop() {
  {
    std::lock_guard lk(mutex_);
    working_ = false;
    if (!exists_) return;
    stop_ = true;
    cv_.notify_all();
  }
  if (worker_.joinable()) worker_.join();
  std::lock_guard lk(mutex_);
  stop_ = false;
  exists_ = false;
  working_ = false;
  state_ = kIdle;
  position_ = 0;
  tiles_.clear();
  tiles_.shrink_to_fit();
}

void TileRenderer::InvalidateTiles() {
  std::lock_guard lk(mutex_);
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

void TileRenderer::RenderTile(const ViewRect& tile, ConversionPath path, bool visible) {
  const std::shared_ptr<const ColorMaps> maps = hooks_.maps ? hooks_.maps() : nullptr;
  if (!maps) return;
  if (!buffers_.Convert(tile, *maps, path)) return;  // no raw image: nothing to show
  buffers_.SetDirtyRect(tile);
  // A tile nobody can see is not waited for: no paint would come.
  if (!visible || !hooks_.requestPaint) return;
  {
    std::lock_guard lk(mutex_);
    if (stop_) return;
    paintDone_ = false;
  }
  hooks_.requestPaint(tile);
  std::unique_lock lk(mutex_);
  const bool answered =
      platform::GetClock().WaitFor(cv_, lk, kPaintWaitMs, [this] { return paintDone_ || stop_; });
  if (!answered) repaintAll_ = true;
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
      accumulating_->display.fill(0);
      PublishLocked(true, false);
      auto stats = published_;
      const bool withRaw = collectRaw_;
      lk.unlock();
      if (hooks_.statisticsDone) hooks_.statisticsDone(stats, withRaw);
      return true;
    }
  }
  if (position_ >= tiles_.size()) position_ = 0;
  const ViewRect tile = tiles_[position_];
  const RenderSettings s = settings_;
  switch (state_) {
    case kVisibleTiles:
      if (IsVisibleLocked(tile)) {
        lk.unlock();
        RenderTile(tile, s.path, true);
        lk.lock();
      }
      break;
    case kAllTiles: {
      const bool visible = IsVisibleLocked(tile);
      lk.unlock();
      RenderTile(tile, s.path, visible);
      lk.lock();
      break;
    }
    case kStatistics:
      buffers_.AccumulateStatistics(tile, s.statisticsCrop, s.displayMode, &accumulating_->display,
                                    collectRaw_ ? &accumulating_->raw : nullptr);
      break;
    default:
      break;
  }
  // The table went (rotation) or the renderer is stopping: the next step
  // starts over.
  if (tiles_.empty() || stop_ || state_ == kIdle) return true;
  if (++position_ >= tiles_.size()) {
    position_ = 0;
    switch (state_) {
      case kVisibleTiles:
        state_ = kAllTiles;
        break;
      case kAllTiles:
        state_ = kStatistics;
        ClearAccumulatorsLocked(collectRaw_);
        buffers_.SetDirtyWhole();
        if (repaintAll_) {
          repaintAll_ = false;
          after = hooks_.repaintAll;
        }
        break;
      case kStatistics: {
        state_ = kIdle;
        auto next = std::make_shared<RenderStatistics>(*published_);
        next->display = accumulating_->display;
        if (collectRaw_) next->raw = accumulating_->raw;
        published_ = next;
        const bool withRaw = collectRaw_;
        if (hooks_.statisticsDone) after = [this, next, withRaw] { hooks_.statisticsDone(next, withRaw); };
        break;
      }
      default:
        break;
    }
  }
  lk.unlock();
  if (after) after();
  return true;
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

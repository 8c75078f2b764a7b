#pragma once
// The tile renderer: a worker that rebuilds the display image in 256 x 256
// tiles, the visible ones first, hands each finished tile to the painter and
// waits for it to be drawn, and then gathers the statistics (the display
// histogram by display mode and the raw histogram).
//
// Pass states: 0 idle, 1 visible tiles, 2 all tiles, 3 statistics.  A full
// restart returns to state 1 at the current position (position 0 when the
// renderer was not working); a statistics-only restart runs state 3 alone.
//
// A pass converts every tile through one snapshot of the owner's maps, taken
// at its first conversion after a restart: a change of the curve or of the
// preview gains (followed by a restart) never leaves a pass with tiles of
// both.
//
// Threads: the worker owns no view state.  Its pass state lives under the
// renderer's mutex; restarts change it under that mutex, so the worker sees a
// change only between tiles (it is never suspended from outside).  Stop()
// wakes every wait of the worker (the idle wait and the wait for the painter)
// and joins it.  Lock order: the renderer's mutex before the image lock.
//
// Tiles that need no paint (hidden ones in state 2, every tile in state 3)
// go in batches split across helper threads owned by the renderer; each
// thread counts into its own counts, which are added up once, at the end of
// the pass, so the results equal those of one thread.  A batch is shared out
// in pieces of whole rows of its runs of tiles (BatchPieces), not tile by
// tile: a thread then walks long rows of the images, where a tile's are 256
// short pieces far apart (six threads converting tiles took twice the time of
// six converting rows, and scaled little beyond two).  A restart during a
// batch drops the batch and the position stays: the renderer still sees
// changes only between tiles.  (Every change that drops a batch also drops
// the counts the pass has gathered so far, so no count survives twice.)
//
// The statistics are counted as state 2 converts: each tile's display and
// raw bins in the same sweep over the raw image as its conversion.  State 3
// then only steps through the tiles, unless a statistics restart or a change
// of the display mode or the crop came after state 2 began; it then counts
// the display image (and the raw image) as it stands.
//
// For tests the renderer can also run without a thread: Restart and
// RestartStatistics then only change the state, and Step() runs one step on
// the caller's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/QVToneCurve.h"
#include "view/core/DisplayConversion.h"
#include "view/core/ImageBuffers.h"
#include "view/core/ViewGeometry.h"

// The rectangles that cover `tiles` (in row-major order, as BuildTileTable
// gives them) once: each run of tiles side by side along a row of tiles, cut
// into pieces of `rows` rows (the last one shorter).
std::vector<ViewRect> BatchPieces(const std::vector<ViewRect>& tiles, int rows);

// The statistics of the last pass, published whole.
struct RenderStatistics {
  DisplayHistogram display{};
  RawHistogram raw{};
};

// What the renderer asks of its owner (the view).  Every call comes from the
// renderer's worker (or, in manual mode, the stepping thread) and must return
// at once.
class RendererOwner {
 public:
  virtual ~RendererOwner() = default;
  // The tone curve's current maps (fetched once per tile).  Null: tiles are
  // not converted.
  virtual std::shared_ptr<const ColorMaps> DisplayMaps() = 0;
  // Ask the GUI thread to draw `tile` (display pixels).  The painter answers
  // with TileRenderer::PaintDone().
  virtual void RequestPaint(const ViewRect& tile) = 0;
  // Ask the GUI thread to redraw the whole view (after painter time-outs).
  virtual void RepaintAll() = 0;
  // A statistics pass has ended; `withRaw` when it also gathered the raw
  // histogram (the curve editor's).
  virtual void StatisticsDone(std::shared_ptr<const RenderStatistics> statistics, bool withRaw) = 0;
};

// What the GUI thread tells the renderer about the view.
struct RenderSettings {
  int displayMode = 0;
  ConversionPath path = ConversionPath::kMap8;
  ViewRect statisticsCrop;   // the crop at the prescan step, in display space
  ViewRect visibleRect;      // the view's visible part, in display pixels
  bool windowVisible = false;
};

class TileRenderer {
 public:
  enum class Mode { kThread, kManual };
  enum PassState : int { kIdle = 0, kVisibleTiles = 1, kAllTiles = 2, kStatistics = 3 };

  static constexpr uint32_t kPaintWaitMs = 1000;

  // `threads`: threads sharing a batch of tiles, the stepping one included;
  // 0 gives every core in thread mode and 1 in manual mode.
  TileRenderer(ImageBuffers& buffers, RendererOwner& owner, Mode mode = Mode::kThread, unsigned threads = 0);
  ~TileRenderer();  // stops the worker
  TileRenderer(const TileRenderer&) = delete;
  TileRenderer& operator=(const TileRenderer&) = delete;

  // A full pass (creating the worker when none runs); clears both histograms.
  void Restart();
  // A statistics pass only; clears the display histogram.  Nothing more
  // without a worker.
  void RestartStatistics();
  // Ends the worker and waits for it; frees the tile table.  The next
  // Restart creates a new one.
  void Stop();
  // Frees the tile table (after a rotation); the next step rebuilds it and
  // goes on in state 1 with the first tile.
  void InvalidateTiles();
  // The painter has drawn (GUI thread).
  void PaintDone();

  void SetSettings(const RenderSettings& settings);
  RenderSettings Settings() const;

  // One step on the caller's thread (manual mode; with a worker running the
  // worker does this).  False when the renderer was idle.
  bool Step();

  // --- state, for the view and for tests ---
  bool Exists() const;    // a worker (or, in manual mode, a started renderer) exists
  bool IsWorking() const;
  int GetPassState() const;
  int GetPosition() const;
  size_t TileCount() const;
  unsigned ThreadCount() const { return threads_; }
  std::vector<ViewRect> Tiles() const;
  bool RepaintAllPending() const;
  bool CollectsRawHistogram() const;
  // The last published statistics (never null).
  std::shared_ptr<const RenderStatistics> Statistics() const;

 private:
  void Run();
  void BuildTilesLocked();
  bool IsVisibleLocked(const ViewRect& tile) const;
  // The maps of the pass in progress: fetched from the owner once, at the
  // pass's first conversion, and kept until the next restart.  Takes and
  // gives back the locked `lk` (released while the owner is asked); false
  // when a restart came meanwhile.
  bool FetchPassMaps(std::unique_lock<std::mutex>& lk, std::shared_ptr<const ColorMaps>& maps);
  // Converts and, when visible, shows one tile; with `request` and `counts`
  // also counts its statistics.  Called without the mutex.  False when the
  // tile was not converted (no maps, no raw image).
  bool RenderTile(const ViewRect& tile, const std::shared_ptr<const ColorMaps>& maps, ConversionPath path,
                  bool visible, const StatisticsRequest* request, StatisticsCounts* counts);
  // A restart, invalidation or stop: drops the batch in progress.
  void BumpEpochLocked();
  // The counts start again from zero (at the stepping thread's next count).
  void ClearCountsLocked();
  // The stepping thread's counts, cleared when a clear is pending.
  void PrepareCountsLocked();
  // Whether the statistics of the current settings equal `request`.
  bool RequestIsCurrentLocked(const StatisticsRequest& request) const;
  void PublishLocked(bool clearDisplay, bool clearRaw);
  // Advances the position by `count` tiles and, after the last tile, moves
  // to the next state; `after` gets what must run once the mutex is free.
  void AdvanceLocked(size_t count, std::function<void()>& after);
  // The batch of tiles from the current position that the helpers can share
  // (empty when the tile at the position must go alone).
  size_t BatchLengthLocked() const;
  // Runs a batch; takes and gives back the locked `lk`.
  void StepBatch(std::unique_lock<std::mutex>& lk, size_t count);

  class Pool;

  ImageBuffers& buffers_;
  RendererOwner& owner_;
  const Mode mode_;
  const unsigned threads_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::thread worker_;
  bool exists_ = false;
  bool stop_ = false;
  bool working_ = false;
  bool repaintAll_ = false;
  bool collectRaw_ = false;
  bool paintDone_ = false;
  int state_ = kIdle;
  size_t position_ = 0;
  std::vector<ViewRect> tiles_;
  RenderSettings settings_;
  // Counting: what state 2 counts as it converts (fused_), whether state 3
  // finds the pass's statistics counted already (countedInPass_), and the
  // clear generation of the counts.
  StatisticsRequest fusedRequest_;
  bool fused_ = false;
  bool countedInPass_ = false;
  uint64_t countsGeneration_ = 0;
  uint64_t countsCleared_ = 0;  // the generation the counts were last cleared for
  // One set of counts per thread (slot 0 the stepping thread's); made and
  // used by the stepping thread only.
  std::vector<std::unique_ptr<StatisticsCounts>> counts_;
  std::shared_ptr<const RenderStatistics> published_;
  std::shared_ptr<const ColorMaps> passMaps_;  // null until the pass's first conversion
  // Counts every restart, invalidation and stop: a batch that saw it change
  // is dropped.
  uint64_t epoch_ = 0;
  // epoch_ for the threads of a batch, which read it without the mutex and
  // take no further tile once it has changed.
  std::atomic<uint64_t> batchEpoch_{0};
  // Helper threads; made and used by the stepping thread only, ended by
  // Stop() after the worker has ended.
  std::unique_ptr<Pool> pool_;
};

#include "view/core/PrescanFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "camera/CameraText.h"
#include "imaging/AutoFileName.h"
#include "platform/ByteOrder.h"
#include "platform/Cores.h"
#include "platform/Memory.h"
#include "platform/Thread.h"
#include "view/core/ViewState.h"

namespace {

// Rows handed to the writer per hold of the image lock.
constexpr int kBandRows = 64;

int16_t ClampToInt16(double v) {
  if (!(v > 0)) return 0;
  return static_cast<int16_t>(std::min<double>(v, std::numeric_limits<int16_t>::max()));
}

}  // namespace

std::string PrescanBaseName(const std::string& fileNameText) {
  std::string name = CutOnCharacter(fileNameText, kMaxFileNameText);
  if (!imaging::IsLegalCameraName(name)) name = imaging::kReplacementFileName;
  return name + kPrescanSuffix;
}

std::string PrescanAutoPath(const PrescanSaveSettings& settings) {
  return (std::filesystem::path(settings.folder) / (settings.baseName + ".tif")).string();
}

ViewRect PrescanSaveRegion(const ImageGeometry& g, bool cropPrescan, const ViewRect& crop) {
  ViewRect camera{0, 0, g.cameraWidth, g.cameraHeight};
  if (cropPrescan) camera = IntersectRects(crop, camera);
  return RotateImageRect(camera, g.rotation, g.cameraWidth, g.cameraHeight);
}

std::string PrescanDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
  return text;
}

void BuildPrescanRecord(const PrescanSaveSettings& s, const ViewRect& region, const std::string& infoText,
                        const std::string& notes, const std::string& date, PrescanRecord& out) {
  out = PrescanRecord{};
  TIFFImageInfo& i = out.info;
  i.width = static_cast<uint32_t>(std::max(region.Width(), 0));
  i.height = static_cast<uint32_t>(std::max(region.Height(), 0));
  i.bitsPerSample = s.samples == PrescanSamples::kDisplay8 ? 8 : 16;
  const bool colour = s.channel < 1 || s.channel > 3;
  i.samplesPerPixel = colour ? 3 : 1;
  i.photometric = colour ? tifftag::kPhotometricRGB : tifftag::kPhotometricBlackIsZero;
  if (s.descriptionType == 2) {
    out.description = s.baseName;
  } else if (s.descriptionType != 0) {
    out.description = FromCameraText(infoText + notes);
  }
  if (s.descriptionType != 0) i.description = out.description.c_str();
  i.xResolution = s.resolution;
  i.resolutionUnit = s.resolutionUnit;
  i.orientation = 1;
  if (!s.profile.empty()) {
    i.profile = s.profile.data();
    i.profileLength = static_cast<uint32_t>(s.profile.size());
  }
  // A line time of 0 gives no exposure.  The EXIF sub-directory stays off,
  // so neither value is written.
  i.exposureDenominator = s.lineTime > 0 ? ClampToInt16(3000 / s.lineTime) : 0;
  i.iso = ClampToInt16(std::floor(std::exp2(s.ev)) * s.baselineIso);
  out.date = date;
  out.software = s.software;
  out.make = "Quorvel";
  out.model = s.model;
  i.date = out.date.empty() ? nullptr : out.date.c_str();
  i.software = out.software.c_str();
  i.make = out.make.c_str();
  i.model = out.model.c_str();
}

PrescanSaveResult WritePrescanFile(const std::string& path, const PrescanSaveSettings& s, const ImageBuffers& buffers,
                                   const std::string& infoText, const std::string& notes, const std::string& date,
                                   TIFFFileError* error) {
  const ImageGeometry g = buffers.Geometry();
  const ViewRect region = PrescanSaveRegion(g, s.cropPrescan, s.crop);
  if (!g.hasRaw || region.IsEmpty()) return PrescanSaveResult::kNoImage;
  PrescanRecord record;
  BuildPrescanRecord(s, region, infoText, notes, date, record);

  // The 16-bit curve: a table of its own for 16 input and output bits.
  std::shared_ptr<const ToneTable> table;
  if (s.samples == PrescanSamples::kCurve16) {
    QVToneCurve curve;
    if (!s.curvePoints.empty()) curve.SetPoints(s.curvePoints.data(), static_cast<int>(s.curvePoints.size()));
    curve.negative = s.negative;
    curve.sixteenBitOutput = true;
    curve.SetInputBits(16);
    curve.BuildLut();
    table = curve.GetTable();
  }

  // Written where a symbolic link at `path` leads, with the replaced file's
  // mode (the writer sees to both).
  TIFFFile file(path);
  if (!file.Open(record.info)) {
    if (error) *error = file.Error();
    return PrescanSaveResult::kOpenFailed;
  }
  const bool colour = record.info.samplesPerPixel == 3;
  const int first = colour ? 0 : s.channel - 1;  // the one channel's sample
  const int spp = colour ? 3 : 1;
  const int width = region.Width();
  const size_t rowBytes = static_cast<size_t>(width) * spp * (record.info.bitsPerSample / 8);
  std::vector<uint8_t> band(rowBytes * kBandRows);
  bool ok = true;

  for (int top = region.top; ok && top < region.bottom; top += kBandRows) {
    const int rows = std::min(kBandRows, region.bottom - top);
    bool changed = false;
    if (s.samples == PrescanSamples::kDisplay8) {
      buffers.WithDisplayImage([&](const uint8_t* display, int w, int h) {
        if (!display || w != g.displayWidth || h != g.displayHeight) return void(changed = true);
        uint8_t* out = band.data();
        for (int y = top; y < top + rows; ++y) {
          const uint8_t* px = display + (static_cast<size_t>(y) * w + region.left) * 3;
          if (colour && !s.zones) {  // the row as it stands
            std::memcpy(out, px, rowBytes);
            out += rowBytes;
            continue;
          }
          for (int x = 0; x < width; ++x, px += 3) {
            uint8_t rgb[3] = {px[0], px[1], px[2]};
            if (s.zones) {
              const int level = (rgb[0] + rgb[1] + rgb[2]) / 3;
              if (s.zones->falseColour[level]) {
                const uint32_t c = s.zones->colour[level];
                rgb[0] = static_cast<uint8_t>(c), rgb[1] = static_cast<uint8_t>(c >> 8),
                rgb[2] = static_cast<uint8_t>(c >> 16);
              }
            }
            for (int k = 0; k < spp; ++k) *out++ = rgb[first + k];
          }
        }
      });
    } else {
      buffers.WithRawImage([&](const uint16_t* raw, int w, int h) {
        if (!raw || w != g.displayWidth || h != g.displayHeight) return void(changed = true);
        uint8_t* out = band.data();
        for (int y = top; y < top + rows; ++y) {
          const uint16_t* px = raw + (static_cast<size_t>(y) * w + region.left) * 3;
          if (!table && colour && std::endian::native == std::endian::little) {  // the row as it stands
            std::memcpy(out, px, rowBytes);
            out += rowBytes;
          } else if (!table) {
            for (int x = 0; x < width; ++x, px += 3)
              for (int k = 0; k < spp; ++k, out += 2) platform::PutLittle16(out, px[first + k]);
          } else {
            const uint16_t* word = table->word.data();
            for (int x = 0; x < width; ++x, px += 3) {
              for (int k = 0; k < spp; ++k, out += 2) {
                const int c = first + k;
                const double gained = std::floor(px[c] * s.gains[static_cast<size_t>(c)] + 0.5);
                platform::PutLittle16(out, word[static_cast<size_t>(std::clamp(gained, 0.0, 65535.0))]);
              }
            }
          }
        }
      });
    }
    // Buffers reallocated while saving: the rest would not fit the rows
    // written so far.
    ok = !changed && file.Write(rowBytes * static_cast<size_t>(rows), band.data());
  }
  if (ok && file.Close()) return PrescanSaveResult::kSaved;
  if (error) *error = file.Error() == TIFFFileError::None ? TIFFFileError::WrongSize : file.Error();
  file.Abort();
  return PrescanSaveResult::kWriteFailed;
}

std::string PrescanSaveFailureText(PrescanSaveResult result, TIFFFileError error, const std::string& path) {
  if (result == PrescanSaveResult::kOpenFailed) return "Could Not Open File: " + path;
  return std::string(TIFFFileErrorText(error)) + ": " + path;
}

std::string PreviewNotCompatibleText(const std::string& path) {
  return "The file " + path + " is not a compatible preview.";
}

std::string PreviewNotReadText(const std::string& path) { return "The file " + path + " could not be read."; }

namespace {

// Camera lines of a preview file read and placed at a time: a band small
// enough to be placed while it is still in the cache the reading left it
// in.  No copy of the whole image is made.
constexpr int kPreviewBandLines = 64;
// At a quarter turn each camera line becomes a column of the raw image, and
// a band a run of its lines' pixels into each raw row, rows apart: taller
// bands at 8 and 16 bits, so that the runs (1536 and 768 bytes) are long
// enough to be streamed out at close to the memory's speed (runs of 384
// bytes far apart are written about three times slower).  Either band of a
// 48-megapixel image is 6 MB.  At 16 bits only where a thread of its own
// reads the bands.
constexpr int kTurnBandLines8 = 256, kTurnBandLines16 = 128;
// Rows ahead of the one written whose run's first line is asked for.
constexpr size_t kRunsAhead = 8;
// A quarter turn places a band tile by tile: the segments of a tile's
// pixels in each of the band's lines are copied into a block of the placing
// thread's own, each segment this many bytes (15 cache lines: an odd number,
// so that a column of the block falls into every set of the first-level
// cache), and the tile's runs are gathered from there.  Gathered from the
// band itself, every pixel of a run lies on another line of a band of
// megabytes, written by the reading thread and larger than a core's
// second-level cache: each column met a cache miss on every line.  The
// block of a band of 256 lines is 240 KB, inside a core's cache of 1 MB.
constexpr size_t kTileSegmentBytes = 960;
// The most threads that read and place a large image (the caller and the
// band reader among them).
constexpr unsigned kPlacingThreads = 8;
// Bytes a band's buffer holds past its last line: a pixel is taken with one
// 8-byte load, which may reach past the band.
constexpr size_t kBandSlack = 8;
// A thread's tile block for bands of `lines` lines (kBandSlack bytes more,
// for the same loads).
constexpr size_t TileBytes(int lines) { return static_cast<size_t>(lines) * kTileSegmentBytes + kBandSlack; }

// Copies n pixels of kPixel bytes to consecutive pixels at `out`, the k-th
// from `in + k * step` (bytes; the step may be negative).  Every pixel is
// taken with one load of a Word (so sizeof(Word) - kPixel bytes past the
// n-th pixel's source must be readable), and every one but the last stored
// with one Word store whose last bytes the next pixel overwrites: nothing
// is written past the n-th pixel.
template <typename Word, size_t kPixel>
inline void CopyPixelsBy(const uint8_t* in, ptrdiff_t step, uint8_t* out, size_t n) {
  static_assert(sizeof(Word) > kPixel);
  if (n == 0) return;
  const auto word = [](const uint8_t* at) {
    Word v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  size_t k = 0;
  for (; k + 4 < n; k += 4, in += 4 * step, out += 4 * kPixel) {  // four at a time: less loop per pixel
    const Word a = word(in), b = word(in + step), c = word(in + 2 * step), d = word(in + 3 * step);
    std::memcpy(out, &a, sizeof a);
    std::memcpy(out + kPixel, &b, sizeof b);
    std::memcpy(out + 2 * kPixel, &c, sizeof c);
    std::memcpy(out + 3 * kPixel, &d, sizeof d);
  }
  for (; k + 1 < n; ++k, in += step, out += kPixel) {
    const Word v = word(in);
    std::memcpy(out, &v, sizeof v);
  }
  std::memcpy(out, in, kPixel);
}

// Pixels of three 16-bit samples (2 bytes past the n-th pixel's source
// readable), and of three 8-bit samples (1 byte past it).
inline void CopyPixels(const uint8_t* in, ptrdiff_t step, uint16_t* out, size_t n) {
  CopyPixelsBy<uint64_t, 6>(in, step, reinterpret_cast<uint8_t*>(out), n);
}
inline void CopyPixels8(const uint8_t* in, ptrdiff_t step, uint8_t* out, size_t n) {
  CopyPixelsBy<uint32_t, 3>(in, step, out, n);
}

// Places camera lines first .. first + rows of a pixels x lines image (the
// band, interleaved RGB, with kBandSlack bytes after it) into the raw image
// turned by `turn` (0, 90, -90 or 180, as TurnRawImage turns).  Share
// `share` of `shares`: a part of the band's destination no other share
// writes (pixels of the line for a quarter turn, lines of the band
// otherwise).  A quarter turn needs `tile`: TileBytes(rows) bytes of the
// calling thread's own.
template <int kBits>
void PlaceBand(const uint8_t* band, int pixels, int lines, int first, int rows, int turn, uint16_t* raw, unsigned share,
               unsigned shares, uint8_t* tile) {
  constexpr size_t kPixelBytes = 3 * (kBits / 8);
  const size_t p = static_cast<size_t>(pixels), l = static_cast<size_t>(lines);
  const size_t lineBytes = p * kPixelBytes;
  const size_t n = static_cast<size_t>(rows);
  if (turn == 90 || turn == -90) {
    // Camera pixel x becomes row x (90) or pixels - 1 - x (-90); camera
    // line t column lines - 1 - t (90) or t (-90).  Each row's run of the
    // band is written left to right: the band's lines in order (-90) or
    // from its last (90).
    constexpr size_t kTilePixels = kTileSegmentBytes / kPixelBytes;
    const size_t x0 = p * share / shares, x1 = p * (share + 1) / shares;
    const size_t t0 = static_cast<size_t>(first);
    const size_t column = turn == 90 ? l - t0 - n : t0;
    const uint8_t* start = turn == 90 ? tile + (n - 1) * kTileSegmentBytes : tile;
    const ptrdiff_t step = turn == 90 ? -static_cast<ptrdiff_t>(kTileSegmentBytes) : ptrdiff_t{kTileSegmentBytes};
    const auto runAt = [&](size_t x) { return raw + ((turn == 90 ? x : p - 1 - x) * l + column) * 3; };
    for (size_t xt = x0; xt < x1; xt += kTilePixels) {
      const size_t m = std::min(kTilePixels, x1 - xt);
      for (size_t j = 0; j < n; ++j)
        std::memcpy(tile + j * kTileSegmentBytes, band + j * lineBytes + xt * kPixelBytes, m * kPixelBytes);
      // The next tile's segments are asked for while this one is gathered,
      // a few at each of its columns: the copy above then finds them in the
      // cache, not in memory or in the reading core's cache.
      const size_t ahead = xt + m < x1 ? std::min(kTilePixels, x1 - xt - m) * kPixelBytes : 0;
      size_t asked = 0;  // lines of the band whose next segment was asked for
      for (size_t x = xt; x < xt + m; ++x) {
        if (ahead > 0) {
          for (const size_t until = (x - xt + 1) * n / m; asked < until; ++asked) {
            const auto segment = reinterpret_cast<uintptr_t>(band + asked * lineBytes + (xt + m) * kPixelBytes);
            for (uintptr_t at = segment & ~uintptr_t{63}; at < segment + ahead; at += 64)
              platform::PrefetchForRead(reinterpret_cast<const void*>(at));
          }
        }
        // Each row's run is put together in the first-level cache and
        // streamed out: the runs lie a row apart, where a plain store would
        // wait for every line it writes to be read first.  8-bit pixels are
        // moved as they are (half the bytes) and widened on the way out.
        // A run that starts inside a line stores its first bytes plainly:
        // that line is asked for some rows ahead, so that the store finds it
        // in the cache.
        if (x + kRunsAhead < x1) platform::PrefetchForWrite(runAt(x + kRunsAhead));
        uint16_t* to = runAt(x);
        const uint8_t* from = start + (x - xt) * kPixelBytes;
        if constexpr (kBits == 8) {
          uint8_t run[kTurnBandLines8 * 3];
          CopyPixels8(from, step, run, n);
          platform::StreamWiden(to, run, n * 3);
        } else {
          uint16_t run[kTurnBandLines16 * 3];
          CopyPixels(from, step, run, n);
          platform::StreamCopy(to, run, n * 6);
        }
      }
    }
    platform::StreamFence();  // the streamed stores seen before the piece is marked done
    return;
  }
  const size_t r0 = n * share / shares, r1 = n * (share + 1) / shares;
  for (size_t r = r0; r < r1; ++r) {
    const size_t t = static_cast<size_t>(first) + r;
    const uint8_t* in = band + r * lineBytes;
    if (turn == 180) {
      // Raw pixel j of row lines - 1 - t is camera pixel pixels - 1 - j.
      uint16_t* out = raw + (l - 1 - t) * p * 3;
      if constexpr (kBits == 8) {
        // Turned a piece at a time into a block in the first-level cache,
        // and widened as it is streamed out from there: turned straight into
        // the image a pixel at a time, the stores fill the store queue while
        // they wait for the lines they write.
        constexpr size_t kPiecePixels = 1024;
        uint8_t turned[kPiecePixels * 3];
        for (size_t xa = 0; xa < p; xa += kPiecePixels) {
          const size_t m = std::min(kPiecePixels, p - xa);
          CopyPixels8(in + (p - 1 - xa) * 3, -3, turned, m);
          platform::StreamWiden(out + xa * 3, turned, m * 3);
        }
      } else {
        CopyPixels(in + (p - 1) * kPixelBytes, -static_cast<ptrdiff_t>(kPixelBytes), out, p);
      }
    } else if constexpr (kBits == 16) {
      std::memcpy(raw + t * p * 3, in, lineBytes);
    } else {
      platform::StreamWiden(raw + t * p * 3, in, p * 3);
    }
  }
  platform::StreamFence();  // the streamed stores seen before the piece is marked done
}

// The threads of a load hand each other bands and pieces of bands, dozens
// of times a load, each wait a fraction of a millisecond.  A thread that
// went to sleep for each one often ran again late (on a virtual machine
// whose host takes an idle core away, milliseconds late), and the other
// threads waited for it: a wait first looks for its condition without
// sleeping, for up to about one band's placing.  `changes` counts the
// changes of the state the condition reads, each counted under the lock
// (a change not counted would be seen only when the look ends).
constexpr auto kLookBeforeSleep = std::chrono::microseconds(2000);
template <typename Ready>
void AwaitSoon(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, const std::atomic<unsigned>& changes,
               Ready ready) {
  if (ready()) return;
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
  for (unsigned seen = changes.load(std::memory_order_relaxed);;) {
    lk.unlock();
    while (changes.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    lk.lock();
    if (ready()) return;
    const unsigned now = changes.load(std::memory_order_relaxed);
    if (now == seen) break;  // the time is up
    seen = now;
  }
  cv.wait(lk, ready);
}

// Helper threads that run the pieces of a job beside the calling thread,
// for the time of one load.  One other thread may lend a hand while a job
// is under way (Help): the band reader, between its bands.  Each thread
// runs its pieces with a slot number of its own (for its own scratch
// memory): the caller 0, the helpers 1 .. helpers, the helping thread the
// last.
class ShareRunner {
 public:
  using Job = std::function<void(unsigned piece, unsigned pieces, unsigned slot)>;
  explicit ShareRunner(unsigned helpers) {
    try {
      for (unsigned i = 0; i < helpers; ++i)
        helpers_.push_back(
            platform::StartThread("preview-place", platform::ThreadPriority::Normal, [this] { Loop(); }));
    } catch (...) {
      Stop();  // the helpers started so far end before the error goes on
      throw;
    }
  }
  ~ShareRunner() { Stop(); }
  ShareRunner(const ShareRunner&) = delete;
  ShareRunner& operator=(const ShareRunner&) = delete;

  // The threads that run a job's pieces at most (the caller one of them).
  unsigned Threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }
  // The slot numbers there are: the threads and the helping one.
  unsigned Slots() const { return Threads() + 1; }
  // Runs job(piece, pieces, slot) for every piece and returns when all ended.
  void Run(const Job& job, unsigned pieces) {
    std::unique_lock lk(mutex_);
    job_ = &job;
    pieces_ = pieces;
    next_ = finished_ = 0;
    changes_.fetch_add(1, std::memory_order_relaxed);
    start_.notify_all();
    RunPieces(lk, 0);
    AwaitSoon(lk, done_, changes_, [&] { return finished_ == pieces_; });
    job_ = nullptr;
  }
  // Runs pieces of the job under way, if there is one (the helping thread).
  void Help() {
    std::unique_lock lk(mutex_);
    RunPieces(lk, Slots() - 1);
  }

 private:
  // Takes pieces until none is left; `lk` held on entry and on return.
  void RunPieces(std::unique_lock<std::mutex>& lk, unsigned slot) {
    while (job_ && next_ < pieces_) {
      const unsigned piece = next_++;
      const auto* job = job_;
      const unsigned pieces = pieces_;
      lk.unlock();
      (*job)(piece, pieces, slot);
      lk.lock();
      if (++finished_ == pieces_) {
        changes_.fetch_add(1, std::memory_order_relaxed);
        done_.notify_all();
      }
    }
  }
  void Stop() {
    {
      std::lock_guard lk(mutex_);
      quit_ = true;
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }
  void Loop() {
    std::unique_lock lk(mutex_);
    const unsigned slot = ++helperSlots_;
    for (;;) {
      AwaitSoon(lk, start_, changes_, [&] { return quit_ || (job_ && next_ < pieces_); });
      if (quit_) return;
      RunPieces(lk, slot);
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const Job* job_ = nullptr;
  unsigned pieces_ = 0, next_ = 0, finished_ = 0;
  unsigned helperSlots_ = 0;  // slots given to the helpers so far
  bool quit_ = false;
  std::atomic<unsigned> changes_{0};  // of job_, finished_ and quit_ (AwaitSoon)
};

// A band's buffer (or a placing thread's tile block), kept from one load
// for the next: the first touch of fresh memory costs a page fault for
// every 4 KB, many times the reading of it, so the buffers are faulted in
// once and reused.  As many are kept as a load uses (three bands and a
// tile block for each placing thread); a load takes the smallest kept buffer
// large enough and allocates one when none is.  Not cleared: every band
// fills the lines it uses.
class BandBuffer {
 public:
  explicit BandBuffer(size_t bytes) {
    {
      std::lock_guard lk(KeptMutex());
      Entry* best = nullptr;
      for (Entry& e : Kept())
        if (e.bytes && e.size >= bytes && (!best || e.size < best->size)) best = &e;
      if (best) entry_ = std::move(*best);
    }
    if (!entry_.bytes) {
      // A band of megabytes in huge pages where the system has them: it is
      // read into and gathered from across a few large pages, not
      // thousands of small ones.
      constexpr size_t kHuge = size_t{2} << 20;
      const size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
      auto* block = static_cast<uint8_t*>(bytes >= kHuge ? std::aligned_alloc(kHuge, rounded) : std::malloc(bytes));
      if (!block) throw std::bad_alloc();
      if (bytes >= kHuge) platform::AdviseHugePages(block, rounded);
      entry_ = {Block(block), bytes};
    }
  }
  ~BandBuffer() {
    std::lock_guard lk(KeptMutex());
    // In place of an empty entry, else of a smaller one.
    Entry* into = nullptr;
    for (Entry& e : Kept()) {
      if (!e.bytes) {
        into = &e;
        break;
      }
      if (!into || e.size < into->size) into = &e;
    }
    if (!into->bytes || into->size < entry_.size) *into = std::move(entry_);
  }
  BandBuffer(const BandBuffer&) = delete;
  BandBuffer& operator=(const BandBuffer&) = delete;
  uint8_t* Data() const { return entry_.bytes.get(); }

 private:
  struct Free {
    void operator()(uint8_t* block) const { std::free(block); }
  };
  using Block = std::unique_ptr<uint8_t, Free>;
  struct Entry {
    Block bytes;
    size_t size = 0;
  };
  static std::mutex& KeptMutex() {
    static std::mutex m;
    return m;
  }
  static std::array<Entry, 3 + kPlacingThreads>& Kept() {
    static std::array<Entry, 3 + kPlacingThreads> kept;
    return kept;
  }
  Entry entry_;
};

// Reads the bands of a file on a thread of its own, up to two ahead of
// their placing, into three slots: once the reading thread has helped
// place a band, it reads the band after the next one while the last
// pieces of that band are placed, instead of waiting for its slot (on the
// caller's thread: one slot, filled when the band is taken).
class BandReader {
 public:
  static constexpr int kAheadSlots = 3;
  struct Slot {
    explicit Slot(size_t lineBytes, int lines, int bandLines)
        : size(lineBytes * static_cast<size_t>(std::min(lines, bandLines))), buffer(size + kBandSlack) {
      std::memset(buffer.Data() + size, 0, kBandSlack);
    }
    uint8_t* Bytes() const { return buffer.Data(); }
    const size_t size;  // the lines' bytes (kBandSlack more are there)
    BandBuffer buffer;
    int first = 0, rows = 0;
    bool full = false, ok = false;
  };
  // `ahead`: with a thread of its own, which helps `runner` place a band
  // whenever it has read the next.
  BandReader(TIFFFile& file, int lines, int bandLines, size_t lineBytes, bool ahead, ShareRunner& runner)
      : file_(file), lines_(lines), bandLines_(bandLines), runner_(runner) {
    for (int k = 0; k < (ahead ? kAheadSlots : 1); ++k) slots_.emplace_back(lineBytes, lines, bandLines);
    if (ahead) reader_ = platform::StartThread("preview-read", platform::ThreadPriority::Normal, [this] { Loop(); });
  }
  ~BandReader() {
    {
      std::lock_guard lk(mutex_);
      stop_ = true;
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
  }
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  // Band k (of bandLines lines), read; Release(k) hands its slot back.
  Slot& Take(int k) {
    Slot& s = SlotOf(k);
    if (!reader_.joinable()) {
      Fill(s, k);
      return s;
    }
    std::unique_lock lk(mutex_);
    AwaitSoon(lk, changed_, changes_, [&] { return s.full; });
    return s;
  }
  void Release(int k) {
    {
      std::lock_guard lk(mutex_);
      SlotOf(k).full = false;
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    changed_.notify_all();
  }

 private:
  void Fill(Slot& s, int k) {
    s.first = k * bandLines_;
    s.rows = std::min(bandLines_, lines_ - s.first);
    try {  // on the reading thread too: a band that throws is a band not read
      s.ok = file_.ReadRows(static_cast<uint32_t>(s.first), static_cast<uint32_t>(s.rows), s.Bytes(), s.size);
    } catch (const std::exception&) {
      s.ok = false;
    }
  }
  void Loop() {
    for (int k = 0; k * bandLines_ < lines_; ++k) {
      Slot& s = SlotOf(k);
      {
        std::unique_lock lk(mutex_);
        AwaitSoon(lk, changed_, changes_, [&] { return stop_ || !s.full; });
        if (stop_) return;
      }
      Fill(s, k);  // the slot is this thread's until it is marked full
      {
        std::lock_guard lk(mutex_);
        s.full = true;
        changes_.fetch_add(1, std::memory_order_relaxed);
      }
      changed_.notify_all();
      if (!s.ok) return;
      runner_.Help();  // the band before it is being placed, or about to be
    }
  }

  Slot& SlotOf(int k) { return slots_[static_cast<size_t>(k) % slots_.size()]; }

  TIFFFile& file_;
  const int lines_, bandLines_;
  ShareRunner& runner_;
  std::deque<Slot> slots_;  // not moved: the reading thread fills them in place
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::atomic<unsigned> changes_{0};  // of the slots' full and stop_ (AwaitSoon)
  std::thread reader_;
};

}  // namespace

PreviewLoadResult LoadPreviewFile(const std::string& path, int lines, int pixels, int bits, ViewState& view) {
  TIFFFile file(path);
  uint32_t width = 0, height = 0;
  int16_t fileBits = 0, samples = 0;
  bool readable = false;
  try {
    readable = file.GetInfo(width, height, fileBits, samples);
  } catch (const std::exception&) {  // no exception from a file ends the program: it is not read
  }
  if (!readable) return PreviewLoadResult::kUnreadable;
  if (bits == 0 || lines <= 0 || pixels <= 0 || width != static_cast<uint32_t>(pixels) ||
      height != static_cast<uint32_t>(lines) || samples != 3)
    return PreviewLoadResult::kNotCompatible;

  // The file is read band by band in camera orientation and each band
  // placed into the normal raw image at the view's rotation: the picture
  // the view gets at rotation 0 and turned back.  The buffers' lock is held
  // for one band's placing at a time, never while the file is read.
  const int rotation = view.Geometry().rotation;
  const bool swapped = RotationSwapsAxes(rotation);
  const int turn = rotation == 90 ? 90 : rotation == 270 ? -90 : rotation == 180 ? 180 : 0;
  const auto fits = [&](const uint16_t* raw, int w, int h) {
    return raw && w == (swapped ? lines : pixels) && h == (swapped ? pixels : lines);
  };
  bool haveRaw = false;
  view.Buffers().WithNormalRawImage([&](uint16_t* raw, int w, int h) { haveRaw = fits(raw, w, h); });
  if (!haveRaw) return PreviewLoadResult::kNoRawImage;

  // Large images on more than one core: the next band is read on a thread
  // of its own while one is placed, and each is placed under one hold of
  // the lock in pieces, which the caller, the reader (once it has read the
  // next band) and helpers on the other cores the process has take in
  // turn: one thread for each core.
  const size_t lineBytes = static_cast<size_t>(pixels) * 3 * static_cast<size_t>(fileBits / 8);
  const unsigned cores = platform::UsableCores();
  const bool large = cores > 1 && uint64_t(lines) * uint64_t(pixels) * 6 >= (uint64_t{8} << 20);  // of raw image
  try {
    ShareRunner runner(large ? std::min(kPlacingThreads, cores) - 2 : 0);
    // At 16 bits on one core the band is read and placed by the same core:
    // there the shorter band, still in the caches the reading left it in,
    // places faster than the longer runs gain.
    const int bandLines = !swapped        ? kPreviewBandLines
                          : fileBits == 8 ? kTurnBandLines8
                          : large         ? kTurnBandLines16
                                          : kPreviewBandLines;
    BandReader reader(file, lines, bandLines, lineBytes, large, runner);
    // A quarter turn's tile block for each thread that places.
    std::vector<std::unique_ptr<BandBuffer>> tiles;
    if (swapped)
      for (unsigned k = 0; k < runner.Slots(); ++k) tiles.push_back(std::make_unique<BandBuffer>(TileBytes(bandLines)));
    // Pieces enough that the threads that take them end close together.
    const unsigned pieces = large ? 4 * (runner.Threads() + 1) : 1;
    for (int k = 0; k * bandLines < lines; ++k) {
      BandReader::Slot& s = reader.Take(k);
      if (!s.ok) return k == 0 ? PreviewLoadResult::kNoRawImage : PreviewLoadResult::kReadFailed;
      bool placed = false;
      view.Buffers().WithNormalRawImage([&](uint16_t* raw, int w, int h) {
        if (!fits(raw, w, h)) return;
        runner.Run(
            [&](unsigned share, unsigned shares, unsigned slot) {
              uint8_t* tile = swapped ? tiles[slot]->Data() : nullptr;
              if (fileBits == 16) {
                PlaceBand<16>(s.Bytes(), pixels, lines, s.first, s.rows, turn, raw, share, shares, tile);
              } else {
                PlaceBand<8>(s.Bytes(), pixels, lines, s.first, s.rows, turn, raw, share, shares, tile);
              }
            },
            pieces);
        placed = true;
      });
      reader.Release(k);
      if (!placed) return k == 0 ? PreviewLoadResult::kNoRawImage : PreviewLoadResult::kReadFailed;
    }
  } catch (const std::bad_alloc&) {
    return PreviewLoadResult::kNoRawImage;
  } catch (const std::system_error&) {  // no thread could be started
    return PreviewLoadResult::kNoRawImage;
  }
  return PreviewLoadResult::kLoaded;
}

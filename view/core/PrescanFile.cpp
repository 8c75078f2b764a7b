#include "view/core/PrescanFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "imaging/AutoFileName.h"
#include "platform/ByteOrder.h"
#include "platform/Cores.h"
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
  std::string name = fileNameText.substr(0, kMaxFileNameText);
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
    out.description = infoText + notes;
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

// Camera lines of a preview file read and placed at a time (no copy of the
// whole image is made); a quarter turn takes kTurnPixels pixels of each of
// them at a time, which keeps the lines read and the runs written (one a
// raw row) in the cache: twice as fast as 64 lines by 8 pixels.
constexpr int kPreviewBandLines = 256;
constexpr size_t kTurnPixels = 4;
// Threads that place a band of a large image together (the caller one of them).
constexpr unsigned kPlacingThreads = 8;

// Sample k of a band: 16 bits as read (the machine's order), 8 bits x 257.
template <int kBits>
inline uint16_t BandSample(const uint8_t* band, size_t k) {
  if constexpr (kBits == 16) {
    uint16_t v;
    std::memcpy(&v, band + 2 * k, 2);
    return v;
  } else {
    return static_cast<uint16_t>(band[k] * 257);
  }
}

// Places camera lines first .. first + rows of a pixels x lines image (the
// band, interleaved RGB) into the raw image turned by `turn` (0, 90, -90 or
// 180, as TurnRawImage turns).  Share `share` of `shares`: a part of the
// band's destination no other share writes (pixels of the line for a
// quarter turn, lines of the band otherwise).
template <int kBits>
void PlaceBand(const uint8_t* band, int pixels, int lines, int first, int rows, int turn, uint16_t* raw, unsigned share,
               unsigned shares) {
  const size_t p = static_cast<size_t>(pixels), l = static_cast<size_t>(lines);
  const size_t lineBytes = p * 3 * (kBits / 8);
  if (turn == 90 || turn == -90) {
    // Camera pixel x becomes row x (90) or pixels - 1 - x (-90); camera
    // line t column lines - 1 - t (90) or t (-90).
    const size_t x0 = p * share / shares, x1 = p * (share + 1) / shares;
    for (size_t xb = x0; xb < x1; xb += kTurnPixels) {
      const size_t xe = std::min(x1, xb + kTurnPixels);
      for (int r = 0; r < rows; ++r) {
        const size_t t = static_cast<size_t>(first + r);
        const size_t column = turn == 90 ? l - 1 - t : t;
        const uint8_t* in = band + static_cast<size_t>(r) * lineBytes;
        for (size_t x = xb; x < xe; ++x) {
          const size_t row = turn == 90 ? x : p - 1 - x;
          uint16_t* out = raw + (row * l + column) * 3;
          out[0] = BandSample<kBits>(in, 3 * x);
          out[1] = BandSample<kBits>(in, 3 * x + 1);
          out[2] = BandSample<kBits>(in, 3 * x + 2);
        }
      }
    }
    return;
  }
  const int r0 = static_cast<int>(uint64_t(rows) * share / shares);
  const int r1 = static_cast<int>(uint64_t(rows) * (share + 1) / shares);
  for (int r = r0; r < r1; ++r) {
    const size_t t = static_cast<size_t>(first + r);
    const uint8_t* in = band + static_cast<size_t>(r) * lineBytes;
    if (turn == 180) {
      uint16_t* out = raw + ((l - 1 - t) * p + p - 1) * 3;
      for (size_t x = 0; x < p; ++x, out -= 3, in += 3 * (kBits / 8))
        for (size_t c = 0; c < 3; ++c) out[c] = BandSample<kBits>(in, c);
    } else {
      uint16_t* out = raw + t * p * 3;
      for (size_t k = 0; k < p * 3; ++k) out[k] = BandSample<kBits>(in, k);
    }
  }
}

// Helper threads that run the shares of a job beside the calling thread
// (share 0), for the time of one load.
class ShareRunner {
 public:
  explicit ShareRunner(unsigned shares) : shares_(std::max(1u, shares)) {
    try {
      for (unsigned i = 1; i < shares_; ++i)
        helpers_.push_back(
            platform::StartThread("preview-place", platform::ThreadPriority::Normal, [this, i] { Loop(i); }));
    } catch (...) {
      Stop();  // the helpers started so far end before the error goes on
      throw;
    }
  }
  ~ShareRunner() { Stop(); }
  ShareRunner(const ShareRunner&) = delete;
  ShareRunner& operator=(const ShareRunner&) = delete;

  unsigned Shares() const { return shares_; }
  // Runs job(share, shares) for every share and returns when all ended.
  void Run(const std::function<void(unsigned, unsigned)>& job) {
    {
      std::lock_guard lk(mutex_);
      job_ = &job;
      pending_ = shares_ - 1;
      ++generation_;
    }
    start_.notify_all();
    job(0, shares_);
    std::unique_lock lk(mutex_);
    done_.wait(lk, [&] { return pending_ == 0; });
  }

 private:
  void Stop() {
    {
      std::lock_guard lk(mutex_);
      quit_ = true;
      ++generation_;
    }
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }
  void Loop(unsigned share) {
    uint64_t seen = 0;
    std::unique_lock lk(mutex_);
    for (;;) {
      start_.wait(lk, [&] { return generation_ != seen; });
      seen = generation_;
      if (quit_) return;
      const auto* job = job_;
      lk.unlock();
      (*job)(share, shares_);
      lk.lock();
      if (--pending_ == 0) done_.notify_one();
    }
  }

  const unsigned shares_;
  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(unsigned, unsigned)>* job_ = nullptr;
  unsigned pending_ = 0;
  uint64_t generation_ = 0;
  bool quit_ = false;
};

// Reads the bands of a file on a thread of its own, one ahead of their
// placing: two slots, each filled while the other is placed.
class BandReader {
 public:
  struct Slot {
    std::vector<uint8_t> bytes;
    int first = 0, rows = 0;
    bool full = false, ok = false;
  };
  BandReader(TIFFFile& file, int lines, size_t lineBytes, bool ahead) : file_(file), lines_(lines) {
    for (Slot& s : slots_) s.bytes.resize(lineBytes * kPreviewBandLines);
    if (ahead) reader_ = platform::StartThread("preview-read", platform::ThreadPriority::Normal, [this] { Loop(); });
  }
  ~BandReader() {
    {
      std::lock_guard lk(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
  }
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  // Band k (of kPreviewBandLines lines), read; Release(k) hands its slot back.
  Slot& Take(int k) {
    Slot& s = slots_[k % 2];
    if (!reader_.joinable()) {
      Fill(s, k);
      return s;
    }
    std::unique_lock lk(mutex_);
    changed_.wait(lk, [&] { return s.full; });
    return s;
  }
  void Release(int k) {
    {
      std::lock_guard lk(mutex_);
      slots_[k % 2].full = false;
    }
    changed_.notify_all();
  }

 private:
  void Fill(Slot& s, int k) {
    s.first = k * kPreviewBandLines;
    s.rows = std::min(kPreviewBandLines, lines_ - s.first);
    try {  // on the reading thread too: a band that throws is a band not read
      s.ok =
          file_.ReadRows(static_cast<uint32_t>(s.first), static_cast<uint32_t>(s.rows), s.bytes.data(), s.bytes.size());
    } catch (const std::exception&) {
      s.ok = false;
    }
  }
  void Loop() {
    for (int k = 0; k * kPreviewBandLines < lines_; ++k) {
      Slot& s = slots_[k % 2];
      {
        std::unique_lock lk(mutex_);
        changed_.wait(lk, [&] { return stop_ || !s.full; });
        if (stop_) return;
      }
      Fill(s, k);  // the slot is this thread's until it is marked full
      {
        std::lock_guard lk(mutex_);
        s.full = true;
      }
      changed_.notify_all();
      if (!s.ok) return;
    }
  }

  TIFFFile& file_;
  const int lines_;
  Slot slots_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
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

  // Large images: the next band is read while one is placed, and each is
  // placed by several threads under one hold of the lock.
  const size_t lineBytes = static_cast<size_t>(pixels) * 3 * static_cast<size_t>(fileBits / 8);
  const bool large = uint64_t(lines) * uint64_t(pixels) * 6 >= (uint64_t{8} << 20);  // of raw image
  try {
    BandReader reader(file, lines, lineBytes, large);
    ShareRunner runner(large ? std::min(kPlacingThreads, platform::UsableCores()) : 1);
    for (int k = 0; k * kPreviewBandLines < lines; ++k) {
      BandReader::Slot& s = reader.Take(k);
      if (!s.ok) return k == 0 ? PreviewLoadResult::kNoRawImage : PreviewLoadResult::kReadFailed;
      bool placed = false;
      view.Buffers().WithNormalRawImage([&](uint16_t* raw, int w, int h) {
        if (!fits(raw, w, h)) return;
        runner.Run([&](unsigned share, unsigned shares) {
          if (fileBits == 16) {
            PlaceBand<16>(s.bytes.data(), pixels, lines, s.first, s.rows, turn, raw, share, shares);
          } else {
            PlaceBand<8>(s.bytes.data(), pixels, lines, s.first, s.rows, turn, raw, share, shares);
          }
        });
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

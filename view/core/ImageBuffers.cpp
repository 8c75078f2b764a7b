/*
 * Keeps two raw buffers of 16-bit samples and an 8-bit picture derived from the current one, all
 * behind one mutex. Allocate sets up the three blocks and the geometry; PlaceCameraLines or a
 * WithNormalRawImage callback then fills raw samples in display orientation, and a conversion
 * writes the picture that readers get through a callback. SetRotation turns the raw samples only,
 * so a conversion has to follow before the picture matches again. displayVersion_ moves under the
 * same lock as the pixels, which lets a reader tell whether its copy is stale.
 */
#include "view/core/ImageBuffers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/Memory.h"

namespace {

constexpr uint64_t kBlock = 512;

// The builtin reports overflow as true, hence the negation: true means the product fits. After
// false, *out holds the wrapped product and must not be used.
bool MulU64(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

// 1 becomes 512, and 512 stays 512. Near the top of the 64-bit range the product wraps and 0 is
// returned, so a caller must tell this 0 from that of an empty input.
uint64_t RoundUp512(uint64_t v) {
  if (v % kBlock == 0) return v;
  const uint64_t r = (v / kBlock + 1) * kBlock;
  return r < v ? 0 : r;
}

template <typename T>
T* AllocateZeroed(uint64_t count) {
  // The division keeps count * sizeof(T) from wrapping, both for calloc and for the byte count
  // passed on below.
  if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
  T* block = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
  // An image's first touch (a prescan, a preview load, a turn) faults its
  // memory in: in huge pages, a few hundred faults rather than tens of
  // thousands.
  if (block) platform::AdviseHugePages(block, static_cast<size_t>(count) * sizeof(T));
  return block;
}

// Which turn takes the image from one rotation to another: +90, -90, 180 or 0.
int TurnBetween(int from, int to) {
  // With both angles among 0, 90, 180 and 270, d lies within -270 to 270. Going from 270 to 0
  // gives -270, which is one clockwise quarter turn.
  int d = to - from;
  if (d == 90 || d == -270) return 90;
  if (d == -90 || d == 270) return -90;
  if (d == 180 || d == -180) return 180;
  return 0;
}

}  // namespace

ImageBuffers::ImageBuffers() = default;
ImageBuffers::~ImageBuffers() = default;

// With 100 pixels, 3 lines and no extra ones, 1800 bytes rise to 2048, and the odd row count adds
// 600 raised to 1024: 3072 in all. The result is a multiple of 512 and so even, which Allocate
// relies on when it halves it into 16-bit samples.
uint64_t ImageBuffers::RawBufferBytes(int lines, int pixels, int extraLines) {
  if (lines < 0 || pixels < 0 || extraLines < 0) return 0;
  const uint64_t rows = static_cast<uint64_t>(lines) + static_cast<uint64_t>(extraLines);
  uint64_t lineBytes = 0, bytes = 0;
  if (!MulU64(static_cast<uint64_t>(pixels), 6, &lineBytes) || !MulU64(lineBytes, rows, &bytes)) return 0;
  bytes = RoundUp512(bytes);
  // A zero after rounding means overflow only if the product was not zero; an empty image goes on
  // and ends at 0 anyway.
  if (bytes == 0 && lineBytes * rows != 0) return 0;
  if (rows % 2 == 1) {
    const uint64_t more = RoundUp512(lineBytes);
    if ((more == 0 && lineBytes != 0) || bytes + more < bytes) return 0;
    bytes += more;
  }
  if (bytes > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) return 0;
  return bytes;
}

// The caller must hold mutex_, which is not recursive; Allocate therefore calls this and not Free.
// The rotation survives the reset, while the other geometry fields return to their defaults, which
// also makes the normal buffer current.
void ImageBuffers::FreeLocked() {
  ++displayVersion_;
  normal_.reset();
  alternate_.reset();
  display_.reset();
  const int rotation = geometry_.rotation;
  geometry_ = ImageGeometry{};
  geometry_.rotation = rotation;
  dirty_ = {};
}

void ImageBuffers::Free() {
  std::lock_guard lk(mutex_);
  FreeLocked();
}

ImageBuffers::AllocationResult ImageBuffers::Allocate(int lines, int pixels, int bits, int extraLines,
                                                      int rotation) {
  std::lock_guard lk(mutex_);
  // A rotation that normalizes to a negative value counts as 0 here, whereas SetRotation refuses
  // it.
  rotation = std::max(0, NormalizeRotation(rotation));
  // Only the size decides. On a match the samples, bit depth, extra lines and rotation stay as
  // they are, whatever the other arguments say.
  if (geometry_.hasRaw && geometry_.cameraWidth == pixels && geometry_.cameraHeight == lines &&
      geometry_.allocatedLines == lines) {
    return AllocationResult::kKept;
  }
  // The old images go first, so the new ones do not have to fit beside them.
  FreeLocked();
  geometry_.rotation = rotation;
  if (lines <= 0 || pixels <= 0 || extraLines < 0) return AllocationResult::kOutOfMemory;

  const uint64_t rawBytes = RawBufferBytes(lines, pixels, extraLines);
  uint64_t displayBytes = 0;
  const bool fits = rawBytes != 0 &&
                    MulU64(static_cast<uint64_t>(pixels) * 3, static_cast<uint64_t>(lines), &displayBytes);
  if (!fits) return AllocationResult::kOutOfMemory;
  // The raw blocks are counted in 2-byte samples, the display block in bytes and without the extra
  // lines. A quarter turn swaps width and height but not their product, so SetRotation needs no
  // new blocks.
  normal_.reset(AllocateZeroed<uint16_t>(rawBytes / 2));
  alternate_.reset(AllocateZeroed<uint16_t>(rawBytes / 2));
  display_.reset(AllocateZeroed<uint8_t>(displayBytes));
  ++displayVersion_;
  // One missing block drops all three, so hasRaw is never set beside a partial set.
  if (!normal_ || !alternate_ || !display_) {
    FreeLocked();
    geometry_.rotation = rotation;
    return AllocationResult::kOutOfMemory;
  }
  geometry_.cameraWidth = pixels;
  geometry_.cameraHeight = lines;
  geometry_.bits = bits;
  geometry_.allocatedLines = lines;
  geometry_.extraLines = extraLines;
  geometry_.rawBufferBytes = rawBytes;
  geometry_.hasRaw = true;
  geometry_.alternateCurrent = false;
  const bool swap = RotationSwapsAxes(rotation);
  geometry_.displayWidth = swap ? lines : pixels;
  geometry_.displayHeight = swap ? pixels : lines;
  dirty_ = {0, 0, geometry_.displayWidth, geometry_.displayHeight};
  return AllocationResult::kAllocated;
}

void TurnRawImage(const uint16_t* src, uint16_t* dst, int width, int height, int turn) {
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  if (turn == 180) {
    const size_t n = w * h;
    if (src == dst) {
      // The indices meet in the middle: of 5 pixels, 0 swaps with 4 and 1 with 3, and pixel 2
      // stays. Empty sizes returned above, so n - 1 cannot wrap.
      for (size_t i = 0, j = n - 1; i < j; ++i, --j)
        for (int k = 0; k < 3; ++k) std::swap(dst[3 * i + k], dst[3 * j + k]);
    } else {
      for (size_t i = 0; i < n; ++i) std::memcpy(dst + 3 * i, src + 3 * (n - 1 - i), 6);
    }
    return;
  }
  if (turn != 90 && turn != -90) {
    if (src != dst) std::memcpy(dst, src, w * h * 6);
    return;
  }
  // Quarter turns: the new image is h pixels wide and w rows high.  Blocks
  // keep both the reading and the writing within the cache.
  constexpr size_t kB = 64;
  const size_t newWidth = h;
  for (size_t r0 = 0; r0 < w; r0 += kB) {
    const size_t r1 = std::min(w, r0 + kB);
    for (size_t c0 = 0; c0 < h; c0 += kB) {
      const size_t c1 = std::min(h, c0 + kB);
      for (size_t r = r0; r < r1; ++r) {
        uint16_t* d = dst + 3 * (r * newWidth + c0);
        for (size_t c = c0; c < c1; ++c, d += 3) {
          // clockwise: new (r, c) = old (h - 1 - c, r); counter-clockwise: old (c, w - 1 - r)
          const size_t s = turn == 90 ? (h - 1 - c) * w + r : c * w + (w - 1 - r);
          d[0] = src[3 * s];
          d[1] = src[3 * s + 1];
          d[2] = src[3 * s + 2];
        }
      }
    }
  }
}

// A rejected rotation returns with nothing changed, the version included. Otherwise the samples
// are turned first and the geometry is updated after, because TurnRawImage needs the width and
// height the samples still have.
bool ImageBuffers::SetRotation(int rotation) {
  rotation = NormalizeRotation(rotation);
  if (rotation < 0) return false;
  std::lock_guard lk(mutex_);
  ++displayVersion_;
  ImageGeometry& g = geometry_;
  bool ok = true;
  const int turn = TurnBetween(g.rotation, rotation);
  if (g.hasRaw && turn != 0 && g.cameraHeight == g.allocatedLines) {
    const int w = g.displayWidth, h = g.displayHeight;
    const uint64_t samples = static_cast<uint64_t>(w) * h * 3;
    if (turn == 180) {
      TurnRawImage(normal_.get(), normal_.get(), w, h, 180);
      TurnRawImage(alternate_.get(), alternate_.get(), w, h, 180);
    } else {
      // A quarter turn changes the row length, so it cannot run in place like the half turn. The
      // temporary holds the image without the extra lines, so the turned pixels are copied back
      // and each raw buffer keeps its full size.
      Block<uint16_t> temp(AllocateZeroed<uint16_t>(samples));
      if (temp) {
        for (uint16_t* buffer : {normal_.get(), alternate_.get()}) {
          TurnRawImage(buffer, temp.get(), w, h, turn);
          std::memcpy(buffer, temp.get(), samples * 2);
        }
      } else {
        // The images cannot be turned: clear them rather than show (or save)
        // them in the wrong orientation.
        std::memset(normal_.get(), 0, g.rawBufferBytes);
        std::memset(alternate_.get(), 0, g.rawBufferBytes);
        ok = false;
      }
    }
  }
  // Recorded even when the turn failed: the buffers are then blank, and lines placed later must
  // land in the new orientation.
  g.rotation = rotation;
  if (g.hasRaw) {
    const bool swap = RotationSwapsAxes(rotation);
    g.displayWidth = swap ? g.cameraHeight : g.cameraWidth;
    g.displayHeight = swap ? g.cameraWidth : g.cameraHeight;
    dirty_ = {0, 0, g.displayWidth, g.displayHeight};
  }
  return ok;
}

void ImageBuffers::SelectAlternate(bool alternate) {
  std::lock_guard lk(mutex_);
  geometry_.alternateCurrent = alternate;
}

ImageGeometry ImageBuffers::Geometry() const {
  std::lock_guard lk(mutex_);
  return geometry_;
}

int ImageBuffers::PlaceCameraLines(int firstLine, int count, const uint16_t* samples, int pixels) {
  if (!samples || count <= 0 || pixels <= 0) return 0;
  std::lock_guard lk(mutex_);
  uint16_t* raw = CurrentLocked();
  if (!raw) return 0;
  const ImageGeometry& g = geometry_;
  const int wc = g.cameraWidth, hc = g.cameraHeight, dw = g.displayWidth;
  // A longer source line is cut to the camera width, and a shorter one leaves the rest of its row
  // as it was. The source stride below still uses the full `pixels`.
  const int n = std::min(pixels, wc);
  int placed = 0;
  for (int k = 0; k < count; ++k) {
    const int64_t t64 = static_cast<int64_t>(firstLine) + k;
    if (t64 < 0 || t64 >= hc) continue;
    const int t = static_cast<int>(t64);
    const uint16_t* s = samples + static_cast<size_t>(k) * pixels * 3;
    // Display position of camera (i, t) and the step between pixels i and i + 1.
    int64_t start = 0, step = 0;
    switch (g.rotation) {
      case 90:  // (Hc - 1 - t, i)
        start = hc - 1 - t;
        step = dw;
        break;
      case 180:  // (Wc - 1 - i, Hc - 1 - t)
        start = static_cast<int64_t>(hc - 1 - t) * dw + (wc - 1);
        step = -1;
        break;
      case 270:  // (t, Wc - 1 - i)
        start = static_cast<int64_t>(wc - 1) * dw + t;
        step = -static_cast<int64_t>(dw);
        break;
      default:  // (i, t)
        start = static_cast<int64_t>(t) * dw;
        step = 1;
        break;
    }
    if (step == 1) {
      std::memcpy(raw + 3 * start, s, static_cast<size_t>(n) * 6);
    } else {
      int64_t p = start;
      for (int i = 0; i < n; ++i, p += step) std::memcpy(raw + 3 * p, s + 3 * i, 6);
    }
    ++placed;
  }
  return placed;
}

bool ImageBuffers::Convert(const ViewRect& rect, const ColorMaps& maps, ConversionPath path) {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = CurrentLocked();
  if (!raw || !display_) return false;
  // Counted under the same hold of the lock as the write, so WithDisplayImageVersion cannot pair
  // new pixels with an old number.
  ++displayVersion_;
  ConvertRect(raw, display_.get(), geometry_.displayWidth, geometry_.displayHeight, rect, maps, path);
  return true;
}

bool ImageBuffers::ConvertWholeImage(const ColorMaps& maps, ConversionPath path) {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = CurrentLocked();
  if (!raw || !display_) return false;
  ++displayVersion_;
  ConvertRect(raw, display_.get(), geometry_.displayWidth, geometry_.displayHeight,
              {0, 0, geometry_.displayWidth, geometry_.displayHeight}, maps, path);
  return true;
}

bool ImageBuffers::ConvertAndCount(const ViewRect& rect, const ColorMaps& maps, ConversionPath path,
                                   const StatisticsRequest& request, StatisticsCounts& counts) {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = CurrentLocked();
  if (!raw || !display_) return false;
  // The call below needs its leading ::, as the bare name would find this member and not the free
  // function.
  ++displayVersion_;
  ::ConvertAndCount(raw, display_.get(), geometry_.displayWidth, geometry_.displayHeight, rect, maps, path, request,
                    counts);
  return true;
}

void ImageBuffers::CountStatistics(const ViewRect& tile, const StatisticsRequest& request,
                                   StatisticsCounts& counts) const {
  std::lock_guard lk(mutex_);
  CountTileStatistics(display_.get(), CurrentLocked(), geometry_.displayWidth, geometry_.displayHeight, tile,
                      request, counts);
}

bool ImageBuffers::GetRawPixel(int row, int column, uint16_t rgb[3]) const {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = CurrentLocked();
  if (!raw || row < 0 || column < 0 || row >= geometry_.displayHeight || column >= geometry_.displayWidth)
    return false;
  std::memcpy(rgb, raw + 3 * (static_cast<size_t>(row) * geometry_.displayWidth + column), 6);
  return true;
}

// Maps the raw sample and does not read the display block, so the answer does not depend on
// whether the pixel has been converted. GetRawPixel takes the row first, hence y before x.
bool ImageBuffers::GetDisplayPixel(int x, int y, const ColorMaps& maps, uint8_t rgb[3]) const {
  uint16_t s[3];
  if (!GetRawPixel(y, x, s)) return false;
  MapDisplayPixel(maps, s, rgb);
  return true;
}

// Adds to `sums` without clearing them, so the caller must set them beforehand. The returned count
// is the divisor for a mean and can be 0.
int ImageBuffers::SumSquare(ViewPoint cameraPoint, int half, const ColorMaps* maps, uint64_t sums[3]) const {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = CurrentLocked();
  if (!raw || half < 0) return 0;
  // A square that cannot reach the image (and no arithmetic near the int
  // limits below).
  constexpr int kReach = 8;
  if (half > kReach || cameraPoint.x < -kReach || cameraPoint.y < -kReach ||
      cameraPoint.x > geometry_.cameraWidth + kReach || cameraPoint.y > geometry_.cameraHeight + kReach)
    return 0;
  // The camera pixel turned as a pixel: the square is centred on the same
  // camera pixel at every rotation.
  const ViewPoint d = RotateImagePixel(cameraPoint, geometry_.rotation, geometry_.cameraWidth, geometry_.cameraHeight);
  const int w = geometry_.displayWidth, h = geometry_.displayHeight;
  // 64-bit bounds: a point far outside the image never overflows.
  const int64_t left = std::max<int64_t>(int64_t{d.x} - half, 0);
  const int64_t right = std::min<int64_t>(int64_t{d.x} + half, int64_t{w} - 1);
  const int64_t top = std::max<int64_t>(int64_t{d.y} - half, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{d.y} + half, int64_t{h} - 1);
  int counted = 0;
  for (int64_t r = top; r <= bottom; ++r) {
    for (int64_t c = left; c <= right; ++c) {
      const uint16_t* p = raw + 3 * (static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c));
      if (maps) {
        uint8_t rgb[3];
        MapDisplayPixel(*maps, p, rgb);
        for (int k = 0; k < 3; ++k) sums[k] += rgb[k];
      } else {
        for (int k = 0; k < 3; ++k) sums[k] += p[k];
      }
      ++counted;
    }
  }
  return counted;
}

// `fn` also runs when there is no image, with null and a size of 0 x 0. It must not call back into
// this object, since the mutex is already held and is not recursive.
void ImageBuffers::WithDisplayImage(const std::function<void(const uint8_t*, int, int)>& fn) const {
  std::lock_guard lk(mutex_);
  fn(display_.get(), display_ ? geometry_.displayWidth : 0, display_ ? geometry_.displayHeight : 0);
}

void ImageBuffers::WithDisplayImageVersion(const std::function<void(const uint8_t*, int, int, uint64_t)>& fn) const {
  std::lock_guard lk(mutex_);
  fn(display_.get(), display_ ? geometry_.displayWidth : 0, display_ ? geometry_.displayHeight : 0, displayVersion_);
}

void ImageBuffers::WithRawImage(const std::function<void(const uint16_t*, int, int)>& fn) const {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = CurrentLocked();
  fn(raw, raw ? geometry_.displayWidth : 0, raw ? geometry_.displayHeight : 0);
}

void ImageBuffers::WithImages(const std::function<void(const uint16_t*, uint8_t*, int, int)>& fn) {
  std::lock_guard lk(mutex_);
  // Counted before the call because `fn` gets a writable display pointer, whether or not it
  // writes.
  ++displayVersion_;
  fn(CurrentLocked(), display_.get(), geometry_.displayWidth, geometry_.displayHeight);
}

void ImageBuffers::WithNormalRawImage(const std::function<void(uint16_t*, int, int)>& fn) {
  std::lock_guard lk(mutex_);
  uint16_t* raw = normal_.get();
  fn(raw, raw ? geometry_.displayWidth : 0, raw ? geometry_.displayHeight : 0);
}

bool ImageBuffers::CopyRaw(bool alternate, const ViewRect& rect, uint16_t* out) const {
  std::lock_guard lk(mutex_);
  const uint16_t* raw = alternate ? alternate_.get() : normal_.get();
  if (!raw || !out) return false;
  // Rows are packed at the clipped width: a rect from column -2 to 3 yields rows of 3 pixels, so
  // the caller needs the clipped size to find a row in `out`.
  const ViewRect r = IntersectRects(rect, {0, 0, geometry_.displayWidth, geometry_.displayHeight});
  for (int y = r.top; y < r.bottom; ++y)
    std::memcpy(out + static_cast<size_t>(y - r.top) * r.Width() * 3,
                raw + 3 * (static_cast<size_t>(y) * geometry_.displayWidth + r.left), static_cast<size_t>(r.Width()) * 6);
  return true;
}

void ImageBuffers::SetDirtyRect(const ViewRect& rect) {
  std::lock_guard lk(mutex_);
  // Replaces the earlier rectangle without joining the two, and stores it unclipped.
  dirty_ = rect;
}

void ImageBuffers::SetDirtyWhole() {
  std::lock_guard lk(mutex_);
  dirty_ = {0, 0, geometry_.displayWidth, geometry_.displayHeight};
}

ViewRect ImageBuffers::DirtyRect() const {
  std::lock_guard lk(mutex_);
  return dirty_;
}

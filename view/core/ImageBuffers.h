#pragma once
// The view's images: two raw prescan buffers (the normal one and the
// full-height "Super" one) of 16-bit red, green, blue samples, and the 8-bit
// display image the painter draws.  All three lie in display orientation,
// rows of display-width pixels.
//
// One image lock guards the memory and the geometry.  Buffers are allocated,
// freed and turned only on the GUI thread, under the lock; every reader and
// writer (prescan worker, tile renderer, painter, sample points) takes the
// lock for the time of one band, tile or copy and never keeps a pointer past
// it.  Every access clips to the image: nothing reads or writes outside a
// buffer, and a band that runs past a row's end never wraps into the next.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "imaging/QVToneCurve.h"
#include "view/core/DisplayConversion.h"
#include "view/core/ViewGeometry.h"

struct ImageGeometry {
  int cameraWidth = 0;    // pixels per line
  int cameraHeight = 0;   // lines
  int displayWidth = 0;   // after the rotation
  int displayHeight = 0;
  int rotation = 0;       // 0, 90, 180, 270
  int bits = 16;          // bits per sample
  int allocatedLines = 0; // camera lines the raw buffers were allocated for
  int extraLines = 0;     // lines allocated beyond them
  uint64_t rawBufferBytes = 0;  // size of each raw buffer
  bool hasRaw = false;    // the raw buffers exist
  bool alternateCurrent = false;  // the "Super" buffer is the current one
};

class ImageBuffers {
 public:
  enum class AllocationResult {
    kKept,         // a raw image of this size already exists; nothing changed
    kAllocated,    // new, cleared buffers
    kOutOfMemory,  // none could be had (or the size does not fit): no buffers are kept
  };

  ImageBuffers();
  ~ImageBuffers();
  ImageBuffers(const ImageBuffers&) = delete;
  ImageBuffers& operator=(const ImageBuffers&) = delete;

  // Size of one raw buffer for a geometry: pixels x (lines + extra) x 6
  // bytes, raised to a multiple of 512, plus one more line (likewise raised)
  // when lines + extra is odd.  0 when a value is negative or the size does
  // not fit in 64 bits or in memory addresses.
  static uint64_t RawBufferBytes(int lines, int pixels, int extraLines);

  // --- GUI thread ---
  // Sizes the images for a camera geometry and rotation.  Both raw buffers
  // are cleared to zero and the normal one becomes current.
  AllocationResult Allocate(int lines, int pixels, int bits, int extraLines, int rotation);
  // Frees everything (geometry 0).
  void Free();
  // Turns both raw buffers to the new rotation (when they hold a whole
  // camera image: camera height equal to the allocated lines) and sets the
  // display size.  False when the turn's temporary buffer could not be had:
  // the raw buffers are then cleared, so no garbled picture remains.
  bool SetRotation(int rotation);
  // Makes the alternate ("Super") or the normal buffer current.
  void SelectAlternate(bool alternate);

  // --- any thread (each takes the image lock) ---
  ImageGeometry Geometry() const;
  // Places camera lines (see camera/PrescanTarget.h) into the current raw
  // buffer; returns the lines placed.
  int PlaceCameraLines(int firstLine, int count, const uint16_t* samples, int pixels);
  // Converts a display rectangle of the current raw image (clipped); false
  // when there is no raw image.
  bool Convert(const ViewRect& rect, const ColorMaps& maps, ConversionPath path);
  bool ConvertWholeImage(const ColorMaps& maps, ConversionPath path);
  // Converts a display rectangle and counts its statistics in the same sweep
  // (see ConvertAndCount); false when there is no raw image.
  bool ConvertAndCount(const ViewRect& rect, const ColorMaps& maps, ConversionPath path,
                       const StatisticsRequest& request, StatisticsCounts& counts);
  // Statistics of one tile of the display image as it stands (see
  // CountTileStatistics).
  void CountStatistics(const ViewRect& tile, const StatisticsRequest& request, StatisticsCounts& counts) const;
  // The samples at display (row, column); false (outputs unchanged) outside
  // the image or without a raw image.
  bool GetRawPixel(int row, int column, uint16_t rgb[3]) const;
  // The raw pixel at display (x, y) through the 8-bit maps.
  bool GetDisplayPixel(int x, int y, const ColorMaps& maps, uint8_t rgb[3]) const;
  // A sample point's square: the camera pixel turned into display
  // orientation as a pixel (RotateImagePixel), so the square lies on the same
  // camera pixels at every rotation; then every pixel from (x - half,
  // y - half) to (x + half, y + half) inside the image added to `sums` (raw samples, or
  // through `maps`' 8-bit maps when given), all under one hold of the lock.
  // Returns the pixels counted; 0 without a raw image.
  int SumSquare(ViewPoint cameraPoint, int half, const ColorMaps* maps, uint64_t sums[3]) const;
  // Calls `fn` under the image lock with the display image (null when none)
  // and its size.  The pointer is valid only inside the call.
  void WithDisplayImage(const std::function<void(const uint8_t*, int width, int height)>& fn) const;
  // The same, with the display image's version: a number, never 0, that
  // changes whenever its pixels or its size may have changed, so that a copy
  // made from it is known to be current while the version stays.  Every
  // operation here that may write the display image or change its size
  // (allocation, freeing, rotation, conversion, WithImages) counts it up.
  void WithDisplayImageVersion(
      const std::function<void(const uint8_t*, int width, int height, uint64_t version)>& fn) const;
  // The same for the current raw image.
  void WithRawImage(const std::function<void(const uint16_t*, int width, int height)>& fn) const;
  // Calls `fn` under the image lock with the current raw image and the
  // display image (either null when missing) and the display size, for work
  // on many tiles at once.  The pointers are valid only inside the call.
  void WithImages(const std::function<void(const uint16_t* raw, uint8_t* display, int width, int height)>& fn);
  // Calls `fn` under the image lock with the normal raw image (null when
  // none, whichever is current) and the display size, to fill it (a preview
  // file).  The pointer is valid only inside the call.
  void WithNormalRawImage(const std::function<void(uint16_t* raw, int width, int height)>& fn);
  // Copies `rect` (clipped) of one raw buffer into `out` (rect width x
  // height x 3 samples); false without that buffer.
  bool CopyRaw(bool alternate, const ViewRect& rect, uint16_t* out) const;

  // The part of the display image the painter must draw next.
  void SetDirtyRect(const ViewRect& rect);
  void SetDirtyWhole();
  ViewRect DirtyRect() const;

 private:
  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  template <typename T>
  using Block = std::unique_ptr<T[], FreeDeleter>;

  uint16_t* CurrentLocked() const { return geometry_.alternateCurrent ? alternate_.get() : normal_.get(); }
  void FreeLocked();

  mutable std::mutex mutex_;
  ImageGeometry geometry_;
  Block<uint16_t> normal_;
  Block<uint16_t> alternate_;
  Block<uint8_t> display_;
  uint64_t displayVersion_ = 1;  // see WithDisplayImageVersion
  ViewRect dirty_;
};

// Turns one raw image (rows of `width` pixels, 3 samples each) by a quarter
// turn clockwise (+90), counter-clockwise (-90) or a half turn (180) from
// `src` into `dst` (width x height pixels; they must not overlap).  A half
// turn may also run in place with src == dst.
void TurnRawImage(const uint16_t* src, uint16_t* dst, int width, int height, int turn);

#pragma once
// The display pipeline: 16-bit camera samples to 8-bit display bytes through
// the tone curve's per-channel maps, and the statistics of the display image.
//
// Raw image: three 16-bit samples per pixel (red, green, blue), rows of
// `width` pixels.  Display image: three bytes per pixel, the same layout.
// Both lie in display orientation and have the same width and height.

#include <array>
#include <cstdint>
#include <memory>

#include "imaging/QVToneCurve.h"
#include "view/core/ViewGeometry.h"

// DisplayMode.
enum DisplayMode : int {
  kDisplayColor = 0,
  kDisplayRed = 1,
  kDisplayGreen = 2,
  kDisplayBlue = 3,
  kDisplayMonochrome = 4,
  kDisplayLuminance = 5,
};

// How a sample becomes a display byte.
enum class ConversionPath {
  kMap8,   // the curve's 8-bit maps (gain, table, inversion)
  kMap16,  // no curve with an embedded profile: gain only, the high byte shown
};

// The path for the curve editor's no-curve switch and the preferences'
// embed-profile switch.
inline ConversionPath ChooseConversionPath(bool noCurve, bool embedProfile) {
  return noCurve && embedProfile ? ConversionPath::kMap16 : ConversionPath::kMap8;
}

// Converts the part of `rect` (display pixels) that lies inside the image.
// Nothing for a null buffer or an empty image.
void ConvertRect(const uint16_t* raw, uint8_t* display, int width, int height, const ViewRect& rect,
                 const ColorMaps& maps, ConversionPath path);

// One display pixel through the 8-bit maps (the meter read-out).
inline void MapDisplayPixel(const ColorMaps& maps, const uint16_t* rgb, uint8_t* out) {
  out[0] = maps.MapRed8(rgb[0]);
  out[1] = maps.MapGreen8(rgb[1]);
  out[2] = maps.MapBlue8(rgb[2]);
}

// The display-histogram bin of one display pixel for a display mode: the
// channel for Red, Green, Blue; the integer part of 0.299 R + 0.587 G +
// 0.114 B for Luminance; (R + G + B) / 3 for Color, Monochrome and any other
// value.
int DisplayHistogramBin(int displayMode, uint8_t r, uint8_t g, uint8_t b);

using DisplayHistogram = std::array<int32_t, 256>;
using RawHistogram = std::array<int32_t, 65536>;

// The counts one thread gathers over many tiles, in the layout its counting
// loops want: the display histogram as four sub-histograms and the raw
// histogram as two interleaved ones (bin b of sub-histogram k at 2 b + k),
// so that runs of equal bins in smooth picture areas do not wait on the
// previous increment's store.  Added to the histograms once, at the end.
class StatisticsCounts {
 public:
  explicit StatisticsCounts(bool withRaw = true);
  // Zero; the raw counts too when `raw`.
  void Clear(bool raw);
  // Adds the counts to `display` and, when given (and kept), to `raw`.
  void AddTo(DisplayHistogram& display, RawHistogram* raw) const;
  bool HasRaw() const { return raw_ != nullptr; }

  uint32_t* DisplayBins() { return display_.data(); }  // 4 x 256
  uint32_t* RawBins() { return raw_.get(); }           // 2 x 65536, interleaved; null when not kept

 private:
  std::array<uint32_t, 4 * 256> display_{};
  std::unique_ptr<uint32_t[]> raw_;
};

// What a statistics sweep counts: every display pixel strictly inside `crop`
// (left < x < right, top < y < bottom; display space) once in the display
// histogram, in the bin `displayMode` chooses; with `raw`, every pixel once
// in the raw histogram bin (R + G + B) / 3 of its raw samples.
struct StatisticsRequest {
  ViewRect crop;
  int displayMode = kDisplayColor;
  bool raw = false;
};

// ConvertRect and the statistics of the pixels it converts in one sweep over
// the raw image: the counts equal those CountTileStatistics gives over the
// display image the conversion leaves.  The raw counts need `counts` to keep
// them.
void ConvertAndCount(const uint16_t* raw, uint8_t* display, int width, int height, const ViewRect& rect,
                     const ColorMaps& maps, ConversionPath path, const StatisticsRequest& request,
                     StatisticsCounts& counts);

// The statistics of one tile of a converted display image (and its raw
// image, for the raw counts).  Null buffers are skipped.
void CountTileStatistics(const uint8_t* display, const uint16_t* raw, int width, int height, const ViewRect& tile,
                         const StatisticsRequest& request, StatisticsCounts& counts);

// Adds the statistics of one tile: every display pixel strictly inside
// `crop` (left < x < right, top < y < bottom; display space) counts once in
// `displayHist`; with `rawHist`, every raw pixel of the tile counts once in
// the bin (R + G + B) / 3.  Null buffers are skipped.
void AccumulateTileStatistics(const uint8_t* display, const uint16_t* raw, int width, int height,
                              const ViewRect& tile, const ViewRect& crop, int displayMode,
                              DisplayHistogram* displayHist, RawHistogram* rawHist);

#pragma once
// The display pipeline: 16-bit camera samples to 8-bit display bytes through
// the tone curve's per-channel maps, and the statistics of the display image.
//
// Raw image: three 16-bit samples per pixel (red, green, blue), rows of
// `width` pixels.  Display image: three bytes per pixel, the same layout.
// Both lie in display orientation and have the same width and height.

#include <array>
#include <cstdint>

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

// Adds the statistics of one tile: every display pixel strictly inside
// `crop` (left < x < right, top < y < bottom; display space) counts once in
// `displayHist`; with `rawHist`, every raw pixel of the tile counts once in
// the bin (R + G + B) / 3.  Null buffers are skipped.
void AccumulateTileStatistics(const uint8_t* display, const uint16_t* raw, int width, int height,
                              const ViewRect& tile, const ViewRect& crop, int displayMode,
                              DisplayHistogram* displayHist, RawHistogram* rawHist);

#include "view/core/DisplayConversion.h"

#include <algorithm>
#include <cmath>

namespace {

ViewRect ClipToImage(const ViewRect& rect, int width, int height) {
  return IntersectRects(rect, ViewRect{0, 0, width, height});
}

}  // namespace

void ConvertRect(const uint16_t* raw, uint8_t* display, int width, int height, const ViewRect& rect,
                 const ColorMaps& maps, ConversionPath path) {
  if (!raw || !display || width <= 0 || height <= 0) return;
  const ViewRect r = ClipToImage(rect, width, height);
  if (r.IsEmpty()) return;
  const size_t stride = static_cast<size_t>(width) * 3;
  const size_t count = static_cast<size_t>(r.Width());
  if (path == ConversionPath::kMap8) {
    const uint8_t* const lr = maps.Lut8(ColorMaps::kRed);
    const uint8_t* const lg = maps.Lut8(ColorMaps::kGreen);
    const uint8_t* const lb = maps.Lut8(ColorMaps::kBlue);
    for (int y = r.top; y < r.bottom; ++y) {
      const uint16_t* s = raw + y * stride + static_cast<size_t>(r.left) * 3;
      uint8_t* d = display + y * stride + static_cast<size_t>(r.left) * 3;
      for (size_t x = 0; x < count; ++x, s += 3, d += 3) {
        d[0] = lr[s[0]];
        d[1] = lg[s[1]];
        d[2] = lb[s[2]];
      }
    }
    return;
  }
  // 16-bit path: the mapped level's high byte is the display value.
  double gain[3] = {maps.Gain(ColorMaps::kRed), maps.Gain(ColorMaps::kGreen), maps.Gain(ColorMaps::kBlue)};
  const bool plainGains = maps.GainsActive() && std::isfinite(gain[0]) && std::isfinite(gain[1]) &&
                          std::isfinite(gain[2]) && gain[0] >= 0 && gain[1] >= 0 && gain[2] >= 0;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint16_t* s = raw + y * stride + static_cast<size_t>(r.left) * 3;
    uint8_t* d = display + y * stride + static_cast<size_t>(r.left) * 3;
    if (!maps.GainsActive()) {
      for (size_t x = 0; x < count * 3; ++x) d[x] = static_cast<uint8_t>(s[x] >> 8);
    } else if (plainGains) {
      // sample x gain + 0.5, limited to 65535, as ColorMaps::GainLevel, without
      // its tests for gains that are not finite or negative.
      for (size_t x = 0; x < count; ++x, s += 3, d += 3)
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>(static_cast<uint32_t>(std::min(s[c] * gain[c] + 0.5, 65535.0)) >> 8);
    } else {
      for (size_t x = 0; x < count; ++x, s += 3, d += 3) {
        d[0] = static_cast<uint8_t>(maps.MapRed16(s[0]) >> 8);
        d[1] = static_cast<uint8_t>(maps.MapGreen16(s[1]) >> 8);
        d[2] = static_cast<uint8_t>(maps.MapBlue16(s[2]) >> 8);
      }
    }
  }
}

int DisplayHistogramBin(int displayMode, uint8_t r, uint8_t g, uint8_t b) {
  switch (displayMode) {
    case kDisplayRed:
      return r;
    case kDisplayGreen:
      return g;
    case kDisplayBlue:
      return b;
    case kDisplayLuminance:
      return std::min(255, static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b));
    default:
      return (r + g + b) / 3;
  }
}

void AccumulateTileStatistics(const uint8_t* display, const uint16_t* raw, int width, int height,
                              const ViewRect& tile, const ViewRect& crop, int displayMode,
                              DisplayHistogram* displayHist, RawHistogram* rawHist) {
  if (width <= 0 || height <= 0) return;
  const ViewRect t = ClipToImage(tile, width, height);
  if (t.IsEmpty()) return;
  const size_t stride = static_cast<size_t>(width) * 3;
  if (display && displayHist) {
    // Strictly inside the crop: columns crop.left + 1 .. crop.right - 1.
    const ViewRect inner = IntersectRects(t, ViewRect{crop.left + 1, crop.top + 1, crop.right, crop.bottom});
    DisplayHistogram& hist = *displayHist;
    const size_t n = static_cast<size_t>(inner.Width());
    for (int y = inner.top; y < inner.bottom; ++y) {
      const uint8_t* p = display + y * stride + static_cast<size_t>(inner.left) * 3;
      switch (displayMode) {
        case kDisplayRed:
        case kDisplayGreen:
        case kDisplayBlue:
          for (size_t x = 0, c = static_cast<size_t>(displayMode - kDisplayRed); x < n; ++x) ++hist[p[3 * x + c]];
          break;
        case kDisplayLuminance:
          for (size_t x = 0; x < n; ++x, p += 3) ++hist[DisplayHistogramBin(kDisplayLuminance, p[0], p[1], p[2])];
          break;
        default:
          for (size_t x = 0; x < n; ++x, p += 3) ++hist[(p[0] + p[1] + p[2]) / 3];
          break;
      }
    }
  }
  if (raw && rawHist) {
    for (int y = t.top; y < t.bottom; ++y) {
      const uint16_t* s = raw + y * stride + static_cast<size_t>(t.left) * 3;
      for (int x = t.left; x < t.right; ++x, s += 3)
        ++(*rawHist)[(static_cast<uint32_t>(s[0]) + s[1] + s[2]) / 3];
    }
  }
}

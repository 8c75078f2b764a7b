#include "view/core/DisplayConversion.h"

#include <algorithm>

namespace {

ViewRect ClipToImage(const ViewRect& rect, int width, int height) {
  return IntersectRects(rect, ViewRect{0, 0, width, height});
}

// 0.299 R, 0.587 G and 0.114 B, each product rounded to a double once and
// summed in that order: the histogram pass and the single-pixel bin share
// these tables, so they agree to the last bin whatever the compiler contracts.
struct LuminanceTables {
  double r[256], g[256], b[256];
  LuminanceTables() {
    for (int v = 0; v < 256; ++v) {
      r[v] = 0.299 * v;
      g[v] = 0.587 * v;
      b[v] = 0.114 * v;
    }
  }
};

const LuminanceTables& Luminance() {
  static const LuminanceTables tables;
  return tables;
}

inline int LuminanceBin(const LuminanceTables& t, uint8_t r, uint8_t g, uint8_t b) {
  const int v = static_cast<int>(t.r[r] + t.g[g] + t.b[b]);
  return v < 255 ? v : 255;
}

}  // namespace

void ConvertRect(const uint16_t* raw, uint8_t* display, int width, int height, const ViewRect& rect,
                 const ColorMaps& maps, ConversionPath path) {
  if (!raw || !display || width <= 0 || height <= 0) return;
  const ViewRect r = ClipToImage(rect, width, height);
  if (r.IsEmpty()) return;
  const size_t stride = static_cast<size_t>(width) * 3;
  const size_t count = static_cast<size_t>(r.Width());
  const size_t first = static_cast<size_t>(r.left) * 3;
  if (path == ConversionPath::kMap16 && !maps.GainsActive()) {
    // The 16-bit maps without gains leave the sample as it is: its high byte
    // is the display value.
    for (int y = r.top; y < r.bottom; ++y) {
      const uint16_t* s = raw + y * stride + first;
      uint8_t* d = display + y * stride + first;
      for (size_t x = 0; x < count * 3; ++x) d[x] = static_cast<uint8_t>(s[x] >> 8);
    }
    return;
  }
  // One table load per sample: the 8-bit maps, or the high bytes of the
  // 16-bit maps with their gains.
  const bool high = path == ConversionPath::kMap16;
  const uint8_t* const lr = high ? maps.High8(ColorMaps::kRed) : maps.Lut8(ColorMaps::kRed);
  const uint8_t* const lg = high ? maps.High8(ColorMaps::kGreen) : maps.Lut8(ColorMaps::kGreen);
  const uint8_t* const lb = high ? maps.High8(ColorMaps::kBlue) : maps.Lut8(ColorMaps::kBlue);
  for (int y = r.top; y < r.bottom; ++y) {
    const uint16_t* s = raw + y * stride + first;
    uint8_t* d = display + y * stride + first;
    for (size_t x = 0; x < count; ++x, s += 3, d += 3) {
      d[0] = lr[s[0]];
      d[1] = lg[s[1]];
      d[2] = lb[s[2]];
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
      return LuminanceBin(Luminance(), r, g, b);
    default:
      return (r + g + b) / 3;
  }
}

namespace {

// Display histogram counts of one call, spread over four sub-histograms so
// that runs of equal bins (smooth picture areas) do not wait on the previous
// increment's store.
struct SplitHistogram {
  uint32_t bins[4][256] = {};
  void AddTo(DisplayHistogram& hist) const {
    for (int k = 0; k < 256; ++k) hist[k] += static_cast<int32_t>(bins[0][k] + bins[1][k] + bins[2][k] + bins[3][k]);
  }
};

void CountChannel(const uint8_t* p, size_t n, SplitHistogram& h) {
  size_t x = 0;
  for (; x + 4 <= n; x += 4, p += 12) {
    ++h.bins[0][p[0]];
    ++h.bins[1][p[3]];
    ++h.bins[2][p[6]];
    ++h.bins[3][p[9]];
  }
  for (; x < n; ++x, p += 3) ++h.bins[0][p[0]];
}

inline uint32_t Mean3(uint32_t a, uint32_t b, uint32_t c) { return (a + b + c) / 3; }

void CountMean(const uint8_t* p, size_t n, SplitHistogram& h) {
  size_t x = 0;
  for (; x + 4 <= n; x += 4, p += 12) {
    ++h.bins[0][Mean3(p[0], p[1], p[2])];
    ++h.bins[1][Mean3(p[3], p[4], p[5])];
    ++h.bins[2][Mean3(p[6], p[7], p[8])];
    ++h.bins[3][Mean3(p[9], p[10], p[11])];
  }
  for (; x < n; ++x, p += 3) ++h.bins[0][Mean3(p[0], p[1], p[2])];
}

void CountLuminance(const uint8_t* p, size_t n, SplitHistogram& h) {
  const LuminanceTables& t = Luminance();
  size_t x = 0;
  for (; x + 2 <= n; x += 2, p += 6) {
    ++h.bins[0][LuminanceBin(t, p[0], p[1], p[2])];
    ++h.bins[1][LuminanceBin(t, p[3], p[4], p[5])];
  }
  for (; x < n; ++x, p += 3) ++h.bins[2][LuminanceBin(t, p[0], p[1], p[2])];
}

void CountRaw(const uint16_t* s, size_t n, RawHistogram& hist) {
  int32_t* const h = hist.data();
  for (const uint16_t* const end = s + 3 * n; s != end; s += 3) ++h[Mean3(s[0], s[1], s[2])];
}

}  // namespace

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
    if (!inner.IsEmpty()) {
      SplitHistogram split;
      const size_t n = static_cast<size_t>(inner.Width());
      const uint8_t* p = display + inner.top * stride + static_cast<size_t>(inner.left) * 3;
      switch (displayMode) {
        case kDisplayRed:
        case kDisplayGreen:
        case kDisplayBlue:
          p += displayMode - kDisplayRed;
          for (int y = inner.top; y < inner.bottom; ++y, p += stride) CountChannel(p, n, split);
          break;
        case kDisplayLuminance:
          for (int y = inner.top; y < inner.bottom; ++y, p += stride) CountLuminance(p, n, split);
          break;
        default:
          for (int y = inner.top; y < inner.bottom; ++y, p += stride) CountMean(p, n, split);
          break;
      }
      split.AddTo(*displayHist);
    }
  }
  if (raw && rawHist) {
    const size_t n = static_cast<size_t>(t.Width());
    const uint16_t* s = raw + t.top * stride + static_cast<size_t>(t.left) * 3;
    for (int y = t.top; y < t.bottom; ++y, s += stride) CountRaw(s, n, *rawHist);
  }
}

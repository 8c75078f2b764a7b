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

// --- the statistics sweeps ---
//
// Display bins go into four sub-histograms (pixel k of a group of four into
// sub-histogram k), raw bins into two interleaved ones (even pixels into
// 2 b, odd ones into 2 b + 1): consecutive increments of a smooth area then
// land on different counters.  The raw bin (R + G + B) / 3 of a sum below
// 2^18 is a multiplication and a shift, not a division.

constexpr size_t kRawBins = 65536;

inline uint32_t RawBin(uint32_t r, uint32_t g, uint32_t b) { return (r + g + b) / 3; }

// How a display pixel chooses its display-histogram bin.
enum BinKind : int { kNoBin = -1, kBinRed = 0, kBinGreen = 1, kBinBlue = 2, kBinMean = 3, kBinLuminance = 4 };

BinKind BinKindOf(int displayMode) {
  switch (displayMode) {
    case kDisplayRed:
      return kBinRed;
    case kDisplayGreen:
      return kBinGreen;
    case kDisplayBlue:
      return kBinBlue;
    case kDisplayLuminance:
      return kBinLuminance;
    default:
      return kBinMean;
  }
}

template <int kBin>
inline uint32_t DisplayBin(const LuminanceTables& t, uint32_t r, uint32_t g, uint32_t b) {
  if constexpr (kBin == kBinRed) return r;
  if constexpr (kBin == kBinGreen) return g;
  if constexpr (kBin == kBinBlue) return b;
  if constexpr (kBin == kBinMean) return (r + g + b) / 3;
  if constexpr (kBin == kBinLuminance)
    return static_cast<uint32_t>(LuminanceBin(t, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                              static_cast<uint8_t>(b)));
  return 0;
}

// The tables a sweep reads: the three channel maps (or none: the sample's
// high byte) and the luminance weights.
struct SweepTables {
  const uint8_t* red = nullptr;
  const uint8_t* green = nullptr;
  const uint8_t* blue = nullptr;
  const LuminanceTables* luminance = nullptr;
};

template <bool kHighByte>
inline uint32_t MapSample(const uint8_t* table, uint16_t sample) {
  if constexpr (kHighByte) {
    return static_cast<uint32_t>(sample >> 8);
  } else {
    return table[sample];
  }
}

// Converts `n` pixels from `s` to `d` and counts them: their display bins
// (kBin, none for kNoBin) into `dh`, their raw bins (kRaw) into `rh`.  The
// table pointers and a pixel's samples are read into locals before its
// display bytes are stored: a byte store may alias anything, so after each
// one the compiler would otherwise load the pointers and the samples again.
// Pixel k of a group of four counts into display sub-histogram k and raw
// lane k % 2.
template <bool kHighByte, int kBin, bool kRaw>
void SweepRun(const uint16_t* s, uint8_t* d, size_t n, const SweepTables& tables, uint32_t* dh, uint32_t* rh) {
  const uint8_t* const red = tables.red;
  const uint8_t* const green = tables.green;
  const uint8_t* const blue = tables.blue;
  const LuminanceTables& luminance = *tables.luminance;
  const auto pixel = [&](const uint16_t* in, uint8_t* out, size_t k) {
    const uint32_t r = in[0], g = in[1], b = in[2];
    const uint32_t mr = MapSample<kHighByte>(red, r), mg = MapSample<kHighByte>(green, g),
                   mb = MapSample<kHighByte>(blue, b);
    out[0] = static_cast<uint8_t>(mr);
    out[1] = static_cast<uint8_t>(mg);
    out[2] = static_cast<uint8_t>(mb);
    if constexpr (kRaw) ++rh[2 * RawBin(r, g, b) + (k & 1)];
    if constexpr (kBin != kNoBin) ++dh[256 * k + DisplayBin<kBin>(luminance, mr, mg, mb)];
  };
  size_t x = 0;
  for (; x + 4 <= n; x += 4, s += 12, d += 12) {
    pixel(s, d, 0);
    pixel(s + 3, d + 3, 1);
    pixel(s + 6, d + 6, 2);
    pixel(s + 9, d + 9, 3);
  }
  for (; x < n; ++x, s += 3, d += 3) pixel(s, d, 0);
}

using SweepFn = void (*)(const uint16_t*, uint8_t*, size_t, const SweepTables&, uint32_t*, uint32_t*);

template <bool kHighByte, bool kRaw>
SweepFn PickSweep(int bin) {
  switch (bin) {
    case kBinRed:
      return &SweepRun<kHighByte, kBinRed, kRaw>;
    case kBinGreen:
      return &SweepRun<kHighByte, kBinGreen, kRaw>;
    case kBinBlue:
      return &SweepRun<kHighByte, kBinBlue, kRaw>;
    case kBinMean:
      return &SweepRun<kHighByte, kBinMean, kRaw>;
    case kBinLuminance:
      return &SweepRun<kHighByte, kBinLuminance, kRaw>;
    default:
      return &SweepRun<kHighByte, kNoBin, kRaw>;
  }
}

SweepFn PickSweep(bool highByte, bool raw, int bin) {
  if (highByte) return raw ? PickSweep<true, true>(bin) : PickSweep<true, false>(bin);
  return raw ? PickSweep<false, true>(bin) : PickSweep<false, false>(bin);
}

// Counts the display bins of `n` display pixels.
template <int kBin>
void CountDisplayRun(const uint8_t* p, size_t n, const LuminanceTables& t, uint32_t* dh) {
  size_t x = 0;
  for (; x + 4 <= n; x += 4, p += 12) {
    ++dh[DisplayBin<kBin>(t, p[0], p[1], p[2])];
    ++dh[256 + DisplayBin<kBin>(t, p[3], p[4], p[5])];
    ++dh[512 + DisplayBin<kBin>(t, p[6], p[7], p[8])];
    ++dh[768 + DisplayBin<kBin>(t, p[9], p[10], p[11])];
  }
  for (; x < n; ++x, p += 3) ++dh[DisplayBin<kBin>(t, p[0], p[1], p[2])];
}

using CountFn = void (*)(const uint8_t*, size_t, const LuminanceTables&, uint32_t*);

CountFn PickCount(int bin) {
  switch (bin) {
    case kBinRed:
      return &CountDisplayRun<kBinRed>;
    case kBinGreen:
      return &CountDisplayRun<kBinGreen>;
    case kBinBlue:
      return &CountDisplayRun<kBinBlue>;
    case kBinLuminance:
      return &CountDisplayRun<kBinLuminance>;
    default:
      return &CountDisplayRun<kBinMean>;
  }
}

// Counts the raw bins of `n` raw pixels.
void CountRawRun(const uint16_t* s, size_t n, uint32_t* rh) {
  size_t x = 0;
  for (; x + 4 <= n; x += 4, s += 12) {
    ++rh[2 * RawBin(s[0], s[1], s[2])];
    ++rh[2 * RawBin(s[3], s[4], s[5]) + 1];
    ++rh[2 * RawBin(s[6], s[7], s[8])];
    ++rh[2 * RawBin(s[9], s[10], s[11]) + 1];
  }
  for (; x < n; ++x, s += 3) ++rh[2 * RawBin(s[0], s[1], s[2])];
}

// The columns of row `y` of `r` that lie strictly inside `crop` (empty when
// the row does not).
void InnerColumns(const ViewRect& r, const ViewRect& crop, int y, int& first, int& end) {
  first = end = r.left;
  if (y <= crop.top || y >= crop.bottom) return;
  first = std::max(r.left, crop.left + 1);
  end = std::min(r.right, crop.right);
  if (first >= end) first = end = r.left;
}

}  // namespace

StatisticsCounts::StatisticsCounts(bool withRaw)
    : raw_(withRaw ? std::make_unique<uint32_t[]>(2 * kRawBins) : nullptr) {}

void StatisticsCounts::Clear(bool raw) {
  display_.fill(0);
  if (raw && raw_) std::fill_n(raw_.get(), 2 * kRawBins, 0u);
}

void StatisticsCounts::AddTo(DisplayHistogram& display, RawHistogram* raw) const {
  for (size_t k = 0; k < 256; ++k)
    display[k] += static_cast<int32_t>(display_[k] + display_[256 + k] + display_[512 + k] + display_[768 + k]);
  if (!raw || !raw_) return;
  const uint32_t* const r = raw_.get();
  int32_t* const out = raw->data();
  for (size_t b = 0; b < kRawBins; ++b) out[b] += static_cast<int32_t>(r[2 * b] + r[2 * b + 1]);
}

void ConvertAndCount(const uint16_t* raw, uint8_t* display, int width, int height, const ViewRect& rect,
                     const ColorMaps& maps, ConversionPath path, const StatisticsRequest& request,
                     StatisticsCounts& counts) {
  if (!raw || !display || width <= 0 || height <= 0) return;
  const ViewRect r = ClipToImage(rect, width, height);
  if (r.IsEmpty()) return;
  const bool highByte = path == ConversionPath::kMap16 && !maps.GainsActive();
  SweepTables t;
  if (!highByte) {
    const bool high = path == ConversionPath::kMap16;
    t.red = high ? maps.High8(ColorMaps::kRed) : maps.Lut8(ColorMaps::kRed);
    t.green = high ? maps.High8(ColorMaps::kGreen) : maps.Lut8(ColorMaps::kGreen);
    t.blue = high ? maps.High8(ColorMaps::kBlue) : maps.Lut8(ColorMaps::kBlue);
  }
  t.luminance = &Luminance();
  const bool withRaw = request.raw && counts.HasRaw();
  const SweepFn outside = PickSweep(highByte, withRaw, kNoBin);
  const SweepFn inside = PickSweep(highByte, withRaw, BinKindOf(request.displayMode));
  uint32_t* const dh = counts.DisplayBins();
  uint32_t* const rh = counts.RawBins();
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int y = r.top; y < r.bottom; ++y) {
    const uint16_t* const s = raw + y * stride;
    uint8_t* const d = display + y * stride;
    int first, end;
    InnerColumns(r, request.crop, y, first, end);
    const auto run = [&](SweepFn fn, int from, int to) {
      if (from < to) fn(s + 3 * static_cast<size_t>(from), d + 3 * static_cast<size_t>(from),
                        static_cast<size_t>(to - from), t, dh, rh);
    };
    run(outside, r.left, first);
    run(inside, first, end);
    run(outside, end, r.right);
  }
}

void CountTileStatistics(const uint8_t* display, const uint16_t* raw, int width, int height, const ViewRect& tile,
                         const StatisticsRequest& request, StatisticsCounts& counts) {
  if (width <= 0 || height <= 0) return;
  const ViewRect t = ClipToImage(tile, width, height);
  if (t.IsEmpty()) return;
  const size_t stride = static_cast<size_t>(width) * 3;
  if (display) {
    const CountFn count = PickCount(BinKindOf(request.displayMode));
    const LuminanceTables& lt = Luminance();
    for (int y = t.top; y < t.bottom; ++y) {
      int first, end;
      InnerColumns(t, request.crop, y, first, end);
      if (first < end)
        count(display + y * stride + 3 * static_cast<size_t>(first), static_cast<size_t>(end - first), lt,
              counts.DisplayBins());
    }
  }
  if (raw && request.raw && counts.HasRaw()) {
    const size_t n = static_cast<size_t>(t.Width());
    const uint16_t* s = raw + t.top * stride + static_cast<size_t>(t.left) * 3;
    for (int y = t.top; y < t.bottom; ++y, s += stride) CountRawRun(s, n, counts.RawBins());
  }
}

void AccumulateTileStatistics(const uint8_t* display, const uint16_t* raw, int width, int height,
                              const ViewRect& tile, const ViewRect& crop, int displayMode,
                              DisplayHistogram* displayHist, RawHistogram* rawHist) {
  const bool withRaw = raw && rawHist;
  StatisticsCounts counts(withRaw);
  CountTileStatistics(display && displayHist ? display : nullptr, raw, width, height, tile,
                      StatisticsRequest{crop, displayMode, withRaw}, counts);
  DisplayHistogram none{};
  counts.AddTo(displayHist ? *displayHist : none, rawHist);
}

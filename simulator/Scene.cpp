// The scene is evaluated for every sample of every capture; keep it fast in
// debug and sanitizer builds too (tests stream whole prescans through it).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("O2")
#endif

#include "simulator/Scene.h"
#include "simulator/StageCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

// Values are in member order: sensor pixels, scan lines, pixel pitch, divisor, finest step. An
// unlisted code takes the default row, so the lookup has no failure result for callers to handle.
SensorGeometry SensorGeometryOf(uint16_t modelCode) {
  switch (modelCode) {
    case 1: return {10200, 13600, 700, 11, 0};   // Model Rowan
    case 3: return {6000, 8000, 1200, 8, 3};     // Model Alder
    case 5: return {6000, 8000, 1200, 8, 0};     // Model Cedar
    case 6: return {8000, 10660, 900, 12, 0};    // Model Maple
    default: return {6000, 8000, 1200, 8, -4};  // Orbitrex, Spruce and the rest
  }
}

// --- the scene ------------------------------------------------------------------

namespace {

// A square wave of period p: 1 in the first half of each period, 0 in the
// second, averaged over a box of width b around t (b <= 0: the wave itself).
// The average is exact: the wave's integral is piecewise linear.
double BoxedSquare(double t, double p, double b) {
  // Area under the wave from 0 to s: each whole period adds p/2, and the started one adds its
  // light part, at most p/2. With p = 0.08 and s = 0.10 that is 0.04 + 0.02 = 0.06. Because floor
  // rounds down, negative s works too.
  auto integral = [p](double s) {
    const double k = std::floor(s / p);
    return k * p / 2.0 + std::min(s - k * p, p / 2.0);
  };
  // A zero width must leave here, since the average below divides by b.
  if (b <= 0.0) return (t - std::floor(t / p) * p) < p / 2.0 ? 1.0 : 0.0;
  // On an edge the result is halfway: t = 0, p = 0.02, b = 0.004 gives (0.002 - 0) / 0.004 = 0.5.
  return (integral(t + b / 2.0) - integral(t - b / 2.0)) / b;
}

struct Rgb {
  double r, g, b;
};

// Row by row, three patches to a row; SceneReflectance indexes it as row * 3 + col.
constexpr Rgb kPatches[6] = {
    {0.80, 0.10, 0.10}, {0.10, 0.70, 0.15}, {0.10, 0.15, 0.80},
    {0.10, 0.70, 0.80}, {0.80, 0.10, 0.70}, {0.85, 0.80, 0.10},
};

// Regions of the field (normalised coordinates).
constexpr double kPatchLeft = 0.08, kPatchTop = 0.08, kPatchWidth = 0.12, kPatchHeight = 0.16;
constexpr double kChartLeft = 0.55, kChartRight = 0.92;
constexpr double kBarsTop = 0.08, kBarsBottom = 0.48, kBarPeriod = 0.02;
constexpr double kCheckTop = 0.52, kCheckBottom = 0.92, kCheckPeriod = 0.08;
constexpr double kDark = 0.05, kLight = 0.90;

// Any channel other than 0 or 1 yields blue; there is no range check here.
double Pick(const Rgb& c, int channel) { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; }

}  // namespace

// Linear and the same on both sides of focus: 3000 carriage units off gives 0.012. That is wider
// than one bar (half of kBarPeriod, 0.01), so even the middle of a light bar then averages only
// 0.01 / 0.012 = 0.83.
double FocusBlur(int carriagePosition, int focusPosition) {
  return std::abs(carriagePosition - focusPosition) / 3000.0 * 0.012;
}

// The regions are tested in turn and the first hit returns; whatever is left gets the gradient.
// Blur acts inside the chart areas only, so the outlines of all regions stay sharp. The grey card
// is not handled here: ImageSensorValue tests for it first.
double SceneReflectance(int channel, double x, double y, double blur) {
  // Colour patches: 3 across, 2 down.
  if (x >= kPatchLeft && x < kPatchLeft + 3 * kPatchWidth && y >= kPatchTop && y < kPatchTop + 2 * kPatchHeight) {
    // The min guards against rounding: an x just inside the right edge could divide to 3.0 and
    // index past the row.
    const int col = std::min(2, static_cast<int>((x - kPatchLeft) / kPatchWidth));
    const int row = std::min(1, static_cast<int>((y - kPatchTop) / kPatchHeight));
    return Pick(kPatches[row * 3 + col], channel);
  }
  // Grey steps: 3 across.
  if (x >= kGreyStepLeft && x < kGreyStepLeft + 3 * kGreyStepWidth && y >= kGreyStepTop && y < kGreyStepBottom)
    return kGreyStepReflectance[std::min(2, static_cast<int>((x - kGreyStepLeft) / kGreyStepWidth))];
  if (x >= kChartLeft && x < kChartRight) {
    if (y >= kBarsTop && y < kBarsBottom) {  // bars across the sensor
      return kDark + (kLight - kDark) * BoxedSquare(x - kChartLeft, kBarPeriod, blur);
    }
    if (y >= kCheckTop && y < kCheckBottom) {  // checkerboard
      // Both waves start at the checkerboard's own corner, so its first square is a light one.
      const double sx = BoxedSquare(x - kChartLeft, kCheckPeriod, blur);
      const double sy = BoxedSquare(y - kCheckTop, kCheckPeriod, blur);
      // Light where the two waves agree, dark where they differ. Blurred values mix smoothly: sx =
      // sy = 0.5 gives 0.25 + 0.25 = 0.5, midway between kDark and kLight.
      return kDark + (kLight - kDark) * (sx * sy + (1.0 - sx) * (1.0 - sy));
    }
  }
  // Outside the field the gradient keeps its edge colour, so every channel stays within 0.10 ..
  // 0.85 for the lines a colour stream takes from before and after the image.
  const double cx = std::clamp(x, 0.0, 1.0);
  const double cy = std::clamp(y, 0.0, 1.0);
  const Rgb gradient{0.10 + 0.75 * cx, 0.10 + 0.75 * cy, 0.85 - 0.375 * (cx + cy)};
  return Pick(gradient, channel);
}

bool InGreyCard(double x, double y) {
  return x >= kGreyCardLeft && x < kGreyCardRight && y >= kGreyCardTop && y < kGreyCardBottom;
}

// At the reference balance the factor is 1, so green gives 0.40; 30.103 units more doubles it. The
// range check protects the index into kGreyCardCast.
double GreyCardReflectance(int channel, double balanceUnits) {
  if (channel < 0 || channel > 2) return 0.0;
  return kGreyCardReflectance * kGreyCardCast[channel] * std::pow(10.0, (balanceUnits - kBalanceReferenceUnits) / 100.0);
}

// Reflectance 0.40 at line time 10 gives 400; at 500 it would be 20000 and clips to 16383. The
// clamp comes before the cast because a double outside the 16-bit range must not be converted.
uint16_t SensorValue(double reflectance, int lineTime) {
  const double v = std::round(reflectance * std::max(lineTime, 0) * 100.0);
  return static_cast<uint16_t>(std::clamp(v, 0.0, static_cast<double>(kSensorMaxValue)));
}

// --- planning -----------------------------------------------------------------------

int SceneFocusPosition(const CameraState& state) {
  const auto it = state.values.find("focus-position");
  if (it == state.values.end()) return kDefaultSceneFocusPosition;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  // The whole text must be a decimal number in 0 .. 65535; trailing characters, as in "6000x",
  // select the default.
  return (end && *end == '\0' && v >= 0 && v <= 0xFFFF) ? static_cast<int>(v) : kDefaultSceneFocusPosition;
}

namespace {

// The blank-separated hexadecimal fields of a record after its tag.
std::vector<std::string> Fields(const std::string& record) {
  std::vector<std::string> out;
  // Skips the three-character tag and stops before the checksum at character 131. The record must
  // have at least three characters, which PlanCapture checks first.
  std::istringstream in(record.substr(3, std::min<size_t>(record.size(), 131) - 3));
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// Leaves out untouched on failure, so callers must test the result before using the value.
bool Hex16(const std::string& word, int& out) {
  if (word.size() != 4) return false;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 16);
  if (!end || *end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

// The tables of the last set-up: the uploads whose routing grows toward the
// current one (each upload of one set-up was sent after more routing
// commands than the one before it).
std::vector<const ToneTableUpload*> SetupTables(const CameraState& s) {
  std::vector<const ToneTableUpload*> out;
  // One more than the current length, so the newest upload may carry exactly the current routing.
  size_t limit = s.toneRouting.size() + 1;
  for (auto it = s.toneTables.rbegin(); it != s.toneTables.rend(); ++it) {
    const std::string& r = it->routing;
    // Walking back from the newest, each routing must be a strictly shorter prefix than the last.
    // With uploads under "CFR00" and "CFR00 CLL01" both are taken; an older upload under "CFR00
    // CLL01" is not shorter than "CFR00" and ends the walk.
    if (r.size() >= limit || s.toneRouting.compare(0, r.size(), r) != 0 || it->table.size() != kToneTableBytes) break;
    limit = r.size();
    // Front insertion restores sending order, on which the table numbering in OutputValue depends.
    // The pointers refer into the state's own list and hold only while it is unchanged.
    out.insert(out.begin(), &*it);
  }
  return out;
}

}  // namespace

std::optional<CapturePlan> PlanCapture(const CameraState& s, Transport transport, int carriagePosition,
                                       std::string* why) {
  auto fail = [why](const char* text) -> std::optional<CapturePlan> {
    if (why) *why = text;
    return std::nullopt;
  };
  const std::string& h0 = s.headerRecords[0];
  if (h0.size() < 131 || h0.compare(0, 3, "H00") != 0) return fail("no H00 record");
  const std::vector<std::string> f = Fields(h0);
  if (f.size() < 16) return fail("H00 has too few fields");
  int pixels, linesLow, linesHigh, offA, offL, step, mode, lineTime;
  // Indices count the blank-separated words after the tag, from 0, so they depend on the spacing
  // of the H00 layout.
  if (!Hex16(f[6], pixels) || !Hex16(f[7], linesLow) || !Hex16(f[8], linesHigh) || !Hex16(f[9], offA) ||
      !Hex16(f[10], offL) || !Hex16(f[12], step) || !Hex16(f[14], mode) || !Hex16(f[15], lineTime))
    return fail("H00 field not readable");

  CapturePlan p;
  p.transport = transport;
  p.sensor = SensorGeometryOf(s.modelCode);
  p.rowan = s.modelCode == 1;
  p.prescan = h0[8] == 'D';
  p.pixels = pixels;
  p.lines = linesHigh * 65536 + linesLow;
  // The word is a two's complement number: FFFC is step -4, finer than full resolution.
  p.step = static_cast<int16_t>(step);
  const int n = p.sensor.divisor;
  // Keeps n - step at 1 or more, which the division for the scale needs.
  if (p.step >= n || p.step < p.sensor.finestStep) return fail("resolution step outside the sensor's range");
  // With N = 8, step 4 gives 2.0 sensor pixels per image pixel and a gap of 4; step -4 gives 0.67
  // and 12.
  p.scale = static_cast<double>(n) / (n - p.step);
  p.gap = (n - p.step) * (p.rowan ? 2 : 1);
  const double pitch = p.sensor.pixelPitch;
  // An offset of 12 at pitch 1200 is 10 full-resolution pixels.
  p.originU = offA * 1000.0 / pitch;
  p.originV = offL * 1000.0 / pitch;
  p.originV += StageTurnLines(s);  // the scene turns with the stage
  p.lineTime = std::max(lineTime, 1);
  p.modeCode = mode;
  p.carriagePosition = carriagePosition;
  p.focusPosition = SceneFocusPosition(s);
  for (int c = 0; c < 3; ++c) {
    int code = 0;
    // A missing or unreadable code keeps the reference balance instead of failing the plan. Code
    // 1027 reads back as 767 / 25.5 = 30.08 units.
    if (f.size() > static_cast<size_t>(18 + c) && Hex16(f[18 + c], code)) p.balanceUnits[c] = BalanceUnitsOfCode(code);
  }
  if (pixels <= 0 || p.lines < 0) return fail("empty capture");
  const int kind = mode & 0xFF;
  // The plan's accessors look at single nibbles and would accept senseless modes. This list
  // ensures a non-colour mode has Channel() 1 .. 3, so that Channel() - 1 is a valid channel.
  const bool known = kind == 0x6C || kind == 0x3C || (kind >= 0x11 && kind <= 0x13) || (kind >= 0x21 && kind <= 0x23);
  if (!known) return fail("unknown mode code");

  if (transport == Transport::Scsi) {
    const auto tables = SetupTables(s);
    // Four tables make a 16-bit set and one an 8-bit table; with any other count both stay empty
    // and output is linear.
    if (tables.size() == 4) {
      for (const ToneTableUpload* t : tables) {
        std::array<uint8_t, kToneTableBytes> a{};
        std::copy(t->table.begin(), t->table.end(), a.begin());
        p.tables16.push_back(a);
      }
    } else if (tables.size() == 1) {
      p.table8 = tables[0]->table;
    }
  }
  return p;
}

// --- samples and the stream -----------------------------------------------------------

uint16_t ImageSensorValue(const CapturePlan& p, int channel, int pixel, int line) {
  // The half samples the pixel's centre: at scale 2 and origin 0, pixel 0 reads u = 1.0, the
  // middle of the two sensor pixels it covers.
  const double x = (p.originU + (pixel + 0.5) * p.scale) / p.sensor.sensorPixels;
  const double y = (p.originV + (line + 0.5) * p.scale) / p.sensor.maxScanLines;
  if (InGreyCard(x, y) && channel >= 0 && channel < 3)
    return SensorValue(GreyCardReflectance(channel, p.balanceUnits[static_cast<size_t>(channel)]), p.lineTime);
  return SensorValue(SceneReflectance(channel, x, y, FocusBlur(p.carriagePosition, p.focusPosition)), p.lineTime);
}

uint16_t OutputValue(const CapturePlan& p, uint16_t v) {
  // Bounds the table indices below: v >> 1 and v - half reach at most 8191.
  v = std::min<uint16_t>(v, kSensorMaxValue);
  const bool scsi = p.transport == Transport::Scsi;
  if (p.IsEightBit()) {
    if (scsi && p.table8.size() == kToneTableBytes) return p.table8[v >> 1];
    return static_cast<uint16_t>((v * 4) >> 8);
  }
  if (scsi && p.tables16.size() == 4) {
    const size_t half = kToneTableBytes;
    // Tables 0 and 2 hold the low and high byte of the lower half, 1 and 3 those of the upper; v =
    // 8192 reads entry 0 of tables 1 and 3.
    if (v < half) return static_cast<uint16_t>(p.tables16[2][v] << 8 | p.tables16[0][v]);
    return static_cast<uint16_t>(p.tables16[3][v - half] << 8 | p.tables16[1][v - half]);
  }
  return static_cast<uint16_t>(v * 4);
}

uint16_t ExpectedSample(const CapturePlan& p, int channel, int pixel, int line) {
  return OutputValue(p, ImageSensorValue(p, channel, pixel, line));
}

namespace {

// One stream line in the transfer format.
void BuildStreamLine(const CapturePlan& p, int j, std::vector<uint8_t>& line) {
  line.resize(static_cast<size_t>(p.LineBytes()));
  const bool eight = p.IsEightBit();
  uint8_t* o = line.data();
  auto put = [&](uint16_t value) {
    if (eight) {
      *o++ = static_cast<uint8_t>(value);
    } else {
      *o++ = static_cast<uint8_t>(value >> 8);
      *o++ = static_cast<uint8_t>(value);
    }
  };
  for (int i = 0; i < p.pixels; ++i) {
    if (p.IsColour()) {
      put(ExpectedSample(p, 0, i, j - 2 * p.gap));
      put(ExpectedSample(p, 1, i, j - p.gap));
      put(ExpectedSample(p, 2, i, j));
    } else {
      put(ExpectedSample(p, p.Channel() - 1, i, j));
    }
  }
}

}  // namespace

void FillStream(const CapturePlan& p, uint64_t offset, uint8_t* out, size_t length) {
  const uint64_t lineBytes = p.LineBytes();
  const uint64_t total = p.StreamBytes();
  std::vector<uint8_t> line;
  size_t done = 0;
  while (done < length) {
    const uint64_t at = offset + done;
    // Tested before the divisions below, which a zero line length would break.
    if (lineBytes == 0 || at >= total) {
      std::memset(out + done, 0, length - done);
      return;
    }
    const uint64_t j = at / lineBytes;
    const uint64_t within = at % lineBytes;
    BuildStreamLine(p, static_cast<int>(j), line);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(lineBytes - within, length - done));
    std::memcpy(out + done, line.data() + within, n);
    done += n;
  }
}

bool ProduceStoredImage(const CapturePlan& p, size_t chunkBytes,
                        const std::function<bool(const uint8_t*, size_t)>& sink) {
  // A zero chunk would never advance the loop.
  if (chunkBytes == 0) return false;
  const uint64_t total = p.StreamBytes();
  // No larger than the image; an empty image still gets one byte of buffer, but the sink is not
  // called.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(chunkBytes, std::max<uint64_t>(total, 1))));
  for (uint64_t at = 0; at < total; at += chunk.size()) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), total - at));
    FillStream(p, at, chunk.data(), n);
    // The buffer is refilled for the next piece, so the sink must be done with the bytes when it
    // returns.
    if (!sink(chunk.data(), n)) return false;
  }
  return true;
}

}  // namespace sim

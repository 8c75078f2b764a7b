// The insert's live focus readout: "EZ" (binning, as a resolution step),
// "EK" (first sensor pixel of the strip), "EN" (pixels in the strip), "EY"
// (the readout's delay value) and "CLF", which reads the strip from the
// scene at the carriage's position: over USB 100 pixels of R, G, B as
// big-endian 16-bit words (600 bytes), over SCSI as bytes (300 bytes).
//
// The carriage's position picks the scene's line (the far end 7536 is the
// top of the field, the scan runs down from it) and its distance from the
// scene's focus position ("focus-position") blurs the chart's edges, so the
// strip is sharpest with the carriage there.  Each strip pixel averages the
// sensor pixels it bins.
//
// Kept as loose values: "focus-zoom", "focus-start", "focus-pixels",
// "focus-delay".  With "focus-strip-control-bytes" = 1 the strip's first
// pixel is made of the bytes 0x00 and 0x0D (binary data a text reading would
// cut).

#include <algorithm>
#include <cmath>
#include <string>

#include "simulator/Commands.h"
#include "simulator/MotorCommands.h"
#include "simulator/Scene.h"

namespace sim {

namespace {

constexpr int kStripPixels = 100;
constexpr int kFocusLineTime = 160;  // 1/3000 s: the brightest patch stays below the sensor's top

int Value(const CameraState& s, const char* key, int fallback) {
  const auto it = s.values.find(key);
  if (it == s.values.end()) return fallback;
  char* end = nullptr;
  const long v = std::strtol(it->second.c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(v) : fallback;
}

// One readout setting: "XXhhhh" stored under key; the reply echoes the command.
void RegisterSetting(SimulatedInsert& insert, const char* prefix, const char* key) {
  insert.RegisterCommand(prefix, [prefix = std::string(prefix), key = std::string(key)](
                                     const std::string& text, CommandContext& ctx) -> Reply {
    const auto value = UpperHexArgument(text, 2, 4);
    if (!value || text.size() != 6) return std::string(kUnknownCommandReply);
    ctx.state.values[key] = std::to_string(*value);
    ctx.MarkChanged();
    return prefix + text.substr(2);
  });
}

}  // namespace

std::string FocusStripBytes(const CameraState& s, uint64_t nowMs, Transport transport) {
  const SensorGeometry g = SensorGeometryOf(s.modelCode);
  const int zoom = std::clamp(Value(s, "focus-zoom", 0), g.finestStep, g.divisor - 1);
  const double bin = static_cast<double>(g.divisor) / (g.divisor - zoom);
  const int start = Value(s, "focus-start", 0);
  const int carriage = MotorPositionAt(s, kMotorCarriage, nowMs);
  const double span = static_cast<double>(g.maxScanLines) * g.pixelPitch / 3175.0;
  const double y = (kCarriageFarEnd - carriage) / span;
  const double blur = FocusBlur(carriage, SceneFocusPosition(s));
  const int taps = std::max(1, static_cast<int>(std::ceil(bin)));
  const bool controlBytes = Value(s, "focus-strip-control-bytes", 0) == 1;

  std::string out;
  out.reserve(kStripPixels * 6);
  for (int i = 0; i < kStripPixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int t = 0; t < taps; ++t) {
        const double u = start + (i + (t + 0.5) / taps) * bin;
        sum += SceneReflectance(c, u / g.sensorPixels, y, blur);
      }
      auto word = static_cast<uint16_t>(SensorValue(sum / taps, kFocusLineTime) * 4);
      if (controlBytes && i == 0) word = c == 1 ? 0x000D : 0x0D00;
      if (transport == Transport::Usb) {
        out.push_back(static_cast<char>(word >> 8));
        out.push_back(static_cast<char>(word & 0xFF));
      } else {
        out.push_back(static_cast<char>(controlBytes && i == 0 ? (c == 1 ? 0x0D : 0x00) : word >> 8));
      }
    }
  }
  return out;
}

void RegisterFocusCommands(SimulatedInsert& insert) {
  RegisterSetting(insert, "EZ", "focus-zoom");
  RegisterSetting(insert, "EK", "focus-start");
  RegisterSetting(insert, "EN", "focus-pixels");
  RegisterSetting(insert, "EY", "focus-delay");
  insert.RegisterCommand("CLF", [](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CLF") return std::string(kUnknownCommandReply);
    return "#F" + FocusStripBytes(ctx.state, ctx.nowMs, ctx.transport);
  });
}

}  // namespace sim

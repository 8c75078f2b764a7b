#pragma once
// The synthetic scene the simulated insert's sensor looks at, and the bytes a
// capture of it becomes.
//
// The scene is a function of the position on the focal plane, in
// full-resolution sensor coordinates (u across the sensor, 0 .. sensor
// pixels; v along the scan, 0 .. maximum scan lines): a colour gradient, a
// block of six colour patches, a row of three grey steps, a sharp-edged bar
// chart and a checkerboard.
// The chart and the checkerboard are blurred by the focus: the farther the
// carriage stands from the focus position, the wider their edges.  The
// sensor value (14 bits) grows with the line time and clips at 16383.
//
// A capture is planned from the header records the host sent (pixels, lines,
// resolution step, offsets, line time, mode code), the carriage position at
// the trigger, the model and the tone tables uploaded over SCSI.  The camera
// sends it as a stream of lines in its transfer format:
//   colour, 16-bit (mode 0x6C):  lines + 2d lines of P pixels, each pixel red,
//     green, blue as big-endian 16-bit words; stream line j carries the blue
//     sample of image line j, the green of line j - d and the red of line
//     j - 2d (d the colour-row gap: N - step, doubled for Model Rowan);
//   colour, 8-bit (0x3C): the same with one byte per sample;
//   one channel (0x21..0x23 16-bit big-endian, 0x11..0x13 8-bit): lines of
//     P samples of that channel, no gap.
// Output values: over USB the linear sensor value x 4 (16 bits; 8 bits: the
// high byte); over SCSI through the uploaded tables (the four tables of a
// 16-bit set give the low and high byte for the lower and the upper half of
// the 14-bit range; an 8-bit table is indexed by the sensor value / 2).
//
// Tests predict every sample with ExpectedSample; a tool records a scan onto
// the insert's disk with ProduceStoredImage.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulator/SimulatedInsert.h"

namespace sim {

// What the insert knows of its own sensor (by model code).
struct SensorGeometry {
  int sensorPixels = 6000;
  int maxScanLines = 8000;
  int pixelPitch = 1200;  // 0.01 um
  int divisor = 8;        // resolution steps N
  int finestStep = -4;
};
SensorGeometry SensorGeometryOf(uint16_t modelCode);

inline constexpr int kSensorMaxValue = 16383;  // 14 bits
inline constexpr int kDefaultSceneFocusPosition = 6000;

// --- the scene ----------------------------------------------------------------

// The edge width (normalised to the field) of the chart at a carriage position.
double FocusBlur(int carriagePosition, int focusPosition);
// Reflectance 0..1 of channel c (0 red, 1 green, 2 blue) at the normalised
// field position x = u / sensor pixels, y = v / maximum lines (any value; the
// scene goes on outside 0..1), with the chart's edges `blur` wide.
double SceneReflectance(int channel, double x, double y, double blur);
// The 14-bit sensor value for that reflectance at a line time (1/3000 s).
uint16_t SensorValue(double reflectance, int lineTime);

// The grey card: a neutral patch (normalised field x 0.10..0.30, y
// 0.60..0.85) seen under a colour cast, so the host's colour balance can be
// checked on it.  Each channel is weighted by the cast and by the balance the
// capture's H00 record asks for, 10^((units - 30.103) / 100) with `units`
// (hundredths of density) read back from the record's balance code; a
// balance that undoes the cast makes it neutral.  The rest of the scene does
// not see the balance.
inline constexpr double kGreyCardLeft = 0.10, kGreyCardRight = 0.30;
inline constexpr double kGreyCardTop = 0.60, kGreyCardBottom = 0.85;
inline constexpr double kGreyCardReflectance = 0.40;
inline constexpr double kGreyCardCast[3] = {0.80, 1.00, 0.65};
inline constexpr double kBalanceReferenceUnits = 30.103;  // the host's default gain of one stop
bool InGreyCard(double x, double y);
double GreyCardReflectance(int channel, double balanceUnits);
// A balance code of H00 (units x 25.5 + 260, truncated) in units.
inline double BalanceUnitsOfCode(int code) { return (code - 260) / 25.5; }

// The grey steps: three flat neutral patches in a row below the colour
// patches (normalised field y 0.42..0.56; x from 0.08, 0.12 wide each), of
// reflectance 0.20, 0.45 and 0.80 in every channel, for metering and the
// histogram.  Step k spans x kGreyStepLeft + k * kGreyStepWidth .. + width.
inline constexpr double kGreyStepLeft = 0.08, kGreyStepWidth = 0.12;
inline constexpr double kGreyStepTop = 0.42, kGreyStepBottom = 0.56;
inline constexpr double kGreyStepReflectance[3] = {0.20, 0.45, 0.80};

// --- a capture ------------------------------------------------------------------

struct CapturePlan {
  Transport transport = Transport::Usb;
  SensorGeometry sensor;
  bool prescan = true;
  bool rowan = false;
  int pixels = 0;           // P
  int lines = 0;            // image lines
  int step = 0;             // resolution step of the samples
  int gap = 1;              // colour-row gap d (colour captures)
  double originU = 0.0;     // first pixel's edge, full-resolution pixels
  double originV = 0.0;
  double scale = 1.0;       // full-resolution pixels per image pixel: N / (N - step)
  int lineTime = 1;         // 1/3000 s
  int modeCode = 0x6C;      // the header's mode code (= the stored format)
  // The colour balance of H00 in units (gain + filter of each channel).
  std::array<double, 3> balanceUnits{kBalanceReferenceUnits, kBalanceReferenceUnits, kBalanceReferenceUnits};
  int carriagePosition = kDefaultSceneFocusPosition;
  int focusPosition = kDefaultSceneFocusPosition;
  // SCSI output tables: a 16-bit set (low byte lower half, low byte upper
  // half, high byte lower half, high byte upper half), and the 8-bit table.
  // Empty: linear, as over USB.
  std::vector<std::array<uint8_t, kToneTableBytes>> tables16;
  std::vector<uint8_t> table8;

  bool IsColour() const { return (modeCode & 0x0F) == 0x0C; }
  int Channel() const { return IsColour() ? 0 : (modeCode & 0x0F); }  // 1 red, 2 green, 3 blue
  bool IsEightBit() const { return (modeCode & 0xF0) == 0x10 || (modeCode & 0xF0) == 0x30; }
  int BytesPerPixel() const { return (IsColour() ? 3 : 1) * (IsEightBit() ? 1 : 2); }
  uint64_t LineBytes() const { return static_cast<uint64_t>(pixels) * BytesPerPixel(); }
  int StreamLines() const { return lines + (IsColour() ? 2 * gap : 0); }
  uint64_t StreamBytes() const { return LineBytes() * static_cast<uint64_t>(StreamLines()); }
  double MsPerLine() const { return lineTime / 3.0; }
};

// The capture the header records in `state` describe (H00 and H01 must have
// been accepted), with the carriage at `carriagePosition`, sent over
// `transport`.  nullopt (and *why) when the records do not describe one.
std::optional<CapturePlan> PlanCapture(const CameraState& state, Transport transport, int carriagePosition,
                                       std::string* why = nullptr);
// The scene's focus position (the state's "focus-position" value, else 6000).
int SceneFocusPosition(const CameraState& state);

// The sensor value of channel c (0..2) for image pixel i of image line k
// (any k: the stream also carries lines before and after the image).
uint16_t ImageSensorValue(const CapturePlan& plan, int channel, int pixel, int line);
// The output value of a sensor value (16-bit or 8-bit by the plan's mode).
uint16_t OutputValue(const CapturePlan& plan, uint16_t sensorValue);
// What the host must find for channel c of pixel i of image line k once the
// transfer format has been undone: OutputValue(ImageSensorValue(...)).
uint16_t ExpectedSample(const CapturePlan& plan, int channel, int pixel, int line);

// Stream bytes [offset, offset + length) in the transfer format; bytes past
// the stream's end are zero (the camera pads its last block).
void FillStream(const CapturePlan& plan, uint64_t offset, uint8_t* out, size_t length);

// The whole stored image (the stream, StreamBytes() bytes), handed to `sink`
// in pieces of at most chunkBytes (> 0) without holding the image in memory.
// Stops with false as soon as the sink returns false.
bool ProduceStoredImage(const CapturePlan& plan, size_t chunkBytes,
                        const std::function<bool(const uint8_t* data, size_t length)>& sink);

}  // namespace sim

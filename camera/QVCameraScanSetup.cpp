// Scan set-up: tone-table routing, the tone tables, the four scan header
// records "H00" to "H03" and the start commands, plus the capture options the
// camera object keeps (channel, fast prescan, notes, information text) and the
// minimum line times.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "camera/CameraError.h"
#include "camera/CameraSeams.h"
#include "camera/CameraTime.h"
#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "platform/WholeNumber.h"

namespace {

// Reply time for the routing, table, header, CLB and EE commands. CLP gets a time worked out from
// the line time instead, and CLT gets zero.
constexpr CameraTicks kSetupTicks = 60;

// SetupToneRouting sends these in array order and adds the carriage return itself, so the entries
// carry none. The order is part of the set-up.
const char* const kRoutingBoth[] = {"CFR00", "CLD",   "CFR02", "CLL0C", "CFR03", "CLL00", "CFR04",
                                    "CLL0C", "CFR05", "CLL01", "CFR06", "CLL0C", "CFR07", "CLL02"};
const char* const kRoutingUsbOnly[] = {"CFR08", "CLL0C", "CFR09", "CLL03"};
// Entry i goes out straight after the i-th of the four tables, so this array must stay as long as
// the upload loop in UploadToneTables.
const char* const kAfterSixteenBitTables[] = {"CLL08", "CLL09", "CLL0A", "CLL0B"};
const char* const kAfterEightBitTable[] = {"CLL04", "CLL05", "CLL06"};

// A header field that does not fit its four hexadecimal digits.
struct FieldError {
  // Points at a string literal and ends up in the message the user sees, so it has to read well
  // after "the".
  const char* field;
};

// Four upper-case hexadecimal digits of a value that must lie in 0..0xFFFF.
void Hex4(std::string& out, int64_t value, const char* field) {
  // The test comes before the cast because %4.4X sets a minimum width only: 0x10000 would print
  // five digits and shift every field behind it in the fixed-length record.
  if (value < 0 || value > 0xFFFF) throw FieldError{field};
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%4.4X", static_cast<unsigned>(value));
  out += buffer;
}

// A signed 16-bit field (the resolution step): its 16-bit two's complement.
void Hex4Signed(std::string& out, int64_t value, const char* field) {
  if (value < -32768 || value > 32767) throw FieldError{field};
  // The mask brings a negative value into Hex4's range: -1 becomes 65535 and is written as FFFF,
  // -2 as FFFE.
  Hex4(out, value & 0xFFFF, field);
}

// trunc(x) when it is finite and fits 0..0xFFFF.
int64_t TruncField(double x, const char* field) {
  // The limit is 65536 and not 65535 because the fraction is dropped afterwards: 65535.9 still
  // gives 65535. NaN and infinity must be refused here, since converting them to an integer is
  // undefined.
  if (!std::isfinite(x) || x < 0.0 || x >= 65536.0) throw FieldError{field};
  return static_cast<int64_t>(x);
}

// trunc(x) limited to the int range (NaN gives 0), for texts.
int TruncInt(double x) {
  if (!(x == x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (x <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

// "%.1f" whatever the process locale.
std::string Fixed1(double value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  // A number too long for the buffer, such as 1e70 with its 71 digits before the point, is shown
  // as 0.0.
  if (r.ec != std::errc()) return "0.0";
  return std::string(buffer, r.ptr);
}

// Makes the text exactly `length` bytes, cut or filled with spaces. The header records depend on
// this, as their fields are found by position.
void PadTo(std::string& s, size_t length) {
  if (s.size() > length) s.resize(length);
  s.append(length - s.size(), ' ');
}

// The sum is taken before anything is appended. The two hexadecimal digits and the carriage return
// add three bytes, so a body of 131 bytes becomes a record of 134.
std::string WithChecksum(std::string record) {
  char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%2.2X", HeaderChecksum(record));
  record += buffer;
  record += '\r';
  return record;
}

// A negative time stands for "now". The result counts seconds from the camera's epoch, which is
// why the offset is added to the system time.
uint32_t CameraTimeStamp(int64_t systemTime) {
  if (systemTime < 0) systemTime = static_cast<int64_t>(std::time(nullptr));
  const int64_t stamp = systemTime + kCameraEpochOffset;
  // Time 0 of the system clock is the fallback when the clock fails (std::time returns -1) or when
  // the sum no longer fits the 32 bits that H00 holds in two fields.
  if (stamp < kCameraEpochOffset || stamp > 0xFFFFFFFFll) return kCameraEpochOffset;
  return static_cast<uint32_t>(stamp);
}

}  // namespace

// Adds the bytes modulo 256 and stops at kHeaderRecordBody, so anything behind the body does not
// change the sum.
uint8_t HeaderChecksum(const std::string& record) {
  unsigned sum = 0;
  for (size_t i = 0; i < record.size() && i < kHeaderRecordBody; ++i) sum += static_cast<unsigned char>(record[i]);
  return static_cast<uint8_t>(sum & 0xFF);
}

// ---------------------------------------------------------------------------
// Capture options

void QVCamera::SetCaptureParameters(const CaptureParameters& params) {
  // The copy is made before the lock is taken, and the pointer is then replaced as a whole. A
  // reader that already holds the previous set keeps it unchanged for as long as it needs it.
  auto copy = std::make_shared<const CaptureParameters>(params);
  std::lock_guard<std::mutex> lock(captureMutex_);
  captureParams_ = std::move(copy);
}

// Null when no parameters have been set; BuildHeaderRecords, UploadToneTable and PrepareCapture
// each test for that and refuse to go on.
std::shared_ptr<const CaptureParameters> QVCamera::CaptureParams() const {
  std::lock_guard<std::mutex> lock(captureMutex_);
  return captureParams_;
}

std::shared_ptr<const CaptureParameters> QVCamera::CaptureParamsOrDefault() const {
  if (auto params = CaptureParams()) return params;
  // Built once and shared by later calls, so the result can be dereferenced without a test.
  static const auto kDefaults = std::make_shared<const CaptureParameters>();
  return kDefaults;
}

void QVCamera::SetCaptureNotes(const std::string& notes) {
  // 255 is also the limit for information text and notes together in H02 and H03, so long notes
  // may be cut again there.
  std::string text = notes.substr(0, 255);
  std::lock_guard<std::mutex> lock(captureMutex_);
  captureNotes_ = std::move(text);
}

std::string QVCamera::GetCaptureNotes() const {
  std::lock_guard<std::mutex> lock(captureMutex_);
  return captureNotes_;
}

std::string QVCamera::GetImageInfoText() const {
  std::lock_guard<std::mutex> lock(captureMutex_);
  return imageInfoText_;
}

void QVCamera::SetCaptureChannel(int channel) {
  // A channel out of range changes nothing and the host is not told.
  if (channel < kChannelColor || channel > kChannelBlue) return;
  captureChannel_ = channel;
  if (CameraHost* host = CameraHostSeam().Get()) host->CaptureChannelChanged(channel);
}

void QVCamera::SetFastPrescan(bool fast) {
  fastPrescan_ = fast;
  if (CameraHost* host = CameraHostSeam().Get()) host->FastPrescanChanged(fast);
}

// ---------------------------------------------------------------------------
// Minimum line times

int QVCamera::MinLineTimeFor(int step, const CaptureParameters& params) const {
  // The result is ceil(A * pitch * N * 500 / ((N - step) * D * B * 256)). With N = 8, step 4 and a
  // pitch of 8000 outside panorama mode, that is 70464000000 / 3252224000 = 21.67, so 22. At step
  // 7 the divisor is a quarter of that and the minimum rises to 87: the closer the step comes to
  // N, the slower the line must be.
  const double N = GetResolutionDivisor();
  const double pitch = GetPixelPitch();
  double A = 2202, D = 1000, B = 3176;
  // A rotating panorama replaces all three constants, so its minimum depends on the lens and on
  // the turntable's motor value; either one at 0 leads to the zero return below.
  if (params.rotatingPano) {
    A = GetModelType() == kModelOrbitrex ? 1700 : 1900;
    D = params.focalLengthMm * 10;
    B = params.stageFirstMotorValue;
  }
  const double denominator = (N - step) * D * B * 256;
  // No usable geometry (focal length 0, a motor value of 0, a step at or past
  // N): no minimum rather than a division by zero.
  if (!std::isfinite(denominator) || !(denominator > 0.0)) return 0;
  const double value = std::ceil(A * pitch * N * 500 / denominator);
  if (!(value > 0.0)) return 0;
  // The cap keeps the conversion to int defined when the divisor is tiny.
  if (value >= 1e9) return 1000000000;
  return static_cast<int>(value);
}

CaptureParameters QVCamera::CurrentLineTimeSettings() const {
  // The settings as they stand now, not those of the last capture: the size
  // model's step and the turntable's geometry.
  CaptureParameters p;
  // Without a host the step stays at the structure's default.
  if (CameraHost* host = CameraHostSeam().Get()) p.resolutionStep = host->CurrentResolutionStep();
  p.rotatingPano = Turntable().IsRotatingPanoMode();
  p.focalLengthMm = Turntable().FocalLengthMm();
  p.stageFirstMotorValue = Turntable().StageStepAngle();
  return p;
}

int QVCamera::MinLineTimeForScan() {
  const CaptureParameters p = CurrentLineTimeSettings();
  return MinLineTimeFor(p.resolutionStep, p);
}

int QVCamera::MinLineTimeForPrescan() { return MinLineTimeFor(GetPrescanResolutionStep(), CurrentLineTimeSettings()); }

int QVCamera::MinLineTimeForCapture(const CaptureParameters& p) const {
  // captureIsScan_ selects the step, so it must be set for the capture at hand before the header
  // is built or PrepareCapture compares line times.
  return MinLineTimeFor(captureIsScan_ ? p.resolutionStep : GetPrescanResolutionStep(), p);
}

// ---------------------------------------------------------------------------
// Output mode and the information text

int QVCamera::CaptureOutputMode(const CaptureParameters& p) {
  // noCurve wins over sixteenBitCurve. The results 0, 1 and 2 select the table set in
  // UploadToneTables: computed, eight-bit and sixteen-bit.
  if (p.curve.noCurve) return 0;
  return p.curve.sixteenBitCurve ? 2 : 1;
}

// Besides returning the text it sets toneOutputMode_, also when called through BuildImageInfoText.
// BuildHeaderRecords replaces that value right afterwards, and PrepareCapture saves its own around
// the call.
std::string QVCamera::ComposeImageInfoText(const CaptureParameters& p, uint32_t timeStamp) {
  toneOutputMode_ = CaptureOutputMode(p);
  static const char kLetters[] = {'C', 'R', 'G', 'B'};
  const int channel = captureChannel_ >= 0 && captureChannel_ <= 3 ? captureChannel_ : 0;

  std::string name = ToCameraText(p.fileNameText);
  // Cut after the conversion, so that the limit counts the bytes that are really sent.
  if (name.size() > 63) name.resize(63);
  std::string curveName = ToCameraText(p.curveSettingName);
  if (curveName.size() > 14) curveName.resize(14);

  std::string text = name + ", ";
  text += FormatCameraDate(timeStamp) + ", ";
  text += FormatCameraTime(timeStamp) + ", ";
  // Only mode 1 is eight-bit; no curve (0) and the sixteen-bit curve (2) both read "16". The blank
  // before the 8 keeps the width.
  text += toneOutputMode_ == 1 ? " 8" : "16";
  text += kLetters[channel];
  text += ", ";
  text += std::to_string(p.outputPixelsAcross) + "x" + std::to_string(p.outputLines) + ", ";
  if (p.rotatingPano) {
    text += " (" + Fixed1(p.focalLengthMm) + "/" + Fixed1(p.extentAngle) + "), ";
  } else {
    text += " (" + std::to_string(p.cropOriginPixelsX) + "+" + std::to_string(p.cropOriginPixelsY) + "), ";
  }
  text += std::to_string(TruncInt(p.resolutionPercent)) + "%, ";
  text += curveName + ", ";
  text += ToCameraText(p.lineTimeLabel) + ", ";
  text += "R" + Fixed1(p.gainPlusFilter[0]) + ", G" + Fixed1(p.gainPlusFilter[1]) + ", B" +
          Fixed1(p.gainPlusFilter[2]) + "\r";
  // The length is later stored in a single byte of H02, so the text may not pass 255. In a longer
  // one the gains and the closing carriage return are lost first.
  if (text.size() > 255) text.resize(255);
  return text;
}

std::string QVCamera::BuildImageInfoText() {
  // From the current settings; without a host, from the last capture's.
  CameraHost* host = CameraHostSeam().Get();
  const CaptureParameters p = host ? host->CurrentCaptureParameters() : *CaptureParamsOrDefault();
  std::string text = ComposeImageInfoText(p, CameraTimeStamp(p.systemTime));
  std::lock_guard<std::mutex> lock(captureMutex_);
  imageInfoText_ = text;
  return text;
}

// ---------------------------------------------------------------------------
// Header records

bool QVCamera::BuildHeaderRecords(std::array<std::string, 4>& records, std::string* error) {
  // The shared pointer is held to the end of the function, so `p` stays valid even if
  // SetCaptureParameters replaces the set meanwhile.
  const auto params = CaptureParams();
  if (!params) {
    if (error) *error = "No capture parameters were given.";
    return false;
  }
  const CaptureParameters& p = *params;
  const uint32_t stamp = CameraTimeStamp(p.systemTime);

  // The information text first: building it sets the output mode by the
  // scan-start rule; the header rule below is what the camera is told.
  const std::string info = ComposeImageInfoText(p, stamp);
  {
    std::lock_guard<std::mutex> lock(captureMutex_);
    imageInfoText_ = info;
  }
  // Over USB the header announces mode 0 even with a curve, because the curve is applied at the
  // download. The mode field of H00 reads this value, so it must be set before the records are
  // composed.
  toneOutputMode_ = (p.curve.noCurve || transportKind_ == kTransportUsb) ? 0 : CaptureOutputMode(p);

  const bool scan = captureIsScan_;
  const bool rotating = p.rotatingPano;
  const int N = GetResolutionDivisor();
  const int64_t pitch = GetPixelPitch();
  // Any count other than 5 is treated as 7.
  const int pointCount = p.curve.pointCount == 5 ? 5 : 7;

  try {
    // --- H00 ---
    std::string h0 = "H000000 ";
    std::string flags = "0000";
    // The two letters are independent: a prescan in panorama mode gives "DP00", a scan without it
    // "0000".
    if (!scan) flags[0] = 'D';
    if (rotating) flags[1] = 'P';
    h0 += flags;
    h0 += " 0000  ";
    Hex4(h0, stamp >> 16, "time stamp"); h0 += ' ';
    Hex4(h0, stamp & 0xFFFF, "time stamp"); h0 += ' ';
    Hex4(h0, GetModelType(), "model"); h0 += "  ";

    int64_t pixels, lines, offsetX, offsetY;
    if (scan) {
      pixels = p.outputPixelsAcross;
      lines = p.outputLines;
      offsetX = p.cropOriginFullX;
      offsetY = p.cropOriginFullY;
    } else {
      pixels = N > 0 ? GetSensorPixels() / N : 0;
      // superPrescan overrides cropPrescan here just as in PrescanCapture, so the header and the
      // reading loop agree on the number of lines.
      lines = (p.cropPrescan && !p.superPrescan) ? p.cropPrescanLines : p.prescanLines;
      if (p.superPrescan) {
        offsetX = p.prescanWindowOriginScanX;
        offsetY = p.prescanWindowOriginScanY;
      } else if (p.cropPrescan) {
        offsetX = 0;
        offsetY = p.cropOriginFullY;
      } else {
        offsetX = 0;
        offsetY = 0;
      }
    }
    if (rotating) offsetY = 0;
    if (lines < 0) throw FieldError{"lines"};
    Hex4(h0, pixels, "pixels per line"); h0 += ' ';
    // The low half goes first, unlike the time stamp above: 70000 lines (0x11170) are written as
    // "1170 0001".
    Hex4(h0, lines & 0xFFFF, "lines"); h0 += ' ';
    Hex4(h0, lines >> 16, "lines"); h0 += "  ";
    Hex4(h0, pitch * offsetX / 1000, "offset across"); h0 += ' ';
    Hex4(h0, pitch * offsetY / 1000, "offset along"); h0 += ' ';
    Hex4(h0, rotating ? TruncField(platform::TruncToWhole(p.focalLengthMm / 100 * 1000), "focal length") : 1000, "focal length");
    h0 += "  ";
    // An ordinary prescan uses N - 1, which makes N - step equal to 1 and matches the gap of 1
    // that ColorRowGap starts from. A super prescan follows the scan's own step.
    const int step = (scan || p.superPrescan) ? p.resolutionStep : N - 1;
    Hex4Signed(h0, step, "resolution step"); h0 += ' ';
    Hex4Signed(h0, step, "resolution step"); h0 += ' ';

    // Prescans keep 006C. A colour scan is 006C or, in eight bits, 003C; a single-channel scan
    // adds its number, so channel 2 gives 0022 or 0012. Over USB toneOutputMode_ is 0 and the
    // sixteen-bit values apply.
    int mode = 0x006C;
    if (scan) {
      const bool eightBit = toneOutputMode_ == 1;
      if (captureChannel_ == kChannelColor) {
        mode = eightBit ? 0x003C : 0x006C;
      } else {
        mode = (eightBit ? 0x0010 : 0x0020) + captureChannel_;
      }
    }
    Hex4(h0, mode, "mode"); h0 += "  ";

    Hex4(h0, HeaderLineTime(p), "line time");
    h0 += " 0002 0000  ";

    const bool fast = !scan && fastPrescan_;
    for (int c = 0; c < 3; ++c) {
      const double units = fast ? p.fastPrescanTotals[c] : p.gainPlusFilter[c];
      // The gains come from settings files too, kept to six digits.
      Hex4(h0, TruncField(platform::TruncToWhole(units * 25.5 + 260), "colour balance"), "colour balance");
      h0 += c < 2 ? " " : "  ";
    }

    // x goes in the high byte and y in the low one: (128, 64) becomes 8040. Slots past pointCount
    // are sent as 0 without looking at the stored values, so leftovers of a seven-point curve
    // cannot fail a five-point one.
    auto packed = [&](int i) -> int64_t {
      if (i >= pointCount) return 0;
      const int16_t x = p.curve.x[i], y = p.curve.y[i];
      if (x < 0 || x > 255 || y < 0 || y > 255) throw FieldError{"curve point"};
      return static_cast<int64_t>(x) * 256 + y;
    };
    Hex4(h0, pointCount, "curve"); h0 += ' ';
    Hex4(h0, packed(0), "curve point"); h0 += ' ';
    Hex4(h0, packed(1), "curve point"); h0 += "  ";

    // --- H01 ---
    std::string h1 = "H01";
    for (int i = 2; i < 7; ++i) {
      Hex4(h1, packed(i), "curve point");
      h1 += i == 4 ? "  " : " ";
    }
    // Three flag bits plus the insert rotation in the next digit: a negative sixteen-bit curve
    // inserted from the right is 1 + 4 + 0x20, written as 0025.
    int curveFlags = (p.curve.sixteenBitCurve ? 1 : 0) + (p.curve.noCurve ? 2 : 0) + (p.curve.negative ? 4 : 0);
    switch (p.insertRotation) {
      case 4: curveFlags |= 0x10; break;  // from bottom
      case 3: curveFlags |= 0x20; break;  // from right
      case 1: curveFlags |= 0x30; break;  // from left
      default: break;                     // from top
    }
    Hex4(h1, curveFlags, "curve flags"); h1 += ' ';
    h1 += " 0000 0000 0000  0000 0000 0000  ";
    std::string name = ToCameraText(p.fileNameText);
    PadTo(name, 64);
    h1 += name;

    // --- H02, H03 ---
    std::string combined = info + GetCaptureNotes();
    // The information text stands first, so the notes are what gets shortened.
    if (combined.size() > 255) combined.resize(255);
    std::string h2 = "H02";
    // The length is one raw byte, not hexadecimal digits, so the record is not plain text. With
    // 200 bytes it is 0xC8; 127 of them follow in H02, and H03 takes the other 73 plus 55 spaces.
    h2 += static_cast<char>(static_cast<unsigned char>(combined.size()));
    std::string first = combined.substr(0, 127);
    PadTo(first, 127);
    h2 += first;
    std::string h3 = "H03";
    std::string rest = combined.size() > 127 ? combined.substr(127) : std::string();
    PadTo(rest, 128);
    h3 += rest;

    // Assigned only after every field has passed, so a value out of range leaves the caller's
    // array as it was.
    records = {WithChecksum(h0), WithChecksum(h1), WithChecksum(h2), WithChecksum(h3)};
  } catch (const FieldError& e) {
    if (error) *error = std::string("The capture cannot be described to the camera: the ") + e.field +
                        " is out of range.";
    return false;
  }
  // Catches a change to a literal or a gap above that would move the fields: each body comes to
  // 131 bytes, plus three from WithChecksum.
  for (const std::string& r : records) {
    if (r.size() != kHeaderRecordLength) {
      if (error) *error = "The capture cannot be described to the camera.";
      return false;
    }
  }
  return true;
}

int QVCamera::HeaderLineTime(const CaptureParameters& p) {
  const int lineTime = !captureIsScan_ && fastPrescan_ ? p.fastPrescanLineTime : p.lineTime;
  // The header never announces less than the minimum: a setting of 10 with a minimum of 22 is sent
  // as 22.
  return std::max(lineTime, MinLineTimeForCapture(p));
}

bool QVCamera::BuildHeaderRecordsOrTell(std::array<std::string, 4>& records) {
  std::string error;
  if (BuildHeaderRecords(records, &error)) return true;
  platform::Messages().ShowMessage(error);
  return false;
}

bool QVCamera::SendBuiltHeaderRecords(const std::array<std::string, 4>& records) {
  // Every record must be acknowledged: after a time-out, a transport failure
  // or an error reply the camera may still hold the records of an earlier
  // capture, so nothing more is sent.  The exchange has shown its message.
  for (const std::string& record : records) {
    if (!SendCommand(record, "", kSetupTicks)) return false;
  }
  return true;
}

bool QVCamera::SendHeaderRecords() {
  std::array<std::string, 4> records;
  return BuildHeaderRecordsOrTell(records) && SendBuiltHeaderRecords(records);
}

// ---------------------------------------------------------------------------
// Routing and tables

bool QVCamera::SetupToneRouting() {
  for (const char* command : kRoutingBoth) SendCommand(std::string(command) + "\r", "", kSetupTicks);
  if (transportKind_ == kTransportUsb) {
    for (const char* command : kRoutingUsbOnly) SendCommand(std::string(command) + "\r", "", kSetupTicks);
  }
  // The outcome is decided here once for the whole sequence, not after each command.
  return GetLastCameraError() == 0;
}

bool QVCamera::UploadToneTable(int n) {
  if (n < 0 || n > 8) return false;
  if (!IsConnected()) return false;
  const auto params = CaptureParams();
  if (!params) return false;
  const CaptureCurve& curve = params->curve;
  const size_t half = kToneTableSize;  // 8192
  // The sizes are checked before the loop indexes the vectors. Tables 1 to 4 are computed and need
  // no curve data.
  if (n == 0 && curve.table13x8.size() != half) return false;
  if (n >= 5 && curve.table14x16.size() != 2 * half) return false;

  std::vector<uint8_t> table(half);
  for (size_t i = 0; i < half; ++i) {
    uint8_t v = 0;
    switch (n) {
      case 0: v = curve.table13x8[i]; break;
      case 1:
      // Tables 1 to 4 hold the value 4 * j for a 14-bit input j: low bytes of both halves, then
      // high bytes. For i = 100 the low byte is 400 % 256 = 144 and the high byte 1, together 400.
      // The second half has the same low bytes, because 4 * 8192 is a multiple of 256, and high
      // bytes larger by 128.
      case 2: v = static_cast<uint8_t>((4 * i) % 256); break;
      case 3: v = static_cast<uint8_t>(i / 64); break;
      case 4: v = static_cast<uint8_t>(i / 64 + 128); break;
      // Tables 5 to 8 follow the same order with the curve's values: low bytes of the lower and
      // upper half, then the high bytes.
      case 5: v = static_cast<uint8_t>(curve.table14x16[i] & 0xFF); break;
      case 6: v = static_cast<uint8_t>(curve.table14x16[half + i] & 0xFF); break;
      case 7: v = static_cast<uint8_t>(curve.table14x16[i] >> 8); break;
      case 8: v = static_cast<uint8_t>(curve.table14x16[half + i] >> 8); break;
    }
    table[i] = v;
  }
  toneTableResult_ = transport_->WriteLookupTable(table.data());
  return toneTableResult_ == 0;
}

bool QVCamera::UploadToneTables() {
  if (transportKind_ == kTransportUsb) return true;  // the download applies the curve
  auto send = [this](const char* command) { SendCommand(std::string(command) + "\r", "", kSetupTicks); };
  if (toneOutputMode_ == 1) {
    if (!UploadToneTable(0)) return false;
    for (const char* command : kAfterEightBitTable) send(command);
    return true;
  }
  // Mode 2 sends tables 5 to 8 from the curve, mode 0 the computed tables 1 to 4. Each upload is
  // followed by its own command before the next table is written.
  const int first = toneOutputMode_ == 2 ? 5 : 1;
  for (int i = 0; i < 4; ++i) {
    if (!UploadToneTable(first + i)) return false;
    send(kAfterSixteenBitTables[i]);
  }
  return true;
}

bool QVCamera::UploadEightBitToneTables() {
  // The mode stays at 1 after the call, also over USB, where no table is sent.
  toneOutputMode_ = 1;
  return UploadToneTables();
}

// ---------------------------------------------------------------------------
// Start

bool QVCamera::PrepareCapture() {
  // An abort before the set-up: nothing is sent, and the capture must not
  // wait for a camera that was never started.
  if (IsCaptureAborted()) return false;
  const auto params = CaptureParams();
  if (!params) return false;
  // The records are built first: a capture the header cannot describe is
  // refused before anything reaches the camera.  (Whenever tables are
  // uploaded, the header's output mode equals the scan-start one.)
  std::array<std::string, 4> records;
  // BuildHeaderRecords overwrites toneOutputMode_, but the tables must follow the mode the caller
  // set. It is therefore put back for the upload, and the header's mode is restored afterwards.
  // With an eight-bit curve over USB a scan starts with 1 here while the header has 0.
  const int startMode = toneOutputMode_;
  if (!BuildHeaderRecordsOrTell(records)) return false;
  const int headerMode = toneOutputMode_;
  toneOutputMode_ = startMode;
  if (!SetupToneRouting()) return false;
  if (!UploadToneTables()) return false;
  toneOutputMode_ = headerMode;
  if (!SendBuiltHeaderRecords(records)) return false;
  if (!SendCommand("CLB\r", "", kSetupTicks)) return false;

  // Sent only when the requested time is below the minimum; the value is the raised one that the
  // header already carries.
  if (params->lineTime < MinLineTimeForCapture(*params)) {
    char command[16];
    std::snprintf(command, sizeof command, "EE%.4X\r", static_cast<unsigned>(HeaderLineTime(*params) & 0xFFFF));
    SendCommand(command, "", kSetupTicks);
  }

  // A line time of 100 gives 860 ticks. The sum is taken in 64 bits so that a large line time
  // cannot overflow, and the cap of 32767 applies from a line time of 6482.
  const int64_t ticks = static_cast<int64_t>(std::max(params->effectiveLineTime, 0)) * 5 + 360;
  const CameraTicks prepareTicks = static_cast<CameraTicks>(std::min<int64_t>(ticks, 32767));
  if (!SendCommand("CLP\r", "", prepareTicks)) return false;
  // No time is allowed for a reply here; PrescanCapture collects the final one with WaitForReply
  // once the data are in.
  if (!SendCommand("CLT\r", "", 0)) return false;
  platform::GetClock().SleepMs(transportKind_ == kTransportScsi ? 500 : 5);
  return true;
}

// Reads no image data: true means that the start sequence went through.
bool QVCamera::StartScanCapture(const CaptureParameters& params) {
  if (!IsConnected()) {
    ReportCameraNotResponding();
    return false;
  }
  SetCaptureParameters(params);
  scanBusy_ = true;
  // Must be cleared before PrepareCapture, which otherwise returns at once because of an earlier
  // abort.
  captureAborted_ = false;
  SelectCarriageMotor();
  toneOutputMode_ = CaptureOutputMode(params);
  // Set before PrepareCapture, since the header's size, step, mode and line time all depend on it.
  captureIsScan_ = true;
  if (!PrepareCapture()) return false;
  captured_ = true;
  return true;
}

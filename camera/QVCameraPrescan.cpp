// The prescan: a quick capture at 1/N of the sensor's size that the camera
// streams while it records.  The worker sets the camera up, reads the lines
// in blocks as they arrive, turns each 4-line band from the transfer format
// into host-order 16-bit RGB and hands it to the view, which places it by its
// rotation (camera/PrescanTarget.h) and shows it.
//
// The data always go through a temporary buffer of our own: the colour-row
// gap makes the stream 2d lines longer than the image, and the view's raw
// buffer does not have room for that on every model.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "camera/CameraSeams.h"
#include "camera/CameraTime.h"
#include "camera/PrescanTarget.h"
#include "camera/QVCamera.h"
#include "camera/QVCameraPrescan.h"
#include "platform/ByteOrder.h"
#include "platform/Keys.h"

namespace {

constexpr CameraTicks kFinalReplyTicks = 600;
constexpr int64_t kReadSlackMs = 120;      // added to every block read's time-out
constexpr int kBandLines = 4;
constexpr int64_t kMaxBlocksPerRead = std::numeric_limits<int16_t>::max();
constexpr int kChannelSamples = 3;

// a * b, false when it does not fit in int64 (both >= 0).
bool Multiply(int64_t a, int64_t b, int64_t& out) {
  if (a < 0 || b < 0) return false;
  if (a != 0 && b > std::numeric_limits<int64_t>::max() / a) return false;
  out = a * b;
  return true;
}

int64_t RoundUpToBlock(int64_t bytes) {
  const int64_t b = static_cast<int64_t>(kCameraBlockSize);
  return (bytes + b - 1) / b * b;
}

bool IsAbortRequested(const PrescanTarget& target) {
  if (CameraHost* host = CameraHostSeam().Get()) {
    if (const std::optional<bool> cancel = host->FileManagerCancel()) return *cancel;
  }
  return target.IsAbortRequested();
}

}  // namespace

void ReorderTransferLines(uint8_t* buffer, int64_t count, int format, int64_t rowOffset) {
  if (!buffer || count <= 0) return;
  switch (format) {
    case kTransferRgb16: {
      // Sources lie at or after the destination (rowOffset >= 0), and all
      // three are read before the pixel is written, so this runs in place.
      ForEachTransferPixel(
          count, rowOffset, [buffer](int64_t k) { return platform::ReadBig16(buffer + 2 * k); },
          [buffer](int64_t i, uint16_t r, uint16_t g, uint16_t b) {
            const uint16_t rgb[3] = {r, g, b};
            std::memcpy(buffer + 2 * kChannelSamples * i, rgb, sizeof rgb);
          });
      break;
    }
    case kTransferRgb8: {
      ForEachTransferPixel(
          count, rowOffset, [buffer](int64_t k) { return buffer[k]; },
          [buffer](int64_t i, uint8_t r, uint8_t g, uint8_t b) {
            uint8_t* p = buffer + kChannelSamples * i;
            p[0] = r;
            p[1] = g;
            p[2] = b;
          });
      break;
    }
    case kTransferSwap16: {
      for (int64_t i = 0; i < count; ++i) {
        const uint16_t v = platform::ReadBig16(buffer + 2 * i);
        std::memcpy(buffer + 2 * i, &v, sizeof v);
      }
      break;
    }
    default: break;
  }
}

int ColorRowGap(bool super, int divisor, int resolutionStep, bool rowan) {
  int d = super ? divisor - resolutionStep : 1;
  if (d < 1) d = 1;  // a step at or past N has no lines to wait for
  return rowan ? 2 * d : d;
}

void QVCamera::GetCaptureGeometry(int& lines, int& pixels, int& bits) {
  const int n = std::max<int>(GetResolutionDivisor(), 1);
  int fullLines = GetMaxScanLines();
  if (Turntable().IsRotatingPanoMode()) {
    fullLines = static_cast<int>(std::clamp<long>(Turntable().ExtentLines(), 0, std::numeric_limits<int>::max()));
  }
  lines = fullLines / n;
  pixels = std::max<int>(GetSensorPixels(), 0) / n;
  bits = 16;
  std::lock_guard lk(captureMutex_);
  prescanLines_ = lines;
  prescanPixels_ = pixels;
}

bool QVCamera::PrescanCapture(PrescanTarget& target, const CaptureParameters& params) {
  if (!IsConnected()) return false;
  CameraHost* const host = CameraHostSeam().Get();
  const bool super = params.superPrescan;
  target.ShowSuperPrescan(super);
  if (Turntable().IsRotatingPanoMode()) Turntable().MoveToStartBeforePrescan();
  SelectCarriageMotor();
  if (ColourBalanceSeam* balance = ColourBalanceSeamSlot().Get()) balance->ClearNeutralAndRedraw();

  captureAborted_ = false;
  toneOutputMode_ = 0;
  captureIsScan_ = false;
  int fullLines = 0, pixels = 0, bits = 0;
  GetCaptureGeometry(fullLines, pixels, bits);

  // A crop prescan reads the crop's lines only and places them from its
  // first line on.
  const bool crop = params.cropPrescan && !super;
  const int lines = std::max(crop ? params.cropPrescanLines : fullLines, 0);
  const int firstLine = crop ? std::max(params.cropPrescanFirstLine, 0) : 0;
  const int d = ColorRowGap(super, GetResolutionDivisor(), params.resolutionStep, GetModelType() == kModelRowan);

  // Sizes, in 64 bits.  The reads follow the bands: the first waits for
  // 2d + 4 lines, each later one for 4 more, in whole blocks; the last may
  // ask for up to three lines (and a block) past the stream, which the
  // camera pads.
  const int64_t lineBytes = int64_t{pixels} * 3 * 2;
  const int64_t bands = (int64_t{lines} + kBandLines - 1) / kBandLines;
  int64_t totalBytes = 0, lastTarget = 0, startOffset = 0;
  if (!Multiply(int64_t{lines} + 2 * d, lineBytes, totalBytes) ||
      !Multiply(2 * int64_t{d} + kBandLines * bands, lineBytes, lastTarget) ||
      !Multiply(firstLine, lineBytes, startOffset) ||
      lastTarget > std::numeric_limits<int64_t>::max() - startOffset - int64_t{kCameraBlockSize} ||
      static_cast<uint64_t>(startOffset + RoundUpToBlock(lastTarget)) > std::numeric_limits<size_t>::max() / 2) {
    ReportOutOfMemory();
    return false;
  }

  if (!target.PreparePrescanBuffers(fullLines, pixels)) return false;  // the view has told the user

  // 16-bit words, so that the converted samples are read as what they are.
  const int64_t bufferBytes = startOffset + RoundUpToBlock(lastTarget);
  std::unique_ptr<uint16_t[]> temporary(new (std::nothrow) uint16_t[static_cast<size_t>(bufferBytes / 2 + 1)]);
  if (!temporary) {
    ReportOutOfMemory();
    return false;
  }
  uint8_t* const buffer = reinterpret_cast<uint8_t*>(temporary.get());

  // Copy the parameters the header describes the prescan with.
  CaptureParameters mine = params;
  mine.prescanLines = fullLines;
  SetCaptureParameters(mine);
  const int lineTime = std::max(IsFastPrescan() ? params.fastPrescanLineTime : params.effectiveLineTime, 0);

  target.BeginPrescanBands();
  if (!PrepareCapture()) {
    target.RestartRenderingLater();
    return false;
  }

  bool aborted = false;
  int64_t bytesRead = 0;  // whole blocks read so far, from the start offset
  int64_t readTarget = (2 * int64_t{d} + kBandLines) * lineBytes;
  int64_t linesAwaited = 2 * int64_t{d} + kBandLines;
  for (int64_t band = 0; band < bands; ++band) {
    if (IsKeyDown(platform::kKeyPeriod) && IsKeyDown(platform::kKeyControl)) target.SetAbortRequest(true);
    if (IsAbortRequested(target)) {
      AbortCapture();
      aborted = true;
      break;
    }

    const int64_t blocks = (std::max<int64_t>(readTarget - bytesRead, 0) + kCameraBlockSize - 1) /
                           static_cast<int64_t>(kCameraBlockSize);
    const int64_t timeoutMs = std::min<int64_t>(int64_t{lineTime} * linesAwaited + kReadSlackMs,
                                                std::numeric_limits<uint32_t>::max());
    for (int64_t done = 0; done < blocks;) {
      const int64_t piece = std::min(blocks - done, kMaxBlocksPerRead);
      const uint16_t error = transport_->ReadScanData(
          static_cast<int16_t>(piece), buffer + startOffset + bytesRead + done * kCameraBlockSize,
          static_cast<uint32_t>(timeoutMs));
      if (error != 0) {
        // The camera error message; then stop the camera and take its final
        // reply, so that the next command does not find it waiting.  A
        // camera that is gone gets nothing more.
        SetTransportError(static_cast<int16_t>(error));
        if (IsConnected() && error != ENODEV) {
          AbortCapture();
          WaitForReply(kFinalReplyTicks, "");
        }
        return false;
      }
      done += piece;
    }
    bytesRead += blocks * static_cast<int64_t>(kCameraBlockSize);

    const int64_t t = firstLine + band * kBandLines;
    const int count = static_cast<int>(std::min<int64_t>(kBandLines, lines - band * kBandLines));
    uint8_t* bandStart = buffer + startOffset + band * kBandLines * lineBytes;
    ReorderTransferLines(bandStart, int64_t{count} * pixels, kTransferRgb16, 3 * int64_t{d} * pixels);
    target.PlacePrescanLines(static_cast<int>(t), count, reinterpret_cast<const uint16_t*>(bandStart), pixels);
    target.PrescanBandArrived();

    readTarget += kBandLines * lineBytes;
    linesAwaited = kBandLines;

    int seconds = 0;
    if (bytesRead < totalBytes && lineBytes > 0) {
      const int64_t remainingLines = (totalBytes - bytesRead) / lineBytes;
      seconds = static_cast<int>(std::min<int64_t>(remainingLines * lineTime / 3000, std::numeric_limits<int>::max()));
    }
    if (host) host->ShowPrescanTime(seconds);
  }
  temporary.reset();

  const bool result = WaitForReply(kFinalReplyTicks, "");
  if (ColourBalanceSeam* balance = ColourBalanceSeamSlot().Get()) balance->EndNeutralMode();
  if (host) host->AfterPrescanStep();
  if (!aborted && PrescanSaving().AutoSavePrescans()) PrescanSaving().SavePrescan();
  captured_ = true;
  target.RestartRenderingLater();
  return result;
}

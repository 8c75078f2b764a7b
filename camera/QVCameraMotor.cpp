// The sensor carriage, the motor selection between carriage and turntable,
// the focus line and the abort of a running capture.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "camera/QVCamera.h"

namespace {
constexpr CameraTicks kDestinationTicks = 60;
constexpr CameraTicks kMoveTicks = 600;
constexpr CameraTicks kFocusLineTicks = 60;
constexpr CameraTicks kAbortTicks = 500;
constexpr CameraTicks kSelectTicks = 60;
// The focus line's bytes begin after the reply's two-letter prefix.
constexpr size_t kFocusLineOffset = 2;
}  // namespace

void QVCamera::MoveCarriageTo(uint16_t position) {
  char command[16];
  std::snprintf(command, sizeof command, "MD%.4X\r", static_cast<unsigned>(position));
  // The destination and the go as one, no other exchange between them.
  // Without the new destination "CMV" would drive the carriage to the last
  // one the camera was given.
  ExchangeAsOne([&] {
    if (SendCommand(command, "MD", kDestinationTicks)) SendCommand("CMV\r", "#OK", kMoveTicks);
  });
}

void QVCamera::MoveToParkPosition() { MoveCarriageTo(static_cast<uint16_t>(GetParkPosition())); }

void QVCamera::MoveCarriageHome() { SendCommand("CMH\r", "#OK", kMoveTicks); }

bool QVCamera::ReadFocusLine(uint8_t* buffer, int count) {
  // The thread's last reply, not a copy: the strip is read many times a
  // second and its reading allocates nothing.
  if (!SendCommand("CLF\r", "#F", kFocusLineTicks)) return false;
  const CameraReply& reply = LastReply();
  if (reply.text.empty()) return false;
  if (!buffer || count <= 0) return true;
  // The strip is binary (it may hold NUL and CR), so it comes from the raw
  // reply bytes.  A reply shorter than the strip asked for carries no line:
  // its CR and the empty buffer behind it must not pass for samples.
  const size_t want = static_cast<size_t>(count);
  const size_t delivered = std::min<size_t>(reply.rawLength, reply.raw.size());
  if (delivered < kFocusLineOffset + want) return false;
  std::memcpy(buffer, reply.raw.data() + kFocusLineOffset, want);
  return true;
}

void QVCamera::AbortCapture() {
  SendCommand("CLA\r", "#OK", kAbortTicks);
  scanBusy_ = false;
  captureAborted_ = true;
}

void QVCamera::SelectStageMotor() {
  if (motorSelection_ == kMotorSelectStage) return;
  if (SendCommand("CMX01\r", "#OK", kSelectTicks)) motorSelection_ = kMotorSelectStage;
}

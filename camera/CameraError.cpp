/*
 * Keeps one process-wide record of the last camera error and turns it into messages for the user.
 * The reporting functions update the record under its mutex, release the lock, and then pass their
 * text to ShowCameraMessage. That function shows the text at once or, while a
 * CameraMessageDeferral lives on the calling thread, queues it until the outermost one ends.
 * BeginCameraRun resets the record and re-arms the messages limited to one a run.
 */
#include "camera/CameraError.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "camera/CameraSeams.h"
#include "platform/MessageService.h"

namespace {

struct ErrorState {
  std::mutex mutex;
  CameraErrorKind kind = CameraErrorKind::None;
  int cameraCode = 0;
  int16_t transportNumber = 0;
  bool timeoutShown = false;
  bool openProblemShown = false;
};

ErrorState& State() {
  static ErrorState state;
  return state;
}

// Per thread, so a deferral holds back only its own thread's messages and must be destroyed on the
// thread that created it.
thread_local int tDeferDepth = 0;
thread_local std::vector<std::string> tPending;

}  // namespace

const char* CameraCodeText(int code) {
  switch (code) {
    case 0x00: return "No Error";
    case 0x11: return "Busy";
    case 0x22: return "Not Ready";
    case 0x33: return "The camera disk is full";
    case 0x01: return "Conversion Error";
    case 0x02: return "Value Error";
    case 0x03: return "Math Error";
    default: return "Unknown Error";
  }
}

std::string CameraErrorMessage(CameraErrorKind kind, int code, int16_t transportNumber) {
  switch (kind) {
    case CameraErrorKind::Timeout: return kCameraTimedOutText;
    case CameraErrorKind::CameraCode: return std::string(kCameraReportedErrorText) + CameraCodeText(code);
    case CameraErrorKind::TransportNumber: {
      char number[16];
      std::snprintf(number, sizeof number, "%d", static_cast<int>(transportNumber));
      return std::string(kCameraReportedErrorText) + number;
    }
    // None and UnexpectedReply give an empty string, which ShowCameraMessage drops, so an
    // unexpected reply is recorded silently.
    case CameraErrorKind::OutOfMemory: return kOutOfMemoryText;
    case CameraErrorKind::None:
    case CameraErrorKind::UnexpectedReply: break;
  }
  return {};
}

void ShowCameraMessage(const std::string& text) {
  if (text.empty()) return;
  if (tDeferDepth > 0) {
    tPending.push_back(text);
    return;
  }
  platform::Messages().ShowMessage(text);
}

CameraMessageDeferral::CameraMessageDeferral() { ++tDeferDepth; }

CameraMessageDeferral::~CameraMessageDeferral() {
  // Deferrals nest: with two alive, the inner one takes the depth from 2 to 1 and leaves the queue
  // for the outer.
  if (--tDeferDepth > 0) return;
  std::vector<std::string> pending;
  // The queue is emptied before anything is shown, so a message queued while one is on display
  // cannot alter the list being walked.
  pending.swap(tPending);
  for (const auto& text : pending) platform::Messages().ShowMessage(text);
}

// Leaves the once-a-run flags set, so a time-out already shown stays quiet after this.
void ClearCameraError() {
  auto& s = State();
  std::lock_guard lk(s.mutex);
  s.kind = CameraErrorKind::None;
  s.cameraCode = 0;
}

void SetCameraReportedError(int code) {
  auto& s = State();
  {
    std::lock_guard lk(s.mutex);
    // Only an immediate repeat is silent: 0x11 twice shows one message, but 0x11, a time-out, then
    // 0x11 shows the code again.
    if (s.kind == CameraErrorKind::CameraCode && s.cameraCode == code) return;
    s.kind = CameraErrorKind::CameraCode;
    s.cameraCode = code;
  }
  ShowCameraMessage(CameraErrorMessage(CameraErrorKind::CameraCode, code, 0));
}

void ReportCameraTimeout() {
  auto& s = State();
  bool show;
  {
    std::lock_guard lk(s.mutex);
    // Every time-out is recorded; only its message is limited to once a run.
    s.kind = CameraErrorKind::Timeout;
    show = !s.timeoutShown;
    s.timeoutShown = true;
  }
  if (show) ShowCameraMessage(kCameraTimedOutText);
}

void SetTransportError(int16_t number) {
  auto& s = State();
  {
    std::lock_guard lk(s.mutex);
    s.kind = CameraErrorKind::TransportNumber;
    s.transportNumber = number;
  }
  ShowCameraMessage(CameraErrorMessage(CameraErrorKind::TransportNumber, 0, number));
}

void SetUnexpectedReply() {
  auto& s = State();
  std::lock_guard lk(s.mutex);
  s.kind = CameraErrorKind::UnexpectedReply;
}

void ReportOutOfMemory() {
  auto& s = State();
  {
    std::lock_guard lk(s.mutex);
    s.kind = CameraErrorKind::OutOfMemory;
  }
  ShowCameraMessage(kOutOfMemoryText);
}

bool HasCameraError() { return GetCameraErrorKind() != CameraErrorKind::None; }

void ShowCameraError() {
  auto& s = State();
  std::string text;
  {
    std::lock_guard lk(s.mutex);
    text = CameraErrorMessage(s.kind, s.cameraCode, s.transportNumber);
  }
  ShowCameraMessage(text);
}

// Leaves the error kind alone, so HasCameraError does not change. An empty problem returns before
// the flag is set and does not use up the run's one message.
void ReportCameraOpenProblem(const std::string& problem) {
  if (problem.empty()) return;
  auto& s = State();
  {
    std::lock_guard lk(s.mutex);
    if (s.openProblemShown) return;
    s.openProblemShown = true;
  }
  ShowCameraMessage(std::string(kCameraCannotOpenText) + problem);
}

void ReportCameraNotResponding() {
  if (CameraHost* host = CameraHostSeam().Get()) host->PostStatusText(kCameraNotRespondingText);
}

CameraErrorKind GetCameraErrorKind() {
  auto& s = State();
  std::lock_guard lk(s.mutex);
  return s.kind;
}

// Meaningful only while the kind is CameraCode, since a later time-out or transport error leaves
// the old code in place.
int GetCameraErrorCode() {
  auto& s = State();
  std::lock_guard lk(s.mutex);
  return s.cameraCode;
}

int16_t GetCameraTransportNumber() {
  auto& s = State();
  std::lock_guard lk(s.mutex);
  return s.transportNumber;
}

void BeginCameraRun() {
  auto& s = State();
  std::lock_guard lk(s.mutex);
  s.kind = CameraErrorKind::None;
  s.cameraCode = 0;
  s.transportNumber = 0;
  s.timeoutShown = false;
  s.openProblemShown = false;
}

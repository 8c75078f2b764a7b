#pragma once
// The camera error state: one error kind and code for the whole process, set
// by the camera layer and shown in a message box.  Every command exchange
// clears it first, so after an exchange it describes that exchange's failure.
// The exchange also hands its own outcome to its caller (CameraReply in
// QVCamera.h), which another thread's exchange cannot overwrite.
//
// Messages go to platform::Messages().  While a thread is inside a command
// exchange (it holds the camera lock) its messages are held back and shown
// when the exchange has released the lock.

#include <cstdint>
#include <string>

#include "platform/MessageService.h"

enum class CameraErrorKind : int {
  None = 0,
  Timeout = 1,          // "Camera timed out"
  CameraCode = 2,       // an "#E" reply
  TransportNumber = 3,  // the transport refused the send or the reply fetch
  UnexpectedReply = 5,  // the reply did not begin with the expected prefix
  OutOfMemory = 6,
};

// Code of an "#E" reply that carried no hexadecimal number; shows "Unknown Error".
inline constexpr int kCameraCodeNoDigits = -1;

inline constexpr const char* kCameraTimedOutText = "Camera timed out";
inline constexpr const char* kCameraReportedErrorText = "Camera Reported Error: ";
inline constexpr const char* kOutOfMemoryText = platform::kOutOfMemoryText;
inline constexpr const char* kCameraCannotOpenText = "The camera was found but could not be opened: ";
inline constexpr const char* kCameraNotRespondingText = "Camera not responding";
inline constexpr const char* kLineTimeTooShortText =
    "Line time is too short for the specified focal length/diameter. Use a longer line time or increase the focal "
    "length/diameter.";

// kind = none, camera code = 0.
void ClearCameraError();
// Kind 2 with the code, shown; nothing when the same code is already recorded.
void SetCameraReportedError(int code);
// Kind 1; "Camera timed out" is shown the first time in the run only.
void ReportCameraTimeout();
// Kind 3 with the number, shown.
void SetTransportError(int16_t number);
// Kind 5; nothing shown.
void SetUnexpectedReply();
// Kind 6, shown.
void ReportOutOfMemory();
bool HasCameraError();
// Shows the message of the current kind (nothing for none and kind 5).
void ShowCameraError();
// A camera device was found but could not be opened (problem: the reason,
// e.g. missing access rights): shown once a run; nothing for an empty problem.
void ReportCameraOpenProblem(const std::string& problem);
// Posts the status text "Camera not responding" to the main frame (through
// the installed CameraHost; nothing without one).
void ReportCameraNotResponding();

CameraErrorKind GetCameraErrorKind();
int GetCameraErrorCode();             // the code of a kind-2 error
int16_t GetCameraTransportNumber();   // the number of a kind-3 error

// The text of a camera code ("Busy", "Unknown Error", ...).
const char* CameraCodeText(int code);
// The message of a kind as ShowCameraError shows it; empty for none and kind 5.
std::string CameraErrorMessage(CameraErrorKind kind, int code, int16_t transportNumber);

// Shows a camera-layer message now, or at the end of the exchange when the
// calling thread is inside one.
void ShowCameraMessage(const std::string& text);

// While one exists on a thread, that thread's camera messages are held back;
// the outermost one shows them when it ends.  The command exchange places one
// outside its hold of the camera lock.
class CameraMessageDeferral {
 public:
  CameraMessageDeferral();
  ~CameraMessageDeferral();
  CameraMessageDeferral(const CameraMessageDeferral&) = delete;
  CameraMessageDeferral& operator=(const CameraMessageDeferral&) = delete;
};

// A run of the program begins (QVCameraApp::InitInstance, before the camera
// is made): no camera error is recorded, and the once-a-run messages may be
// shown again.
void BeginCameraRun();

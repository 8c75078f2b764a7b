#include "camera/QVCamera.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "camera/CameraSeams.h"
#include "camera/CameraReplyParse.h"
#include "platform/Clock.h"

QVCamera* gCamera = nullptr;

namespace {

constexpr int kSendLockMs = 1000;
constexpr int kWaitLockMs = 2000;
constexpr uint32_t kUsbPollMs = 50;
constexpr uint32_t kScsiPollMs = 100;
// The send of a command the transport refused is recorded with this number
// (the transport's own number is not kept).
constexpr int16_t kSendRefusedNumber = 3;
// Firmware 4.14 and later allow the extended line-time table.
constexpr long kExtendedLineTimeFirmware = 414;

constexpr CameraModelInfo kModels[] = {
    {"No Camera", 6000, 8000, 1200, 8, -4, 12},     // 0
    {"Model Rowan", 10200, 13600, 700, 11, 0, 9},   // 1
    {"Orbitrex", 6000, 8000, 1200, 8, -4, 12},      // 2
    {"Model Alder", 6000, 8000, 1200, 8, 3, 12},    // 3
    {"Model Spruce", 6000, 8000, 1200, 8, -4, 12},  // 4
    {"Model Cedar", 6000, 8000, 1200, 8, 0, 12},    // 5
    {"Model Maple", 8000, 10660, 900, 12, 0, 10},   // 6
    {"Model Larch", 8000, 10660, 900, 12, -6, 10},  // 7
};

thread_local CameraReply tLastReply;

// The outcome of the exchange in flight on this thread.  Kept from one
// exchange to the next so that its reply text keeps its storage: a repeated
// exchange (the live focus strip) allocates nothing.
CameraReply& FreshReply() {
  thread_local CameraReply reply;
  std::string text = std::move(reply.text);
  text.clear();
  reply = CameraReply{};
  reply.text = std::move(text);
  return reply;
}

void TellPresenceChanged() {
  if (CameraHost* host = CameraHostSeam().Get()) host->CameraPresenceChanged();
}

bool TicksReached(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(now - deadline) >= 0; }

thread_local int tPatience = 0;  // CameraLockPatience scopes open on this thread

// The camera lock for an exchange: one wait of `ms`, or, when patient, tries
// of `ms` until the patience is used up (the first without a wait, so that
// the user is shown the wait only when there is one).
bool LockCamera(EventLock& lock, int ms, bool patient) {
  if (!patient) return lock.Lock(ms);
  if (lock.TryLock()) return true;
  CameraCommandWaiting shown;
  for (int waited = 0; waited < kCameraLockPatienceMs; waited += ms)
    if (lock.Lock(ms)) return true;
  return false;
}

// Holds the camera lock for a scope when it was had (LockCamera).
class CameraLockHold {
 public:
  CameraLockHold(EventLock& lock, int ms, bool patient) : lock_(lock), held_(LockCamera(lock, ms, patient)) {}
  ~CameraLockHold() {
    if (held_) lock_.Unlock();
  }
  CameraLockHold(const CameraLockHold&) = delete;
  CameraLockHold& operator=(const CameraLockHold&) = delete;
  explicit operator bool() const { return held_; }

 private:
  EventLock& lock_;
  const bool held_;
};

}  // namespace

CameraCommandWaiting::CameraCommandWaiting() {
  if (CameraHost* host = CameraHostSeam().Get()) host->CommandWaiting(true);
}

CameraCommandWaiting::~CameraCommandWaiting() {
  if (CameraHost* host = CameraHostSeam().Get()) host->CommandWaiting(false);
}

CameraLockPatience::CameraLockPatience() { ++tPatience; }
CameraLockPatience::~CameraLockPatience() { --tPatience; }
bool CameraLockPatience::Active() { return tPatience > 0; }

const CameraModelInfo& LookupCameraModel(int code) {
  if (code >= 0 && code < static_cast<int>(std::size(kModels))) return kModels[code];
  return kModels[0];
}

QVCamera::QVCamera(std::unique_ptr<QVCamComm> transport, int transportKind)
    : transport_(std::move(transport)), transportKind_(transportKind) {
  FinishConstruction();
}

void QVCamera::OnDeviceGone() {
  // The geometry stays: the picture and the settings made for this camera
  // remain valid until another one is identified.
  modelCode_ = kModelNoCamera;
  {
    std::lock_guard lk(nameMutex_);
    modelName_ = LookupCameraModel(kModelNoCamera).name;
  }
  TellPresenceChanged();
}

bool QVCamera::ReopenTransport(int lockMs) {
  CameraMessageDeferral deferral;  // messages of the identity queries after the lock
  EventLockHold hold(cameraLock_, lockMs);
  if (!hold) return false;
  if (!transport_) return true;
  const bool wasConnected = transport_->IsConnected();
  const CameraModelType wasModel = modelCode_.load();
  transport_->Open();
  if (transport_->IsConnected()) {
    // Whatever answers now may be another camera: its identity is read anew,
    // as at start-up.  One that does not answer is not found (it would show
    // as a controller without insert, its Prescan and Scan on).
    const CameraModelType model = QueryModelType();
    const CameraReply& asked = LastReply();
    const bool answered =
        asked.ok || asked.error == CameraErrorKind::CameraCode || asked.error == CameraErrorKind::UnexpectedReply;
    if (answered) {
      SetModelParameters(model);
      SendCarriageMotorSelect(true);
    } else {
      transport_->SetConnected(false);
    }
  }
  if (wasConnected != transport_->IsConnected() || wasModel != modelCode_.load()) TellPresenceChanged();
  return true;
}

QVCamera::~QVCamera() = default;

void QVCamera::ApplyGeometry(const CameraModelInfo& m) {
  sensorPixels_ = m.sensorPixels;
  maxScanLines_ = m.maxScanLines;
  pixelPitch_ = m.pixelPitch;
  resolutionDivisor_ = m.resolutionDivisor;
  finestResolutionStep_ = m.finestResolutionStep;
  lineTimeIndexLimit_ = m.lineTimeIndexLimit;
}

void QVCamera::SetDefaultGeometry() { ApplyGeometry(kModels[0]); }

void QVCamera::FinishConstruction() {
  if (transport_) transport_->SetDeviceGoneListener([this] { OnDeviceGone(); });
  {
    std::lock_guard lk(replyMutex_);
    replyText_.clear();
    replyLength_ = 0;
  }
  directory_.clear();
  lastCameraError_ = 0;
  status_ = CameraStatus{};
  fastPrescan_ = false;
  captureAborted_ = false;
  captureChannel_ = kChannelColor;
  imageInfoText_.clear();
  captureNotes_.clear();
  captured_ = false;
  SetDefaultGeometry();
  modelCode_ = kModelNoCamera;
  firmwareFlag_ = true;

  SetModelParameters(QueryModelType());
  scanBusy_ = false;
  SendCarriageMotorSelect(true);
}

// ---------------------------------------------------------------------------
// Command exchange

void QVCamera::PublishReply(const CameraReply& reply, CameraReply* out) {
  tLastReply = reply;
  if (out) *out = reply;
}

const CameraReply& QVCamera::LastReply() const { return tLastReply; }

std::string QVCamera::SharedReplyText() const {
  std::lock_guard lk(replyMutex_);
  return replyText_;
}

bool QVCamera::SendCommand(std::string_view command, std::string_view prefix, CameraTicks ticks, CameraReply* reply) {
  // Declared first: messages of this exchange are shown after the lock is released.
  CameraMessageDeferral deferral;
  CameraReply& out = FreshReply();
  ClearCameraError();
  if (!IsConnected()) {
    out.notConnected = true;
    PublishReply(out, reply);
    return false;
  }
  {
    CameraLockHold hold(cameraLock_, kSendLockMs, CameraLockPatience::Active());
    if (!hold) {
      out.lockTimedOut = true;
      PublishReply(out, reply);
      return false;
    }
    {
      std::lock_guard lk(replyMutex_);
      replyText_.clear();
      replyLength_ = 0;
    }
    // Commands go by their explicit length (scan header records hold CR);
    // the transports cannot frame 256 bytes or more.
    const uint16_t result =
        command.size() > kMaxCommandLength
            ? static_cast<uint16_t>(EMSGSIZE)
            : transport_->SendCommand(reinterpret_cast<const uint8_t*>(command.data()),
                                      static_cast<uint16_t>(command.size()));
    if (result != 0) {
      if (result == ENODEV) transport_->MarkDeviceGone();
      SetTransportError(kSendRefusedNumber);
      out.error = CameraErrorKind::TransportNumber;
      out.transportNumber = kSendRefusedNumber;
    } else {
      out.sent = true;
      if (ticks < 0) ticks = kDefaultReplyTicks;
      WaitForReplyLocked(ticks, prefix, out);
    }
  }
  PublishReply(out, reply);
  return out.ok;
}

bool QVCamera::ExchangeAsOne(const std::function<void()>& exchanges) {
  // Declared first: the messages of the exchanges come after the lock.
  CameraMessageDeferral deferral;
  CameraLockHold hold(cameraLock_, kSendLockMs, true);
  if (!hold) return false;
  exchanges();
  return true;
}

bool QVCamera::WaitForReply(CameraTicks ticks, std::string_view prefix, CameraReply* reply) {
  CameraMessageDeferral deferral;
  CameraReply& out = FreshReply();
  WaitForReplyLocked(ticks, prefix, out);
  PublishReply(out, reply);
  return out.ok;
}

bool QVCamera::WaitForReplyLocked(CameraTicks ticks, std::string_view prefix, CameraReply& out) {
  // At once inside SendCommand and ExchangeAsOne (recursive).
  CameraLockHold hold(cameraLock_, kWaitLockMs, CameraLockPatience::Active());
  if (!hold) {
    out.lockTimedOut = true;
    return false;
  }
  ClearCameraError();
  lastCameraError_ = 0;
  if (ticks == 0) {
    out.ok = true;
    return true;
  }
  if (ticks < 0) ticks = kDefaultReplyTicks;
  if (!IsConnected()) {
    out.notConnected = true;
    return false;
  }

  const uint32_t deadline = platform::TickCount() + static_cast<uint32_t>(ticks);
  const uint32_t pollMs = transportKind_ == kTransportUsb ? kUsbPollMs : kScsiPollMs;
  for (;;) {
    platform::GetClock().SleepMs(pollMs);
    const bool ready = transport_->IsReplyReady();
    if (!transport_->IsConnected()) {
      // The device went away during the exchange: fail now rather than wait
      // out the time-out; later commands fail at once without a message.
      SetTransportError(static_cast<int16_t>(ENODEV));
      out.error = CameraErrorKind::TransportNumber;
      out.transportNumber = static_cast<int16_t>(ENODEV);
      return false;
    }
    if (ready) break;
    if (TicksReached(platform::TickCount(), deadline)) {
      ReportCameraTimeout();
      out.error = CameraErrorKind::Timeout;
      return false;
    }
  }

  replyBuffer_.fill(0);
  uint16_t length = kReplyBufferSize;
  transportResult_ = transport_->ReadReply(replyBuffer_.data(), length);
  if (length > kReplyBufferSize) length = kReplyBufferSize;
  std::memcpy(out.raw.data(), replyBuffer_.data(), length);
  out.rawLength = length;

  // The reply ends at the first NUL or CR; one without either is taken whole.
  uint16_t cut = length;
  for (uint16_t i = 0; i < length; ++i) {
    if (replyBuffer_[i] == 0 || replyBuffer_[i] == '\r') {
      cut = i;
      break;
    }
  }
  replyBuffer_[cut] = 0;

  if (transportResult_ != 0) {
    if (transportResult_ == ENODEV) transport_->MarkDeviceGone();
    const auto number = static_cast<int16_t>(transportResult_);
    SetTransportError(number);
    out.error = CameraErrorKind::TransportNumber;
    out.transportNumber = number;
    return false;
  }

  std::string& text = out.text;
  text.assign(reinterpret_cast<const char*>(replyBuffer_.data()), cut);
  if (text.size() >= 2 && text[0] == '#' && text[1] == 'E') {
    // A camera error: a 16-bit hexadecimal code.  Without one it is an
    // unknown error, never success.
    const auto value = ParseHexAt(text, 2, 4);
    const int code = value ? static_cast<int16_t>(static_cast<uint16_t>(*value)) : kCameraCodeNoDigits;
    lastCameraError_ = static_cast<int16_t>(code);
    out.lastCameraError = static_cast<int16_t>(code);
    if (code == 3 && Turntable().IsRotatingPanoMode()) {
      ShowCameraMessage(kLineTimeTooShortText);
    } else {
      SetCameraReportedError(code);
      out.error = CameraErrorKind::CameraCode;
      out.cameraCode = code;
    }
    text.clear();
    std::lock_guard lk(replyMutex_);
    replyText_.clear();
    replyLength_ = 0;
    return false;
  }

  {
    std::lock_guard lk(replyMutex_);
    replyText_ = text;
    replyLength_ = cut;
  }
  if (!prefix.empty() && !out.text.empty() && std::string_view(out.text).substr(0, prefix.size()) != prefix) {
    SetUnexpectedReply();
    out.error = CameraErrorKind::UnexpectedReply;
    return false;
  }
  out.ok = true;
  return true;
}

// ---------------------------------------------------------------------------
// Identity

std::string QVCamera::GetModelName() const {
  std::lock_guard lk(nameMutex_);
  return modelName_;
}

CameraModelType QVCamera::QueryModelType() {
  if (!IsConnected()) {
    modelCode_ = kModelNoCamera;
    return kModelNoCamera;
  }
  CameraReply reply;
  if (!SendCommand("MM\r", "MM", -1, &reply)) return modelCode_.load();
  // Up to 8 decimal digits after the prefix; none (or a number beyond the
  // 16-bit code) gives 0.
  const std::string digits = reply.text.size() > 2 ? reply.text.substr(2, 8) : std::string();
  const auto value = ParseDecimalAt(digits, 0, 8);
  const CameraModelType code = (value && *value <= 0xFFFF) ? static_cast<CameraModelType>(*value) : kModelNoCamera;
  modelCode_ = code;
  return code;
}

void QVCamera::SetModelParameters(int code) {
  const CameraModelInfo& m = LookupCameraModel(code);
  ApplyGeometry(m);
  {
    std::lock_guard lk(nameMutex_);
    modelName_ = m.name;
  }
  const double version = GetFirmwareVersion();
  firmwareFlag_ = std::lround(version * 100.0) >= kExtendedLineTimeFirmware || modelCode_ == kModelNoCamera;
  if (transportKind_ == kTransportUsb) lineTimeIndexLimit_ = static_cast<int16_t>(m.lineTimeIndexLimit + kUsbLineTimeIndexBonus);
}

uint16_t QVCamera::QueryHexValue(std::string_view command, std::string_view prefix) {
  CameraReply reply;
  if (!SendCommand(command, prefix, -1, &reply) || reply.text.size() < 2) return 0;
  const auto value = ParseHexAt(reply.text, 2, 8);
  return value ? static_cast<uint16_t>(*value & 0xFFFF) : 0;
}

double QVCamera::GetFirmwareVersion() { return QueryHexValue("MV\r", "MV") / 100.0; }

uint16_t QVCamera::GetCameraNumber() { return QueryHexValue("MN\r", "MN"); }

void QVCamera::SendCarriageMotorSelect(bool force) {
  if (IsConnected() && modelCode_ == kModelNoCamera) return;
  if (motorSelection_ == kMotorSelectCarriage && !force) return;
  if (SendCommand("CMX00\r", "#OK", 60)) motorSelection_ = kMotorSelectCarriage;
}

// ---------------------------------------------------------------------------
// Free functions

void DeleteCamera() {
  delete gCamera;
  gCamera = nullptr;
}

void QVCamera::MarkDisconnected() {
  if (!transport_) return;
  transport_->SetConnected(false);
  OnDeviceGone();
}

void MarkCameraDisconnected() {
  if (gCamera) gCamera->MarkDisconnected();
}

uint16_t ReadMotorReference() { return gCamera ? gCamera->QueryHexValue("MT\r", "MT") : 0; }

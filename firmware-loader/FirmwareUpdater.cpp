/*
 * Runs the version query and the update sequence over the USB channel. RunUpdate passes the
 * awaited commands and the image lines through Step, which calls SendAndWait and words whatever is
 * not a normal reply for the user. SendAndWait leaves its results in lastReply_ and
 * lastUsbStatus_, and Step reads them straight afterwards, before another transfer replaces them.
 * Stop sets a flag that cuts Pause short; nothing here clears it, so a stopped updater sends no
 * further awaited text.
 */
#include "firmware-loader/FirmwareUpdater.h"

#include <cstdio>

#include "platform/Clock.h"
#include "platform/HexDigits.h"
#include "platform/NumberText.h"

namespace zenfro {

namespace {

constexpr const char* kCommandFailure = "Firmware update failed";

// The reply as the user should read it: up to its CR.
std::string ReplyText(const std::string& reply) {
  const size_t cr = reply.find_first_of("\r\n");
  return cr == std::string::npos ? reply : reply.substr(0, cr);
}

}  // namespace

std::string ParseFirmwareVersion(std::string_view reply) {
  // Text after the sixth character is ignored, so a trailing CR does not matter. The value grows
  // digit by digit: "MV01F8" gives 0, 1, 31, 504 and so "5.04\n".
  if (reply.size() < 6 || reply.substr(0, 2) != "MV") return kNoVersion;
  unsigned value = 0;
  for (size_t i = 2; i < 6; ++i) {
    const int d = platform::HexDigitValue(reply[i]);
    if (d < 0) return kNoVersion;
    value = value * 16 + static_cast<unsigned>(d);
  }
  char text[32];
  platform::CFormat(text, sizeof text, "%.2f\n", value / 100.0);
  return text;
}

FirmwareUpdater::FirmwareUpdater(QV_USB_Comm& comm, Observer observer)
    : comm_(comm), observer_(std::move(observer)) {}

void FirmwareUpdater::Stop() {
  {
    // The flag is atomic, yet it is set under the mutex: otherwise a Pause that has just tested it
    // and is about to sleep could miss the notification.
    std::lock_guard lk(stopMutex_);
    stop_ = true;
  }
  stopCv_.notify_all();
}

// Returns false when a stop was requested before or during the wait; callers must then give up the
// sequence.
bool FirmwareUpdater::Pause(uint32_t ms) {
  std::unique_lock lk(stopMutex_);
  platform::GetClock().WaitFor(stopCv_, lk, ms, [this] { return stop_.load(); });
  return !stop_;
}

FirmwareUpdater::Wait FirmwareUpdater::SendAndWait(std::string_view text, uint32_t intervalMs) {
  if (stop_) return Wait::Stopped;
  lastUsbStatus_ = comm_.SendCommand(text.data(), text.size());
  if (lastUsbStatus_ != platform::ChannelStatus::Ok) return Wait::UsbError;
  // Each poll waits first, so even an immediate reply costs one interval. Without a reply the
  // pauses add up to 2020 ms at 20 ms and 5050 ms at 50 ms, plus the transfers.
  for (int poll = 0; poll < kReplyPolls; ++poll) {
    if (!Pause(intervalMs)) return Wait::Stopped;
    bool ready = false;
    lastUsbStatus_ = comm_.IsReplyReady(ready);
    if (lastUsbStatus_ != platform::ChannelStatus::Ok) return Wait::UsbError;
    if (!ready) continue;
    uint8_t buffer[QV_USB_Comm::kReplyBytes];
    size_t got = 0;
    lastUsbStatus_ = comm_.ReadReply(buffer, got);
    if (lastUsbStatus_ != platform::ChannelStatus::Ok) return Wait::UsbError;
    // The reply may fill the buffer without a NUL, so the scan is bounded by the bytes delivered.
    size_t length = 0;
    while (length < got && buffer[length] != 0) ++length;
    lastReply_.assign(reinterpret_cast<const char*>(buffer), length);
    return lastReply_.rfind("#E", 0) == 0 ? Wait::ErrorReply : Wait::Reply;
  }
  return Wait::NoReply;
}

std::string FirmwareUpdater::ReadFirmwareVersion() {
  // Cleared first so that LastReply() does not show an older answer when the query fails.
  lastReply_.clear();
  if (SendAndWait("MV\r", 50) != Wait::Reply) return kNoVersion;
  return ParseFirmwareVersion(lastReply_);
}

bool FirmwareUpdater::Step(std::string_view text, uint32_t intervalMs, const std::string& what,
                           const char* failureTitle, std::string& message) {
  const Wait w = SendAndWait(text, intervalMs);
  std::string why;
  switch (w) {
    case Wait::Reply: return true;
    case Wait::ErrorReply: why = "the camera reported the error " + ReplyText(lastReply_); break;
    case Wait::NoReply: why = "the camera did not answer"; break;
    case Wait::UsbError:
      why = std::string("the USB transfer failed (") + platform::ChannelStatusText(lastUsbStatus_) + ")";
      break;
    case Wait::Stopped: why = "the update was stopped"; break;
  }
  message = std::string(failureTitle) + "\n\n" + what + ": " + why +
            ".\nThe camera has not been restarted; press UPDATE to try again.";
  return false;
}

bool FirmwareUpdater::LoadImageLines(ImageKind kind, const ImageCheck& image, size_t size, std::string& message) {
  const bool dsp = kind == ImageKind::Dsp;
  if (observer_.stage) observer_.stage(dsp ? Stage::Dsp : Stage::Cpu, dsp ? "Loading dsp code" : "Loading cpu code");
  if (observer_.progress) observer_.progress(size, size);
  for (size_t i = 0; i < image.lines.size(); ++i) {
    const std::string what = "Line " + std::to_string(i + 1) + " of the " + (dsp ? "DSP" : "CPU") + " code";
    if (!Step(image.lines[i].text, 20, what, dsp ? "failed to load T file" : "failed to load S file", message)) {
      return false;
    }
    // The size must be that of the checked image, or this unsigned subtraction could wrap. With
    // 135-byte lines (T, 132 digits, CR, LF), a 14580-byte image reports 14445 after its first
    // line.
    if (observer_.progress) observer_.progress(size - image.lines[i].endOffset, size);
  }
  return true;
}

UpdateOutcome FirmwareUpdater::RunUpdate(std::string_view dspImage, std::string_view cpuImage) {
  UpdateOutcome out;
  const ImageCheck dsp = CheckImage(ImageKind::Dsp, dspImage);
  if (!dsp.ok) {
    out.message = dsp.message;
    return out;
  }
  // Checked before the DSP code goes out, so a fault in the CPU image cannot interrupt an update
  // halfway.
  const ImageCheck cpu = CheckImage(ImageKind::Cpu, cpuImage);
  if (!cpu.ok) {
    out.message = cpu.message;
    return out;
  }
  out.sentSomething = true;
  auto command = [&](const char* text, uint32_t interval, uint32_t pauseAfter) {
    const std::string line = std::string(text) + "\r";
    if (!Step(line, interval, std::string("Command ") + text, kCommandFailure, out.message)) return false;
    // A pause of 0 is skipped. Step has already filled the message when a command fails, so only a
    // stop during the pause needs its own text.
    if (pauseAfter && !Pause(pauseAfter)) {
      out.message = std::string(kCommandFailure) + "\n\nThe update was stopped.";
      return false;
    }
    return true;
  };
  if (!command("CFF", 20, 150)) return out;
  if (!LoadImageLines(ImageKind::Dsp, dsp, dspImage.size(), out.message)) return out;
  // The || chain stops at the first failure, so later commands are not sent and the message still
  // names the one that failed.
  if (!command("CFE00", 50, 150) || !command("CFW00", 50, 150) || !command("CFF", 50, 0)) return out;
  if (!LoadImageLines(ImageKind::Cpu, cpu, cpuImage.size(), out.message)) return out;
  if (!Pause(50)) {
    out.message = std::string(kCommandFailure) + "\n\nThe update was stopped.";
    return out;
  }
  // The restart command goes with its terminating NUL and is not answered.
  static constexpr char kRestart[] = "CFP07\r";
  // sizeof counts the NUL, so seven bytes go out. SendCommand is called directly because Step
  // would poll for a reply; Ok therefore says only that the transfer succeeded, not that the
  // camera restarted.
  lastUsbStatus_ = comm_.SendCommand(kRestart, sizeof kRestart);
  if (lastUsbStatus_ != platform::ChannelStatus::Ok) {
    out.message = std::string(kCommandFailure) + "\n\nCommand CFP07: the USB transfer failed (" +
                  platform::ChannelStatusText(lastUsbStatus_) + ").";
    return out;
  }
  out.ok = true;
  out.message = kCompletionText;
  return out;
}

}  // namespace zenfro

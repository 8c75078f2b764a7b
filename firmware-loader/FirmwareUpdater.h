#pragma once
// The loader's conversation with the camera: the version query and the
// UPDATE sequence.  It runs on a worker thread; every pause and poll interval
// runs on the process clock and ends early when Stop() is called.
//
// Sequence of an update (poll interval, pause after the reply):
//   CFF (20 ms, 150 ms), each T line (20 ms), CFE00 (50 ms, 150 ms),
//   CFW00 (50 ms, 150 ms), CFF (50 ms), each S-record (20 ms), pause 50 ms,
//   CFP07 with its NUL, not awaited (restarts the camera).
// A command waits for its reply for up to 101 polls.  No reply, an error reply
// ("#E..."), or a USB failure stops the sequence at once: the restart is not
// sent and the outcome names the step and the line.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "firmware-loader/FirmwareImage.h"
#include "firmware-loader/QV_USB_Comm.h"

namespace zenfro {

inline constexpr const char* kNoVersion = "NONE";
inline constexpr const char* kCompletionText =
    "If the cpu code is correctly loaded the LED on the control unit should be blinking."
    "You will need to restart the Scan Back.";

constexpr int kReplyPolls = 101;

// The version text of an "MV" reply: "MV" and four hexadecimal digits give the
// number / 100 as "%.2f\n" ("MV01F9" -> "5.05\n"); any other reply "NONE".
std::string ParseFirmwareVersion(std::string_view reply);

struct UpdateOutcome {
  bool ok = false;
  bool sentSomething = false;  // false when the images were refused
  std::string message;         // completion or failure text for the user
};

class FirmwareUpdater {
 public:
  enum class Wait { Reply, ErrorReply, NoReply, UsbError, Stopped };
  enum class Stage { Dsp, Cpu };

  struct Observer {
    // The status text of the stage ("Loading dsp code", "Loading cpu code").
    std::function<void(Stage, const std::string& text)> stage;
    // After each line: bytes of the image still to send, and its size.
    std::function<void(size_t remaining, size_t size)> progress;
  };

  explicit FirmwareUpdater(QV_USB_Comm& comm, Observer observer = {});

  // Sends the text and polls for its reply every intervalMs, up to 101 times.
  // A reply is kept (up to its first NUL) as the last reply text.
  Wait SendAndWait(std::string_view text, uint32_t intervalMs);
  // "MV": the version text, or "NONE".
  std::string ReadFirmwareVersion();
  // Checks both images, then runs the whole sequence.
  UpdateOutcome RunUpdate(std::string_view dspImage, std::string_view cpuImage);

  // Ends a running wait or sequence as soon as possible (from any thread).
  void Stop();
  bool Stopped() const { return stop_.load(); }

  const std::string& LastReply() const { return lastReply_; }
  platform::ChannelStatus LastUsbStatus() const { return lastUsbStatus_; }

 private:
  bool Pause(uint32_t ms);
  // Sends one line or command and turns a failure into the user's text.
  bool Step(std::string_view text, uint32_t intervalMs, const std::string& what, const char* failureTitle,
            std::string& message);
  bool LoadImageLines(ImageKind kind, const ImageCheck& image, size_t size, std::string& message);

  QV_USB_Comm& comm_;
  Observer observer_;
  std::string lastReply_;
  platform::ChannelStatus lastUsbStatus_ = platform::ChannelStatus::Ok;
  std::atomic<bool> stop_{false};
  std::mutex stopMutex_;
  std::condition_variable stopCv_;
};

}  // namespace zenfro

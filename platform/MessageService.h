#pragma once
// Modal message boxes, callable from any thread.  The program's service hands
// them to the GUI thread: a message with only an OK button is queued and the
// caller goes on (dropped while a box of the same text is still open); a
// question blocks the caller until it is answered.  Tests install a recording
// service with scripted answers, which records every call.

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The message of a task the system has no memory for (no thread can be had
// for it either); the camera layer shows it for its own lack of memory.
inline constexpr const char* kOutOfMemoryText =
    "Insufficient memory available to perform that task.  Try quitting other applications.";

class MessageService {
 public:
  virtual ~MessageService() = default;
  // OK-only message box.
  virtual void ShowMessage(const std::string& text) = 0;
  // OK and Cancel; true on OK.
  virtual bool Confirm(const std::string& text) = 0;
};

// The process message service; without one installed messages go to stderr
// and questions are answered with Cancel.
MessageService& Messages();
void SetMessageService(MessageService* service);

// Records every text and answers questions from a script (Cancel when the
// script is empty).
class RecordingMessageService final : public MessageService {
 public:
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;

  void ScriptAnswer(bool ok);
  std::vector<std::string> Texts();
  std::vector<std::string> Questions();
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  std::vector<std::string> questions_;
  std::deque<bool> answers_;
};

// Installs a service for a scope (tests).
class ScopedMessageService {
 public:
  explicit ScopedMessageService(MessageService* service) { SetMessageService(service); }
  ~ScopedMessageService() { SetMessageService(nullptr); }
  ScopedMessageService(const ScopedMessageService&) = delete;
  ScopedMessageService& operator=(const ScopedMessageService&) = delete;
};

}  // namespace platform

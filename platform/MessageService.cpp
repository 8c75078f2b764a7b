/*
 * Keeps the process-wide message service pointer and two services: one prints to stderr and
 * answers questions with Cancel, the other records its calls and answers from a queue. Messages()
 * falls back to the first while none is installed. One mutex guards the recorder's three lists.
 */
#include "platform/MessageService.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
class ConsoleMessageService final : public MessageService {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool Confirm(const std::string& text) override {
    std::fprintf(stderr, "%s [Cancel]\n", text.c_str());
    return false;
  }
};

ConsoleMessageService& Console() {
  static ConsoleMessageService service;
  return service;
}

std::atomic<MessageService*> gService{nullptr};
}  // namespace

MessageService& Messages() {
  MessageService* s = gService.load(std::memory_order_acquire);
  return s ? *s : Console();
}

// The pointer is only stored, never deleted, so the caller keeps the service alive while it is
// installed.
void SetMessageService(MessageService* service) { gService.store(service, std::memory_order_release); }

void RecordingMessageService::ShowMessage(const std::string& text) {
  std::lock_guard lk(mutex_);
  texts_.push_back(text);
}

bool RecordingMessageService::Confirm(const std::string& text) {
  std::lock_guard lk(mutex_);
  questions_.push_back(text);
  // The question is already recorded by now. Answers go in scripted order: after true and false, a
  // third question gets Cancel.
  if (answers_.empty()) return false;
  bool ok = answers_.front();
  answers_.pop_front();
  return ok;
}

void RecordingMessageService::ScriptAnswer(bool ok) {
  std::lock_guard lk(mutex_);
  answers_.push_back(ok);
}

std::vector<std::string> RecordingMessageService::Texts() {
  std::lock_guard lk(mutex_);
  return texts_;
}

std::vector<std::string> RecordingMessageService::Questions() {
  std::lock_guard lk(mutex_);
  return questions_;
}

void RecordingMessageService::Clear() {
  std::lock_guard lk(mutex_);
  texts_.clear();
  questions_.clear();
  answers_.clear();
}

}  // namespace platform

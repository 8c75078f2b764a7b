#pragma once
// The program's message service: modal message boxes for any thread.
//
//   platform::QtMessageService messages;
//   platform::SetMessageService(&messages);      // at start-up, on the GUI thread
//   platform::Messages().ShowMessage("text");     // from anywhere
//
// From a worker, an OK-only message is posted to the GUI thread and the caller
// goes on; a question (Confirm) blocks the caller until the user has answered.
// On the GUI thread both are shown at once, modally.  No widget is ever made
// or touched off the GUI thread.  When the GUI dispatcher is shut down the
// texts go to stderr and questions are answered with Cancel.
//
// Rule: a worker that may ask a question waits for the GUI thread, so the GUI
// thread must never join it with a plain join (platform::JoinFromGui answers
// the question while it waits).

#include <functional>
#include <string>

#include "platform/MessageService.h"

class QMessageBox;

namespace platform {

class QtMessageService final : public MessageService {
 public:
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;

  // Called on the GUI thread with every box just before it is shown (for
  // tests, which schedule a click on one of its buttons).  Set it on the GUI
  // thread before workers use the service.
  using BoxHook = std::function<void(QMessageBox& box)>;
  void SetBoxHook(BoxHook hook) { hook_ = std::move(hook); }

 private:
  BoxHook hook_;
};

}  // namespace platform

#pragma once
// The program's message service: modal message boxes for any thread.
//
//   platform::QtMessageService messages;
//   platform::SetMessageService(&messages);      // at start-up, on the GUI thread
//   platform::Messages().ShowMessage("text");     // from anywhere
//
// From a worker, an OK-only message is posted to the GUI thread and the caller
// goes on; its box opens from the GUI thread's event loop, never inside a
// join of the GUI thread (platform::JoinFromGui runs the calls handed over,
// and whatever was joining would wait for the box).  A question (Confirm)
// blocks the caller until the user has answered.  On the GUI thread both are
// shown at once, modally.  No widget is ever made or touched off the GUI
// thread.  When the GUI dispatcher is shut down the texts go to stderr and
// questions are answered with Cancel.
//
// One box per fault: an OK-only message whose text is already on screen, or
// on its way there from a worker, is not shown again until that box has been
// closed, so a burst of the same failure (every command of a sequence
// refused, a move and the park after it) gives the user one box to close.
// The call returns at once; a different text gets a box of its own.
// Questions are always asked.
//
// Rule: a worker that may ask a question waits for the GUI thread, so the GUI
// thread must never join it with a plain join (platform::JoinFromGui answers
// the question while it waits).

#include <functional>
#include <memory>
#include <string>

#include "platform/MessageService.h"

class QMessageBox;

namespace platform {

class QtMessageService final : public MessageService {
 public:
  QtMessageService();
  ~QtMessageService() override;

  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;

  // Called on the GUI thread with every box just before it is shown (for
  // tests, which schedule a click on one of its buttons).  Set it on the GUI
  // thread before workers use the service.
  using BoxHook = std::function<void(QMessageBox& box)>;
  void SetBoxHook(BoxHook hook) { hook_ = std::move(hook); }

  // The OK-only texts on screen or on their way there (any thread).
  class OpenTexts;

 private:
  BoxHook hook_;
  // Shared with the calls on their way, which may outlive the service at
  // shutdown.
  std::shared_ptr<OpenTexts> open_;
};

}  // namespace platform

#pragma once
// Message boxes of the loader: modal Qt boxes with the caption "Zenfro".  On
// the GUI thread a message blocks until OK is pressed; from another thread it
// is handed to the GUI thread (a message is queued, a question waits).

#include "platform/MessageService.h"

namespace zenfro {

class ZenfroMessageBox final : public platform::MessageService {
 public:
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text) override;
};

}  // namespace zenfro

/*
 * Asks for the message service anew on each call, so a replaced one takes effect; pairs join
 * without separator.
 */
#include "app/shell/MessageBoxes.h"

#include "platform/MessageService.h"

bool ConfirmBox(const std::string& text) { return platform::Messages().Confirm(text); }
void ShowMessageText(const std::string& text) { platform::Messages().ShowMessage(text); }
void ShowMessageTextPair(const std::string& first, const std::string& second) {
  platform::Messages().ShowMessage(first + second);
}

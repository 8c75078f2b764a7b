#pragma once
// Modal message boxes for every part of the program, from any thread; they go
// through the process message service (platform/MessageService.h).

#include <string>

// OK and Cancel; true when OK was chosen.  A worker waits for the answer.
bool ConfirmBox(const std::string& text);
// OK only.  A worker goes on at once.
void ShowMessageText(const std::string& text);
// The two texts joined, OK only.
void ShowMessageTextPair(const std::string& first, const std::string& second);

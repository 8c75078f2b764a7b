#pragma once
// The name prompt of a new named setting ("Enter setting name:", handed
// "Untitled"; PromptSettingName, app/dialogs/NamePrompt.h).  nullopt: cancelled.
// Tests answer it through the hook.  GUI thread.

#include <functional>
#include <optional>
#include <string>

using SettingNamePrompt = std::function<std::optional<std::string>()>;
SettingNamePrompt& SettingNamePromptHook();
std::optional<std::string> AskSettingName();

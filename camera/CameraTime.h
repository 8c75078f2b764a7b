#pragma once
// Camera time and key helpers.  Camera time stamps are unsigned seconds since
// 1904-01-01 00:00; they are shown in local time.

#include <cstdint>
#include <string>

// Seconds between 1904-01-01 and 1970-01-01.
inline constexpr uint32_t kCameraEpochOffset = 2082844800u;

// True when the key (platform::KeyCode) is down at the moment of the call;
// false when no key state is installed.
bool IsKeyDown(int key);

// The low 16 bits of low as the low half and of high as the high half.
int32_t MakeLong(int32_t low, int32_t high);

// The local time of day on a 12-hour clock: "%2d:%2.2d:%2.2d %s" with "AM" or
// "PM" (e.g. " 2:05:09 PM"; the hour after midnight shows as 0).
void FormatCameraTime(std::string& out, uint32_t timeStamp);
std::string FormatCameraTime(uint32_t timeStamp);
// The local date: "%3s %3s %2s, %4s" (e.g. "Fri Dec  4, 2026").
void FormatCameraDate(std::string& out, uint32_t timeStamp);
std::string FormatCameraDate(uint32_t timeStamp);

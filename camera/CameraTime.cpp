/*
 * Turns camera time stamps into local time and date text through one shared conversion, beside
 * small helpers for key state and packing. The forms returning a string wrap those writing to out,
 * which ends up empty when the conversion fails.
 */
#include "camera/CameraTime.h"

#include <cstdio>
#include <ctime>

#include "platform/Keys.h"

bool IsKeyDown(int key) {
  platform::KeyState* keys = platform::GetKeyState();
  return keys ? keys->IsKeyDown(key) : false;
}

int32_t MakeLong(int32_t low, int32_t high) {
  // Masking keeps a negative low from spilling sign bits into the high half: low -1 with high 2
  // gives 0x0002FFFF.
  const uint32_t packed = (static_cast<uint32_t>(low) & 0xFFFFu) | ((static_cast<uint32_t>(high) & 0xFFFFu) << 16);
  return static_cast<int32_t>(packed);
}

namespace {
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Local broken-down time of a camera time stamp; false when it has none.
bool LocalTimeOf(uint32_t timeStamp, std::tm& tm) {
  // Stamps before 1970 have no calendar text; they are shown from 1970 on.
  const std::time_t t = timeStamp >= kCameraEpochOffset ? static_cast<std::time_t>(timeStamp - kCameraEpochOffset) : 0;
  // localtime_r fills the caller's own tm, so threads formatting at once share no result buffer.
  return localtime_r(&t, &tm) != nullptr;
}
}  // namespace

void FormatCameraTime(std::string& out, uint32_t timeStamp) {
  std::tm tm{};
  if (!LocalTimeOf(timeStamp, tm)) {
    out.clear();
    return;
  }
  int hour = tm.tm_hour;
  const char* half = "AM";
  // Only hours past 12 are reduced: 12 stays 12 PM and 13 becomes 1 PM.
  if (hour >= 12) {
    half = "PM";
    if (hour > 12) hour -= 12;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%2d:%2.2d:%2.2d %s", hour, tm.tm_min, tm.tm_sec, half);
  out = text;
}

std::string FormatCameraTime(uint32_t timeStamp) {
  std::string out;
  FormatCameraTime(out, timeStamp);
  return out;
}

void FormatCameraDate(std::string& out, uint32_t timeStamp) {
  std::tm tm{};
  // Weekday and month index the name tables below, so both are range-checked first.
  if (!LocalTimeOf(timeStamp, tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) {
    out.clear();
    return;
  }
  char day[8], year[16];
  std::snprintf(day, sizeof day, "%d", tm.tm_mday);
  // tm_year counts from 1900, so 126 gives 2026.
  std::snprintf(year, sizeof year, "%d", tm.tm_year + 1900);
  char text[48];
  std::snprintf(text, sizeof text, "%3s %3s %2s, %4s", kWeekdays[tm.tm_wday], kMonths[tm.tm_mon], day, year);
  out = text;
}

std::string FormatCameraDate(uint32_t timeStamp) {
  std::string out;
  FormatCameraDate(out, timeStamp);
  return out;
}

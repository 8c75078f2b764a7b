// Camera time stamps as time and date texts, the 32-bit packing helper and
// the key-state test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "camera/CameraTime.h"
#include "platform/Keys.h"

namespace {

// Pins the process to UTC so the expected texts don't depend on the machine's zone, then puts the
// environment back for later tests.
class CameraTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer getenv returned.
    if (tz) saved_ = tz;
    // Kept apart from saved_ so that an unset TZ is unset again, not left as an empty string.
    hadTz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(CameraTimeTest, TimeAndDateTexts) {
  struct Case {
    uint32_t stamp;
    const char* time;
    const char* date;
  } cases[] = {
      {3880094400u, "12:00:00 PM", "Mon Dec 14, 2026"},  // noon
      {3880053000u, " 0:30:00 AM", "Mon Dec 14, 2026"},  // the hour after midnight shows as 0
      {3880101909u, " 2:05:09 PM", "Mon Dec 14, 2026"},
      {3879273599u, "11:59:59 PM", "Fri Dec  4, 2026"},  // day below 10 padded with a blank
      {3850117141u, "12:59:01 PM", "Thu Jan  1, 2026"},
      {kCameraEpochOffset, " 0:00:00 AM", "Thu Jan  1, 1970"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    // Stale text shows that the formatter replaces the string, not appends to it.
    std::string text = "old";
    FormatCameraTime(text, c.stamp);
    EXPECT_EQ(text, c.time);
    FormatCameraDate(text, c.stamp);
    EXPECT_EQ(text, c.date);
  }
}

TEST(MakeLongTest, PacksTheLowHalves) {
  // The first argument gives the low half: 0x2345 below 0xBCDE.
  EXPECT_EQ(static_cast<uint32_t>(MakeLong(0x12345, 0xABCDE)), 0xBCDE2345u);
  // The sign of -1 must not spread into the high half.
  EXPECT_EQ(MakeLong(-1, 0), 0x0000FFFF);
  EXPECT_EQ(static_cast<uint32_t>(MakeLong(0, -1)), 0xFFFF0000u);
}

TEST(IsKeyDownTest, AsksTheKeyState) {
  platform::SetKeyState(nullptr);
  EXPECT_FALSE(IsKeyDown(platform::kKeyAlt));
  platform::FakeKeyState keys;
  platform::SetKeyState(&keys);
  keys.Press(platform::kKeyAlt);
  EXPECT_TRUE(IsKeyDown(platform::kKeyAlt));
  EXPECT_FALSE(IsKeyDown(platform::kKeyShift));
  keys.Release(platform::kKeyAlt);
  EXPECT_FALSE(IsKeyDown(platform::kKeyAlt));
  // Drops the pointer to the local keys before it goes out of scope.
  platform::SetKeyState(nullptr);
}

}  // namespace

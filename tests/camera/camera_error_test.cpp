// The process-wide camera error state and its messages.

#include <gtest/gtest.h>

#include "camera/CameraError.h"
#include "tests/support/CameraSeamFakes.h"
#include "platform/MessageService.h"

namespace {

// Runs each test against an error state that outlives the fixture object, so BeginCameraRun is
// called on both sides to keep one test's error from reaching the next. Shown messages land in the
// recorder instead of a dialog. The recorder is declared before the scope that points to it, so it
// is destroyed after it.
class CameraErrorTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scoped{&messages};
};

TEST_F(CameraErrorTest, EachSetterRecordsItsKindAndShowsItsText) {
  struct Case {
    const char* name;
    void (*set)();
    CameraErrorKind kind;
    const char* shown;  // nullptr = nothing
  } cases[] = {
      {"camera code", [] { SetCameraReportedError(0x22); }, CameraErrorKind::CameraCode,
       "Camera Reported Error: Not Ready"},
      {"code 0", [] { SetCameraReportedError(0); }, CameraErrorKind::CameraCode, "Camera Reported Error: No Error"},
      {"conversion", [] { SetCameraReportedError(1); }, CameraErrorKind::CameraCode,
       "Camera Reported Error: Conversion Error"},
      {"value", [] { SetCameraReportedError(2); }, CameraErrorKind::CameraCode, "Camera Reported Error: Value Error"},
      {"negative transport number", [] { SetTransportError(-1); }, CameraErrorKind::TransportNumber,
       "Camera Reported Error: -1"},
      {"unexpected reply", [] { SetUnexpectedReply(); }, CameraErrorKind::UnexpectedReply, nullptr},
      {"out of memory", [] { ReportOutOfMemory(); }, CameraErrorKind::OutOfMemory,
       "Insufficient memory available to perform that task.  Try quitting other applications."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both resets keep the rows independent: a leftover kind could satisfy the checks below, and a
    // leftover message would lengthen the compared list.
    ClearCameraError();
    messages.Clear();
    c.set();
    EXPECT_EQ(GetCameraErrorKind(), c.kind);
    // This holds for the code 0 row too, so having an error depends on the recorded kind and not
    // on a nonzero code.
    EXPECT_TRUE(HasCameraError());
    // A null text becomes an empty list, so one comparison checks both the wording and the number
    // of messages.
    const auto expected = c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{};
    EXPECT_EQ(messages.Texts(), expected);
    // ShowCameraError repeats the message of the current kind.
    messages.Clear();
    ShowCameraError();
    EXPECT_EQ(messages.Texts(), expected);
  }
  ClearCameraError();
  EXPECT_FALSE(HasCameraError());
  EXPECT_EQ(GetCameraErrorCode(), 0);
}

TEST_F(CameraErrorTest, SameCodeTwiceShowsOnceUntilCleared) {
  SetCameraReportedError(0x11);
  SetCameraReportedError(0x11);
  EXPECT_EQ(messages.Texts().size(), 1u);
  ClearCameraError();
  SetCameraReportedError(0x11);
  // The recorder was not emptied, so 2 is the first message plus the one allowed again by the
  // clear.
  EXPECT_EQ(messages.Texts().size(), 2u);
}

TEST_F(CameraErrorTest, MessagesWaitForTheEndOfTheExchange) {
  {
    CameraMessageDeferral outer;
    {
      // Deferrals nest. The end of the inner one must not release the 0x33 message, because the
      // outer one is still open.
      CameraMessageDeferral inner;
      SetCameraReportedError(0x33);
    }
    ReportOutOfMemory();
    EXPECT_TRUE(messages.Texts().empty());
  }
  // The end of the outer scope releases both messages in the order they were reported.
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Camera Reported Error: The camera disk is full",
                                                        "Insufficient memory available to perform that task.  Try "
                                                        "quitting other applications."}));
}

TEST_F(CameraErrorTest, NotRespondingGoesToTheStatusText) {
  ReportCameraNotResponding();  // no host: nothing happens
  std::vector<std::string> posted;
  testsupport::FakeCameraHost host;
  host.postStatusText = [&](const std::string& text) { posted.push_back(text); };
  ReportCameraNotResponding();
  EXPECT_EQ(posted, std::vector<std::string>{"Camera not responding"});
  EXPECT_TRUE(messages.Texts().empty());
  // This report uses the host's status text alone, leaving the message list and the error state
  // untouched.
  EXPECT_FALSE(HasCameraError());
}

}  // namespace

// A dialog's camera work on the program's GUI dispatcher: a piece whose
// continuation asks for the next one while a call asking for one more is
// already queued (the join of the piece before runs it), and a piece for
// which no thread can be had.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <atomic>
#include <string>
#include <vector>

#include "app/commands/CameraWork.h"
#include "camera/CameraError.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"

namespace {

using testsupport::PumpUntil;

class CameraWorkTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::StartGuiDispatcher(); }
  void TearDown() override { QCoreApplication::processEvents(); }
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

// The first piece's continuation starts the second; a call queued just
// before asks for a third.  The join of the first piece's thread runs that
// call: one of the two starts, the other is refused and says so, and the
// one that started does its work.  (Both starting ended the program.)
TEST_F(CameraWorkTest, APieceAskedForWhileTheNextStartsIsToldAndOneRuns) {
  CameraWork work;
  std::atomic<int> worked{0};
  std::vector<std::string> asked;  // GUI thread
  ASSERT_TRUE(work.Run([] {},
                       [&] {
                         platform::PostToGui(
                             [&] { asked.push_back(work.Run([&] { ++worked; }) ? "third started" : "third refused"); });
                         asked.push_back(work.Run([&] { ++worked; }) ? "second started" : "second refused");
                       }));
  ASSERT_TRUE(PumpUntil([&] { return asked.size() == 2 && worked.load() == 1 && !work.IsBusy(); }));
  const bool secondRan = asked == std::vector<std::string>{"second started", "third refused"};
  const bool thirdRan = asked == std::vector<std::string>{"third started", "second refused"};
  EXPECT_TRUE(secondRan || thirdRan) << asked[0] << ", " << asked[1];
  EXPECT_TRUE(messages.Texts().empty());
  // The work goes on as ever.
  ASSERT_TRUE(work.Run([&] { ++worked; }));
  ASSERT_TRUE(PumpUntil([&] { return worked.load() == 2 && !work.IsBusy(); }));
}

// No thread for the piece: Run answers false with the message, nothing is
// left busy, and the next piece runs once threads can be had again.
TEST_F(CameraWorkTest, APieceWithNoThreadIsRefusedWithTheMessage) {
  CameraWork work;
  std::atomic<int> worked{0};
  bool continued = false;
  {
    testsupport::QtNoNewThreads none;
    ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
    EXPECT_FALSE(work.Run([&] { ++worked; }, [&] { continued = true; }));
  }
  EXPECT_FALSE(work.IsBusy());
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kOutOfMemoryText});
  ASSERT_TRUE(work.Run([&] { ++worked; }, [&] { continued = true; }));
  ASSERT_TRUE(PumpUntil([&] { return continued; }));
  EXPECT_EQ(worked.load(), 1);
}

}  // namespace

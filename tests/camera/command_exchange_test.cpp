// The command exchange of the camera object: reply classification, error
// kinds and messages, time-outs, polling, the camera lock between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/CameraSeamFakes.h"
#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "tests/support/HoldableClock.h"
#include "tests/support/ManualClock.h"
#include "tests/support/Wait.h"
#include "platform/MessageService.h"
#include "tests/support/FakeTransport.h"

using testsupport::FakeReply;
using testsupport::FakeTransport;

namespace {

// Exposes the camera lock so tests can see whether it is held.
class ProbeCamera : public QVCamera {
 public:
  using QVCamera::QVCamera;
  bool LockHeldHere() const { return cameraLock_.IsHeldByCurrentThread(); }
};

// Records messages and whether the calling thread held the camera lock.
class LockCheckingMessages final : public platform::MessageService {
 public:
  void ShowMessage(const std::string& text) override {
    std::lock_guard lk(mutex);
    texts.push_back(text);
    if (camera && camera->LockHeldHere()) shownUnderLock = true;
  }
  bool Confirm(const std::string&) override { return false; }
  std::vector<std::string> Texts() {
    std::lock_guard lk(mutex);
    return texts;
  }
  void Clear() {
    std::lock_guard lk(mutex);
    texts.clear();
  }
  std::mutex mutex;
  std::vector<std::string> texts;
  ProbeCamera* camera = nullptr;
  bool shownUnderLock = false;
};

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override { Build(kTransportUsb); }
  void TearDown() override {
    camera.reset();
    BeginCameraRun();
  }

  void Build(int kind) {
    camera.reset();
    BeginCameraRun();
    auto transport = std::make_unique<FakeTransport>();
    fake = transport.get();
    fake->Respond("MM", {"MM00000006\r"});
    fake->Respond("MV", {"MV01F9\r"});
    fake->Respond("CMX", {"#OK\r"});
    camera = std::make_unique<ProbeCamera>(std::move(transport), kind);
    messages.camera = camera.get();
    messages.Clear();
    fake->ClearLog();
  }

  // Slow enough that a busy machine's scheduling delays stay well inside the
  // margins of the time bounds below.
  platform::ScaledClock clock{10.0};
  platform::ScopedClock scopedClock{&clock};
  LockCheckingMessages messages;
  platform::ScopedMessageService scopedMessages{&messages};
  FakeTransport* fake = nullptr;
  std::unique_ptr<ProbeCamera> camera;
};

struct ReplyCase {
  const char* name;
  std::string reply;
  const char* prefix;
  bool pano;
  bool ok;
  CameraErrorKind kind;
  int16_t lastCameraError;
  const char* message;  // nullptr = none
  std::string text;     // reply text afterwards
};

TEST_F(ExchangeTest, RepliesAreClassified) {
  const std::string longReply(1024, 'A');
  const ReplyCase cases[] = {
      {"busy", "#E11\r", "", false, false, CameraErrorKind::CameraCode, 0x11, "Camera Reported Error: Busy", ""},
      {"unknown code", "#E7F\r", "", false, false, CameraErrorKind::CameraCode, 0x7F,
       "Camera Reported Error: Unknown Error", ""},
      {"disk full", "#E33\r", "#OK", false, false, CameraErrorKind::CameraCode, 0x33,
       "Camera Reported Error: The camera disk is full", ""},
      {"no digits", "#E\r", "", false, false, CameraErrorKind::CameraCode, -1, "Camera Reported Error: Unknown Error",
       ""},
      {"too many digits", "#E10011\r", "", false, false, CameraErrorKind::CameraCode, -1,
       "Camera Reported Error: Unknown Error", ""},
      {"math error", "#E03\r", "", false, false, CameraErrorKind::CameraCode, 3, "Camera Reported Error: Math Error",
       ""},
      {"math error in rotating panorama", "#E03\r", "", true, false, CameraErrorKind::None, 3,
       kLineTimeTooShortText, ""},
      {"other error in rotating panorama", "#E22\r", "", true, false, CameraErrorKind::CameraCode, 0x22,
       "Camera Reported Error: Not Ready", ""},
      {"prefix matches", "MM00000003\r", "MM", false, true, CameraErrorKind::None, 0, nullptr, "MM00000003"},
      {"prefix mismatch keeps text", "#OK\r", "MM", false, false, CameraErrorKind::UnexpectedReply, 0, nullptr,
       "#OK"},
      {"reply shorter than prefix", "M\r", "MM", false, false, CameraErrorKind::UnexpectedReply, 0, nullptr, "M"},
      {"prefix is case-sensitive", "mm6\r", "MM", false, false, CameraErrorKind::UnexpectedReply, 0, nullptr, "mm6"},
      {"empty reply passes any prefix", "\r", "#S", false, true, CameraErrorKind::None, 0, nullptr, ""},
      {"cut at NUL", std::string("#S10\0 junk\r", 11), "#S", false, true, CameraErrorKind::None, 0, nullptr, "#S10"},
      {"1024 characters without CR taken whole", longReply, "AA", false, true, CameraErrorKind::None, 0, nullptr,
       longReply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FakeTurntable turntable;
    turntable.mode = c.pano ? 1 : 0;
    messages.Clear();
    fake->RespondOnce("Q", {c.reply});
    CameraReply reply;
    EXPECT_EQ(camera->SendCommand("Q\r", c.prefix, 60, &reply), c.ok);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(GetCameraErrorKind(), c.kind);
    EXPECT_EQ(reply.error, c.kind);
    EXPECT_EQ(HasCameraError(), c.kind != CameraErrorKind::None);
    EXPECT_EQ(camera->GetLastCameraError(), c.lastCameraError);
    EXPECT_EQ(reply.lastCameraError, c.lastCameraError);
    if (c.kind == CameraErrorKind::CameraCode) {
      EXPECT_EQ(GetCameraErrorCode(), c.lastCameraError);
    }
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(camera->ReplyText(), c.text);
    EXPECT_EQ(camera->SharedReplyText(), c.text);
    // The raw bytes stay beside the cut text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.raw.data()), reply.rawLength), c.reply);
    const auto texts = messages.Texts();
    if (c.message) {
      EXPECT_EQ(texts, std::vector<std::string>{c.message});
    } else {
      EXPECT_TRUE(texts.empty());
    }
  }
  EXPECT_FALSE(messages.shownUnderLock);
}

TEST_F(ExchangeTest, TransportFailures) {
  // The reply fetch fails: kind 3 with the transport's number.
  fake->RespondOnce("Q", {.bytes = "#OK\r", .readResult = EIO});
  CameraReply reply;
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60, &reply));
  EXPECT_EQ(reply.error, CameraErrorKind::TransportNumber);
  EXPECT_EQ(GetCameraTransportNumber(), EIO);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera Reported Error: " + std::to_string(EIO)});

  // The send is refused: kind 3 with the number 3.
  messages.Clear();
  fake->ClearLog();
  fake->SetSendResult(EIO);
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60, &reply));
  EXPECT_EQ(reply.transportNumber, 3);
  EXPECT_EQ(GetCameraTransportNumber(), 3);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera Reported Error: 3"});
  EXPECT_TRUE(fake->PollTimes().empty());
  EXPECT_FALSE(messages.shownUnderLock);
}

TEST_F(ExchangeTest, CommandsGoByTheirFullLength) {
  // Header records hold CR and other control bytes inside the text.
  const std::string record("H00ab\rcd\0ef\r", 12);
  fake->Respond("H00", {"#OK\r"});
  EXPECT_TRUE(camera->SendCommand(record, "", 60));
  EXPECT_EQ(fake->Commands(), std::vector<std::string>{record});

  // 255 bytes go out; 256 are refused before they reach the wire.
  fake->ClearLog();
  EXPECT_TRUE(camera->SendCommand(std::string(255, 'H'), "", 0));
  EXPECT_FALSE(camera->SendCommand(std::string(256, 'H'), "", 0));
  EXPECT_EQ(fake->Commands().size(), 1u);
  EXPECT_EQ(GetCameraErrorKind(), CameraErrorKind::TransportNumber);
}

TEST_F(ExchangeTest, ZeroTicksReturnsAtOnceWithoutReading) {
  testsupport::ManualClock clock;  // time moves only as the exchange waits
  platform::ScopedClock onManual{&clock};
  fake->Respond("Q", {"#OK\r"});
  const uint64_t start = clock.NowMs();
  CameraReply reply;
  EXPECT_TRUE(camera->SendCommand("Q\r", "MM", 0, &reply));
  EXPECT_TRUE(reply.text.empty());
  EXPECT_TRUE(fake->PollTimes().empty());
  EXPECT_LT(clock.NowMs() - start, 500u);  // far short of the 60-tick default
}

TEST_F(ExchangeTest, TimeoutWaitsSixtyTicksAndShowsOnce) {
  testsupport::ManualClock clock;  // time moves only as the exchange waits
  platform::ScopedClock onManual{&clock};
  // No rule for "Q": the camera never answers.
  const uint64_t start = clock.NowMs();
  CameraReply reply;
  EXPECT_FALSE(camera->SendCommand("Q\r", "", -1, &reply));
  const uint64_t elapsed = clock.NowMs() - start;
  EXPECT_GE(elapsed, 980u);  // 60 ticks, less one tick of rounding
  EXPECT_LT(elapsed, 2000u);
  EXPECT_EQ(reply.error, CameraErrorKind::Timeout);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera timed out"});

  // A second time-out records its kind too, but shows nothing.
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 6, &reply));
  EXPECT_EQ(reply.error, CameraErrorKind::Timeout);
  EXPECT_EQ(GetCameraErrorKind(), CameraErrorKind::Timeout);
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_FALSE(messages.shownUnderLock);
}

// Over USB the reply is polled every 50 ms, over SCSI every 100 ms, the first
// poll one pause after the send: neither faster nor slower.  A silent camera
// is polled for its 60 ticks and no longer.
TEST(CommandPolling, IntervalFollowsTheTransport) {
  for (auto [kind, interval] : {std::pair{kTransportUsb, 50u}, std::pair{kTransportScsi, 100u}}) {
    SCOPED_TRACE(kind);
    // Time moves only as the command layer pauses: the spacing of the polls is
    // exact whatever the machine's load.
    testsupport::ManualClock clock;
    platform::ScopedClock scopedClock(&clock);
    platform::RecordingMessageService messages;
    platform::ScopedMessageService scopedMessages(&messages);
    BeginCameraRun();
    auto transport = std::make_unique<FakeTransport>();
    FakeTransport* fake = transport.get();
    fake->Respond("MM", {"MM00000006\r"});
    fake->Respond("MV", {"MV01F9\r"});
    fake->Respond("CMX", {"#OK\r"});
    QVCamera camera(std::move(transport), kind);
    fake->ClearLog();

    fake->RespondOnce("Q", {.bytes = "#OK\r", .pollsUntilReady = 4});
    EXPECT_TRUE(camera.SendCommand("Q\r", "#OK", 60));
    auto sends = fake->SendTimes();
    auto polls = fake->PollTimes();
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_EQ(polls.size(), 5u);
    EXPECT_EQ(polls[0] - sends[0], interval);
    for (size_t i = 1; i < polls.size(); ++i) EXPECT_EQ(polls[i] - polls[i - 1], interval) << i;

    // No reply: polls at the same spacing until the 60 ticks (1000 ms) are up.
    fake->ClearLog();
    EXPECT_FALSE(camera.SendCommand("Q\r", "#OK", -1));
    sends = fake->SendTimes();
    polls = fake->PollTimes();
    ASSERT_EQ(sends.size(), 1u);
    ASSERT_FALSE(polls.empty());
    for (size_t i = 1; i < polls.size(); ++i) EXPECT_EQ(polls[i] - polls[i - 1], interval) << i;
    const uint64_t waited = polls.back() - sends[0];
    EXPECT_GE(waited, 1000u - 17u);  // 60 ticks, less one tick of rounding
    EXPECT_LT(waited, 1000u + interval);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera timed out"});
    BeginCameraRun();
  }
}

TEST_F(ExchangeTest, NotConnectedFailsSilentlyWithoutSending) {
  fake->SetConnected(false);
  CameraReply reply;
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60, &reply));
  EXPECT_TRUE(reply.notConnected);
  EXPECT_FALSE(HasCameraError());
  EXPECT_TRUE(fake->Commands().empty());
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ExchangeTest, DeviceGoneEndsTheExchangeAndLaterCommandsFailSilently) {
  // Unplugged while the reply is awaited: a clean error at once, no 30 s wait.
  testsupport::ManualClock clock;  // time moves only as the exchange waits
  platform::ScopedClock onManual{&clock};
  fake->RespondOnce("Q", {.bytes = "#OK\r", .unplugOnPoll = true});
  const uint64_t start = clock.NowMs();
  CameraReply reply;
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 1800, &reply));
  EXPECT_LT(clock.NowMs() - start, 5000u);  // far short of the 30 s
  EXPECT_EQ(reply.error, CameraErrorKind::TransportNumber);
  EXPECT_EQ(reply.transportNumber, ENODEV);
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_FALSE(camera->IsConnected());

  messages.Clear();
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60));
  EXPECT_TRUE(messages.Texts().empty());

  // A send that reports the device gone leaves the camera disconnected too.
  Build(kTransportUsb);
  fake->SetSendResult(ENODEV);
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60));
  EXPECT_FALSE(camera->IsConnected());
  messages.Clear();
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60));
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ExchangeTest, WaitForReplyAloneCollectsAFinalReply) {
  fake->Respond("CLS", {.bytes = "#OK\r", .pollsUntilReady = 2});
  EXPECT_TRUE(camera->SendCommand("CLS\r", "", 0));  // the start: no reply awaited
  EXPECT_TRUE(camera->WaitForReply(1800, "#OK"));
  EXPECT_EQ(camera->ReplyText(), "#OK");
}

TEST_F(ExchangeTest, SecondThreadGivesUpOnTheLockAfterOneSecond) {
  // The first thread holds the camera for a reply that comes late (60 polls,
  // 3 s at the least): it stands in its first poll, the lock held, until this
  // thread's wait for the lock has run out on the clock.
  testsupport::HoldableClock clock;
  platform::ScopedClock onHolding{&clock};
  fake->RespondOnce("SLOW", {.bytes = "#OK\r", .pollsUntilReady = 60});
  clock.HoldOthers();
  auto first = std::async(std::launch::async, [&] {
    CameraReply reply;
    bool ok = camera->SendCommand("SLOW\r", "#OK", 3000, &reply);
    return ok && reply.text == "#OK";
  });
  // Wait (in real time, bounded) until the slow command is on the wire.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !fake->Commands().empty() && clock.Standing() == 1; }));
  ASSERT_EQ(fake->Commands().size(), 1u);

  const uint64_t start = clock.NowMs();
  CameraReply reply;
  EXPECT_FALSE(camera->SendCommand("Q\r", "", 60, &reply));
  const uint64_t waited = clock.NowMs() - start;
  EXPECT_TRUE(reply.lockTimedOut);
  EXPECT_GE(waited, 1000u);
  EXPECT_LT(waited, 2500u);
  clock.ReleaseOthers();
  EXPECT_TRUE(first.get());
  EXPECT_EQ(fake->Commands().size(), 1u);  // the second command was never sent
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(ExchangeTest, EachThreadGetsItsOwnReply) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  for (int t = 0; t < kThreads; ++t) fake->Respond("T" + std::to_string(t), {"R" + std::to_string(t) + "\r"});
  std::vector<std::future<int>> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.push_back(std::async(std::launch::async, [this, t] {
      int good = 0;
      const std::string expected = "R" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        CameraReply reply;
        // The lock may be busy for a while under load; only answered
        // exchanges are checked.
        if (camera->SendCommand("T" + std::to_string(t) + "\r", "R", 60, &reply)) {
          if (reply.text == expected && camera->ReplyText() == expected) ++good;
        } else if (!reply.lockTimedOut) {
          return -1;
        } else {
          ++good;
        }
      }
      return good;
    }));
  }
  for (auto& w : workers) EXPECT_EQ(w.get(), kRounds);
}

}  // namespace

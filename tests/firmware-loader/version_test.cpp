// The version query: "MV" polled every 50 ms, read only from "MV" and four
// hexadecimal digits.  The loader waits on the test's thread, on a ManualClock:
// the polls' spacing and a wait that should not be are exact.

#include <gtest/gtest.h>

#include "firmware-loader/FirmwareUpdater.h"
#include "tests/firmware-loader/LoaderTestSupport.h"
#include "tests/support/SimulatedCamera.h"

namespace zenfro {
namespace {

// Checks how a version reply becomes text, first in the parser alone and then through a simulated
// camera and its USB channel. The four digits are one hexadecimal number shown in hundredths: 01F9
// is 505, so "5.05" and a newline, while a reply that does not fit gives "NONE" without one. The
// channel tests set up the camera before the QV_USB_Comm, whose state is settled once it is
// constructed; two of them then judge the traffic from the camera's log.
TEST(ZenfroVersionTest, ParsesOnlyMvAndFourHexDigits) {
  const struct {
    const char* reply;
    const char* text;
  } cases[] = {
      {"MV01F9\r", "5.05\n"}, {"MV01f9", "5.05\n"}, {"MV019E\r\n", "4.14\n"}, {"MV0000", "0.00\n"},
      {"MVFFFF", "655.35\n"},  {"MV", "NONE"},        {"MV01F", "NONE"},      {"MV01F\r", "NONE"},
      {"MV01G9", "NONE"},      {"MV 1F9", "NONE"},    {"#E0033", "NONE"},     {"#OK", "NONE"},
      {"mv01F9", "NONE"},      {"XY01F9", "NONE"},    {"", "NONE"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFirmwareVersion(c.reply), c.text) << c.reply;
}

TEST(ZenfroVersionTest, ReadsTheCameraThroughTheChannel) {
  struct Case {
    const char* name;
    std::optional<sim::Fault> fault;
    const char* text;
  };
  sim::Fault error;
  error.action = sim::FaultAction::Error;
  error.command = "MV";
  error.code = 0x33;
  sim::Fault garbage;
  garbage.action = sim::FaultAction::Garbage;
  garbage.command = "MV";
  // The prefix and the length are right, but x is no hexadecimal digit, so the whole reply is
  // refused.
  garbage.text = "MVx1F9";
  sim::Fault other;
  other.action = sim::FaultAction::Garbage;
  other.command = "MV";
  // A well-formed reply with another number: 0x01A4 is 420, hence 4.20.
  other.text = "MV01A4";
  sim::Fault silence;
  silence.action = sim::FaultAction::NoReply;
  silence.command = "MV";
  const Case cases[] = {{"answer", std::nullopt, "5.05\n"},
                        {"error reply", error, "NONE"},
                        {"garbage", garbage, "NONE"},
                        {"other version", other, "4.20\n"},
                        {"silence", silence, "NONE"}};
  for (const Case& c : cases) {
    testsupport::SimulatedCamera cam({.manualClock = true});
    if (c.fault) cam.Insert().AddFault(*c.fault);
    QV_USB_Comm comm;
    ASSERT_TRUE(comm.IsOpen());
    FirmwareUpdater updater(comm);
    EXPECT_EQ(updater.ReadFirmwareVersion(), c.text) << c.name;

    const auto log = cam.Insert().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().kind, sim::RequestKind::Command);
    // The fourth byte carries the length, as the 255-character text below shows; here it is 3, one
    // more than the letters of "MV".
    EXPECT_EQ(log.front().header, (std::vector<uint8_t>{0x0D, 0, 0, 3, 0, 0, 0, 0})) << c.name;
    EXPECT_EQ(log.front().command, "MV");
    std::vector<uint64_t> polls;
    for (const auto& e : log) {
      if (e.kind == sim::RequestKind::Status) polls.push_back(e.timeMs);
      if (e.kind == sim::RequestKind::Reply) {
        EXPECT_EQ(e.header, (std::vector<uint8_t>{0x0E, 0x01, 0x00, 0x20, 0, 0, 0, 0})) << c.name;
      }
    }
    // Polled every 50 ms; silence gives up after 101 polls.
    ASSERT_FALSE(polls.empty());
    // The first poll must wait too, not follow the command at once; 49 leaves one millisecond of
    // slack.
    EXPECT_GE(polls.front() - log.front().timeMs, 49u) << c.name;
    for (size_t i = 1; i < polls.size(); ++i) EXPECT_GE(polls[i] - polls[i - 1], 49u) << c.name;
    // An error reply or garbage ends the query after its single poll; only silence is polled on,
    // 101 times 50 ms or about 5 s.
    EXPECT_EQ(polls.size(), c.fault && c.fault->action == sim::FaultAction::NoReply ? 101u : 1u) << c.name;
  }
}

TEST(ZenfroVersionTest, NoCameraReadsNoneWithoutWaiting) {
  testsupport::SimulatedCamera cam({.manualClock = true});
  cam.Insert().Unplug();
  QV_USB_Comm comm;
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(comm.FailedToInitialize());
  FirmwareUpdater updater(comm);
  const uint64_t start = cam.Clock().NowMs();
  EXPECT_EQ(updater.ReadFirmwareVersion(), "NONE");
  // Nothing is sent, so nothing is polled for (101 polls would take 5 s).
  EXPECT_LT(cam.Clock().NowMs() - start, 1000u);
}

TEST(ZenfroVersionTest, TextsThatDoNotFitTheRequestAreRefused) {
  testsupport::SimulatedCamera cam({.manualClock = true});
  QV_USB_Comm comm;
  const std::string longest(255, 'M');
  EXPECT_EQ(comm.SendCommand(longest.data(), longest.size()), platform::ChannelStatus::Ok);
  const std::string tooLong(256, 'M');
  // The length has one header byte, which ends at 255; 256 would wrap to 0 there.
  EXPECT_EQ(comm.SendCommand(tooLong.data(), tooLong.size()), platform::ChannelStatus::Overflow);
  const auto log = cam.Insert().Log();
  // The refused text never reached the camera, not even cut short.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header[3], 255);
}

}  // namespace
}  // namespace zenfro

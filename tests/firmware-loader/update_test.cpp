// The UPDATE sequence against the simulated insert, through the loader's
// own channel: what the camera receives, when, and what happens on failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "firmware-loader/FirmwareUpdater.h"
#include "simulator/FirmwareLoaderCommands.h"
#include "tests/firmware-loader/LoaderTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/SimulatedCamera.h"

namespace zenfro {
namespace {

using test::Contains;
using test::FirstLine;
using test::Images;
using test::LoadImages;

// What the loader must send for one image pair, in order, CR included.
std::vector<std::string> ExpectedTexts(const Images& im) {
  std::vector<std::string> out{"CFF\r"};
  for (const auto& l : im.dspLines.lines) out.push_back(l.text);
  for (const char* c : {"CFE00\r", "CFW00\r", "CFF\r"}) out.push_back(c);
  for (const auto& l : im.cpuLines.lines) out.push_back(l.text);
  out.push_back(std::string("CFP07\r\0", 7));
  return out;
}

using testsupport::ReadFile;

TEST(ZenfroUpdateTest, CameraReceivesTheChosenImagesByteForByte) {
  for (const auto& version : kFirmwareVersions) {
    SCOPED_TRACE(version.text);
    testsupport::SimulatedCamera cam({.clockFactor = 100, .firmwareVersion = 0x01A4});
    const Images im = LoadImages(version);
    QV_USB_Comm comm;
    size_t lastRemaining = SIZE_MAX;
    int stages = 0;
    FirmwareUpdater::Observer observer;
    observer.stage = [&](FirmwareUpdater::Stage, const std::string&) {
      ++stages;
      lastRemaining = SIZE_MAX;
    };
    observer.progress = [&](size_t remaining, size_t) {
      EXPECT_LE(remaining, lastRemaining);
      lastRemaining = remaining;
    };
    FirmwareUpdater updater(comm, observer);
    const UpdateOutcome out = updater.RunUpdate(im.dsp, im.cpu);
    ASSERT_TRUE(out.ok) << out.message;
    EXPECT_EQ(out.message, kCompletionText);
    EXPECT_EQ(stages, 2);
    EXPECT_EQ(lastRemaining, 0u);

    // Every text went out in its own send-text request, header and text in one
    // write, exactly as the image holds it; status and reply requests carry
    // the loader's headers.
    const std::vector<std::string> expected = ExpectedTexts(im);
    std::vector<std::string> sent;
    for (const auto& e : cam.Insert().Log()) {
      switch (e.kind) {
        case sim::RequestKind::Command: {
          ASSERT_EQ(e.status, platform::ChannelStatus::Ok);
          const std::vector<uint8_t> header{0x0D, 0, 0, static_cast<uint8_t>(e.dataLength), 0, 0, 0, 0};
          EXPECT_EQ(e.header, header);
          std::string text = e.command + "\r";
          text.resize(e.dataLength, '\0');
          sent.push_back(text);
          break;
        }
        case sim::RequestKind::Status:
          EXPECT_EQ(e.header, (std::vector<uint8_t>{0x0E, 0, 0, 0x06, 0, 0, 0, 0}));
          break;
        case sim::RequestKind::Reply:
          EXPECT_EQ(e.header, (std::vector<uint8_t>{0x0E, 0x01, 0x00, 0x20, 0, 0, 0, 0}));
          break;
        default:
          ADD_FAILURE() << "unexpected request: " << sim::RequestKindName(e.kind) << " " << e.note;
      }
    }
    EXPECT_EQ(sent, expected);

    // The insert took the records and, after the restart, the new version.
    const sim::FirmwareLoadRecord rec = sim::FirmwareLoadOf(cam.Insert());
    EXPECT_EQ(rec.restarts, 1u);
    EXPECT_EQ(rec.sequence, (std::vector<std::string>{"CFF", "CFE00", "CFW00", "CFF", "CFP07"}));
    EXPECT_EQ(rec.dspRecords.size(), im.dspLines.lines.size());
    EXPECT_EQ(rec.cpuRecords.size(), im.cpuLines.lines.size());
    EXPECT_EQ(ReadFile(cam.StateDir() / "firmware" / "dsp.txt"), im.dsp);
    EXPECT_EQ(ReadFile(cam.StateDir() / "firmware" / "cpu.txt"), im.cpu);
    const std::string versionText = std::string(version.text).substr(4) + "\n";
    EXPECT_EQ(updater.ReadFirmwareVersion(), versionText);
    cam.Restart();  // the new version is kept over a power cycle
    QV_USB_Comm again;
    EXPECT_EQ(FirmwareUpdater(again).ReadFirmwareVersion(), versionText);
  }
}

// The process clock, passed through, noting every wait the updater asks for
// on the thread that runs it: what was asked is exact however busy the
// machine is, where the time the waits took is not.
class WaitRecordingClock final : public platform::Clock {
 public:
  explicit WaitRecordingClock(platform::Clock& inner) : inner_(inner) {}
  uint64_t NowMs() override { return lastNow_ = inner_.NowMs(); }
  void SleepMs(uint32_t ms) override {
    Note(ms);
    inner_.SleepMs(ms);
  }
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint64_t deadlineMs,
                 const std::function<bool()>& pred) override {
    // WaitFor reads the clock just before: the deadline less that reading is
    // the wait asked for.
    Note(deadlineMs > lastNow_ ? static_cast<uint32_t>(deadlineMs - lastNow_) : 0);
    return inner_.WaitUntil(cv, lk, deadlineMs, pred);
  }
  std::vector<uint32_t> Waits() {
    std::lock_guard lk(mu_);
    return waits_;
  }

 private:
  void Note(uint32_t ms) {
    if (std::this_thread::get_id() != thread_) return;
    std::lock_guard lk(mu_);
    waits_.push_back(ms);
  }
  platform::Clock& inner_;
  const std::thread::id thread_ = std::this_thread::get_id();
  static thread_local uint64_t lastNow_;
  std::mutex mu_;
  std::vector<uint32_t> waits_;
};
thread_local uint64_t WaitRecordingClock::lastNow_ = 0;

TEST(ZenfroUpdateTest, PollsAndPausesKeepTheirSpacing) {
  // The loader waits on the test's thread: on a ManualClock the times seen on
  // the camera's side are exact however busy the machine is.
  testsupport::SimulatedCamera cam({.manualClock = true});
  WaitRecordingClock waits(cam.Clock());
  platform::ScopedClock recording(&waits);
  sim::Fault slow;  // one line takes its time: the loader keeps polling at 20 ms
  slow.action = sim::FaultAction::Slow;
  slow.command = "T";
  slow.nth = 40;
  slow.times = 1;
  slow.delayMs = 300;
  cam.Insert().AddFault(slow);
  const Images im = LoadImages(kFirmwareVersions[1]);
  QV_USB_Comm comm;
  FirmwareUpdater updater(comm);
  const uint64_t start = cam.Clock().NowMs();
  ASSERT_TRUE(updater.RunUpdate(im.dsp, im.cpu).ok);
  const uint64_t elapsed = cam.Clock().NowMs() - start;

  // Per command: its send time, its polls, the time its reply was fetched.
  struct Exchange {
    std::string text;
    uint64_t sent = 0;
    std::vector<uint64_t> polls;
    uint64_t fetched = 0;
  };
  std::vector<Exchange> ex;
  for (const auto& e : cam.Insert().Log()) {
    if (e.kind == sim::RequestKind::Command) ex.push_back({e.command, e.timeMs, {}, 0});
    if (e.kind == sim::RequestKind::Status) ex.back().polls.push_back(e.timeMs);
    if (e.kind == sim::RequestKind::Reply) ex.back().fetched = e.timeMs;
  }
  const size_t dspLines = im.dspLines.lines.size();
  ASSERT_EQ(ex.size(), dspLines + im.cpuLines.lines.size() + 5);

  // CFF, T..., then CFE00, CFW00 and the second CFF at 50 ms, the S-records at 20 ms.
  auto interval = [&](size_t i) -> uint64_t {
    return (i == dspLines + 1 || i == dspLines + 2 || i == dspLines + 3) ? 50 : 20;
  };
  // The pauses: 150 ms after the first CFF, CFE00 and CFW00, 50 ms before the
  // restart, none after the second CFF nor after any line.
  auto pauseAfter = [&](size_t i) -> uint32_t {
    if (i == 0 || i == dspLines + 1 || i == dspLines + 2) return 150;
    return i == ex.size() - 2 ? 50 : 0;
  };
  // The waits asked for, exactly: one interval before each poll, then the pause.
  std::vector<uint32_t> expectedWaits;
  for (size_t i = 0; i + 1 < ex.size(); ++i) {
    expectedWaits.insert(expectedWaits.end(), ex[i].polls.size(), static_cast<uint32_t>(interval(i)));
    if (pauseAfter(i)) expectedWaits.push_back(pauseAfter(i));
  }
  EXPECT_EQ(waits.Waits(), expectedWaits);

  // And the camera saw them waited out on the clock.
  for (size_t i = 0; i + 1 < ex.size(); ++i) {
    const Exchange& x = ex[i];
    const uint64_t want = interval(i);
    ASSERT_FALSE(x.polls.empty()) << x.text;
    // Never polls before the interval has passed (1 ms for the clock's rounding).
    EXPECT_GE(x.polls[0] - x.sent, want - 1) << i << " " << x.text;
    for (size_t p = 1; p < x.polls.size(); ++p) EXPECT_GE(x.polls[p] - x.polls[p - 1], want - 1) << x.text;
    // With no latency one poll suffices, except on the slow line.
    if (i != 40) {
      EXPECT_EQ(x.polls.size(), 1u) << i << " " << x.text;
    }
    const uint64_t gap = ex[i + 1].sent - x.fetched;
    EXPECT_GE(gap + 1, pauseAfter(i)) << i << " " << x.text;
    // Nothing else is waited for.
    EXPECT_LT(gap, pauseAfter(i) + 2000u) << i << " " << x.text;
  }
  // 300 ms at no less than 20 ms per poll (the waits above show each was 20 ms).
  EXPECT_GE(ex[40].polls.size(), 3u);
  EXPECT_LE(ex[40].polls.size(), 16u);
  // The restart is not awaited: nothing follows it.
  EXPECT_EQ(ex.back().text, "CFP07");
  EXPECT_TRUE(ex.back().polls.empty());

  const uint64_t lowerBound = 150 * 3 + 50 + 20 + 50 * 3 + 20 * (ex.size() - 5) + 300;
  EXPECT_GE(elapsed, lowerBound - 20);
}

sim::Fault MakeFault(sim::FaultAction action, sim::RequestKind request, const std::string& command, uint32_t nth,
                     uint16_t code = 0x02) {
  sim::Fault f;
  f.action = action;
  f.request = request;
  f.command = command;
  f.nth = nth;
  f.times = 1;
  f.code = code;
  return f;
}

TEST(ZenfroUpdateTest, AFailureStopsAtOnceWithoutRestartingTheCamera) {
  using A = sim::FaultAction;
  using R = sim::RequestKind;
  struct Case {
    const char* name;
    sim::Fault fault;
    const char* title;
    std::string detail;
    std::string lastSent;  // the last text that reached the camera
  };
  const Images im = LoadImages(kFirmwareVersions[0]);
  auto dsp = [&](size_t n) { return im.dspLines.lines[n - 1].text.substr(0, im.dspLines.lines[n - 1].text.size() - 1); };
  auto cpu = [&](size_t n) { return im.cpuLines.lines[n - 1].text.substr(0, im.cpuLines.lines[n - 1].text.size() - 1); };
  const size_t lastS = im.cpuLines.lines.size();
  const Case cases[] = {
      {"no reply at T line 17", MakeFault(A::NoReply, R::Command, "T", 17), "failed to load T file",
       "Line 17 of the DSP code: the camera did not answer", dsp(17)},
      {"error reply at S line 5", MakeFault(A::Error, R::Command, "S", 5, 0x33), "failed to load S file",
       "Line 5 of the CPU code: the camera reported the error #E33", cpu(5)},
      {"error reply at the S9 record", MakeFault(A::Error, R::Command, "S9", 1), "failed to load S file",
       "Line " + std::to_string(lastS) + " of the CPU code: the camera reported the error #E02",
       cpu(lastS)},
      {"device gone at T line 3", MakeFault(A::Unplug, R::Command, "T", 3), "failed to load T file",
       "Line 3 of the DSP code: the USB transfer failed (device gone)", dsp(2)},
      {"device gone while polling", MakeFault(A::Unplug, R::Status, "", 30), "failed to load T file",
       "Line 29 of the DSP code: the USB transfer failed (device gone)", dsp(29)},
      {"reply lost in transfer", MakeFault(A::NoReply, R::Reply, "", 200), "failed to load S file",
       "the USB transfer failed (timed out)", ""},
      {"no reply to the first CFF", MakeFault(A::NoReply, R::Command, "CFF", 1), "Firmware update failed",
       "Command CFF: the camera did not answer", "CFF"},
      {"error reply to CFE00", MakeFault(A::Error, R::Command, "CFE00", 1), "Firmware update failed",
       "Command CFE00: the camera reported the error #E02", "CFE00"},
      {"no reply to the second CFF", MakeFault(A::NoReply, R::Command, "CFF", 2), "Firmware update failed",
       "Command CFF: the camera did not answer", "CFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SimulatedCamera cam({.clockFactor = 200});
    cam.Insert().AddFault(c.fault);
    QV_USB_Comm comm;
    FirmwareUpdater updater(comm);
    const UpdateOutcome out = updater.RunUpdate(im.dsp, im.cpu);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.sentSomething);
    EXPECT_EQ(FirstLine(out.message), c.title) << out.message;
    EXPECT_NE(out.message.find(c.detail), std::string::npos) << out.message;
    EXPECT_EQ(out.message.find(kCompletionText), std::string::npos);
    const auto sent = test::Commands(cam.Insert());
    EXPECT_FALSE(Contains(sent, "CFP07"));
    if (!c.lastSent.empty()) {
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), c.lastSent);
    }
    EXPECT_EQ(sim::FirmwareLoadOf(cam.Insert()).restarts, 0u);
    EXPECT_EQ(cam.Insert().StateCopy().firmwareVersion, 0x01F9);
  }
}

TEST(ZenfroUpdateTest, ATryAfterAFailureLoadsTheWholeImageAgain) {
  testsupport::SimulatedCamera cam({.clockFactor = 200});
  cam.Insert().AddFault(MakeFault(sim::FaultAction::Error, sim::RequestKind::Command, "S", 100));
  const Images im = LoadImages(kFirmwareVersions[0]);
  QV_USB_Comm comm;
  FirmwareUpdater updater(comm);
  ASSERT_FALSE(updater.RunUpdate(im.dsp, im.cpu).ok);
  cam.Insert().ClearLog();
  const UpdateOutcome again = updater.RunUpdate(im.dsp, im.cpu);
  ASSERT_TRUE(again.ok) << again.message;
  EXPECT_EQ(test::Commands(cam.Insert()).size(), ExpectedTexts(im).size());
  EXPECT_EQ(sim::FirmwareLoadOf(cam.Insert()).loadedVersion, 504);
  EXPECT_EQ(updater.ReadFirmwareVersion(), "5.04\n");
}

TEST(ZenfroUpdateTest, BrokenImagesAreRefusedBeforeAnythingIsSent) {
  const Images im = LoadImages(kFirmwareVersions[1]);
  std::string badLastChecksum = im.cpu;
  const size_t s9 = badLastChecksum.rfind("S9");
  badLastChecksum[s9 - 3] = badLastChecksum[s9 - 3] == '0' ? '1' : '0';
  std::string skippedT = im.dsp;
  const size_t t50 = skippedT.find("\nT32");
  skippedT[t50 + 3] = '3';  // line 0x32 numbered 0x33
  const struct {
    const char* name;
    std::string dsp, cpu;
    const char* title;
  } cases[] = {
      {"DSP begins with T01", im.dsp.substr(im.dsp.find("\nT01") + 1), im.cpu, "DSP code failed to load correctly"},
      {"CPU image of DSP lines", im.dsp, im.dsp, "CPU code failed to load correctly"},
      {"DSP line out of sequence", skippedT, im.cpu, "failed to load T file"},
      {"checksum of the last S1 record", im.dsp, badLastChecksum, "failed to load S file"},
      {"CPU image cut before its S9", im.dsp, im.cpu.substr(0, s9), "failed to load S file"},
      {"DSP image without its last CR", im.dsp.substr(0, im.dsp.size() - 2), im.cpu, "failed to load T file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::SimulatedCamera cam({.clockFactor = 200});
    QV_USB_Comm comm;
    FirmwareUpdater updater(comm);
    const UpdateOutcome out = updater.RunUpdate(c.dsp, c.cpu);
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.sentSomething);
    EXPECT_EQ(FirstLine(out.message), c.title) << out.message;
    EXPECT_TRUE(cam.Insert().Log().empty());
  }
}

}  // namespace
}  // namespace zenfro

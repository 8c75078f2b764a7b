// The insert itself: the command registry and the standard commands, reply
// timing and order, fault injection, state kept on disk, use from several
// threads, and the command-line switches.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "simulator/SimulatedInsert.h"
#include "tests/simulator/RawHost.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ChannelStatus;

// An insert on a manual clock, with the given reply latency.
struct ManualInsert {
  // With a latency of 0 a reply is ready at once and the clock need not move. With any other value
  // it stays pending until the test moves the clock.
  explicit ManualInsert(uint32_t latencyMs = 0) {
    sim::InsertConfig c;
    c.stateDir = dir.Path();
    c.clock = &clock;
    c.replyLatencyMs = latencyMs;
    insert = std::make_shared<sim::SimulatedInsert>(c);
    channel = insert->OpenUsbChannel();
  }
  // The order of these members matters. The insert is given the address of the clock and the path
  // of the folder, and members are destroyed in reverse order, so the channel and the insert go
  // before the things they use.
  testsupport::TempDir dir;
  simtest::ManualClock clock;
  std::shared_ptr<sim::SimulatedInsert> insert;
  std::unique_ptr<platform::UsbChannel> channel;
};

TEST(SimulatedInsert, StandardCommandsAnswerAsTheCameraDoes) {
  struct Case {
    const char* command;
    const char* reply;
  };
  // The identity replies show the defaults of a new state: model 6, firmware 0x01F9, camera number
  // 1, motor reference 0. MMX begins like a known command but is refused, so MM takes no extra
  // characters.
  const Case cases[] = {
      {"MM", "MM00000006"},   {"MV", "MV01F9"}, {"MN", "MN0001"}, {"MT", "MT0000"},
      {"CMX01", "#OK"},       {"CMX00", "#OK"}, {"CMX02", "#E02"}, {"MMX", "#E02"},
      {"ZZ", "#E02"},         {"", "#E02"},
  };
  ManualInsert m;
  // One insert serves the whole table, so a refused command must not disturb the answers after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(simtest::UsbExchange(*m.channel, std::string(c.command) + "\r"), std::string(c.reply) + "\r");
  }
  // Every model code is reported as it is, those of the table and others.
  for (uint16_t model : {0, 1, 2, 3, 4, 5, 6, 7, 9, 12345}) {
    m.insert->WithState([&](sim::CameraState& s) {
      s.modelCode = model;
      s.firmwareVersion = 0x01A4;
      s.cameraNumber = 0xBEEF;
      s.motorReference = 0x12;
      return false;
    });
    // The model is sent in decimal with eight digits, so 12345 gives MM00012345. The three replies
    // below use four hexadecimal digits, so a motor reference of 0x12 gives MT0012.
    EXPECT_EQ(simtest::UsbExchange(*m.channel, "MM\r"), sim::FormatText("MM%08u\r", model));
  }
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MV\r"), "MV01A4\r");
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MN\r"), "MNBEEF\r");
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MT\r"), "MT0012\r");
}

TEST(SimulatedInsert, LongestRegisteredPrefixHandlesTheCommand) {
  ManualInsert m;
  std::vector<std::string> seen;
  // Makes a handler that records the text it was given and answers with its own name. It keeps a
  // reference to seen and the bare pointer to the name, so both must stay valid as long as
  // commands can arrive; string literals do.
  auto handler = [&](const char* name) {
    return [&seen, name](const std::string& text, sim::CommandContext&) -> sim::Reply {
      seen.push_back(text);
      return std::string(name);
    };
  };
  // Registered as short, long, middle, so that neither the first nor the last registration gives
  // the right answer by chance. "CDR05" fits all three prefixes and must go to CDR.
  m.insert->RegisterCommand("C", handler("c"));
  m.insert->RegisterCommand("CDR", handler("cdr"));
  m.insert->RegisterCommand("CD", handler("cd"));
  m.insert->RegisterCommand("Q", [](const std::string&, sim::CommandContext&) { return sim::NoReply; });
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "CDR05\r"), "cdr\r");
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "CDZ\r"), "cd\r");
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "CY\r"), "c\r");
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "CMX00\r"), "#OK\r");  // the longer built-in prefix
  // The handlers get the text without its carriage return. CMX00 is not in the list, which proves
  // that the handler for "C" was never called for it.
  EXPECT_EQ(seen, (std::vector<std::string>{"CDR05", "CDZ", "CY"}));
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "Q\r"), "<no reply>");
  // A handler that throws answers an error instead of taking the host down.
  m.insert->RegisterCommand("X", [](const std::string&, sim::CommandContext&) -> sim::Reply {
    throw std::runtime_error("broken");
  });
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "X\r"), "#E02\r");
  bool noted = false;
  // The host sees a plain #E02, while the text of the exception goes to a log note.
  for (const auto& e : m.insert->Log()) noted |= e.note.find("handler failed: broken") != std::string::npos;
  EXPECT_TRUE(noted);
}

TEST(SimulatedInsert, CommandReplyComesFirstAndFinalReplyWaitsForItsTime) {
  ManualInsert m(100);
  m.insert->RegisterCommand("CAP", [](const std::string&, sim::CommandContext& ctx) -> sim::Reply {
    // Due times are absolute clock values, not delays, hence the sum with nowMs.
    ctx.ScheduleFinalReply("#OK", ctx.nowMs + 200);
    ctx.ScheduleFinalReply("#DONE", ctx.nowMs + 150);  // earlier, so delivered first
    return std::string("#S");
  });
  auto& ch = *m.channel;
  // The manual clock stands still between the calls that move it, so each limit can be tested at
  // its last early millisecond and at the exact one.
  const uint64_t t0 = m.clock.NowMs();
  ASSERT_EQ(simtest::UsbSend(ch, "CAP\r"), ChannelStatus::Ok);
  m.clock.Set(t0 + 99);
  EXPECT_FALSE(simtest::UsbReady(ch));  // the latency
  m.clock.Set(t0 + 100);
  ASSERT_TRUE(simtest::UsbReady(ch));
  EXPECT_EQ(simtest::UsbFetch(ch), "#S\r");
  // "#S" has been fetched and "#DONE" is due at t0 + 150, so one millisecond before that nothing
  // is ready.
  m.clock.Set(t0 + 149);
  EXPECT_FALSE(simtest::UsbReady(ch));

  // Both final replies are due, but a status query is in flight: its reply
  // (not yet ready) holds them back and then comes first.
  m.clock.Set(t0 + 300);
  // Sent at t0 + 300, so with the latency of 100 its reply is ready at t0 + 400. The final replies
  // were due at 150 and 200, yet at 399 the camera still reports nothing; otherwise the host would
  // take "#DONE" for the answer to its query.
  ASSERT_EQ(simtest::UsbSend(ch, "MM\r"), ChannelStatus::Ok);
  m.clock.Set(t0 + 399);
  EXPECT_FALSE(simtest::UsbReady(ch));
  m.clock.Set(t0 + 400);
  ASSERT_TRUE(simtest::UsbReady(ch));
  EXPECT_EQ(simtest::UsbFetch(ch), "MM00000006\r");
  // With the query answered, the final replies come out one per fetch, in the order of their due
  // times and not of their scheduling.
  ASSERT_TRUE(simtest::UsbReady(ch));
  EXPECT_EQ(simtest::UsbFetch(ch), "#DONE\r");
  ASSERT_TRUE(simtest::UsbReady(ch));
  EXPECT_EQ(simtest::UsbFetch(ch), "#OK\r");
  EXPECT_FALSE(simtest::UsbReady(ch));

  // A handler's own delay adds to the latency; an abort drops final replies.
  m.insert->RegisterCommand("CMV", [](const std::string&, sim::CommandContext& ctx) -> sim::Reply {
    // The reply is ready after 1000 + 100 = 1100 ms. "#LATE" is due after 10 ms, but the pending
    // command reply holds it back too, so at 1099 there is still nothing to fetch.
    ctx.replyDelayMs = 1000;
    ctx.ScheduleFinalReply("#LATE", ctx.nowMs + 10);
    return std::string("#OK");
  });
  m.insert->RegisterCommand("CLA", [](const std::string&, sim::CommandContext& ctx) -> sim::Reply {
    // CancelFinalReplies returns how many it dropped. The answer "#OK1" counts "#LATE" alone,
    // because "#DONE" and "#OK" were delivered before.
    return sim::FormatText("#OK%zu", ctx.CancelFinalReplies());
  });
  const uint64_t t1 = m.clock.NowMs();
  ASSERT_EQ(simtest::UsbSend(ch, "CMV\r"), ChannelStatus::Ok);
  m.clock.Set(t1 + 1099);
  EXPECT_FALSE(simtest::UsbReady(ch));
  m.clock.Set(t1 + 1100);
  EXPECT_EQ(simtest::UsbFetch(ch), "#OK\r");
  ASSERT_EQ(simtest::UsbSend(ch, "CLA\r"), ChannelStatus::Ok);
  m.clock.Advance(100);
  EXPECT_EQ(simtest::UsbFetch(ch), "#OK1\r");
  EXPECT_FALSE(simtest::UsbReady(ch));
}

TEST(SimulatedInsert, NewCommandDiscardsAnUnfetchedReply) {
  ManualInsert m;
  ASSERT_EQ(simtest::UsbSend(*m.channel, "MV\r"), ChannelStatus::Ok);
  // The MV reply is ready but was not fetched. The exchange must return the answer to MN, not the
  // older one, and leave nothing behind.
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MN\r"), "MN0001\r");
  EXPECT_FALSE(simtest::UsbReady(*m.channel));
  const auto log = m.insert->Log();
  ASSERT_GE(log.size(), 2u);
  bool noted = false;
  // The note about the lost reply stands at the entry of the new command, not at that of the
  // command whose reply was dropped.
  for (const auto& e : log) noted |= e.command == "MN" && e.note.find("discarded") != std::string::npos;
  EXPECT_TRUE(noted);
}

// --- faults -------------------------------------------------------------------------------------------

TEST(SimulatedInsert, CommandFaultsChangeTheAnswer) {
  struct Case {
    const char* fault;
    const char* command;
    const char* reply;  // "<no reply>" when the camera stays silent
    const char* after;  // the same command once more
  };
  // Without times= a fault keeps acting, so both answers change; times=1 limits it to one, and
  // nth=2 lets the first match pass. The text= value may contain a space. A command filter matches
  // by prefix: CMX also catches CMX01.
  const Case cases[] = {
      {"no-reply", "MM", "<no reply>", "<no reply>"},
      {"no-reply command=MV", "MV", "<no reply>", "<no reply>"},
      {"no-reply command=MV", "MN", "MN0001\r", "MN0001\r"},
      {"error command=MM code=33", "MM", "#E33\r", "#E33\r"},
      {"error command=MM code=11 nth=2 times=1", "MM", "MM00000006\r", "#E11\r"},
      {"garbage command=MN text=X Y", "MN", "X Y\r", "X Y\r"},
      {"garbage command=MN times=1", "MN", "\x7F\x01~?#\x1B\r", "MN0001\r"},
      {"error command=CMX code=22", "CMX01", "#E22\r", "#E22\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // A new insert for each case, so that no fault or count carries over to the next.
    ManualInsert m;
    std::string why;
    auto fault = sim::ParseFault(c.fault, &why);
    ASSERT_TRUE(fault) << why;
    m.insert->AddFault(*fault);
    EXPECT_EQ(simtest::UsbExchange(*m.channel, std::string(c.command) + "\r"), c.reply);
    EXPECT_EQ(simtest::UsbExchange(*m.channel, std::string(c.command) + "\r"), c.after);
  }
  // A command the fault answers is not carried out.
  ManualInsert m;
  // With no code given the error is 02. The motor selection stays 0 because the fault answers in
  // place of the handler; after ClearFaults the same command sets it to 1, which shows that the
  // first check could have failed.
  m.insert->AddFault(*sim::ParseFault("error command=CMX01"));
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "CMX01\r"), "#E02\r");
  EXPECT_EQ(m.insert->StateCopy().motorSelection, 0);
  m.insert->ClearFaults();
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "CMX01\r"), "#OK\r");
  EXPECT_EQ(m.insert->StateCopy().motorSelection, 1);
}

TEST(SimulatedInsert, SlowReplyRunsOnTheClock) {
  // The fault's delay adds to the latency: 10 + 500 = 510 ms, tested at 509 and 510.
  ManualInsert m(10);
  m.insert->AddFault(*sim::ParseFault("slow command=MT ms=500"));
  const uint64_t t0 = m.clock.NowMs();
  ASSERT_EQ(simtest::UsbSend(*m.channel, "MT\r"), ChannelStatus::Ok);
  m.clock.Set(t0 + 509);
  EXPECT_FALSE(simtest::UsbReady(*m.channel));
  m.clock.Set(t0 + 510);
  EXPECT_TRUE(simtest::UsbReady(*m.channel));
  EXPECT_EQ(simtest::UsbFetch(*m.channel), "MT0000\r");
  // On a transfer the delay is spent in the transfer itself.
  m.insert->AddFault(*sim::ParseFault("slow request=sector-read ms=250"));
  ASSERT_EQ(simtest::WriteHeader(*m.channel, {0x28, 0x83, 0x00, 0x01, 0x01, 0, 0, 0}), ChannelStatus::Ok);
  uint8_t buf[512];
  size_t got = 0;
  // Nothing in the test moves the clock from here on, so the 250 ms measured are spent by the read
  // itself. They stay below the 500 ms time-out, so the read succeeds.
  const uint64_t t1 = m.clock.NowMs();
  EXPECT_EQ(m.channel->Read(buf, sizeof buf, got, 500), ChannelStatus::Ok);
  EXPECT_EQ(m.clock.NowMs() - t1, 250u);
}

TEST(SimulatedInsert, TransferFaultsHitTheNthRequest) {
  ManualInsert m;
  auto& ch = *m.channel;
  // Asks for a number of 512-byte blocks and returns the status of the read, with the byte count
  // in got. The header has to be accepted even when a fault makes the read fail. The count goes
  // into one header byte, so it must stay below 256.
  auto readScan = [&](size_t blocks, size_t& got) {
    std::vector<uint8_t> buf(blocks * 512);
    EXPECT_EQ(simtest::WriteHeader(ch, {0x28, 0x80, 0x00, static_cast<uint8_t>(blocks), 0, 0, 0, 0}),
              ChannelStatus::Ok);
    return ch.Read(buf.data(), buf.size(), got, 300);
  };
  size_t got = 0;
  // A short read on the second chunk only.
  m.insert->AddFault(*sim::ParseFault("short nth=2 times=1 bytes=1000"));
  // Four blocks are 2048 bytes. The short read in the middle also returns Ok, so the count in got
  // is what reveals it.
  EXPECT_EQ(readScan(4, got), ChannelStatus::Ok);
  EXPECT_EQ(got, 2048u);
  EXPECT_EQ(readScan(4, got), ChannelStatus::Ok);
  EXPECT_EQ(got, 1000u);
  EXPECT_EQ(readScan(4, got), ChannelStatus::Ok);
  EXPECT_EQ(got, 2048u);
  // A time-out: the transfer takes the host's time-out and fails.
  m.insert->ClearFaults();
  m.insert->AddFault(*sim::ParseFault("no-reply request=scan times=1"));
  const uint64_t t0 = m.clock.NowMs();
  EXPECT_EQ(readScan(1, got), ChannelStatus::Timeout);
  EXPECT_EQ(got, 0u);
  // The whole time-out of 300 ms passed by readScan goes by on the clock before the read gives up.
  EXPECT_EQ(m.clock.NowMs() - t0, 300u);
  EXPECT_EQ(readScan(1, got), ChannelStatus::Ok);
  // A short reply fetch cuts the reply.
  m.insert->AddFault(*sim::ParseFault("short request=reply bytes=3 times=1"));
  // The first 3 bytes of "MM00000006"; the rest is lost, with its carriage return.
  EXPECT_EQ(simtest::UsbExchange(ch, "MM\r"), "MM0");
  // ... only the reply of the command named; and a status poll can come short.
  m.insert->AddFault(*sim::ParseFault("short request=reply command=MV bytes=0"));
  EXPECT_EQ(simtest::UsbExchange(ch, "MM\r"), "MM00000006\r");
  // An empty text is not the same as "<no reply>": the reply was ready and fetched, but brought no
  // bytes.
  EXPECT_EQ(simtest::UsbExchange(ch, "MV\r"), "");
  m.insert->ClearFaults();
  m.insert->AddFault(*sim::ParseFault("short request=status bytes=2 times=1"));
  // The status poll is written out by hand to see its byte count: the header asks for 6 bytes and
  // the fault delivers 2.
  ASSERT_EQ(simtest::WriteHeader(ch, {0x0E, 0, 0, 0x06, 0, 0, 0, 0}), ChannelStatus::Ok);
  uint8_t status[512] = {};
  EXPECT_EQ(ch.Read(status, sizeof status, got, 500), ChannelStatus::Ok);
  EXPECT_EQ(got, 2u);
  // The device disappears on the third request from now: the two before work.
  m.insert->ClearFaults();
  // With no request= the fault counts requests of different kinds: the command, the status poll
  // and the reply fetch make three.
  m.insert->AddFault(*sim::ParseFault("unplug nth=3"));
  ASSERT_EQ(simtest::UsbSend(ch, "MV\r"), ChannelStatus::Ok);  // 1
  EXPECT_TRUE(simtest::UsbReady(ch));                          // 2
  EXPECT_EQ(simtest::UsbFetch(ch), "<read failed>");           // 3: header went, the reply read fails
  EXPECT_FALSE(m.insert->IsPresent());
  EXPECT_EQ(simtest::UsbSend(ch, "MV\r"), ChannelStatus::NoDevice);
  // ... or at a given command, whose send then fails.
  m.insert->Replug();
  m.insert->ClearFaults();
  m.insert->AddFault(*sim::ParseFault("unplug request=command command=CS"));
  // Opened after the replug, as a host does when it finds the device again.
  auto fresh = m.insert->OpenUsbChannel();
  EXPECT_EQ(simtest::UsbExchange(*fresh, "MM\r"), "MM00000006\r");
  EXPECT_EQ(simtest::UsbSend(*fresh, "CS\r"), ChannelStatus::NoDevice);
  EXPECT_FALSE(m.insert->IsPresent());
}

TEST(SimulatedInsert, FaultLinesThatCannotBeReadAreRefused) {
  // The refused lines include an unknown kind, option or request, values out of range (nth counts
  // from 1, a code has two digits, a delay is not negative), and combinations without sense: error
  // and garbage change an answer, so they cannot apply to a scan or a status poll, and a command
  // filter does not fit a scan request.
  for (const char* line : {"", "explode", "error request=scan", "garbage request=status", "short request=command",
                           "no-reply nth=0", "error code=XYZ", "error code=100", "no-reply foo",
                           "no-reply request=disk", "slow ms=-5", "unplug command=CS request=scan"}) {
    SCOPED_TRACE(line);
    std::string why;
    EXPECT_FALSE(sim::ParseFault(line, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(SimulatedInsert, FaultFileIsReadWhenItChanges) {
  ManualInsert m;
  const auto path = m.dir.Path() / "faults.txt";
  std::ofstream(path) << "# manual run\n\nerror command=MM code=22\nthis is not a fault\n";
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MM\r"), "#E22\r");
  bool logged = false;
  for (const auto& e : m.insert->Log()) logged |= e.note.find("faults.txt line 4") != std::string::npos;
  EXPECT_TRUE(logged);
  // ClearFaults leaves the file's faults; a new file replaces them, no file removes them.
  m.insert->ClearFaults();
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MM\r"), "#E22\r");
  std::ofstream(path) << "error command=MV code=33\n";
  // Both writes can fall within one tick of the file time, and the change might then go unnoticed.
  // Moving the time 2 s ahead makes it certain to differ.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MM\r"), "MM00000006\r");
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MV\r"), "#E33\r");
  std::filesystem::remove(path);
  EXPECT_EQ(simtest::UsbExchange(*m.channel, "MV\r"), "MV01F9\r");
}

// --- state on disk ---------------------------------------------------------------------------------

TEST(SimulatedInsert, StateSurvivesARestart) {
  // Model and firmware differ from the defaults 6 and 0x01F9, so a restart that lost the state
  // could not pass.
  testsupport::SimulatedCamera cam({.modelCode = 3, .firmwareVersion = 0x019E});
  // Returns true, unlike the state changes in tests that need nothing kept on disk.
  cam.Insert().WithState([](sim::CameraState& s) {
    s.cameraNumber = 0x0042;
    s.motorReference = 0x1234;
    // The last number is above 2147483647 and would not survive a signed 32-bit reading. The
    // second slot is a default one, which must come back as a slot of its own and not be dropped.
    s.directory = {sim::DirectorySlot{0x2C, 1, 40, 17, 6000, 8000, 0, 3000000000u}, sim::DirectorySlot{}};
    s.status[4] = 777;
    // The space is deliberate: reading back just the first word would lose the 34.
    s.values["focus-offset"] = "12 34";
    s.disk[17 * 512 + 3] = 0xAB;
    return true;
  });
  {
    // The channel lives in this inner block, so it is closed before the camera restarts.
    auto ch = platform::Devices().OpenUsbCamera().channel;
    ASSERT_TRUE(ch);
    EXPECT_EQ(simtest::UsbExchange(*ch, "CMX01\r"), "#OK\r");  // a command's change is kept too
    cam.Insert().ClearLog();
  }
  const sim::CameraState before = cam.Insert().StateCopy();
  cam.Restart();
  const sim::CameraState after = cam.Insert().StateCopy();
  EXPECT_EQ(after.modelCode, 3);
  EXPECT_EQ(after.firmwareVersion, 0x019E);
  EXPECT_EQ(after.cameraNumber, 0x0042);
  EXPECT_EQ(after.motorReference, 0x1234);
  EXPECT_EQ(after.motorSelection, 1);
  EXPECT_EQ(after.directory, before.directory);
  EXPECT_EQ(after.status[4], 777u);
  EXPECT_EQ(after.values, before.values);
  EXPECT_EQ(after.disk, before.disk);
  EXPECT_EQ(after.transport, sim::Transport::Usb);
  // The log was cleared before the restart, so this shows that starting again adds no entries of
  // its own.
  EXPECT_TRUE(cam.Insert().Log().empty());
  // The restarted camera answers with its kept identity through a new channel.
  auto ch = platform::Devices().OpenUsbCamera().channel;
  ASSERT_TRUE(ch);
  EXPECT_EQ(simtest::UsbExchange(*ch, "MM\r"), "MM00000003\r");
  EXPECT_EQ(simtest::UsbExchange(*ch, "MN\r"), "MN0042\r");
}

TEST(SimulatedInsert, DamagedStateFilesStartFromDefaults) {
  testsupport::TempDir dir;
  // "banana" is no number and 1FFFFF does not fit in 16 bits, so both fall back to the defaults
  // instead of being cut. The good line between the bad ones still counts. The stream is a
  // temporary that closes at the end of the statement, so the file is complete before the insert
  // reads it.
  std::ofstream(dir.Path() / "settings.txt") << "model banana\nfirmware 1FFFFF\ncamera-number 0007\nnoise\n";
  std::ofstream(dir.Path() / "directory.txt") << "1 2 3\nnot numbers at all\n";
  std::ofstream(dir.Path() / "disk.bin") << "short";
  sim::InsertConfig c;
  c.stateDir = dir.Path();
  auto insert = std::make_shared<sim::SimulatedInsert>(c);
  const auto s = insert->StateCopy();
  EXPECT_EQ(s.modelCode, 6);
  EXPECT_EQ(s.firmwareVersion, 0x01F9);
  EXPECT_EQ(s.cameraNumber, 7);
  EXPECT_TRUE(s.directory.empty());
  // The five bytes of "short" fill the start of the disk, and the rest is padded with zeros up to
  // 256 sectors.
  ASSERT_EQ(s.disk.size(), 256u * 512);
  EXPECT_EQ(s.disk[0], 's');
  EXPECT_EQ(s.disk[5], 0);
}

TEST(SimulatedInsert, FixtureRestoresTheProcessClockAndProvider) {
  {
    testsupport::SimulatedCamera cam;
    EXPECT_EQ(&platform::GetClock(), &cam.Clock());
    EXPECT_EQ(sim::InstalledSimulatedCamera(), cam.InsertPtr());
    EXPECT_EQ(&cam.Insert().Clock(), &cam.Clock());
  }
  // A null result means that the process clock is no longer the scaled one of the fixture. Later
  // tests depend on this, as clock and provider are shared by the whole process.
  EXPECT_EQ(dynamic_cast<platform::ScaledClock*>(&platform::GetClock()), nullptr);
  EXPECT_EQ(sim::InstalledSimulatedCamera(), nullptr);
}

// --- threads ---------------------------------------------------------------------------------------------

TEST(SimulatedInsert, ServesSeveralThreadsAtOnce) {
  testsupport::SimulatedCamera cam;
  // Atomic because the worker threads count into it together; it is compared once, after they have
  // ended.
  std::atomic<int> failures{0};
  // This is the one thread that sends commands. A second one could discard a reply not yet
  // fetched, as a new command does, and failures would then be counted for correct behaviour.
  std::thread commands([&] {
    auto ch = cam.Insert().OpenUsbChannel();
    for (int i = 0; i < 200; ++i)
      if (simtest::UsbExchange(*ch, "MV\r") != "MV01F9\r") ++failures;
  });
  std::thread bulk([&] {
    auto ch = cam.Insert().OpenUsbChannel();
    std::vector<uint8_t> buf(16 * 512);
    for (int i = 0; i < 200; ++i) {
      size_t got = 0;
      if (simtest::WriteHeader(*ch, {0x28, 0x80, 0x00, 0x10, 0, 0, 0, 0}) != ChannelStatus::Ok ||
          ch->Read(buf.data(), buf.size(), got, 500) != ChannelStatus::Ok || got != buf.size())
        ++failures;
    }
  });
  std::thread scsi([&] {
    cam.Insert().WithState([](sim::CameraState&) { return false; });
    // Opened on the insert itself, because the device search offers just the transport that the
    // camera is set to. This way SCSI and USB requests meet in one insert.
    auto ch = cam.Insert().OpenScsiChannel();
    for (int i = 0; i < 100; ++i) {
      uint8_t sector[512];
      if (simtest::ScsiRun(*ch, {0x28, 0, 0x83, 0, static_cast<uint8_t>(i), 0, 0, 0, 1, 0},
                           platform::ScsiCommand::Direction::In, sector, 512)
              .Failed())
        ++failures;
    }
  });
  for (int i = 0; i < 100; ++i) {
    // No thread sends ZZ, so adding and clearing this fault works on the shared list without
    // changing an answer.
    cam.Insert().AddFault(*sim::ParseFault("slow command=ZZ ms=1"));
    (void)cam.Insert().Log();
    (void)cam.Insert().StateCopy();
    cam.Insert().ClearFaults();
  }
  commands.join();
  bulk.join();
  scsi.join();
  EXPECT_EQ(failures.load(), 0);
}

// --- command line --------------------------------------------------------------------------------------

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string, since the pointer from getenv may become invalid once
    // setenv or unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Kept as a bare pointer and used again in the destructor, so the name has to outlive the
  // object; the tests pass literals.
  const char* name_;
  // Empty when the variable was not set, which the destructor must tell from one set to an empty
  // text.
  std::optional<std::string> old_;
};

TEST(SimulatedInsert, CommandLineAndEnvironmentInstallTheCamera) {
  testsupport::TempDir dir;
  const std::string cameraArg = "--simulated-camera=" + (dir.Path() / "cam").string();
  // Both variables are removed for the test, so that settings of the machine it runs on cannot
  // install a camera or choose the transport.
  ScopedEnv noCamera("PELORIN_SIMULATED_CAMERA", nullptr);
  ScopedEnv noTransport("PELORIN_SIMULATED_TRANSPORT", nullptr);
  // Moves the default data folder into the temporary one, so the bare switch below does not touch
  // the user's own files.
  ScopedEnv data("XDG_DATA_HOME", (dir.Path() / "data").c_str());
  EXPECT_EQ(sim::DefaultStateDir(), dir.Path() / "data" / "Quorvel Digital Cameras" / "simulated-camera");

  // Builds an argv as main receives it. The strings are taken by value, so their characters are
  // writable and live through the call, and the closing null pointer is not counted in argc.
  auto run = [](std::vector<std::string> args, std::string* error = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return sim::ConfigureFromCommandLine(static_cast<int>(args.size()), argv.data(), error);
  };

  // With neither switch nor variable there is no camera, and an unknown switch is no error.
  EXPECT_EQ(run({"pelorin", "--other"}), nullptr);
  EXPECT_EQ(sim::InstalledSimulatedCamera(), nullptr);

  auto insert = run({"pelorin", cameraArg, "--simulated-transport=scsi"});
  ASSERT_TRUE(insert);
  EXPECT_EQ(insert->StateDir(), dir.Path() / "cam");
  EXPECT_EQ(sim::InstalledSimulatedCamera(), insert);
  insert->SetReplyLatencyMs(0);  // the exchange below polls without pausing
  EXPECT_FALSE(platform::Devices().OpenUsbCamera().found);
  auto scsi = platform::Devices().OpenScsiCamera();
  ASSERT_TRUE(scsi.found && scsi.channel);
  EXPECT_EQ(simtest::ScsiExchange(*scsi.channel, "MM\r"), "MM00000006\r");
  scsi.channel.reset();
  // The channel and this reference are given up before the next run installs another camera.
  insert.reset();

  {  // The environment does the same; the bare switch takes the default folder.
    ScopedEnv env("PELORIN_SIMULATED_TRANSPORT", "usb");
    insert = run({"pelorin", "--simulated-camera"});
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->StateDir(), sim::DefaultStateDir());
    EXPECT_EQ(insert->CurrentTransport(), sim::Transport::Usb);
    EXPECT_TRUE(platform::Devices().OpenUsbCamera().found);
    insert.reset();
  }
  {
    // The variable alone is enough: its value is the state folder, and the command line holds just
    // the program name.
    ScopedEnv env("PELORIN_SIMULATED_CAMERA", (dir.Path() / "env").c_str());
    insert = run({"pelorin"});
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->StateDir(), dir.Path() / "env");
    insert.reset();
  }
  // Removes the last camera, both for later tests and so that the check at the end can prove that
  // a refused command line installs none.
  sim::InstallSimulatedCamera(nullptr);

  std::string error;
  // The camera switch is valid here, but the unknown transport refuses the whole command line, and
  // the message repeats the word that was not understood.
  EXPECT_EQ(run({"pelorin", cameraArg, "--simulated-transport=firewire"}, &error), nullptr);
  EXPECT_NE(error.find("firewire"), std::string::npos);
  EXPECT_EQ(sim::InstalledSimulatedCamera(), nullptr);
}

}  // namespace

// The simulated insert's side of a firmware load: the framing commands in
// their order, the records checked and kept, and the restart that makes the
// loaded firmware the camera's.

#include <gtest/gtest.h>

#include <cstdio>

#include "simulator/FirmwareLoaderCommands.h"
#include "tests/simulator/RawHost.h"
#include "tests/support/SimulatedCamera.h"

namespace {

// Drives the simulated insert through firmware loads over raw USB and checks each reply, the
// version reported afterwards and the records it kept. TRecord and S1 build well-formed records
// for the two parts of a load, the DSP's and the CPU's, and the cases then damage, drop or reorder
// them. A load is complete only after its S9 record, and its version shows only after the restart
// that follows.
std::string TRecord(int number) {
  // Room for the T, two hex digits and the final NUL, so the number must not exceed 0xFF.
  char head[4];
  std::snprintf(head, sizeof head, "T%02X", number);
  return head + std::string(130, '5');
}

// Builds a Motorola S1 record. The count covers two address bytes, the data and the checksum,
// hence size + 3; the checksum is the inverted low byte of the sum of count, address and data.
// Sixteen bytes of 7 at 0x10 add up to 19 + 16 + 112 = 0x93, which gives 6C. The address must fit
// 16 bits and the data 252 bytes.
std::string S1(unsigned address, const std::vector<uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size() + 3) + (address >> 8) + (address & 0xFF);
  char buf[80];
  std::snprintf(buf, sizeof buf, "S1%02X%04X", static_cast<unsigned>(data.size() + 3), address);
  std::string out = buf;
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
    sum += b;
  }
  std::snprintf(buf, sizeof buf, "%02X", ~sum & 0xFF);
  return out + buf;
}

// The bytes 01 F8 after the first four letters are the version that the camera is expected to
// report once this firmware runs.
const std::vector<uint8_t> kIdBlock{'Q', 'V', 'F', 'W', 0x01, 0xF8, 'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0};
// The closing record: count 3 and address 0 add up to 3, which inverted is FC.
const std::string kS9 = "S9030000FC";

TEST(SimFirmwareLoaderTest, AnswersTheLoadSequenceInOrder) {
  std::string badSum = S1(0x10, std::vector<uint8_t>(16, 7));
  // Swaps the last digit for another valid one, here 6C for 60, so the record is still well formed
  // and fails on its checksum alone.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  struct Step {
    std::string text;
    const char* reply;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint16_t versionAfter;
  };
  const std::vector<Step> good{{"CFF", "#OK"},        {TRecord(0), "#OK"},  {TRecord(1), "#OK"},
                               {"CFE00", "#OK"},      {"CFW00", "#OK"},     {"CFF", "#OK"},
                               {S1(0, kIdBlock), "#OK"}, {kS9, "#OK"}};
  // Takes the steps by value, so the shared good sequence is not changed by the cases that extend
  // it.
  auto with = [&](std::vector<Step> steps, std::vector<Step> more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  // A command or record that comes out of turn is answered #E42, a malformed one #E41.
  const Case cases[] = {
      {"complete load, no restart yet", good, 0x01F9},
      {"T record before CFF", {{TRecord(0), "#E42"}}, 0x01F9},
      {"T records out of sequence", {{"CFF", "#OK"}, {TRecord(0), "#OK"}, {TRecord(2), "#E42"}}, 0x01F9},
      {"T record of the wrong length", {{"CFF", "#OK"}, {TRecord(0) + "00", "#E41"}}, 0x01F9},
      {"T record with a non-hex digit", {{"CFF", "#OK"}, {"T00" + std::string(129, '0') + "G", "#E41"}}, 0x01F9},
      {"CFE00 before any record", {{"CFF", "#OK"}, {"CFE00", "#E42"}}, 0x01F9},
      {"CFW00 without CFE00", {{"CFF", "#OK"}, {TRecord(0), "#OK"}, {"CFW00", "#E42"}}, 0x01F9},
      {"S-record during the DSP load", {{"CFF", "#OK"}, {S1(0, kIdBlock), "#E42"}}, 0x01F9},
      {"S-record with a bad checksum",
       {{"CFF", "#OK"}, {TRecord(0), "#OK"}, {"CFE00", "#OK"}, {"CFW00", "#OK"}, {"CFF", "#OK"}, {badSum, "#E41"}},
       0x01F9},
      {"restart before the S9 record", with({good.begin(), good.end() - 1}, {{"CFP07", ""}}), 0x01F9},
      {"restart after the load", with(good, {{"CFP07", ""}}), 0x01F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new camera for each case, so no half-finished load carries over. Being declared before the
    // device, it is also destroyed after it.
    testsupport::SimulatedCamera cam;
    auto device = platform::Devices().OpenUsbCamera();
    ASSERT_TRUE(device.channel);
    for (const Step& s : c.steps) {
      if (std::string(s.reply).empty()) {  // the restart: sent with its NUL, never answered
        // The explicit length 2 keeps the NUL, at which a plain literal would end.
        ASSERT_EQ(simtest::UsbSend(*device.channel, s.text + std::string("\r\0", 2)), platform::ChannelStatus::Ok);
        EXPECT_FALSE(simtest::UsbReady(*device.channel));
        continue;
      }
      EXPECT_EQ(simtest::UsbExchange(*device.channel, s.text + "\r"), std::string(s.reply) + "\r") << s.text;
    }
    EXPECT_EQ(simtest::UsbExchange(*device.channel, "MV\r"),
              sim::FormatText("MV%04X\r", static_cast<unsigned>(c.versionAfter)));
  }
}

TEST(SimFirmwareLoaderTest, KeepsTheRecordsAndStartsOverOnANewLoad) {
  testsupport::SimulatedCamera cam;
  auto device = platform::Devices().OpenUsbCamera();
  auto& ch = *device.channel;
  // Stops short of the S9 record, so the load is still in its CPU part when the record is read.
  for (const std::string& t : {std::string("CFF"), TRecord(0), TRecord(1), std::string("CFE00"),
                               std::string("CFW00"), std::string("CFF"), S1(0, kIdBlock)}) {
    ASSERT_EQ(simtest::UsbExchange(ch, t + "\r"), "#OK\r") << t;
  }
  sim::FirmwareLoadRecord r = sim::FirmwareLoadOf(cam.Insert());
  EXPECT_EQ(r.step, sim::FirmwareLoadStep::Cpu);
  EXPECT_EQ(r.dspRecords, (std::vector<std::string>{TRecord(0), TRecord(1)}));
  EXPECT_EQ(r.cpuRecords, std::vector<std::string>{S1(0, kIdBlock)});

  // The host gave up and starts again from the beginning.
  ASSERT_EQ(simtest::UsbExchange(ch, "CFF\r"), "#OK\r");
  // The CFF just sent came in the middle of the CPU part, so it opens a new load. The one after
  // CFW00 above moved the same load on to its CPU part.
  ASSERT_EQ(simtest::UsbExchange(ch, TRecord(0) + "\r"), "#OK\r");
  // The record is a copy, so it has to be fetched again to show the new load.
  r = sim::FirmwareLoadOf(cam.Insert());
  EXPECT_EQ(r.step, sim::FirmwareLoadStep::Dsp);
  EXPECT_EQ(r.dspRecords.size(), 1u);
  EXPECT_TRUE(r.cpuRecords.empty());
  // Holds the framing commands alone: the T record sent after CFF is not in it.
  EXPECT_EQ(r.sequence, std::vector<std::string>{"CFF"});
}

}  // namespace

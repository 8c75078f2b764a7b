// The libusb channel's parts that need no device: which interface and
// endpoints of a configuration it drives, the time-outs it hands to libusb,
// and how it reads the results of its bulk transfers (pieces, short packets,
// halted endpoints).

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/LibUsbChannel.h"

namespace {

using platform::ChannelStatus;
using platform::LibUsbChannel;

// Tests LibUsbChannel's static helpers with hand-made input. Endpoint descriptors go into Config,
// which links them into the pointer tree that libusb would return for a device, and
// ChooseInterface picks from that tree. BulkScript takes the place of the transfer and clear-halt
// calls, so RunBulk can be run against prepared answers and judged by its status, its byte count
// and the log of calls it made. The tests are tables of cases, with a trace or the code itself
// naming the row that failed.
libusb_endpoint_descriptor Endpoint(uint8_t address, uint8_t type, uint16_t packet) {
  libusb_endpoint_descriptor e{};
  e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
  e.bDescriptorType = LIBUSB_DT_ENDPOINT;
  e.bEndpointAddress = address;
  e.bmAttributes = type;
  e.wMaxPacketSize = packet;
  return e;
}

constexpr uint8_t kBulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr uint8_t kInterrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;

// A configuration built by hand: interfaces of alternate settings, each with
// its class and endpoints.
struct Alt {
  uint8_t number;
  uint8_t setting;
  uint8_t cls;
  // The interface descriptor points straight into this vector, so it must not grow or shrink once
  // Config has been built.
  std::vector<libusb_endpoint_descriptor> endpoints;
};

// Owns the levels of a configuration that refer to each other by raw pointer. Use it in place and
// keep it alive as long as the reference from Get() is used: a copy's descriptors would still
// point into the vectors of the object it was copied from.
class Config {
 public:
  explicit Config(std::vector<std::vector<Alt>> interfaces) : alts_(std::move(interfaces)) {
    for (auto& settings : alts_) {
      std::vector<libusb_interface_descriptor> descriptors;
      for (Alt& a : settings) {
        libusb_interface_descriptor d{};
        d.bLength = LIBUSB_DT_INTERFACE_SIZE;
        d.bDescriptorType = LIBUSB_DT_INTERFACE;
        d.bInterfaceNumber = a.number;
        d.bAlternateSetting = a.setting;
        d.bInterfaceClass = a.cls;
        d.bNumEndpoints = static_cast<uint8_t>(a.endpoints.size());
        // For a setting without endpoints data() may be null, so a reader has to go by
        // bNumEndpoints, which is then 0.
        d.endpoint = a.endpoints.data();
        descriptors.push_back(d);
      }
      descriptors_.push_back(std::move(descriptors));
    }
    // A second pass, because push_back may move a growing vector's elements: altsetting is taken
    // only when each descriptor list is complete.
    for (auto& d : descriptors_) {
      libusb_interface i{};
      i.altsetting = d.data();
      i.num_altsetting = static_cast<int>(d.size());
      interfaces_.push_back(i);
    }
    config_.bLength = LIBUSB_DT_CONFIG_SIZE;
    config_.bDescriptorType = LIBUSB_DT_CONFIG;
    config_.bNumInterfaces = static_cast<uint8_t>(interfaces_.size());
    // Taken after the last push_back for the same reason. With no interfaces the count is 0 and
    // the pointer may be null.
    config_.interface = interfaces_.data();
  }
  const libusb_config_descriptor& Get() const { return config_; }

 private:
  std::vector<std::vector<Alt>> alts_;
  std::vector<std::vector<libusb_interface_descriptor>> descriptors_;
  std::vector<libusb_interface> interfaces_;
  libusb_config_descriptor config_{};
};

// Settings are tried in interface order, then in the order of their alternate settings. Bit 7 of
// an endpoint address gives its direction, so 0x81 is IN and 0x02 is OUT; an interrupt endpoint
// does not stand in for a missing bulk one.
TEST(LibUsbInterfaceChoice, TheFirstStillImageSettingWithBothBulkEndpoints) {
  const uint8_t image = LIBUSB_CLASS_IMAGE;
  const uint8_t storage = LIBUSB_CLASS_MASS_STORAGE;
  struct Case {
    const char* name;
    std::vector<std::vector<Alt>> interfaces;
    bool found;
    int number, setting;
    uint8_t out, in;
    // Expected packet size of the chosen IN endpoint. Only the low 11 bits of wMaxPacketSize are
    // the size, so 0x1200 gives 0x200, that is 512; a size of 0 is replaced by 512.
    size_t packet;
  } cases[] = {
      {"camera interface",
       {{{0, 0, image, {Endpoint(0x02, kBulk, 512), Endpoint(0x81, kBulk, 512), Endpoint(0x83, kInterrupt, 8)}}}},
       true, 0, 0, 0x02, 0x81, 512},
      {"behind another class",
       {{{0, 0, storage, {Endpoint(0x01, kBulk, 512), Endpoint(0x82, kBulk, 512)}}},
        {{1, 0, image, {Endpoint(0x83, kInterrupt, 8), Endpoint(0x84, kBulk, 64), Endpoint(0x05, kBulk, 64)}}}},
       true, 1, 0, 0x05, 0x84, 64},
      {"only the second alternate setting has bulk endpoints",
       {{{0, 0, image, {}}, {0, 1, image, {Endpoint(0x01, kBulk, 512), Endpoint(0x81, kBulk, 512)}}}},
       true, 0, 1, 0x01, 0x81, 512},
      {"first bulk IN of several", {{{0, 0, image, {Endpoint(0x86, kBulk, 1024), Endpoint(0x81, kBulk, 512),
                                                    Endpoint(0x02, kBulk, 1024)}}}},
       true, 0, 0, 0x02, 0x86, 1024},
      {"packet size without its transaction bits",
       {{{0, 0, image, {Endpoint(0x01, kBulk, 0x1200), Endpoint(0x81, kBulk, 0x1200)}}}}, true, 0, 0, 0x01, 0x81,
       0x200},
      {"no packet size given", {{{0, 0, image, {Endpoint(0x01, kBulk, 0), Endpoint(0x81, kBulk, 0)}}}}, true, 0, 0,
       0x01, 0x81, 512},
      {"IN only", {{{0, 0, image, {Endpoint(0x81, kBulk, 512), Endpoint(0x82, kInterrupt, 8)}}}}, false, 0, 0, 0, 0, 0},
      {"interrupt OUT", {{{0, 0, image, {Endpoint(0x01, kInterrupt, 64), Endpoint(0x81, kBulk, 512)}}}}, false, 0, 0, 0, 0, 0},
      {"no still-image interface", {{{0, 0, storage, {Endpoint(0x01, kBulk, 512), Endpoint(0x81, kBulk, 512)}}}},
       false, 0, 0, 0, 0, 0},
      {"no interfaces", {}, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Config config(c.interfaces);
    const auto choice = LibUsbChannel::ChooseInterface(config.Get());
    // An assertion rather than an expectation, since the lines below dereference the optional,
    // which must not be done when it is empty.
    ASSERT_EQ(choice.has_value(), c.found);
    if (!c.found) continue;
    EXPECT_EQ(choice->interfaceNumber, c.number);
    EXPECT_EQ(choice->altSetting, c.setting);
    EXPECT_EQ(choice->epOut, c.out);
    EXPECT_EQ(choice->epIn, c.in);
    EXPECT_EQ(choice->maxPacketIn, c.packet);
  }
}

// Codes without a status of their own, here BUSY and OTHER, are reported as Io, just like
// LIBUSB_ERROR_IO.
TEST(LibUsbResults, StatusesAndTimeOuts) {
  const std::pair<int, ChannelStatus> results[] = {
      {LIBUSB_SUCCESS, ChannelStatus::Ok},           {LIBUSB_ERROR_TIMEOUT, ChannelStatus::Timeout},
      {LIBUSB_ERROR_NO_DEVICE, ChannelStatus::NoDevice}, {LIBUSB_ERROR_PIPE, ChannelStatus::Stall},
      {LIBUSB_ERROR_OVERFLOW, ChannelStatus::Overflow}, {LIBUSB_ERROR_ACCESS, ChannelStatus::Access},
      {LIBUSB_ERROR_IO, ChannelStatus::Io},           {LIBUSB_ERROR_BUSY, ChannelStatus::Io},
      {LIBUSB_ERROR_OTHER, ChannelStatus::Io},
  };
  for (const auto& [rc, status] : results) EXPECT_EQ(LibUsbChannel::StatusOf(rc), status) << rc;
  // libusb takes 0 as "wait for ever": never handed on.
  EXPECT_EQ(LibUsbChannel::TimeoutFor(0), LibUsbChannel::kDefaultTimeoutMs);
  // The smallest time-out that is not 0 passes through unchanged, so only 0 is replaced.
  EXPECT_EQ(LibUsbChannel::TimeoutFor(1), 1u);
  EXPECT_EQ(LibUsbChannel::TimeoutFor(2000), 2000u);
}

// libusb_bulk_transfer as a script: each call takes the next answer.
struct BulkScript {
  struct Answer {
    int rc;
    int moved;  // -1: the whole length asked for
  };
  // Used up from the front. Once it is empty, each further call succeeds and moves the whole
  // length, which is why the plain cases need no answers.
  std::deque<Answer> answers;
  // Transfers and clear-halts share one list, so a test also checks the order between them.
  std::vector<std::string> calls;  // "length/timeout", "clear-halt"

  // The returned call holds a pointer to this script, so the script must outlive it.
  LibUsbChannel::BulkCall Bulk() {
    return [this](uint8_t* data, int length, int* moved, unsigned timeout) {
      calls.push_back(std::to_string(length) + "/" + std::to_string(timeout));
      // Copied, not referenced, because pop_front destroys the element on the next line.
      const Answer a = answers.empty() ? Answer{LIBUSB_SUCCESS, -1} : answers.front();
      if (!answers.empty()) answers.pop_front();
      *moved = a.moved < 0 ? length : a.moved;
      // An answer may claim more than was asked, such as 4096 for a length of 512. The fill is
      // held to the length so that it stays inside the caller's buffer.
      std::memset(data, 0x5A, static_cast<size_t>(std::min(*moved, length)));
      return a.rc;
    };
  }
  std::function<void()> ClearHalt() {
    return [this] { calls.push_back("clear-halt"); };
  }
};

TEST(LibUsbBulk, PiecesShortPacketsHaltsAndFailures) {
  struct Case {
    const char* name;
    // RunBulk splits the length into transfers of at most maxPiece: 2500 with pieces of 1024
    // becomes 1024, 1024 and 452.
    size_t length, maxPiece;
    uint32_t timeoutMs;
    std::deque<BulkScript::Answer> answers;
    ChannelStatus status;
    // The sum over all pieces, including what a failing one moved: 1024 and then 300 before the
    // time-out make 1324. A piece that comes back short ends the transfer, so 1024 and 100 give
    // 1124 and the third piece is not requested. Each piece counts at most what was asked, hence
    // 512 for the overflow.
    size_t done;
    std::vector<std::string> calls;
  } cases[] = {
      {"whole", 4096, LibUsbChannel::kMaxPiece, 2000, {}, ChannelStatus::Ok, 4096, {"4096/2000"}},
      {"time-out 0 is the default", 512, LibUsbChannel::kMaxPiece, 0, {}, ChannelStatus::Ok, 512, {"512/5000"}},
      {"in pieces", 2500, 1024, 100, {}, ChannelStatus::Ok, 2500, {"1024/100", "1024/100", "452/100"}},
      {"a short packet ends it", 3072, 1024, 100, {{LIBUSB_SUCCESS, 1024}, {LIBUSB_SUCCESS, 100}},
       ChannelStatus::Ok, 1124, {"1024/100", "1024/100"}},
      {"halted endpoint is cleared and reported", 1024, LibUsbChannel::kMaxPiece, 100, {{LIBUSB_ERROR_PIPE, 0}},
       ChannelStatus::Stall, 0, {"1024/100", "clear-halt"}},
      {"time-out keeps what came", 2048, 1024, 100, {{LIBUSB_SUCCESS, -1}, {LIBUSB_ERROR_TIMEOUT, 300}},
       ChannelStatus::Timeout, 1324, {"1024/100", "1024/100"}},
      {"device gone", 512, LibUsbChannel::kMaxPiece, 100, {{LIBUSB_ERROR_NO_DEVICE, 0}}, ChannelStatus::NoDevice, 0,
       {"512/100"}},
      {"more than asked is never counted", 512, LibUsbChannel::kMaxPiece, 100, {{LIBUSB_ERROR_OVERFLOW, 4096}},
       ChannelStatus::Overflow, 512, {"512/100"}},
      {"nothing to move", 0, LibUsbChannel::kMaxPiece, 100, {}, ChannelStatus::Ok, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BulkScript script;
    script.answers = c.answers;
    // The 16 spare bytes keep the vector from being empty, so data() is a real pointer even when
    // the length is 0.
    std::vector<uint8_t> buffer(c.length + 16);
    // A value that no case expects, so RunBulk must set the count itself, even when there is
    // nothing to move.
    size_t done = 12345;
    EXPECT_EQ(LibUsbChannel::RunBulk(script.Bulk(), script.ClearHalt(), buffer.data(), c.length, done, c.timeoutMs,
                                     c.maxPiece),
              c.status);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(script.calls, c.calls);
  }
}

}  // namespace

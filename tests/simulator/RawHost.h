#pragma once
// A minimal host for the simulator tests: raw USB requests and SCSI blocks,
// written straight from the request tables, independent of camera/.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Devices.h"

namespace simtest {

using Header = std::array<uint8_t, 8>;

inline platform::ChannelStatus WriteHeader(platform::UsbChannel& ch, const Header& h) {
  size_t written = 0;
  return ch.Write(h.data(), h.size(), written, 500);
}

inline platform::ChannelStatus UsbSend(platform::UsbChannel& ch, const std::string& text) {
  std::vector<uint8_t> packet{0x0D, 0, 0, static_cast<uint8_t>(text.size()), 0, 0, 0, 0};
  packet.insert(packet.end(), text.begin(), text.end());
  size_t written = 0;
  return ch.Write(packet.data(), packet.size(), written, 500);
}

inline bool UsbReady(platform::UsbChannel& ch) {
  if (WriteHeader(ch, {0x0E, 0, 0, 0x06, 0, 0, 0, 0}) != platform::ChannelStatus::Ok) return false;
  uint8_t s[512] = {};
  size_t got = 0;
  if (ch.Read(s, sizeof s, got, 500) != platform::ChannelStatus::Ok) return false;
  EXPECT_EQ(got, 6u);
  return (s[0] & 0x10) != 0;
}

// The reply bytes as delivered (CR included).
inline std::string UsbFetch(platform::UsbChannel& ch, const Header& h = {0x0E, 0x01, 0x04, 0x00, 0, 0, 0, 0}) {
  if (WriteHeader(ch, h) != platform::ChannelStatus::Ok) return "<header failed>";
  uint8_t buf[1024] = {};
  size_t got = 0;
  if (ch.Read(buf, sizeof buf, got, 500) != platform::ChannelStatus::Ok) return "<read failed>";
  return std::string(reinterpret_cast<char*>(buf), got);
}

// Send, then fetch as soon as the status says ready (polls without sleeping;
// the tests use a zero reply latency unless they say otherwise).
inline std::string UsbExchange(platform::UsbChannel& ch, const std::string& text) {
  if (UsbSend(ch, text) != platform::ChannelStatus::Ok) return "<send failed>";
  for (int i = 0; i < 1000; ++i)
    if (UsbReady(ch)) return UsbFetch(ch);
  return "<no reply>";
}

inline platform::ScsiOutcome ScsiRun(platform::ScsiChannel& ch, std::vector<uint8_t> cdb,
                                     platform::ScsiCommand::Direction dir, uint8_t* data, uint32_t length,
                                     uint32_t timeoutMs = 500) {
  platform::ScsiCommand c;
  std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
  c.cdbLength = static_cast<uint8_t>(cdb.size());
  c.direction = dir;
  c.data = data;
  c.length = length;
  c.timeoutMs = timeoutMs;
  return ch.Execute(c);
}

inline std::string ScsiExchange(platform::ScsiChannel& ch, std::string text) {
  using D = platform::ScsiCommand::Direction;
  const auto n = static_cast<uint16_t>(text.size());
  if (ScsiRun(ch, {0x0D, 0, 0, uint8_t(n >> 8), uint8_t(n), 0}, D::Out, reinterpret_cast<uint8_t*>(text.data()), n)
          .Failed())
    return "<send failed>";
  for (int i = 0; i < 1000; ++i) {
    uint8_t s[6] = {};
    if (ScsiRun(ch, {0x0E, 0x01, 0, 0, 6, 0}, D::In, s, 6).Failed()) return "<status failed>";
    if (s[0] & 0x10) {
      uint8_t buf[1024] = {};
      const auto out = ScsiRun(ch, {0x0E, 0x00, 0, 0x04, 0x00, 0}, D::In, buf, sizeof buf);
      if (out.Failed()) return "<fetch failed>";
      return std::string(reinterpret_cast<char*>(buf), out.transferred);
    }
  }
  return "<no reply>";
}

}  // namespace simtest

#include <atomic>

#include "platform/Clock.h"
#include "tests/support/ManualClock.h"

namespace simtest {

// The reply-timing tests read the insert at exact instants.
using ManualClock = testsupport::ManualClock;

}  // namespace simtest

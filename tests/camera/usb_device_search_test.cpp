// Finding the camera among the still-image (class 6) USB devices: each device
// is opened and asked for its model in turn; one that does not answer as the
// camera (a phone, say) is closed again before the next is tried, and is not
// taken from its own driver again while it stays plugged in.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "camera/QVUSB.h"
#include "platform/Devices.h"
#include "platform/MessageService.h"
#include "tests/support/SimulatedCamera.h"

namespace {

using platform::ChannelStatus;
using Events = std::vector<std::string>;

// Another still-image device: it speaks no camera protocol.
class PhoneChannel final : public platform::UsbChannel {
 public:
  enum class Kind { ReadsTimeOut, NeverReady, Stalls, AnswersOtherwise };
  explicit PhoneChannel(Kind kind) : kind_(kind) {}

  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t) override {
    written = 0;
    if (kind_ == Kind::Stalls) return ChannelStatus::Stall;
    if (len >= 2) lastRequest_ = {data[0], data[1]};
    written = len;
    return ChannelStatus::Ok;
  }
  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t) override {
    got = 0;
    if (kind_ == Kind::ReadsTimeOut) return ChannelStatus::Timeout;
    std::memset(data, 0, len);
    const bool statusRequest = lastRequest_[0] == 0x0E && lastRequest_[1] == 0x00;
    if (statusRequest) {
      data[0] = kind_ == Kind::AnswersOtherwise ? 0x10 : 0x00;
    } else {
      static constexpr char kContainer[] = "\x0c\x00\x00\x00\x03\x00PTP\r";
      std::memcpy(data, kContainer, std::min(len, sizeof kContainer - 1));
    }
    got = std::min<size_t>(len, 12);
    return ChannelStatus::Ok;
  }
  size_t MaxPacketSize() const override { return 512; }

 private:
  Kind kind_;
  std::array<uint8_t, 2> lastRequest_{};
};

// A channel that notes when its device is closed.
class LoggedChannel final : public platform::UsbChannel {
 public:
  LoggedChannel(std::unique_ptr<platform::UsbChannel> inner, Events& events, std::string key)
      : inner_(std::move(inner)), events_(events), key_(std::move(key)) {}
  ~LoggedChannel() override { events_.push_back("close " + key_); }
  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t ms) override {
    return inner_->Write(data, len, written, ms);
  }
  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t ms) override {
    return inner_->Read(data, len, got, ms);
  }
  size_t MaxPacketSize() const override { return inner_->MaxPacketSize(); }

 private:
  std::unique_ptr<platform::UsbChannel> inner_;
  Events& events_;
  std::string key_;
};

// A bus of still-image devices in bus order, searched as the program's
// provider searches the real one.
class FakeBus final : public platform::DeviceProvider {
 public:
  struct Device {
    std::string key;
    std::function<std::unique_ptr<platform::UsbChannel>()> open;  // null: gone from the bus
  };

  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override { return {}; }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override { return {}; }
  platform::OpenedDevice<platform::UsbChannel> FindUsbCamera(const platform::UsbProbe& accept) override {
    std::vector<platform::UsbCandidate> candidates;
    for (const Device& d : devices) {
      candidates.push_back({d.key, [this, &d] {
                              platform::OpenedDevice<platform::UsbChannel> opened;
                              auto channel = d.open ? d.open() : nullptr;
                              if (!channel) return opened;
                              events.push_back("open " + d.key);
                              opened.found = true;
                              opened.channel = std::make_unique<LoggedChannel>(std::move(channel), events, d.key);
                              return opened;
                            }});
    }
    return platform::OpenFirstAccepted(candidates, accept, rejected);
  }

  std::vector<Device> devices;
  Events events;
  std::set<std::string> rejected;
};

class UsbDeviceSearch : public ::testing::Test {
 protected:
  UsbDeviceSearch() { BeginCameraRun(); }
  ~UsbDeviceSearch() override {
    platform::SetDeviceProvider(nullptr);
    BeginCameraRun();
  }

  // The bus: a phone of `kind` first, then the simulated camera.
  std::shared_ptr<FakeBus> InstallBus(PhoneChannel::Kind kind) {
    auto bus = std::make_shared<FakeBus>();
    bus->devices.push_back({"phone", [kind] { return std::make_unique<PhoneChannel>(kind); }});
    bus->devices.push_back({"camera", [this]() -> std::unique_ptr<platform::UsbChannel> {
                              if (!sim_.Insert().IsPresent()) return nullptr;
                              return sim_.Insert().OpenUsbChannel();
                            }});
    platform::SetDeviceProvider(bus);
    return bus;
  }

  testsupport::SimulatedCamera sim_;  // USB, Model Maple, on a fast clock
  platform::RecordingMessageService messages_;
  platform::ScopedMessageService scopedMessages_{&messages_};
};

TEST_F(UsbDeviceSearch, APhoneBeforeTheCameraIsClosedAgainAndTheCameraIsTaken) {
  const struct {
    const char* name;
    PhoneChannel::Kind kind;
  } phones[] = {
      {"reads time out", PhoneChannel::Kind::ReadsTimeOut},
      {"never has a reply", PhoneChannel::Kind::NeverReady},
      {"stalls", PhoneChannel::Kind::Stalls},
      {"answers something else", PhoneChannel::Kind::AnswersOtherwise},
  };
  for (const auto& phone : phones) {
    SCOPED_TRACE(phone.name);
    auto bus = InstallBus(phone.kind);
    QVCamera camera;
    EXPECT_EQ(bus->events, (Events{"open phone", "close phone", "open camera"}));
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_EQ(camera.TransportKind(), kTransportUsb);
    EXPECT_EQ(camera.GetModelName(), "Model Maple");
    EXPECT_TRUE(messages_.Texts().empty());  // the phone is nothing to tell the user about
  }
}

TEST_F(UsbDeviceSearch, OnlyAPhoneMeansNoCamera) {
  auto bus = std::make_shared<FakeBus>();
  bus->devices.push_back({"phone", [] { return std::make_unique<PhoneChannel>(PhoneChannel::Kind::NeverReady); }});
  platform::SetDeviceProvider(bus);
  QVCamera camera;
  EXPECT_FALSE(camera.IsConnected());
  EXPECT_EQ(camera.GetModelName(), "No Camera");
  EXPECT_EQ(bus->events, (Events{"open phone", "close phone"}));
  EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(UsbDeviceSearch, TheReopenKeepsACameraFindsItAgainAndLeavesThePhoneAlone) {
  auto bus = InstallBus(PhoneChannel::Kind::NeverReady);
  QVCamera camera;
  ASSERT_EQ(camera.GetModelName(), "Model Maple");
  bus->events.clear();

  // A connected camera is kept as it is.
  camera.Transport()->Open();
  EXPECT_TRUE(bus->events.empty());
  EXPECT_TRUE(camera.IsConnected());

  // Unplugged: the next request finds it gone.
  sim_.Unplug();
  EXPECT_NE(camera.ReadStatus(), kStatusOk);
  ASSERT_EQ(camera.GetModelName(), "No Camera");
  ASSERT_TRUE(camera.ReopenTransport(1000));
  EXPECT_FALSE(camera.IsConnected());
  // The dead device is closed; the phone, still plugged in, is not asked again.
  EXPECT_EQ(bus->events, (Events{"close camera"}));

  // Another model is plugged in: it is found and identified anew.
  sim_.Insert().WithState([](sim::CameraState& s) {
    s.modelCode = kModelRowan;
    return true;
  });
  sim_.Replug();
  sim_.Insert().ClearLog();
  bus->events.clear();
  ASSERT_TRUE(camera.ReopenTransport(1000));
  EXPECT_EQ(bus->events, (Events{"open camera"}));
  EXPECT_TRUE(camera.IsConnected());
  EXPECT_EQ(camera.GetModelName(), "Model Rowan");
  EXPECT_EQ(camera.GetModelType(), kModelRowan);
  EXPECT_EQ(camera.GetSensorPixels(), 10200);
  EXPECT_EQ(camera.GetLineTimeIndexLimit(), 9 + kUsbLineTimeIndexBonus);
  const auto commands = sim_.Insert().CommandsReceived();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "MV"), commands.end());
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "MM"), 2);  // the search's question and the identity
}

TEST(UsbCandidateSearch, ARejectedDeviceIsAskedAgainOnlyAfterItLeftTheBus) {
  Events events;
  std::set<std::string> rejected;
  int asked = 0;
  const platform::UsbProbe refuse = [&](platform::UsbChannel&) {
    ++asked;
    return false;
  };
  auto candidate = [&](const std::string& key) {
    return platform::UsbCandidate{key, [&, key] {
                                    platform::OpenedDevice<platform::UsbChannel> d;
                                    d.found = true;
                                    d.channel = std::make_unique<LoggedChannel>(
                                        std::make_unique<PhoneChannel>(PhoneChannel::Kind::NeverReady), events, key);
                                    return d;
                                  }};
  };
  EXPECT_EQ(platform::OpenFirstAccepted({candidate("1/4")}, refuse, rejected).channel, nullptr);
  EXPECT_EQ(platform::OpenFirstAccepted({candidate("1/4")}, refuse, rejected).channel, nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(events, (Events{"close 1/4"}));
  // Gone from the bus once, then back: asked again.
  platform::OpenFirstAccepted({}, refuse, rejected);
  platform::OpenFirstAccepted({candidate("1/4")}, refuse, rejected);
  EXPECT_EQ(asked, 2);

  // A device that cannot be opened is reported when nothing was taken; one
  // that opened and was refused is not "found".
  platform::UsbCandidate locked{"1/9", [] {
                                  platform::OpenedDevice<platform::UsbChannel> d;
                                  d.found = true;
                                  d.problem = "permission denied";
                                  return d;
                                }};
  rejected.clear();
  const auto none = platform::OpenFirstAccepted({candidate("1/4")}, refuse, rejected);
  EXPECT_FALSE(none.found);
  const auto problem = platform::OpenFirstAccepted({candidate("1/5"), locked}, refuse, rejected);
  EXPECT_TRUE(problem.found);
  EXPECT_EQ(problem.problem, "permission denied");
}

}  // namespace

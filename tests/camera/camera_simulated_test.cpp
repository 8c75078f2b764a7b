// The camera object end to end: the real USB and SCSI transports against the
// simulated insert, on a ManualClock (the camera waits on the test's thread):
// time-outs and the time an exchange takes are exact however busy the machine
// is.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/Devices.h"
#include "platform/MessageService.h"
#include "tests/support/CameraSeamFakes.h"
#include "tests/support/SimulatedCamera.h"

using testsupport::SimulatedCamera;

namespace {

class SimulatedCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }

  static bool Sent(sim::SimulatedInsert& insert, const std::string& command) {
    const auto commands = insert.CommandsReceived();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
  }

  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

TEST_F(SimulatedCameraTest, IdentifiesEveryModelOverBothTransports) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (uint16_t code : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + " model " + std::to_string(code));
      SimulatedCamera sim({.transport = transport, .modelCode = code, .manualClock = true});
      QVCamera camera;
      const bool usb = transport == sim::Transport::Usb;
      const CameraModelInfo& row = LookupCameraModel(code);
      EXPECT_TRUE(camera.IsConnected());
      EXPECT_EQ(camera.TransportKind(), usb ? kTransportUsb : kTransportScsi);
      EXPECT_EQ(camera.GetModelType(), code);
      EXPECT_EQ(camera.GetModelName(), row.name);
      EXPECT_EQ(camera.GetSensorPixels(), row.sensorPixels);
      EXPECT_EQ(camera.GetResolutionDivisor(), row.resolutionDivisor);
      EXPECT_EQ(camera.GetLineTimeIndexLimit(), row.lineTimeIndexLimit + (usb ? 3 : 0));
      EXPECT_TRUE(camera.HasExtendedLineTimes());
      EXPECT_TRUE(Sent(sim.Insert(), "MM"));
      EXPECT_TRUE(Sent(sim.Insert(), "MV"));
      EXPECT_EQ(Sent(sim.Insert(), "CMX00"), code != 0);
    }
  }
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(SimulatedCameraTest, FirmwareVersionAndQueries) {
  for (auto [version, flag] : {std::pair<uint16_t, bool>{0x019D, false}, {0x019E, true}}) {
    SimulatedCamera sim({.modelCode = 6, .firmwareVersion = version, .manualClock = true});
    sim.Insert().WithState([](sim::CameraState& s) {
      s.cameraNumber = 321;
      s.motorReference = 0x1234;
      return true;
    });
    QVCamera camera;
    EXPECT_EQ(camera.HasExtendedLineTimes(), flag);
    EXPECT_DOUBLE_EQ(camera.GetFirmwareVersion(), version / 100.0);
    EXPECT_EQ(camera.GetCameraNumber(), 321);
    gCamera = &camera;
    EXPECT_EQ(ReadMotorReference(), 0x1234);
    gCamera = nullptr;
  }
}

TEST_F(SimulatedCameraTest, BadModelReplies) {
  // Over USB a device is taken as the camera only when it answers the model
  // query with "MM..." or a camera error; one that answers otherwise or not
  // at all is left alone (any class-6 device could be a phone).
  struct Case {
    const char* name;
    const char* fault;  // a line of faults.txt
    bool taken;
    std::vector<std::string> shown;
  } cases[] = {
      {"garbage", "garbage command=MM text=MMxy7", true, {}},
      {"other prefix", "garbage command=MM text=#OK", false, {}},
      {"error", "error command=MM code=22", true, {"Camera Reported Error: Not Ready"}},
      {"silent", "no-reply command=MM", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BeginCameraRun();
    messages.Clear();
    SimulatedCamera sim({.modelCode = 6, .manualClock = true});
    auto fault = sim::ParseFault(c.fault);
    ASSERT_TRUE(fault);
    sim.Insert().AddFault(*fault);
    QVCamera camera;
    EXPECT_EQ(camera.IsConnected(), c.taken);
    EXPECT_EQ(camera.GetModelType(), 0);
    EXPECT_EQ(camera.GetModelName(), "No Camera");
    EXPECT_FALSE(Sent(sim.Insert(), "CMX00"));
    EXPECT_EQ(messages.Texts(), c.shown);
  }
}

TEST_F(SimulatedCameraTest, CameraThatDisappearsMidExchange) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    BeginCameraRun();
    messages.Clear();
    SimulatedCamera sim({.transport = transport, .modelCode = 6, .manualClock = true});
    QVCamera camera;
    ASSERT_TRUE(camera.IsConnected());
    // The command reaches the camera, then the device goes away while the
    // reply is awaited (a slow reply gives the time to pull the plug).
    sim.Insert().AddFault(*sim::ParseFault("slow command=CS ms=100000"));
    sim.Insert().AddFault(*sim::ParseFault("unplug request=status"));
    const uint64_t start = sim.Clock().NowMs();
    CameraReply reply;
    EXPECT_FALSE(camera.SendCommand("CS\r", "#S", 1800, &reply));
    EXPECT_LT(sim.Clock().NowMs() - start, 5000u);  // not the 30 s of the time-out
    EXPECT_EQ(reply.error, CameraErrorKind::TransportNumber);
    EXPECT_EQ(reply.transportNumber, ENODEV);
    EXPECT_FALSE(camera.IsConnected());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Camera Reported Error: " + std::to_string(ENODEV)});

    // Later commands fail at once, without a message.
    messages.Clear();
    EXPECT_FALSE(camera.SendCommand("MM\r", "MM", 60, &reply));
    EXPECT_TRUE(reply.notConnected);
    EXPECT_TRUE(messages.Texts().empty());
  }
}

// A reply fetch that delivers nothing, or the reply cut before its CR, fails
// the exchange as a short read, over both transports: an empty fetch must
// not pass for the camera's "#OK", nor "#O" for a reply.
TEST_F(SimulatedCameraTest, EmptyOrCutReplyFetchFailsTheExchange) {
  const std::string shortRead = "Camera Reported Error: " + std::to_string(EPROTO);
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (size_t delivered : {0, 2, 3}) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + ", bytes delivered " + std::to_string(delivered));
      BeginCameraRun();
      SimulatedCamera sim({.transport = transport, .modelCode = 6, .manualClock = true});
      QVCamera camera;
      messages.Clear();
      sim.Insert().AddFault(*sim::ParseFault("short request=reply command=CMX01 times=1 bytes=" +
                                             std::to_string(delivered)));
      CameraReply reply;
      EXPECT_FALSE(camera.SendCommand("CMX01\r", "#OK", 60, &reply));
      EXPECT_EQ(reply.error, CameraErrorKind::TransportNumber);
      EXPECT_EQ(reply.transportNumber, EPROTO);
      EXPECT_EQ(reply.text, "");
      EXPECT_EQ(messages.Texts(), std::vector<std::string>{shortRead});
      EXPECT_TRUE(camera.IsConnected());
      // The whole reply of the next exchange is accepted again.
      EXPECT_TRUE(camera.SendCommand("CMX01\r", "#OK", 60, &reply));
      EXPECT_EQ(reply.text, "#OK");
    }
  }
}

// A camera unplugged during any operation becomes model 0 "No Camera" at
// once (the status poll reopens such a camera); the reopen finds it again when
// it is back and reads its identity anew.  A camera that only went silent is
// another matter: it keeps its name.
TEST_F(SimulatedCameraTest, ACameraThatGoesIsNoCameraUntilTheReopenFindsItAgain) {
  const struct {
    const char* name;
    std::function<void(QVCamera&)> operation;
  } operations[] = {
      {"status exchange", [](QVCamera& c) { c.ReadStatus(); }},
      {"retrieval chunk",
       [](QVCamera& c) {
         std::vector<uint8_t> chunk(128 * kCameraBlockSize);
         c.Transport()->ReadFileBlocks(1, chunk.data(), 128, 0);
       }},
      {"prescan data",
       [](QVCamera& c) {
         std::vector<uint8_t> data(8 * kCameraBlockSize);
         c.Transport()->ReadScanData(8, data.data(), 1000);
       }},
      {"sector read",
       [](QVCamera& c) {
         uint8_t sector[kCameraBlockSize];
         c.ReadSector(sector, 2);
       }},
  };
  int presenceChanges = 0;
  testsupport::FakeCameraHost host;
  host.cameraPresenceChanged = [&] { ++presenceChanges; };
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (const auto& op : operations) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + ", " + op.name);
      SimulatedCamera sim({.transport = transport, .modelCode = kModelMaple, .manualClock = true});
      QVCamera camera;
      ASSERT_EQ(camera.GetModelName(), "Model Maple");
      presenceChanges = 0;

      sim.Unplug();
      op.operation(camera);
      EXPECT_FALSE(camera.IsConnected());
      EXPECT_EQ(camera.GetModelName(), "No Camera");
      EXPECT_EQ(camera.GetModelType(), kModelNoCamera);
      op.operation(camera);  // told once per connection
      EXPECT_EQ(presenceChanges, 1);

      ASSERT_TRUE(camera.ReopenTransport(1000));  // still unplugged
      EXPECT_FALSE(camera.IsConnected());
      EXPECT_EQ(presenceChanges, 1);

      sim.Replug();
      sim.Insert().ClearLog();
      ASSERT_TRUE(camera.ReopenTransport(1000));
      EXPECT_TRUE(camera.IsConnected());
      EXPECT_EQ(camera.GetModelName(), "Model Maple");
      EXPECT_EQ(presenceChanges, 2);
      EXPECT_TRUE(Sent(sim.Insert(), "MM"));
      EXPECT_TRUE(Sent(sim.Insert(), "MV"));
      EXPECT_TRUE(Sent(sim.Insert(), "CMX00"));
    }
  }
  // Silence is not absence: the name stays, nobody is told.
  SimulatedCamera sim({.modelCode = kModelMaple, .manualClock = true});
  QVCamera camera;
  presenceChanges = 0;
  camera.Transport()->SetConnected(false);
  EXPECT_EQ(camera.GetModelName(), "Model Maple");
  EXPECT_EQ(presenceChanges, 0);
}

// A controller without an insert is asked again at every pass of the poll;
// on either transport it stays connected all the while, as the start-up's
// preferences (which leave a saved panorama mode alone on such a
// controller) read it from the GUI thread in the middle of a pass.
TEST_F(SimulatedCameraTest, AControllerWithoutAnInsertStaysConnectedThroughItsReopening) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    SimulatedCamera sim({.transport = transport, .modelCode = kModelNoCamera, .manualClock = true});
    QVCamera camera;
    ASSERT_TRUE(camera.IsConnected());
    ASSERT_EQ(camera.GetModelType(), kModelNoCamera);
    std::atomic<bool> done{false};
    std::thread poll([&] {
      for (int pass = 0; pass < 200; ++pass) camera.ReopenTransport(1000);
      done = true;
    });
    int seenDisconnected = 0;
    while (!done) seenDisconnected += camera.IsConnected() ? 0 : 1;
    poll.join();
    EXPECT_EQ(seenDisconnected, 0);
    EXPECT_TRUE(camera.IsConnected());
  }
}

TEST_F(SimulatedCameraTest, NoCameraAtAll) {
  SimulatedCamera sim({.manualClock = true});
  sim.Insert().Unplug();
  QVCamera camera;
  EXPECT_FALSE(camera.IsConnected());
  EXPECT_EQ(camera.TransportKind(), kTransportUsb);
  EXPECT_EQ(camera.GetModelName(), "No Camera");
  EXPECT_TRUE(camera.HasExtendedLineTimes());
  EXPECT_TRUE(messages.Texts().empty());
}

// A camera that is present but may not be opened.
class LockedDeviceProvider final : public platform::DeviceProvider {
 public:
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override {
    platform::OpenedDevice<platform::UsbChannel> d;
    d.found = true;
    d.problem = "no permission to open the USB device";
    return d;
  }
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override { return {}; }
};

TEST_F(SimulatedCameraTest, DeviceThatCannotBeOpenedIsReportedOnceWithTheReason) {
  platform::SetDeviceProvider(std::make_shared<LockedDeviceProvider>());
  {
    QVCamera first;
    QVCamera second;
    EXPECT_FALSE(first.IsConnected());
    EXPECT_EQ(first.GetModelName(), "No Camera");
  }
  platform::SetDeviceProvider(nullptr);
  EXPECT_EQ(messages.Texts(),
            std::vector<std::string>{"The camera was found but could not be opened: no permission to open the USB device"});
}

TEST_F(SimulatedCameraTest, CreateCameraMakesOneObject) {
  SimulatedCamera sim({.modelCode = 7, .manualClock = true});
  ASSERT_EQ(gCamera, nullptr);
  EXPECT_TRUE(CreateCamera());
  QVCamera* first = gCamera;
  EXPECT_TRUE(CreateCamera());
  EXPECT_EQ(gCamera, first);
  EXPECT_EQ(gCamera->GetModelName(), "Model Larch");
  DeleteCamera();
  EXPECT_EQ(gCamera, nullptr);
}

}  // namespace

// Construction of the camera object from a transport: the model query, the
// model table, the firmware flag, the hexadecimal queries and the carriage
// selection sent at start.

#include <gtest/gtest.h>

#include "camera/QVCamera.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "tests/support/FakeTransport.h"

using testsupport::FakeReply;
using testsupport::FakeTransport;

namespace {

// Builds cameras on a scripted transport and checks what construction leaves behind, both in the
// camera and in the log of sent commands. Error state is shared by the whole process, hence the
// reset before and after each test.
class IdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }

  // A camera on a fake that answers "MM" and "MV" as given (nullptr: silent).
  std::unique_ptr<QVCamera> Make(const char* mm, const char* mv, int kind = kTransportScsi, bool connected = true) {
    auto transport = std::make_unique<FakeTransport>(connected);
    // The camera takes ownership of the transport, so this raw pointer is valid only while the
    // camera returned by the latest Make is alive.
    fake = transport.get();
    if (mm) fake->Respond("MM", {mm});
    if (mv) fake->Respond("MV", {mv});
    fake->Respond("MN", {"MN002A\r"});
    fake->Respond("MT", {"MT1F40\r"});
    fake->Respond("CMX", {"#OK\r"});
    // Replies have to be registered before this point, because the constructor itself sends the
    // model query and the carriage selection.
    return std::make_unique<QVCamera>(std::move(transport), kind);
  }

  platform::ScaledClock clock{40.0};
  platform::ScopedClock scopedClock{&clock};
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
  FakeTransport* fake = nullptr;
};

// One expected line of the model table. The scsiLimit value is the line time limit over SCSI; the
// USB limit is derived from it in the loop.
struct ModelRow {
  int code;
  const char* name;
  int pixels, lines, pitch, divisor, finest, scsiLimit;
};

TEST_F(IdentityTest, ModelTableOverBothTransports) {
  const ModelRow rows[] = {
      {0, "No Camera", 6000, 8000, 1200, 8, -4, 12},   {1, "Model Rowan", 10200, 13600, 700, 11, 0, 9},
      {2, "Orbitrex", 6000, 8000, 1200, 8, -4, 12},    {3, "Model Alder", 6000, 8000, 1200, 8, 3, 12},
      {4, "Model Spruce", 6000, 8000, 1200, 8, -4, 12}, {5, "Model Cedar", 6000, 8000, 1200, 8, 0, 12},
      {6, "Model Maple", 8000, 10660, 900, 12, 0, 10}, {7, "Model Larch", 8000, 10660, 900, 12, -6, 10},
      {9, "No Camera", 6000, 8000, 1200, 8, -4, 12},
  };
  for (const auto& row : rows) {
    for (int kind : {kTransportScsi, kTransportUsb}) {
      SCOPED_TRACE(std::string(row.name) + (kind == kTransportUsb ? " usb" : " scsi"));
      char mm[16];
      // Zero padding gives the eight digits that the model reply carries: code 6 becomes
      // "MM00000006" and a carriage return, which fits the buffer with its terminator.
      std::snprintf(mm, sizeof mm, "MM%08d\r", row.code);
      auto camera = Make(mm, "MV01F9\r", kind);
      EXPECT_EQ(camera->GetModelType(), row.code);
      // Code 9 is kept as the reported model type although its name and geometry equal those of
      // code 0.
      EXPECT_EQ(camera->GetModelName(), row.name);
      EXPECT_EQ(camera->GetSensorPixels(), row.pixels);
      EXPECT_EQ(camera->GetMaxScanLines(), row.lines);
      EXPECT_EQ(camera->GetPixelPitch(), row.pitch);
      EXPECT_EQ(camera->GetResolutionDivisor(), row.divisor);
      EXPECT_EQ(camera->GetPrescanResolutionStep(), row.divisor - 1);
      EXPECT_EQ(camera->GetFinestResolutionStep(), row.finest);
      // USB raises the limit by 3, so code 1 gives 9 over SCSI and 12 over USB.
      EXPECT_EQ(camera->GetLineTimeIndexLimit(), row.scsiLimit + (kind == kTransportUsb ? 3 : 0));
      EXPECT_EQ(camera->IsPanoramicModel(), row.code == 2);
      EXPECT_TRUE(camera->HasExtendedLineTimes());  // 5.05
      // The constructor selects the carriage, except on a camera that
      // reported no model.
      const auto commands = fake->Commands();
      const bool selected = std::find(commands.begin(), commands.end(), "CMX00\r") != commands.end();
      EXPECT_EQ(selected, row.code != 0);
      // The state must agree with the log: code 0 sends no selection and stays unknown, while the
      // unlisted code 9 is still selected.
      EXPECT_EQ(camera->MotorSelection(), row.code != 0 ? kMotorSelectCarriage : kMotorSelectUnknown);
    }
  }
  EXPECT_TRUE(messages.Texts().empty());
}

// The version is the hexadecimal reply divided by 100: 019E is 414, giving 4.14. For model 6 the
// flag turns on between 4.13 and 4.14, while a camera reporting code 0 has it even at 4.13. A
// reply without digits or with another prefix reads as 0.0.
TEST_F(IdentityTest, FirmwareFlag) {
  struct Case {
    const char* mm;
    const char* mv;
    bool flag;
    double version;
  } cases[] = {
      {"MM00000006\r", "MV019E\r", true, 4.14},  {"MM00000006\r", "MV019D\r", false, 4.13},
      {"MM00000000\r", "MV019D\r", true, 4.13},  {"MM00000006\r", "MV01A4\r", true, 4.20},
      {"MM00000006\r", "MV\r", false, 0.0},      {"MM00000006\r", "#OK\r", false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mm) + c.mv);
    auto camera = Make(c.mm, c.mv);
    EXPECT_EQ(camera->HasExtendedLineTimes(), c.flag);
    EXPECT_DOUBLE_EQ(camera->GetFirmwareVersion(), c.version);
  }
}

// Replies that cannot be read as a model code fall back to model 0 without a message; only an
// error reply or silence shows one. In the row with nine digits, the first eight give 7 and the
// last is ignored.
TEST_F(IdentityTest, GarbledOrMissingModelReplies) {
  struct Case {
    const char* name;
    const char* mm;  // nullptr = no answer
    int model;
    std::vector<std::string> shown;
  } cases[] = {
      {"other prefix", "#OK\r", 0, {}},
      {"no digits", "MMxyz\r", 0, {}},
      {"beyond a 16-bit code", "MM99999999\r", 0, {}},
      {"digits after blanks", "MM 5\r", 5, {}},
      {"only the eight characters after the prefix", "MM000000071\r", 7, {}},
      {"error reply", "#E22\r", 0, {"Camera Reported Error: Not Ready"}},
      {"silent camera", nullptr, 0, {"Camera timed out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, an error recorded by one row would still be set when the next row builds its
    // camera.
    BeginCameraRun();
    messages.Clear();
    // The silent row leaves the version query unanswered as well, yet exactly one timeout message
    // is expected.
    auto camera = Make(c.mm, c.mm ? "MV01F9\r" : nullptr);
    EXPECT_EQ(camera->GetModelType(), c.model);
    EXPECT_EQ(camera->GetModelName(), LookupCameraModel(c.model).name);
    EXPECT_EQ(messages.Texts(), c.shown);
  }
}

TEST_F(IdentityTest, NoCameraSendsNothing) {
  // Replies are registered even here, so the empty command log below shows that the connection
  // state, not a missing answer, keeps the camera from being queried.
  auto camera = Make("MM00000006\r", "MV01F9\r", kTransportUsb, /*connected=*/false);
  EXPECT_FALSE(camera->IsConnected());
  EXPECT_EQ(camera->GetModelType(), 0);
  EXPECT_EQ(camera->GetModelName(), "No Camera");
  EXPECT_TRUE(camera->HasExtendedLineTimes());
  EXPECT_DOUBLE_EQ(camera->GetFirmwareVersion(), 0.0);
  // This is the limit of 12 for model 0 plus the 3 added for USB.
  EXPECT_EQ(camera->GetLineTimeIndexLimit(), 15);
  EXPECT_TRUE(fake->Commands().empty());
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(IdentityTest, ChosenModelChangesGeometryButNotTheReportedCode) {
  auto camera = Make("MM00000000\r", "MV019D\r");
  camera->SetModelParameters(kModelAlder);
  EXPECT_EQ(camera->GetModelType(), 0);
  EXPECT_EQ(camera->GetModelName(), "Model Alder");
  EXPECT_EQ(camera->GetFinestResolutionStep(), 3);
  // The flag stays as it was for reported code 0 at version 4.13; choosing a model does not turn
  // it off.
  EXPECT_TRUE(camera->HasExtendedLineTimes());
}

TEST_F(IdentityTest, HexQueriesAndTheGlobalCamera) {
  auto camera = Make("MM00000006\r", "MV01F9\r");
  // The digits are hexadecimal: 002A is 42.
  EXPECT_EQ(camera->GetCameraNumber(), 42);
  // The one-time reply takes precedence over the standing one from Make. Of 0x12345, only 0x2345
  // is kept.
  fake->RespondOnce("MN", {"MN12345\r"});  // low 16 bits
  EXPECT_EQ(camera->GetCameraNumber(), 0x2345);
  fake->RespondOnce("MN", {"MN\r"});
  EXPECT_EQ(camera->GetCameraNumber(), 0);

  // ReadMotorReference works through gCamera and yields 0 while that pointer is null.
  EXPECT_EQ(ReadMotorReference(), 0);  // no camera object
  gCamera = camera.get();
  EXPECT_EQ(ReadMotorReference(), 0x1F40);
  MarkCameraDisconnected();
  EXPECT_FALSE(camera->IsConnected());
  // The earlier queries are still in the log and would hide whether the next read sends anything.
  fake->ClearLog();
  EXPECT_EQ(ReadMotorReference(), 0);
  EXPECT_TRUE(fake->Commands().empty());
  // The global does not own the camera, so it is reset before the local object is destroyed and
  // the pointer would dangle.
  gCamera = nullptr;
}

TEST_F(IdentityTest, CarriageSelectionIsSentOnlyWhenNeeded) {
  auto camera = Make("MM00000006\r", "MV01F9\r");
  fake->ClearLog();
  // Construction has already selected the carriage, so the recorded state makes this call send
  // nothing.
  camera->SelectCarriageMotor();
  EXPECT_TRUE(fake->Commands().empty());
  // Passing true sends the command even though the carriage is already selected.
  camera->SendCarriageMotorSelect(true);
  EXPECT_EQ(fake->Commands(), std::vector<std::string>{"CMX00\r"});

  // A failed selection leaves the state, so the next one is sent again.
  auto transport = std::make_unique<FakeTransport>();
  FakeTransport* busy = transport.get();
  busy->Respond("MM", {"MM00000006\r"});
  busy->Respond("MV", {"MV01F9\r"});
  // The constructor uses up this error reply, so the later selection meets the standing "#OK".
  busy->RespondOnce("CMX", {"#E11\r"});
  busy->Respond("CMX", {"#OK\r"});
  QVCamera second(std::move(transport), kTransportUsb);
  EXPECT_EQ(second.MotorSelection(), kMotorSelectUnknown);
  busy->ClearLog();
  second.SelectCarriageMotor();
  EXPECT_EQ(busy->Commands(), std::vector<std::string>{"CMX00\r"});
  EXPECT_EQ(second.MotorSelection(), kMotorSelectCarriage);
}

}  // namespace

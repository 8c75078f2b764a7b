// The Linux SG_IO channel: how a command becomes an sg_io_hdr, how the
// answer becomes an outcome, and how discovery walks /dev/sg*.

#include <gtest/gtest.h>
#include <scsi/sg.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/SgScsiChannel.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ScsiCommand;
using platform::ScsiOutcome;
using platform::SgScsiChannel;
using Direction = ScsiCommand::Direction;

// Exercises SgScsiChannel without a SCSI device. FillHeader and ReadOutcome, the two halves around
// the ioctl, are called directly with tables of input and expected fields. Open and Execute get an
// ordinary file and a missing path. Discovery runs on a temporary directory pair that imitates
// /dev and the sysfs tree, so the order of the walk and the reported problem can be checked on a
// machine with no camera.
TEST(SgScsiChannel, FillsTheRequest) {
  uint8_t data[512];
  uint8_t sense[32];
  struct Case {
    Direction direction;
    uint32_t length;
    uint32_t timeoutMs;
    int sgDirection;
    unsigned sgLength;
    unsigned sgTimeout;
  };
  const std::vector<Case> cases = {
      {Direction::In, 512, 500, SG_DXFER_FROM_DEV, 512, 500},  // milliseconds, not seconds
      {Direction::Out, 100, 2500, SG_DXFER_TO_DEV, 100, 2500},
      {Direction::None, 0, 1000, SG_DXFER_NONE, 0, 1000},
      {Direction::Out, 0, 1000, SG_DXFER_NONE, 0, 1000},  // nothing to move
      {Direction::In, 36, 0, SG_DXFER_FROM_DEV, 36, SgScsiChannel::kDefaultTimeoutMs},  // never 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sgDirection);
    ScsiCommand cmd;
    cmd.cdb = {0x28, 0, 0x83, 0, 7, 0, 0, 0, 1, 0};
    cmd.cdbLength = 10;
    cmd.direction = c.direction;
    cmd.data = data;
    cmd.length = c.length;
    cmd.timeoutMs = c.timeoutMs;
    // Not initialised here, so each field checked below has to be set by FillHeader.
    sg_io_hdr h;
    SgScsiChannel::FillHeader(cmd, h, sense);
    EXPECT_EQ(h.interface_id, 'S');
    EXPECT_EQ(h.dxfer_direction, c.sgDirection);
    EXPECT_EQ(h.dxfer_len, c.sgLength);
    // The command carries a data pointer in each case, yet the header must have null when no bytes
    // are to move.
    EXPECT_EQ(h.dxferp, c.sgLength ? data : nullptr);
    EXPECT_EQ(h.timeout, c.sgTimeout);
    EXPECT_EQ(h.cmd_len, 10);
    // The header points into the command's own array instead of holding a copy, so the command
    // must live until the request is done.
    EXPECT_EQ(h.cmdp, cmd.cdb.data());
    EXPECT_EQ(h.mx_sb_len, 32);
    EXPECT_EQ(h.sbp, sense);
  }
}

TEST(SgScsiChannel, ReadsTheOutcome) {
  struct Case {
    const char* name;
    // The ioctl's return value and the errno that goes with it; errno counts only when the call
    // failed.
    int rc, error;
    uint8_t status, host, driver;
    // Bytes that were not moved. The count transferred is the length less this: 512 - 112 = 400. A
    // residue larger than the length, such as 9999, gives 0 instead of wrapping round.
    int resid;
    uint8_t senseWritten;
    // expected
    bool failed, timedOut, gone;
    int osError;
    // Also 0 when the ioctl itself failed, although resid is 0 in those rows and the subtraction
    // alone would give 512.
    uint32_t transferred;
    // Held to the 32 bytes of sense that are kept: a driver that reports 40 written yields 32.
    uint8_t senseLength;
  };
  const std::vector<Case> cases = {
      {"good", 0, 0, 0, 0, 0, 0, 0, false, false, false, 0, 512, 0},
      {"short data phase", 0, 0, 0, 0, 0, 112, 0, false, false, false, 0, 400, 0},
      {"resid beyond length", 0, 0, 0, 0, 0, 9999, 0, false, false, false, 0, 0, 0},
      {"check condition", 0, 0, 2, 0, 0x08, 512, 18, true, false, false, 0, 0, 18},
      {"oversized sense", 0, 0, 2, 0, 0x08, 0, 40, true, false, false, 0, 512, 32},
      {"adapter time-out", 0, 0, 0, 0x03, 0, 512, 0, true, true, false, 0, 0, 0},
      {"driver time-out", 0, 0, 0, 0, 0x06, 512, 0, true, true, false, 0, 0, 0},
      {"no connect", 0, 0, 0, 0x01, 0, 512, 0, true, false, true, 0, 0, 0},
      {"ioctl failed", -1, EIO, 0, 0, 0, 0, 0, true, false, false, EIO, 0, 0},
      {"device gone", -1, ENODEV, 0, 0, 0, 0, 0, true, false, true, ENODEV, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sg_io_hdr h{};
    h.dxfer_len = 512;
    h.status = c.status;
    h.host_status = c.host;
    h.driver_status = c.driver;
    h.resid = c.resid;
    h.sb_len_wr = c.senseWritten;
    ScsiOutcome out;
    SgScsiChannel::ReadOutcome(c.rc, c.error, h, out);
    EXPECT_EQ(out.Failed(), c.failed);
    EXPECT_EQ(out.timedOut, c.timedOut);
    EXPECT_EQ(out.deviceGone, c.gone);
    EXPECT_EQ(out.osError, c.osError);
    EXPECT_EQ(out.transferred, c.transferred);
    EXPECT_EQ(out.senseLength, c.senseLength);
    EXPECT_EQ(out.scsiStatus, c.rc < 0 ? 0 : c.status);
  }
}

// A plain file can be opened but does not answer the sg driver's ioctl, hence ENOTTY, and the
// channel must end up closed. Execute on a closed channel then reports EBADF in its outcome.
TEST(SgScsiChannel, RefusesWhatIsNotAGenericDevice) {
  testsupport::TempDir dir;
  const auto file = dir.Path() / "sg0";
  // The temporary stream closes at the end of the statement, so the file is complete before Open
  // looks at it.
  std::ofstream(file) << "not a device";
  SgScsiChannel channel;
  EXPECT_EQ(channel.Open(file.string()), ENOTTY);
  EXPECT_FALSE(channel.IsOpen());
  EXPECT_EQ(channel.Execute(ScsiCommand{}).osError, EBADF);
  EXPECT_EQ(channel.Open((dir.Path() / "missing").string()), ENOENT);
}

// A camera that cannot be opened is still reported as found, with the reason;
// the devices are walked in numeric order (sg2 before sg10).
TEST(SgScsiChannel, DiscoveryReportsACameraItCannotOpen) {
  testsupport::TempDir dir;
  const auto dev = dir.Path() / "dev";
  const auto sys = dir.Path() / "sys";
  std::filesystem::create_directories(dev);
  // Adds one device to both trees: a node in dev, and under sys the vendor file by which discovery
  // recognises a camera.
  auto device = [&](const std::string& name, const char* vendor) {
    // A dangling link: the open fails whoever runs the test.
    std::filesystem::create_symlink(dir.Path() / "gone" / name, dev / name);
    std::filesystem::create_directories(sys / name / "device");
    std::ofstream(sys / name / "device" / "vendor") << vendor << "\n";
  };
  std::ofstream(dev / "sg1") << "a plain file";  // not a generic device: skipped
  std::ofstream(dev / "sgx") << "";               // not an sgN name
  device("sg10", "Quorvtek");
  // Comes before sg10 in the walk but has another vendor, so it must be passed over and not named
  // in the problem.
  device("sg2", "ACME    ");
  auto found = SgScsiChannel::OpenFirstCamera(dev.string(), sys.string());
  EXPECT_TRUE(found.found);
  EXPECT_FALSE(found.channel);
  EXPECT_NE(found.problem.find("sg10"), std::string::npos) << found.problem;

  // Now two cameras match. Numeric order reaches sg3 first, where sorting the names as text would
  // put sg10 ahead of it.
  device("sg3", "Quorvtek");
  found = SgScsiChannel::OpenFirstCamera(dev.string(), sys.string());
  EXPECT_NE(found.problem.find("sg3"), std::string::npos) << found.problem;

  // The nodes in dev remain, but without a vendor to read none counts as a camera, and that is not
  // reported as a problem.
  std::filesystem::remove_all(sys);
  found = SgScsiChannel::OpenFirstCamera(dev.string(), sys.string());
  EXPECT_FALSE(found.found);
  EXPECT_EQ(found.problem, "");
}

}  // namespace

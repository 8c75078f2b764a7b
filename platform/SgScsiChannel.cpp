/*
 * Carries SCSI commands to a device through the Linux SG_IO ioctl and finds the camera among the
 * sgN nodes. Execute has FillHeader build the kernel's request, runs the ioctl, and has
 * ReadOutcome turn the returned header or errno into a ScsiOutcome. Discovery takes the same path,
 * sending its INQUIRY through Execute on each node it manages to open. The object owns one
 * descriptor, with -1 for closed, so Open must succeed before Execute can reach a device.
 */
#include "platform/SgScsiChannel.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform {

namespace {

// Adapter and driver status values of the Linux SCSI layer.
constexpr uint8_t kHostNoConnect = 0x01;
constexpr uint8_t kHostTimeOut = 0x03;
constexpr uint8_t kDriverTimeout = 0x06;  // low nibble of driver_status

// Eight bytes without a terminating null, so it is compared with memcmp and never as a C string.
constexpr char kVendor[8] = {'Q', 'u', 'o', 'r', 'v', 't', 'e', 'k'};

// sgN names under devDir, in numeric order.
std::vector<std::pair<unsigned long, std::string>> GenericDevices(const std::string& devDir) {
  std::vector<std::pair<unsigned long, std::string>> found;
  std::error_code ec;
  // A directory that cannot be opened sets ec and yields an empty range, so the result is an empty
  // list.
  for (const auto& entry : std::filesystem::directory_iterator(devDir, ec)) {
    const std::string name = entry.path().filename().string();
    // The length test also rejects a bare "sg": all_of accepts an empty range, and std::stoul
    // would throw on the empty rest.
    if (name.size() < 3 || name.compare(0, 2, "sg") != 0) continue;
    if (!std::all_of(name.begin() + 2, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) continue;
    if (name.size() > 12) continue;
    found.emplace_back(std::stoul(name.substr(2)), name);
  }
  // Pairs compare by number first, so sg2 comes before sg10; sorting by name would reverse them.
  std::sort(found.begin(), found.end());
  return found;
}

// Needs no access to the device node itself, so it still answers when Open was refused. A file
// shorter than eight bytes counts as no match.
bool SysfsVendorIsCamera(const std::string& sysDir, const std::string& name) {
  std::ifstream in(sysDir + "/" + name + "/device/vendor", std::ios::binary);
  char vendor[sizeof kVendor] = {};
  return in.read(vendor, sizeof vendor) && std::memcmp(vendor, kVendor, sizeof kVendor) == 0;
}

bool InquiryIsCamera(SgScsiChannel& channel) {
  uint8_t data[36] = {};
  ScsiCommand c;
  c.cdb = {0x12, 0x00, 0x00, 0x00, sizeof data, 0x00};
  c.cdbLength = 6;
  c.direction = ScsiCommand::Direction::In;
  c.data = data;
  c.length = sizeof data;
  c.timeoutMs = 1000;
  const ScsiOutcome out = channel.Execute(c);
  // The vendor field ends at byte 15, so a reply shorter than 16 bytes has not delivered all of
  // it.
  return !out.Failed() && out.transferred >= 16 && std::memcmp(data + 8, kVendor, sizeof kVendor) == 0;
}

}  // namespace

SgScsiChannel::~SgScsiChannel() { Close(); }

void SgScsiChannel::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

int SgScsiChannel::Open(const std::string& path) {
  Close();
  // O_NONBLOCK: an exclusively held device answers EBUSY instead of blocking
  // the open; SG_IO itself always waits for its command.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int version = 0;
  // The members are set only after this check, so a failed Open leaves the channel closed, the
  // earlier device included.
  if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
    ::close(fd);
    return ENOTTY;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

// The header only borrows the command's cdb and data and the sense buffer; all three must outlive
// the ioctl.
void SgScsiChannel::FillHeader(const ScsiCommand& command, sg_io_hdr& header, uint8_t* sense) {
  std::memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  switch (command.direction) {
    case ScsiCommand::Direction::In: header.dxfer_direction = SG_DXFER_FROM_DEV; break;
    case ScsiCommand::Direction::Out: header.dxfer_direction = SG_DXFER_TO_DEV; break;
    case ScsiCommand::Direction::None: header.dxfer_direction = SG_DXFER_NONE; break;
  }
  // A transfer with no buffer or zero length is sent as a command without data, whatever its
  // direction says.
  const bool data = command.direction != ScsiCommand::Direction::None && command.length && command.data;
  if (!data) header.dxfer_direction = SG_DXFER_NONE;
  header.cmd_len = std::min<uint8_t>(command.cdbLength, static_cast<uint8_t>(command.cdb.size()));
  header.cmdp = const_cast<unsigned char*>(command.cdb.data());
  header.mx_sb_len = kSenseLength;
  header.sbp = sense;
  header.dxfer_len = data ? command.length : 0;
  header.dxferp = data ? command.data : nullptr;
  header.timeout = command.timeoutMs ? command.timeoutMs : kDefaultTimeoutMs;  // milliseconds
}

void SgScsiChannel::ReadOutcome(int ioctlResult, int error, const sg_io_hdr& header, ScsiOutcome& out) {
  if (ioctlResult < 0) {
    // Falls back to EIO so that a failed call never reports osError 0.
    out.osError = error ? error : EIO;
    out.deviceGone = error == ENODEV || error == ENXIO;
    out.transferred = 0;
    out.senseLength = 0;
    return;
  }
  out.osError = 0;
  out.scsiStatus = header.status;
  out.hostStatus = static_cast<uint8_t>(header.host_status);
  out.driverStatus = static_cast<uint8_t>(header.driver_status);
  // The high nibble is masked off, so a driver status of 0x16 counts as a time-out just as 0x06
  // does.
  out.timedOut = out.hostStatus == kHostTimeOut || (out.driverStatus & 0x0F) == kDriverTimeout;
  out.deviceGone = out.hostStatus == kHostNoConnect;
  // resid is the part not transferred: 36 bytes asked for with resid 20 gives 16. The signed
  // 64-bit difference and the clamp keep an odd resid from wrapping or exceeding the request.
  const int64_t moved = int64_t{header.dxfer_len} - header.resid;
  out.transferred = static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, header.dxfer_len));
  out.senseLength = std::min<uint8_t>(header.sb_len_wr, kSenseLength);
}

ScsiOutcome SgScsiChannel::Execute(const ScsiCommand& command) {
  ScsiOutcome out;
  if (fd_ < 0) {
    out.osError = EBADF;
    return out;
  }
  sg_io_hdr header;
  FillHeader(command, header, out.sense.data());
  int rc;
  do {
    rc = ::ioctl(fd_, SG_IO, &header);
  } while (rc < 0 && errno == EINTR);
  // errno means something only after a failed call, so 0 is passed otherwise.
  ReadOutcome(rc, rc < 0 ? errno : 0, header, out);
  return out;
}

OpenedDevice<ScsiChannel> SgScsiChannel::OpenFirstCamera(const std::string& devDir, const std::string& sysDir) {
  OpenedDevice<ScsiChannel> result;
  for (const auto& [number, name] : GenericDevices(devDir)) {
    const std::string path = devDir + "/" + name;
    auto channel = std::make_unique<SgScsiChannel>();
    const int err = channel->Open(path);
    if (err == 0) {
      if (InquiryIsCamera(*channel)) {
        result.found = true;
        result.problem.clear();
        result.channel = std::move(channel);
        return result;
      }
      continue;
    }
    if (err == ENOTTY || !SysfsVendorIsCamera(sysDir, name)) continue;
    // Only the first camera that cannot be opened sets the problem text. The search goes on, and a
    // later one that answers clears the text and is returned instead.
    if (!result.found) {
      result.found = true;
      if (err == EACCES || err == EPERM) {
        result.problem = "Permission denied opening the camera (" + path +
                         "). Install the udev rule 70-quorvel-camera.rules, reload udev and plug the camera in again.";
      } else if (err == EBUSY) {
        result.problem = "The camera (" + path + ") is in use by another program.";
      } else {
        result.problem = "The camera (" + path + ") could not be opened: " + std::strerror(err) + ".";
      }
    }
  }
  return result;
}

}  // namespace platform

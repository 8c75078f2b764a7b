#pragma once
// The camera's SCSI channel on Linux: SG_IO on a SCSI generic device
// (/dev/sg*).  Discovery opens each /dev/sgN in numeric order, runs a standard
// INQUIRY and takes the first whose vendor identification (bytes 8..15) is
// "Quorvtek".

#include <cstdint>
#include <string>

#include "platform/Devices.h"

struct sg_io_hdr;

namespace platform {

class SgScsiChannel final : public ScsiChannel {
 public:
  SgScsiChannel() = default;
  ~SgScsiChannel() override;
  SgScsiChannel(const SgScsiChannel&) = delete;
  SgScsiChannel& operator=(const SgScsiChannel&) = delete;

  // Opens a SCSI generic device, closing the one open before.  0 or errno
  // (ENOTTY when the path is not a SCSI generic device).
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // A time-out of 0 is taken as kDefaultTimeoutMs.
  ScsiOutcome Execute(const ScsiCommand& command) override;

  // The first camera under devDir (sg0, sg1, ... sg10 in numeric order).  When
  // a device cannot be opened, its vendor is read from sysDir
  // (/sys/class/scsi_generic/sgN/device/vendor), so a camera that lacks
  // access rights is reported as found, with the reason.
  static OpenedDevice<ScsiChannel> OpenFirstCamera(const std::string& devDir = "/dev",
                                                   const std::string& sysDir = "/sys/class/scsi_generic");

  static constexpr uint32_t kDefaultTimeoutMs = 5000;
  static constexpr uint8_t kSenseLength = 32;

  // The SG_IO request for a command (sense goes to `sense`, kSenseLength bytes).
  static void FillHeader(const ScsiCommand& command, sg_io_hdr& header, uint8_t* sense);
  // The outcome of an SG_IO call that returned ioctlResult (errno `error` when
  // it is negative) on `header`, whose sense buffer is outcome.sense.
  static void ReadOutcome(int ioctlResult, int error, const sg_io_hdr& header, ScsiOutcome& outcome);

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace platform

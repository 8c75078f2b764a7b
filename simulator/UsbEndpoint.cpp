// The camera's USB side: every request starts with an 8-byte header; the data
// phase (if any) follows as separate bulk transfers.
//
//   send text      0D 00 00 n  00 00 00 00 + n text bytes in the same write
//   status         0E 00 00 06 00 00 00 00   read 6 bytes, bit 0x10 of byte 0 = reply ready
//   fetch reply    0E 01 04 00 00 00 00 00   read up to 1024 bytes (the loader: 0E 01 00 20 ...)
//   scan data      28 80 bH bL 00 00 00 00   read b x 512 bytes
//   stored image   28 80 bH bL f  00 cH cL   read b x 512 bytes of file f, chunk c
//   tone table     2A A0 00 10 FF 00 00 00   write 8192 bytes
//   sector read    28 83 00 01 s  00 00 00   read 512 bytes
//   sector write   2A 83 00 01 s  00 00 00   write 512 bytes
//
// A header that matches none of these is a protocol error: it is logged and
// the write fails with ChannelStatus::Io.

#include <algorithm>
#include <cstring>
#include <mutex>

#include "simulator/SimulatedInsert.h"

namespace sim {

namespace {

using platform::ChannelStatus;

class UsbEndpoint final : public platform::UsbChannel {
 public:
  UsbEndpoint(std::shared_ptr<SimulatedInsert> insert, uint64_t generation)
      : insert_(std::move(insert)), generation_(generation) {}

  ~UsbEndpoint() override {
    std::lock_guard lk(mu_);
    FinishLocked("abandoned");
  }

  size_t MaxPacketSize() const override { return kBlockSize; }

  ChannelStatus Write(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) override {
    std::lock_guard lk(mu_);
    written = 0;
    if (phase_ == Phase::TableOut || phase_ == Phase::SectorOut) return WriteDataLocked(data, len, written, timeoutMs);
    FinishLocked("abandoned: a new request came before its data phase");
    return WriteHeaderLocked(data, len, written, timeoutMs);
  }

  ChannelStatus Read(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) override {
    std::lock_guard lk(mu_);
    got = 0;
    if (phase_ == Phase::None || phase_ == Phase::TableOut || phase_ == Phase::SectorOut) {
      LogEntry e = NewEntry(RequestKind::Invalid, nullptr, 0);
      if (!PresentLocked()) {
        e.status = ChannelStatus::NoDevice;
        e.note = "device gone";
      } else {
        // Nothing to send: the host waits for its time-out.
        if (timeoutMs) insert_->Clock().SleepMs(timeoutMs);
        e.status = ChannelStatus::Timeout;
        e.note = phase_ == Phase::None ? "read without a request" : "read during a write request";
      }
      const ChannelStatus status = e.status;
      insert_->Record(std::move(e));
      return status;
    }
    return ReadDataLocked(data, len, got, timeoutMs);
  }

 private:
  enum class Phase { None, StatusIn, ReplyIn, ScanIn, FileIn, SectorIn, TableOut, SectorOut };

  LogEntry NewEntry(RequestKind kind, const uint8_t* header, size_t headerLength) {
    LogEntry e;
    e.timeMs = insert_->Clock().NowMs();
    e.transport = Transport::Usb;
    e.kind = kind;
    if (header) e.header.assign(header, header + headerLength);
    return e;
  }

  // Closes the open request (if any) and logs it.
  void FinishLocked(const std::string& note) {
    if (phase_ == Phase::None) return;
    AddNote(note);
    insert_->Record(std::move(entry_));
    entry_ = LogEntry{};
    phase_ = Phase::None;
  }

  ChannelStatus ProtocolError(const uint8_t* data, size_t len, const std::string& why) {
    LogEntry e = NewEntry(RequestKind::Invalid, data, std::min<size_t>(len, 8));
    e.status = ChannelStatus::Io;
    e.note = "protocol error: " + why;
    insert_->Record(std::move(e));
    return ChannelStatus::Io;
  }

  ChannelStatus WriteHeaderLocked(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) {
    if (!data || len < 8) return ProtocolError(data, len, "request shorter than its 8-byte header");
    const uint8_t* h = data;
    auto zero = [&](int from, int to) {
      for (int i = from; i <= to; ++i)
        if (h[i] != 0) return false;
      return true;
    };
    const uint16_t count = static_cast<uint16_t>(h[2] << 8 | h[3]);

    // Send text: the header and the text in one write.
    if (h[0] == 0x0D) {
      if (!(h[1] == 0 && h[2] == 0 && zero(4, 7))) return ProtocolError(data, len, "malformed send-text header");
      if (len != 8u + h[3]) return ProtocolError(data, len, "text length differs from the header's");
      return SendTextLocked(data, len, written, timeoutMs);
    }
    if (len != 8) return ProtocolError(data, len, "header-only request with trailing bytes");

    Phase phase = Phase::None;
    RequestKind kind = RequestKind::Invalid;
    if (h[0] == 0x0E && h[1] == 0x00 && h[2] == 0x00 && h[3] == 0x06 && zero(4, 7)) {
      phase = Phase::StatusIn, kind = RequestKind::Status, remaining_ = 6;
    } else if (h[0] == 0x0E && h[1] == 0x01 && ((h[2] == 0x04 && h[3] == 0x00) || (h[2] == 0x00 && h[3] == 0x20)) &&
               zero(4, 7)) {
      // 0x0400 from the program, 0x0020 from the firmware loader; both read up to 1024 bytes.
      phase = Phase::ReplyIn, kind = RequestKind::Reply, remaining_ = kReplyCapacity;
    } else if (h[0] == 0x28 && h[1] == 0x80 && h[5] == 0x00) {
      if (count == 0) return ProtocolError(data, len, "block read of 0 blocks");
      const uint16_t chunk = static_cast<uint16_t>(h[6] << 8 | h[7]);
      if (h[4] == 0 && chunk == 0) {
        phase = Phase::ScanIn, kind = RequestKind::ScanData;
      } else if (h[4] != 0) {
        phase = Phase::FileIn, kind = RequestKind::FileBlocks;
        file_ = FileBlockRequest{h[4], uint64_t{chunk} * count * kBlockSize, size_t{count} * kBlockSize, chunk, count};
      } else {
        return ProtocolError(data, len, "stored-image read of file 0");
      }
      remaining_ = size_t{count} * kBlockSize;
    } else if ((h[0] == 0x28 || h[0] == 0x2A) && h[1] == 0x83 && h[2] == 0x00 && h[3] == 0x01 && zero(5, 7)) {
      phase = h[0] == 0x28 ? Phase::SectorIn : Phase::SectorOut;
      kind = h[0] == 0x28 ? RequestKind::SectorRead : RequestKind::SectorWrite;
      sector_ = h[4];
      remaining_ = kBlockSize;
    } else if (h[0] == 0x2A && h[1] == 0xA0 && h[2] == 0x00 && h[3] == 0x10 && h[4] == 0xFF && zero(5, 7)) {
      phase = Phase::TableOut, kind = RequestKind::ToneTable, remaining_ = kToneTableBytes;
    } else {
      return ProtocolError(data, len, "unknown request header");
    }

    // The header itself reaches the camera unless the device is gone.
    if (!PresentLocked()) {
      LogEntry e = NewEntry(kind, h, 8);
      e.status = ChannelStatus::NoDevice;
      e.note = "device gone";
      insert_->Record(std::move(e));
      return ChannelStatus::NoDevice;
    }
    written = 8;
    phase_ = phase;
    entry_ = NewEntry(kind, h, 8);
    outData_.clear();
    faultsChecked_ = false;
    shortBytes_.reset();
    return ChannelStatus::Ok;
  }

  ChannelStatus SendTextLocked(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) {
    const std::string raw(reinterpret_cast<const char*>(data + 8), len - 8);
    const std::string text = SimulatedInsert::CommandTextOf(raw);
    LogEntry e = NewEntry(RequestKind::Command, data, 8);
    e.command = text;
    e.dataLength = raw.size();
    const auto v = insert_->ApplyTransferFaults(RequestKind::Command, generation_, text);
    e.note = v.note;
    if (v.status != ChannelStatus::Ok) {
      if (v.status == ChannelStatus::Timeout && timeoutMs) insert_->Clock().SleepMs(timeoutMs);
      e.status = v.status;
      insert_->Record(std::move(e));
      return v.status;
    }
    written = len;
    AppendNote(e.note, insert_->ReceiveText(Transport::Usb, raw));
    insert_->Record(std::move(e));
    return ChannelStatus::Ok;
  }

  // Before every data transfer of the open request: its faults (checked once,
  // at the first transfer), then the device's presence.  False when the
  // request ended; `status` then holds its outcome.
  bool StartTransferLocked(ChannelStatus& status, uint32_t timeoutMs) {
    if (!faultsChecked_) {
      faultsChecked_ = true;
      const auto v = insert_->ApplyTransferFaults(entry_.kind, generation_);
      AddNote(v.note);
      shortBytes_ = v.shortBytes;
      if (v.status != ChannelStatus::Ok) {
        if (v.status == ChannelStatus::Timeout && timeoutMs) insert_->Clock().SleepMs(timeoutMs);
        status = v.status;
        entry_.status = status;
        FinishLocked("");
        return false;
      }
    }
    if (!PresentLocked()) {
      status = ChannelStatus::NoDevice;
      entry_.status = status;
      FinishLocked("device gone");
      return false;
    }
    return true;
  }

  bool PresentLocked() { return insert_->IsPresent() && insert_->Generation() == generation_; }

  void AddNote(const std::string& note) { AppendNote(entry_.note, note); }

  // One bulk IN transfer of the open request.  A transfer that delivers fewer
  // bytes than asked for ends with a short packet, and so ends the request.
  ChannelStatus ReadDataLocked(uint8_t* data, size_t len, size_t& got, uint32_t timeoutMs) {
    ChannelStatus status = ChannelStatus::Ok;
    if (!StartTransferLocked(status, timeoutMs)) return status;
    size_t limit = remaining_;
    if (shortBytes_) limit = std::min(limit, *shortBytes_ > entry_.dataLength ? *shortBytes_ - entry_.dataLength : 0);
    const size_t want = std::min(len, limit);

    switch (phase_) {
      case Phase::StatusIn: {
        if (len < 6) {
          entry_.status = ChannelStatus::Overflow;
          FinishLocked("status read shorter than 6 bytes");
          return ChannelStatus::Overflow;
        }
        uint8_t s[6] = {};
        if (insert_->ReplyReady()) s[0] = 0x10;
        std::memcpy(data, s, want);
        got = want;
        AddNote(s[0] ? "ready" : "not ready");
        break;
      }
      case Phase::ReplyIn: {
        const std::string reply = insert_->TakeReply();
        entry_.command = reply.substr(0, reply.find('\r'));
        if (reply.empty()) AddNote("no reply ready");
        if (reply.size() > len) {
          std::memcpy(data, reply.data(), len);
          got = len;
          entry_.dataLength = len;
          entry_.status = ChannelStatus::Overflow;
          FinishLocked("reply longer than the read");
          return ChannelStatus::Overflow;
        }
        got = std::min(reply.size(), want);
        std::memcpy(data, reply.data(), got);
        remaining_ = got;  // the reply is all there is
        break;
      }
      case Phase::ScanIn: {
        const BulkResult r = insert_->ReadScanData(Transport::Usb, data, want, timeoutMs);
        got = r.bytes;
        status = r.status;
        break;
      }
      case Phase::FileIn: {
        FileBlockRequest req = file_;
        req.offset += entry_.dataLength;
        req.length = want;
        const BulkResult r = insert_->ReadFileBlocks(Transport::Usb, req, data, timeoutMs);
        got = r.bytes;
        status = r.status;
        break;
      }
      case Phase::SectorIn: {
        uint8_t sector[kBlockSize];
        insert_->TransferSector(sector_, sector, false);
        std::memcpy(data, sector + (kBlockSize - remaining_), want);
        got = want;
        break;
      }
      default:
        break;
    }
    entry_.dataLength += got;
    remaining_ -= std::min(remaining_, got);
    if (status != ChannelStatus::Ok) {
      entry_.status = status;
      FinishLocked("");
    } else if (got < len || remaining_ == 0) {
      FinishLocked("");
    }
    return status;
  }

  ChannelStatus WriteDataLocked(const uint8_t* data, size_t len, size_t& written, uint32_t timeoutMs) {
    ChannelStatus status = ChannelStatus::Ok;
    if (!StartTransferLocked(status, timeoutMs)) return status;
    if (len > remaining_) {
      entry_.status = ChannelStatus::Io;
      FinishLocked("protocol error: more data than the request announced");
      return ChannelStatus::Io;
    }
    outData_.insert(outData_.end(), data, data + len);
    written = len;
    remaining_ -= len;
    entry_.dataLength += len;
    if (remaining_ == 0) {
      if (phase_ == Phase::TableOut) insert_->StoreToneTable(outData_.data());
      else insert_->TransferSector(sector_, outData_.data(), true);
      FinishLocked("");
    }
    return ChannelStatus::Ok;
  }

  std::shared_ptr<SimulatedInsert> insert_;
  const uint64_t generation_;
  std::mutex mu_;  // the host uses a channel from one thread at a time; this keeps tests honest
  Phase phase_ = Phase::None;
  LogEntry entry_;         // the open request
  size_t remaining_ = 0;   // bytes left in its data phase
  FileBlockRequest file_;
  uint8_t sector_ = 0;
  std::vector<uint8_t> outData_;
  bool faultsChecked_ = false;
  std::optional<size_t> shortBytes_;
};

}  // namespace

std::unique_ptr<platform::UsbChannel> SimulatedInsert::OpenUsbChannel() {
  return std::make_unique<UsbEndpoint>(shared_from_this(), Generation());
}

}  // namespace sim

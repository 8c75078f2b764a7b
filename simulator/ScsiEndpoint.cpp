// The camera's SCSI side: one command descriptor block per request, with its
// data phase in the same call.
//
//   INQUIRY        12 00 00 00 len 00                 in, up to 36 bytes
//   send text      0D 00 00 lenH lenL 00              out, the text
//   status         0E 01 00 00 06 00                  in, 6 bytes, bit 0x10 of byte 0 = reply ready
//   fetch reply    0E 00 00 lenH lenL 00              in, the reply (at most len bytes)
//   scan data      28 00 80 00 00 00 00 nH nL 00      in, n x 512 bytes
//   stored image   28 00 80 00 f  oH oL 00 80 00      in, 128 x 512 bytes at byte offset oH oL 00 00
//   tone table     2A 00 A0 00 FF 00 00 00 10 00      out, 8192 bytes
//   sector read    28 00 83 00 s  00 00 00 01 00      in, 512 bytes
//   sector write   2A 00 83 00 s  00 00 00 01 00      out, 512 bytes
//
// A block that matches none of these ends with CHECK CONDITION and ILLEGAL
// REQUEST sense data, and is logged as a protocol error.

#include <cerrno>
#include <cstring>
#include <mutex>

#include "simulator/SimulatedInsert.h"

namespace sim {

namespace {

using platform::ChannelStatus;
using platform::ScsiCommand;
using platform::ScsiOutcome;
using Direction = platform::ScsiCommand::Direction;

constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kHostTimeOut = 0x03;  // the adapter's "timed out" status

class ScsiEndpoint final : public platform::ScsiChannel {
 public:
  ScsiEndpoint(std::shared_ptr<SimulatedInsert> insert, uint64_t generation)
      : insert_(std::move(insert)), generation_(generation) {}

  ScsiOutcome Execute(const ScsiCommand& cmd) override {
    std::lock_guard lk(mu_);
    ScsiOutcome out;
    LogEntry e;
    e.timeMs = insert_->Clock().NowMs();
    e.transport = Transport::Scsi;
    const size_t cdbLength = std::min<size_t>(cmd.cdbLength, cmd.cdb.size());
    e.header.assign(cmd.cdb.begin(), cmd.cdb.begin() + cdbLength);

    std::string why;
    e.kind = Classify(cmd, why);
    if (e.kind == RequestKind::Invalid) {
      IllegalRequest(out, why.rfind("unknown opcode", 0) == 0 ? 0x20 : 0x24);
      e.status = ChannelStatus::Io;
      e.note = "protocol error: " + why;
      insert_->Record(std::move(e));
      return out;
    }

    std::string raw, text;
    if (e.kind == RequestKind::Command) {
      if (cmd.length > 0) raw.assign(reinterpret_cast<const char*>(cmd.data), cmd.length);
      text = SimulatedInsert::CommandTextOf(raw);
      e.command = text;
    }
    const auto v = insert_->ApplyTransferFaults(e.kind, generation_, text);
    e.note = v.note;
    if (v.status != ChannelStatus::Ok) {  // the device is gone, or the request times out
      if (v.status == ChannelStatus::Timeout && cmd.timeoutMs) insert_->Clock().SleepMs(cmd.timeoutMs);
      SetFailure(out, v.status);
      e.status = v.status;
      insert_->Record(std::move(e));
      return out;
    }

    size_t limit = cmd.length;
    if (v.shortBytes) limit = std::min(limit, *v.shortBytes);
    ChannelStatus status = ChannelStatus::Ok;
    switch (e.kind) {
      case RequestKind::Inquiry: out.transferred = Inquiry(cmd, limit); break;
      case RequestKind::Command:
        out.transferred = cmd.length;
        AppendNote(e.note, insert_->ReceiveText(Transport::Scsi, raw));
        break;
      case RequestKind::Status: {
        uint8_t s[6] = {};
        if (insert_->ReplyReady()) s[0] = 0x10;
        const size_t n = std::min<size_t>(6, limit);
        std::memcpy(cmd.data, s, n);
        out.transferred = static_cast<uint32_t>(n);
        AppendNote(e.note, s[0] ? "ready" : "not ready");
        break;
      }
      case RequestKind::Reply: {
        const std::string reply = insert_->TakeReply();
        e.command = reply.substr(0, reply.find('\r'));
        if (reply.empty()) AppendNote(e.note, "no reply ready");
        const size_t n = std::min(reply.size(), limit);  // the rest is cut off by the allocation length
        std::memcpy(cmd.data, reply.data(), n);
        out.transferred = static_cast<uint32_t>(n);
        break;
      }
      case RequestKind::ScanData: {
        const BulkResult r = insert_->ReadScanData(Transport::Scsi, cmd.data, limit, cmd.timeoutMs);
        status = r.status;
        out.transferred = static_cast<uint32_t>(r.bytes);
        break;
      }
      case RequestKind::FileBlocks: {
        FileBlockRequest req;
        req.file = cmd.cdb[4];
        req.offset = uint64_t{cmd.cdb[5]} << 24 | uint64_t{cmd.cdb[6]} << 16;
        req.length = limit;
        req.blocks = 128;
        const BulkResult r = insert_->ReadFileBlocks(Transport::Scsi, req, cmd.data, cmd.timeoutMs);
        status = r.status;
        out.transferred = static_cast<uint32_t>(r.bytes);
        break;
      }
      case RequestKind::ToneTable:
        insert_->StoreToneTable(cmd.data);
        out.transferred = cmd.length;
        break;
      case RequestKind::SectorRead:
      case RequestKind::SectorWrite: {
        const bool write = e.kind == RequestKind::SectorWrite;
        uint8_t sector[kBlockSize];
        if (write) std::memcpy(sector, cmd.data, kBlockSize);
        insert_->TransferSector(cmd.cdb[4], sector, write);
        const size_t n = write ? kBlockSize : std::min(kBlockSize, limit);
        if (!write) std::memcpy(cmd.data, sector, n);
        out.transferred = static_cast<uint32_t>(n);
        break;
      }
      default:
        break;
    }
    e.dataLength = out.transferred;
    SetFailure(out, status);
    e.status = status;
    insert_->Record(std::move(e));
    return out;
  }

 private:
  // How a transfer that did not succeed reaches the host: the device gone
  // (ENODEV), the adapter's time-out, or an I/O error.
  static void SetFailure(ScsiOutcome& out, ChannelStatus status) {
    if (status == ChannelStatus::NoDevice) {
      out.deviceGone = true;
      out.osError = ENODEV;
    } else if (status == ChannelStatus::Timeout) {
      out.timedOut = true;
      out.hostStatus = kHostTimeOut;
    } else if (status != ChannelStatus::Ok) {
      out.osError = EIO;
    }
  }

  static void IllegalRequest(ScsiOutcome& out, uint8_t asc) {
    out.scsiStatus = kCheckCondition;
    out.sense.fill(0);
    out.sense[0] = 0x70;  // current error, fixed format
    out.sense[2] = 0x05;  // ILLEGAL REQUEST
    out.sense[7] = 10;    // additional length
    out.sense[12] = asc;  // 0x20 invalid opcode, 0x24 invalid field in CDB
    out.senseLength = 18;
  }

  // Which request the block is; Invalid (with the reason) for anything else.
  static RequestKind Classify(const ScsiCommand& cmd, std::string& why) {
    const auto& c = cmd.cdb;
    auto zero = [&](int from, int to) {
      for (int i = from; i <= to; ++i)
        if (c[i] != 0) return false;
      return true;
    };
    auto expect = [&](size_t cdbLength, Direction dir, uint32_t length, RequestKind kind) {
      if (cmd.cdbLength != cdbLength) return why = "wrong CDB length", RequestKind::Invalid;
      if (cmd.direction != dir) return why = "wrong data direction", RequestKind::Invalid;
      if (cmd.length != length) return why = "data length differs from the CDB's", RequestKind::Invalid;
      if (length > 0 && cmd.data == nullptr) return why = "no data buffer", RequestKind::Invalid;
      return kind;
    };
    const uint16_t len16 = static_cast<uint16_t>(c[3] << 8 | c[4]);
    switch (c[0]) {
      case 0x12:
        if (!(zero(1, 3) && c[5] == 0 && c[4] > 0)) break;
        if (cmd.cdbLength != 6 || cmd.direction != Direction::In || cmd.length < c[4] || !cmd.data) break;
        return RequestKind::Inquiry;
      case 0x0D:
        if (!(c[1] == 0 && c[2] == 0 && c[5] == 0)) break;
        return expect(6, Direction::Out, len16, RequestKind::Command);
      case 0x0E:
        if (c[1] == 0x01 && c[2] == 0 && c[3] == 0 && c[4] == 6 && c[5] == 0)
          return expect(6, Direction::In, 6, RequestKind::Status);
        if (c[1] == 0x00 && c[2] == 0 && c[5] == 0 && len16 > 0)
          return expect(6, Direction::In, len16, RequestKind::Reply);
        break;
      case 0x28:
      case 0x2A: {
        const bool read = c[0] == 0x28;
        const Direction dir = read ? Direction::In : Direction::Out;
        if (!(c[1] == 0 && c[3] == 0 && c[9] == 0)) break;
        if (read && c[2] == 0x80) {
          const uint16_t blocks = static_cast<uint16_t>(c[7] << 8 | c[8]);
          if (zero(4, 6) && blocks > 0) return expect(10, dir, blocks * uint32_t{kBlockSize}, RequestKind::ScanData);
          if (c[4] != 0 && c[7] == 0 && c[8] == 0x80) return expect(10, dir, 128 * kBlockSize, RequestKind::FileBlocks);
        } else if (c[2] == 0x83 && zero(5, 7) && c[8] == 0x01) {
          return expect(10, dir, kBlockSize, read ? RequestKind::SectorRead : RequestKind::SectorWrite);
        } else if (!read && c[2] == 0xA0 && c[4] == 0xFF && zero(5, 7) && c[8] == 0x10) {
          return expect(10, dir, kToneTableBytes, RequestKind::ToneTable);
        }
        break;
      }
      default:
        why = "unknown opcode";
        return RequestKind::Invalid;
    }
    why = "malformed CDB";
    return RequestKind::Invalid;
  }

  uint32_t Inquiry(const ScsiCommand& cmd, size_t limit) {
    const CameraState s = insert_->StateCopy();
    uint8_t r[36] = {};
    r[0] = 0x03;  // processor device
    r[2] = 0x02;  // SCSI-2
    r[3] = 0x02;  // response data format
    r[4] = 31;    // additional length
    auto put = [&](size_t at, size_t width, const std::string& text) {
      for (size_t i = 0; i < width; ++i) r[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    };
    put(8, 8, s.scsiVendor);
    put(16, 16, s.scsiProduct);
    put(32, 4,
        s.scsiRevision.empty() ? FormatText("%u.%02u", s.firmwareVersion / 100u, s.firmwareVersion % 100u)
                               : s.scsiRevision);
    const size_t n = std::min<size_t>({sizeof r, cmd.cdb[4], limit});
    std::memcpy(cmd.data, r, n);
    return static_cast<uint32_t>(n);
  }

  std::shared_ptr<SimulatedInsert> insert_;
  const uint64_t generation_;
  std::mutex mu_;
};

}  // namespace

std::unique_ptr<platform::ScsiChannel> SimulatedInsert::OpenScsiChannel() {
  return std::make_unique<ScsiEndpoint>(shared_from_this(), Generation());
}

}  // namespace sim

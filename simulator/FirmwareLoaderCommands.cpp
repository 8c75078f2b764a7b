/*
 * Plays the camera's end of a firmware load as a small state machine. The command handlers of one
 * insert share a single record; each handler that depends on the order checks the current step
 * under the record's mutex and moves it on. A full load runs Idle, Dsp, Erased, DspWritten, Cpu,
 * CpuComplete, and the restart command takes the step back to Idle. The handlers own the record,
 * while a global map lets FirmwareLoadOf find it from the insert's address.
 */
#include "simulator/FirmwareLoaderCommands.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "simulator/Commands.h"

namespace sim {

namespace {

// 132 digits make 66 bytes, the record's number being the first, so the whole text with its "T" is
// 133 characters.
constexpr size_t kDspDigits = 132;

struct FirmwareFlash {
  std::mutex mu;  // taken inside the insert's lock, never the other way round
  FirmwareLoadRecord record;
};

std::mutex gFlashesMutex;
// Weak, so the map never keeps a record alive after the handlers holding it are gone. The key is
// compared, not dereferenced.
std::map<const SimulatedInsert*, std::weak_ptr<FirmwareFlash>> gFlashes;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool AllHex(const std::string& s, size_t from) {
  if (from > s.size()) return false;
  for (size_t i = from; i < s.size(); ++i)
    if (Hex(s[i]) < 0) return false;
  return true;
}

// The caller must have checked both digits: Hex gives -1 for any other character, which would
// spoil the sum unnoticed.
int ByteAt(const std::string& s, size_t pos) { return Hex(s[pos]) * 16 + Hex(s[pos + 1]); }

// Decodes an S1 or S9 record; false when it is malformed.
bool DecodeSRecord(const std::string& text, char& type, uint16_t& address, std::vector<uint8_t>& data) {
  // The shortest record has 10 characters: "S", the type, and two digits of count, four of address
  // and two of checksum.
  if (text.size() < 10 || text[0] != 'S' || (text[1] != '1' && text[1] != '9') || !AllHex(text, 2)) return false;
  if ((text.size() - 2) % 2 != 0) return false;
  const size_t count = static_cast<size_t>(ByteAt(text, 2));
  // The count covers address, data and checksum, hence at least 3. For "S9030000FC" it is 3, and 3
  // * 2 + 4 gives the 10 characters.
  if (count < 3 || count * 2 + 4 != text.size()) return false;
  uint32_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += static_cast<uint32_t>(ByteAt(text, 2 + 2 * i));
  // The checksum is the complement of the low byte of the sum over count, address and data: in
  // "S9030000FC" the sum is 3, and its complement FC.
  if ((~sum & 0xFF) != static_cast<uint32_t>(ByteAt(text, 2 + 2 * count))) return false;
  type = text[1];
  address = static_cast<uint16_t>(ByteAt(text, 4) << 8 | ByteAt(text, 6));
  data.clear();
  for (size_t i = 3; i < count; ++i) data.push_back(static_cast<uint8_t>(ByteAt(text, 2 + 2 * i)));
  return type == '1' || data.empty();
}

// Joins the data in order of arrival, without regard to addresses, so a block split over two
// records is still found. The first match counts.
std::optional<uint16_t> VersionInCpuCode(const std::vector<std::string>& records) {
  std::vector<uint8_t> bytes;
  for (const auto& r : records) {
    char type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
    if (DecodeSRecord(r, type, address, data)) bytes.insert(bytes.end(), data.begin(), data.end());
  }
  static const uint8_t kTag[] = {'Q', 'V', 'F', 'W'};
  // Leaves room for the four tag bytes and the two version bytes after them; 01 2C there reads as
  // 300.
  for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
    if (std::equal(kTag, kTag + 4, bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
      return static_cast<uint16_t>(bytes[i + 4] << 8 | bytes[i + 5]);
    }
  }
  return std::nullopt;
}

void WriteImage(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  WriteFileAtomically(path, text.data(), text.size());
}

Reply Ok() { return std::string("#OK"); }

}  // namespace

void RegisterFirmwareLoaderCommands(SimulatedInsert& insert) {
  auto flash = std::make_shared<FirmwareFlash>();
  {
    std::lock_guard lk(gFlashesMutex);
    // Drops the entries of inserts whose handlers are gone, so the map does not grow with each
    // insert created.
    std::erase_if(gFlashes, [](const auto& entry) { return entry.second.expired(); });
    gFlashes[&insert] = flash;
  }
  using Step = FirmwareLoadStep;

  insert.RegisterCommand("CFF", [flash](const std::string& text, CommandContext&) -> Reply {
    if (text != "CFF") return std::string(kUnknownCommandReply);
    std::lock_guard lk(flash->mu);
    auto& r = flash->record;
    // The same command opens both halves: after the DSP write it keeps the DSP records and waits
    // for CPU records, at any other step it starts a new load. The restart count and loaded
    // version survive both.
    if (r.step == Step::DspWritten) {
      r.step = Step::Cpu;
      r.cpuRecords.clear();
    } else {
      r.step = Step::Dsp;
      r.sequence.clear();
      r.dspRecords.clear();
      r.cpuRecords.clear();
    }
    r.sequence.push_back(text);
    return Ok();
  });
  insert.RegisterCommand("CFE", [flash](const std::string& text, CommandContext&) -> Reply {
    if (text != "CFE00") return std::string(kUnknownCommandReply);
    std::lock_guard lk(flash->mu);
    auto& r = flash->record;
    if (r.step != Step::Dsp || r.dspRecords.empty()) return std::string(kOutOfOrderReply);
    r.step = Step::Erased;
    r.sequence.push_back(text);
    return Ok();
  });
  insert.RegisterCommand("CFW", [flash](const std::string& text, CommandContext&) -> Reply {
    if (text != "CFW00") return std::string(kUnknownCommandReply);
    std::lock_guard lk(flash->mu);
    auto& r = flash->record;
    if (r.step != Step::Erased) return std::string(kOutOfOrderReply);
    r.step = Step::DspWritten;
    r.sequence.push_back(text);
    return Ok();
  });
  insert.RegisterCommand("T", [flash](const std::string& text, CommandContext&) -> Reply {
    std::lock_guard lk(flash->mu);
    auto& r = flash->record;
    if (text.size() != 1 + kDspDigits || !AllHex(text, 1)) return std::string(kRecordRejectedReply);
    const int number = ByteAt(text, 1);
    // A load that starts over after a failure begins again with record 00.
    if (number == 0 && r.step == Step::Cpu) {
      r.step = Step::Dsp;
      r.dspRecords.clear();
      r.cpuRecords.clear();
    }
    if (r.step != Step::Dsp) return std::string(kOutOfOrderReply);
    // The number is one byte and wraps: the 257th record carries 00 again. A repeated or skipped
    // record is refused and not stored.
    if (static_cast<size_t>(number) != r.dspRecords.size() % 256) return std::string(kOutOfOrderReply);
    r.dspRecords.push_back(text);
    return Ok();
  });
  insert.RegisterCommand("S", [flash](const std::string& text, CommandContext&) -> Reply {
    char type = 0;
    uint16_t address = 0;
    std::vector<uint8_t> data;
    // Decoding needs no shared state, so it runs before the lock; a malformed record is therefore
    // reported as such even when it is also out of order.
    if (!DecodeSRecord(text, type, address, data)) return std::string(kRecordRejectedReply);
    std::lock_guard lk(flash->mu);
    auto& r = flash->record;
    if (r.step != Step::Cpu) return std::string(kOutOfOrderReply);
    r.cpuRecords.push_back(text);
    if (type == '9') r.step = Step::CpuComplete;
    return Ok();
  });
  insert.RegisterCommand("CFP", [flash](const std::string& text, CommandContext& ctx) -> Reply {
    if (text != "CFP07") return std::string(kUnknownCommandReply);
    std::lock_guard lk(flash->mu);
    auto& r = flash->record;
    ++r.restarts;
    if (r.step == Step::CpuComplete) {
      r.sequence.push_back(text);
      const std::filesystem::path dir = ctx.insert->StateDir() / "firmware";
      WriteImage(dir / "dsp.txt", r.dspRecords);
      WriteImage(dir / "cpu.txt", r.cpuRecords);
      if (const auto v = VersionInCpuCode(r.cpuRecords)) {
        r.loadedVersion = *v;
        ctx.state.firmwareVersion = *v;
        ctx.MarkChanged();
      }
    }
    // The stored records stay readable through FirmwareLoadOf until a later load clears them.
    r.step = Step::Idle;
    return NoReply;  // the camera restarts
  });
}

FirmwareLoadRecord FirmwareLoadOf(SimulatedInsert& insert) {
  std::shared_ptr<FirmwareFlash> flash;
  {
    std::lock_guard lk(gFlashesMutex);
    const auto it = gFlashes.find(&insert);
    // The map's mutex is released before the record's is taken, so the two are never held
    // together; the shared pointer keeps the record alive in between.
    if (it != gFlashes.end()) flash = it->second.lock();
  }
  if (!flash) return {};
  std::lock_guard lk(flash->mu);
  return flash->record;
}

}  // namespace sim

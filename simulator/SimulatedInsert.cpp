/*
 * Plays the part of a camera without hardware: command text goes in, replies come out once a clock
 * reaches their time, and scan data, stored images, tone tables and disk sectors move as bulk
 * transfers. ReceiveCommand runs the handler with the longest matching prefix and leaves one reply
 * for ReplyReady and TakeReply, while replies that handlers schedule for later wait in a second
 * queue behind it. Injected faults come from AddFault and from faults.txt; ApplyTransferFaults
 * applies those that hit the transfer and ReceiveCommand those that change the answer. One mutex,
 * mu_, guards this state, and methods ending in Locked need the caller to hold it. The camera
 * state is loaded from a directory at construction and written back when a handler, clock hook,
 * state callback or sector write changes it.
 */
#include "simulator/SimulatedInsert.h"

#include "simulator/Commands.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sim {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Small helpers.

const char* TransportName(Transport t) { return t == Transport::Scsi ? "scsi" : "usb"; }

// Matching is exact and case-sensitive, on the same words TransportName writes to settings.txt.
// LoadLocked skips an unknown word, while ConfigureFromCommandLine reports it as an error.
std::optional<Transport> ParseTransport(const std::string& text) {
  if (text == "usb") return Transport::Usb;
  if (text == "scsi") return Transport::Scsi;
  return std::nullopt;
}

// These words are also the syntax of request= in a fault line, because ParseRequestKind compares
// against them. Renaming one changes which fault files are accepted.
const char* RequestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Command: return "command";
    case RequestKind::Status: return "status";
    case RequestKind::Reply: return "reply";
    case RequestKind::ScanData: return "scan";
    case RequestKind::FileBlocks: return "file";
    case RequestKind::ToneTable: return "table";
    case RequestKind::SectorRead: return "sector-read";
    case RequestKind::SectorWrite: return "sector-write";
    case RequestKind::Inquiry: return "inquiry";
    case RequestKind::Invalid: return "invalid";
    case RequestKind::Any: return "any";
  }
  return "invalid";
}

// Formats in two passes, the first with no buffer just to learn the length. The first pass uses up
// its va_list, so it works on a copy and leaves args for the second. An empty result or a format
// error gives an empty string.
std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminating zero, so the buffer is one byte longer than the text and
    // is trimmed afterwards. For "#E15", n is 4, the buffer 5 and the final size 4 again.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

// Joins notes as "a; b". An empty note adds no separator, so callers need not test for one.
void AppendNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += "; ";
  notes += note;
}

// The scan-data pattern repeats every kPatternPeriod bytes.  The period is a
// prime, so no two 512-byte blocks or 64 KB pieces of a long read are equal
// and a host that repeats or skips a piece sees different bytes.
namespace {
constexpr size_t kPatternPeriod = 65521;

// The table is built on first use; C++ makes the initialisation of a local static thread-safe. The
// fixed seed gives the same bytes in every run, so expected scan data can be compared between
// runs.
const std::vector<uint8_t>& PatternTable() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(kPatternPeriod);
    // The xorshift steps below map zero to zero, so the seed must not be zero or the whole table
    // would be.
    uint32_t x = 0x9E3779B9u;
    for (size_t i = 0; i < t.size(); ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      t[i] = static_cast<uint8_t>(x >> 24);
    }
    return t;
  }();
  return table;
}

// The bytes depend on the stream offset alone, so consecutive reads join without a seam whatever
// their sizes. At offset 65520 with length 3 the first pass copies 1 byte, the last of the table,
// and the second copies 2 from its start.
void FillPattern(uint64_t offset, uint8_t* out, size_t length) {
  const auto& table = PatternTable();
  size_t pos = static_cast<size_t>(offset % kPatternPeriod);
  while (length > 0) {
    const size_t n = std::min(length, kPatternPeriod - pos);
    std::memcpy(out, table.data() + pos, n);
    out += n;
    length -= n;
    pos = 0;
  }
}

// Accepts the text only if all of it is a number, and leaves value untouched on failure so callers
// keep their defaults. strtoull would take "-1" and wrap it to a huge value, hence the test for
// the minus sign.
bool ParseUnsigned(const std::string& text, int base, uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so a stale error would
  // otherwise reject a good number.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-') return false;
  value = v;
  return true;
}

std::optional<FaultAction> ParseAction(const std::string& word) {
  if (word == "no-reply") return FaultAction::NoReply;
  if (word == "error") return FaultAction::Error;
  if (word == "garbage") return FaultAction::Garbage;
  if (word == "slow") return FaultAction::Slow;
  if (word == "short") return FaultAction::Short;
  if (word == "unplug") return FaultAction::Unplug;
  return std::nullopt;
}

// Invalid is missing from the list on purpose of the syntax: a fault line with request=invalid is
// refused like an unknown word.
std::optional<RequestKind> ParseRequestKind(const std::string& word) {
  for (RequestKind k : {RequestKind::Command, RequestKind::Status, RequestKind::Reply, RequestKind::ScanData,
                        RequestKind::FileBlocks, RequestKind::ToneTable, RequestKind::SectorRead,
                        RequestKind::SectorWrite, RequestKind::Inquiry, RequestKind::Any}) {
    if (word == RequestKindName(k)) return k;
  }
  return std::nullopt;
}

// The kinds whose byte count a short fault can cut. Both ParseFault and ApplyTransferFaults rely
// on this list, so a new read kind has to be added here to take part.
bool IsReadKind(RequestKind k) {
  return k == RequestKind::ScanData || k == RequestKind::FileBlocks || k == RequestKind::Reply ||
         k == RequestKind::SectorRead || k == RequestKind::Status;
}

// Command-level actions change the camera's answer; the others act on the
// transfer itself.
bool IsCommandLevel(const Fault& f) {
  // A slow fault on a command counts as command-level: ReceiveCommand moves the reply's ready time
  // instead of holding up the send. With request=any the same fault is transfer-level and makes
  // ApplyTransferFaults sleep.
  return f.request == RequestKind::Command && f.action != FaultAction::Unplug;
}

// Guards the gInstalled pointer, not the insert it points to, which has its own mutex.
std::mutex gInstalledMutex;
std::shared_ptr<SimulatedInsert> gInstalled;
}  // namespace

// Agrees with FillPattern at the same offset, so one byte of a long read can be checked without
// generating the rest.
uint8_t PatternByte(uint64_t streamOffset) { return PatternTable()[streamOffset % kPatternPeriod]; }

// Writes the data beside the target and then renames it over the old file, so a failed write
// leaves the old contents in place. The parent directory must exist. The temporary name is fixed
// for each target, so calls for the same path must not overlap; SaveLocked ensures that by holding
// mu_.
bool WriteFileAtomically(const fs::path& path, const void* data, size_t length) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    // Buffered data may fail to reach the disk only now, for example when it is full. Flushing
    // before the test below makes such a failure show up before the rename.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// Parses an action word followed by key=value items. For example "slow request=file nth=3 ms=200"
// delays the third file read by 200 ms. On failure the result is empty and the reason goes to
// error, which may be null.
std::optional<Fault> ParseFault(const std::string& lineIn, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Fault> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::string line = lineIn;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  std::istringstream in(line);
  std::string word;
  if (!(in >> word)) return fail("empty line");
  const auto action = ParseAction(word);
  if (!action) return fail("unknown fault '" + word + "'");
  Fault f;
  f.action = *action;
  // The default request follows from the action: short cuts scan data, unplug hits whatever comes
  // next, and the rest apply to commands. A request= item overrides it.
  f.request = *action == FaultAction::Short    ? RequestKind::ScanData
              : *action == FaultAction::Unplug ? RequestKind::Any
                                               : RequestKind::Command;
  std::string item;
  while (in >> item) {
    const auto eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return fail("expected key=value, got '" + item + "'");
    const std::string key = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    uint64_t n = 0;
    // Since text= swallows the remaining line, it has to be the last key. In "garbage text=A B"
    // the item read is "text=A", getline then yields " B", and the stored text is "A B".
    if (key == "text") {  // the rest of the line, blanks included
      std::string rest;
      std::getline(in, rest);
      f.text = value + rest;
      break;
    } else if (key == "request") {
      const auto k = ParseRequestKind(value);
      if (!k) return fail("unknown request '" + value + "'");
      f.request = *k;
    } else if (key == "command") {
      // In the numeric branches that follow, the range check is part of the condition, so a known
      // key with a bad number drops through to the "bad value" error. nth starts at 1 because the
      // first matching request is counted as 1, and times=0 means no limit.
      f.command = value;
    } else if (key == "nth" && ParseUnsigned(value, 10, n) && n >= 1 && n <= UINT32_MAX) {
      f.nth = static_cast<uint32_t>(n);
    } else if (key == "times" && ParseUnsigned(value, 10, n) && n <= UINT32_MAX) {
      f.times = static_cast<uint32_t>(n);
    } else if (key == "code" && ParseUnsigned(value, 16, n) && n <= 0xFF) {
      // The code is read as hexadecimal: code=15 becomes 0x15 and is answered as "#E15".
      f.code = static_cast<uint16_t>(n);
    } else if (key == "ms" && ParseUnsigned(value, 10, n) && n <= UINT32_MAX) {
      f.delayMs = static_cast<uint32_t>(n);
    } else if (key == "bytes" && ParseUnsigned(value, 10, n)) {
      f.bytes = static_cast<size_t>(n);
    } else {
      return fail("bad value in '" + item + "'");
    }
  }
  // The combinations are checked after the loop because the keys may come in any order, and an
  // early check could see a request that a later item replaces.
  if ((f.action == FaultAction::Error || f.action == FaultAction::Garbage) && f.request != RequestKind::Command)
    return fail(std::string(f.action == FaultAction::Error ? "error" : "garbage") + " applies to commands only");
  if (f.action == FaultAction::Short && !IsReadKind(f.request) && f.request != RequestKind::Any)
    return fail("short applies to reads only (scan, file, reply, status, sector-read)");
  // Matching compares f.command with command text, either the one being sent or the last one
  // received. Other request kinds have no such text to compare.
  if (!f.command.empty() && f.request != RequestKind::Command && f.request != RequestKind::Reply &&
      f.request != RequestKind::Any)
    return fail("command= needs request=command or request=reply");
  return f;
}

// ---------------------------------------------------------------------------
// Contexts.

void CommandContext::ScheduleFinalReply(std::string text, uint64_t atMs) {
  // Takes no lock of its own: while a handler runs, ReceiveCommand already holds mu_. The CR ends
  // the reply, just as ReceiveCommand adds one to direct replies.
  text.push_back('\r');
  auto& q = insert->finalReplies_;
  // Keeps the queue sorted by ready time, which ReplyReady and TakeReply need because they look at
  // the front entry alone. upper_bound places a new entry behind those with an equal time, so
  // replies due at the same millisecond leave in the order they were scheduled.
  auto pos = std::upper_bound(q.begin(), q.end(), atMs,
                              [](uint64_t t, const SimulatedInsert::PendingReply& r) { return t < r.readyAtMs; });
  q.insert(pos, SimulatedInsert::PendingReply{std::move(text), atMs});
}

// Returns how many scheduled replies were dropped, so a handler can tell whether anything was
// pending. The direct reply to a command sits in commandReply_ and is not affected.
size_t CommandContext::CancelFinalReplies() {
  const size_t n = insert->finalReplies_.size();
  insert->finalReplies_.clear();
  return n;
}

// Returning false means no save is asked for here: changes made by fn stay in memory and reach the
// disk with the next save, whatever causes it.
void BulkContext::WithState(const std::function<void(CameraState&)>& fn) {
  insert.WithState([&](CameraState& s) {
    fn(s);
    return false;
  });
}

// ---------------------------------------------------------------------------
// The insert.

SimulatedInsert::SimulatedInsert(InsertConfig config) : config_(std::move(config)) {
  if (config_.stateDir.empty()) config_.stateDir = DefaultStateDir();
  // This form throws when the directory cannot be created, which ends construction;
  // ConfigureFromCommandLine turns the exception into an error text.
  fs::create_directories(config_.stateDir);
  {
    std::lock_guard lk(mu_);
    // The saved state is loaded first so that a transport given in the configuration wins over the
    // one in settings.txt.
    LoadLocked();
    if (config_.transport) state_.transport = *config_.transport;
    ReloadFaultFileLocked();
  }
  // Stands after the block above because RegisterCommand takes mu_ itself.
  RegisterStandardCommands(*this);
}

SimulatedInsert::~SimulatedInsert() = default;

// A clock in the configuration replaces the platform's, so all reply times, delays and log times
// can be driven from outside.
platform::Clock& SimulatedInsert::Clock() const { return config_.clock ? *config_.clock : platform::GetClock(); }

Transport SimulatedInsert::CurrentTransport() {
  std::lock_guard lk(mu_);
  return state_.transport;
}

// A second registration for the same prefix replaces the first, which lets a caller override a
// standard command after construction.
void SimulatedInsert::RegisterCommand(const std::string& prefix, CommandHandler handler) {
  std::lock_guard lk(mu_);
  handlers_[prefix] = std::move(handler);
}

// Picks the longest registered prefix of the text, whatever the map order: with "A" and "AB"
// registered, "ABC" goes to "AB". An empty prefix matches everything and serves as a fallback,
// which is why the first match is accepted without comparing lengths. The pointer refers into
// handlers_, so mu_ must stay held while it is used.
const CommandHandler* SimulatedInsert::FindHandlerLocked(const std::string& text) const {
  const CommandHandler* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [prefix, handler] : handlers_) {
    if (text.compare(0, prefix.size(), prefix) == 0 && (best == nullptr || prefix.size() > bestLength)) {
      best = &handler;
      bestLength = prefix.size();
    }
  }
  return best;
}

// Clock hooks run first so that fn sees the state as of now. fn runs with mu_ held and returns
// true to have its changes saved.
void SimulatedInsert::WithState(const std::function<bool(CameraState&)>& fn) {
  std::lock_guard lk(mu_);
  RunClockHooksLocked();
  if (fn(state_)) SaveLocked();
}

CameraState SimulatedInsert::StateCopy() {
  std::lock_guard lk(mu_);
  RunClockHooksLocked();
  return state_;
}

void SimulatedInsert::AddClockHook(ClockHook hook) {
  std::lock_guard lk(mu_);
  clockHooks_.push_back(std::move(hook));
}

// Brings time-dependent state up to date before somebody reads or changes it. Hooks get the state
// directly and return true if they changed it; however many did, one save follows.
void SimulatedInsert::RunClockHooksLocked() {
  if (clockHooks_.empty()) return;
  const uint64_t now = Clock().NowMs();
  bool changed = false;
  // The hook stands left of the || so that it runs even when an earlier hook has already reported
  // a change.
  for (const ClockHook& hook : clockHooks_) changed = hook(state_, now) || changed;
  if (changed) SaveLocked();
}

void SimulatedInsert::Save() {
  std::lock_guard lk(mu_);
  SaveLocked();
}

// Counts for commands received from now on; a reply already waiting keeps the ready time it was
// given.
void SimulatedInsert::SetReplyLatencyMs(uint32_t ms) {
  std::lock_guard lk(mu_);
  config_.replyLatencyMs = ms;
}

// --- persistence ------------------------------------------------------------
//
// settings.txt   "key value" lines: model 6, firmware 01F9, camera-number 0001, ...
// directory.txt  one line per slot: format second size sector pixels lines step timestamp
// disk.bin       the 256 sectors of 512 bytes
// images/NNN.img the stored image whose header sector is NNN

namespace {
const char* const kSettingsFile = "settings.txt";
const char* const kDirectoryFile = "directory.txt";
const char* const kDiskFile = "disk.bin";
}  // namespace

// A missing file or an unusable value leaves the default in place, so a new or partly written
// directory still loads. Keys not known here go into state_.values, and SaveLocked writes them
// back, so they survive a round trip.
void SimulatedInsert::LoadLocked() {
  const fs::path dir = config_.stateDir;
  std::ifstream settings(dir / kSettingsFile);
  std::string line;
  while (settings && std::getline(settings, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first blank, so a value may contain blanks itself, as a product name can. A
    // line without a blank is a key with an empty value.
    const auto blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    uint64_t n = 0;
    // The base must match how SaveLocked prints the field: firmware "01F9" is read as hexadecimal
    // and gives 505, while positions are decimal. Values above 0xFFFF are ignored rather than cut
    // to 16 bits.
    auto u16 = [&](int base, uint16_t& field) {
      if (ParseUnsigned(value, base, n) && n <= 0xFFFF) field = static_cast<uint16_t>(n);
    };
    auto u32 = [&](uint32_t& field) {
      if (ParseUnsigned(value, 10, n) && n <= UINT32_MAX) field = static_cast<uint32_t>(n);
    };
    if (key == "model") u16(10, state_.modelCode);
    else if (key == "firmware") u16(16, state_.firmwareVersion);
    else if (key == "camera-number") u16(16, state_.cameraNumber);
    else if (key == "motor-reference") u16(16, state_.motorReference);
    else if (key == "transport") { if (auto t = ParseTransport(value)) state_.transport = *t; }
    else if (key == "scsi-vendor") state_.scsiVendor = value;
    else if (key == "scsi-product") state_.scsiProduct = value;
    else if (key == "scsi-revision") state_.scsiRevision = value;
    else if (key == "motor-selection") { if (ParseUnsigned(value, 10, n) && n <= 1) state_.motorSelection = static_cast<int>(n); }
    else if (key == "carriage-position") u16(10, state_.carriagePosition);
    else if (key == "stage-position") u16(10, state_.stagePosition);
    else if (key == "motor-destination") u16(10, state_.motorDestination);
    else if (key == "battery") u32(state_.status[3]);
    else if (key == "disk-free-mb") u32(state_.status[4]);
    else state_.values[key] = value;
  }

  std::ifstream directory(dir / kDirectoryFile);
  while (directory && std::getline(directory, line)) {
    std::istringstream in(line);
    DirectorySlot s;
    // All eight fields must parse, in the order SaveLocked writes them; a line with fewer is
    // skipped.
    if (in >> s.format >> s.second >> s.size >> s.headerSector >> s.pixels >> s.lines >> s.resolutionStep >>
        s.timestamp)
      state_.directory.push_back(s);
  }

  std::ifstream disk(dir / kDiskFile, std::ios::binary);
  if (disk) {
    disk.read(reinterpret_cast<char*>(state_.disk.data()), static_cast<std::streamsize>(state_.disk.size()));
    // A short file keeps zeros in the sectors it does not hold.
  }
  // This entry is not stored but derived: it repeats the position of the selected motor, the
  // carriage for selection 0 and the stage for 1.
  state_.status[2] = state_.motorSelection == 0 ? state_.carriagePosition : state_.stagePosition;
}

// Rewrites all three files from memory on each call. Each file is replaced as a whole, but the
// three are separate steps. A new field needs a line here and a matching branch in LoadLocked.
void SimulatedInsert::SaveLocked() {
  const fs::path dir = config_.stateDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ostringstream s;
  s << "model " << state_.modelCode << "\n"
    << "firmware " << FormatText("%04X", state_.firmwareVersion) << "\n"
    << "camera-number " << FormatText("%04X", state_.cameraNumber) << "\n"
    << "motor-reference " << FormatText("%04X", state_.motorReference) << "\n"
    << "transport " << TransportName(state_.transport) << "\n"
    << "scsi-vendor " << state_.scsiVendor << "\n"
    << "scsi-product " << state_.scsiProduct << "\n"
    << "scsi-revision " << state_.scsiRevision << "\n"
    << "motor-selection " << state_.motorSelection << "\n"
    << "carriage-position " << state_.carriagePosition << "\n"
    << "stage-position " << state_.stagePosition << "\n"
    << "motor-destination " << state_.motorDestination << "\n"
    << "battery " << state_.status[3] << "\n"
    << "disk-free-mb " << state_.status[4] << "\n";
  for (const auto& [key, value] : state_.values) s << key << " " << value << "\n";
  const std::string settings = s.str();

  std::ostringstream d;
  for (const auto& slot : state_.directory)
    d << slot.format << " " << slot.second << " " << slot.size << " " << slot.headerSector << " " << slot.pixels
      << " " << slot.lines << " " << slot.resolutionStep << " " << slot.timestamp << "\n";
  const std::string directory = d.str();

  bool ok = WriteFileAtomically(dir / kSettingsFile, settings.data(), settings.size());
  // The write stands left of the && so that a failure of one file does not keep the others from
  // being written.
  ok = WriteFileAtomically(dir / kDirectoryFile, directory.data(), directory.size()) && ok;
  ok = WriteFileAtomically(dir / kDiskFile, state_.disk.data(), state_.disk.size()) && ok;
  if (!ok) {
    // A failed save is logged and the simulation goes on with the state in memory. The entry is
    // pushed directly because Record would take mu_, which is held here.
    LogEntry e;
    e.timeMs = Clock().NowMs();
    e.transport = state_.transport;
    e.note = "could not save the camera state in " + dir.string();
    log_.push_back(std::move(e));
  }
}

// --- faults -------------------------------------------------------------------

void SimulatedInsert::AddFault(Fault fault) {
  std::lock_guard lk(mu_);
  // The counters start from zero even if the caller passes a Fault that has been used before.
  fault.seen = 0;
  fault.fired = 0;
  faults_.push_back(std::move(fault));
}

// Faults read from faults.txt are kept in a separate list and stay active as long as that file
// does.
void SimulatedInsert::ClearFaults() {
  std::lock_guard lk(mu_);
  faults_.clear();
}

// The file is parsed again only when its modification time changes. Parsing builds new Fault
// objects with fresh counters, so doing it on each command would make nth= and times= start over
// every time.
void SimulatedInsert::ReloadFaultFileLocked() {
  const fs::path path = config_.stateDir / "faults.txt";
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) {  // no file (any more)
    fileFaults_.clear();
    faultFileSeen_ = false;
    return;
  }
  if (faultFileSeen_ && time == faultFileTime_) return;
  faultFileSeen_ = true;
  faultFileTime_ = time;
  fileFaults_.clear();
  std::ifstream in(path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments are counted too, so the number in the log matches the line in an
    // editor.
    ++number;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string why;
    if (auto f = ParseFault(line.substr(first), &why)) {
      fileFaults_.push_back(std::move(*f));
    } else {
      LogEntry e;
      e.timeMs = Clock().NowMs();
      e.transport = state_.transport;
      e.note = FormatText("faults.txt line %d ignored: %s", number, why.c_str());
      log_.push_back(std::move(e));
    }
  }
}

// Counts the request against the fault and tells whether the fault fires.
bool SimulatedInsert::FaultMatchesLocked(Fault& f, RequestKind kind, const std::string& command) {
  // The filters come before the counters, so nth= counts just the requests that this fault is
  // about.
  if (f.request != RequestKind::Any && f.request != kind) return false;
  if (!f.command.empty()) {
    // A reply-fetch fault names the command whose reply is fetched.
    const bool byReply = kind == RequestKind::Reply && f.request == RequestKind::Reply;
    // With command= set, a fault with request=any matches commands alone; a reply is matched only
    // when the fault says request=reply.
    if (kind != RequestKind::Command && !byReply) return false;
    const std::string& text = byReply ? lastCommand_ : command;
    if (text.compare(0, f.command.size(), f.command) != 0) return false;
  }
  // With nth=3 and times=2, requests 1 and 2 only raise seen, 3 and 4 fire, and the fifth is
  // refused because fired has reached 2. With times=0 it fires from the third one on without end.
  ++f.seen;
  if (f.seen < f.nth) return false;
  if (f.times != 0 && f.fired >= f.times) return false;
  ++f.fired;
  return true;
}

// A handle carries the generation in which it was opened. After an unplug and replug the numbers
// differ, so an old handle keeps getting NoDevice although a camera is present again.
bool SimulatedInsert::PresentForLocked(uint64_t generation) const { return present_ && generation == generation_; }

uint64_t SimulatedInsert::Generation() {
  std::lock_guard lk(mu_);
  return generation_;
}

void SimulatedInsert::Unplug() {
  std::lock_guard lk(mu_);
  present_ = false;
}

// Without a preceding unplug this does nothing, so open handles stay valid.
void SimulatedInsert::Replug() {
  std::lock_guard lk(mu_);
  if (present_) return;
  present_ = true;
  ++generation_;  // the old handles stay dead, as after a real re-plug
  // A reply to a command sent before the unplug must not be read through a new handle as the
  // answer to its first command.
  commandReply_.reset();
}

bool SimulatedInsert::IsPresent() {
  std::lock_guard lk(mu_);
  return present_;
}

// Decides how a transfer fares: presence is tested first, then both fault lists. Several faults
// may match; their delays add up, while a later one overwrites the note and an unplug ends the
// search at once. The returned verdict carries the status, the note and the byte limit of a short
// read.
SimulatedInsert::TransferVerdict SimulatedInsert::ApplyTransferFaults(RequestKind kind, uint64_t generation,
                                                                      const std::string& command) {
  TransferVerdict v;
  uint32_t delayMs = 0;
  {
    std::lock_guard lk(mu_);
    // Reloading at commands alone means an edited faults.txt takes effect with the next command,
    // not in the middle of a bulk transfer.
    if (kind == RequestKind::Command) ReloadFaultFileLocked();
    if (!PresentForLocked(generation)) {
      v.status = platform::ChannelStatus::NoDevice;
      v.note = "device gone";
      return v;
    }
    for (auto* list : {&faults_, &fileFaults_}) {
      for (Fault& f : *list) {
        // Skipping comes before matching, because matching counts the request and ReceiveCommand
        // would count the same one again.
        if (kind == RequestKind::Command && IsCommandLevel(f)) continue;  // ReceiveCommand applies those
        if (!FaultMatchesLocked(f, kind, command)) continue;
        switch (f.action) {
          case FaultAction::Unplug:
            // The device stays gone for later transfers too, until Replug is called.
            present_ = false;
            v.status = platform::ChannelStatus::NoDevice;
            v.note = "fault: unplugged";
            return v;
          case FaultAction::NoReply:
            v.status = platform::ChannelStatus::Timeout;
            v.note = "fault: no reply";
            break;
          case FaultAction::Slow:
            delayMs += f.delayMs;
            v.note = FormatText("fault: slow %u ms", f.delayMs);
            break;
          case FaultAction::Short:
            // A short fault with request=any also matches writes and commands. Those are counted
            // but otherwise left alone.
            if (IsReadKind(kind)) {
              v.shortBytes = f.bytes;
              v.note = FormatText("fault: short read of %zu bytes", f.bytes);
            }
            break;
          case FaultAction::Error:
          case FaultAction::Garbage:
            break;  // commands only
        }
      }
    }
  }
  // The sleep comes after mu_ is released, so other threads can still use the insert during a slow
  // transfer.
  if (delayMs > 0) Clock().SleepMs(delayMs);
  return v;
}

// --- commands and replies ----------------------------------------------------------

std::string SimulatedInsert::ReceiveCommand(Transport transport, const std::string& text) {
  std::lock_guard lk(mu_);
  // Remembered even if the command gets no answer, since reply faults with command= compare
  // against it.
  lastCommand_ = text;
  std::string note;
  // There is room for one direct reply, so a new command drops an old one that nobody fetched.
  if (commandReply_) {
    note = "unfetched reply discarded";
    commandReply_.reset();
  }
  RunClockHooksLocked();
  const uint64_t now = Clock().NowMs();

  bool silent = false;
  std::optional<std::string> errorReply;
  std::optional<std::string> garbage;
  uint32_t extraDelay = 0;
  for (auto* list : {&faults_, &fileFaults_}) {
    for (Fault& f : *list) {
      if (!IsCommandLevel(f) || !FaultMatchesLocked(f, RequestKind::Command, text)) continue;
      switch (f.action) {
        case FaultAction::NoReply: silent = true; break;
        case FaultAction::Error: errorReply = FormatText("#E%02X", f.code); break;
        case FaultAction::Garbage: garbage = f.text.empty() ? std::string("\x7F\x01~?#\x1B") : f.text; break;
        case FaultAction::Slow: extraDelay += f.delayMs; break;
        case FaultAction::Short:
        case FaultAction::Unplug: break;
      }
    }
  }
  auto addNote = [&](const std::string& n) { AppendNote(note, n); };
  // No reply takes precedence over the other faults. The handler does not run, so the command
  // leaves the camera state as it was.
  if (silent) {
    addNote("fault: no reply");
    return note;
  }

  Reply reply;
  uint32_t handlerDelay = 0;
  if (errorReply) {
    // An error reply also replaces the handler, so the refused command has no effect on the state.
    // A garbage fault differs: the handler runs and its changes count, and just the answer is
    // spoiled.
    reply = *errorReply;
    addNote("fault: error reply");
  } else {
    // The handler works on state_ itself with mu_ held, and gets the same now that the ready time
    // below is based on.
    CommandContext ctx{state_, Clock(), now, transport};
    ctx.insert = this;
    if (const CommandHandler* handler = FindHandlerLocked(text)) {
      try {
        reply = (*handler)(text, ctx);
      } catch (const std::exception& ex) {
        // A fault of the simulator, not of the host: log it, answer an error.
        reply = std::string(kUnknownCommandReply);
        addNote(std::string("handler failed: ") + ex.what());
      }
    } else {
      reply = std::string(kUnknownCommandReply);
      addNote("unknown command");
    }
    handlerDelay = ctx.replyDelayMs;
    // A handler has to set changed for its changes to be saved. This also runs after a handler
    // that threw, so changes it had already announced are kept.
    if (ctx.changed) SaveLocked();
    // A command the handler leaves unanswered stays unanswered; garbage does not invent a reply.
    if (garbage && reply) {
      reply = *garbage;
      addNote("fault: garbage reply");
    }
  }
  if (extraDelay) addNote(FormatText("fault: slow %u ms", extraDelay));
  if (reply) {
    // The delays go into the ready time instead of a sleep. At now = 1000 with latency 5, handler
    // delay 20 and a slow fault of 200 ms, the reply becomes available at 1225.
    commandReply_ = PendingReply{*reply + "\r", now + config_.replyLatencyMs + handlerDelay + extraDelay};
  } else {
    addNote("no reply");
  }
  return note;
}

// Cuts at the last CR and drops it with anything behind it, so "AB\rx" gives "AB". Text without a
// CR is returned whole.
std::string SimulatedInsert::CommandTextOf(const std::string& raw) { return raw.substr(0, raw.rfind('\r')); }

// Text that is not a complete command is refused before ReceiveCommand, so it neither discards a
// waiting reply nor counts against a fault. The returned string is the note for the log.
std::string SimulatedInsert::ReceiveText(Transport transport, const std::string& raw) {
  if (raw.empty()) return "empty text ignored";
  if (raw.find('\r') == std::string::npos) return "text without CR ignored";
  return ReceiveCommand(transport, CommandTextOf(raw));
}

// A direct reply that is not due yet hides the scheduled ones, even those already due, so the host
// gets the answer to its command first. TakeReply must keep to the same order.
bool SimulatedInsert::ReplyReady() {
  std::lock_guard lk(mu_);
  const uint64_t now = Clock().NowMs();
  if (commandReply_) return commandReply_->readyAtMs <= now;
  return !finalReplies_.empty() && finalReplies_.front().readyAtMs <= now;
}

// An empty string means nothing is due; a real reply has at least its CR. Each call hands out one
// reply and removes it.
std::string SimulatedInsert::TakeReply() {
  std::lock_guard lk(mu_);
  const uint64_t now = Clock().NowMs();
  std::string text;
  if (commandReply_) {
    if (commandReply_->readyAtMs <= now) {
      text = std::move(commandReply_->text);
      commandReply_.reset();
    }
  } else if (!finalReplies_.empty() && finalReplies_.front().readyAtMs <= now) {
    text = std::move(finalReplies_.front().text);
    finalReplies_.pop_front();
  }
  return text;
}

// --- bulk data -------------------------------------------------------------------

void SimulatedInsert::SetScanDataSource(ScanDataSource source) {
  std::lock_guard lk(mu_);
  scanSource_ = std::move(source);
}

void SimulatedInsert::SetFileBlockSource(FileBlockSource source) {
  std::lock_guard lk(mu_);
  fileSource_ = std::move(source);
}

// Makes the next pattern read start at offset 0 again. An installed scan source does not use this
// offset.
void SimulatedInsert::ResetScanStream() {
  std::lock_guard lk(mu_);
  scanStreamOffset_ = 0;
}

// The number is padded to three digits, so file 7 is "007.img".
fs::path SimulatedInsert::StoredImagePath(uint8_t file) const {
  return config_.stateDir / "images" / FormatText("%03u.img", static_cast<unsigned>(file));
}

// The source is copied under the lock but called without it, so it can use BulkContext::WithState,
// which takes mu_. Without a source the bytes come from the pattern and the read always delivers
// the full length.
BulkResult SimulatedInsert::ReadScanData(Transport transport, uint8_t* out, size_t length, uint32_t timeoutMs) {
  ScanDataSource source;
  uint64_t offset = 0;
  {
    std::lock_guard lk(mu_);
    if (scanSource_) {
      source = scanSource_;
    } else {
      offset = scanStreamOffset_;
      // The range is reserved while the lock is held, so two reads at once get adjacent pieces of
      // the stream and not the same one.
      scanStreamOffset_ += length;
    }
  }
  if (!source) {
    FillPattern(offset, out, length);
    return BulkResult{platform::ChannelStatus::Ok, length};
  }
  BulkContext ctx{*this, Clock(), transport, timeoutMs};
  BulkResult r = source(ctx, out, length);
  // A source cannot report more bytes than the caller's buffer holds.
  r.bytes = std::min(r.bytes, length);
  return r;
}

// Zero or a negative rate turns pacing off. Clearing linkFreeAtMs_ keeps transfers at the old rate
// from affecting the new schedule.
void SimulatedInsert::SetFileReadRate(double bytesPerSecond) {
  std::lock_guard lk(mu_);
  fileReadRate_ = bytesPerSecond > 0 ? bytesPerSecond : 0;
  linkFreeAtMs_ = 0;
}

BulkResult SimulatedInsert::ReadFileBlocks(Transport transport, const FileBlockRequest& req, uint8_t* out,
                                           uint32_t timeoutMs) {
  FileBlockSource source;
  double rate = 0;
  {
    std::lock_guard lk(mu_);
    RunClockHooksLocked();
    source = fileSource_;
    rate = fileReadRate_;
  }
  // The time is taken before the data is read, so the time spent reading counts as part of the
  // simulated transfer.
  const uint64_t askedAtMs = rate > 0 ? Clock().NowMs() : 0;
  BulkResult r = ReadFileBlocksUnpaced(transport, req, out, timeoutMs, source);
  if (rate > 0 && r.bytes > 0) {
    // The link is busy for bytes / rate from the request on.  The insert
    // returns at the first whole millisecond after the transfer's end; a
    // request within that millisecond goes on where the previous transfer
    // ended, so the clock's rounding never adds up.
    double endMs;
    {
      std::lock_guard lk(mu_);
      const double asked = static_cast<double>(askedAtMs);
      // At 1000000 bytes/s, 65536 bytes asked for at 1000 end at 1065.536 and the call returns at
      // 1066. A request at 1066 is not later than that rounded end, so it starts at 1065.536 and
      // ends at 1131.072. One at 1067 finds the link idle and starts at 1067.
      const double start = asked <= std::ceil(linkFreeAtMs_) ? linkFreeAtMs_ : asked;
      endMs = start + static_cast<double>(r.bytes) * 1000.0 / rate;
      linkFreeAtMs_ = endMs;
    }
    // Waiting for the clock's time itself (not for a number of milliseconds
    // from a rounded now) returns right at that millisecond.
    std::mutex pace;
    // Nobody notifies this condition and the predicate below stays false, so only the clock ends
    // the wait. A private mutex is used so that mu_ is free meanwhile.
    std::condition_variable never;
    std::unique_lock lk(pace);
    Clock().WaitUntil(never, lk, static_cast<uint64_t>(std::ceil(endMs)), [] { return false; });
  }
  return r;
}

BulkResult SimulatedInsert::ReadFileBlocksUnpaced(Transport transport, const FileBlockRequest& req, uint8_t* out,
                                                  uint32_t timeoutMs, const FileBlockSource& source) {
  if (source) {
    BulkContext ctx{*this, Clock(), transport, timeoutMs};
    BulkResult r = source(ctx, req, out);
    r.bytes = std::min(r.bytes, req.length);
    return r;
  }
  // Default: the bytes of images/NNN.img; the last piece is padded with zeros
  // to the length asked for, a piece past the end delivers nothing.
  std::ifstream in(StoredImagePath(req.file), std::ios::binary);
  // A missing image looks like an empty one to the host: the status is Ok with no bytes.
  if (!in) return BulkResult{platform::ChannelStatus::Ok, 0};
  in.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(in.tellg());
  if (req.offset >= size) return BulkResult{platform::ChannelStatus::Ok, 0};
  in.seekg(static_cast<std::streamoff>(req.offset));
  // For a 1000-byte image, a request of 1024 bytes at offset 512 reads 488 bytes, fills 536 with
  // zeros and reports 1024.
  const size_t n = static_cast<size_t>(std::min<uint64_t>(req.length, size - req.offset));
  in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  std::memset(out + n, 0, req.length - n);
  return BulkResult{platform::ChannelStatus::Ok, req.length};
}

// Copies kToneTableBytes from table, so the caller must supply at least that many and may reuse
// its buffer afterwards. The routing in force at this moment is stored with the table. Uploads
// live in memory alone; SaveLocked does not write them.
void SimulatedInsert::StoreToneTable(const uint8_t* table) {
  std::lock_guard lk(mu_);
  ToneTableUpload up;
  up.routing = state_.toneRouting;
  up.table.assign(table, table + kToneTableBytes);
  up.timeMs = Clock().NowMs();
  state_.toneTables.push_back(std::move(up));
}

void SimulatedInsert::TransferSector(uint8_t sector, uint8_t* buffer, bool write) {
  std::lock_guard lk(mu_);
  RunClockHooksLocked();
  // With sectors of 512 bytes, sector 3 starts at byte 1536. The 8-bit number cannot go past the
  // 256 sectors of the disk.
  uint8_t* s = state_.disk.data() + static_cast<size_t>(sector) * kBlockSize;
  if (write) {
    std::memcpy(s, buffer, kBlockSize);
    // Each sector write is saved at once, so the disk contents outlast the program even if it
    // stops right after.
    SaveLocked();
  } else {
    std::memcpy(buffer, s, kBlockSize);
  }
}

// --- log --------------------------------------------------------------------------

void SimulatedInsert::Record(LogEntry entry) {
  // The oldest entries are dropped beyond the configured capacity; with a capacity of 0 the log
  // stays empty.
  std::lock_guard lk(mu_);
  log_.push_back(std::move(entry));
  while (log_.size() > config_.logCapacity && !log_.empty()) log_.pop_front();
}

std::vector<LogEntry> SimulatedInsert::Log() {
  std::lock_guard lk(mu_);
  return {log_.begin(), log_.end()};
}

// Lists commands whose transfer ended with Ok, oldest first. It is built from the log, so commands
// that were pushed out by the capacity limit or cleared are missing.
std::vector<std::string> SimulatedInsert::CommandsReceived() {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& e : log_)
    if (e.kind == RequestKind::Command && e.status == platform::ChannelStatus::Ok) out.push_back(e.command);
  return out;
}

void SimulatedInsert::ClearLog() {
  std::lock_guard lk(mu_);
  log_.clear();
}

// ---------------------------------------------------------------------------
// Installation.

platform::OpenedDevice<platform::UsbChannel> SimulatedDeviceProvider::OpenUsbCamera() {
  platform::OpenedDevice<platform::UsbChannel> d;
  // The camera shows up on one bus at a time: while its transport is scsi, found is not set here,
  // and OpenScsiCamera does the reverse.
  if (insert_->IsPresent() && insert_->CurrentTransport() == Transport::Usb) {
    d.found = true;
    d.channel = insert_->OpenUsbChannel();
  }
  return d;
}

platform::OpenedDevice<platform::ScsiChannel> SimulatedDeviceProvider::OpenScsiCamera() {
  platform::OpenedDevice<platform::ScsiChannel> d;
  if (insert_->IsPresent() && insert_->CurrentTransport() == Transport::Scsi) {
    d.found = true;
    d.channel = insert_->OpenScsiChannel();
  }
  return d;
}

// Passing null removes the simulated camera and its device provider.
void InstallSimulatedCamera(std::shared_ptr<SimulatedInsert> insert) {
  {
    std::lock_guard lk(gInstalledMutex);
    // Copied and not moved, because the provider below needs the pointer too.
    gInstalled = insert;
  }
  platform::SetDeviceProvider(insert ? std::make_shared<SimulatedDeviceProvider>(std::move(insert)) : nullptr);
}

// The caller shares ownership, so the insert stays alive even if another one is installed
// meanwhile.
std::shared_ptr<SimulatedInsert> InstalledSimulatedCamera() {
  std::lock_guard lk(gInstalledMutex);
  return gInstalled;
}

// An empty XDG_DATA_HOME counts as unset and falls back to .local/share under HOME; without HOME
// the path is relative to the current directory.
fs::path DefaultStateDir() {
  fs::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".local" / "share";
  }
  return base / "Quorvel Digital Cameras" / "simulated-camera";
}

// Environment variables are read first and arguments after them, so an argument wins, and a later
// one beats an earlier one. A transport alone is enough to turn the simulation on. Null is
// returned both when nothing was asked for and on failure; error is written only in the second
// case.
std::shared_ptr<SimulatedInsert> ConfigureFromCommandLine(int argc, char** argv, std::string* error) {
  std::optional<std::string> dir;
  std::optional<std::string> transportText;
  if (const char* env = std::getenv("PELORIN_SIMULATED_CAMERA")) dir = env;
  if (const char* env = std::getenv("PELORIN_SIMULATED_TRANSPORT")) transportText = env;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const std::string arg = argv[i];
    // The bare switch stores an empty string, which selects the default directory below and also
    // overrides a directory from the environment. The numbers 19 and 22 in the next branches are
    // the lengths of the option names including the equals sign.
    if (arg == "--simulated-camera") dir = std::string();
    else if (arg.rfind("--simulated-camera=", 0) == 0) dir = arg.substr(19);
    else if (arg.rfind("--simulated-transport=", 0) == 0) transportText = arg.substr(22);
  }
  if (!dir && !transportText) return nullptr;

  InsertConfig config;
  config.stateDir = dir && !dir->empty() ? fs::path(*dir) : DefaultStateDir();
  if (transportText) {
    config.transport = ParseTransport(*transportText);
    if (!config.transport) {
      if (error) *error = "Unknown simulated transport \"" + *transportText + "\" (use usb or scsi).";
      return nullptr;
    }
  }
  std::shared_ptr<SimulatedInsert> insert;
  try {
    insert = std::make_shared<SimulatedInsert>(std::move(config));
  } catch (const std::exception& e) {
    if (error) *error = std::string("The simulated camera could not start: ") + e.what();
    return nullptr;
  }
  // Reached only with a fully constructed insert, so a failed start leaves the installed provider
  // as it was.
  InstallSimulatedCamera(insert);
  return insert;
}

}  // namespace sim

#pragma once
// The simulated camera insert: a stand-in for the camera back that answers the
// byte streams of the USB and SCSI transports from a camera state kept in a
// folder on disk.  It sits beneath the real transport code: the program talks to
// it through platform::UsbChannel / platform::ScsiChannel exactly as it talks
// to the hardware.
//
// How it grows
// ------------
// * A command: write a handler and register it by prefix, usually in a
//   Register...Commands(SimulatedInsert&) function of its own file that
//   RegisterStandardCommands (StandardCommands.cpp) calls:
//
//     insert.RegisterCommand("CS", [](const std::string& text, CommandContext& ctx) -> Reply {
//       const CameraState& s = ctx.state;   // the insert's lock is held
//       return FormatText("#S%X %X ...", ...);
//     });
//
//   The handler gets the command text without its CR and returns the reply
//   text without CR (the insert appends it), or NoReply.  The longest
//   registered prefix wins; an unknown command answers kUnknownCommandReply.
//   A handler may delay its own reply (ctx.replyDelayMs), schedule a later
//   "final reply" (ctx.ScheduleFinalReply, e.g. the end of a capture), and
//   must call ctx.MarkChanged() when it changed state that is kept on disk.
//   Handlers run under the insert's lock: they must not block or call back
//   into the insert's public API.
// * A bulk source: SetScanDataSource / SetFileBlockSource replace the
//   defaults (a fast byte pattern; files in the state's "images" folder).
//   Sources run WITHOUT the lock, so they may wait on the clock for data to
//   be "captured"; use BulkContext::WithState to look at the state.
// * A fault: add a Fault (below) with AddFault, or a line to "faults.txt"
//   in the state folder ("error command=CS code=11", see ParseFault).
//   New kinds of fault go into FaultAction, ParseFault and the two places
//   that apply them (SimulatedInsert::ReceiveCommand for what the camera
//   answers, SimulatedInsert::ApplyTransferFaults for the transfer itself).
//   faults.txt is read again at the first command after it changed.
// * State: add a field to CameraState; when it must survive a restart, give
//   it a key in LoadLocked / SaveLocked (settings.txt), or use
//   CameraState::values for loose settings.  Tests read everything back with
//   StateCopy() and the request log with Log(); tests/support/SimulatedCamera.h
//   installs an insert on a fast clock.
//
// Reply ordering: a command's own reply always comes first; a final reply
// becomes visible only when no command reply is waiting and its time has
// come.  A new command discards a command reply that was never fetched.
//
// Time: every delay runs on the insert's clock (the process clock unless one
// is given), so captures that take minutes run in milliseconds under a
// platform::ScaledClock.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Devices.h"

namespace sim {

enum class Transport { Usb, Scsi };
const char* TransportName(Transport t);  // "usb" / "scsi"
std::optional<Transport> ParseTransport(const std::string& text);

inline constexpr size_t kBlockSize = 512;
inline constexpr size_t kSectorCount = 256;  // sector numbers are one byte
inline constexpr size_t kToneTableBytes = 8192;
inline constexpr size_t kReplyCapacity = 1024;
inline constexpr const char* kUnknownCommandReply = "#E02";

// ---------------------------------------------------------------------------
// Camera state.  Everything a command may read or change; the fields marked
// "kept" survive a restart (settings.txt, directory.txt, disk.bin, images/).

struct DirectorySlot {       // one slot of the camera disk's directory (kept)
  uint16_t format = 255;     // 255 = empty
  uint16_t second = 0;       // second value of the slot reply
  uint16_t size = 0;         // size in units of 0.5 MB ("CDR" over USB gives 4 MB units)
  uint16_t headerSector = 0; // sector number of the image's header sector
  uint16_t pixels = 0;
  uint16_t lines = 0;
  uint16_t resolutionStep = 0;
  uint32_t timestamp = 0;    // seconds since 1904-01-01
  bool operator==(const DirectorySlot&) const = default;
};

struct ToneTableUpload {     // one tone table the host sent (not kept)
  std::string routing;       // CameraState::toneRouting at the time of the upload
  std::vector<uint8_t> table;
  uint64_t timeMs = 0;
};

struct MotorMove {           // a motor move in flight (not kept; MotorCommands.h)
  bool active = false;
  int motor = 0;             // 0 = sensor carriage, 1 = turntable
  uint16_t from = 0;
  uint16_t to = 0;
  uint64_t startMs = 0;      // clock time
  uint32_t durationMs = 0;
};

struct CaptureRun {          // the capture whose lines "CS" counts (not kept; StatusCommands.h)
  bool running = false;
  uint64_t startMs = 0;      // clock time of the first line
  double msPerLine = 1.0;
  uint32_t lines = 0;        // lines the capture records
  uint32_t linesDone = 0;    // where the count stopped (an abort)
};

struct ScanRecordingJob {    // the scan a running capture records on the disk (not kept; ScanRecording.h)
  bool pending = false;
  std::array<std::string, 4> records;  // the header records "H00".."H03" of the scan
  uint16_t format = 0;       // the directory format (the header's mode code)
  uint16_t pixels = 0;
  uint16_t lines = 0;
  uint16_t resolutionStep = 0;
  uint32_t timestamp = 0;    // seconds since 1904-01-01
  uint64_t endMs = 0;        // clock time of the last line
  int carriagePosition = 0;  // where the carriage stood at the trigger
  Transport transport = Transport::Usb;  // the transport the trigger came by
  uint64_t bytesWritten = 0; // of the stored stream, as the lines came in
  bool writeFailed = false;  // the insert's own storage failed
};

struct CameraState {
  // Identity (kept).
  uint16_t modelCode = 6;            // "MM": 6 = Model Maple
  uint16_t firmwareVersion = 0x01F9; // "MV": 5.05
  uint16_t cameraNumber = 1;         // "MN"
  uint16_t motorReference = 0;       // "MT"
  Transport transport = Transport::Usb;  // which endpoint the insert offers (kept)
  // INQUIRY answers; an empty revision is derived from the firmware version ("5.05").
  std::string scsiVendor = "Quorvtek";
  std::string scsiProduct = "Camera Insert";
  std::string scsiRevision;

  // Motors (kept).
  int motorSelection = 0;            // 0 = sensor carriage, 1 = turntable ("CMX00" / "CMX01")
  uint16_t carriagePosition = 4096;  // steps
  uint16_t stagePosition = 0;
  uint16_t motorDestination = 0;     // last "MD"
  // While a move runs the two positions above hold its destination and
  // MotorPositionAt (MotorCommands.h) gives where the motor is.
  MotorMove motorMove;
  CaptureRun capture;
  ScanRecordingJob scanRecording;

  // Status words of "CS" (flags, lines captured, motor position, battery, free
  // MB); the battery reading and the free space are kept.
  std::array<uint32_t, 5> status{0, 0, 4096, 800, 2048};

  // Disk (kept): the directory, the 256 sectors, stored images in images/.
  // The directory's slots lie end to end over the disk, stored images and
  // free slots (format 255) alike; empty = a disk never used (StatusCommands.h).
  std::vector<DirectorySlot> directory;
  std::vector<uint8_t> disk = std::vector<uint8_t>(kSectorCount * kBlockSize, 0);

  // Scan set-up (not kept): tone-table routing chosen by the routing commands,
  // the tables uploaded, free-form values of later commands.
  std::string toneRouting;
  std::vector<ToneTableUpload> toneTables;
  // The capture last set up (not kept; ScanSetupCommands.cpp): the header
  // records "H00".."H03" as received (without CR), why the last refused record
  // was refused, the line time of the last "EE" (-1: none) and the start
  // commands "CLB", "CLP", "CLT" in the order received.
  std::array<std::string, 4> headerRecords;
  std::string headerProblem;
  int exposureLineTime = -1;
  std::vector<std::string> startCommands;
  // Free-form settings of later commands, kept in settings.txt as "key value"
  // (keys without blanks).  Prefer a typed field above for anything central.
  std::map<std::string, std::string> values;
};

// ---------------------------------------------------------------------------
// Commands.

using Reply = std::optional<std::string>;  // std::nullopt = the camera does not answer
inline const Reply NoReply = std::nullopt;

class SimulatedInsert;

struct CommandContext {
  CameraState& state;        // under the insert's lock
  platform::Clock& clock;
  uint64_t nowMs;            // clock time of the command's arrival
  Transport transport;       // the transport the command came by
  uint32_t replyDelayMs = 0; // extra delay of this command's reply (e.g. a motor move)

  // Queues a reply that becomes ready at atMs (clock time) once no command
  // reply is waiting; e.g. "#OK" at the end of a capture.
  void ScheduleFinalReply(std::string text, uint64_t atMs);
  // Drops every final reply not yet fetched (an abort); returns how many.
  size_t CancelFinalReplies();
  // The state changed in a way that is kept on disk: save after the handler.
  void MarkChanged() { changed = true; }

  // Filled in by the insert.
  SimulatedInsert* insert = nullptr;
  bool changed = false;
};

using CommandHandler = std::function<Reply(const std::string& text, CommandContext& ctx)>;

// printf into a std::string (for reply texts).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Adds a note to a log entry's notes, "; " between two; an empty note adds nothing.
void AppendNote(std::string& notes, const std::string& note);

// ---------------------------------------------------------------------------
// Bulk data.

struct BulkResult {
  platform::ChannelStatus status = platform::ChannelStatus::Ok;
  size_t bytes = 0;  // bytes delivered; fewer than asked = a short read
};

struct BulkContext {
  SimulatedInsert& insert;
  platform::Clock& clock;
  Transport transport;
  uint32_t timeoutMs;  // the host's time-out for this transfer (0 = none given)
  // Runs fn(state) under the insert's lock.
  void WithState(const std::function<void(CameraState&)>& fn);
};

struct FileBlockRequest {
  uint8_t file = 0;         // header sector number of the stored image
  uint64_t offset = 0;      // first byte of the stored file
  size_t length = 0;        // bytes asked for
  uint16_t chunkIndex = 0;  // USB: the chunk index of the request; SCSI: 0
  uint16_t blocks = 0;      // USB: the block count of the request; SCSI: the piece's
};

// Live scan data (0x28/0x80 without file).  Fills up to `length` bytes.
using ScanDataSource = std::function<BulkResult(BulkContext& ctx, uint8_t* out, size_t length)>;
// Blocks of a stored image.
using FileBlockSource = std::function<BulkResult(BulkContext& ctx, const FileBlockRequest& req, uint8_t* out)>;

// The default scan data: byte i of the stream since the insert started (or
// since ResetScanStream) is PatternByte(i).
uint8_t PatternByte(uint64_t streamOffset);

// ---------------------------------------------------------------------------
// Faults.

enum class RequestKind {
  Command,      // send text
  Status,       // reply-ready status
  Reply,        // fetch reply
  ScanData,     // 0x28/0x80 live data
  FileBlocks,   // 0x28/0x80 stored image
  ToneTable,    // 0x2A/0xA0
  SectorRead,   // 0x28/0x83
  SectorWrite,  // 0x2A/0x83
  Inquiry,      // SCSI INQUIRY
  Invalid,      // a request the insert could not parse
  Any,          // faults only: every request
};
const char* RequestKindName(RequestKind kind);  // "command", "status", ... "any"

enum class FaultAction {
  NoReply,  // command: not executed, never answered.  Other requests: the transfer times out.
  Error,    // command: answered "#E<code>" instead, not executed.
  Garbage,  // command: executed, the reply replaced by `text` (default: garbage bytes).
  Slow,     // command: reply `delayMs` later.  Other requests: take `delayMs` on the clock.
  Short,    // reads (scan, file, reply, status, sector read): deliver only `bytes` bytes.
  Unplug,   // the device disappears: this transfer and every later one fail (NoDevice).
};

struct Fault {
  FaultAction action = FaultAction::NoReply;
  RequestKind request = RequestKind::Command;  // which requests it watches
  std::string command;                         // Command: the command text's prefix; Reply: the prefix of the
                                               // command whose reply is fetched; empty = all
  uint32_t nth = 1;        // fires first on the nth matching request (1-based)
  uint32_t times = 0;      // fires this many times, 0 = every time from the nth on
  uint16_t code = 0x02;    // Error
  uint32_t delayMs = 0;    // Slow
  size_t bytes = 0;        // Short
  std::string text;        // Garbage (empty = garbage bytes)
  // Running counts.
  uint32_t seen = 0;
  uint32_t fired = 0;
};

// One line of faults.txt:  ACTION [key=value ...]
//   actions: no-reply, error, garbage, slow, short, unplug
//   keys:    request=command|status|reply|scan|file|table|sector-read|sector-write|inquiry|any
//            command=PREFIX nth=N times=N code=HEX ms=N bytes=N text=TEXT (rest of the line)
//            (with request=reply, command= picks the fetches that follow that command)
// Defaults: request=command, except short (scan) and unplug (any).
// Examples: "no-reply" (every command), "error command=CDR code=33",
//           "short request=file nth=3 times=1 bytes=1000", "unplug nth=21" (after 20 requests),
//           "short request=reply command=H01 bytes=0" (the reply to H01 comes empty).
// Blank lines and lines starting with '#' are ignored.  Returns nullopt and
// sets *error for a line it cannot read.
std::optional<Fault> ParseFault(const std::string& line, std::string* error = nullptr);

// ---------------------------------------------------------------------------
// The request log.

struct LogEntry {
  uint64_t timeMs = 0;               // clock time
  Transport transport = Transport::Usb;
  RequestKind kind = RequestKind::Invalid;
  std::vector<uint8_t> header;       // the 8 USB header bytes or the CDB
  std::string command;               // command text without CR (send text), reply text (fetch)
  size_t dataLength = 0;             // bytes moved in the data phase
  platform::ChannelStatus status = platform::ChannelStatus::Ok;
  std::string note;                  // "protocol error: ...", fault applied, ...
};

// ---------------------------------------------------------------------------

struct InsertConfig {
  std::filesystem::path stateDir;   // created when missing
  platform::Clock* clock = nullptr; // nullptr = platform::GetClock() at each use
  uint32_t replyLatencyMs = 10;     // every command reply comes this late (0 for benchmarks)
  std::optional<Transport> transport;  // overrides the kept transport
  size_t logCapacity = 100000;      // oldest entries are dropped beyond this
};

class SimulatedInsert : public std::enable_shared_from_this<SimulatedInsert> {
 public:
  // Loads the state from config.stateDir (a fresh camera when it is empty) and
  // registers the standard commands.
  explicit SimulatedInsert(InsertConfig config);
  ~SimulatedInsert();
  SimulatedInsert(const SimulatedInsert&) = delete;
  SimulatedInsert& operator=(const SimulatedInsert&) = delete;

  const std::filesystem::path& StateDir() const { return config_.stateDir; }
  platform::Clock& Clock() const;
  Transport CurrentTransport();

  // Commands.
  void RegisterCommand(const std::string& prefix, CommandHandler handler);

  // State.  WithState runs fn under the lock and saves afterwards when fn
  // returns true.
  void WithState(const std::function<bool(CameraState&)>& fn);
  CameraState StateCopy();
  void Save();  // writes the kept state now (also done after every change)
  void SetReplyLatencyMs(uint32_t ms);

  // Work that advances with the insert's clock (a scan being recorded): each
  // hook runs under the lock before every command and sector transfer, before
  // a stored image is read and before the state is read or changed through
  // WithState / StateCopy.  It returns true when it changed kept state.  Like
  // a command handler it must not call back into the insert's public API.
  using ClockHook = std::function<bool(CameraState& state, uint64_t nowMs)>;
  void AddClockHook(ClockHook hook);

  // Bulk hooks; an empty function restores the default.
  void SetScanDataSource(ScanDataSource source);
  void SetFileBlockSource(FileBlockSource source);
  // Stored-image reads delivered at this many bytes per second on the
  // insert's clock, like a real link (0: as fast as they are made).
  void SetFileReadRate(double bytesPerSecond);
  void ResetScanStream();  // the default pattern starts again at offset 0
  std::filesystem::path StoredImagePath(uint8_t file) const;  // images/NNN.img

  // Faults.
  void AddFault(Fault fault);
  void ClearFaults();  // those added by AddFault; faults.txt is re-read when it changes
  void Unplug();       // the device disappears now
  void Replug();       // present again; channels opened before stay dead
  bool IsPresent();

  // Log.
  std::vector<LogEntry> Log();
  std::vector<std::string> CommandsReceived();  // texts of the send-text requests, in order
  void ClearLog();

  // Endpoints (normally handed out by SimulatedDeviceProvider).  Each channel
  // belongs to the connection in which it was opened.
  std::unique_ptr<platform::UsbChannel> OpenUsbChannel();
  std::unique_ptr<platform::ScsiChannel> OpenScsiChannel();

  // --- used by the endpoints -------------------------------------------------
  // One command text (without CR) arrived; returns a note for the log.
  std::string ReceiveCommand(Transport transport, const std::string& text);
  // The command text of a send-text request's bytes: up to the final CR
  // (header records carry CRs inside).
  static std::string CommandTextOf(const std::string& raw);
  // A send-text request's bytes arrived: an empty text or one without CR is
  // ignored, any other goes to ReceiveCommand.  Returns a note for the log.
  std::string ReceiveText(Transport transport, const std::string& raw);
  bool ReplyReady();
  // The reply that is ready (incl. CR); empty when none is ready.
  std::string TakeReply();
  BulkResult ReadScanData(Transport transport, uint8_t* out, size_t length, uint32_t timeoutMs);
  BulkResult ReadFileBlocks(Transport transport, const FileBlockRequest& req, uint8_t* out, uint32_t timeoutMs);
  void StoreToneTable(const uint8_t* table);
  void TransferSector(uint8_t sector, uint8_t* buffer, bool write);
  void Record(LogEntry entry);

  // Presence and transfer-level faults for one request of `kind` (with its
  // command text for a send) on a channel of connection `generation`: the
  // outcome the transfer must have.  A Slow fault has already waited.
  struct TransferVerdict {
    platform::ChannelStatus status = platform::ChannelStatus::Ok;
    std::optional<size_t> shortBytes;  // a read delivers only this many bytes
    std::string note;
  };
  TransferVerdict ApplyTransferFaults(RequestKind kind, uint64_t generation, const std::string& command = {});
  uint64_t Generation();

 private:
  struct PendingReply {
    std::string text;  // with CR
    uint64_t readyAtMs = 0;
  };
  friend struct CommandContext;

  void LoadLocked();
  void SaveLocked();
  void ReloadFaultFileLocked();
  bool FaultMatchesLocked(Fault& f, RequestKind kind, const std::string& command);
  const CommandHandler* FindHandlerLocked(const std::string& text) const;
  bool PresentForLocked(uint64_t generation) const;
  void RunClockHooksLocked();
  BulkResult ReadFileBlocksUnpaced(Transport transport, const FileBlockRequest& req, uint8_t* out,
                                   uint32_t timeoutMs, const FileBlockSource& source);

  InsertConfig config_;
  std::mutex mu_;
  CameraState state_;
  std::map<std::string, CommandHandler> handlers_;
  std::vector<ClockHook> clockHooks_;
  std::optional<PendingReply> commandReply_;
  std::string lastCommand_;  // the text of the last command received (reply faults match it)
  std::deque<PendingReply> finalReplies_;  // ordered by readyAtMs
  std::vector<Fault> faults_;              // added by tests
  std::vector<Fault> fileFaults_;          // from faults.txt
  std::filesystem::file_time_type faultFileTime_{};
  bool faultFileSeen_ = false;
  bool present_ = true;
  uint64_t generation_ = 1;
  std::deque<LogEntry> log_;
  ScanDataSource scanSource_;
  FileBlockSource fileSource_;
  double fileReadRate_ = 0;   // bytes per second, 0 = unpaced
  double linkFreeAtMs_ = 0;   // clock time the last paced transfer ended
  uint64_t scanStreamOffset_ = 0;
};

// Registers the commands every simulated camera answers (StandardCommands.cpp).
void RegisterStandardCommands(SimulatedInsert& insert);

// ---------------------------------------------------------------------------
// Installation.

class SimulatedDeviceProvider final : public platform::DeviceProvider {
 public:
  explicit SimulatedDeviceProvider(std::shared_ptr<SimulatedInsert> insert) : insert_(std::move(insert)) {}
  platform::OpenedDevice<platform::UsbChannel> OpenUsbCamera() override;
  platform::OpenedDevice<platform::ScsiChannel> OpenScsiCamera() override;
  const std::shared_ptr<SimulatedInsert>& Insert() const { return insert_; }

 private:
  std::shared_ptr<SimulatedInsert> insert_;
};

// Makes the insert the process's device provider (nullptr restores the system one).
void InstallSimulatedCamera(std::shared_ptr<SimulatedInsert> insert);
// The insert installed last (nullptr when none).
std::shared_ptr<SimulatedInsert> InstalledSimulatedCamera();

// The default state folder: $XDG_DATA_HOME (or ~/.local/share)/"Quorvel Digital Cameras"/simulated-camera.
std::filesystem::path DefaultStateDir();

// Recognises --simulated-camera[=DIR] and --simulated-transport=usb|scsi (and
// the environment variables PELORIN_SIMULATED_CAMERA=DIR and
// PELORIN_SIMULATED_TRANSPORT; the command line wins).  When either asks for
// the simulated camera, creates the insert over DIR (DefaultStateDir() when
// empty), installs it and returns it.  Returns nullptr when nothing asked for
// it, or when a value is wrong (then *error says why and nothing is installed).
std::shared_ptr<SimulatedInsert> ConfigureFromCommandLine(int argc, char** argv, std::string* error = nullptr);

}  // namespace sim

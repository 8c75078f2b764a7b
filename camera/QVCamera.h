#pragma once
// QVCamera: the camera command layer.  One object, reached through gCamera,
// through which every part of the program talks to the camera insert.  It owns
// the transport (SCSI or USB), serialises command exchanges with its event
// lock, knows the model's sensor geometry and keeps the state of captures.
//
// Where the operations live:
//   QVCamera.cpp            construction from a ready transport, geometry, the
//                           model table, the command exchange, identity queries,
//                           the carriage selection the constructor sends
//   QVCameraConnect.cpp     finding the camera (SCSI first, then USB), CreateCamera
//   QVCameraStatus.cpp      status words, battery, directory, sectors, disk format
//   QVCameraScanSetup.cpp   tone tables, scan header records, start commands
//   QVCameraPrescan.cpp     prescan reading and line placement
//   QVCameraDownload.cpp    stored-image download
//   QVCameraMotor.cpp       carriage moves, focus line, abort, stage selection

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "camera/CameraError.h"
#include "camera/CaptureParameters.h"
#include "camera/DownloadSink.h"
#include "camera/EventLock.h"
#include "camera/QVCamComm.h"

class PrescanTarget;

// The model code the camera reports in its "MM" reply.
using CameraModelType = uint16_t;
inline constexpr CameraModelType kModelNoCamera = 0;
inline constexpr CameraModelType kModelRowan = 1;
inline constexpr CameraModelType kModelOrbitrex = 2;  // the panoramic camera
inline constexpr CameraModelType kModelAlder = 3;
inline constexpr CameraModelType kModelSpruce = 4;
inline constexpr CameraModelType kModelCedar = 5;
inline constexpr CameraModelType kModelMaple = 6;
inline constexpr CameraModelType kModelLarch = 7;

// One row of the model table.
struct CameraModelInfo {
  const char* name;
  int16_t sensorPixels;         // pixels per line
  int16_t maxScanLines;
  int16_t pixelPitch;           // 0.01 um
  int16_t resolutionDivisor;    // resolution steps N
  int16_t finestResolutionStep;
  int16_t lineTimeIndexLimit;   // over SCSI; USB adds kUsbLineTimeIndexBonus
};
// The row of a model code; unknown codes give the "No Camera" row.
const CameraModelInfo& LookupCameraModel(int code);
inline constexpr int16_t kUsbLineTimeIndexBonus = 3;

// Transport kinds.
inline constexpr int kTransportScsi = 1;
inline constexpr int kTransportUsb = 2;

// Time-outs in ticks of 1/60 s: 0 = no reply awaited, negative = 60 ticks.
using CameraTicks = int16_t;
inline constexpr CameraTicks kDefaultReplyTicks = 60;

// Carriage geometry in motor steps (one step = 3175 hundredths of a micrometre).
inline constexpr int kCarriageFarEnd = 7536;
inline constexpr int kCarriageNearEnd = 4480;
inline constexpr int kCarriageParkPosition = 4096;
inline constexpr int kCarriageCleanPosition = 4992;
inline constexpr int kMotorStepSize = 3175;

// Small negative statuses of the camera-layer queries.
inline constexpr int kStatusOk = 0;
inline constexpr int kStatusNotConnected = -1;
inline constexpr int kStatusEmptyReply = -2;
inline constexpr int kStatusNoReply = -3;
inline constexpr int kStatusLockBusy = -4;  // the camera lock was not had in time; nothing sent

// Directory slot format of a free slot.
inline constexpr uint16_t kDirectoryFormatFree = 255;

// Motor selection state.
inline constexpr int kMotorSelectUnknown = -1;  // neither: the first selection is always sent
inline constexpr int kMotorSelectCarriage = 0;
inline constexpr int kMotorSelectStage = 2;

enum CaptureChannel : int { kChannelColor = 0, kChannelRed = 1, kChannelGreen = 2, kChannelBlue = 3 };

// The five words of the last accepted "CS" reply.
struct CameraStatus {
  // 0 flags (0x10 = motor moving), 1 lines captured, 2 motor position,
  // 3 raw battery reading, 4 free disk space in MB.
  std::array<uint32_t, 5> words{};
};

// One slot of the camera disk's directory (600 bytes, as the camera layer
// hands it to the file manager).
struct CameraDirectoryEntry {
  uint16_t slot = 0;         // 1-based
  uint16_t format = 0;       // 255 = empty; low four bits 0xC = colour; bits 4-7 bytes per pixel
  uint16_t value2 = 0;       // second value of the slot reply
  uint16_t size = 0;         // 0.5 MB units over SCSI, 4 MB over USB
  uint16_t headerSector = 0;
  uint16_t pixels = 0;
  uint16_t lines = 0;
  uint16_t resolutionStep = 0;
  uint32_t timeStamp = 0;    // seconds since 1904-01-01; 0 = none
  char name[65] = {};
  uint8_t unused1 = 0;
  uint8_t sector[512] = {};  // the header sector as read (0x0C already CR)
  uint8_t unused2[2] = {};
};
static_assert(sizeof(CameraDirectoryEntry) == 600, "directory entry layout");

// The outcome of one command exchange, handed to the thread that made it.
struct CameraReply {
  bool ok = false;
  // The accepted reply without its CR (also kept after a prefix mismatch;
  // empty after an error reply).
  std::string text;
  // The bytes the transport delivered, uncut (binary replies such as the
  // focus line hold 0x00 and 0x0D); rawLength of them are valid.
  std::array<uint8_t, kReplyBufferSize> raw{};
  uint16_t rawLength = 0;
  // What went wrong, as recorded in the camera error state for this exchange.
  CameraErrorKind error = CameraErrorKind::None;
  int cameraCode = 0;         // kind 2
  int16_t transportNumber = 0;  // kind 3
  // The code of an "#E" reply, also when it recorded no error (the line-time
  // message in a rotating panorama); 0 otherwise.
  int16_t lastCameraError = 0;
  // The camera lock was not had in time (nothing sent, nothing shown).
  bool lockTimedOut = false;
  // The transport was not connected (nothing sent, nothing shown).
  bool notConnected = false;
  // The transport took the command's bytes: the camera has it, whatever
  // came back.
  bool sent = false;
};

// The exchanges of a command the user gave, on the calling thread for the
// scope's life: while another thread's exchange holds the camera lock (the
// panel's poll, a carriage move, a retrieval's step), each of them waits it
// out, in tries of its own wait for the lock, a minute in all, instead of
// failing after the one wait; meanwhile the host shows that the command is
// waiting (CameraHost::CommandWaiting).  Scopes nest.  Background work (the
// status poll, a scan's progress, the stage marker, the focus samples) keeps
// the one wait: it is skipped when the lock is busy and must never straddle
// the start of a capture.
//
//   CameraLockPatience patience;  // the dialog's command goes after the poll's
//   camera->MoveCarriageHome();
class CameraLockPatience {
 public:
  CameraLockPatience();
  ~CameraLockPatience();
  CameraLockPatience(const CameraLockPatience&) = delete;
  CameraLockPatience& operator=(const CameraLockPatience&) = delete;
  // A scope is open on the calling thread.
  static bool Active();
};
// How long a patient exchange waits for the camera lock in all.
inline constexpr int kCameraLockPatienceMs = 60000;

// For the scope's life the host shows that a command the user gave waits for
// the camera (CameraHost::CommandWaiting): a patient exchange while the lock
// is another thread's, or the start of a camera operation while the panel's
// poll finishes its exchange.
class CameraCommandWaiting {
 public:
  CameraCommandWaiting();
  ~CameraCommandWaiting();
  CameraCommandWaiting(const CameraCommandWaiting&) = delete;
  CameraCommandWaiting& operator=(const CameraCommandWaiting&) = delete;
};

class QVCamera {
 public:
  // Finds the camera: SCSI first, USB next (QVCameraConnect.cpp).
  QVCamera();
  // Uses a ready transport (kind kTransportScsi or kTransportUsb) and then runs
  // the rest of the construction: model query, model parameters, carriage
  // selection.
  QVCamera(std::unique_ptr<QVCamComm> transport, int transportKind);
  virtual ~QVCamera();
  QVCamera(const QVCamera&) = delete;
  QVCamera& operator=(const QVCamera&) = delete;

  // --- geometry of the model (written at construction and by SetModelParameters
  // on the user-interface thread, read by every thread) ---
  virtual int16_t GetSensorPixels() const { return sensorPixels_.load(std::memory_order_relaxed); }
  virtual int16_t GetMaxScanLines() const { return maxScanLines_.load(std::memory_order_relaxed); }
  virtual int16_t GetResolutionDivisor() const { return resolutionDivisor_.load(std::memory_order_relaxed); }
  virtual int16_t GetPixelPitch() const { return pixelPitch_.load(std::memory_order_relaxed); }
  virtual int16_t GetFinestResolutionStep() const { return finestResolutionStep_.load(std::memory_order_relaxed); }
  virtual int16_t GetPrescanResolutionStep() const { return static_cast<int16_t>(GetResolutionDivisor() - 1); }
  virtual int16_t GetLineTimeIndexLimit() const { return lineTimeIndexLimit_.load(std::memory_order_relaxed); }
  virtual int GetFarEndPosition() const { return kCarriageFarEnd; }
  virtual int GetNearEndPosition() const { return kCarriageNearEnd; }
  virtual int GetHomePosition() const { return kCarriageParkPosition; }
  virtual int GetMotorStepSize() const { return kMotorStepSize; }
  virtual int GetMaxCarriagePosition() const { return kCarriageFarEnd; }
  virtual int GetMinCarriagePosition() const { return kCarriageNearEnd; }
  virtual int GetCleanPosition() const { return kCarriageCleanPosition; }
  virtual int GetParkPosition() const { return kCarriageParkPosition; }

  // --- command exchange ---
  // Sends a command (its bytes as given, CR included) and, unless ticks is 0,
  // waits for the reply.  True when the camera accepted it and answered with a
  // reply that is no error and begins with prefix (empty prefix: any reply; an
  // empty reply passes any prefix).  The outcome goes to *reply when given and
  // to the calling thread's LastReply().
  virtual bool SendCommand(std::string_view command, std::string_view prefix, CameraTicks ticks,
                           CameraReply* reply = nullptr);
  // The reply half of an exchange; also called alone for the final reply of a
  // long operation.
  virtual bool WaitForReply(CameraTicks ticks, std::string_view prefix, CameraReply* reply = nullptr);

  // Runs `exchanges` (commands of this object on the calling thread) as one
  // whole: the camera lock is taken first, waiting out another thread's
  // exchange as a patient command does, and kept until they are done, so that
  // no other thread's exchange comes between them (a stage move's speed,
  // rates, target and go; a carriage move's target and go).  False, and
  // nothing run, when the lock was not had; the exchanges' messages are shown
  // once the lock is released.
  bool ExchangeAsOne(const std::function<void()>& exchanges);
  // Another thread holds the camera lock now (in an exchange).
  bool IsLockTakenElsewhere() const { return cameraLock_.Count() > 0 && !cameraLock_.IsHeldByCurrentThread(); }

  // The calling thread's last exchange (with any camera object).
  const CameraReply& LastReply() const;
  const std::string& ReplyText() const { return LastReply().text; }
  // The last accepted reply of any thread, for display.
  std::string SharedReplyText() const;

  // The code of the last "#E" reply (0 when the last reply wait saw none).
  virtual int16_t GetLastCameraError() const { return lastCameraError_.load(); }

  // --- identity ---
  virtual std::string GetModelName() const;
  virtual CameraModelType GetModelType() const { return modelCode_.load(); }
  // "MM": returns the model code and stores it.
  CameraModelType QueryModelType();
  // Fills name, geometry and line-time limit from the table and sets the
  // firmware flag (sends "MV").  Does not change the stored model code.
  void SetModelParameters(int code);
  // "MV": version / 100.0; 0.0 when the exchange fails.
  virtual double GetFirmwareVersion();
  // "MN": the camera's number.
  virtual uint16_t GetCameraNumber();
  // Common hexadecimal query: the low 16 bits of the number after the reply's
  // first two characters; 0 on failure or when no digit follows.
  uint16_t QueryHexValue(std::string_view command, std::string_view prefix);
  bool IsPanoramicModel() const { return GetModelType() == kModelOrbitrex; }
  bool IsConnected() const { return transport_ && transport_->IsConnected(); }
  // True when the firmware is 4.14 or later, or no model was reported.
  bool HasExtendedLineTimes() const { return firmwareFlag_.load(); }
  int TransportKind() const { return transportKind_; }
  QVCamComm* Transport() const { return transport_.get(); }
  // The status poll's reconnect: opens the transport again under the camera
  // lock, waiting at most lockMs for it; when a camera is connected then, its
  // identity ("MM", "MV") is read anew and the carriage selected, as at
  // start-up.  A device that opens but does not answer "MM" is no camera
  // found: the transport stays disconnected.  False (nothing done) when the
  // lock was not had in time.
  bool ReopenTransport(int lockMs);
  // What the transport's device-gone listener does: the object shows model 0
  // "No Camera" (the poll then reopens it) and the presence hook is told.
  void OnDeviceGone();
  // The camera stopped answering (the status poll had no reply): the
  // transport is disconnected and the object is as after an unplug
  // (OnDeviceGone), so the poll opens it again until the camera answers.
  void MarkDisconnected();

  // --- motor selection (carriage moves and the rest of the motor commands
  // are in QVCameraMotor.cpp) ---
  // "CMX00" unless the carriage is already selected (force: always, except on
  // a connected camera that reported no model).
  void SendCarriageMotorSelect(bool force);
  void SelectCarriageMotor() { SendCarriageMotorSelect(false); }
  int MotorSelection() const { return motorSelection_.load(); }

  // The operations below live in the files named with each group.
  // --- status, directory and sectors (QVCameraStatus.cpp) ---
  // "CS": 0 (kStatusOk) when the reply was accepted and its words taken (a
  // word whose number is missing keeps its value); kStatusNotConnected,
  // kStatusEmptyReply, kStatusNoReply (time-out, camera error, other prefix,
  // transport error: the camera did not answer usefully), or kStatusLockBusy
  // when another thread held the camera lock too long (nothing was sent; the
  // camera may well be there, so this is no reason to mark it disconnected).
  virtual int ReadStatus();
  // The cached words of the last accepted reply.
  virtual uint16_t GetStatusFlags() const;  // low 16 bits of word 0
  virtual bool IsMotorBusy() const;         // flag 0x10
  virtual uint32_t GetDiskFreeMB() const;
  virtual uint32_t GetLinesCaptured() const;
  virtual uint16_t GetMotorPosition() const;
  // ReadStatus, then the cached word (the previous value when it failed).
  virtual uint16_t ReadStatusFlags();
  virtual double ReadBatteryVoltage();  // 0.0 when ReadStatus failed
  virtual bool ReadMotorBusy();
  virtual uint32_t ReadDiskFreeMB();
  virtual uint32_t ReadLinesCaptured();
  virtual uint16_t ReadMotorPosition();
  // Folds the cached raw battery word into the smoothed value; volts.
  double SmoothBatteryVoltage();
  // The directory: entries is replaced by one entry per slot, count their
  // number.  0, or kStatusNotConnected.  A slot whose query failed or whose
  // reply could not be read is given as a free slot (format 255), never as an
  // image; an image whose header sector could not be read has an empty name
  // and a zero sector copy.
  virtual int ReadDirectory(std::vector<CameraDirectoryEntry>& entries, int& count);
  // The notes part of a header sector (sectorCopy: 512 bytes as read, or
  // nullptr to read sector first).  Returns the notes' length (also in
  // length); kStatusNotConnected, or kStatusNoReply when the sector could not
  // be read (notes empty, length 0).  The notes are camera text: bytes as
  // stored, not cleaned.
  virtual int ExtractSectorNotes(int sector, std::string& notes, int& length, const uint8_t* sectorCopy);
  // "CDQ": the number of directory slots 1..256; 0 when the query failed or
  // the reply held no valid count; kStatusNotConnected.
  virtual int GetStoredImageCount();
  // Reads one 512-byte sector; 0x0C bytes become CR.  Returns the transport's
  // error number; on failure the buffer is all zeros.
  uint16_t ReadSector(uint8_t* buffer, uint8_t sector);
  // "CDI": formats the camera disk (every stored image is lost).
  void InitializeDisk();
  // "MV" with prefix "#OK": the raw reply text whatever it begins with.
  std::string GetFirmwareText();

  // --- scan set-up (QVCameraScanSetup.cpp) ---
  bool PrepareCapture();
  bool SetupToneRouting();
  bool UploadToneTables();
  bool UploadToneTable(int table);
  bool SendHeaderRecords();
  // The minimum line times at the current settings (the size model's step,
  // the prescan step), through the installed CameraHost.
  int MinLineTimeForScan();
  int MinLineTimeForPrescan();
  bool IsCaptureAborted() const { return captureAborted_.load(); }
  // A full scan with the given parameters (copied): routing, tables, headers,
  // start commands.  False when no camera answers or the set-up fails.
  bool StartScanCapture(const CaptureParameters& params);
  // The parameters the next PrepareCapture uses (copied; the prescan sets them).
  void SetCaptureParameters(const CaptureParameters& params);
  std::shared_ptr<const CaptureParameters> CaptureParams() const;
  void SetCaptureIsScan(bool scan) { captureIsScan_ = scan; }
  bool UploadEightBitToneTables();
  // The four records, 134 bytes each; false (and *error) when a field does not fit.
  bool BuildHeaderRecords(std::array<std::string, 4>& records, std::string* error);
  // Rebuilds the information text from the current settings.  The
  // information text and the notes are camera text (camera/CameraText.h).
  std::string BuildImageInfoText();
  std::string GetImageInfoText() const;
  std::string GetCaptureNotes() const;
  // The notes of the next capture, camera text as the notes window gives it;
  // kept as they are, cut to 255 bytes.
  void SetCaptureNotes(const std::string& notes);
  void SetCaptureChannel(int channel);
  int GetCaptureChannel() const { return captureChannel_; }
  void SetFastPrescan(bool fast);
  bool IsFastPrescan() const { return fastPrescan_; }
  int GetToneOutputMode() const { return toneOutputMode_; }
  bool IsCaptured() const { return captured_; }
  uint16_t GetToneTableResult() const { return toneTableResult_; }
  // The minimum line time (1/3000 s) at a resolution step; 0 = no minimum.
  int MinLineTimeFor(int step, const CaptureParameters& params) const;

  // --- stored-image download (QVCameraDownload.cpp, DownloadSink.h) ---
  // Works out how a stored image is read and converted (checks the entry,
  // reads the stored curve over USB); call before the output file is opened.
  DownloadPlan PlanDownload(const CameraDirectoryEntry& entry, bool automatic, const DownloadSink& sink);
  // Reads the image in 3 MB chunks and hands each converted piece to the sink.
  DownloadResult DownloadStoredImage(const DownloadPlan& plan, DownloadSink& sink);
  // Stops the running download before its next piece (the sink's thread).
  void CancelDownload() { downloadCancel_.store(true); }
  bool IsDownloadCancelled() const { return downloadCancel_.load(); }
  // The pause before each chunk request, 25 ms (0 for benchmarks).
  void SetDownloadPauseMs(uint32_t ms) { downloadPauseMs_.store(ms); }

  // --- prescan (QVCameraPrescan.cpp) ---
  // The prescan's lines (the model's maximum scan lines, or in a Scene or
  // Rollout panorama the turntable's extent, divided by N), pixels (sensor
  // pixels / N) and bits (16); also kept for the prescan.
  void GetCaptureGeometry(int& lines, int& pixels, int& bits);
  // The whole prescan on the calling (worker) thread: set-up with `params`,
  // block reads, 4-line bands placed into `target`, the final reply.  The
  // result of the final reply; false without a camera, without buffers, when
  // the set-up fails or a block read fails (message shown).
  bool PrescanCapture(PrescanTarget& target, const CaptureParameters& params);

  // --- carriage, motor and abort (QVCameraMotor.cpp) ---
  void MoveCarriageTo(uint16_t position);
  void MoveToParkPosition();
  void MoveCarriageHome();
  // "CLF": copies the `count` bytes that follow the reply's "#F".  False when
  // the exchange fails, the reply is empty or it delivered fewer than
  // 2 + count bytes; the buffer is then left as it was.
  bool ReadFocusLine(uint8_t* buffer, int count);
  void AbortCapture();
  void SelectStageMotor();

  // --- capture state, read and written by the scan set-up, prescan, download
  // and the view's capture threads ---
  bool IsScanBusy() const { return scanBusy_.load(); }
  void SetScanBusy(bool busy) { scanBusy_.store(busy); }

 protected:
  // Steps 4 to 7 of construction, after the transport has been chosen.
  void FinishConstruction();
  // Sets the table's defaults (6000, 8000, 1200, 8, -4, 12).
  void SetDefaultGeometry();
  // Sets the sensor geometry and line-time limit of a model table row.
  void ApplyGeometry(const CameraModelInfo& m);

  // Fields, in the order the rest of the camera layer knows them.
  std::atomic<int> motorSelection_{kMotorSelectUnknown};
  std::atomic<bool> scanBusy_{false};
  EventLock cameraLock_;
  CameraStatus status_;
  // Smoothed battery value in millivolts; wider than the camera's 16 bits so
  // that high readings cannot overflow.  Both guarded by statusMutex_.
  int64_t smoothedBattery_ = 0;
  mutable std::mutex statusMutex_;
  // Shared copy of the last accepted reply (display); guarded by replyMutex_.
  mutable std::mutex replyMutex_;
  std::string replyText_;
  uint16_t replyLength_ = 0;
  // Reply buffer of the exchange in flight (used under the camera lock).
  std::array<uint8_t, kReplyBufferSize + 1> replyBuffer_{};
  std::unique_ptr<QVCamComm> transport_;
  std::atomic<int16_t> lastCameraError_{0};
  std::vector<CameraDirectoryEntry> directory_;  // held only while ReadDirectory runs
  uint16_t transportResult_ = 0;                 // error number of the last reply fetch
  std::atomic<bool> downloadCancel_{false};
  std::atomic<uint32_t> downloadPauseMs_{25};
  int toneOutputMode_ = 0;                       // 0 linear 16-bit, 1 8-bit curve, 2 16-bit curve
  bool captureIsScan_ = false;
  int captureChannel_ = kChannelColor;
  bool fastPrescan_ = false;
  std::atomic<bool> captureAborted_{false};
  std::string imageInfoText_;                    // at most 255 characters
  std::string captureNotes_;                     // at most 255 characters
  bool captured_ = false;
  uint16_t toneTableResult_ = 0;                 // transport result of the last table upload
  mutable std::mutex captureMutex_;              // guards captureParams_, imageInfoText_, captureNotes_
  std::shared_ptr<const CaptureParameters> captureParams_;
  int prescanLines_ = 0;
  int prescanPixels_ = 0;
  // Identity and geometry: written by construction and SetModelParameters
  // (user-interface thread), read by every thread.
  std::atomic<int16_t> resolutionDivisor_{8};
  std::atomic<int16_t> pixelPitch_{1200};
  std::atomic<int16_t> sensorPixels_{6000};
  std::atomic<int16_t> maxScanLines_{8000};
  std::atomic<int16_t> finestResolutionStep_{-4};
  mutable std::mutex nameMutex_;
  std::string modelName_ = "No Camera";         // at most 31 characters; guarded by nameMutex_
  std::atomic<CameraModelType> modelCode_{kModelNoCamera};
  std::atomic<int16_t> lineTimeIndexLimit_{12};
  std::atomic<bool> firmwareFlag_{true};
  int transportKind_ = kTransportScsi;

 private:
  static int CaptureOutputMode(const CaptureParameters& p);
  std::string ComposeImageInfoText(const CaptureParameters& p, uint32_t timeStamp);
  int HeaderLineTime(const CaptureParameters& p);
  // The minimum line time at the step of the capture being set up (the scan's
  // step, or the prescan step).
  int MinLineTimeForCapture(const CaptureParameters& p) const;
  CaptureParameters CurrentLineTimeSettings() const;
  // The capture parameters, or the defaults while none were given.
  std::shared_ptr<const CaptureParameters> CaptureParamsOrDefault() const;
  bool BuildHeaderRecordsOrTell(std::array<std::string, 4>& records);
  bool SendBuiltHeaderRecords(const std::array<std::string, 4>& records);
  bool WaitForReplyLocked(CameraTicks ticks, std::string_view prefix, CameraReply& out);
  void PublishReply(const CameraReply& reply, CameraReply* out);
};

// The one camera object; empty until CreateCamera.
extern QVCamera* gCamera;

// Constructs the camera object into gCamera when it is empty; true when one
// exists afterwards (QVCameraConnect.cpp).
bool CreateCamera();
// Deletes gCamera (the application object's shutdown).
void DeleteCamera();

// gCamera->MarkDisconnected(): every later command fails at once without a
// message until the poll's reopen finds the camera again.
void MarkCameraDisconnected();
// "MT" through gCamera: the stage's motor reference.
uint16_t ReadMotorReference();
// gCamera->ReadLinesCaptured (0 without a camera object): the scan progress.
uint32_t ReadCameraLinesCaptured();
// Writes one 512-byte sector through gCamera's transport: a copy of buffer
// with every CR turned into 0x0C is sent (buffer is not changed).  Returns the
// transport's error number (ENODEV without a connected camera).
uint16_t WriteCameraSector(const uint8_t* buffer, uint8_t sector);
// The tone curve stored in a header sector (hexadecimal text at offset 112:
// point count, seven points packed x * 256 + y, flags); false when it is not
// a curve of 5 or 7 increasing points (QVCameraDownload.cpp).
bool ReadStoredCurvePoints(const uint8_t* sector, DownloadCurve& curve);

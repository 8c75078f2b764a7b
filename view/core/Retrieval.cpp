/*
 * Turns the selected directory entries into jobs and then each job into a finished file. The work
 * runs as a chain of checks (plan, folder, header sector, tags, free space) that all come before
 * the output file is opened, so an image refused early leaves nothing behind. During the download
 * this object is also the sink: the camera calls back into WriteChunk, which feeds the open file
 * and the progress display. The settings, the open file and the chunk counters are members because
 * those callbacks need them, so they belong to one image of one request at a time.
 */
#include "view/core/Retrieval.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "camera/CameraError.h"
#include "imaging/AutoFileName.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/TIFFFile.h"
#include "platform/Clock.h"
#include "platform/Utf8.h"
#include "view/core/FileManagerList.h"

namespace fs = std::filesystem;

namespace {

const char* const kIllegalNameText = "Warning - the file name contained illegal characters";
const char* const kMissingFolderText = "Warning - the Save Scan Directory does not exist, retrieve file manualy";
const char* const kNoSpaceText = "Not enough disk space";
const char* const kOpenFailedText = "Could not open file";

// The count of blocks open to ordinary users is widened to 64 bits before it is multiplied by the
// fragment size, so large volumes do not overflow. A failed query gives nullopt, which the caller
// takes as "unknown" and not as "full".
std::optional<uint64_t> SystemFreeSpace(const std::string& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) return std::nullopt;
  return uint64_t{s.f_bavail} * s.f_frsize;
}

bool FolderExists(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FormatRemaining(int64_t seconds) { return "Time Remaining:  " + imaging::FormatMinutesSeconds(seconds, 1); }

// A file name's extension in upper case, with Unicode's full case mapping
// for the letters whose upper case is ASCII ("ı" is "I", "ﬀ" is "FF");
// every other letter outside ASCII stays as it is (and matches no ASCII
// extension), a byte that is no whole UTF-8 character becomes U+FFFD.
std::string UpperCaseExtension(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const platform::Utf8Char c = platform::DecodeUtf8(text);
    // A byte that does not decode reports length 0; stepping over one byte anyway is what makes
    // the loop end on malformed text.
    const size_t length = c.length ? c.length : 1;
    text.remove_prefix(length);
    if (!c.length) {
      platform::AppendUtf8(out, 0xFFFD);
      continue;
    }
    switch (c.code) {
      case 0xDF: out += "SS"; break;
      case 0x131: out += "I"; break;
      case 0x17F: out += "S"; break;
      case 0xFB00: out += "FF"; break;
      case 0xFB01: out += "FI"; break;
      case 0xFB02: out += "FL"; break;
      case 0xFB03: out += "FFI"; break;
      case 0xFB04: out += "FFL"; break;
      case 0xFB05:
      case 0xFB06: out += "ST"; break;
      default:
        if (c.code >= 'a' && c.code <= 'z') {
          out += static_cast<char>(c.code - 'a' + 'A');
        } else {
          platform::AppendUtf8(out, c.code);
        }
    }
  }
  return out;
}

// What a download that did not complete means for the request: the box to
// show (none for a cancel, or what the camera layer reported itself) and
// whether the request goes on with the next image.  One image's failure
// ends only itself; a cancel and a camera gone for good end the request.
struct FailedDownload {
  std::string message;
  bool goOn = false;
};
// Maps the download's result to a message and a go-on flag. `imagesAfter` only matters for a
// disconnect, where the text also counts the images that will not be tried: with 2 left it adds ",
// nor the 2 images selected after it".
FailedDownload AfterFailedDownload(DownloadResult result, TIFFFileError writeError, const std::string& name,
                                   size_t imagesAfter) {
  switch (result) {
    case DownloadResult::WriteFailed:
      // The write may have failed without the file recording an error, so the general write error
      // stands in and the box still has a failure to name.
      return {TIFFFileErrorText(writeError == TIFFFileError::None ? TIFFFileError::WriteFailed : writeError), true};
    case DownloadResult::ReadFailed:
      return {std::string(kCameraReportedErrorText) + "the image data of \"" + name +
                  "\" could not be read; it was not retrieved",
              true};
    case DownloadResult::Disconnected: {
      std::string text = std::string(kCameraReportedErrorText) + "the camera was disconnected during the transfer; \"" +
                         name + "\" was not retrieved";
      if (imagesAfter > 0)
        text += ", nor the " + std::to_string(imagesAfter) + (imagesAfter == 1 ? " image" : " images") +
                " selected after it";
      return {text, false};
    }
    // Complete arrives here only when the owner's cancel was seen after the last chunk. The empty
    // result means no box and no next image.
    case DownloadResult::Complete:  // and cancelled afterwards
    case DownloadResult::Cancelled:
    case DownloadResult::NoMemory:  // reported by the camera layer; the next image would fare no better
    case DownloadResult::InvalidPlan: return {};
  }
  return {};
}

// The DNG colour data: built in, replaced by what "DNGColor" in `folder`
// gives.
DngColorData ReadDngColour(const std::string& folder) {
  // Starts from the built-in values, so a missing or unreadable colour file simply leaves them in
  // force, and a partial one replaces only what it gives.
  DngColorData colour;
  std::ifstream in(fs::path(folder) / "DNGColor");
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    ParseDngColorText(text.str(), colour);
  }
  return colour;
}

}  // namespace

RetrievalServices& GetRetrievalServices() {
  // One shared object, made on first use. Callers get a reference, so a replaced service is seen
  // by every later image; nothing here locks the members, so replace them while no retrieval runs.
  static RetrievalServices services;
  return services;
}

BitDepthChoice ChooseBitDepth(int curveMode, int currentBits, const CameraDirectoryEntry* firstSelected,
                              const std::optional<PanelCurve>& panel) {
  if (curveMode == kCurveModeSavedWithScan) {
    BitDepthChoice choice{currentBits, true};
    if (firstSelected && firstSelected->format != 255) {
      const int flags = StoredFlags(firstSelected->sector);
      choice.bits = (flags & 1) ? 16 : 8;
      // The raw flag is tested last because it overrides the 16-bit flag. Flags 1 give 16 bits
      // that may be changed, flags 0 give 8 that may be changed, and flags 2 or 3 both give a
      // fixed 16.
      if (flags & 2) choice = {16, false};
    }
    return choice;
  }
  if (curveMode == kCurveModeFromTonePanel && panel && !panel->noCurve) return {panel->sixteenBitOutput ? 16 : 8, true};
  return {16, false};
}

Retrieval::Retrieval(RetrievalOwner& owner) : owner_(owner) {}

Retrieval::~Retrieval() = default;

std::optional<std::vector<RetrievalJob>> Retrieval::PrepareJobs(const std::vector<CameraDirectoryEntry>& selected,
                                                                const RetrievalSettings& settings) {
  std::vector<RetrievalJob> jobs;
  // RetrieveOne tests the same condition again. The two must agree, because under automatic naming
  // `job.path` stays empty and only the folder and name lead to a file.
  const bool autoNaming = settings.autoSave && !settings.saveFolder.empty();
  for (const CameraDirectoryEntry& e : selected) {
    if (e.format == 255) continue;
    RetrievalJob job;
    job.entry = e;
    bool illegal = false;
    job.name = imaging::CleanCameraName(CameraEntryName(e), &illegal);
    if (illegal) owner_.ShowMessage(kIllegalNameText);
    if (!autoNaming) {
      const std::optional<std::string> path =
          owner_.AskSavePath(SaveRequest{job.name, owner_.GetCurveMode() == kCurveModeDNG});
      // Giving up here drops the jobs already prepared too: either the whole selection gets its
      // paths or nothing is retrieved.
      if (!path || path->empty()) return std::nullopt;
      const std::string ext = UpperCaseExtension(fs::path(*path).extension().string());
      if (ext != ".TIF" && ext != ".TIFF" && ext != ".DNG") return std::nullopt;
      job.path = *path;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void Retrieval::RunRetrieval(const std::vector<RetrievalJob>& jobs, const RetrievalSettings& settings, bool automatic) {
  // Copied into the member before the first image, since GetPanelCurve answers the download from
  // this copy and not from the caller's object.
  settings_ = settings;
  {
    std::lock_guard lk(filesMutex_);
    retrievedFiles_.clear();
  }
  for (size_t k = 0; k < jobs.size(); ++k) {
    // A cancel pressed between images ends the request too.
    if (owner_.IsCancelled()) break;
    // The last argument is the number of jobs still behind this one: for three jobs it is 2, 1 and
    // 0.
    if (!RetrieveOne(jobs[k], automatic, jobs.size() - k - 1)) break;
  }
}

std::vector<std::string> Retrieval::RetrievedFiles() {
  std::lock_guard lk(filesMutex_);
  return retrievedFiles_;
}

// The return value speaks of the request, not of the image: true means "carry on with the next
// job", even when this one was skipped with a message; false stops the loop in RunRetrieval.
bool Retrieval::RetrieveOne(const RetrievalJob& job, bool automatic, size_t imagesAfter) {
  const CameraDirectoryEntry& e = job.entry;
  const RetrievalServices& services = GetRetrievalServices();
  if (!gCamera) return false;

  DownloadPlan plan = gCamera->PlanDownload(e, automatic, *this);
  if (!plan.ok) {
    owner_.ShowMessage(plan.problem);
    return true;  // this image is skipped
  }

  // Path.
  const bool dng = owner_.GetCurveMode() == kCurveModeDNG;
  const std::string ext = dng ? ".dng" : ".tif";
  std::string path;
  std::string folder;
  const bool autoNaming = settings_.autoSave && !settings_.saveFolder.empty();
  if (autoNaming) {
    folder = settings_.saveFolder;
    if (!FolderExists(folder)) {
      owner_.ShowMessage(kMissingFolderText);
      return false;
    }
    // The cleaned name holds no separator and is no dot name, so the path
    // stays inside the folder.  The writer takes the next free "_n" name when
    // this one is taken when the file is finished.
    if (!imaging::IsLegalCameraName(job.name)) return true;
    path = (fs::path(folder) / (job.name + ext)).string();
  } else {
    path = job.path;
    folder = fs::path(path).parent_path().string();
    // A bare name such as "leaf.tif" has no parent part; "." gives the free-space query a folder
    // it can ask about.
    if (folder.empty()) folder = ".";
  }

  // Header sector (read afresh; the listing's copy when that fails).
  RetrievedImage image;
  if (gCamera->ReadSector(image.sector.data(), static_cast<uint8_t>(e.headerSector)) != 0)
    std::memcpy(image.sector.data(), e.sector, image.sector.size());
  std::string damaged;
  // Checked whichever copy of the sector was used, because the exposure, ISO and orientation tags
  // are computed from these fields and a zero line time would be a divisor.
  const std::optional<StoredHeader> stored = ReadStoredHeader(image.sector.data(), damaged);
  if (!stored) {
    owner_.ShowMessage("The image \"" + job.name + "\" cannot be retrieved: the " + damaged +
                       " in its header sector is damaged.");
    return true;
  }

  // The image description.
  image.pixels = plan.pixels;
  image.lines = plan.lines;
  image.fileBitsPerSample = plan.fileBitsPerSample;
  image.samplesPerPixel = plan.samplesPerPixel;
  image.header = *stored;
  image.timeStamp = e.timeStamp;
  image.name = job.name;
  image.cameraModel = gCamera->GetModelName();
  int notesLength = 0;
  gCamera->ExtractSectorNotes(e.headerSector, image.notes, notesLength, image.sector.data());
  // Declared at function level because `info` points at strings and blocks inside it; it has to
  // outlive the open file that is written from that record.
  RetrievalFileTags tags;
  if (dng) {
    image.cameraNumber = gCamera->GetCameraNumber();
    const DngColorData colour = ReadDngColour(settings_.programFolder);
    // Passing the colour data is what makes the record a DNG; the other branch passes nullptr and
    // gets a plain TIFF record.
    FillRetrievalFileTags(image, settings_.tags, owner_.ColourProfile(), &colour, tags);
  } else {
    FillRetrievalFileTags(image, settings_.tags, owner_.ColourProfile(), nullptr, tags);
  }
  const TIFFImageInfo& info = tags.info;

  // Size and space, before anything is written.
  std::vector<uint8_t> header;
  uint32_t stripBytes = 0;
  TIFFFileError headerError = TIFFFileError::None;
  // Built here only to learn its length for the space check and to catch a record that cannot be
  // written before a file exists.
  if (!TIFFFile::BuildHeader(info, {}, header, stripBytes, headerError)) {
    owner_.ShowMessage(TIFFFileErrorText(headerError));
    return true;
  }
  const uint64_t fileBytes = header.size() + plan.outputBytes;
  const auto freeBytes = services.freeSpace ? services.freeSpace(folder) : SystemFreeSpace(folder);
  // An unknown free space lets the transfer go ahead, and a volume with exactly the needed bytes
  // passes.
  if (freeBytes && *freeBytes < fileBytes) {
    owner_.ShowMessage(kNoSpaceText);
    return true;
  }

  TIFFFileIO& io = services.fileIO ? *services.fileIO : TIFFFileIO::System();
  file_ = std::make_unique<TIFFFile>(path, io);
  file_->SetNoReplace(autoNaming);
  if (!file_->Open(info)) {
    // The error is fetched before reset, which destroys the object that holds it.
    const TIFFFileError err = file_->Error();
    file_.reset();
    owner_.ShowMessage(err == TIFFFileError::CreateFailed ? kOpenFailedText : TIFFFileErrorText(err));
    return true;
  }
  if (!plan.warning.empty()) owner_.ShowMessage(plan.warning);

  // The transfer; the controls are hidden again on every way out.
  struct HideControls {
    RetrievalOwner& owner;
    // Being a destructor, this runs after the return path's own message box or the open-with call,
    // so the controls stay up until those calls have returned.
    ~HideControls() { owner.ShowTransferControls(false); }
  } hide{owner_};
  char text[128];
  // snprintf bounds the text to the buffer, so a very long name is shortened in the display only;
  // the file name is not affected.
  std::snprintf(text, sizeof text, "Retrieving \"%s\".", job.name.c_str());
  owner_.ShowTransferText(text);
  owner_.ShowTransferControls(true);
  // Catches a cancel made while the earlier steps ran. The file is already open by now, so it must
  // be aborted and not just dropped from the request.
  if (owner_.IsCancelled()) {
    file_->Abort();
    file_.reset();
    return false;
  }
  // Reset for each image before the download starts, because WriteChunk derives its average from
  // this counter.
  chunksWritten_ = 0;
  const DownloadResult result = gCamera->DownloadStoredImage(plan, *this);
  // A cancel also discards a transfer that completed, so a cancelled image never reaches the list
  // of retrieved files.
  if (result != DownloadResult::Complete || owner_.IsCancelled()) {
    const TIFFFileError err = file_->Error();
    file_->Abort();
    file_.reset();
    const FailedDownload failed = AfterFailedDownload(result, err, job.name, imagesAfter);
    if (!failed.message.empty()) owner_.ShowMessage(failed.message);
    return failed.goOn;
  }
  const bool closed = file_->Close();
  const TIFFFileError err = file_->Error();
  // Read after Close and before reset: finishing the file may have settled on another free name,
  // and the list and the user's program need the real one.
  path = file_->Path();
  file_.reset();
  if (!closed) {
    owner_.ShowMessage(TIFFFileErrorText(err));
    return true;
  }
  {
    // Only files that closed without error are added; the lock pairs with RetrievedFiles, which
    // other threads may call meanwhile.
    std::lock_guard lk(filesMutex_);
    retrievedFiles_.push_back(path);
  }
  if (settings_.openAfter && !settings_.openWithApplication.empty())
    owner_.OpenAfterTransfer(settings_.openWithApplication, path);
  return true;
}

// --- the download sink -------------------------------------------------------------

bool Retrieval::GetPanelCurve(PanelCurve& out) const {
  // `out` is left untouched when the request carries no panel curve.
  if (!settings_.panelCurve) return false;
  out = *settings_.panelCurve;
  return true;
}

bool Retrieval::BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const {
  return BuildDownloadCurveTable(curve, table);
}

void Retrieval::TransferStart(uint16_t chunkCount) {
  owner_.ShowTransferStart(chunkCount);
  chunkCount_ = chunkCount;
  transferStart_ = platform::TickCount();
}

bool Retrieval::WriteChunk(size_t byteCount, const uint8_t* bytes) {
  // The cancel is passed on to the camera, but the chunk in hand is still written; RetrieveOne
  // later aborts the file as a whole.
  if (owner_.IsCancelled() && gCamera) gCamera->CancelDownload();
  if (!file_ || !file_->Write(byteCount, bytes)) return false;
  // Unsigned subtraction stays right when the tick counter wraps around between the start and now.
  const uint32_t elapsed = platform::TickCount() - transferStart_;
  // Counts the chunks before this one; the first call would otherwise divide by zero.
  const uint32_t n = chunksWritten_ ? chunksWritten_ : 1;
  const uint16_t average = static_cast<uint16_t>(elapsed / n);
  // With 20 chunks, 4 counted and 600 ticks gone, the average is 150, so 20 x 150 - 600 = 2400
  // ticks, or 40 seconds. The average is rounded down, so the difference can fall below zero near
  // the end (100 chunks counted of 100 in 199 ticks: 100 - 199); the maximum keeps the display at
  // 0.
  const int64_t remaining = std::max<int64_t>(0, (int64_t{chunkCount_} * average - int64_t{elapsed}) / 60);
  const uint16_t written = static_cast<uint16_t>(chunksWritten_ + 1);
  // Position 1 was already taken by the transfer text, so the first chunk shows 2 and the last of
  // 20 shows 21, the end of the range. The counter moves on only if the owner could show it.
  if (owner_.ShowChunkProgress(written + 1, FormatRemaining(remaining))) chunksWritten_ = written;
  return true;
}

#pragma once
// Retrieval: the stored images of the camera's disk into TIFF or DNG files,
// without a window.  A request runs in two passes.  PrepareJobs names the
// selected images (a camera name that is no legal file name becomes
// "NeedLegalFileName", with a warning) and, unless they are named in the
// save folder ("Auto save"), asks the owner's Save dialog for each path.
// RunRetrieval then retrieves them one after the other: for each image the
// path, the header sector read afresh, the file's tags (RetrievalTags.h),
// the free space, the file opened, the download (QVCamera::DownloadStoredImage)
// streamed into it through this object as its DownloadSink, the file
// finished or given up, and the file opened with the user's program when
// asked.  One image's failure is said and ends only that image; a cancel, a
// missing save folder and a camera gone for good end the request.
//
// Its owner (RetrievalOwner: the File Manager window, or a test's fake) has
// the user's controls: it answers the Save dialog, the Apply Curve choice
// and the cancel, and shows the transfer controls, the progress, the texts
// and the messages.  QVFileManager holds one Retrieval for its lifetime and
// implements the owner.  The file system and the free-space query can be
// replaced by tests (RetrievalServices).
//
// Threads.  PrepareJobs runs on the GUI thread (it asks the Save dialog,
// before any worker starts); RunRetrieval on the retrieval's thread (the
// window's worker, or the scan worker for the retrieval after a scan), and
// the download calls TransferStart there.  While a download runs, its
// reader thread asks IsCancelled and its writer thread calls WriteChunk.
// One request at a time; RetrievedFiles from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camera/DownloadSink.h"
#include "camera/QVCamera.h"
#include "view/core/RetrievalTags.h"

class TIFFFile;
class TIFFFileIO;

// The Save dialog of a manual retrieval.
struct SaveRequest {
  std::string suggestedName;  // "NeedLegalFileName" for an illegal name
  bool dng = false;           // default extension "dng", else "tif"
};

// What one request is retrieved with: the window's boxes as they stand when
// it starts and the preferences' values the window took when it was made.
// Gathered on the GUI thread, copied for the retrieval's thread.
struct RetrievalSettings {
  bool autoSave = false;   // "Auto save": named in the save folder, no dialog
  bool openAfter = false;  // "Open after transfer"
  std::string saveFolder;  // SaveScansFolder
  std::string openWithApplication;
  std::string programFolder;  // where "DNGColor" is looked for
  RetrievalTagOptions tags;   // descriptions, "Auto Rotate", resolution, ISO, version
  // The tone panel's curve for "from tone panel"; none for the retrieval
  // after a scan.
  std::optional<PanelCurve> panelCurve;
};

// One image of a request, as pass 1 prepared it.
struct RetrievalJob {
  CameraDirectoryEntry entry;
  std::string name;  // the name as prepared (program text)
  std::string path;  // manual naming: the path chosen in the Save dialog
};

// The bit depth an Apply Curve choice gives the retrieval, and whether the
// user may change it (the radios): "saved with scan" follows the stored
// flags of the first selected image (16 bits when it was stored so, 16 bits
// alone for raw data; with no image or a free slot, `currentBits` as the
// user may change it), "from tone panel" the panel's curve (its 16-bit
// output; none, or its no-curve setting, as the other modes), every other
// mode 16 bits alone.
struct BitDepthChoice {
  int bits = 16;
  bool changeable = false;
};
BitDepthChoice ChooseBitDepth(int curveMode, int currentBits, const CameraDirectoryEntry* firstSelected,
                              const std::optional<PanelCurve>& panel);

// What the retrieval asks of its owner; each call says its thread.
class RetrievalOwner {
 public:
  virtual ~RetrievalOwner() = default;

  // GUI thread, from PrepareJobs: the Save dialog; the chosen path, or
  // nullopt when it was cancelled.
  virtual std::optional<std::string> AskSavePath(const SaveRequest& request) = 0;

  // Any thread (the retrieval's, the download's): the Apply Curve choice
  // (ApplyCurveMode) and the bit depth (8 or 16) as they stand now, and the
  // user's cancel.
  virtual int GetCurveMode() const = 0;
  virtual int16_t GetBitDepth() const = 0;
  virtual bool IsCancelled() = 0;

  // The retrieval's thread.
  // The transfer controls (progress, Cancel, texts) shown or hidden around
  // each image that is transferred; the controls hidden again on every way out.
  virtual void ShowTransferControls(bool on) = 0;
  // The download's chunk count, before its first chunk: the progress runs
  // from 0 to chunkCount + 1.
  virtual void ShowTransferStart(uint16_t chunkCount) = 0;
  // The transfer text ("Retrieving \"name\".") with the progress at 1.
  virtual void ShowTransferText(const std::string& text) = 0;
  // A box (OK only); also from PrepareJobs on the GUI thread.
  virtual void ShowMessage(const std::string& text) = 0;
  // The colour profile to embed; empty when none.  Once per image.
  virtual std::vector<uint8_t> ColourProfile() = 0;
  // A finished file opened with the user's program ("Open after transfer").
  virtual void OpenAfterTransfer(const std::string& program, const std::string& path) = 0;

  // The download's writer thread, once per chunk written: the progress
  // position and the remaining-time text ("Time Remaining:  m:ss").  False
  // when they could not be shown now; the chunk then does not count as
  // written for the next estimate.
  virtual bool ShowChunkProgress(int position, const std::string& remaining) = 0;
};

// What tests replace: the writer's file system and the free-space query.
struct RetrievalServices {
  // Free bytes of the volume that holds `folder`; nullopt when it cannot be
  // asked (the transfer then goes ahead; the writer still notices a full disk).
  std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace;
  // The writer's file system (nullptr = the system's).
  TIFFFileIO* fileIO = nullptr;
};
RetrievalServices& GetRetrievalServices();

class Retrieval final : public DownloadSink {
 public:
  explicit Retrieval(RetrievalOwner& owner);
  ~Retrieval() override;
  Retrieval(const Retrieval&) = delete;
  Retrieval& operator=(const Retrieval&) = delete;

  // Pass 1 (GUI thread): the jobs of the selected entries, in their order
  // (free slots are left out); nullopt when the request ends here (a Save
  // dialog cancelled, or a path whose extension is not TIF, TIFF or DNG).
  std::optional<std::vector<RetrievalJob>> PrepareJobs(const std::vector<CameraDirectoryEntry>& selected,
                                                       const RetrievalSettings& settings);
  // Pass 2 (the retrieval's thread): the jobs in turn until the request ends.
  // `automatic`: the retrieval after a scan (the stored choices decide the
  // samples).
  void RunRetrieval(const std::vector<RetrievalJob>& jobs, const RetrievalSettings& settings, bool automatic);
  // The files the last request wrote, in order.
  std::vector<std::string> RetrievedFiles();

  // The download sink (camera/DownloadSink.h).
  int GetCurveMode() const override { return owner_.GetCurveMode(); }
  int16_t GetBitDepth() const override { return owner_.GetBitDepth(); }
  bool GetPanelCurve(PanelCurve& out) const override;
  bool BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const override;
  bool IsCancelled() override { return owner_.IsCancelled(); }
  void TransferStart(uint16_t chunkCount) override;
  bool WriteChunk(size_t byteCount, const uint8_t* bytes) override;

 private:
  // One image, with `imagesAfter` still to come; false ends the request.
  bool RetrieveOne(const RetrievalJob& job, bool automatic, size_t imagesAfter);

  RetrievalOwner& owner_;
  // The request's settings (the retrieval's thread; read by the download).
  RetrievalSettings settings_;
  // The current image: its file, written by the download's writer thread.
  std::unique_ptr<TIFFFile> file_;
  uint16_t chunksWritten_ = 0;
  uint16_t chunkCount_ = 0;
  uint32_t transferStart_ = 0;  // ticks of 1/60 s
  std::mutex filesMutex_;
  std::vector<std::string> retrievedFiles_;
};

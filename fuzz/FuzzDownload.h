#pragma once
// The retrieval of one stored image as the file manager makes it, without
// its window: the download's plan, the header sector read afresh (the
// listing's copy when that fails), the file's tags, the writer's temporary
// file, the download streamed into it, and the file finished or given up.
// The download target runs it on the fuzz input, its seed program on the
// simulated insert, so the seeds' recorded answers line up with its calls.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "camera/DownloadSink.h"
#include "camera/QVCamera.h"
#include "imaging/AutoFileName.h"
#include "imaging/TIFFFile.h"
#include "view/core/RetrievalTags.h"

namespace fuzzsupport {

// The choices byte: bit 0 USB, bit 1 the automatic retrieval after a scan,
// bits 2-3 the curve mode, bit 4 16-bit output, bit 5 automatic naming (the
// finished file never replaces one of its name).
struct RetrievalChoices {
  explicit RetrievalChoices(uint8_t bits)
      : usb(bits & 1), automatic(bits & 2), curveMode((bits >> 2) & 3), sixteenBit(bits & 0x10), noReplace(bits & 0x20) {}
  bool usb, automatic;
  int curveMode;
  bool sixteenBit, noReplace;
};

// The writer's file system without the syncs: a run is about what ends up
// in the folder, not about when it reaches the disk.
class UnsyncedIO final : public TIFFFileIO {
 public:
  int Sync(int) override { return 0; }
  void StartWriteback(int, uint64_t, uint64_t) override {}
  int SyncFolder(const std::string&) override { return 0; }
};

// The file manager's part of the download: the curve choices, and each
// piece written to the file (a copy is kept to compare with what the file
// gives back).
class FileSink final : public DownloadSink {
 public:
  explicit FileSink(const RetrievalChoices& choices) : choices_(choices) {}
  int GetCurveMode() const override { return choices_.curveMode; }
  int16_t GetBitDepth() const override { return choices_.sixteenBit ? 16 : 8; }
  bool GetPanelCurve(PanelCurve& out) const override {
    out = PanelCurve{};
    out.curve.pointCount = 5;
    out.curve.x = {0, 60, 128, 190, 255, 0, 0};
    out.curve.y = {10, 70, 128, 200, 245, 0, 0};
    out.sixteenBitOutput = choices_.sixteenBit;
    return true;
  }
  bool BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const override {
    return BuildDownloadCurveTable(curve, table);
  }
  void TransferStart(uint16_t) override {}
  bool WriteChunk(size_t byteCount, const uint8_t* bytes) override {
    if (!file || !file->Write(byteCount, bytes)) return false;
    written.insert(written.end(), bytes, bytes + byteCount);
    return true;
  }

  TIFFFile* file = nullptr;
  std::vector<uint8_t> written;

 private:
  RetrievalChoices choices_;
};

struct RetrievalRun {
  bool planned = false;      // the plan was ok and small enough to be run
  bool opened = false;       // the file was opened
  DownloadResult result = DownloadResult::InvalidPlan;
  bool closed = false;       // the download completed and the file was finished
  uint64_t outputBytes = 0;  // what the plan promised
  uint64_t neededBytes = 0;  // the stored bytes the download must read
  std::string path;          // the final name (after Close: the name used)
  uint32_t width = 0, height = 0;  // the image as described to the writer
  int16_t bitsPerSample = 0, samplesPerPixel = 0;
  std::vector<uint8_t> written;
};

// Retrieves `entry` into `folder` (entry name + ".tif", ".dng" in the DNG
// curve mode).  Plans of more than `maxChunks` chunks are not run.
inline RetrievalRun Retrieve(QVCamera& camera, const CameraDirectoryEntry& entry, const RetrievalChoices& choices,
                             const std::string& folder, TIFFFileIO& io, unsigned maxChunks) {
  RetrievalRun run;
  FileSink sink(choices);
  const DownloadPlan plan = camera.PlanDownload(entry, choices.automatic, sink);
  if (!plan.ok || plan.chunks > maxChunks) return run;
  run.planned = true;
  run.outputBytes = plan.outputBytes;
  run.neededBytes = plan.neededBytes;

  uint8_t sector[512];
  if (camera.ReadSector(sector, static_cast<uint8_t>(entry.headerSector)) != 0)
    std::memcpy(sector, entry.sector, sizeof sector);
  std::string damaged;
  const std::optional<StoredHeader> stored = ReadStoredHeader(sector, damaged);
  if (!stored) return run;

  const bool dng = choices.curveMode == kCurveModeDNG;
  TIFFImageInfo info;
  info.width = plan.pixels;
  info.height = plan.lines;
  info.bitsPerSample = static_cast<int16_t>(plan.fileBitsPerSample);
  info.samplesPerPixel = static_cast<int16_t>(plan.samplesPerPixel);
  info.photometric = dng                          ? tifftag::kPhotometricLinearRaw
                     : plan.samplesPerPixel == 3 ? tifftag::kPhotometricRGB
                                                 : tifftag::kPhotometricBlackIsZero;
  static const int16_t kOrientations[] = {1, 3, 6, 8};
  info.orientation = kOrientations[(stored->flags >> 4) & 3];
  info.dng = dng;
  info.exif = true;
  info.make = "Quorvel";
  const std::string model = camera.GetModelName();
  info.model = model.c_str();
  info.makerNote = sector;
  info.makerNoteLength = sizeof sector;
  info.makerNoteSafety = 1;
  std::string notes;
  int notesLength = 0;
  camera.ExtractSectorNotes(entry.headerSector, notes, notesLength, sector);
  if (!notes.empty()) info.userComment = notes.c_str();
  const std::string uniqueModel = "Quorvel " + model;
  const DngColorData colour;
  if (dng) info.uniqueCameraModel = uniqueModel.c_str();
  FillRetrievalTags(*stored, 100, dng ? &colour : nullptr, info);

  run.width = info.width;
  run.height = info.height;
  run.bitsPerSample = info.bitsPerSample;
  run.samplesPerPixel = info.samplesPerPixel;

  // The name cleaned as the file manager cleans it, so the path stays inside
  // the folder.
  const std::string name = imaging::CleanCameraName(std::string(entry.name, strnlen(entry.name, sizeof entry.name)));
  if (!imaging::IsLegalCameraName(name)) return run;
  run.path = folder + "/" + name + (dng ? ".dng" : ".tif");
  TIFFFile file(run.path, io);
  file.SetNoReplace(choices.noReplace);
  if (!file.Open(info)) return run;
  run.opened = true;
  sink.file = &file;
  run.result = camera.DownloadStoredImage(plan, sink);
  if (run.result == DownloadResult::Complete) {
    run.closed = file.Close();
    run.path = file.Path();
  } else {
    file.Abort();
  }
  run.written = std::move(sink.written);
  return run;
}

}  // namespace fuzzsupport

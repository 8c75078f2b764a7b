// Fuzz target of the header sectors: the notes area (its length byte, the
// information text and the user's notes, rewritten with new notes), the
// notes report's block with its stored curve, and the retrieval's plan for a
// directory entry whose fields and header sector come from the input (the
// sector read that plan makes is answered from the input as well).
//
// Input: 512 bytes of sector, one byte of choices (bit 0 USB, bit 1
// automatic, bits 2-3 curve mode, bit 4 16-bit output), the entry's format,
// pixels, lines and resolution step as 16-bit numbers, then the camera's
// answers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/DownloadSink.h"
#include "fuzz/FuzzCamera.h"
#include "view/core/ImageNotes.h"

namespace {

constexpr size_t kChoicesAt = kHeaderSectorSize;
constexpr size_t kEntryAt = kChoicesAt + 1;
constexpr size_t kAnswersAt = kEntryAt + 8;

class PlanSink final : public DownloadSink {
 public:
  PlanSink(int mode, int16_t bits) : mode_(mode), bits_(bits) {}
  int GetCurveMode() const override { return mode_; }
  int16_t GetBitDepth() const override { return bits_; }
  bool GetPanelCurve(PanelCurve& out) const override {
    out = PanelCurve{};
    out.curve.pointCount = 5;
    out.curve.x = {0, 64, 128, 192, 255, 0, 0};
    out.curve.y = {0, 64, 128, 192, 255, 0, 0};
    return true;
  }
  bool BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const override {
    table.assign(65536, 0);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(curve.outputBits == 16 ? i : i >> 8);
    return true;
  }
  void TransferStart(uint16_t) override {}
  bool WriteChunk(size_t, const uint8_t*) override { return true; }

 private:
  int mode_;
  int16_t bits_;
};

uint16_t Word(const uint8_t* data, size_t size, size_t at) {
  const uint8_t hi = at < size ? data[at] : 0;
  const uint8_t lo = at + 1 < size ? data[at + 1] : 0;
  return static_cast<uint16_t>(hi << 8 | lo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testsupport::ManualClock clock;
  platform::ScopedClock useClock(&clock);

  uint8_t sector[kHeaderSectorSize] = {};
  std::memcpy(sector, data, std::min(size, kHeaderSectorSize));
  const uint8_t choices = size > kChoicesAt ? data[kChoicesAt] : 0;
  const bool usb = choices & 1;

  const SectorNotes notes = ReadSectorNotes(sector);
  (void)NotesReportBlock(sector, "fuzz", usb);
  uint8_t rewritten[kHeaderSectorSize];
  std::memcpy(rewritten, sector, sizeof rewritten);
  const std::string userNotes = notes.notes + " more";
  if (WriteSectorNotes(rewritten, notes.generated.size(), userNotes)) (void)ReadSectorNotes(rewritten);
  DownloadCurve curve;
  (void)ReadStoredCurvePoints(sector, curve);

  CameraDirectoryEntry entry;
  entry.slot = 1;
  entry.format = Word(data, size, kEntryAt);
  entry.pixels = Word(data, size, kEntryAt + 2);
  entry.lines = Word(data, size, kEntryAt + 4);
  entry.resolutionStep = Word(data, size, kEntryAt + 6);
  entry.headerSector = 2;
  entry.size = 1;
  std::memcpy(entry.sector, sector, sizeof entry.sector);
  std::memcpy(entry.name, "fuzz", 5);
  const size_t answers = std::min(size, kAnswersAt);
  auto transport = std::make_unique<fuzzsupport::InputTransport>(data + answers, size - answers);
  // The identity is asked for first, before the sector the plan reads.
  QVCamera camera(std::move(transport), usb ? kTransportUsb : kTransportScsi);
  const PlanSink sink((choices >> 2) & 3, (choices & 0x10) ? 16 : 8);
  (void)camera.PlanDownload(entry, choices & 2, sink);
  return 0;
}

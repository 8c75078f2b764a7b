// Writes the seed corpus of the download target into a folder: retrievals
// from the simulated insert (its answers and the start of its image data,
// recorded while the same retrieval ran, FuzzDownload.h) over USB and SCSI,
// of each stored format, in every curve mode, one of two chunks, one whose
// camera goes away during the transfer and one whose first read comes short.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzDownload.h"
#include "fuzz/FuzzRecording.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/MessageService.h"
#include "simulator/SimulatedInsert.h"
#include "tests/support/ManualClock.h"
#include "tests/support/StoredImages.h"

namespace {

constexpr size_t kImageDataKept = 4096;

void PutWord(std::string& bytes, uint16_t v) {
  bytes += static_cast<char>(v >> 8);
  bytes += static_cast<char>(v & 0xFF);
}

struct Seed {
  const char* name;
  uint8_t choices;  // FuzzDownload.h
  uint16_t format;
  uint16_t pixels, lines;
  uint8_t firstRead;  // download_fuzz.cpp: 0 whole, 0xFE unplugged, 0xE1 one block
};

// The seed's bytes, or empty when the insert would not retrieve the image.
std::string Record(const Seed& s, const std::filesystem::path& folder, testsupport::ManualClock& clock) {
  std::error_code ec;
  const std::filesystem::path state = folder / (std::string(".state-") + s.name);
  const std::filesystem::path out = folder / (std::string(".out-") + s.name);
  std::filesystem::remove_all(state, ec);
  std::filesystem::remove_all(out, ec);
  std::filesystem::create_directories(out, ec);
  std::string answers, blocks, bytes;
  {
    auto insert = std::make_shared<sim::SimulatedInsert>(
        sim::InsertConfig{.stateDir = state, .clock = &clock, .replyLatencyMs = 0, .transport = sim::Transport::Usb});
    testsupport::StoredImageSpec spec;
    spec.format = s.format;
    spec.pixels = s.pixels;
    spec.lines = s.lines;
    spec.curveFlags = s.choices & 0x10 ? 1 : 0;
    testsupport::AddSceneImage(*insert, spec);
    const fuzzsupport::RetrievalChoices choices(s.choices);
    QVCamera camera(std::make_unique<fuzzsupport::RecordingTransport>(*insert, answers, &blocks),
                    choices.usb ? kTransportUsb : kTransportScsi);
    // The directory is the listing's, not part of the retrieval's answers.
    const size_t identity = answers.size();
    std::vector<CameraDirectoryEntry> entries;
    int count = 0;
    camera.ReadDirectory(entries, count);
    answers.resize(identity);
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const CameraDirectoryEntry& e) {
      return e.format != 255 && e.pixels != 0;
    });
    fuzzsupport::UnsyncedIO io;
    if (entry != entries.end() &&
        fuzzsupport::Retrieve(camera, *entry, choices, out.string(), io, 3).closed && answers.size() <= 0xFFFF) {
      bytes += static_cast<char>(s.choices);
      bytes += static_cast<char>(entry->format);
      for (uint16_t v : {entry->pixels, entry->lines, entry->resolutionStep}) PutWord(bytes, v);
      bytes += static_cast<char>(s.firstRead);
      bytes += std::string(3, '\0');
      PutWord(bytes, static_cast<uint16_t>(answers.size()));
      bytes.append(reinterpret_cast<const char*>(entry->sector), sizeof entry->sector);
      bytes += answers;
      bytes.append(blocks, 0, kImageDataKept);
    }
  }
  std::filesystem::remove_all(state, ec);
  std::filesystem::remove_all(out, ec);
  return bytes;
}

int WriteSeeds(const std::filesystem::path& folder) {
  testsupport::ManualClock clock;
  platform::ScopedClock useClock(&clock);
  platform::RecordingMessageService messages;
  platform::ScopedMessageService quiet(&messages);
  const Seed seeds[] = {
      {"usb-rgb16-none", 0x01, 0x6C, 16, 8, 0},
      {"usb-rgb16-saved-curve", 0x05, 0x6C, 16, 8, 0},
      {"usb-grey16-panel-16bit", 0x19, 0x2C, 12, 6, 0},
      {"usb-rgb16-dng", 0x0D, 0x6C, 10, 10, 0},
      {"usb-rgb16-automatic-noreplace", 0x23, 0x6C, 16, 8, 0},
      {"usb-rgb16-two-chunks", 0x01, 0x6C, 1024, 600, 0},
      {"usb-rgb16-unplugged", 0x01, 0x6C, 1024, 600, 0xFE},
      {"usb-rgb16-short-read", 0x01, 0x6C, 16, 8, 0xE1},
      {"scsi-rgb8", 0x00, 0x3C, 16, 8, 0},
      {"scsi-grey8", 0x00, 0x1C, 9, 7, 0},
  };
  int failed = 0;
  for (const Seed& s : seeds) failed += !fuzzsupport::WriteSeedFile(folder / s.name, Record(s, folder, clock));
  return failed;
}

}  // namespace

int main(int argc, char** argv) { return fuzzsupport::SeedMain(argc, argv, WriteSeeds); }

// Writes the seed corpus of the camera reply target into a folder: the
// simulated insert's answers (replies and header sectors, in the order the
// target asks for them) for a few models and disks, and one with a camera
// error.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzCamera.h"
#include "fuzz/FuzzRecording.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/MessageService.h"
#include "simulator/SimulatedInsert.h"
#include "simulator/StatusCommands.h"
#include "tests/support/StoredImages.h"

namespace {

void AddImage(sim::SimulatedInsert& insert, const std::string& name, const std::string& notes, uint16_t format) {
  testsupport::StoredImageSpec spec;
  spec.name = name;
  spec.notes = notes;
  spec.format = format;
  spec.pixels = 16;
  spec.lines = 8;
  sim::StoredImage image;
  image.format = spec.format;
  image.pixels = spec.pixels;
  image.lines = spec.lines;
  image.timestamp = spec.timeStamp;
  image.headerSector = testsupport::MakeHeaderSector(spec);
  sim::AddStoredImage(insert, image);
}

int WriteSeeds(const std::filesystem::path& folder) {
  std::error_code ec;
  testsupport::ManualClock clock;
  platform::ScopedClock useClock(&clock);
  // The camera error of the last seed is expected: not shown.
  platform::RecordingMessageService messages;
  platform::ScopedMessageService quiet(&messages);

  struct Seed {
    const char* name;
    uint16_t model;
    int images;
    bool cameraError;
  };
  const Seed seeds[] = {{"maple-empty", 6, 0, false},
                        {"maple-images", 6, 3, false},
                        {"model0-image", 0, 1, false},
                        {"maple-status-error", 6, 1, true}};
  int failed = 0;
  for (const Seed& s : seeds) {
    const std::filesystem::path state = folder / (std::string(".state-") + s.name);
    std::filesystem::remove_all(state, ec);
    std::string record;
    {
      auto insert = std::make_shared<sim::SimulatedInsert>(
          sim::InsertConfig{.stateDir = state, .clock = &clock, .replyLatencyMs = 0, .transport = sim::Transport::Usb});
      insert->WithState([&](sim::CameraState& st) {
        st.modelCode = s.model;
        return true;
      });
      for (int i = 0; i < s.images; ++i)
        AddImage(*insert, "Scan_0" + std::to_string(i + 1), "notes of image " + std::to_string(i + 1),
                 i % 2 ? 0x2C : 0x6C);
      if (s.cameraError)
        insert->AddFault(sim::Fault{.action = sim::FaultAction::Error, .command = "CS", .code = 0x11});
      fuzzsupport::DriveCamera(std::make_unique<fuzzsupport::RecordingTransport>(*insert, record));
    }
    std::filesystem::remove_all(state, ec);
    failed += !fuzzsupport::WriteSeedFile(folder / s.name, record);
  }
  return failed;
}
}  // namespace

int main(int argc, char** argv) { return fuzzsupport::SeedMain(argc, argv, WriteSeeds); }

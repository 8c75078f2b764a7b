// Writes the seed corpus of the header-sector target into a folder: header
// sectors as the simulated insert stores them (7- and 5-point curves, long
// notes, an empty notes area), each with the program's own notes written in,
// and entries in every curve mode over USB and SCSI.

#include <array>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "tests/support/StoredImages.h"
#include "view/core/ImageNotes.h"

namespace {

bool WriteSeed(const std::filesystem::path& path, const std::array<uint8_t, 512>& sector, uint8_t choices,
               uint16_t format, uint16_t pixels, uint16_t lines) {
  std::string bytes(reinterpret_cast<const char*>(sector.data()), sector.size());
  bytes += static_cast<char>(choices);
  for (uint16_t v : {format, pixels, lines, uint16_t{0}}) {
    bytes += static_cast<char>(v >> 8);
    bytes += static_cast<char>(v & 0xFF);
  }
  // The identity the camera gives, then the header sector read again.
  bytes += "MM00000006\rMV01F9\r";
  bytes += std::string(reinterpret_cast<const char*>(sector.data()), sector.size());
  return fuzzsupport::WriteSeedFile(path, bytes);
}

int WriteSeeds(const std::filesystem::path& folder) {
  testsupport::StoredImageSpec seven;
  testsupport::StoredImageSpec five;
  five.pointCount = 5;
  five.points = {0x0000, 0x4040, 0x8080, 0xC0C0, 0xFFFF, 0, 0};
  five.curveFlags = 5;
  five.format = 0x2C;
  testsupport::StoredImageSpec longNotes;
  longNotes.notes = std::string(200, 'n');
  longNotes.format = 0x11;
  testsupport::StoredImageSpec empty;
  empty.infoText.clear();
  empty.notes.clear();

  int failed = 0;
  int n = 0;
  for (const auto* spec : {&seven, &five, &longNotes, &empty}) {
    std::array<uint8_t, 512> sector = testsupport::MakeHeaderSector(*spec);
    const size_t generated = ReadSectorNotes(sector.data()).generated.size();
    WriteSectorNotes(sector.data(), generated, "written by the notes window");
    for (uint8_t mode = 0; mode < 4; ++mode) {
      const uint8_t choices = static_cast<uint8_t>((n & 1) | (mode << 2) | (n & 2 ? 0x10 : 0));
      const std::string name = "sector" + std::to_string(n) + "-mode" + std::to_string(mode);
      failed += !WriteSeed(folder / name, sector, choices, spec->format, spec->pixels, spec->lines);
    }
    ++n;
  }
  return failed;
}
}  // namespace

int main(int argc, char** argv) { return fuzzsupport::SeedMain(argc, argv, WriteSeeds); }

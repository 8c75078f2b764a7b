// Writes the seed corpus of the header-sector target into a folder: header
// sectors as the simulated insert stores them (7- and 5-point curves, long
// notes, an empty notes area), each with the program's own notes written in,
// and entries in every curve mode over USB and SCSI.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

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
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);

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
  if (failed) std::fprintf(stderr, "could not write %d seeds into %s\n", failed, argv[1]);
  return failed ? 1 : 0;
}

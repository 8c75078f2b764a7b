/*
 * Turns a StoredImageSpec into a 512-byte header sector of text fields at fixed offsets, and puts
 * the image with that sector on the simulated insert.
 */
#include "tests/support/StoredImages.h"

#include <cstdio>
#include <cstring>

#include "simulator/StatusCommands.h"
#include "simulator/StoredImageSource.h"

namespace testsupport {

namespace {
// Text running past the sector's end is cut off, not written beyond the array.
void Put(std::array<uint8_t, 512>& s, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size() && at + i < 512; ++i) s[at + i] = static_cast<uint8_t>(text[i]);
}
// Keeps the low 16 bits, so the result is always four digits: 100 gives "0064", -1 gives "FFFF".
std::string Hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%4.4X", v & 0xFFFF);
  return b;
}
}  // namespace

std::array<uint8_t, 512> MakeHeaderSector(const StoredImageSpec& spec) {
  std::array<uint8_t, 512> s;
  s.fill(' ');
  Put(s, 80, Hex4(static_cast<unsigned>(spec.lineTime)) + " 0002 0000  ");
  Put(s, 96, Hex4(static_cast<unsigned>(spec.gains[0])) + " " + Hex4(static_cast<unsigned>(spec.gains[1])) + " " +
                 Hex4(static_cast<unsigned>(spec.gains[2])) + "  ");
  // Points from pointCount on are written as "0000", so the fields after them keep their offsets.
  auto point = [&](int i) { return Hex4(i < spec.pointCount ? spec.points[static_cast<size_t>(i)] : 0); };
  Put(s, 112, Hex4(static_cast<unsigned>(spec.pointCount)) + " " + point(0) + " " + point(1) + "  ");
  Put(s, 128, point(2) + " " + point(3) + " " + point(4) + "  " + point(5) + " " + point(6) + " " +
                  Hex4(static_cast<unsigned>(spec.curveFlags)) + " ");
  std::string name = spec.name.substr(0, 64);
  Put(s, 192, name + std::string(64 - name.size(), ' '));
  std::string combined = spec.infoText + "\r" + spec.notes;
  // The length must fit the one byte at 256; 255 characters from 257 on fill the sector exactly to
  // its end.
  if (combined.size() > 255) combined.resize(255);
  s[256] = static_cast<uint8_t>(combined.size());
  Put(s, 257, combined);
  // Comes last so that it can replace any finished field, the length byte included.
  for (const auto& [at, bytes] : spec.overwrite) Put(s, at, bytes);
  return s;
}

uint8_t AddSceneImage(sim::SimulatedInsert& insert, const StoredImageSpec& spec) {
  sim::StoredImage image;
  image.format = spec.format;
  image.pixels = spec.pixels;
  image.lines = spec.lines;
  image.resolutionStep = static_cast<uint16_t>(spec.step);
  image.timestamp = spec.timeStamp;
  image.headerSector = MakeHeaderSector(spec);
  const auto sector = sim::AddStoredImage(insert, image);
  sim::ServeStoredImagesFromScene(insert);
  return sector ? *sector : 0;
}

size_t StoredImageCount(sim::SimulatedInsert& insert) {
  size_t n = 0;
  // The comparison adds 1 for a slot in use and 0 for a free one.
  for (const auto& slot : insert.StateCopy().directory) n += slot.format != sim::kFreeSlotFormat;
  return n;
}

}  // namespace testsupport

#pragma once
// Stored images on the simulated insert for the download and retrieval
// tests: a header sector with the fields the retrieval reads, an image of
// any size served from the scene chunk by chunk, and the samples a retrieval
// must give back.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "simulator/SimulatedInsert.h"

namespace testsupport {

struct StoredImageSpec {
  uint16_t format = 0x6C;        // bits 4-7 bytes per pixel, 0xC colour
  uint16_t pixels = 200;
  uint16_t lines = 100;
  int16_t step = 0;
  uint32_t timeStamp = 3900000000u;  // seconds since 1904
  std::string name = "Scan_01";
  // Header fields.
  int pointCount = 7;
  std::array<uint16_t, 7> points{0x0000, 0x2020, 0x4050, 0x6080, 0x90B0, 0xC0E0, 0xFFFF};
  int curveFlags = 0;            // 1 16-bit, 2 raw, 4 negative, 0x10-0x30 orientation
  int lineTime = 100;
  std::array<int, 3> gains{260, 260, 260};
  std::string infoText = "Scan_01, Mon Jan  1, 2024, 12:00:00 PM";
  std::string notes = "user notes";
  // Bytes written over the finished sector at these offsets (damaged headers).
  std::vector<std::pair<size_t, std::string>> overwrite;
};

// The 512-byte header sector (CR as CR) of a spec.
std::array<uint8_t, 512> MakeHeaderSector(const StoredImageSpec& spec);

// Adds the image to the insert's disk and makes the insert serve every
// stored image from the scene; returns the header sector (0 when the disk is
// full).
uint8_t AddSceneImage(sim::SimulatedInsert& insert, const StoredImageSpec& spec);

// How many images the insert's disk holds.
size_t StoredImageCount(sim::SimulatedInsert& insert);

}  // namespace testsupport

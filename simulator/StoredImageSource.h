#pragma once
// Stored images served from a deterministic scene instead of data files: the
// bytes of any part of a stored image are computed where they are asked for,
// so images of any size (the largest a model can record) are served chunk by
// chunk without being held in memory or on disk.
//
// The stored layout is the camera's line stream: L + 2d lines of P pixels
// (bytes per pixel from bits 4-7 of the slot's format).  For the colour
// formats (6 = 16-bit RGB big-endian, 3 = 8-bit RGB) the three samples of
// stored pixel (line k, pixel i) are the red sample of image line k - 2d, the
// green sample of line k - d and the blue sample of line k, where the
// colour-row gap d = N - resolution step (N the model's resolution steps),
// doubled for Model Rowan; stream positions outside the image hold a filler.
// One-channel formats (2 = 16-bit big-endian, 1 = 8-bit) store the L lines
// as they are.
//
//   sim::ServeStoredImagesFromScene(insert);   // every slot of the directory
//   uint16_t v = sim::SceneSample(file, line, pixel, channel);  // what a retrieval must give

#include <cstddef>
#include <cstdint>

#include "simulator/SimulatedInsert.h"

namespace sim {

struct StoredImageShape {
  uint16_t format = 0x6C;
  uint32_t pixels = 0;
  uint32_t lines = 0;
  uint32_t rowGap = 0;  // d; 0 for one-channel formats
};

// N of a model code (the insert's own table: 11 Rowan, 12 Maple and Larch, else 8).
int SimulatedResolutionDivisor(uint16_t modelCode);
// The shape of a stored image of the given model.
StoredImageShape ShapeOfSlot(uint16_t modelCode, const DirectorySlot& slot);
int StoredBytesPerPixel(uint16_t format);
// Bytes of the stored stream: (L + 2d) x P x bytes per pixel.
uint64_t StoredStreamBytes(const StoredImageShape& shape);

// The scene's sample of image line `line`, pixel `pixel`, channel 0 red,
// 1 green, 2 blue (0 for one channel), as a 16-bit value; the 8-bit formats
// store its high byte.
uint16_t SceneSample(uint8_t file, uint32_t line, uint32_t pixel, int channel);

// Fills `length` bytes of the stored stream from `offset` (no bounds: bytes
// past the stream's end are filler too).
void FillStoredStream(const StoredImageShape& shape, uint8_t file, uint64_t offset, uint8_t* out, size_t length);

// Installs a file-block source on the insert that serves every stored image
// of its directory from the scene (images/NNN.img files are not read).  The
// last piece is padded with zeros to the length asked; a piece past the end
// delivers nothing.  An unknown file delivers nothing.
void ServeStoredImagesFromScene(SimulatedInsert& insert);

// Writes the stored stream of every stored image of the directory, from the
// scene, into its images/NNN.img file, so that the insert's default source
// serves the bytes from the file without computing them while they are read
// (benchmarks).  Any installed file-block source is removed.  False when a
// file could not be written.
bool WriteStoredImagesFromScene(SimulatedInsert& insert);

}  // namespace sim

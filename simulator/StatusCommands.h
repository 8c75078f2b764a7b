#pragma once
// The simulated insert's status words and disk.
//
// Disk layout: the directory's slots lie end to end over the disk (slot k
// starts where slot k - 1 ends; its start, in units of 0.5 MB, is the
// slot's "second value").  A slot holds a stored image or is free (format
// 255); a fresh or formatted disk is one free slot of the whole capacity
// (values["disk-capacity-mb"], default 2048 MB).  A stored image has a header
// sector (1..255) whose bytes lie in CameraState::disk with every CR stored
// as 0x0C, and its data in images/NNN.img (NNN = the header sector).  Free
// space ("CS" word 4) is the sum of the free slots.
//
// A command group that records an image (a scan) calls AddStoredImage from
// its handler; a test or tool outside the insert's lock calls the
// SimulatedInsert& form, which also writes the image data.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/SimulatedInsert.h"

namespace sim {

inline constexpr uint16_t kFreeSlotFormat = 255;
inline constexpr size_t kMaxDirectorySlots = 256;
inline constexpr uint32_t kDefaultDiskCapacityMB = 2048;
inline constexpr uint64_t kSlotUnitBytes = 512 * 1024;  // slot sizes count 0.5 MB
inline constexpr const char* kDiskFullReply = "#E33";

// --- status words ---------------------------------------------------------

// The five words as "CS" reports them at nowMs (a finished move settled, the
// capture's lines counted); state.status is brought up to date too.
std::array<uint32_t, 5> UpdateStatusWords(CameraState& s, uint64_t nowMs);

// A capture of `lines` lines, one every msPerLine, starting at startMs: "CS"
// word 1 counts its lines as they come.  Any earlier capture is replaced.
void StartCaptureRun(CameraState& s, uint64_t startMs, uint32_t lines, double msPerLine);
uint32_t LinesCapturedAt(const CameraState& s, uint64_t nowMs);
// The capture stops where it is (an abort); false when none was running.
bool StopCaptureRun(CameraState& s, uint64_t nowMs);

// --- disk -----------------------------------------------------------------

// Bytes of the data of a pixels x lines image in a directory format (bits 4-7:
// bytes per pixel, at least 1).
uint64_t ImageDataBytes(uint16_t format, uint16_t pixels, uint16_t lines);

struct StoredImage {
  uint16_t format = 0x6C;      // bits 4-7 bytes per pixel, low four bits 0xC = colour
  uint16_t pixels = 0;
  uint16_t lines = 0;
  uint16_t resolutionStep = 0;
  uint32_t timestamp = 0;      // seconds since 1904-01-01
  // The header sector as the host reads it (CR as CR); BuildHeaderSector
  // makes one from the scan header records.
  std::array<uint8_t, kBlockSize> headerSector{};
  // Bytes the image takes on the disk; 0 = pixels x lines x bytes per pixel.
  uint64_t bytes = 0;
};

// The header sector of the four header records "H00".."H03" as the insert
// received them (each without CR, tag and checksum included): H00 and H01
// characters 3-130, H02's length character, the first 127 characters of the
// combined text, then H03's 128.  Missing characters are blanks.
std::array<uint8_t, kBlockSize> BuildHeaderSector(const std::array<std::string, 4>& records);

// A fresh disk when the directory is empty (nothing stored yet).
void EnsureDiskLayout(CameraState& s);
uint32_t DiskCapacityMB(const CameraState& s);
// Stores the image in the first free slot large enough; returns its header
// sector, or nullopt when the disk is full (no room, no free header sector or
// no directory slot left).  The image data file is not written.
std::optional<uint8_t> AddStoredImage(CameraState& s, const StoredImage& image);
// The same outside the insert's lock, also writing `data` as the image's
// stored bytes (images/NNN.img).  Saves the state.
std::optional<uint8_t> AddStoredImage(SimulatedInsert& insert, const StoredImage& image,
                                      const std::vector<uint8_t>& data = {});
// Frees the image's slot (merged with free neighbours); false when no stored
// image has that header sector.  The image data file is not removed.
bool DeleteStoredImage(CameraState& s, uint8_t headerSector);
// Every image gone: one free slot, the sectors cleared.
void FormatDisk(CameraState& s);

}  // namespace sim

#pragma once
// Small TIFF helpers for the tests (and the fuzz target's seed writer): a
// plain image record, the fields the program's writers fill in, and a whole
// reading in the reader's calling order.

#include <cstdint>
#include <vector>

#include "imaging/TIFFFile.h"

namespace testsupport {

// w x h pixels of `samples` (1 grey, 3 RGB) at `bits`, 300 pixels per inch.
inline TIFFImageInfo PlainImage(uint32_t w, uint32_t h, int bits, int samples) {
  TIFFImageInfo i;
  i.width = w;
  i.height = h;
  i.bitsPerSample = static_cast<int16_t>(bits);
  i.samplesPerPixel = static_cast<int16_t>(samples);
  i.photometric = samples == 3 ? 2 : 1;
  i.xResolution = 300;
  i.resolutionUnit = 2;
  return i;
}

inline constexpr uint8_t kTestProfile[] = {0, 0, 1, 12, 'l', 'c', 'm', 's', 4, 32, 0, 0, 'm', 'n', 't', 'r', 'R', 'G', 'B', ' ', 1};
inline constexpr uint8_t kTestMakerNote[] = {'Q', 'V', 1, 2, 3, 4, 5, 6, 7};

// The fields prescan saving fills in.
inline void FillPrescanFields(TIFFImageInfo& i) {
  i.description = "Scan_07_pre";
  i.orientation = 1;
  i.make = "Quorvel";
  i.model = "QV-1";
  i.software = "Pelorin Version 7.4.0";
  i.date = "2026:12:16 06:30:00";
  i.profile = kTestProfile;
  i.profileLength = sizeof kTestProfile;
}

// And the retrieval's EXIF.
inline void FillRetrievalFields(TIFFImageInfo& i) {
  FillPrescanFields(i);
  i.exif = true;
  i.exposureDenominator = 60;
  i.iso = 200;
  i.makerNote = kTestMakerNote;
  i.makerNoteLength = sizeof kTestMakerNote;
  i.userComment = "Notes of the image";
}

// And a DNG's tags.
inline void FillDngFields(TIFFImageInfo& i) {
  FillRetrievalFields(i);
  i.dng = true;
  i.photometric = tifftag::kPhotometricLinearRaw;
  i.uniqueCameraModel = "Quorvel QV-1";
  i.cameraSerialNumber = "A1234";
  i.illuminant1 = 21;
  for (int k = 0; k < 9; ++k) i.colorMatrix1[k] = k % 4 == 0 ? 1.0 : 0.0;
  for (float& v : i.analogBalance) v = 1;
  for (float& v : i.asShotNeutral) v = 0.5f;
}

// The eight entries of an uncompressed w x h 8-bit RGB image in one strip,
// in tag order, through the caller's `entry(tag, type, count, value)`.
template <class Entry>
void OneStripRgbEntries(Entry&& entry, uint32_t w, uint32_t h, uint32_t bitsAt, uint32_t stripAt, uint32_t strip) {
  entry(tifftag::kImageWidth, tifftag::kLong, 1, w);
  entry(tifftag::kImageLength, tifftag::kLong, 1, h);
  entry(tifftag::kBitsPerSample, tifftag::kShort, 3, bitsAt);
  entry(tifftag::kCompression, tifftag::kShort, 1, 1);
  entry(tifftag::kPhotometricInterpretation, tifftag::kShort, 1, tifftag::kPhotometricRGB);
  entry(tifftag::kStripOffsets, tifftag::kLong, 1, stripAt);
  entry(tifftag::kSamplesPerPixel, tifftag::kShort, 1, 3);
  entry(tifftag::kStripByteCounts, tifftag::kLong, 1, strip);
}

// A crafted file: a w x h 8-bit RGB image (uncompressed, one strip) whose
// directory also holds `repeats` entries of `tag` (`type`, ASCII for a
// text), every one naming the same block of `blockBytes` bytes.  A reader
// that copies each entry's value copies the block `repeats` times.
inline std::vector<uint8_t> RepeatedBlockTiff(uint32_t w, uint32_t h, uint32_t repeats, uint32_t blockBytes,
                                              uint16_t tag = tifftag::kImageDescription,
                                              uint16_t type = tifftag::kAscii) {
  std::vector<uint8_t> f;
  auto put16 = [&f](uint32_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const uint32_t entries = 8 + repeats;
  const uint32_t bitsAt = 8 + 2 + 12 * entries + 4;
  const uint32_t blockAt = bitsAt + 6;
  const uint32_t stripAt = blockAt + blockBytes + (blockBytes & 1);
  const uint32_t strip = w * h * 3;
  f.insert(f.end(), {'I', 'I'});
  put16(42);
  put32(8);
  put16(entries);
  auto entry = [&](uint32_t t, uint32_t ty, uint32_t count, uint32_t value) {
    put16(t), put16(ty), put32(count), put32(value);
  };
  OneStripRgbEntries(entry, w, h, bitsAt, stripAt, strip);
  for (uint32_t k = 0; k < repeats; ++k) entry(tag, type, blockBytes, blockAt);
  put32(0);
  for (int k = 0; k < 3; ++k) put16(8);
  f.resize(f.size() + blockBytes + (blockBytes & 1), 'b');
  for (uint32_t k = 0; k < strip; ++k) f.push_back(static_cast<uint8_t>(k * 31 + 7));
  return f;
}

// A crafted file: a w x h 8-bit RGB image (uncompressed, one strip) with one
// entry of `tag` naming a value of `valueBytes` bytes that starts where the
// returned bytes end.  A colour profile stands in IFD0, a maker note or user
// comment in an EXIF directory of that one entry.  Extended to the value's
// end (a sparse hole will do) the file holds the value whole; as returned
// the value points past the file's end.
inline std::vector<uint8_t> OneLargeValueTiff(uint32_t w, uint32_t h, uint16_t tag, uint32_t valueBytes) {
  std::vector<uint8_t> f;
  auto put16 = [&f](uint32_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  auto entry = [&](uint32_t t, uint32_t ty, uint32_t count, uint32_t value) {
    put16(t), put16(ty), put32(count), put32(value);
  };
  const bool exif = tag != tifftag::kInterColorProfile;
  constexpr uint32_t kEntries = 9;
  const uint32_t bitsAt = 8 + 2 + 12 * kEntries + 4;
  const uint32_t exifAt = bitsAt + 6;
  const uint32_t stripAt = exifAt + (exif ? 2 + 12 + 4 : 0);
  const uint32_t strip = w * h * 3;
  const uint32_t valueAt = stripAt + strip + (strip & 1);
  f.insert(f.end(), {'I', 'I'});
  put16(42);
  put32(8);
  put16(kEntries);
  OneStripRgbEntries(entry, w, h, bitsAt, stripAt, strip);
  if (exif) {
    entry(tifftag::kExifIFD, tifftag::kLong, 1, exifAt);
  } else {
    entry(tag, tifftag::kUndefined, valueBytes, valueAt);
  }
  put32(0);
  for (int k = 0; k < 3; ++k) put16(8);
  if (exif) {
    put16(1);
    entry(tag, tifftag::kUndefined, valueBytes, valueAt);
    put32(0);
  }
  for (uint32_t k = 0; k < strip; ++k) f.push_back(static_cast<uint8_t>(k * 31 + 7));
  f.resize(valueAt);
  return f;
}

// GetInfo, a buffer of the image's size, ReadPixels.
inline bool ReadWholeImage(TIFFFile& file, std::vector<uint8_t>& out) {
  uint32_t w, h;
  int16_t bits, samples;
  if (!file.GetInfo(w, h, bits, samples)) return false;
  out.assign(TIFFFile::PixelBytes(w, h, bits, samples), 0);
  return file.ReadPixels(out.data(), out.size());
}

}  // namespace testsupport

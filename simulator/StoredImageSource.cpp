/*
 * Computes the bytes of stored images from a hash of file, line, pixel and channel, so a range can
 * be produced on its own and checked against SceneSample. A directory slot becomes a shape, the
 * shape gives the stream's length, and FillStoredStream cuts the range asked for into lines that
 * the colour or grey filler writes. The bytes are either computed for each block request or
 * written to the image files beforehand.
 */
#include "simulator/StoredImageSource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <optional>

namespace sim {

int SimulatedResolutionDivisor(uint16_t modelCode) {
  switch (modelCode) {
    case 1: return 11;
    case 6:
    case 7: return 12;
    default: return 8;
  }
}

int StoredBytesPerPixel(uint16_t format) { return (format >> 4) & 0x0F; }

StoredImageShape ShapeOfSlot(uint16_t modelCode, const DirectorySlot& slot) {
  StoredImageShape s;
  s.format = slot.format;
  s.pixels = slot.pixels;
  s.lines = slot.lines;
  const int bpp = StoredBytesPerPixel(slot.format);
  if (bpp == 6 || bpp == 3) {
    // The step is read as signed 16-bit, so 0xFFFF counts as -1. Model code 1 with step 3 gives
    // (11 - 3) * 2 = 16 rows; a step above the divisor ends at 0 through the clamp below.
    int d = SimulatedResolutionDivisor(modelCode) - static_cast<int16_t>(slot.resolutionStep);
    if (modelCode == 1) d *= 2;
    s.rowGap = static_cast<uint32_t>(std::max(d, 0));
  }
  return s;
}

// Red trails blue by two gaps, so 100 image lines with a gap of 4 make 108 stored lines.
uint64_t StoredStreamBytes(const StoredImageShape& shape) {
  return (uint64_t{shape.lines} + 2 * uint64_t{shape.rowGap}) * shape.pixels *
         static_cast<uint64_t>(StoredBytesPerPixel(shape.format));
}

uint16_t SceneSample(uint8_t file, uint32_t line, uint32_t pixel, int channel) {
  // A cheap integer hash: every sample differs from its neighbours in both
  // directions and between channels, so a misplaced row or sample shows.
  uint32_t h = pixel * 0x9E3779B1u ^ (line + 0x7F4A7C15u) * 0x85EBCA77u ^
               static_cast<uint32_t>(channel + 1) * 0xC2B2AE3Du ^ uint32_t{file} * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<uint16_t>(h >> 8);
}

namespace {

constexpr uint16_t kFiller = 0xA55A;

void FillColourLine(const StoredImageShape& s, uint8_t file, uint64_t k, size_t from, size_t to, uint8_t* out,
                    int bytesPerSample) {
  const int64_t lineRed = static_cast<int64_t>(k) - 2 * static_cast<int64_t>(s.rowGap);
  const int64_t lineGreen = static_cast<int64_t>(k) - static_cast<int64_t>(s.rowGap);
  const int64_t lineBlue = static_cast<int64_t>(k);
  const int64_t lines = s.lines;
  const size_t bpp = static_cast<size_t>(3 * bytesPerSample);
  const bool redIn = lineRed >= 0 && lineRed < lines, greenIn = lineGreen >= 0 && lineGreen < lines,
             blueIn = lineBlue >= 0 && lineBlue < lines;
  // Whole pixels at once; the partial ones at the ends below.
  if (bytesPerSample == 2 && from % bpp == 0) {
    const size_t whole = (to - from) / bpp;
    const uint32_t first = static_cast<uint32_t>(from / bpp);
    for (uint32_t p = first; p < first + whole; ++p) {
      const uint16_t r = redIn ? SceneSample(file, static_cast<uint32_t>(lineRed), p, 0) : kFiller;
      const uint16_t g = greenIn ? SceneSample(file, static_cast<uint32_t>(lineGreen), p, 1) : kFiller;
      const uint16_t b = blueIn ? SceneSample(file, static_cast<uint32_t>(lineBlue), p, 2) : kFiller;
      out[0] = static_cast<uint8_t>(r >> 8);
      out[1] = static_cast<uint8_t>(r);
      out[2] = static_cast<uint8_t>(g >> 8);
      out[3] = static_cast<uint8_t>(g);
      out[4] = static_cast<uint8_t>(b >> 8);
      out[5] = static_cast<uint8_t>(b);
      out += 6;
    }
    // The loop below carries on from here with a cut-off last pixel; it does all the work for
    // 8-bit samples or a start inside a pixel.
    from += whole * bpp;
  }
  // Builds the whole pixel, then copies just the bytes in range: from = 8 with 6-byte pixels falls
  // in pixel 1 with base 6, so copying starts at px[2], the high byte of green.
  for (size_t q = from; q < to;) {
    const uint32_t pixel = static_cast<uint32_t>(q / bpp);
    const size_t base = size_t{pixel} * bpp;
    uint8_t px[6];
    const int64_t src[3] = {lineRed, lineGreen, lineBlue};
    for (int c = 0; c < 3; ++c) {
      const uint16_t v = (src[c] >= 0 && src[c] < lines)
                             ? SceneSample(file, static_cast<uint32_t>(src[c]), pixel, c)
                             : kFiller;
      if (bytesPerSample == 2) {
        px[2 * c] = static_cast<uint8_t>(v >> 8);
        px[2 * c + 1] = static_cast<uint8_t>(v);
      } else {
        px[c] = static_cast<uint8_t>(v >> 8);
      }
    }
    const size_t end = std::min(to, base + bpp);
    for (; q < end; ++q) *out++ = px[q - base];
  }
}

void FillGreyLine(const StoredImageShape& s, uint8_t file, uint64_t k, size_t from, size_t to, uint8_t* out,
                  int bytesPerSample) {
  const bool inside = k < s.lines;
  for (size_t q = from; q < to;) {
    const uint32_t pixel = static_cast<uint32_t>(q / static_cast<size_t>(bytesPerSample));
    const size_t base = size_t{pixel} * static_cast<size_t>(bytesPerSample);
    const uint16_t v = inside ? SceneSample(file, static_cast<uint32_t>(k), pixel, 0) : kFiller;
    const uint8_t px[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    const size_t end = std::min(to, base + static_cast<size_t>(bytesPerSample));
    for (; q < end; ++q) *out++ = px[q - base];
  }
}

}  // namespace

void FillStoredStream(const StoredImageShape& shape, uint8_t file, uint64_t offset, uint8_t* out, size_t length) {
  const int bpp = StoredBytesPerPixel(shape.format);
  const uint64_t lineBytes = uint64_t{shape.pixels} * static_cast<uint64_t>(bpp);
  // A line of zero bytes would make the division below divide by zero, so the range is zeroed
  // instead.
  if (lineBytes == 0) {
    std::memset(out, 0, length);
    return;
  }
  const bool colour = bpp == 6 || bpp == 3;
  const int bytesPerSample = (bpp == 6 || bpp == 2) ? 2 : 1;
  uint64_t at = offset;
  const uint64_t end = offset + length;
  while (at < end) {
    const uint64_t k = at / lineBytes;
    const size_t from = static_cast<size_t>(at - k * lineBytes);
    const size_t to = static_cast<size_t>(std::min<uint64_t>(lineBytes, end - k * lineBytes));
    if (colour) {
      FillColourLine(shape, file, k, from, to, out, bytesPerSample);
    } else {
      FillGreyLine(shape, file, k, from, to, out, bytesPerSample);
    }
    out += to - from;
    at += to - from;
  }
}

void ServeStoredImagesFromScene(SimulatedInsert& insert) {
  insert.SetFileBlockSource([](BulkContext& ctx, const FileBlockRequest& req, uint8_t* out) -> BulkResult {
    std::optional<StoredImageShape> shape;
    // The shape is copied out here, so the bytes can be computed after WithState has returned.
    ctx.WithState([&](CameraState& s) {
      for (const DirectorySlot& slot : s.directory)
        if (slot.format != 255 && slot.headerSector == req.file) shape = ShapeOfSlot(s.modelCode, slot);
    });
    if (!shape) return BulkResult{platform::ChannelStatus::Ok, 0};
    const uint64_t size = StoredStreamBytes(*shape);
    if (req.offset >= size) return BulkResult{platform::ChannelStatus::Ok, 0};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(req.length, size - req.offset));
    FillStoredStream(*shape, req.file, req.offset, out, n);
    // The result reports the full length asked for, so the part past the stream's end has to be
    // filled too.
    std::memset(out + n, 0, req.length - n);
    return BulkResult{platform::ChannelStatus::Ok, req.length};
  });
}

bool WriteStoredImagesFromScene(SimulatedInsert& insert) {
  insert.SetFileBlockSource({});
  const CameraState state = insert.StateCopy();
  // 3 MiB is a multiple of 6, so each piece of a 16-bit colour image starts on a whole pixel and
  // can use the whole-pixel loop of FillColourLine.
  std::vector<uint8_t> piece(3u << 20);
  for (const DirectorySlot& slot : state.directory) {
    if (slot.format == 255) continue;
    const StoredImageShape shape = ShapeOfSlot(state.modelCode, slot);
    const uint8_t file = static_cast<uint8_t>(slot.headerSector);
    const std::filesystem::path path = insert.StoredImagePath(file);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint64_t size = StoredStreamBytes(shape);
    for (uint64_t at = 0; at < size && out; at += piece.size()) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), size - at));
      FillStoredStream(shape, file, at, piece.data(), n);
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
    }
    // A failed open or write leaves the stream in a failed state, so this one test covers both.
    // Files finished earlier stay in place.
    if (!out.flush()) return false;
  }
  return true;
}

}  // namespace sim

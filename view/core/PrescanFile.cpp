#include "view/core/PrescanFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <new>

#include "imaging/AutoFileName.h"
#include "platform/ByteOrder.h"
#include "view/core/ViewState.h"

namespace {

// Rows handed to the writer per hold of the image lock.
constexpr int kBandRows = 64;

int16_t ClampToInt16(double v) {
  if (!(v > 0)) return 0;
  return static_cast<int16_t>(std::min<double>(v, std::numeric_limits<int16_t>::max()));
}

}  // namespace

std::string PrescanBaseName(const std::string& fileNameText) {
  std::string name = fileNameText.substr(0, kMaxFileNameText);
  if (!imaging::IsLegalCameraName(name)) name = imaging::kReplacementFileName;
  return name + kPrescanSuffix;
}

std::string PrescanAutoPath(const PrescanSaveSettings& settings) {
  return (std::filesystem::path(settings.folder) / (settings.baseName + ".tif")).string();
}

ViewRect PrescanSaveRegion(const ImageGeometry& g, bool cropPrescan, const ViewRect& crop) {
  ViewRect camera{0, 0, g.cameraWidth, g.cameraHeight};
  if (cropPrescan) camera = IntersectRects(crop, camera);
  return RotateImageRect(camera, g.rotation, g.cameraWidth, g.cameraHeight);
}

std::string PrescanDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
  return text;
}

void BuildPrescanRecord(const PrescanSaveSettings& s, const ViewRect& region, const std::string& infoText,
                        const std::string& notes, const std::string& date, PrescanRecord& out) {
  out = PrescanRecord{};
  TIFFImageInfo& i = out.info;
  i.width = static_cast<uint32_t>(std::max(region.Width(), 0));
  i.height = static_cast<uint32_t>(std::max(region.Height(), 0));
  i.bitsPerSample = s.samples == PrescanSamples::kDisplay8 ? 8 : 16;
  const bool colour = s.channel < 1 || s.channel > 3;
  i.samplesPerPixel = colour ? 3 : 1;
  i.photometric = colour ? tifftag::kPhotometricRGB : tifftag::kPhotometricBlackIsZero;
  if (s.descriptionType == 2) {
    out.description = s.baseName;
  } else if (s.descriptionType != 0) {
    out.description = infoText + notes;
  }
  if (s.descriptionType != 0) i.description = out.description.c_str();
  i.xResolution = s.resolution;
  i.resolutionUnit = s.resolutionUnit;
  i.orientation = 1;
  if (!s.profile.empty()) {
    i.profile = s.profile.data();
    i.profileLength = static_cast<uint32_t>(s.profile.size());
  }
  // A line time of 0 gives no exposure.  The EXIF sub-directory stays off,
  // so neither value is written.
  i.exposureDenominator = s.lineTime > 0 ? ClampToInt16(3000 / s.lineTime) : 0;
  i.iso = ClampToInt16(std::floor(std::exp2(s.ev)) * s.baselineIso);
  out.date = date;
  out.software = s.software;
  out.make = "Quorvel";
  out.model = s.model;
  i.date = out.date.empty() ? nullptr : out.date.c_str();
  i.software = out.software.c_str();
  i.make = out.make.c_str();
  i.model = out.model.c_str();
}

PrescanSaveResult WritePrescanFile(const std::string& path, const PrescanSaveSettings& s, const ImageBuffers& buffers,
                                   const std::string& infoText, const std::string& notes, const std::string& date,
                                   TIFFFileError* error) {
  const ImageGeometry g = buffers.Geometry();
  const ViewRect region = PrescanSaveRegion(g, s.cropPrescan, s.crop);
  if (!g.hasRaw || region.IsEmpty()) return PrescanSaveResult::kNoImage;
  PrescanRecord record;
  BuildPrescanRecord(s, region, infoText, notes, date, record);

  // The 16-bit curve: a table of its own for 16 input and output bits.
  std::shared_ptr<const ToneTable> table;
  if (s.samples == PrescanSamples::kCurve16) {
    QVToneCurve curve;
    if (!s.curvePoints.empty()) curve.SetPoints(s.curvePoints.data(), static_cast<int>(s.curvePoints.size()));
    curve.negative = s.negative;
    curve.sixteenBitOutput = true;
    curve.SetInputBits(16);
    curve.BuildLut();
    table = curve.GetTable();
  }

  TIFFFile file(path);
  if (!file.Open(record.info)) {
    if (error) *error = file.Error();
    return PrescanSaveResult::kOpenFailed;
  }
  const bool colour = record.info.samplesPerPixel == 3;
  const int first = colour ? 0 : s.channel - 1;  // the one channel's sample
  const int spp = colour ? 3 : 1;
  const int width = region.Width();
  const size_t rowBytes = static_cast<size_t>(width) * spp * (record.info.bitsPerSample / 8);
  std::vector<uint8_t> band(rowBytes * kBandRows);
  bool ok = true;

  for (int top = region.top; ok && top < region.bottom; top += kBandRows) {
    const int rows = std::min(kBandRows, region.bottom - top);
    bool changed = false;
    if (s.samples == PrescanSamples::kDisplay8) {
      buffers.WithDisplayImage([&](const uint8_t* display, int w, int h) {
        if (!display || w != g.displayWidth || h != g.displayHeight) return void(changed = true);
        uint8_t* out = band.data();
        for (int y = top; y < top + rows; ++y) {
          const uint8_t* px = display + (static_cast<size_t>(y) * w + region.left) * 3;
          for (int x = 0; x < width; ++x, px += 3) {
            uint8_t rgb[3] = {px[0], px[1], px[2]};
            if (s.zones) {
              const int level = (rgb[0] + rgb[1] + rgb[2]) / 3;
              if (s.zones->falseColour[level]) {
                const uint32_t c = s.zones->colour[level];
                rgb[0] = static_cast<uint8_t>(c), rgb[1] = static_cast<uint8_t>(c >> 8),
                rgb[2] = static_cast<uint8_t>(c >> 16);
              }
            }
            for (int k = 0; k < spp; ++k) *out++ = rgb[first + k];
          }
        }
      });
    } else {
      buffers.WithRawImage([&](const uint16_t* raw, int w, int h) {
        if (!raw || w != g.displayWidth || h != g.displayHeight) return void(changed = true);
        uint8_t* out = band.data();
        for (int y = top; y < top + rows; ++y) {
          const uint16_t* px = raw + (static_cast<size_t>(y) * w + region.left) * 3;
          for (int x = 0; x < width; ++x, px += 3) {
            for (int k = 0; k < spp; ++k) {
              const int c = first + k;
              uint16_t v = px[c];
              if (table) {
                const double gained = std::floor(v * s.gains[static_cast<size_t>(c)] + 0.5);
                v = table->word[static_cast<size_t>(std::clamp(gained, 0.0, 65535.0))];
              }
              platform::PutLittle16(out, v);
              out += 2;
            }
          }
        }
      });
    }
    // Buffers reallocated while saving: the rest would not fit the rows
    // written so far.
    ok = !changed && file.Write(rowBytes * static_cast<size_t>(rows), band.data());
  }
  if (ok && file.Close()) return PrescanSaveResult::kSaved;
  if (error) *error = file.Error() == TIFFFileError::None ? TIFFFileError::WrongSize : file.Error();
  file.Abort();
  return PrescanSaveResult::kWriteFailed;
}

std::string PrescanSaveFailureText(PrescanSaveResult result, TIFFFileError error, const std::string& path) {
  if (result == PrescanSaveResult::kOpenFailed) return "Could Not Open File: " + path;
  return std::string(TIFFFileErrorText(error)) + ": " + path;
}

std::string PreviewNotCompatibleText(const std::string& path) {
  return "The file " + path + " is not a compatible preview.";
}

std::string PreviewNotReadText(const std::string& path) { return "The file " + path + " could not be read."; }

PreviewLoadResult LoadPreviewFile(const std::string& path, int lines, int pixels, int bits, ViewState& view) {
  TIFFFile file(path);
  uint32_t width = 0, height = 0;
  int16_t fileBits = 0, samples = 0;
  if (!file.GetInfo(width, height, fileBits, samples)) return PreviewLoadResult::kUnreadable;
  if (bits == 0 || lines <= 0 || pixels <= 0 || width != static_cast<uint32_t>(pixels) ||
      height != static_cast<uint32_t>(lines) || samples != 3)
    return PreviewLoadResult::kNotCompatible;

  // The file is read in camera orientation beside the image, then turned
  // into the normal raw image at the view's rotation: the picture the view
  // gets at rotation 0 and turned back, in one turn of one buffer.
  const size_t count = static_cast<size_t>(width) * height * 3;
  std::vector<uint16_t> samples16;
  bool read = false;
  try {
    samples16.resize(count);
    if (fileBits == 16) {
      read = file.ReadPixels(samples16.data(), count * 2);
    } else {
      std::vector<uint8_t> bytes(count);
      read = file.ReadPixels(bytes.data(), bytes.size());
      for (size_t i = 0; read && i < count; ++i) samples16[i] = static_cast<uint16_t>(bytes[i] * 257);
    }
  } catch (const std::bad_alloc&) {
    read = false;
  }
  const int rotation = view.Geometry().rotation;
  const bool swapped = RotationSwapsAxes(rotation);
  bool placed = false;
  view.Buffers().WithNormalRawImage([&](uint16_t* raw, int w, int h) {
    if (!raw || !read || w != (swapped ? lines : pixels) || h != (swapped ? pixels : lines)) return;
    const int turn = rotation == 90 ? 90 : rotation == 270 ? -90 : rotation;
    if (turn == 0) {
      std::memcpy(raw, samples16.data(), count * 2);
    } else {
      TurnRawImage(samples16.data(), raw, pixels, lines, turn);
    }
    placed = true;
  });
  return placed ? PreviewLoadResult::kLoaded : PreviewLoadResult::kNoRawImage;
}

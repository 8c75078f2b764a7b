#pragma once
// What a retrieval writes into a file's tags besides the image itself: the
// numeric fields of the stored image's header sector (line time, the three
// balance codes, the flags; four hexadecimal digits each), the DNG colour
// data (built in, or read from the "DNGColor" file in the program's folder)
// and the exposure, ISO and colour tags made from them; the whole record of
// a retrieved file (FillRetrievalFileTags); the table of the curve a
// download maps samples through.  No Qt, no camera I/O: the retrieval
// (Retrieval.h) reads the sector and the file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera/DownloadSink.h"
#include "imaging/TIFFFile.h"

// The header fields the retrieval reads.
struct StoredHeader {
  uint16_t lineTime = 0;  // 1/3000 s, 1..3000
  uint16_t gains[3] = {};  // red, green, blue balance codes
  uint16_t flags = 0;      // bit 0 16-bit, bit 1 raw, bit 2 negative, bits 4-5 orientation
};

// The fields of a 512-byte header sector, or nullopt with the name of the
// first damaged one ("line time", "green balance", "flags", ...).
std::optional<StoredHeader> ReadStoredHeader(const uint8_t* sector, std::string& damaged);
// The flags alone, for the bit-depth radios (0 when they cannot be read).
int StoredFlags(const uint8_t* sector);

// The DNG colour data: built in, or read from the "DNGColor" file.
struct DngColorData {
  uint16_t illuminant1 = 17;  // EXIF light-source codes
  double matrix1[9] = {2.6424003, -1.69872426, 0.05632396, -0.67864439, 1.61305119,
                       0.0655932, 0.01284711,  -0.02909086, 1.01624374};
  uint16_t illuminant2 = 22;
  double matrix2[9] = {2.63392709, -1.40353546, -0.23039163, -0.39232448, 1.32167892,
                       0.07064556, 0.02304837,  0.14210851,  0.83484312};
  float neutral[3] = {0, 0, 0};  // 0 = not given
};
// Reads the colour file text over the built-in data: per matrix an
// illuminant (a whole number 0..65535) and nine numbers, then three neutral
// factors.  Reading stops at the first item that is not a number (or no
// illuminant); a matrix replaces the built-in one only when its illuminant
// is not zero and all nine numbers came.
void ParseDngColorText(const std::string& text, DngColorData& data);

// The exposure time and ISO of the EXIF directory from the header's line
// time and green balance; with `colour` (a DNG) also the calibration
// illuminants, colour matrices, analog balance (the balance codes' factors,
// or the colour file's neutral factors) and as-shot neutral.
void FillRetrievalTags(const StoredHeader& header, int baselineISO, const DngColorData* colour, TIFFImageInfo& info);

// The choices a retrieved file's tags follow (the preferences' and the
// "Auto Rotate" box's).
struct RetrievalTagOptions {
  int descriptionType = 0;    // 0 none, 1 capture notes, 2 file name
  bool autoRotate = false;    // "Auto Rotate": the stored orientation
  double resolution = 300.0;  // the size model's TIFF resolution
  int resolutionUnit = 2;
  int baselineISO = 100;
  std::string versionText = "Version: ";  // the about box's version line
};

// What the camera and the download say of the image a file is written for.
struct RetrievedImage {
  uint32_t pixels = 0, lines = 0;  // the download's plan
  int fileBitsPerSample = 8;
  int samplesPerPixel = 3;
  std::array<uint8_t, 512> sector{};  // the header sector as read
  StoredHeader header;                // its fields
  uint32_t timeStamp = 0;             // the entry's, seconds since 1904
  std::string name;                   // as prepared (program text)
  std::string cameraModel;            // the camera's model name (camera text)
  int cameraNumber = 0;
  std::string notes;  // the sector's user notes (camera text)
};

// The record a retrieved file is written with and the texts and blocks it
// points to, which live here as long as the file is written (the record
// points into this object: it is neither copied nor moved).
struct RetrievalFileTags {
  TIFFImageInfo info;
  std::array<uint8_t, 512> makerNote{};
  std::vector<uint8_t> profile;
  std::string description, model, software, notes, uniqueModel, serial;
  char date[32] = {};

  RetrievalFileTags() = default;
  RetrievalFileTags(const RetrievalFileTags&) = delete;
  RetrievalFileTags& operator=(const RetrievalFileTags&) = delete;
};

// Fills `tags` for `image`: size and samples, description, resolution, the
// profile, orientation, make, model, software, date, maker note (the
// sector), user comment, exposure and ISO; with `dngColour` a DNG with its
// camera model, serial number and colour tags.
void FillRetrievalFileTags(const RetrievedImage& image, const RetrievalTagOptions& options,
                           std::vector<uint8_t> profile, const DngColorData* dngColour, RetrievalFileTags& tags);

// The download's table of a curve (DownloadSink::BuildCurveTable): the tone
// curve's output for every 16-bit sample; false when the points are no curve.
bool BuildDownloadCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table);

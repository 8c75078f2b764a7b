#pragma once
// The loader's view of a firmware image: plain text lines ended by CR (an LF
// directly after the CR is skipped).  DSP code is a list of "T" records, CPU
// code a list of Motorola S-records.  An image is checked completely before
// anything is sent to the camera, so a broken image never leaves the camera
// half loaded.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zenfro {

enum class ImageKind { Dsp, Cpu };

// The longest line the send-text request can carry, CR included (its length
// field is one byte).
constexpr size_t kMaxLineBytes = 255;

struct ImageLine {
  std::string text;       // the line as sent, ended by its CR
  size_t endOffset = 0;   // offset in the image after the line (and its LF)
};

struct ImageCheck {
  bool ok = false;
  std::string message;    // the failure text shown to the user (empty when ok)
  size_t lineNumber = 0;  // 1-based line of the first fault, 0 for the image as a whole
  std::vector<ImageLine> lines;
};

// Record letter of the image kind: 'T' for DSP code, 'S' for CPU code.
char RecordLetter(ImageKind kind);

// Checks the whole image: its beginning ("T00" or "S11"), and for every line
// the record letter, the hexadecimal digits, the line ends and the length; DSP
// lines must be "T" and 132 hexadecimal digits, numbered 00, 01, ... in order
// by their first two; CPU records must be S1 records
// with correct byte counts and checksums, ended by exactly one S9 record.
// On success `lines` holds every line to send.
ImageCheck CheckImage(ImageKind kind, std::string_view image);

}  // namespace zenfro

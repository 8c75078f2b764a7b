// TIFFFile: the bytes of the files it writes, read back by a small reader of
// this test and by the independent tools tiffinfo and tiffdump (libtiff),
// exiftool and LibRaw's raw-identify and dcraw_emu; and the failure paths:
// refused images, a full disk, write errors, cancel, and an existing file
// that must survive all of them.

#include "imaging/TIFFFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ExternalTools.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an exception, so a missing output shows
// up as a failed comparison in the test that reads it.
Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is flushed and closed when the function returns, so
// the next read of the path sees the whole text.
void WriteAllTo(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Sorted, because a directory iterator promises no order and the tests compare whole lists. Names
// that begin with a dot are included, and this is what makes a temporary file that was left behind
// visible.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A repeatable byte sequence: the same seed gives the same bytes in each run, so a failing
// comparison can be reproduced. The arithmetic is unsigned and wraps by definition.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after very short
    // periods.
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

// The low byte comes first: 0x88 0x13 reads as 0x1388 = 5000. at() throws beyond the end, so a
// truncated file fails the test and no memory outside the vector is read.
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
// The upper half is widened before the shift. Left as a 16-bit value it would be promoted to int,
// and a half of 0x8000 or more would overflow the sign bit.
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | uint32_t(Get16(b, at + 2)) << 16; }

// ---------------------------------------------------------------------------
// A small little-endian TIFF directory reader of the test's own.

struct RawEntry {
  uint16_t tag = 0, type = 0;
  // field holds the last four bytes of the entry as they stand: the value itself when it fits,
  // otherwise its file offset. Which one it is follows from the type and count, see Value.
  uint32_t count = 0, field = 0;
  // Kept so that a value held in the entry can be read as bytes from at + 8.
  size_t at = 0;  // file offset of the entry
};

struct Parsed {
  // exif stays empty and exifOffset stays 0 when the first directory has no tag 34665.
  std::vector<RawEntry> ifd0, exif;
  uint32_t exifOffset = 0;
};

// Gives the size of one item of a TIFF field type. A type outside this list gives 0, which
// ParseIfd reports as a failure, so a new type in the writer has to be added here too.
uint32_t TypeBytes(uint16_t type) {
  switch (type) {
    case 1: case 2: case 7: return 1;
    case 3: return 2;
    case 4: return 4;
    case 5: case 10: return 8;
  }
  return 0;
}

// Reads a directory and checks what every reader relies on: ascending tags,
// known types, values of 4 bytes or less in the entry, others at an even
// offset inside the file.
std::vector<RawEntry> ParseIfd(const Bytes& file, uint32_t at, uint32_t* next) {
  std::vector<RawEntry> out;
  // The directory starts with its number of entries; 12 bytes follow for each of them.
  const uint16_t n = Get16(file, at);
  for (uint16_t i = 0; i < n; ++i) {
    // With the directory at 8, entry 0 starts at 10 and entry 1 at 22.
    const size_t p = at + 2 + 12u * i;
    // The values are given in the order in which RawEntry declares its members: tag, type, count,
    // field, at. Reordering the struct would mix them up here.
    RawEntry e{Get16(file, p), Get16(file, p + 2), Get32(file, p + 4), Get32(file, p + 8), p};
    EXPECT_NE(TypeBytes(e.type), 0u) << "tag " << e.tag;
    // Strictly less, so a tag that appears twice fails as well as one out of order.
    if (!out.empty()) { EXPECT_LT(out.back().tag, e.tag) << "tags out of order"; }
    // Computed in 64 bits: a damaged count near 2^32 times 8 would wrap in 32 bits and could pass
    // as a small value.
    const uint64_t size = uint64_t(TypeBytes(e.type)) * e.count;
    if (size > 4) {
      EXPECT_EQ(e.field % 2, 0u) << "tag " << e.tag << " value at odd offset";
      EXPECT_LE(e.field + size, file.size()) << "tag " << e.tag;
    }
    // Entries that failed a check are kept, since EXPECT does not stop, and the caller still sees
    // the complete directory.
    out.push_back(e);
  }
  *next = Get32(file, at + 2 + 12u * n);
  return out;
}

// Checks the file header, then reads the first directory and the EXIF directory it points to, if
// there is one.
Parsed Parse(const Bytes& file) {
  Parsed p;
  EXPECT_GE(file.size(), 8u);
  // The check is repeated as a plain return because EXPECT goes on after a failure, and ASSERT
  // cannot be used in a function that returns a value.
  if (file.size() < 8) return p;
  EXPECT_EQ(file[0], 'I');
  EXPECT_EQ(file[1], 'I');
  EXPECT_EQ(Get16(file, 2), 42);
  uint32_t next = 0;
  p.ifd0 = ParseIfd(file, Get32(file, 4), &next);
  // The files hold one image, so no further directory may be chained to the first.
  EXPECT_EQ(next, 0u);
  for (const auto& e : p.ifd0)
    if (e.tag == 34665) {
      // The EXIF pointer is a single 4-byte number, so the entry itself holds the offset.
      p.exifOffset = e.field;
      p.exif = ParseIfd(file, e.field, &next);
      EXPECT_EQ(next, 0u);
    }
  return p;
}

// The pointer refers into the vector passed in and is valid only while that vector lives
// unchanged. A null result means that the tag is absent, and several tests check for exactly that.
const RawEntry* Find(const std::vector<RawEntry>& entries, uint16_t tag) {
  for (const auto& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

// Returns the raw bytes of a value from wherever the format puts them. One 16-bit BitsPerSample
// takes 2 bytes and comes from the entry; three take 6 bytes and come from the offset in field.
Bytes Value(const Bytes& file, const RawEntry& e) {
  const size_t size = size_t(TypeBytes(e.type)) * e.count;
  const size_t from = size <= 4 ? e.at + 8 : e.field;
  return Bytes(file.begin() + long(from), file.begin() + long(from + size));
}

// Only the last byte is dropped, so a zero inside the text would survive and make the comparison
// fail. An entry with count 3 and the bytes 'P', '1', 0 gives "P1".
std::string Text(const Bytes& file, const RawEntry& e) {
  Bytes v = Value(file, e);
  EXPECT_FALSE(v.empty());
  EXPECT_EQ(v.back(), 0) << "ASCII without its terminating zero, tag " << e.tag;
  return std::string(v.begin(), v.end() - (v.empty() ? 0 : 1));
}

// Keeps the order of the file, so comparing with a list checks the order of the tags as well as
// which ones are there.
std::vector<uint16_t> Tags(const std::vector<RawEntry>& entries) {
  std::vector<uint16_t> tags;
  for (const auto& e : entries) tags.push_back(e.tag);
  return tags;
}

// ---------------------------------------------------------------------------
// Independent tools.

using testsupport::Quote;
using testsupport::RunTool;
using testsupport::ToolRun;

// Reads exiftool's -args output, where a line has the form -Group:Tag=value, into a map from
// "Group:Tag" to the value. Values of a repeated key are joined with line breaks.
std::map<std::string, std::string> ArgsMap(const std::string& text) {
  std::map<std::string, std::string> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 2 || line[0] != '-') continue;
    // The first '=' ends the key, so the value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // In C++17 the right side of += is evaluated first, so count looks at the map before
    // operator[] inserts the key. The first value therefore gets no line break in front, and each
    // later one does.
    m[line.substr(1, eq - 1)] += (m.count(line.substr(1, eq - 1)) ? "\n" : "") + line.substr(eq + 1);
  }
  return m;
}

// What the tools made of a file.
struct ToolView {
  std::map<std::string, std::string> exif;  // exiftool "Group:Tag" -> value (numbers as numbers)
  std::map<uint16_t, std::string> dump;     // tiffdump tag -> "TYPE count<values>"
  std::string tiffinfo;
};

// exiftool's strict validation reports two things this format does on
// purpose: XResolution and YResolution share one value, and so do the EXIF
// dates (the one date area); and it does not know the camera's maker note.
bool AllowedExiftoolWarning(const std::string& w) {
  // Whole texts are compared, so the same kind of overlap between two other tags is still an
  // error.
  return w == "Value for IFD0 tag 0x011b YResolution overlaps tag 0x011a XResolution" ||
         w == "Value for ExifIFD tag 0x9004 CreateDate overlaps tag 0x9003 DateTimeOriginal" ||
         w == "[minor] Unrecognized MakerNotes";
}

// Runs tiffinfo, tiffdump and exiftool on a file; each must read it without
// a warning.
void CheckWithTiffTools(const fs::path& file, const fs::path& scratch, ToolView* view) {
  REQUIRE_TOOL("tiffinfo", "libtiff-tools");
  REQUIRE_TOOL("tiffdump", "libtiff-tools");
  REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");

  // With -D tiffinfo also reads the image data, so a strip that libtiff cannot read is reported
  // here and not only a bad directory.
  ToolRun info = RunTool("tiffinfo -D " + Quote(file), scratch);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "") << "tiffinfo complained about " << file;
  view->tiffinfo = info.out;

  ToolRun dump = RunTool("tiffdump " + Quote(file), scratch);
  EXPECT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.err, "") << "tiffdump complained about " << file;
  // Entry lines read "Name (tag) TYPE (type) count<values>".
  std::istringstream lines(dump.out);
  std::string l;
  while (std::getline(lines, l)) {
    // From "ImageWidth (256) LONG (4) 1<100>" the first pair of brackets gives the tag 256; the
    // type lies between it and the second pair, and the rest follows. The stored text is "LONG
    // 1<100>".
    const size_t open = l.find(" ("), close = l.find(") ", open);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string tag = l.substr(open + 2, close - open - 2);
    const size_t typeEnd = l.find(" (", close + 2), rest = l.find(") ", typeEnd);
    // Other lines can have brackets too, for example around a hexadecimal offset. Requiring digits
    // only skips them, and it keeps std::stoi from throwing on text that is no number.
    if (tag.empty() || tag.find_first_not_of("0123456789") != std::string::npos || typeEnd == std::string::npos ||
        rest == std::string::npos)
      continue;
    view->dump[uint16_t(std::stoi(tag))] = l.substr(close + 2, typeEnd - close - 2) + " " + l.substr(rest + 2);
  }

  // -a keeps tags that occur more than once, -G1 puts the exact directory in front, such as IFD0
  // or ExifIFD, and -n leaves values as numbers. The keys used by the tests depend on -G1.
  ToolRun all = RunTool("exiftool -args -a -G1 -n " + Quote(file), scratch);
  EXPECT_EQ(all.status, 0) << all.err;
  view->exif = ArgsMap(all.out);
  // A second run, since -validate produces warnings where the first run asks for values. The
  // status only tells that exiftool ran through; the findings come in the output as Warning and
  // Error tags.
  ToolRun validate = RunTool("exiftool -args -a -G1 -validate -warning -error " + Quote(file), scratch);
  EXPECT_EQ(validate.status, 0) << validate.err;
  for (const auto& [key, value] : ArgsMap(validate.out)) {
    if (key != "ExifTool:Warning" && key != "ExifTool:Error") continue;
    // ArgsMap joined repeated warnings with line breaks, so they are taken apart again and each
    // one is judged alone. One allowed warning cannot hide another.
    std::istringstream ws(value);
    std::string w;
    while (std::getline(ws, w)) EXPECT_TRUE(AllowedExiftoolWarning(w)) << "exiftool: " << key << ": " << w;
  }
  EXPECT_EQ(validate.err, "");
}

// Reads a 16-bit PGM/PPM written by dcraw_emu: width, height, channels and
// samples in the machine's order.
bool ReadPnm16(const fs::path& path, uint32_t* w, uint32_t* h, int* channels, std::vector<uint16_t>* samples) {
  // The header has four fields separated by white space: the kind, the width, the height and the
  // largest sample value. Results are stored only after the header has been accepted.
  Bytes b = ReadAll(path);
  size_t pos = 0;
  std::vector<std::string> fields;
  while (fields.size() < 4 && pos < b.size()) {
    while (pos < b.size() && std::isspace(b[pos])) ++pos;
    size_t start = pos;
    while (pos < b.size() && !std::isspace(b[pos])) ++pos;
    fields.emplace_back(b.begin() + long(start), b.begin() + long(pos));
  }
  // Exactly one white-space byte ends the header. Skipping more would be wrong, because the first
  // sample may itself start with a byte such as 0x0A or 0x20.
  ++pos;
  // A largest value of 65535 is what makes the samples two bytes wide; with another maximum the
  // loop below would misread them.
  if (fields.size() != 4 || fields[3] != "65535") return false;
  *channels = fields[0] == "P6" ? 3 : 1;
  *w = uint32_t(std::stoul(fields[1]));
  *h = uint32_t(std::stoul(fields[2]));
  const size_t n = size_t(*w) * *h * size_t(*channels);
  // Checked before anything is read, so a file that was cut short is refused and not read past its
  // end.
  if (b.size() < pos + 2 * n) return false;
  samples->resize(n);
  // PNM stores the high byte first, unlike the TIFF files under test: 0x12 0x34 is 0x1234.
  for (size_t i = 0; i < n; ++i) (*samples)[i] = uint16_t(b[pos + 2 * i] << 8 | b[pos + 2 * i + 1]);
  return true;
}

// LibRaw must take a DNG as one, with its size, colours and DNG colour data,
// and give back the raw samples as written (no scaling, no white balance, no
// colour conversion: the nearest LibRaw comes to document mode for linear raw).
void CheckWithLibRaw(const fs::path& file, const fs::path& scratch, const TIFFImageInfo& info, const Bytes& pixels) {
  REQUIRE_TOOL("raw-identify", "libraw-bin");
  REQUIRE_TOOL("dcraw_emu", "libraw-bin");
  ToolRun id = RunTool("raw-identify -v " + Quote(file), scratch);
  EXPECT_EQ(id.status, 0) << id.out << id.err;
  EXPECT_NE(id.out.find("DNG Version: 1.1.0.0"), std::string::npos) << id.out;
  // raw-identify prints the name between '=' signs. Searching for them too makes the match exact,
  // so a longer name with the same beginning does not pass.
  EXPECT_NE(id.out.find("UniqueCameraModel: =" + std::string(info.uniqueCameraModel) + "="), std::string::npos);
  const size_t size = id.out.find("Full size:");
  // Must stop the function here, because the next check computes positions from this one.
  ASSERT_NE(size, std::string::npos) << id.out;
  // "Full size:" has 10 characters. After them the padding spaces are skipped and the rest of the
  // line is taken, for example "37 x 23".
  EXPECT_EQ(id.out.substr(id.out.find_first_not_of(' ', size + 10), id.out.find('\n', size) - id.out.find_first_not_of(' ', size + 10)),
            std::to_string(info.width) + " x " + std::to_string(info.height));
  EXPECT_NE(id.out.find("Raw colors: " + std::to_string(info.samplesPerPixel)), std::string::npos) << id.out;
  // Only the colour cases are checked for this; in the field table they carry illuminant 17, which
  // LibRaw names Illuminant A.
  if (info.samplesPerPixel == 3) { EXPECT_NE(id.out.find("DNG Illuminant 1: Illuminant A"), std::string::npos); }
  if (info.exposureDenominator && info.exif) {
    EXPECT_NE(id.out.find("Shutter: 1/" + std::to_string(info.exposureDenominator) + ".0"), std::string::npos); }
  if (info.exif) { EXPECT_NE(id.out.find("ISO speed: " + std::to_string(info.iso)), std::string::npos); }

  const fs::path out = scratch / "libraw.pnm";
  // -t 0 switches off the turning by the orientation tag; with orientation 6 the picture would
  // otherwise come back as 23 x 37 and not as 37 x 23. Black level 0 and white level 65535 leave
  // nothing to stretch, so 8-bit samples keep their small numbers too.
  ToolRun dc = RunTool("dcraw_emu -t 0 -o 0 -4 -r 1 1 1 1 -M -k 0 -S 65535 -Z " + Quote(out) + " " + Quote(file), scratch);
  ASSERT_EQ(dc.status, 0) << dc.out << dc.err;
  uint32_t w = 0, h = 0;
  int channels = 0;
  std::vector<uint16_t> samples;
  ASSERT_TRUE(ReadPnm16(out, &w, &h, &channels, &samples));
  // Removed at once, so that a later run that writes nothing cannot be judged by this result.
  fs::remove(out);
  EXPECT_EQ(w, info.width);
  EXPECT_EQ(h, info.height);
  EXPECT_EQ(channels, info.samplesPerPixel);
  // Differences are counted and reported once; one check for each sample would flood the log when
  // a file is wrong.
  size_t differ = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    // The pixels handed to the writer are little-endian for 16 bits. An 8-bit sample is compared
    // as it is: 200 must come back as 200, not spread over the 16-bit range.
    const uint16_t written = info.bitsPerSample == 16 ? uint16_t(pixels[2 * i] | pixels[2 * i + 1] << 8) : pixels[i];
    differ += samples[i] != written;
  }
  EXPECT_EQ(differ, 0u) << "of " << samples.size() << " samples differ in LibRaw's reading";
}

// ---------------------------------------------------------------------------
// A file system that fails on purpose.

class FaultyIO : public TIFFFileIO {
 public:
  // The default is a limit that no test reaches, so an unchanged FaultyIO behaves like the real
  // one and just records.
  uint64_t failAfter = UINT64_MAX;  // bytes that are written before the failure
  int writeErrno = ENOSPC;
  // Zero lets the call through to the real implementation; another value makes that call fail with
  // it as errno.
  int createErrno = 0, syncErrno = 0, closeErrno = 0, renameErrno = 0;
  // Bytes that really went out, summed over all files written through this object.
  uint64_t written = 0;
  // The size of each request as the writer made it, recorded before a failure or a shortened write
  // is decided.
  std::vector<size_t> writeSizes;

  int Create(const std::string& path) override {
    // Follows the convention of the system calls: errno carries the reason and -1 the failure. The
    // comma expression sets the first and returns the second.
    if (createErrno) return errno = createErrno, -1;
    return TIFFFileIO::Create(path);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    writeSizes.push_back(size);
    // With failAfter = 100 and a header of 196 bytes, the first call stores 100 bytes and returns
    // 100. The writer has to come back for the remaining 96, and only that second call fails.
    if (written >= failAfter) return errno = writeErrno, -1;
    // A disk that fills up writes what still fits, then fails.
    const size_t n = size_t(std::min<uint64_t>(size, failAfter - written));
    ssize_t r = TIFFFileIO::Write(fd, data, n);
    if (r > 0) written += uint64_t(r);
    return r;
  }
  int Sync(int fd) override { return syncErrno ? (errno = syncErrno, -1) : TIFFFileIO::Sync(fd); }
  int Close(int fd) override {
    // The descriptor is really closed even when a failure is to be reported, so the tests leak
    // none. errno is set afterwards, so the real close cannot overwrite it.
    int r = TIFFFileIO::Close(fd);
    return closeErrno ? (errno = closeErrno, -1) : r;
  }
  int Rename(const std::string& from, const std::string& to) override {
    // Noted before the outcome is decided, so attempts that fail are listed too. Only the name
    // without its folder is kept.
    renames.push_back(fs::path(to).filename().string());
    return renameErrno ? (errno = renameErrno, -1) : TIFFFileIO::Rename(from, to);
  }
  // A file system without RENAME_NOREPLACE answers this errno.
  int noReplaceErrno = 0, folderSyncErrno = 0;
  // RenameNoReplace adds nothing to this list, so an empty list proves that no plain rename took
  // place.
  std::vector<std::string> renames;
  int RenameNoReplace(const std::string& from, const std::string& to) override {
    if (noReplaceErrno) return errno = noReplaceErrno, -1;
    return TIFFFileIO::RenameNoReplace(from, to);
  }
  int SyncFolder(const std::string& folder) override {
    return folderSyncErrno ? (errno = folderSyncErrno, -1) : TIFFFileIO::SyncFolder(folder);
  }
};

// The plain image from which the tests start: one 8-bit sample, 0 as black, 300 pixels per inch.
// All other fields keep the defaults of TIFFImageInfo, so no optional field is asked for here.
TIFFImageInfo Grey8(uint32_t w, uint32_t h) {
  TIFFImageInfo i;
  i.width = w;
  i.height = h;
  i.bitsPerSample = 8;
  i.samplesPerPixel = 1;
  i.photometric = 1;
  i.xResolution = 300;
  i.resolutionUnit = 2;
  return i;
}

// The number of bytes of the uncompressed image, in size_t to avoid a 32-bit overflow. Three
// 16-bit samples on 37 x 23 pixels give 2 * 3 * 37 * 23 = 5106. The division is right for whole
// bytes per sample only.
size_t StripSize(const TIFFImageInfo& i) { return size_t(i.bitsPerSample / 8) * size_t(i.samplesPerPixel) * i.width * i.height; }

// Writes a whole image in pieces of `piece` bytes.
bool WriteImage(TIFFFile& f, const TIFFImageInfo& info, const Bytes& pixels, size_t piece) {
  // Each step stops at the first failure, and the caller can then ask f.Error() for the reason.
  if (!f.Open(info)) return false;
  // The last piece may be shorter: 6000000 bytes in pieces of 3145728 give one full piece and one
  // of 2854272. piece must be greater than zero or the loop would not end.
  for (size_t at = 0; at < pixels.size(); at += piece)
    if (!f.Write(std::min(piece, pixels.size() - at), pixels.data() + at)) return false;
  // The image appears under its own name only through Close, so its result decides as much as
  // those of the writes.
  return f.Close();
}

// These have more decimals than the file keeps. An element is stored in millionths and cut toward
// zero, so 0.05632396 reads back as 0.056323 and -0.02909086 as -0.02909.
const double kMatrix1[9] = {2.6424003, -1.69872426, 0.05632396, -0.67864439, 1.61305119,
                            0.0655932, 0.01284711, -0.02909086, 1.01624374};
const double kMatrix2[9] = {2.63392709, -1.40353546, -0.23039163, -0.39232448, 1.32167892,
                            0.07064556, 0.02304837, 0.14210851, 0.83484312};

class TIFFFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so each gets its own folder and may
  // compare the complete list of names in it.
  testsupport::TempDir dir_{"tifffile"};
  fs::path At(const std::string& name) const { return dir_.Path() / name; }
};

// ---------------------------------------------------------------------------
// The layout, byte for byte.

// A grey 8-bit image of 100 x 50 pixels without any option: 14 entries,
// BitsPerSample in the entry, the unused bits-per-sample area at 182, the
// resolution at 188 and the strip at 196.
TEST_F(TIFFFileTest, SmallGreyImageIsByteExact) {
  // clang-format off
  const Bytes expected = {
    'I', 'I', 42, 0, 8, 0, 0, 0,
    14, 0,
    0xFE, 0x00, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,           // 254 NewSubfileType LONG 1: 0
    0x00, 0x01, 4, 0, 1, 0, 0, 0, 100, 0, 0, 0,         // 256 ImageWidth 100
    0x01, 0x01, 4, 0, 1, 0, 0, 0, 50, 0, 0, 0,          // 257 ImageLength 50
    0x02, 0x01, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,           // 258 BitsPerSample SHORT 1: 8
    0x03, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,           // 259 Compression none
    0x06, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,           // 262 Photometric black is zero
    0x11, 0x01, 4, 0, 1, 0, 0, 0, 196, 0, 0, 0,         // 273 StripOffsets 196
    0x15, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,           // 277 SamplesPerPixel 1
    0x16, 0x01, 4, 0, 1, 0, 0, 0, 50, 0, 0, 0,          // 278 RowsPerStrip 50
    0x17, 0x01, 4, 0, 1, 0, 0, 0, 0x88, 0x13, 0, 0,     // 279 StripByteCounts 5000
    0x1A, 0x01, 5, 0, 1, 0, 0, 0, 188, 0, 0, 0,         // 282 XResolution at 188
    0x1B, 0x01, 5, 0, 1, 0, 0, 0, 188, 0, 0, 0,         // 283 YResolution at 188
    0x1C, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,           // 284 PlanarConfiguration 1
    0x28, 0x01, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,           // 296 ResolutionUnit inch
    0, 0, 0, 0,                                         // no next directory
    8, 0, 8, 0, 8, 0,                                   // 182: bits per sample
    0xC0, 0xC6, 0x2D, 0x00, 0x10, 0x27, 0x00, 0x00,     // 188: 3000000 / 10000
  };
  // clang-format on
  ASSERT_EQ(expected.size(), 196u);
  const TIFFImageInfo info = Grey8(100, 50);
  const Bytes pixels = Pattern(5000, 1);
  TIFFFile f(At("grey.tif").string());
  // Fifty writes of 100 bytes; the way the pixels are divided must not show in the file.
  ASSERT_TRUE(WriteImage(f, info, pixels, 100));  // one row per write
  EXPECT_EQ(f.StripOffset(), 196u);
  EXPECT_EQ(f.StripByteCount(), 5000u);

  Bytes file = ReadAll(At("grey.tif"));
  Bytes want = expected;
  want.insert(want.end(), pixels.begin(), pixels.end());
  // Compares the whole file, so a wrong offset, a padding byte too many or a lost row all fail
  // here.
  EXPECT_EQ(file, want);

  ToolView tools;
  // The byte table above could hold a misunderstanding of the format; the outside tools check it
  // independently.
  CheckWithTiffTools(At("grey.tif"), dir_.Path(), &tools);
  EXPECT_EQ(tools.exif["IFD0:ImageWidth"], "100");
  EXPECT_EQ(tools.exif["IFD0:XResolution"], "300");
  EXPECT_EQ(tools.exif["IFD0:YResolution"], "300");
  EXPECT_EQ(tools.dump[279], "LONG 1<5000>");
  // The temporary file of the write must be gone once Close has succeeded.
  EXPECT_EQ(FolderNames(dir_.Path()), std::vector<std::string>{"grey.tif"});
}

// ---------------------------------------------------------------------------
// The field table: sample layouts and every optional field, each file read by
// this test's reader and by the tools, and the pixels read back.

struct FieldCase {
  // Serves as the file name and also as the GoogleTest parameter name, so only letters, digits and
  // underscores can be used, and each name once.
  const char* name;
  int16_t bits, samples;
  // Called after bits, samples and photometric have been set, so a case can override them.
  std::function<void(TIFFImageInfo&)> set;
  // GoogleTest finds this by argument-dependent lookup. Without it a failure would print the raw
  // bytes of the struct.
  friend void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }
};

const uint8_t* MakerNote512() {
  // TIFFImageInfo is given a bare pointer, so the block is static and lives until the program
  // ends.
  static const Bytes note = [] {
    Bytes b = Pattern(512, 7);
    b[0] = 'H';  // like the camera's header sector
    return b;
  }();
  return note.data();
}

// A colour profile with a valid ICC header and one text tag (copyright).
Bytes IccProfile(uint32_t size) {
  // The size must be at least 156, because the text of the tag is copied to bytes 144 to 155.
  Bytes b(size, 0);
  auto be32 = [&](size_t at, uint32_t v) {
    // ICC numbers have the high byte first, whatever the byte order of the TIFF file: 601 is
    // written as 00 00 02 59.
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
  };
  be32(0, size);
  std::memcpy(b.data() + 8, "\x02\x10\x00\x00mntrRGB XYZ ", 16);
  std::memcpy(b.data() + 36, "acsp", 4);
  // The tag table follows the 128-byte header: 4 bytes for the count and 12 for the one entry. Its
  // data therefore starts at 128 + 4 + 12 = 144.
  be32(128, 1);  // one tag: 'cprt' at 144, 16 bytes
  std::memcpy(b.data() + 132, "cprt", 4);
  be32(136, 144);
  be32(140, 16);
  // Twelve of the tag's 16 bytes; the remaining four stay zero and end the text.
  std::memcpy(b.data() + 144, "text\0\0\0\0Test", 12);
  // Fills the part behind the tag with changing values, so that a shifted or shortened copy of the
  // profile is noticed.
  for (uint32_t i = 160; i < size; ++i) b[i] = uint8_t(i);
  return b;
}

void Retrieval(TIFFImageInfo& i) {  // the fields the retrieval fills in
  i.orientation = 6;
  i.exif = true;
  // Stands for 1/30 s. The test expects an exposure time of 0.0333 and, as log2(30), a shutter
  // speed of 4.906890.
  i.exposureDenominator = 30;
  i.iso = 200;
  i.make = "Quorvel";
  i.model = "Maple";
  i.software = "Pelorin Version 1.0.0";
  i.date = "2026:12:15 21:04:05";
  i.makerNote = MakerNote512();
  i.makerNoteLength = 512;
  i.makerNoteSafety = 1;
  i.userComment = "Church interior, north aisle";
  // Two notes joined by a carriage return; the file must hold that character unchanged although
  // exiftool prints it as a dot.
  i.description = "Camera notes\rUser notes";
}

void Dng(TIFFImageInfo& i) {
  // Comes first, because the lines after it add to and replace what it sets.
  Retrieval(i);
  i.dng = true;
  // Replaces the value 1 or 2 that the field test chose from the number of samples.
  i.photometric = tifftag::kPhotometricLinearRaw;
  i.uniqueCameraModel = "Quorvel Maple";
  i.cameraSerialNumber = "4711";
  i.illuminant1 = 17;
  i.illuminant2 = 22;
  std::memcpy(i.colorMatrix1, kMatrix1, sizeof kMatrix1);
  std::memcpy(i.colorMatrix2, kMatrix2, sizeof kMatrix2);
  // 1.25, 1 and 0.5 are exact in binary and as scaled fractions, so the read-back texts can be
  // compared without a tolerance.
  i.analogBalance[0] = 1.25f;
  i.analogBalance[1] = 1.0f;
  i.analogBalance[2] = 0.5f;
  for (float& v : i.asShotNeutral) v = 1.0f;
}

const FieldCase kFieldCases[] = {
    {"grey8", 8, 1, [](TIFFImageInfo&) {}},
    {"grey16", 16, 1, [](TIFFImageInfo&) {}},
    {"rgb8", 8, 3, [](TIFFImageInfo& i) { i.orientation = 1; }},
    {"rgb16_profile", 16, 3,
     [](TIFFImageInfo& i) {
       // Static because the case keeps only a pointer, and the image is written after this
       // function has returned.
       static const Bytes profile = IccProfile(601);  // odd length: padded
       i.profile = profile.data();
       i.profileLength = 601;
       i.orientation = 8;
       i.resolutionUnit = 3;
       i.xResolution = 118.11;
     }},
    {"rgb16_retrieval", 16, 3, Retrieval},
    {"grey8_exif_no_exposure", 8, 1,
     [](TIFFImageInfo& i) {
       i.exif = true;
       i.iso = 50;
       i.orientation = 3;
     }},
    {"dng_rgb16", 16, 3, Dng},
    {"dng_grey16", 16, 1,
     [](TIFFImageInfo& i) {
       Dng(i);
       i.illuminant2 = 0;  // one matrix only
     }},
    {"dng_rgb8", 8, 3, Dng},
};

class FieldTableTest : public TIFFFileTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldTableTest, FieldsAndPixelsReadBackEverywhere) {
  const FieldCase& c = GetParam();
  // A grey 8-bit image has 37 * 23 = 851 bytes, so even the total is odd.
  TIFFImageInfo info = Grey8(37, 23);  // odd sizes: rows of odd length
  info.bitsPerSample = c.bits;
  info.samplesPerPixel = c.samples;
  info.photometric = c.samples == 3 ? 2 : 1;
  // Has to come after the lines above, since the DNG cases replace the photometric value set
  // there.
  c.set(info);
  // Sized only after the case has been applied, so that the buffer matches the final description.
  const Bytes pixels = Pattern(StripSize(info), 11);
  const fs::path path = At(std::string(c.name) + (info.dng ? ".dng" : ".tif"));
  TIFFFile f(path.string());
  // Pieces of 111 bytes: one row of 8-bit RGB, half a row of 16-bit RGB, three rows of 8-bit grey.
  // Writes thus need not match rows, and 851 bytes end with a short piece of 74.
  ASSERT_TRUE(WriteImage(f, info, pixels, 3 * 37)) << TIFFFileErrorText(f.Error());

  const Bytes file = ReadAll(path);
  const Parsed p = Parse(file);
  const RawEntry* strip = Find(p.ifd0, 273);
  ASSERT_NE(strip, nullptr);
  // Also holds with the 601-byte profile, whose odd length needs a padding byte before what
  // follows.
  EXPECT_EQ(strip->field % 2, 0u);
  // The strip ends the file; nothing may be appended after the pixels.
  EXPECT_EQ(strip->field + pixels.size(), file.size());
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), file.begin() + strip->field));
  EXPECT_EQ(Find(p.ifd0, 279)->field, pixels.size());
  EXPECT_EQ(Find(p.ifd0, 278)->field, info.height);
  // Every value area lies between the directories and the strip.
  for (const auto* dir : {&p.ifd0, &p.exif})
    for (const auto& e : *dir)
      if (TypeBytes(e.type) * uint64_t(e.count) > 4 && e.tag != 273) {
        // The first 8 bytes, the entry count, 12 bytes for each entry and the next-directory
        // offset come first. With 14 entries this is 182, and no value may start below it.
        EXPECT_GE(e.field, 8u + 2 + 12 * p.ifd0.size() + 4) << e.tag;
        EXPECT_LE(e.field + TypeBytes(e.type) * e.count, strip->field) << e.tag;
      }

  const RawEntry* bits = Find(p.ifd0, 258);
  ASSERT_NE(bits, nullptr);
  // The format wants one BitsPerSample number for each sample, so RGB has three and no longer fits
  // in the entry.
  EXPECT_EQ(bits->count, uint32_t(c.samples));
  const Bytes bitsValue = Value(file, *bits);
  for (int s = 0; s < c.samples; ++s) EXPECT_EQ(Get16(bitsValue, 2 * size_t(s)), c.bits);
  // The optional tags must be present exactly when they were asked for: a missing one fails, and
  // so does one that is not wanted.
  EXPECT_EQ(Find(p.ifd0, 274) != nullptr, info.orientation != 0);
  EXPECT_EQ(Find(p.ifd0, 34665) != nullptr, info.exif);
  EXPECT_EQ(Find(p.ifd0, 50706) != nullptr, info.dng);

  ToolView tools;
  CheckWithTiffTools(path, dir_.Path(), &tools);
  // Looking up an absent tag with [] gives an empty string, so a missing field fails its
  // comparison without stopping the test.
  auto& x = tools.exif;
  EXPECT_EQ(x["IFD0:ImageWidth"], "37");
  EXPECT_EQ(x["IFD0:ImageHeight"], "23");
  EXPECT_EQ(x["IFD0:BitsPerSample"], c.samples == 3 ? std::to_string(c.bits) + " " + std::to_string(c.bits) + " " +
                                                           std::to_string(c.bits)
                                                     : std::to_string(c.bits));
  EXPECT_EQ(x["IFD0:SamplesPerPixel"], std::to_string(c.samples));
  EXPECT_EQ(x["IFD0:PhotometricInterpretation"], std::to_string(info.photometric));
  EXPECT_EQ(x["IFD0:ResolutionUnit"], std::to_string(info.resolutionUnit));
  EXPECT_EQ(x["IFD0:XResolution"], info.xResolution == 300 ? "300" : "118.11");
  EXPECT_EQ(x["IFD0:YResolution"], x["IFD0:XResolution"]);
  // With orientation 0 the tag must be absent, which the lookup shows as an empty text.
  EXPECT_EQ(x["IFD0:Orientation"], info.orientation ? std::to_string(info.orientation) : "");
  EXPECT_NE(tools.tiffinfo.find("Image Width: 37 Image Length: 23"), std::string::npos) << tools.tiffinfo;
  EXPECT_NE(tools.tiffinfo.find("Samples/Pixel: " + std::to_string(c.samples)), std::string::npos);
  EXPECT_EQ(tools.dump[279], "LONG 1<" + std::to_string(pixels.size()) + ">");
  if (info.profile) {
    // The 14 characters cover the type, the count and the opening bracket; the profile's bytes are
    // compared on the next line.
    EXPECT_EQ(tools.dump[34675].substr(0, 14), "UNDEFINED 601<");
    // The count is 601, without the padding byte, so the profile comes back in its exact length.
    EXPECT_EQ(Value(file, *Find(p.ifd0, 34675)), Bytes(info.profile, info.profile + 601));
  }
  if (info.description) {  // exiftool shows the CR as "."
    EXPECT_EQ(Text(file, *Find(p.ifd0, 270)), info.description);
    EXPECT_EQ(x["IFD0:ImageDescription"], "Camera notes.User notes");
  }
  if (info.exif) {
    EXPECT_EQ(x["ExifIFD:ISO"], std::to_string(info.iso));
    EXPECT_EQ(x["ExifIFD:ExifVersion"], "0220");
    EXPECT_EQ(x["ExifIFD:FlashpixVersion"], "0100");
    EXPECT_EQ(x["ExifIFD:ColorSpace"], "65535");
    EXPECT_EQ(x["ExifIFD:SensingMethod"], "7");
  }
  if (info.exposureDenominator) {
    EXPECT_EQ(x["ExifIFD:ExposureTime"], "0.03333333333");
    // The stored value is the base-2 logarithm of the denominator: log2(30) = 4.906890 after
    // cutting to six decimals.
    EXPECT_NE(tools.tiffinfo.find("ShutterSpeedValue: 4.906890"), std::string::npos) << tools.tiffinfo;
  }
  if (info.date) {
    EXPECT_EQ(x["IFD0:ModifyDate"], info.date);
    EXPECT_EQ(x["ExifIFD:DateTimeOriginal"], info.date);
    EXPECT_EQ(x["ExifIFD:CreateDate"], info.date);
  }
  if (info.make) {
    EXPECT_EQ(x["IFD0:Make"], info.make);
    EXPECT_EQ(x["IFD0:Model"], info.model);
    EXPECT_EQ(x["IFD0:Software"], info.software);
    EXPECT_EQ(x["ExifIFD:UserComment"], info.userComment);
  }
  if (info.makerNote) {
    // -b gives the note as raw bytes. They are compared through iterators, so zeros inside the
    // block do not end the comparison early.
    ToolRun note = RunTool("exiftool -b -ExifIFD:MakerNoteUnknown " + Quote(path), dir_.Path());
    EXPECT_EQ(Bytes(note.out.begin(), note.out.end()), Bytes(info.makerNote, info.makerNote + 512));
  }
  if (info.dng) {
    EXPECT_EQ(x["IFD0:DNGVersion"], "1 1 0 0");
    EXPECT_EQ(x["IFD0:DNGBackwardVersion"], "1 0 0 0");
    EXPECT_EQ(x["IFD0:UniqueCameraModel"], "Quorvel Maple");
    EXPECT_EQ(x["IFD0:CameraSerialNumber"], "4711");
    EXPECT_EQ(x["IFD0:MakerNoteSafety"], "1");
    EXPECT_EQ(x["IFD0:CalibrationIlluminant1"], "17");
    // The matrix has three numbers for each sample, so a grey DNG holds just the first three of
    // kMatrix1.
    const std::string m1 = c.samples == 3 ? "2.6424 -1.698724 0.056323 -0.678644 1.613051 0.065593 0.012847 -0.02909 1.016243"
                                          : "2.6424 -1.698724 0.056323";
    EXPECT_EQ(x["IFD0:ColorMatrix1"], m1);
    // One value for each sample, so grey keeps only the first of the three set in the case.
    EXPECT_EQ(x["IFD0:AnalogBalance"], c.samples == 3 ? "1.25 1 0.5" : "1.25");
    EXPECT_EQ(x["IFD0:AsShotNeutral"], c.samples == 3 ? "1 1 1" : "1");
    if (info.illuminant2) {
      EXPECT_EQ(x["IFD0:CalibrationIlluminant2"], "22");
      // The first 19 characters are the first two numbers with their spaces, enough to tell the
      // second matrix from the first.
      EXPECT_EQ(x["IFD0:ColorMatrix2"].substr(0, 19), "2.633927 -1.403535 ");
    } else {
      // count is used here because [] would insert the key and could not tell an absent tag from
      // an empty one.
      EXPECT_EQ(x.count("IFD0:ColorMatrix2") + x.count("IFD0:CalibrationIlluminant2"), 0u);
    }
    // Only DNG files go through LibRaw, which reads raw files and has no use for the ordinary TIFF
    // cases.
    CheckWithLibRaw(path, dir_.Path(), info, pixels);
  }
}

// Turns the case name into the test name, so a single case can be picked with a filter, for
// example Cases/FieldTableTest.FieldsAndPixelsReadBackEverywhere/dng_rgb8.
INSTANTIATE_TEST_SUITE_P(Cases, FieldTableTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Details of the layout.

TEST_F(TIFFFileTest, LayoutDetails) {
  // A tiny image whose texts are chosen by length, to pin down where areas start and when a
  // padding byte is added.
  TIFFImageInfo info = Grey8(4, 3);
  info.bitsPerSample = 16;
  info.samplesPerPixel = 3;
  info.photometric = 2;
  info.yResolution = 72;  // ignored: the X resolution serves both axes
  info.exif = true;
  info.exposureDenominator = 60;
  info.make = "Quorvel";    // 7 characters: an 8-byte area
  info.model = "Maple XL";  // 8 characters: count 9, a 10-byte area
  info.software = "P1";     // 3 bytes with its zero: held in the entry
  info.date = "2026:01:02 03:04:05";
  info.userComment = "";  // empty: no UserComment
  const Bytes pixels = Pattern(StripSize(info), 5);
  const fs::path path = At("layout.tif");
  TIFFFile f(path.string());
  ASSERT_TRUE(WriteImage(f, info, pixels, pixels.size()));
  const Bytes file = ReadAll(path);
  const Parsed p = Parse(file);

  const RawEntry* bits = Find(p.ifd0, 258);
  EXPECT_EQ(bits->count, 3u);
  EXPECT_EQ(Value(file, *bits), (Bytes{16, 0, 16, 0, 16, 0}));
  EXPECT_EQ(Find(p.ifd0, 279)->field, 6u * 4 * 3);
  // Both entries point to one shared fraction; the tools confirm further down that the ignored 72
  // does not appear.
  EXPECT_EQ(Find(p.ifd0, 282)->field, Find(p.ifd0, 283)->field);
  EXPECT_EQ(Value(file, *Find(p.ifd0, 282)), (Bytes{0xC0, 0xC6, 0x2D, 0, 0x10, 0x27, 0, 0}));

  const RawEntry* make = Find(p.ifd0, 271);
  const RawEntry* model = Find(p.ifd0, 272);
  EXPECT_EQ(make->count, 8u);
  EXPECT_EQ(model->count, 9u);
  // Seven characters and the zero make 8 bytes, already even, so no padding stands between the two
  // texts.
  EXPECT_EQ(model->field, make->field + 8);  // model follows make directly ...
  const RawEntry* software = Find(p.ifd0, 305);
  EXPECT_EQ(software->count, 3u);
  EXPECT_EQ(Text(file, *software), "P1");
  EXPECT_EQ(Value(file, *software), (Bytes{'P', '1', 0}));
  // An inline value starts at the first byte of the field and the rest is zero: 'P', '1', 0, 0
  // reads as 0x3150.
  EXPECT_EQ(Get32(file, software->at + 8), uint32_t('P' | '1' << 8));
  EXPECT_EQ(Text(file, *model), "Maple XL");
  // ... and the area after the model starts 10 bytes on: the exposure time.
  const RawEntry* exposure = Find(p.exif, 33434);
  ASSERT_NE(exposure, nullptr);
  // Eight characters and the zero make 9 bytes; one more keeps the next offset even. The count
  // stays 9, because padding is not part of the value.
  EXPECT_EQ(exposure->field, model->field + 10);
  EXPECT_EQ(Get32(file, exposure->field), 1u);
  EXPECT_EQ(Get32(file, exposure->field + 4), 60u);
  const RawEntry* shutter = Find(p.exif, 37377);
  EXPECT_EQ(shutter->type, 10);
  // log2(60) = 5.906890, stored as 5906890 millionths.
  EXPECT_EQ(Get32(file, shutter->field), 5906890u);
  EXPECT_EQ(Get32(file, shutter->field + 4), 1000000u);

  const RawEntry* date = Find(p.ifd0, 306);
  EXPECT_EQ(date->count, 20u);
  // The three date entries share one area, so the text is stored once.
  EXPECT_EQ(Find(p.exif, 36867)->field, date->field);
  EXPECT_EQ(Find(p.exif, 36868)->field, date->field);
  EXPECT_EQ(Text(file, *date), "2026:01:02 03:04:05");
  EXPECT_EQ(Find(p.exif, 37510), nullptr);
  EXPECT_EQ(Find(p.exif, 37500), nullptr);  // no maker note: no entry
  // The complete list: an additional tag, a missing one or a wrong order fails here.
  EXPECT_EQ(Tags(p.exif), (std::vector<uint16_t>{33434, 34855, 36864, 36867, 36868, 37377, 40960, 40961, 41495}));
  // Four characters without a terminating zero fill the field exactly, so the version stands in
  // the entry.
  EXPECT_EQ(Get32(file, Find(p.exif, 36864)->at + 8), uint32_t('0' | '2' << 8 | '2' << 16 | '0' << 24));
  // The EXIF directory follows the first one directly, before any value area.
  EXPECT_EQ(p.exifOffset, 8u + 2 + 12 * p.ifd0.size() + 4);

  ToolView tools;
  CheckWithTiffTools(path, dir_.Path(), &tools);
  EXPECT_EQ(tools.exif["IFD0:Make"], "Quorvel");
  EXPECT_EQ(tools.exif["IFD0:Model"], "Maple XL");
  EXPECT_EQ(tools.exif["IFD0:Software"], "P1");
  EXPECT_EQ(tools.exif["ExifIFD:ExposureTime"], "0.01666666667");
  EXPECT_EQ(tools.exif["IFD0:YResolution"], "300");
}

// Texts of three characters or fewer stand in the entry, where TIFF readers
// look for them; a long description is cut to 255 characters.
TEST_F(TIFFFileTest, ShortTextsInlineAndLongDescriptionCut) {
  TIFFImageInfo info = Grey8(2, 2);
  info.dng = true;
  info.photometric = tifftag::kPhotometricLinearRaw;
  info.uniqueCameraModel = "Q1";
  info.cameraSerialNumber = "7";
  // A named variable, because info holds just the pointer and the text must live until the header
  // has been written.
  const std::string longText(300, 'd');
  info.description = longText.c_str();
  for (float& v : info.analogBalance) v = 1;
  for (float& v : info.asShotNeutral) v = 1;
  const fs::path path = At("short.dng");
  TIFFFile f(path.string());
  ASSERT_TRUE(WriteImage(f, info, Pattern(4, 1), 4));
  const Bytes file = ReadAll(path);
  const Parsed p = Parse(file);
  // Two characters and the zero are 3 bytes; Value finds them in the entry because they are not
  // more than 4.
  EXPECT_EQ(Value(file, *Find(p.ifd0, 50708)), (Bytes{'Q', '1', 0}));
  EXPECT_EQ(Value(file, *Find(p.ifd0, 50735)), (Bytes{'7', 0}));
  const RawEntry* d = Find(p.ifd0, 270);
  // 255 characters and the terminating zero, so the cut leaves room for the zero.
  EXPECT_EQ(d->count, 256u);
  EXPECT_EQ(Text(file, *d), std::string(255, 'd'));
  // No colour matrix for a grey DNG without illuminants.
  EXPECT_EQ(Find(p.ifd0, 50721), nullptr);
  EXPECT_EQ(Find(p.ifd0, 50778), nullptr);

  ToolView tools;
  CheckWithTiffTools(path, dir_.Path(), &tools);
  EXPECT_EQ(tools.exif["IFD0:UniqueCameraModel"], "Q1");
  EXPECT_EQ(tools.exif["IFD0:CameraSerialNumber"], "7");
  EXPECT_EQ(tools.exif["IFD0:ImageDescription"], std::string(255, 'd'));
}

// Numbers are scaled and cut toward zero; values out of a field's range are
// kept within it instead of wrapping.
TEST_F(TIFFFileTest, RationalScaling) {
  // 72.00009 gives 720000.9 ten-thousandths and is cut to 720000. 500000 would need 5000000000,
  // more than 32 bits hold, so the denominator drops to 1000. A negative resolution becomes 0.
  struct Case {
    double resolution;
    uint32_t numerator, denominator;
  } cases[] = {
      {300, 3000000, 10000}, {118.1102, 1181102, 10000}, {72.00009, 720000, 10000},
      {500000, 500000000, 1000}, {0, 0, 10000}, {-5, 0, 10000},
  };
  for (const Case& c : cases) {
    TIFFImageInfo info = Grey8(1, 1);
    info.xResolution = c.resolution;
    Bytes header;
    uint32_t strip;
    TIFFFileError error;
    // BuildHeader returns the bytes directly, so the numbers can be checked without writing a
    // file.
    ASSERT_TRUE(TIFFFile::BuildHeader(info, {}, header, strip, error));
    // This image has no optional field, so its resolution stands at 188 as in the byte-exact test,
    // with the denominator four bytes later.
    EXPECT_EQ(Get32(header, 188), c.numerator) << c.resolution;
    EXPECT_EQ(Get32(header, 192), c.denominator) << c.resolution;
  }
  TIFFImageInfo info = Grey8(1, 1);
  info.samplesPerPixel = 3;
  info.photometric = tifftag::kPhotometricLinearRaw;
  info.dng = true;
  info.uniqueCameraModel = "Quorvel Maple";
  info.illuminant1 = 21;
  // In millionths: -1.9 is cut to -1 where rounding down would give -2, and 1999999.9 becomes
  // 1999999. 5000 would need 5000000000 and is held at the limit of a signed 32-bit number, with
  // -5000 at the other end.
  const double matrix[9] = {-0.0000019, 1.9999999, 5000, -5000, 0, 0, 0, 0, 1};
  std::memcpy(info.colorMatrix1, matrix, sizeof matrix);
  info.analogBalance[0] = 0.99999f;
  Bytes header;
  uint32_t strip;
  TIFFFileError error;
  ASSERT_TRUE(TIFFFile::BuildHeader(info, {}, header, strip, error));
  const Parsed p = Parse(header);
  const RawEntry* m = Find(p.ifd0, 50721);
  ASSERT_NE(m, nullptr);
  // An element takes 8 bytes, numerator then denominator, so the numerators are 8 bytes apart. The
  // cast brings back the sign that Get32 does not show.
  EXPECT_EQ(int32_t(Get32(header, m->field)), -1);
  EXPECT_EQ(int32_t(Get32(header, m->field + 8)), 1999999);
  EXPECT_EQ(int32_t(Get32(header, m->field + 16)), INT32_MAX);
  EXPECT_EQ(int32_t(Get32(header, m->field + 24)), INT32_MIN);
  EXPECT_EQ(Get32(header, m->field + 12), 1000000u);
  // 0.99999 times 10000 is 9999.9, cut to 9999.
  EXPECT_EQ(Get32(header, Find(p.ifd0, 50727)->field), 9999u);
  // With no second illuminant its tag must not be written at all, not even as zero.
  EXPECT_EQ(Find(p.ifd0, 50779), nullptr);
}

// Large writes go to the file as they come; small ones are gathered.
TEST_F(TIFFFileTest, WritesAreLargeAndCountsExact) {
  // Used with its defaults, so nothing fails and the object just records the sizes of the writes.
  FaultyIO io;
  TIFFImageInfo info = Grey8(3000, 2000);  // 6 MB
  info.samplesPerPixel = 1;
  const Bytes pixels = Pattern(StripSize(info), 9);
  TIFFFile rows(At("rows.tif").string(), io);
  ASSERT_TRUE(WriteImage(rows, info, pixels, 3000));
  // Six writes at most for about 6 MB means that 300 rows or more go out together on average.
  EXPECT_LE(io.writeSizes.size(), 6u) << "2000 rows of 3000 bytes should need a few writes";
  // Both files share one recorder, so the sizes of the first must go before the second is
  // measured.
  io.writeSizes.clear();
  TIFFFile chunks(At("chunks.tif").string(), io);
  ASSERT_TRUE(WriteImage(chunks, info, pixels, 3u << 20));
  // The header goes out alone with 196 bytes, then each large piece in one write of its own size:
  // 3145728 and 2854272 bytes.
  EXPECT_EQ(io.writeSizes, (std::vector<size_t>{196, 3u << 20, pixels.size() - (3u << 20)}));
  // However the pixels were handed over and gathered, the files must be identical.
  EXPECT_EQ(ReadAll(At("rows.tif")), ReadAll(At("chunks.tif")));
}

// ---------------------------------------------------------------------------
// Refusals: nothing is created.

TEST_F(TIFFFileTest, RefusedImagesCreateNothing) {
  // Two obstacles for the path cases below: a plain file where a folder is expected, and a folder
  // that bears the name of the target.
  const fs::path afile = At("plain-file");
  WriteAllTo(afile, "x");
  fs::create_directory(At("folder.tif"));
  struct Case {
    const char* name;
    std::string path;
    std::function<void(TIFFImageInfo&)> set;
    TIFFFileError error;
  } cases[] = {
      {"zero width", "a.tif", [](TIFFImageInfo& i) { i.width = 0; }, TIFFFileError::InvalidImage},
      {"zero height", "a.tif", [](TIFFImageInfo& i) { i.height = 0; }, TIFFFileError::InvalidImage},
      {"12 bits", "a.tif", [](TIFFImageInfo& i) { i.bitsPerSample = 12; }, TIFFFileError::InvalidImage},
      {"2 samples", "a.tif", [](TIFFImageInfo& i) { i.samplesPerPixel = 2; }, TIFFFileError::InvalidImage},
      {"profile length without bytes", "a.tif", [](TIFFImageInfo& i) { i.profileLength = 10; },
       TIFFFileError::InvalidImage},
      {"DNG without camera model", "a.dng", [](TIFFImageInfo& i) { i.dng = true; }, TIFFFileError::MissingDNGData},
      {"colour DNG without matrix 1", "a.dng",
       [](TIFFImageInfo& i) {
         i.dng = true;
         i.samplesPerPixel = 3;
         i.uniqueCameraModel = "Quorvel Maple";
         // Only the second illuminant is set, so the required first matrix is missing although
         // some colour data is there.
         i.illuminant2 = 21;
       },
       TIFFFileError::MissingDNGData},
      {"over 4 GiB", "a.tif",
       [](TIFFImageInfo& i) {
         // 40000 * 30000 * 6 bytes are 7200000000, far more than a 32-bit offset can reach.
         i.width = 40000;
         i.height = 30000;
         i.samplesPerPixel = 3;
         i.bitsPerSample = 16;
       },
       TIFFFileError::TooLarge},
      {"one byte over 4 GiB", "a.tif",
       [](TIFFImageInfo& i) {
         i.width = 1;
         // The 196 bytes before the strip and the pixels add up to exactly 2^32 bytes, one more
         // than the largest size allowed.
         i.height = 0xFFFFFFFFu - 196 + 1;
       },
       TIFFFileError::TooLarge},
      {"path too long", std::string(1100, 'p'), [](TIFFImageInfo&) {}, TIFFFileError::InvalidPath},
      {"path is a folder", "folder.tif", [](TIFFImageInfo&) {}, TIFFFileError::InvalidPath},
      {"missing folder", "missing/a.tif", [](TIFFImageInfo&) {}, TIFFFileError::CreateFailed},
      {"folder is a file", "plain-file/a.tif", [](TIFFImageInfo&) {}, TIFFFileError::CreateFailed},
  };
  for (const Case& c : cases) {
    TIFFImageInfo info = Grey8(10, 10);
    c.set(info);
    TIFFFile f(At(c.path).string());
    EXPECT_FALSE(f.Open(info)) << c.name;
    EXPECT_EQ(f.Error(), c.error) << c.name;
    // After a refusal the object is closed, and further calls must fail without creating anything;
    // the folder list below confirms it.
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.Write(1, "x")) << c.name;
    EXPECT_FALSE(f.Close()) << c.name;
    // Compared after each case, so the case that created something is the one named in the
    // message.
    EXPECT_EQ(FolderNames(dir_.Path()), (std::vector<std::string>{"folder.tif", "plain-file"})) << c.name;
  }
  // The largest image that fits: file size exactly 4 GiB - 1.
  TIFFImageInfo info = Grey8(1, 0xFFFFFFFFu - 196);
  // Only opened and then aborted: acceptance of the size is what counts, so the pixels need not be
  // written.
  TIFFFile f(At("max.tif").string());
  EXPECT_TRUE(f.Open(info));
  f.Abort();
  EXPECT_EQ(FolderNames(dir_.Path()), (std::vector<std::string>{"folder.tif", "plain-file"}));
}

// A folder the writer may not create files in (root ignores permission bits,
// so the file system reports it).
TEST_F(TIFFFileTest, UnwritableFolderReportsCreateFailure) {
  for (int e : {EACCES, EROFS}) {
    // The error comes from FaultyIO::Create, so the test gives the same result whichever user runs
    // it.
    FaultyIO io;
    io.createErrno = e;
    TIFFFile f(At("a.tif").string(), io);
    EXPECT_FALSE(f.Open(Grey8(10, 10)));
    EXPECT_EQ(f.Error(), TIFFFileError::CreateFailed);
    // The system's own errno must survive beside the general error, since both causes share one
    // error text.
    EXPECT_EQ(f.SystemError(), e);
    EXPECT_STREQ(TIFFFileErrorText(f.Error()), "Could not open file");
  }
  EXPECT_TRUE(FolderNames(dir_.Path()).empty());
}

// ---------------------------------------------------------------------------
// Failures while writing: the partial file goes, an existing file stays.

TEST_F(TIFFFileTest, WriteFailuresLeaveNoFileAndKeepTheOldOne) {
  // Strip at 196, four writes of 512 KiB, each written straight through.
  const size_t piece = 512u << 10;
  TIFFImageInfo info = Grey8(2048, 1024);
  const Bytes pixels = Pattern(StripSize(info), 2);
  struct Case {
    const char* name;
    std::function<void(FaultyIO&)> set;
    TIFFFileError error;
    // Pins down when the failure must surface: the header is written by Open, the strip by Write,
    // while sync, close and rename belong to Close.
    const char* failsIn;  // "open", "write" or "close"
  } cases[] = {
      {"disk full in the header", [](FaultyIO& io) { io.failAfter = 100; }, TIFFFileError::DiskFull, "open"},
      {"disk full at the strip", [](FaultyIO& io) { io.failAfter = 196; }, TIFFFileError::DiskFull, "write"},
      {"disk full mid-strip", [](FaultyIO& io) { io.failAfter = 1000000; }, TIFFFileError::DiskFull, "write"},
      {"quota full at the last byte", [&](FaultyIO& io) { io.failAfter = 196 + pixels.size() - 1; io.writeErrno = EDQUOT; },
       TIFFFileError::DiskFull, "write"},
      {"device error", [](FaultyIO& io) { io.failAfter = 300000; io.writeErrno = EIO; }, TIFFFileError::WriteFailed,
       "write"},
      {"sync finds no space", [](FaultyIO& io) { io.syncErrno = ENOSPC; }, TIFFFileError::DiskFull, "close"},
      {"sync fails", [](FaultyIO& io) { io.syncErrno = EIO; }, TIFFFileError::WriteFailed, "close"},
      {"close fails", [](FaultyIO& io) { io.closeErrno = EIO; }, TIFFFileError::WriteFailed, "close"},
      {"rename fails", [](FaultyIO& io) { io.renameErrno = EXDEV; }, TIFFFileError::WriteFailed, "close"},
  };
  const fs::path path = At("image.tif");
  for (const Case& c : cases) {
    // Written anew for each case, so that damage done by one cannot be blamed on the next.
    WriteAllTo(path, "the previous image");
    FaultyIO io;
    c.set(io);
    TIFFFile f(path.string(), io);
    // Follows the same sequence as WriteImage, but remembers which step failed first.
    std::string failedIn = "none";
    if (!f.Open(info)) {
      failedIn = "open";
    } else {
      // Stops at the first failed write, so f.Error() still shows the original cause.
      for (size_t at = 0; at < pixels.size() && failedIn == "none"; at += piece)
        if (!f.Write(piece, pixels.data() + at)) failedIn = "write";
      if (failedIn == "none" && !f.Close()) failedIn = "close";
    }
    EXPECT_EQ(failedIn, c.failsIn) << c.name;
    EXPECT_EQ(f.Error(), c.error) << c.name;
    EXPECT_FALSE(f.IsOpen()) << c.name;
    EXPECT_FALSE(f.Write(1, "x")) << c.name << ": writing on after a failure";
    // Just the old file: neither the partial image nor its temporary file may remain.
    EXPECT_EQ(FolderNames(dir_.Path()), std::vector<std::string>{"image.tif"}) << c.name;
    const Bytes old = ReadAll(path);
    EXPECT_EQ(std::string(old.begin(), old.end()), "the previous image") << c.name;
  }
  EXPECT_STREQ(TIFFFileErrorText(TIFFFileError::DiskFull), "Not enough disk space");
  EXPECT_STREQ(TIFFFileErrorText(TIFFFileError::WriteFailed), "Could not write file");
}

TEST_F(TIFFFileTest, CancelAndWrongSizeLeaveNoFile) {
  const TIFFImageInfo info = Grey8(100, 100);
  const Bytes pixels = Pattern(StripSize(info), 4);
  const fs::path path = At("image.tif");
  const std::vector<std::string> onlyOld{"image.tif"};
  struct Case {
    const char* name;
    // Takes the owning pointer by reference, so a case can also destroy the writer in the middle
    // of the image.
    std::function<void(std::unique_ptr<TIFFFile>&)> act;
  } cases[] = {
      {"abort mid-image",
       [&](auto& f) {
         ASSERT_TRUE(f->Write(5000, pixels.data()));
         f->Abort();
         EXPECT_FALSE(f->Close());
       }},
      {"destroyed unfinished", [&](auto& f) { ASSERT_TRUE(f->Write(5000, pixels.data())); f.reset(); }},
      {"closed short", [&](auto& f) {
         // One byte short of the 10000 that the image needs.
         ASSERT_TRUE(f->Write(9999, pixels.data()));
         EXPECT_FALSE(f->Close());
         EXPECT_EQ(f->Error(), TIFFFileError::WrongSize);
       }},
      {"written past the strip", [&](auto& f) {
         ASSERT_TRUE(f->Write(9999, pixels.data()));
         // 9999 + 2 is one byte too many; Write must refuse it itself and not leave the discovery
         // to Close.
         EXPECT_FALSE(f->Write(2, pixels.data()));
         EXPECT_EQ(f->Error(), TIFFFileError::WrongSize);
       }},
  };
  for (const Case& c : cases) {
    WriteAllTo(path, "old");
    auto f = std::make_unique<TIFFFile>(path.string());
    ASSERT_TRUE(f->Open(info));
    // The old image and the temporary file. Writing beside the target keeps both on one file
    // system, where a rename can replace the old file in one step.
    EXPECT_EQ(FolderNames(dir_.Path()).size(), 2u) << "the temporary file sits beside the target";
    c.act(f);
    // Destroys the writer before the folder is listed; it does nothing for the case that has
    // already done so.
    f.reset();
    EXPECT_EQ(FolderNames(dir_.Path()), onlyOld) << c.name;
    const Bytes old = ReadAll(path);
    EXPECT_EQ(std::string(old.begin(), old.end()), "old") << c.name;
  }
  // A finished file replaces the old one.
  TIFFFile f(path.string());
  // Shows that the failures above did not come from the setup: the same image, written completely,
  // does replace the file.
  ASSERT_TRUE(WriteImage(f, info, pixels, 1000));
  EXPECT_EQ(FolderNames(dir_.Path()), onlyOld);
  EXPECT_EQ(fs::file_size(path), 196u + pixels.size());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Names that are never replaced, leftovers, the folder sync, ASCII texts.

TEST_F(TIFFFileTest, NoReplaceTakesTheNextFreeNameOnEveryFileSystem) {
  const TIFFImageInfo info = Grey8(64, 16);
  const Bytes pixels = Pattern(StripSize(info), 5);
  // 0: the system's renameat2; the others: file systems, kernels or filters
  // that refuse RENAME_NOREPLACE (vfat and exFAT mounts, FUSE, SMB, NFS).
  for (const int unavailable : {0, EINVAL, ENOSYS, EPERM, EOPNOTSUPP}) {
    SCOPED_TRACE(unavailable);
    // A folder for each round, because the files that one round leaves would change the next free
    // name.
    testsupport::TempDir dir("tifffile-noreplace");
    WriteAllTo(dir.Path() / "Scan.tif", "old");
    FaultyIO io;
    io.noReplaceErrno = unavailable;
    TIFFFile f((dir.Path() / "Scan.tif").string(), io);
    // Set before Open, so it holds for the entire life of the file.
    f.SetNoReplace(true);
    ASSERT_TRUE(f.Open(info));
    ASSERT_TRUE(f.Write(pixels.size(), pixels.data()));
    // Scan_1.tif would have been the free name at Open, but is taken by the time of Close. The
    // writer must look again then and move on to Scan_2.tif.
    WriteAllTo(dir.Path() / "Scan_1.tif", "appeared meanwhile");
    ASSERT_TRUE(f.Close()) << f.SystemError();
    // The final name is known only after Close, so callers have to ask for it and not assume the
    // one they passed in.
    EXPECT_EQ(f.Path(), (dir.Path() / "Scan_2.tif").string());
    EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"Scan.tif", "Scan_1.tif", "Scan_2.tif"}));
    const Bytes old = ReadAll(dir.Path() / "Scan.tif"), other = ReadAll(dir.Path() / "Scan_1.tif");
    EXPECT_EQ(std::string(old.begin(), old.end()), "old");
    EXPECT_EQ(std::string(other.begin(), other.end()), "appeared meanwhile");
    EXPECT_EQ(fs::file_size(dir.Path() / "Scan_2.tif"), f.StripOffset() + pixels.size());
    // Without RENAME_NOREPLACE only the reservation made for the file is
    // renamed over; with it no plain rename happens at all.
    EXPECT_EQ(io.renames, unavailable ? std::vector<std::string>{"Scan_2.tif"} : std::vector<std::string>{});
  }
}

TEST_F(TIFFFileTest, LeftoversOfProcessesThatAreGoneAreRemoved) {
  const pid_t child = ::fork();
  // _exit leaves at once, without running the exit handlers or flushing the output buffers that
  // the child copied from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, the ended child remains as a zombie and its process id still counts as
  // existing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a process id that is gone
  const std::string dead = std::to_string(child), self = std::to_string(::getpid());
  // Each name misses one condition for removal: hidden, the process id and counter in place, the
  // ending .part, and a process that no longer runs.
  const std::vector<std::string> kept = {
      ".busy.tif." + self + ".3.part",  // this process is still writing it
      ".init.tif.1.0.part",             // a process that runs
      ".other.part",                    // not a name of this writer
      "Visible." + dead + ".0.part",    // not hidden
      ".x.tif." + dead + ".part",       // no counter
  };
  for (const auto& n : kept) WriteAllTo(At(n), "keep");
  // Complete leftover names: a dot, the target's name, the process id, a counter and .part. They
  // must go although the new image has another name than theirs.
  WriteAllTo(At(".Scan.tif." + dead + ".0.part"), "left by a crash");
  WriteAllTo(At(".Scan.dng." + dead + ".17.part"), "left by a crash");
  TIFFFile f(At("new.tif").string());
  ASSERT_TRUE(WriteImage(f, Grey8(8, 8), Pattern(64, 1), 64));
  std::vector<std::string> want = kept;
  want.push_back("new.tif");
  // The list has to be in the order in which FolderNames returns it.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FolderNames(dir_.Path()), want);
}

// A folder sync that fails after the rename: a new name is taken away
// again; a file that replaced an older one of its name stays (its data was
// synced; taking it away would leave neither image), reported as such.
TEST_F(TIFFFileTest, FailedFolderSyncIsAWriteFailure) {
  const Bytes pixels = Pattern(64, 1);
  // Written without faults, this file supplies the exact bytes that image.tif must contain in the
  // cases where the new image stays.
  TIFFFile reference(At("reference.tif").string());
  ASSERT_TRUE(WriteImage(reference, Grey8(8, 8), pixels, 64));
  const Bytes written = ReadAll(At("reference.tif"));
  const Bytes older = {'o', 'l', 'd', 'e', 'r'};
  struct Case {
    int error;
    bool olderFile, noReplace;
    // None stands for success here, and the result of WriteImage is compared with it.
    TIFFFileError reported;
    // The names that must be in the folder at the end; an empty list means that the new file was
    // taken away again.
    std::vector<std::string> left;
    Bytes content;  // of image.tif
  } cases[] = {
      {EIO, false, false, TIFFFileError::WriteFailed, {}, {}},
      {ENOSPC, false, false, TIFFFileError::DiskFull, {}, {}},
      {EINVAL, false, false, TIFFFileError::None, {"image.tif"}, written},  // the file system has no folder sync
      {EIO, true, false, TIFFFileError::FolderNotSynced, {"image.tif"}, written},
      {ENOSPC, true, false, TIFFFileError::FolderNotSynced, {"image.tif"}, written},
      {EIO, true, true, TIFFFileError::WriteFailed, {"image.tif"}, older},  // image_1.tif was new
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.error << (c.olderFile ? " over an older file" : "")
                                    << (c.noReplace ? " never replacing" : ""));
    testsupport::TempDir dir("tifffile-foldersync");
    if (c.olderFile) WriteAllTo(dir.Path() / "image.tif", std::string(older.begin(), older.end()));
    FaultyIO io;
    io.folderSyncErrno = c.error;
    TIFFFile f((dir.Path() / "image.tif").string(), io);
    f.SetNoReplace(c.noReplace);
    // FolderNotSynced counts as a failure as well, so WriteImage returns false even though the new
    // image is in place.
    EXPECT_EQ(WriteImage(f, Grey8(8, 8), pixels, 64), c.reported == TIFFFileError::None);
    EXPECT_EQ(f.Error(), c.reported);
    EXPECT_EQ(FolderNames(dir.Path()), c.left);
    // In the cases with an empty list there is no image.tif to read.
    if (!c.left.empty()) {
      EXPECT_EQ(ReadAll(dir.Path() / "image.tif"), c.content);
    }
  }
  EXPECT_STREQ(TIFFFileErrorText(TIFFFileError::FolderNotSynced),
               "The file was written, but its folder could not be synced");
}

// Texts go into ASCII fields as UTF-8, whole characters only: a byte that
// is not UTF-8 becomes '?', and a text cut to its field never splits a
// character; exiftool reads the characters back.
TEST_F(TIFFFileTest, TextsInAsciiFieldsKeepTheirCharacters) {
  TIFFImageInfo info = Grey8(4, 4);
  info.exif = true;
  // 0xE9 announces a sequence of three bytes in UTF-8, but the text ends there, so the byte is
  // replaced by one '?'.
  info.make = "Caf\xE9";                                  // single-byte camera text, not UTF-8
  // The literal is split before the 5 because a hexadecimal escape takes in all digits that
  // follow, and \xAC5 would be read as one number.
  info.model = "Caf\xC3\xA9 \xE2\x82\xAC" "5";            // UTF-8: "Café €5"
  // The two bytes of the accented letter would be number 255 and 256. Only 255 fit, so the whole
  // character is dropped and 254 letters remain.
  const std::string description = std::string(254, 'd') + "\xC3\xA9xyz";  // "é" would pass the 255th byte
  info.description = description.c_str();
  const fs::path path = At("ascii.tif");
  TIFFFile f(path.string());
  ASSERT_TRUE(WriteImage(f, info, Pattern(16, 1), 16));
  const Bytes file = ReadAll(path);
  const Parsed p = Parse(file);
  EXPECT_EQ(Text(file, *Find(p.ifd0, 271)), "Caf?");
  EXPECT_EQ(Find(p.ifd0, 271)->count, 5u);
  EXPECT_EQ(Text(file, *Find(p.ifd0, 272)), "Caf\xC3\xA9 \xE2\x82\xAC" "5");
  // The count is in bytes, not characters: 3 + 2 + 1 + 3 + 1 and the terminating zero make 11.
  EXPECT_EQ(Find(p.ifd0, 272)->count, 11u);
  EXPECT_EQ(Text(file, *Find(p.ifd0, 270)), std::string(254, 'd'));
  ToolView tools;
  CheckWithTiffTools(path, dir_.Path(), &tools);
  EXPECT_EQ(tools.exif["IFD0:Model"], "Caf\xC3\xA9 \xE2\x82\xAC" "5");

  const std::string accented = "Caf\xC3\xA9 \xC3\xA0 midi";  // "Café à midi"
  // Only the description changes; the pointer set before still belongs to a text in this function,
  // so both stay valid.
  info.description = accented.c_str();
  const fs::path second = At("accented.tif");
  TIFFFile g(second.string());
  ASSERT_TRUE(WriteImage(g, info, Pattern(16, 1), 16));
  ToolView again;
  CheckWithTiffTools(second, dir_.Path(), &again);
  // A text that is shorter than the limit comes back whole, with its accents.
  EXPECT_EQ(again.exif["IFD0:ImageDescription"], accented);
}

// The user comment (the notes) keeps every character: "ASCII" and the text
// when it is all ASCII, otherwise "UNICODE" and UTF-16 in the file's byte
// order, each with its terminating zero; exiftool reads the text back.
TEST_F(TIFFFileTest, TheUserCommentKeepsItsCharacters) {
  struct Case {
    const char* what;
    const char* comment;  // UTF-8
    // Built with an explicit length of 8, since the codes contain zeros at which a string made
    // from a plain literal would end.
    std::string code;     // the character code
    std::u16string text;  // what follows it, the terminating zero included
    const char* read;     // exiftool's reading (UTF-8)
  } cases[] = {
      {"ASCII", "low tide", std::string("ASCII\0\0\0", 8), u"", "low tide"},
      {"a Latin-1 letter", "Caf\xC3\xA9", std::string("UNICODE\0", 8), u"Caf\u00E9", "Caf\xC3\xA9"},
      {"a character beyond Latin-1 and one beyond 16 bits", "5 \xE2\x82\xAC \xF0\x9F\x93\xB7",
       std::string("UNICODE\0", 8), u"5 \u20AC \U0001F4F7", "5 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"bytes that are not UTF-8", "x\xFF\xC3.", std::string("UNICODE\0", 8), u"x??.", "x??."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIFFImageInfo info = Grey8(4, 4);
    info.exif = true;
    info.userComment = c.comment;
    const fs::path path = At("comment.tif");
    TIFFFile f(path.string());
    ASSERT_TRUE(WriteImage(f, info, Pattern(16, 1), 16));
    const Bytes file = ReadAll(path);
    const Parsed p = Parse(file);
    // The value starts with the 8-byte character code, and the text takes all the rest of the
    // count.
    const Bytes comment = Value(file, *Find(p.exif, 37510));
    // Has to stop the test when the value is too short, because the next lines take the first 8
    // bytes.
    ASSERT_GE(comment.size(), 8u);
    EXPECT_EQ(std::string(comment.begin(), comment.begin() + 8), c.code);
    Bytes expected;
    if (c.code[0] == 'A') {
      // For ASCII the expected text comes from the comment itself, and the table's 16-bit text is
      // not used.
      const std::string ascii = std::string(c.comment) + '\0';
      expected.assign(ascii.begin(), ascii.end());
    } else {
      // The terminating zero unit is appended here. A character beyond 16 bits counts as two
      // units: U+1F4F7 is the pair D83D DCF7.
      for (const char16_t unit : c.text + u'\0') {
        // Low byte first, like the rest of the file: the euro sign 0x20AC becomes AC 20.
        expected.push_back(static_cast<uint8_t>(unit & 0xFF));
        expected.push_back(static_cast<uint8_t>(unit >> 8));
      }
    }
    // Compares up to the end of the value, so a missing terminating zero or an extra one fails.
    EXPECT_EQ(Bytes(comment.begin() + 8, comment.end()), expected);
    ToolView tools;
    CheckWithTiffTools(path, dir_.Path(), &tools);
    EXPECT_EQ(tools.exif["ExifIFD:UserComment"], c.read);
  }
}

}  // namespace

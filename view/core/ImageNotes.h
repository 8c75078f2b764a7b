#pragma once
// The notes of a stored image: the notes area of its header sector (byte 256
// holds its length L, at most 255; from byte 257 the generated information
// text, a CR, then the user's notes), and the notes report that "Export
// Notes" writes.  Texts are camera text (camera/CameraText.h: single bytes,
// line breaks as CR); the report's file holds it as UTF-8.
// No Qt, no camera I/O: callers read and write the sectors.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kHeaderSectorSize = 512;
inline constexpr size_t kNotesLengthByte = 256;
inline constexpr size_t kNotesTextStart = 257;
// The user's notes are at most this many bytes (the notes window's check).
inline constexpr size_t kMaxUserNotes = 200;

struct SectorNotes {
  std::string generated;  // the information text, without its CR
  std::string notes;      // the user's notes
};

// The two texts of a header sector (512 bytes, CR as CR).
SectorNotes ReadSectorNotes(const uint8_t* sector);

// How many bytes of user notes fit behind a generated text of that many
// bytes (its CR and the length byte's limit of 255 counted); 0 when none do.
size_t NotesRoom(size_t generatedLength);

// Puts `notes` behind the first `generatedLength` bytes of the notes area,
// which stay as they are: a CR at 257 + generatedLength, the notes, blanks to
// the sector's end, and the new length byte.  False, with the sector
// unchanged, when the notes do not fit (NotesRoom).
bool WriteSectorNotes(uint8_t* sector, size_t generatedLength, const std::string& notes);

// The report's first line: "Pelorin Image Notes Created at <time> on <date>"
// for a camera time stamp (seconds since 1904).
std::string NotesReportHeader(uint32_t now);

// One image's block of the report, from its header sector; `usb` adds its
// stored curve points.  `sector` nullptr: the header could not be read, and
// the block names the image and says so.
std::string NotesReportBlock(const uint8_t* sector, const std::string& name, bool usb);

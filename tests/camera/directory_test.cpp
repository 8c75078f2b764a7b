// The camera disk's directory, header sectors, their notes, sector writes and
// the disk format, against the simulated insert through the real transports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "simulator/StatusCommands.h"
#include "tests/support/SimulatedCamera.h"

using testsupport::SimulatedCamera;

namespace {

using Sector = std::array<uint8_t, 512>;

// A header sector as the host reads it: name at 192-255, the combined text
// (information text, CR, notes) at 257 with its length at 256.
Sector MakeSector(const std::string& name, const std::string& info, const std::string& notes) {
  Sector s;
  // Blanks are the padding for whatever is not set below, so a short name or text reads as
  // blank-filled, not as zeros.
  s.fill(' ');
  // The name field ends where the length byte begins, hence the cap of 64; a name that long has no
  // terminator in the sector.
  std::memcpy(s.data() + 192, name.data(), std::min<size_t>(name.size(), 64));
  const std::string text = info + "\r" + notes;
  // The length counts the information text, the CR and the notes. For kBarn that is 22 + 1 + 11 =
  // 34. It is one byte, so texts given here have to stay within 255.
  s[256] = static_cast<uint8_t>(text.size());
  // 257 + 255 is 512, so the cap keeps the copy inside the sector.
  std::memcpy(s.data() + 257, text.data(), std::min<size_t>(text.size(), 255));
  return s;
}

// One record serves both as what Store puts on the disk and as what ExpectImage wants back. The
// constants below fill it by position, so the order of the members matters.
struct Image {
  uint16_t format, pixels, lines, step;
  uint32_t timestamp;
  std::string name, info, notes;
};

// Returns the header sector the insert chose, or 0 with a failed expectation. EXPECT is used since
// ASSERT cannot return from a function that has a result.
uint8_t Store(sim::SimulatedInsert& insert, const Image& i) {
  sim::StoredImage image;
  image.format = i.format;
  image.pixels = i.pixels;
  image.lines = i.lines;
  image.resolutionStep = i.step;
  image.timestamp = i.timestamp;
  image.headerSector = MakeSector(i.name, i.info, i.notes);
  const auto sector = sim::AddStoredImage(insert, image);
  EXPECT_TRUE(sector);
  return sector.value_or(0);
}

// The blanks at both ends of the name are there for the trimming. The high digit of the format is
// the bytes per pixel: 6000 x 2000 x 6 is the 72 MB that the slot sizes are worked out from.
const Image kBarn{0x6C, 6000, 2000, 2, 0xC1234567, "   Barn door  ", "Barn, Mon Dec 14, 2026", "first light"};
// The name fills its field to the last byte and the notes are empty, so the combined text ends
// with the CR.
const Image kPier{0x3C, 3000, 1000, 4, 0, std::string(64, 'P'), "Pier", ""};
const Image kDune{0x21, 2000, 500, 0, 0x00010002, "Dune", "Dune", "windy"};

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override {
    // A test may have pointed gCamera at a camera on its own stack; that address must not reach
    // the next test.
    gCamera = nullptr;
    BeginCameraRun();
  }

  // Matches by prefix and keeps the order of arrival, so "CD" collects the count query and the
  // slot queries together.
  static std::vector<std::string> Commands(sim::SimulatedInsert& insert, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : insert.CommandsReceived())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  static size_t Requests(sim::SimulatedInsert& insert, sim::RequestKind kind) {
    // One copy of the log is taken so that begin and end belong to the same container.
    const auto log = insert.Log();
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const sim::LogEntry& e) { return e.kind == kind; }));
  }

  // Declared before scopedMessages, which holds its address: members are destroyed in reverse
  // order, so the service outlives its use.
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
};

void ExpectImage(const CameraDirectoryEntry& e, int slot, const Image& i, uint8_t sector) {
  SCOPED_TRACE("slot " + std::to_string(slot));
  EXPECT_EQ(e.slot, slot);
  EXPECT_EQ(e.format, i.format);
  EXPECT_EQ(e.headerSector, sector);
  EXPECT_EQ(e.pixels, i.pixels);
  EXPECT_EQ(e.lines, i.lines);
  EXPECT_EQ(e.resolutionStep, i.step);
  EXPECT_EQ(e.timeStamp, i.timestamp);
  std::string name = i.name;
  // Expected names lose their outer blanks: "   Barn door  " becomes "Barn door". An all-blank
  // name also works: the first erase empties it, and npos + 1 is 0 in the second.
  name.erase(0, name.find_first_not_of(' '));
  name.erase(name.find_last_not_of(' ') + 1);
  EXPECT_EQ(std::string(e.name), name);
  EXPECT_EQ(e.name[64], '\0');
  // The sector copy holds CR again where the disk keeps 0x0C.
  const Sector want = MakeSector(i.name, i.info, i.notes);
  // Trimming applies to the name field alone; the sector copy must still hold the name with its
  // blanks.
  EXPECT_EQ(std::memcmp(e.sector, want.data(), 512), 0);
  EXPECT_EQ(e.sector[257 + i.info.size()], '\r');
}

// The size is left to the caller, since a free slot may have a real size or, after a failed query,
// 0.
void ExpectFree(const CameraDirectoryEntry& e, int slot) {
  SCOPED_TRACE("slot " + std::to_string(slot));
  EXPECT_EQ(e.slot, slot);
  EXPECT_EQ(e.format, kDirectoryFormatFree);
  EXPECT_EQ(e.headerSector, 0);
  EXPECT_EQ(e.timeStamp, 0u);
  EXPECT_EQ(e.name[0], '\0');
  EXPECT_TRUE(std::all_of(std::begin(e.sector), std::end(e.sector), [](uint8_t b) { return b == 0; }));
}

TEST_F(DirectoryTest, ListsStoredImagesAndFreeSlots) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    const bool usb = transport == sim::Transport::Usb;
    SimulatedCamera sim({.transport = transport});
    QVCamera camera;

    // A fresh disk is one free slot of its whole 2048 MB.
    std::vector<CameraDirectoryEntry> entries;
    // An impossible start value, so the count has to be written by the call.
    int count = -5;
    ASSERT_EQ(camera.ReadDirectory(entries, count), kStatusOk);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(entries.size(), 1u);
    ExpectFree(entries[0], 1);
    // Sizes come in units of 4 MB over USB and 0.5 MB over SCSI, so 2048 MB reads as 512 or 4096.
    EXPECT_EQ(entries[0].size, usb ? 512 : 4096);

    const uint8_t barn = Store(sim.Insert(), kBarn);
    const uint8_t pier = Store(sim.Insert(), kPier);
    const uint8_t dune = Store(sim.Insert(), kDune);
    // Deletes the middle image by its sector number as two upper-case hex digits; sector 10 would
    // be sent as CDD0A. Kept between two images, the freed space shows up as a slot of its own.
    ASSERT_TRUE(camera.SendCommand("CDD" + std::string(1, "0123456789ABCDEF"[pier >> 4]) +
                                       "0123456789ABCDEF"[pier & 15] + "\r",
                                   "#OK", -1));
    // Drops the first listing's queries and the delete command, which would otherwise appear among
    // the commands compared below.
    sim.Insert().ClearLog();

    ASSERT_EQ(camera.ReadDirectory(entries, count), kStatusOk);
    ASSERT_EQ(count, 4);
    ASSERT_EQ(entries.size(), 4u);
    // 72 MB (138 units of 0.5 MB, 18 of 4 MB); the deleted 9 MB (18 / 3); 2 MB (4 / 1).
    ExpectImage(entries[0], 1, kBarn, barn);
    EXPECT_EQ(entries[0].size, usb ? 18 : 138);
    ExpectFree(entries[1], 2);
    EXPECT_EQ(entries[1].size, usb ? 2 : 18);  // free space rounds down
    EXPECT_EQ(entries[1].value2, 138);         // where the slot starts
    ExpectImage(entries[2], 3, kDune, dune);
    EXPECT_EQ(entries[2].size, usb ? 1 : 4);
    ExpectFree(entries[3], 4);
    // The images and the gap take 138 + 18 + 4 = 160 half-megabyte units, which leaves 3936, or
    // 492 units of 4 MB.
    EXPECT_EQ(entries[3].size, usb ? (4096 - 160) / 8 : 4096 - 160);

    // One query per slot in order, 10 ms apart at least; one sector read per image.
    EXPECT_EQ(Commands(sim.Insert(), "CD"), (std::vector<std::string>{"CDQ", "CDR00", "CDR01", "CDR02", "CDR03"}));
    std::vector<uint64_t> times;
    for (const auto& e : sim.Insert().Log())
      if (e.kind == sim::RequestKind::Command && e.command.rfind("CDR", 0) == 0) times.push_back(e.timeMs);
    for (size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 10u);
    EXPECT_EQ(Requests(sim.Insert(), sim::RequestKind::SectorRead), 2u);
    // Both free slots count, in half megabytes over either transport: (18 + 3936) / 2 = 1977 MB.
    // It is asked after the log checks, so its own commands do not disturb them.
    EXPECT_EQ(camera.ReadDiskFreeMB(), (18u + 4096u - 160u) / 2);
    EXPECT_TRUE(messages.Texts().empty());

    // The disk is kept: a power cycle lists the same.
    sim.Restart();
    // A new camera object, so nothing the first one remembered can stand in for a real reading.
    QVCamera again;
    std::vector<CameraDirectoryEntry> later;
    ASSERT_EQ(again.ReadDirectory(later, count), kStatusOk);
    ASSERT_EQ(later.size(), 4u);
    // A raw comparison also covers the bytes behind the end of the name and any padding, so both
    // listings must fill the entries identically.
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(std::memcmp(&later[k], &entries[k], sizeof entries[k]), 0) << k;
  }
}

TEST_F(DirectoryTest, SlotsWhoseQueryFailedAreNotImages) {
  struct Case {
    const char* name;
    const char* fault;  // for the second slot's query
    std::vector<std::string> shown;
    bool laterSlotsAsked;
  } cases[] = {
      {"size missing", "garbage command=CDR01 text=#R 006C 0000", {}, true},
      {"image fields missing", "garbage command=CDR01 text=#R 006C 0000 0010", {}, true},
      {"image fields cut short", "garbage command=CDR01 text=#R 006C 0000 0010 0002 0010 0010 0000", {}, true},
      {"sector beyond one byte", "garbage command=CDR01 text=#R 006C 0000 0010 0102 0010 0010 0000 0000 0000", {}, true},
      {"five-digit field", "garbage command=CDR01 text=#R 006C 0000 00010 0002 0010 0010 0000 0000 0000", {}, true},
      {"no digits", "garbage command=CDR01 text=#R zz", {}, true},
      {"too short", "garbage command=CDR01 text=#R", {}, true},
      {"binary garbage", "garbage command=CDR01", {}, true},
      {"camera error", "error command=CDR01 code=02", {"Camera Reported Error: Value Error"}, true},
      {"silence", "no-reply command=CDR01", {"Camera timed out"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so the run state and the messages are reset here for
    // each case.
    BeginCameraRun();
    messages.Clear();
    SimulatedCamera sim;
    const uint8_t barn = Store(sim.Insert(), kBarn);
    Store(sim.Insert(), kPier);
    const uint8_t dune = Store(sim.Insert(), kDune);
    QVCamera camera;
    // The fault stays in force for the second slot alone. The parse result is dereferenced
    // unchecked, so the texts in the table have to be valid fault lines.
    sim.Insert().AddFault(*sim::ParseFault(c.fault));
    sim.Insert().ClearLog();

    std::vector<CameraDirectoryEntry> entries;
    int count = 0;
    // A failed slot does not fail the listing: the status is good and the count still covers all
    // four slots.
    ASSERT_EQ(camera.ReadDirectory(entries, count), kStatusOk);
    ASSERT_EQ(count, 4);
    ExpectImage(entries[0], 1, kBarn, barn);
    ExpectFree(entries[1], 2);
    // Some of the bad replies do carry a size (0010), yet nothing of a rejected reply may reach
    // the entry.
    EXPECT_EQ(entries[1].size, 0);
    if (c.laterSlotsAsked) {
      ExpectImage(entries[2], 3, kDune, dune);
      EXPECT_EQ(Requests(sim.Insert(), sim::RequestKind::SectorRead), 2u);
    } else {
      // After a time-out the camera is not asked slot by slot any more.
      ExpectFree(entries[2], 3);
      ExpectFree(entries[3], 4);
      EXPECT_EQ(Commands(sim.Insert(), "CDR"), (std::vector<std::string>{"CDR00", "CDR01"}));
    }
    EXPECT_EQ(messages.Texts(), c.shown);
  }
}

TEST_F(DirectoryTest, SlotCountReplies) {
  // The count is hexadecimal. Two digits end at FF = 255, so 00 stands for 256; 101 would be 257,
  // which is out of range and gives 0, as does a reply without a readable number.
  struct Case {
    const char* reply;
    int count;
  } cases[] = {
      {"#D01", 1}, {"#DFF", 255}, {"#D00", 256}, {"#D100", 256}, {"#D101", 0},
      {"#D", 0},   {"#Dxy", 0},   {"", 0},       {"#D-1", 0},    {"#D 0A", 10},
  };
  SimulatedCamera sim;
  QVCamera camera;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string reply = c.reply;
    sim.Insert().RegisterCommand("CDQ", [reply](const std::string&, sim::CommandContext&) -> sim::Reply { return reply; });
    EXPECT_EQ(camera.GetStoredImageCount(), c.count);
  }
  // A count that could not be read lists nothing.
  sim.Insert().RegisterCommand("CDQ", [](const std::string&, sim::CommandContext&) -> sim::Reply { return "#D"; });
  sim.Insert().ClearLog();
  // Filled beforehand, so the checks show that old entries and an old count are cleared.
  std::vector<CameraDirectoryEntry> entries(3);
  int count = 7;
  EXPECT_EQ(camera.ReadDirectory(entries, count), kStatusOk);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(entries.empty());
  EXPECT_TRUE(Commands(sim.Insert(), "CDR").empty());

  sim.Insert().AddFault(*sim::ParseFault("error command=CDQ code=22"));
  // An error reported by the camera counts as no slots, whereas a missing connection below is
  // returned as a status of its own.
  EXPECT_EQ(camera.GetStoredImageCount(), 0);

  camera.Transport()->SetConnected(false);
  EXPECT_EQ(camera.GetStoredImageCount(), kStatusNotConnected);
  EXPECT_EQ(camera.ReadDirectory(entries, count), kStatusNotConnected);
  EXPECT_EQ(count, 0);
}

TEST_F(DirectoryTest, FailedSectorReadGivesNoNameAndNoNotes) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    // The 300 bytes of the short reply include the whole name at 192-255, so an empty name proves
    // that a partial sector is dropped, not used as far as it goes.
    for (const char* fault : {"no-reply request=sector-read", "short request=sector-read bytes=300"}) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + ": " + fault);
      SimulatedCamera sim({.transport = transport});
      const uint8_t barn = Store(sim.Insert(), kBarn);
      QVCamera camera;
      sim.Insert().AddFault(*sim::ParseFault(fault));

      std::vector<CameraDirectoryEntry> entries;
      int count = 0;
      ASSERT_EQ(camera.ReadDirectory(entries, count), kStatusOk);
      ASSERT_EQ(count, 2);
      // Still an image (the slot's reply was good), but nothing from the sector.
      EXPECT_EQ(entries[0].format, kBarn.format);
      EXPECT_EQ(entries[0].headerSector, barn);
      EXPECT_EQ(entries[0].name[0], '\0');
      EXPECT_TRUE(std::all_of(std::begin(entries[0].sector), std::end(entries[0].sector), [](uint8_t b) { return b == 0; }));

      Sector buffer;
      // Filled with a visible byte, so the zeros found afterwards must come from the failed read.
      buffer.fill('x');
      EXPECT_NE(camera.ReadSector(buffer.data(), barn), 0);
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));

      std::string notes = "stale";
      int length = 99;
      EXPECT_EQ(camera.ExtractSectorNotes(barn, notes, length, nullptr), kStatusNoReply);
      EXPECT_EQ(notes, "");
      EXPECT_EQ(length, 0);
    }
  }
}

TEST_F(DirectoryTest, NotesOfAHeaderSector) {
  // Notes are what follows the first CR within the stated length. In the first row 30 + 1 + 9 = 40
  // gives nine characters; with a length of 10 the CR at offset 30 lies outside, so there are
  // none.
  struct Case {
    const char* name;
    int n;             // byte 256
    std::string text;  // from byte 257
    std::string notes;
  } cases[] = {
      {"information text and notes", 40, std::string(30, 'i') + "\r" + "ninechars", "ninechars"},
      {"no text", 0, "\r" + std::string(20, 'x'), ""},
      {"no text, no CR", 0, std::string(20, 'x'), ""},
      {"combined text without CR", 50, std::string(50, 'x'), ""},
      {"length shorter than the first part", 10, std::string(30, 'i') + "\rnotes", ""},
      {"empty information text", 6, "\rhello", "hello"},
      {"longest", 255, std::string(100, 'i') + "\r" + std::string(154, 'n'), std::string(154, 'n')},
      {"camera bytes kept as they are", 8, "ab\r\x01\xFF/..", "\x01\xFF/.."},
  };
  SimulatedCamera sim;
  QVCamera camera;
  sim.Insert().ClearLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sector s;
    s.fill(' ');
    s[256] = static_cast<uint8_t>(c.n);
    std::memcpy(s.data() + 257, c.text.data(), std::min<size_t>(c.text.size(), 255));
    std::string notes = "stale";
    int length = -1;
    // The sector number -1 names no sector; the copy passed last is the source.
    EXPECT_EQ(camera.ExtractSectorNotes(-1, notes, length, s.data()), static_cast<int>(c.notes.size()));
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(length, static_cast<int>(c.notes.size()));
  }
  // With a copy given nothing is read from the camera.
  EXPECT_TRUE(sim.Insert().Log().empty());
}

TEST_F(DirectoryTest, SectorWriteConvertsACopyAndReadsBack) {
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    SCOPED_TRACE(sim::TransportName(transport));
    SimulatedCamera sim({.transport = transport});
    const uint8_t sector = Store(sim.Insert(), kBarn);
    QVCamera camera;
    // WriteCameraSector takes no camera argument and works through this pointer.
    gCamera = &camera;

    // The notes contain a CR of their own. The separator is the first one, so the second must
    // survive the conversion both ways as part of the notes.
    const Sector edited = MakeSector("Barn door", "Barn, Mon Dec 14, 2026", "second\rlook");
    Sector buffer = edited;
    EXPECT_EQ(WriteCameraSector(buffer.data(), sector), 0);
    EXPECT_EQ(buffer, edited);  // the caller's buffer is not converted

    // On the camera's disk every CR is 0x0C.
    const auto disk = sim.Insert().StateCopy().disk;
    const uint8_t* raw = disk.data() + size_t{sector} * 512;
    for (size_t i = 0; i < 512; ++i) EXPECT_EQ(raw[i], edited[i] == '\r' ? 0x0C : edited[i]) << i;

    Sector back{};
    EXPECT_EQ(camera.ReadSector(back.data(), sector), 0);
    EXPECT_EQ(back, edited);
    std::string notes;
    int length = 0;
    // "second", the CR and "look" make 6 + 1 + 4 = 11.
    EXPECT_EQ(camera.ExtractSectorNotes(sector, notes, length, nullptr), 11);
    EXPECT_EQ(notes, "second\rlook");

    // A write that fails leaves the disk as it was.
    sim.Insert().AddFault(*sim::ParseFault("no-reply request=sector-write"));
    const Sector other = MakeSector("other", "x", "y");
    EXPECT_NE(WriteCameraSector(other.data(), sector), 0);
    // The whole disk is compared, so a stray write to another sector would be noticed too.
    EXPECT_EQ(sim.Insert().StateCopy().disk, disk);

    camera.Transport()->SetConnected(false);
    EXPECT_EQ(WriteCameraSector(other.data(), sector), ENODEV);
    // Cleared while the camera still exists; no camera at all gives the same ENODEV as a
    // disconnected one.
    gCamera = nullptr;
    EXPECT_EQ(WriteCameraSector(other.data(), sector), ENODEV);
  }
}

TEST_F(DirectoryTest, FormatEmptiesTheDisk) {
  SimulatedCamera sim({.transport = sim::Transport::Scsi});
  sim::StoredImage image;
  image.pixels = 100;
  image.lines = 100;
  const auto first = sim::AddStoredImage(sim.Insert(), image, std::vector<uint8_t>(60000, 7));
  const auto second = sim::AddStoredImage(sim.Insert(), image, std::vector<uint8_t>(60000, 9));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(std::filesystem::exists(sim.Insert().StoredImagePath(*first)));
  QVCamera camera;
  // Each image of 60000 bytes takes one whole half-megabyte unit, so the two together cost 1 MB of
  // the 2048.
  EXPECT_EQ(camera.ReadDiskFreeMB(), 2047u);

  camera.InitializeDisk();
  EXPECT_EQ(Commands(sim.Insert(), "CDI"), std::vector<std::string>{"CDI"});
  EXPECT_FALSE(std::filesystem::exists(sim.Insert().StoredImagePath(*first)));
  EXPECT_FALSE(std::filesystem::exists(sim.Insert().StoredImagePath(*second)));
  EXPECT_EQ(camera.ReadDiskFreeMB(), 2048u);
  // After a restart the listing comes from the kept disk, which shows that the format was stored
  // too.
  sim.Restart();
  QVCamera again;
  std::vector<CameraDirectoryEntry> entries;
  int count = 0;
  ASSERT_EQ(again.ReadDirectory(entries, count), kStatusOk);
  ASSERT_EQ(count, 1);
  ExpectFree(entries[0], 1);
  EXPECT_EQ(entries[0].size, 4096);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(DirectoryTest, HeaderSectorFromTheScanRecords) {
  // The insert stores the records as the layout of the header sector says.
  auto record = [](const std::string& tag, char fill) { return tag + std::string(128, fill) + "CK"; };
  // A record is a three-character tag, 128 bytes of data and two closing characters; the tag and
  // the closing characters must not reach the sector.
  std::array<std::string, 4> records{record("H00", 'a'), record("H01", 'b'), "H02", record("H03", 'd')};
  records[2] += static_cast<char>(200);
  // The length byte, 126 letters and the CR make up the same 128 bytes, which puts the length at
  // 256 and the CR at 383.
  records[2] += std::string(126, 'c') + "\r" + "CK";
  const Sector s = sim::BuildHeaderSector(records);
  EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 128, [](uint8_t b) { return b == 'a'; }));
  EXPECT_TRUE(std::all_of(s.begin() + 128, s.begin() + 256, [](uint8_t b) { return b == 'b'; }));
  EXPECT_EQ(s[256], 200);
  EXPECT_TRUE(std::all_of(s.begin() + 257, s.begin() + 383, [](uint8_t b) { return b == 'c'; }));
  EXPECT_EQ(s[383], '\r');
  EXPECT_TRUE(std::all_of(s.begin() + 384, s.end(), [](uint8_t b) { return b == 'd'; }));
  // Records cut short leave blanks (and a zero length).
  const Sector blank = sim::BuildHeaderSector({"H00", "H01", "H02", "H03"});
  EXPECT_EQ(blank[256], 0);
  // 512 bytes less the zero length byte leaves 511 blanks.
  EXPECT_EQ(std::count(blank.begin(), blank.end(), ' '), 511);
}

TEST_F(DirectoryTest, FirmwareTextIsTheRawReply) {
  SimulatedCamera sim;
  QVCamera camera;
  EXPECT_EQ(camera.GetFirmwareText(), "MV01F9");
  // Checked before the fault is added, so it speaks for the good reply alone.
  EXPECT_TRUE(messages.Texts().empty());
  sim.Insert().AddFault(*sim::ParseFault("error command=MV code=11"));
  EXPECT_EQ(camera.GetFirmwareText(), "");
}

}  // namespace

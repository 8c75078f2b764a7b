// The notes area of a stored image's header sector: reading the two texts
// (the length byte against the CR that ends the generated text), writing the
// user's notes behind the generated text, the write-and-read round trip
// through the real transports to the simulated insert (CR stored as 0x0C,
// kept over a restart), and the notes report's bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "camera/CameraTime.h"
#include "camera/QVCamera.h"
#include "tests/support/SimulatedCamera.h"
#include "view/core/ImageNotes.h"

namespace {

using Sector = std::array<uint8_t, kHeaderSectorSize>;

// A sector of zeros with length byte L and `area` from byte 257.
Sector MakeSector(int length, const std::string& area) {
  Sector s{};
  s[kNotesLengthByte] = static_cast<uint8_t>(length);
  std::memcpy(s.data() + kNotesTextStart, area.data(), std::min(area.size(), kHeaderSectorSize - kNotesTextStart));
  return s;
}

TEST(ImageNotesTest, ReadsTheTwoTextsFromTheLengthAndTheFirstCR) {
  struct Case {
    const char* what;
    int length;
    std::string area;
    std::string generated, notes;
  };
  const std::string thirty(30, 'g');
  const Case cases[] = {
      {"L = 0 shows empty texts", 0, "abc\rdef", "", ""},
      {"L = 0 with its CR at 257", 0, "\rdef", "", ""},
      {"CR at 257: notes only", 4, "\rxyz and more", "", "xyz"},
      {"30 characters, CR, 9 notes (L = 40)", 40, thirty + "\r123456789 beyond", thirty, "123456789"},
      {"no CR in the area: L - 1 characters, no notes", 10, std::string(255, 'A'), std::string(9, 'A'), ""},
      {"n > L cuts the generated text", 3, "abcdef\rgh", "ab", ""},
      {"L = 255 runs to the sector's end", 255, thirty + "\r" + std::string(224, 'n'), thirty, std::string(224, 'n')},
      {"L = 255 without CR: all generated", 255, std::string(255, 'A'), std::string(255, 'A'), ""},
      {"a CR in the notes stays in them", 8, "ab\rc\rdef", "ab", "c\rdef"},
  };
  for (const Case& c : cases) {
    const Sector s = MakeSector(c.length, c.area);
    const SectorNotes t = ReadSectorNotes(s.data());
    EXPECT_EQ(t.generated, c.generated) << c.what;
    EXPECT_EQ(t.notes, c.notes) << c.what;
  }
}

TEST(ImageNotesTest, WritesNotesBehindTheGeneratedTextWithinTheSector) {
  EXPECT_EQ(NotesRoom(0), 254u);
  EXPECT_EQ(NotesRoom(100), 154u);
  EXPECT_EQ(NotesRoom(254), 0u);
  EXPECT_EQ(NotesRoom(255), 0u);

  // An empty area: the CR goes to 257, so the notes read back as notes.
  Sector empty{};
  ASSERT_TRUE(WriteSectorNotes(empty.data(), 0, "abc"));
  EXPECT_EQ(empty[kNotesLengthByte], 4);
  EXPECT_EQ(empty[257], '\r');
  EXPECT_EQ(std::string(empty.begin() + 258, empty.begin() + 261), "abc");
  for (size_t i = 261; i < kHeaderSectorSize; ++i) ASSERT_EQ(empty[i], ' ') << i;
  EXPECT_EQ(ReadSectorNotes(empty.data()).notes, "abc");

  struct Case {
    size_t generated;
    size_t notes;
    bool fits;
  };
  const Case cases[] = {{100, 5, true},  {100, 154, true}, {100, 155, false}, {0, 254, true},
                        {0, 255, false}, {254, 0, true},   {255, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.generated << " + " << c.notes);
    Sector s = MakeSector(static_cast<int>(c.generated + 10), std::string(c.generated, 'g') + "\rold notes");
    s[0] = 'H';  // the header records before the notes area stay
    const Sector before = s;
    const std::string notes(c.notes, 'n');
    ASSERT_EQ(WriteSectorNotes(s.data(), c.generated, notes), c.fits);
    if (!c.fits) {
      EXPECT_EQ(s, before);
      continue;
    }
    EXPECT_EQ(s[kNotesLengthByte], c.generated + 1 + c.notes);
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + static_cast<long>(kNotesLengthByte), before.begin()));
    const SectorNotes t = ReadSectorNotes(s.data());
    EXPECT_EQ(t.generated, std::string(c.generated, 'g'));
    EXPECT_EQ(t.notes, notes);
  }
}

class ImageNotesCameraTest : public ::testing::TestWithParam<sim::Transport> {
 protected:
  void SetUp() override { gCamera = new QVCamera(); }
  void TearDown() override {
    delete gCamera;
    gCamera = nullptr;
  }
  testsupport::SimulatedCamera sim{{.transport = GetParam()}};
};

TEST_P(ImageNotesCameraTest, WrittenNotesReadBackAlsoAfterARestart) {
  ASSERT_TRUE(gCamera->IsConnected());
  constexpr uint8_t kSector = 7;
  Sector s = MakeSector(0, "");
  const std::string generated = "Scan_07, Mon Jan  1, 2024";
  std::memcpy(s.data() + kNotesTextStart, generated.data(), generated.size());
  ASSERT_TRUE(WriteSectorNotes(s.data(), generated.size(), "first line\rsecond line"));
  ASSERT_EQ(WriteCameraSector(s.data(), kSector), 0);

  // On the camera's disk every CR is 0x0C.
  const auto disk = sim.Insert().StateCopy().disk;
  const uint8_t* stored = disk.data() + kSector * kHeaderSectorSize;
  EXPECT_EQ(stored[kNotesTextStart + generated.size()], 0x0C);
  EXPECT_EQ(stored[kNotesTextStart + generated.size() + 1 + 10], 0x0C);
  EXPECT_EQ(std::count(stored, stored + kHeaderSectorSize, '\r'), 0);

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "as written" : "after a restart");
    Sector back{};
    ASSERT_EQ(gCamera->ReadSector(back.data(), kSector), 0);
    EXPECT_EQ(back, s);
    const SectorNotes t = ReadSectorNotes(back.data());
    EXPECT_EQ(t.generated, generated);
    EXPECT_EQ(t.notes, "first line\rsecond line");
    sim.Restart();
    delete gCamera;
    gCamera = new QVCamera();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ImageNotesCameraTest, testing::Values(sim::Transport::Usb, sim::Transport::Scsi),
                         [](const auto& info) { return std::string(sim::TransportName(info.param)); });

// The notes report, byte for byte.
TEST(ImageNotesTest, ReportBlocksSplitTheGeneratedTextIntoTheirFields) {
  const std::string text =
      "Scan_01, Mon Jan  1, 2024, 12:00:00 PM, 16C, 200x100,  (0+0), 100%, Default, 1/60, R2.6, G2.6, B2.6";
  Sector s = MakeSector(static_cast<int>(text.size() + 1 + 9), text + "\rtwo\rlines");
  const std::string curve = "0007 0000 1E03 4050 6080 90B0 C0E0 FFFF 0000";
  std::memcpy(s.data() + 112, curve.data(), curve.size());

  const std::string head = "\r\n\r\n**************************\r\nFilename: Scan_01\r\nCamera Notes";
  // The line time's slash lies far in the rest: the date takes the year too.
  const std::string fields =
      "\r\n\tDate Taken: Mon Jan  1, 2024\r\n\tTime Taken: 12:00:00 PM\r\n\tCapture Mode: 16C"
      "\r\n\tImage Size: 200x100\r\n\tCrop Offsets:  (0+0)\r\n\tResolution: 100%"
      "\r\n\tColor Balance Setting: Default\r\n\tLine Time: 1/60\r\n\tRed GAIN: R2.6"
      "\r\n\tGreen GAIN: G2.6\r\n\tBlue GAIN: B2.6";
  const std::string points = "\r\n\tCurve Points: 0, 0  30, 3  64, 80  96, 128  144, 176  192, 224  255, 255  ";
  const std::string notes = "\r\n\r\nUser Notes\r\n\ttwo\r\nlines";
  EXPECT_EQ(NotesReportBlock(s.data(), "ignored", true), head + fields + points + notes);
  EXPECT_EQ(NotesReportBlock(s.data(), "ignored", false), head + fields + notes);
}

// The date takes the next field too when the text after it holds a slash
// more than 4 characters from its start (a date written with slashes).
TEST(ImageNotesTest, ReportDateTakesTheNextFieldOnlyForASlashPastItsFourthCharacter) {
  struct Case {
    const char* text;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {"N, D, abcd/, T", "D", "abcd/"},          // the slash 4 characters after the start
      {"N, D, abcde/, T", "D, abcde/", "T"},     // 5
      {"N, D, /abcdef, T", "D", "/abcdef"},      // at the start
      {"N, D, abcdef, T", "D", "abcdef"},        // none
      {"N, D, ab, cdef/, T", "D, ab", "cdef/"},  // in a later field
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const Sector s = MakeSector(static_cast<int>(text.size() + 1), text + "\r");
    const std::string block = NotesReportBlock(s.data(), "", false);
    const std::string lines =
        "\r\n\tDate Taken: " + std::string(c.date) + "\r\n\tTime Taken: " + std::string(c.time) + "\r\n";
    EXPECT_NE(block.find(lines), std::string::npos) << c.text << "\n" << block;
  }
}

TEST(ImageNotesTest, ReportRepeatsTheLastFieldAndNeverRunsPastTheText) {
  struct Case {
    const char* text;
    const char* filename;
    const char* rest;  // every field after the file name
  };
  const Case cases[] = {
      {"Short, Tue", "Short", "Tue"},
      {"Name,", "Name", ""},  // a comma at the very end
      {"Name, ", "Name", ""},
      {"Alone", "Alone", "Alone"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    const Sector s = MakeSector(static_cast<int>(text.size() + 1), text + "\r");
    std::string expected =
        "\r\n\r\n**************************\r\nFilename: " + std::string(c.filename) + "\r\nCamera Notes";
    for (const char* label :
         {"Date Taken: ", "Time Taken: ", "Capture Mode: ", "Image Size: ", "Crop Offsets: ", "Resolution: ",
          "Color Balance Setting: ", "Line Time: ", "Red GAIN: ", "Green GAIN: ", "Blue GAIN: "})
      expected += std::string("\r\n\t") + label + c.rest;
    // No stored curve: the label alone.
    expected += "\r\n\tCurve Points: \r\n\r\nUser Notes\r\n\t";
    EXPECT_EQ(NotesReportBlock(s.data(), "", true), expected) << c.text;
  }
}

TEST(ImageNotesTest, ReportHeaderAndAnUnreadableHeader) {
  const uint32_t stamp = 3900000000u;
  EXPECT_EQ(NotesReportHeader(stamp),
            "Pelorin Image Notes Created at " + FormatCameraTime(stamp) + " on " + FormatCameraDate(stamp));
  EXPECT_EQ(NotesReportBlock(nullptr, "Lost_01", true),
            "\r\n\r\n**************************\r\nFilename: Lost_01\r\n(header could not be read)");
}

}  // namespace

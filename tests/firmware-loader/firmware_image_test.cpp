// The firmware images: the line checks that run before anything is sent, and
// the stand-in images the program carries (checked with the srecord tools).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "firmware-loader/FirmwareImage.h"
#include "firmware-loader/FirmwareResources.h"
#include "tests/firmware-loader/LoaderTestSupport.h"
#include "tests/support/TempDir.h"

namespace zenfro {
namespace {

using test::FirstLine;

// Builds a DSP line without its line end: T, the number as two hexadecimal digits, then 130 fill
// characters, 133 in all. The number must lie in 0 to 255, because head holds three characters and
// the terminator: 256 would be cut to T10.
std::string TLine(int number, char fill = 'A') {
  char head[4];
  std::snprintf(head, sizeof head, "T%02X", number);
  return head + std::string(130, fill);
}

// Builds a record without its line end. The count covers the data bytes plus two address bytes and
// the checksum, so 16 data bytes give 0x13. dataHex needs an even number of digits, and the
// address must fit in four.
std::string SRecord(char type, unsigned address, const std::string& dataHex) {
  const unsigned count = static_cast<unsigned>(dataHex.size() / 2 + 3);
  unsigned sum = count + (address >> 8) + (address & 0xFF);
  for (size_t i = 0; i < dataHex.size(); i += 2) sum += std::stoul(dataHex.substr(i, 2), nullptr, 16);
  char buf[16];
  std::snprintf(buf, sizeof buf, "S%c%02X%04X", type, count, address);
  char sumText[3];
  // The checksum is the low byte of the complemented sum. For S9 without data the sum is 3, which
  // gives FC; for kData16 at address 16 it is 0x81B, which gives E4.
  std::snprintf(sumText, sizeof sumText, "%02X", ~sum & 0xFF);
  return buf + dataHex + sumText;
}

const std::string kData16 = "00112233445566778899AABBCCDDEEFF";

// The end follows the last line too, so a case that needs an unterminated last line appends it
// outside Join.
std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

TEST(ZenfroImageTest, SoundImagesSplitIntoTheLinesSent) {
  const std::string dsp = Join({TLine(0), TLine(1), TLine(2)});
  const ImageCheck d = CheckImage(ImageKind::Dsp, dsp);
  ASSERT_TRUE(d.ok) << d.message;
  ASSERT_EQ(d.lines.size(), 3u);
  // The text to send keeps the CR and drops the LF, which is why the CR-only image below must give
  // equal texts.
  EXPECT_EQ(d.lines[1].text, TLine(1) + "\r");
  // The offset counts the line ends as well: three lines of 133 characters plus CR LF end at 405.
  EXPECT_EQ(d.lines[2].endOffset, dsp.size());

  // CR alone (no LF) loads the same lines.
  const ImageCheck crOnly = CheckImage(ImageKind::Dsp, Join({TLine(0), TLine(1), TLine(2)}, "\r"));
  ASSERT_TRUE(crOnly.ok);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(crOnly.lines[i].text, d.lines[i].text);

  const ImageCheck c = CheckImage(ImageKind::Cpu, Join({SRecord('1', 0, kData16), SRecord('1', 16, kData16),
                                                       SRecord('9', 0, "")}));
  ASSERT_TRUE(c.ok) << c.message;
  EXPECT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines.back().text, "S9030000FC\r");
}

TEST(ZenfroImageTest, BrokenImagesAreRefusedWithTheFaultyLine) {
  std::string badSum = SRecord('1', 16, kData16);
  // Picks a digit that surely differs from the present one: the checksum E4 becomes E0.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  std::string badCount = SRecord('1', 16, kData16);
  badCount[3] = '4';  // 0x14 bytes announced, 0x13 present
  const std::string s9 = SRecord('9', 0, "");
  const std::string s1 = SRecord('1', 0, kData16);
  struct Case {
    const char* name;
    ImageKind kind;
    std::string image;
    std::string firstLine;
    // Counted from 1. It is 0 when the image is refused for how it begins, before a single line is
    // at fault.
    size_t line;
  };
  // Each image breaks one rule and is otherwise kept sound, so that the expected title and line
  // belong to that rule. A missing S9 is reported at the last line present, and a record after S9
  // at that extra record.
  const Case cases[] = {
      {"DSP begins with T01", ImageKind::Dsp, Join({TLine(1), TLine(2)}), "DSP code failed to load correctly", 0},
      {"empty DSP image", ImageKind::Dsp, "", "DSP code failed to load correctly", 0},
      {"CPU begins with S0", ImageKind::Cpu, Join({"S0030000FC", s1, s9}), "CPU code failed to load correctly", 0},
      {"last line without CR", ImageKind::Dsp, Join({TLine(0)}) + TLine(1), "failed to load T file", 2},
      {"line numbers skip", ImageKind::Dsp, Join({TLine(0), TLine(2)}), "failed to load T file", 2},
      {"wrong record letter", ImageKind::Dsp, Join({TLine(0), "S" + TLine(1).substr(1)}), "failed to load T file", 2},
      {"not hexadecimal", ImageKind::Dsp, Join({TLine(0), TLine(1, 'G')}), "failed to load T file", 2},
      {"LF without CR", ImageKind::Dsp, TLine(0) + "\n" + TLine(1) + "\r\n", "failed to load T file", 1},
      {"blank line", ImageKind::Dsp, Join({TLine(0), "", TLine(1)}), "failed to load T file", 2},
      {"line too long", ImageKind::Dsp, Join({TLine(0), "T01" + std::string(260, '0')}), "failed to load T file", 2},
      {"DSP record one digit short", ImageKind::Dsp, Join({TLine(0), TLine(1).substr(0, 132)}),
       "failed to load T file", 2},
      {"DSP record one digit long", ImageKind::Dsp, Join({TLine(0), TLine(1) + "A", TLine(2)}),
       "failed to load T file", 2},
      {"DSP record of the line number only", ImageKind::Dsp, Join({"T00"}), "failed to load T file", 1},
      {"bad checksum", ImageKind::Cpu, Join({s1, badSum, s9}), "failed to load S file", 2},
      {"bad byte count", ImageKind::Cpu, Join({s1, badCount, s9}), "failed to load S file", 2},
      {"no S9 record", ImageKind::Cpu, Join({s1, SRecord('1', 16, kData16)}), "failed to load S file", 2},
      {"record after S9", ImageKind::Cpu, Join({s1, s9, SRecord('1', 16, kData16)}), "failed to load S file", 3},
      {"two S9 records", ImageKind::Cpu, Join({s1, s9, s9}), "failed to load S file", 3},
      {"S2 record", ImageKind::Cpu, Join({s1, "S2" + SRecord('1', 16, kData16).substr(2), s9}), "failed to load S file",
       2},
      {"S9 with data", ImageKind::Cpu, Join({s1, SRecord('9', 0, "00")}), "failed to load S file", 2},
      // A CPU line of the record letter alone once ended the loader with an
      // uncaught exception.
      {"CPU line of the letter S only", ImageKind::Cpu, Join({s1, "S", s9}), "failed to load S file", 2},
  };
  for (const Case& c : cases) {
    const ImageCheck r = CheckImage(c.kind, c.image);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(FirstLine(r.message), c.firstLine) << c.name;
    EXPECT_EQ(r.lineNumber, c.line) << c.name << ": " << r.message;
    // A refused image hands out no lines, not even the sound ones ahead of the fault.
    EXPECT_TRUE(r.lines.empty()) << c.name;
  }
}

// Runs a shell command and returns its exit status and output.
int RunTool(const std::string& command, std::string& output) {
  output.clear();
  // Error output is merged in, so that the caller's search of the output also sees the tools'
  // warnings.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
  // This is the wait status as pclose gives it: 0 means a normal exit with code 0, but other
  // values are not the plain exit code. Callers compare with 0 only.
  return pclose(p);
}

TEST(ZenfroImageTest, EmbeddedImagesAreSoundAndDifferPerVersion) {
  testsupport::TempDir dir("zenfro-images");
  std::vector<std::string> dspImages, cpuImages;
  for (const auto& v : kFirmwareVersions) {
    const auto dsp = LoadFirmwareImage(v.dspName);
    const auto cpu = LoadFirmwareImage(v.cpuName);
    ASSERT_TRUE(dsp && cpu) << v.text;
    // Type names are matched without regard to case.
    std::string upper = v.dspName;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(LoadFirmwareImage(upper), dsp);

    const ImageCheck d = CheckImage(ImageKind::Dsp, *dsp);
    const ImageCheck c = CheckImage(ImageKind::Cpu, *cpu);
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_TRUE(c.ok) << c.message;
    // The tolerance allows 98 to 118 DSP lines, and 720 to 880 CPU lines below.
    EXPECT_NEAR(static_cast<double>(d.lines.size()), 108, 10) << v.text;
    EXPECT_NEAR(static_cast<double>(c.lines.size()), 800, 80) << v.text;
    for (const auto& l : d.lines) EXPECT_EQ(l.text.size(), 134u);  // T + 132 digits + CR
    // Leaves out the last line, the S9 record. S113 means 16 data bytes per record, which the
    // address range computed below relies on.
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) ASSERT_EQ(c.lines[i].text.substr(0, 4), "S113");
    dspImages.push_back(*dsp);
    cpuImages.push_back(*cpu);

    // An independent reader: the srecord tools read the whole image without
    // complaint (the images carry no S0 header, which they only warn about).
    const auto path = dir.Path() / v.cpuName;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tools open it. Binary mode keeps the line ends as they are.
    std::ofstream(path, std::ios::binary) << *cpu;
    std::string out;
    ASSERT_EQ(RunTool("srec_cat '" + path.string() + "' -o /dev/null", out), 0) << out;
    ASSERT_EQ(RunTool("srec_info '" + path.string() + "'", out), 0) << out;
    EXPECT_NE(out.find("Format: Motorola S-Record"), std::string::npos) << out;
    char range[32];
    // The last address follows from the line count without S9: 800 lines would give 799 * 16 - 1 =
    // 12783, printed as 31EF. It holds only if the records start at 0 and leave no gap.
    std::snprintf(range, sizeof range, "0000 - %04X", static_cast<unsigned>((c.lines.size() - 1) * 16 - 1));
    EXPECT_NE(out.find(range), std::string::npos) << out;
    // Checked apart from the exit status, since a tool can warn and still exit with 0.
    EXPECT_EQ(out.find("checksum"), std::string::npos) << out;
  }
  // Compares the first two entries of kFirmwareVersions only; a third version would need its own
  // comparison.
  EXPECT_NE(dspImages[0], dspImages[1]);
  EXPECT_NE(cpuImages[0], cpuImages[1]);
  EXPECT_FALSE(LoadFirmwareImage("d999"));
}

}  // namespace
}  // namespace zenfro

// Scan set-up against the simulated insert: tone-table routing, the tables
// uploaded over SCSI, the four header records byte for byte as the insert
// received them, the start commands, the minimum line times and the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "tests/support/CameraSeamFakes.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/SimulatedCamera.h"

namespace {

// Checks what a QVCamera sends while it sets up a capture, by comparing it with what the simulated
// insert kept. The fixture connects the pair and clears the log; a test then changes a few fields
// of the known parameters from Scan, and either runs StartScanCapture and reads the insert's
// state, or builds the header records and looks at them directly. Faults and bad values show where
// the sequence of tables, records and start commands stops. TestCamera adds a way to put the
// camera into its aborted state beforehand. The last tests cover text conversion and the checksum
// without a connection.
class TestCamera : public QVCamera {
 public:
  void MarkAborted() { captureAborted_ = true; }
};

// A record as the insert keeps it: without its CR, with the checksum.
std::string Record(const std::string& body) {
  // A body is 131 characters; the two checksum digits make it 133, and the CR that the insert
  // drops would make it 134.
  EXPECT_EQ(body.size(), 131u);
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  char hex[3];
  // The low eight bits of the sum are kept, so two digits and the terminator fit the three
  // characters.
  std::snprintf(hex, sizeof hex, "%02X", sum & 0xFF);
  return body + hex;
}

// Blanks fill the text up to n bytes; a longer text would be cut to n by the same call.
std::string Padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The routing commands common to both transports, joined by blanks in the order sent. The tests
// append what follows: one CLL code per table or output over SCSI, the CFR08 and CFR09 pairs over
// USB.
const char kRouting[] =
    "CFR00 CLD CFR02 CLL0C CFR03 CLL00 CFR04 CLL0C CFR05 CLL01 CFR06 CLL0C CFR07 CLL02";

class ScanSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The information text prints the capture time as local time, so the zone is fixed to make
    // 1000000000 read as 1:46:40 AM on any machine; tzset makes the C library take up the new
    // value.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void SetUp() override { BeginCameraRun(); }
  void TearDown() override { BeginCameraRun(); }

  void Connect(sim::Transport transport) {
    // The old camera and insert go first: an insert restores the system's
    // devices and clock when it goes.
    camera_.reset();
    sim_.reset();
    sim_ = std::make_unique<testsupport::SimulatedCamera>(
        testsupport::SimulatedCamera::Options{.transport = transport, .modelCode = 5});  // Cedar: N 8, pitch 1200
    camera_ = std::make_unique<TestCamera>();
    ASSERT_TRUE(camera_->IsConnected());
    ASSERT_EQ(camera_->GetModelType(), kModelCedar);
    // Commands sent while connecting are dropped here, so the tests that expect an empty command
    // list see the set-up alone.
    sim_->Insert().ClearLog();
  }

  // A colour scan with the default seven-point curve and recognisable curve
  // tables (entry i of the 13-bit table is i * 7 mod 256, of the 14-bit one
  // i * 3 + 1).
  static CaptureParameters Scan() {
    CaptureParameters p;
    p.curve.pointCount = 7;
    // The points travel in the header as byte pairs, x before y: (30, 3) is 1E03 and (80, 28) is
    // 501C. The first two close record H00 and the other five open H01, from (113, 56) as 7138 to
    // (230, 255) as E6FF.
    p.curve.x = {30, 80, 113, 142, 194, 212, 230};
    p.curve.y = {3, 28, 56, 106, 220, 245, 255};
    p.curve.table13x8.resize(8192);
    for (size_t i = 0; i < 8192; ++i) p.curve.table13x8[i] = static_cast<uint8_t>(i * 7);
    p.curve.table14x16.resize(16384);
    // The largest entry is 16383 x 3 + 1 = 49150, so no value wraps and both bytes of a word can
    // be predicted.
    for (size_t i = 0; i < 16384; ++i) p.curve.table14x16[i] = static_cast<uint16_t>(i * 3 + 1);
    p.lineTime = 30;
    p.effectiveLineTime = 30;
    p.lineTimeLabel = "1/100";
    p.gainPlusFilter = {0.0, 10.0, -10.0};
    p.outputPixelsAcross = 3000;
    // More lines than 16 bits hold, so the header has to split the number: 70000 is 11170 in hex,
    // sent as 1170 and then 0001.
    p.outputLines = 70000;
    // The origins appear in the header scaled by Cedar's pitch of 1200 to 1000: 1000 becomes 1200
    // (04B0) and 2500 becomes 3000 (0BB8).
    p.cropOriginFullX = 1000;
    p.cropOriginFullY = 2500;
    p.resolutionStep = 2;
    p.insertRotation = 2;  // from top
    p.cropOriginPixelsX = 500;
    p.cropOriginPixelsY = 1250;
    // The fraction is there to show that the information text cuts the percentage: 50.7 is printed
    // as 50%.
    p.resolutionPercent = 50.7;
    p.prescanLines = 1000;
    p.fileNameText = "Scan one";
    p.curveSettingName = "Portrait";
    p.systemTime = 1000000000;  // 2001-09-09 01:46:40 UTC
    return p;
  }

  sim::CameraState State() { return sim_->Insert().StateCopy(); }

  platform::RecordingMessageService messages_;
  platform::ScopedMessageService scopedMessages_{&messages_};
  std::unique_ptr<testsupport::SimulatedCamera> sim_;
  std::unique_ptr<TestCamera> camera_;
};

TEST_F(ScanSetupTest, EightBitColourScanOverScsiByteForByte) {
  Connect(sim::Transport::Scsi);
  ASSERT_TRUE(camera_->StartScanCapture(Scan()));
  EXPECT_TRUE(camera_->IsCaptured());
  const auto s = State();

  // An 8-bit curve needs a single table, the 13-bit one as it stands; the 16-bit and linear cases
  // need four.
  ASSERT_EQ(s.toneTables.size(), 1u);
  EXPECT_EQ(s.toneTables[0].routing, kRouting);
  EXPECT_EQ(s.toneTables[0].table, Scan().curve.table13x8);
  // The table was stored under the common routing, and the three codes after it were received once
  // the upload was over.
  EXPECT_EQ(s.toneRouting, std::string(kRouting) + " CLL04 CLL05 CLL06");

  EXPECT_EQ(s.headerRecords[0],
            Record("H000000 0000 0000  B7C0 7A80 0005  0BB8 1170 0001  04B0 0BB8 03E8  0002 0002 003C  "
                   "001E 0002 0000  0104 0203 0005  0007 1E03 501C  "));
  EXPECT_EQ(s.headerRecords[1],
            Record("H017138 8E6A C2DC  D4F5 E6FF 0000  0000 0000 0000  0000 0000 0000  " + Padded("Scan one", 64)));
  const std::string info =
      "Scan one, Sun Sep  9, 2001,  1:46:40 AM,  8C, 3000x70000,  (500+1250), 50%, Portrait, 1/100, R0.0, G10.0, "
      "B-10.0\r";
  EXPECT_EQ(camera_->GetImageInfoText(), info);
  // The character after H02 is the text's length as a raw byte, followed by 127 characters of
  // text: 3 + 1 + 127 makes the 131 of a body.
  EXPECT_EQ(s.headerRecords[2], Record("H02" + std::string(1, static_cast<char>(info.size())) + Padded(info, 127)));
  // With the text fitting into H02 and no notes set, the last record carries blanks alone.
  EXPECT_EQ(s.headerRecords[3], Record("H03" + std::string(128, ' ')));
  EXPECT_EQ(s.headerProblem, "");
  EXPECT_EQ(s.startCommands, (std::vector<std::string>{"CLB", "CLP", "CLT"}));
  EXPECT_EQ(s.exposureLineTime, -1) << "the line time is above the minimum";
  EXPECT_TRUE(messages_.Texts().empty());
}

TEST_F(ScanSetupTest, SixteenBitAndLinearTablesAreCutFromTheCurve) {
  Connect(sim::Transport::Scsi);
  const CaptureParameters base = Scan();
  for (bool noCurve : {false, true}) {
    SCOPED_TRACE(noCurve ? "linear" : "16-bit curve");
    CaptureParameters p = base;
    p.curve.sixteenBitCurve = true;
    p.curve.noCurve = noCurve;
    // The insert keeps its tables from one scan to the next, so the second round would otherwise
    // find eight.
    sim_->Insert().WithState([](sim::CameraState& st) { st.toneTables.clear(); return false; });
    ASSERT_TRUE(camera_->StartScanCapture(p));
    const auto s = State();
    ASSERT_EQ(s.toneTables.size(), 4u);
    // The routing grows by one code between tables, so each stored table shows how many of those
    // codes came before it.
    const char* after[] = {"", " CLL08", " CLL08 CLL09", " CLL08 CLL09 CLL0A"};
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(s.toneTables[t].routing, std::string(kRouting) + after[t]);
      for (size_t i = 0; i < 8192; ++i) {
        uint8_t want;
        if (noCurve) {
          // Without a curve, position n of the 14-bit range stands for 4 x n. Tables 0 and 1 carry
          // the low byte and 2 and 3 the high byte, each pair split into lower and upper half. For
          // i = 100 the low byte is 400 - 256 = 144; the high byte is 1 in table 2 and 129 in
          // table 3, since 8192 x 4 is 128 x 256.
          want = t < 2 ? static_cast<uint8_t>(4 * i) : static_cast<uint8_t>(i / 64 + (t == 3 ? 128 : 0));
        } else {
          // The odd tables take the upper half of the curve. Entry 0 of table 3 comes from word
          // 8192, which is 24577 or 6001 in hex, so its high byte is 60.
          const uint16_t word = p.curve.table14x16[(t % 2) * 8192 + i];
          want = t < 2 ? static_cast<uint8_t>(word & 0xFF) : static_cast<uint8_t>(word >> 8);
        }
        // A fatal check stops at the first wrong entry instead of reporting thousands.
        ASSERT_EQ(s.toneTables[t].table[i], want) << "table " << t << " entry " << i;
      }
    }
    // Mode code 006C for both; curve flags 1 (+2 without curve).
    EXPECT_EQ(s.headerRecords[0].substr(77, 4), "006C");
    EXPECT_EQ(s.headerRecords[1].substr(29, 4), noCurve ? "0003" : "0001");
    // The name, date and time before it take up 41 characters, so the bit depth starts at index
    // 41.
    EXPECT_EQ(camera_->GetImageInfoText().substr(41, 3), "16C");
  }
}

TEST_F(ScanSetupTest, UsbTakesNoTablesAndIsToldLinearOutput) {
  Connect(sim::Transport::Usb);
  ASSERT_TRUE(camera_->StartScanCapture(Scan()));
  const auto s = State();
  EXPECT_TRUE(s.toneTables.empty());
  // After the common routing come two more CFR and CLL pairs, where SCSI has its table codes.
  EXPECT_EQ(s.toneRouting, std::string(kRouting) + " CFR08 CLL0C CFR09 CLL03");
  EXPECT_EQ(s.headerRecords[0].substr(77, 4), "006C") << "an 8-bit curve, but the camera delivers linear data";
  EXPECT_EQ(camera_->GetToneOutputMode(), 0);
  EXPECT_EQ(camera_->GetImageInfoText().substr(41, 3), " 8C") << "the file is still mapped to 8 bits";
  EXPECT_EQ(s.startCommands.size(), 3u);
}

TEST_F(ScanSetupTest, HeaderFieldsByCapture) {
  Connect(sim::Transport::Scsi);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; what they change is
    // handed in as arguments.
    void (*change)(CaptureParameters&, QVCamera&);
    // Counts through the bodies of H00 and H01 joined together, so 131 + 29 means character 29 of
    // H01.
    size_t at;
    std::string expected;
  };
  const Case cases[] = {
      {"red 8-bit scan", [](CaptureParameters&, QVCamera& c) { c.SetCaptureChannel(kChannelRed); }, 77, "0011"},
      {"blue 16-bit scan",
       [](CaptureParameters& p, QVCamera& c) {
         // The last digit of the mode code follows the channel, 1 for red, 2 for green and 3 for
         // blue; the digit before it is 1 for 8-bit data and 2 for 16-bit data.
         c.SetCaptureChannel(kChannelBlue);
         p.curve.sixteenBitCurve = true;
       },
       77, "0023"},
      {"green linear scan",
       [](CaptureParameters& p, QVCamera& c) {
         // Leaving out the curve is enough to get the 16-bit code, though sixteenBitCurve is not
         // set.
         c.SetCaptureChannel(kChannelGreen);
         p.curve.noCurve = true;
       },
       77, "0022"},
      {"plain prescan: flags, pixels, offsets, step, mode",
       [](CaptureParameters&, QVCamera& c) { c.SetCaptureIsScan(false); }, 8,
       "D000 0000  B7C0 7A80 0005  02EE 03E8 0000  0000 0000 03E8  0007 0007 006C  "},
      {"crop prescan: crop lines, offset along only",
       [](CaptureParameters& p, QVCamera& c) {
         // The line count is the crop's own, 400 or 0190, and the origin across is sent as 0 while
         // the one along stays at 0BB8.
         c.SetCaptureIsScan(false);
         p.cropPrescan = true;
         p.cropPrescanLines = 400;
       },
       35, "02EE 0190 0000  0000 0BB8 03E8  0007"},
      {"super prescan: window origin, size model's step",
       [](CaptureParameters& p, QVCamera& c) {
         // The crop flag is set too, yet the expected count is the full 1000 lines, so the super
         // prescan takes precedence. The window origin goes through the same pitch: 10 and 20
         // become 12 (000C) and 24 (0018).
         c.SetCaptureIsScan(false);
         p.superPrescan = true;
         p.cropPrescan = true;
         p.prescanWindowOriginScanX = 10;
         p.prescanWindowOriginScanY = 20;
       },
       35, "02EE 03E8 0000  000C 0018 03E8  0002"},
      {"finer than the sensor: the step as 16 bits", [](CaptureParameters& p, QVCamera&) { p.resolutionStep = -4; }, 67,
       "FFFC FFFC "},
      {"rotating panorama: flag, no offset along, focal value",
       [](CaptureParameters& p, QVCamera&) {
         p.rotatingPano = true;
         p.focalLengthMm = 250.0;
         p.stageFirstMotorValue = 3176;
       },
       8, "0P00"},
      {"rotating panorama: fields",
       [](CaptureParameters& p, QVCamera&) {
         // The offset along becomes 0, and the field that otherwise holds the 1000 prescan lines
         // carries the focal length in tenths: 250.0 mm is 2500, or 09C4.
         p.rotatingPano = true;
         p.focalLengthMm = 250.0;
         p.stageFirstMotorValue = 3176;
       },
       51, "04B0 0000 09C4  "},
      // The focal length in tenths of a millimetre: 5.6 mm is 56, though
      // 5.6 / 100 * 1000 falls a hair short of it in a double.
      {"rotating panorama: a focal length of 5.6 mm",
       [](CaptureParameters& p, QVCamera&) {
         p.rotatingPano = true;
         p.focalLengthMm = 5.6;
       },
       61, "0038  "},
      {"rotating panorama: a focal length of 11.2 mm",
       [](CaptureParameters& p, QVCamera&) {
         p.rotatingPano = true;
         p.focalLengthMm = 11.2;
       },
       61, "0070  "},
      {"rotating panorama: a focal length between tenths is cut",
       [](CaptureParameters& p, QVCamera&) {
         // 35.67 mm is 356.7 tenths, cut to 356 (0164) and not rounded to 357.
         p.rotatingPano = true;
         p.focalLengthMm = 35.67;
       },
       61, "0164  "},
      {"fast prescan balance and line time",
       [](CaptureParameters& p, QVCamera& c) {
         // The balance codes follow 260 + 25.5 x value, cut to a whole number, here fed from the
         // fast prescan totals instead of the gains: 1.0 gives 285.5 and so 285 (011D), 2.0 gives
         // 311 (0137) and 3.0 gives 336 (0150).
         c.SetCaptureIsScan(false);
         c.SetFastPrescan(true);
         p.fastPrescanLineTime = 20;
         p.fastPrescanTotals = {1.0, 2.0, 3.0};
       },
       83, "0014 0002 0000  011D 0137 0150  "},
      {"balance of gains read back from six digits: the whole codes they stood for",
       [](CaptureParameters& p, QVCamera&) {
         // 11.999988993 comes to 565.9997, close enough to 566 (0236) to be taken as that code;
         // cutting it plainly would give 565.
         p.gainPlusFilter = {11.999988993, 17.999998541, 29.999987534};
       },
       99, "0236 02CF 0401  "},
      {"balance of gains short of a whole code by more than six digits hold: cut",
       [](CaptureParameters& p, QVCamera&) {
         // 11.99 comes to 565.745, too far below 566 to be a rounding loss, so it is cut to 565
         // (0235).
         p.gainPlusFilter = {11.99, 17.998, 29.999};
       },
       99, "0235 02CE 0400  "},
      {"five-point curve", [](CaptureParameters& p, QVCamera&) { p.curve.pointCount = 5; }, 115, "0005 1E03 501C  "},
      {"negative curve from the bottom",
       [](CaptureParameters& p, QVCamera&) {
         // The field holds two things side by side: the third digit depends on the insert
         // direction, and the last on the curve, where a negative one sets 4.
         p.curve.negative = true;
         p.insertRotation = 4;
       },
       131 + 29, "0014 "},
      {"from the left", [](CaptureParameters& p, QVCamera&) { p.insertRotation = 1; }, 131 + 29, "0030 "},
      {"from the right", [](CaptureParameters& p, QVCamera&) { p.insertRotation = 3; }, 131 + 29, "0020 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same camera serves all the cases, so settings made by an earlier change function are put
    // back first.
    camera_->SetCaptureIsScan(true);
    camera_->SetCaptureChannel(kChannelColor);
    camera_->SetFastPrescan(false);
    CaptureParameters p = Scan();
    c.change(p, *camera_);
    camera_->SetCaptureParameters(p);
    std::array<std::string, 4> records;
    std::string error;
    ASSERT_TRUE(camera_->BuildHeaderRecords(records, &error)) << error;
    // The checksum and CR are taken off each record so that the positions in the table run on from
    // H00 into H01.
    const std::string all = records[0].substr(0, 131) + records[1].substr(0, 131);
    EXPECT_EQ(all.substr(c.at, c.expected.size()), c.expected);
    for (const auto& r : records) EXPECT_EQ(r.size(), 134u);
  }
}

TEST_F(ScanSetupTest, InformationTextAndNotesFillH02AndH03) {
  Connect(sim::Transport::Scsi);
  CaptureParameters p = Scan();
  p.rotatingPano = true;
  p.focalLengthMm = 250.04;
  p.extentAngle = 360.0;
  p.stageFirstMotorValue = 3176;
  p.fileNameText = "Caf\xC3\xA9 \xE2\x82\xAC";  // "Café €": é fits one byte, € does not
  // The notes are cut to 255 bytes when they are set, as the check after the scan shows.
  camera_->SetCaptureNotes(std::string(300, 'n'));
  ASSERT_TRUE(camera_->StartScanCapture(p));
  EXPECT_EQ(camera_->GetCaptureNotes().size(), 255u);

  const std::string info = camera_->GetImageInfoText();
  EXPECT_EQ(info,
            "Caf\xE9 ?, Sun Sep  9, 2001,  1:46:40 AM,  8C, 3000x70000,  (250.0/360.0), 50%, Portrait, 1/100, "
            "R0.0, G10.0, B-10.0\r");
  // Text and notes share 255 bytes, the most that the one-byte length in H02 can state: the first
  // 127 go into H02 and the other 128 into H03.
  const std::string combined = (info + std::string(300, 'n')).substr(0, 255);
  const auto s = State();
  EXPECT_EQ(s.headerRecords[1].substr(67, 64), Padded("Caf\xE9 ?", 64));
  // A plain char may be signed and would then compare as -1, hence the cast.
  EXPECT_EQ(static_cast<unsigned char>(s.headerRecords[2][3]), 255);
  EXPECT_EQ(s.headerRecords[2].substr(4, 127), combined.substr(0, 127));
  EXPECT_EQ(s.headerRecords[3].substr(3, 128), combined.substr(127, 128));
}

// A comma as the decimal point must not reach the camera: the records built
// while the thread runs under a German locale are those of the C locale.
TEST_F(ScanSetupTest, HeaderRecordsIgnoreTheUsersLocale) {
  const locale_t german = testsupport::DecimalCommaLocale();
  // Not every system has such a locale installed; without one the test is skipped and does not
  // fail.
  if (!german) GTEST_SKIP() << testsupport::kNoDecimalCommaLocale;
  Connect(sim::Transport::Scsi);
  CaptureParameters p = Scan();
  p.rotatingPano = true;
  p.focalLengthMm = 250.04;
  p.extentAngle = 360.0;
  p.stageFirstMotorValue = 3176;
  // Gains with a fraction make a decimal comma visible in the information text, which whole
  // numbers would not do as clearly.
  p.gainPlusFilter = {1.5, 10.0, -9.5};
  camera_->SetCaptureIsScan(true);
  camera_->SetCaptureParameters(p);
  std::array<std::string, 4> plain, underGerman;
  std::string error;
  ASSERT_TRUE(camera_->BuildHeaderRecords(plain, &error)) << error;
  // uselocale changes the calling thread alone. The old locale is put back before the first check,
  // so a failing assertion cannot leave the rest of the run under the German one.
  const locale_t previous = uselocale(german);
  const bool built = camera_->BuildHeaderRecords(underGerman, nullptr);
  const std::string info = camera_->GetImageInfoText();
  uselocale(previous);
  ASSERT_TRUE(built);
  EXPECT_EQ(underGerman, plain);
  EXPECT_NE(info.find(" (250.0/360.0)"), std::string::npos) << info;
  EXPECT_NE(info.find("R1.5, G10.0, B-9.5"), std::string::npos) << info;
}

TEST_F(ScanSetupTest, MinimumLineTimes) {
  Connect(sim::Transport::Scsi);
  CaptureParameters p = Scan();
  p.resolutionStep = 0;
  {
    // The public minimums answer from the current settings (the size
    // model's step through the host), never from the last capture's copy.
    testsupport::FakeCameraHost host;
    camera_->SetCaptureParameters(Scan());  // a capture at step 2
    // The capture just stored has step 2, whose minimum is 3 according to the clamping test; an
    // answer of 2 therefore comes from the host's step.
    EXPECT_EQ(camera_->MinLineTimeForScan(), 2);
    EXPECT_EQ(camera_->MinLineTimeForPrescan(), 13);
    host.resolutionStep = 6;
    EXPECT_EQ(camera_->MinLineTimeForScan(), camera_->MinLineTimeFor(6, p));
    EXPECT_GT(camera_->MinLineTimeForScan(), 2);
    EXPECT_EQ(camera_->MinLineTimeForPrescan(), 13) << "always at the prescan step";
  }
  // Rotating panorama: A 1900 (not the panoramic model), D focal x 10, B the first motor value.
  p.rotatingPano = true;
  p.focalLengthMm = 100.0;
  p.stageFirstMotorValue = 1000;
  EXPECT_EQ(camera_->MinLineTimeFor(0, p), 5);  // ceil(1900*1200*8*500 / (8*1000*1000*256)) = ceil(4.45)
  // Nothing to divide by: no minimum instead of a crash or a huge value.
  for (auto [focal, motor] : {std::pair{0.0, 1000}, std::pair{100.0, 0}, std::pair{-5.0, 1000}}) {
    p.focalLengthMm = focal;
    p.stageFirstMotorValue = static_cast<uint16_t>(motor);
    EXPECT_EQ(camera_->MinLineTimeFor(0, p), 0) << focal << " " << motor;
  }
  EXPECT_EQ(camera_->MinLineTimeFor(8, Scan()), 0) << "a step at N";
}

TEST_F(ScanSetupTest, InformationTextIsBuiltFromTheCurrentSettings) {
  Connect(sim::Transport::Usb);
  CaptureParameters captured = Scan();
  captured.fileNameText = "Captured";
  ASSERT_TRUE(camera_->StartScanCapture(captured));
  ASSERT_EQ(camera_->GetImageInfoText().rfind("Captured, ", 0), 0u);
  // From here on the current settings come from the host, while the camera still holds the
  // parameters of the finished scan.
  testsupport::FakeCameraHost host;
  host.parameters = Scan();
  host.parameters.fileNameText = "Now";
  host.parameters.outputPixelsAcross = 1234;
  const std::string text = camera_->BuildImageInfoText();
  EXPECT_EQ(text.rfind("Now, ", 0), 0u) << text;
  EXPECT_NE(text.find("1234x"), std::string::npos) << text;
  // Building the text also replaces the stored one, so the text of the earlier capture is no
  // longer returned.
  EXPECT_EQ(camera_->GetImageInfoText(), text);
}

TEST_F(ScanSetupTest, LineTimeBelowTheMinimumSendsTheClampedValue) {
  Connect(sim::Transport::Scsi);
  CaptureParameters p = Scan();
  // Only lineTime is lowered; both the EE command and the header's line time field must then carry
  // the minimum, not this 1.
  p.lineTime = 1;  // the minimum at step 2 is 3
  ASSERT_TRUE(camera_->StartScanCapture(p));
  const auto s = State();
  EXPECT_EQ(s.exposureLineTime, 3);
  EXPECT_EQ(s.headerRecords[0].substr(83, 4), "0003");
  const auto commands = sim_->Insert().CommandsReceived();
  // Gives the position of a command's first appearance, or the length of the list if it was not
  // received. The raised line time belongs between CLB and CLP.
  auto at = [&](const std::string& c) { return std::find(commands.begin(), commands.end(), c) - commands.begin(); };
  EXPECT_LT(at("CLB"), at("EE0003"));
  EXPECT_LT(at("EE0003"), at("CLP"));
}

TEST_F(ScanSetupTest, RefusalsSendNothingFurther) {
  Connect(sim::Transport::Scsi);
  struct Case {
    const char* what;
    void (*change)(CaptureParameters&);
  };
  // Each case breaks one limit. A gain of -20 gives 260 - 510 = -250 by the balance formula, 10000
  // hex is the first line time that needs a 17th bit, and a curve value of 300 does not fit its
  // single byte.
  const Case cases[] = {
      {"pixels past 16 bits", [](CaptureParameters& p) { p.outputPixelsAcross = 70000; }},
      {"negative offset", [](CaptureParameters& p) { p.cropOriginFullX = -1; }},
      {"balance not a number", [](CaptureParameters& p) { p.gainPlusFilter[1] = std::numeric_limits<double>::quiet_NaN(); }},
      {"balance below 0", [](CaptureParameters& p) { p.gainPlusFilter[0] = -20.0; }},
      {"huge focal length", [](CaptureParameters& p) { p.rotatingPano = true; p.focalLengthMm = 1e12; p.stageFirstMotorValue = 1; }},
      {"line time past 16 bits", [](CaptureParameters& p) { p.lineTime = 0x10000; }},
      {"curve point out of range", [](CaptureParameters& p) { p.curve.y[3] = 300; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureParameters p = Scan();
    c.change(p);
    // The connection is shared by the cases, so log and messages start empty in each round.
    sim_->Insert().ClearLog();
    messages_.Clear();
    EXPECT_FALSE(camera_->StartScanCapture(p));
    ASSERT_EQ(messages_.Texts().size(), 1u);
    EXPECT_NE(messages_.Texts()[0].find("out of range"), std::string::npos);
    const auto commands = sim_->Insert().CommandsReceived();
    // The list must be empty, tables and routing included, so the values are checked before
    // anything goes out. The text after the check is put together only on failure, when there is a
    // first command to name.
    EXPECT_TRUE(commands.empty()) << commands.size() << " commands, first " << commands[0];
  }
}

TEST_F(ScanSetupTest, AbortedSetUpSendsNothing) {
  Connect(sim::Transport::Scsi);
  // The parameters are set directly and PrepareCapture is called by itself, so that the abort is
  // already in place when the set-up begins.
  camera_->SetCaptureParameters(Scan());
  camera_->MarkAborted();
  EXPECT_FALSE(camera_->PrepareCapture()) << "an aborted capture must not wait for a camera never started";
  EXPECT_TRUE(sim_->Insert().CommandsReceived().empty());
}

// A header record the camera did not acknowledge, whether it stayed silent,
// the reply could not be fetched or it reported an error, fails the set-up:
// the camera may still hold the records of an earlier capture, so no further
// record and no start command follows, and the user is told once.
TEST_F(ScanSetupTest, UnacknowledgedHeaderRecordStopsTheSetUp) {
  struct Case {
    const char* what;
    const char* fault;
    // The four records go out in order, so the last one received tells where the set-up stopped.
    const char* record;  // the last record sent
    std::string message;
  };
  // The expected messages are built from the errno constants because their numbers differ between
  // systems.
  const Case cases[] = {
      {"silence", "no-reply command=H00 times=1", "H00", "Camera timed out"},
      {"reply fetch fails", "short request=reply command=H02 times=1 bytes=0", "H02",
       "Camera Reported Error: " + std::to_string(EPROTO)},
      {"reply fetch times out", "no-reply request=reply command=H03 times=1", "H03",
       "Camera Reported Error: " + std::to_string(ETIMEDOUT)},
      {"error reply", "error command=H01 code=05 times=1", "H01", "Camera Reported Error: Unknown Error"},
  };
  for (auto transport : {sim::Transport::Usb, sim::Transport::Scsi}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sim::TransportName(transport)) + ": " + c.what);
      BeginCameraRun();
      Connect(transport);
      messages_.Clear();
      // The fault goes to the insert that Connect has just built. Each one strikes a single time,
      // so a camera that went on to the next record would succeed with it and be noticed.
      sim_->Insert().AddFault(*sim::ParseFault(c.fault));
      EXPECT_FALSE(camera_->StartScanCapture(Scan()));
      EXPECT_FALSE(camera_->IsCaptured());
      const auto commands = sim_->Insert().CommandsReceived();
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(commands.back().substr(0, 3), c.record);
      for (const char* start : {"CLB", "CLP", "CLT"})
        EXPECT_EQ(std::count(commands.begin(), commands.end(), start), 0) << start;
      // Comparing the whole list checks the wording and also that the user was told once.
      EXPECT_EQ(messages_.Texts(), std::vector<std::string>{c.message});
    }
  }
}

// The simulated insert checks what it is sent: a record of the wrong length,
// with a wrong checksum or a field out of layout is refused and not kept.
TEST_F(ScanSetupTest, InsertRefusesMalformedRecords) {
  Connect(sim::Transport::Usb);
  camera_->SetCaptureIsScan(true);
  camera_->SetCaptureParameters(Scan());
  std::array<std::string, 4> records;
  ASSERT_TRUE(camera_->BuildHeaderRecords(records, nullptr));
  // Gives an altered record a matching checksum, so that it is refused for the alteration and not
  // for the sum. The digits sit at 131 and 132; the CR at 133 stays.
  auto resum = [](std::string r) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", HeaderChecksum(r));
    r.replace(131, 2, hex);
    return r;
  };
  struct Case {
    const char* what;
    std::string record;
    const char* problem;
  };
  std::string lower = records[0];
  // Character 19 is the first digit of the field B7C0, so the record keeps its value and length
  // and differs in letter case alone.
  lower[19] = 'b';
  std::string shifted = records[1];
  // One blank goes in and one character comes out at the end of the body, which moves the fields
  // by one while the length stays right.
  shifted.insert(3, " ");
  shifted.erase(131, 1);
  const Case cases[] = {
      {"one byte short", records[0].substr(0, 40) + records[0].substr(41), "H00: length 132"},
      {"wrong checksum", records[0].substr(0, 131) + "00\r", "H00: checksum 00"},
      {"lower-case hex", resum(lower), "H00: character 19"},
      {"shifted field", resum(shifted), "H01: character 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called without a reply argument; the refusal is seen in the return value and in the insert's
    // note of the problem.
    EXPECT_FALSE(camera_->SendCommand(c.record, "", 60));
    const auto s = State();
    EXPECT_EQ(s.headerProblem.substr(0, std::string(c.problem).size()), c.problem);
    EXPECT_EQ(s.headerRecords[0], "");
  }
  BeginCameraRun();
  // After the refusals the unaltered record is taken over the same connection, which shows that
  // the changes caused them.
  EXPECT_TRUE(camera_->SendCommand(records[0], "", 60));
  EXPECT_EQ(State().headerRecords[0], records[0].substr(0, 133));
}

// Every camera byte crosses to program text and back as itself; a program
// text is cut on whole characters.
TEST(ScanSetupText, CameraTextCrossesToProgramTextAndBack) {
  // The loop starts at 1, leaving out the zero byte, and covers the other 255 values one at a
  // time.
  for (int b = 1; b < 256; ++b) {
    const std::string camera(1, static_cast<char>(b));
    EXPECT_EQ(ToCameraText(FromCameraText(camera)), camera) << b;
  }
  EXPECT_EQ(FromCameraText("Caf\xE9\r"), "Caf\xC3\xA9\r");
  // The accented letter takes bytes 3 and 4, so a limit of 4 would split it and the cut falls back
  // to 3 bytes; a limit of 5 keeps it whole.
  EXPECT_EQ(CutOnCharacter("Caf\xC3\xA9", 4), "Caf");
  EXPECT_EQ(CutOnCharacter("Caf\xC3\xA9", 5), "Caf\xC3\xA9");
  EXPECT_EQ(CutOnCharacter("\xE2\x82\xAC", 2), "");
}

TEST(ScanSetupText, CameraTextAndChecksum) {
  struct Case {
    const char* utf8;
    const char* camera;
  };
  // A character with no camera byte becomes a single question mark however many bytes it took,
  // three for the euro sign and four for the emoji. After a broken sequence the reading goes on
  // with the next byte, so the bracket survives.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
      {"\xE2\x82\xAC", "?"},
      {"\xF0\x9F\x98\x80!", "?!"},
      {"\xC3", "?"},          // cut off
      {"\x80x", "?x"},        // stray continuation byte
      {"\xC3(", "?("},        // broken sequence
  };
  for (const Case& c : cases) EXPECT_EQ(ToCameraText(c.utf8), c.camera) << c.utf8;

  std::string record(131, '\0');
  int remaining = 0x1234;
  for (char& ch : record) {
    // Spreads a sum of 1234 hex over the body in portions of at most 127, which takes 37
    // characters and leaves the rest at zero.
    const int v = std::min(remaining, 0x7F);
    ch = static_cast<char>(v);
    remaining -= v;
  }
  ASSERT_EQ(remaining, 0);
  // The low byte of the sum is 34 hex. The two placeholder digits and the CR lie past character
  // 131 and must not be counted.
  EXPECT_EQ(HeaderChecksum(record + "XX\r"), 0x34);
}

}  // namespace

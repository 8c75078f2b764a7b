// The insert's live focus readout: the readout commands it keeps and the
// strip "CLF" reads from the scene at the carriage's line, at the strip's
// start and with its binning.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "camera/QVCamera.h"
#include "simulator/Commands.h"
#include "tests/support/SimulatedCamera.h"

namespace {

TEST(FocusCommands, ReadoutSettingsAreKeptAndEchoed) {
  testsupport::SimulatedCamera cam;
  QVCamera camera;
  struct Case {
    const char* command;
    const char* reply;
    const char* key;
    const char* value;
  } cases[] = {
      {"EZ000A\r", "EZ000A", "focus-zoom", "10"},
      {"EK1F40\r", "EK1F40", "focus-start", "8000"},
      {"EN0064\r", "EN0064", "focus-pixels", "100"},
      {"EY006C\r", "EY006C", "focus-delay", "108"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    CameraReply reply;
    EXPECT_TRUE(camera.SendCommand(c.command, std::string(c.command, 2), 60, &reply));
    EXPECT_EQ(reply.text, c.reply);
    EXPECT_EQ(cam.Insert().StateCopy().values.at(c.key), c.value);
  }
  // Not four upper-case digits: refused, the setting kept.
  EXPECT_FALSE(camera.SendCommand("EZ0a\r", "EZ", 60));
  EXPECT_EQ(cam.Insert().StateCopy().values.at("focus-zoom"), "10");
}

class FocusStrip : public ::testing::Test {
 protected:
  FocusStrip() {
    state.modelCode = 6;  // Maple: N = 12, 8000 sensor pixels
    state.carriagePosition = 6700;
    state.values["focus-position"] = "6700";
  }
  std::string Strip(int start, int zoomCode, sim::Transport t = sim::Transport::Usb) {
    state.values["focus-start"] = std::to_string(start);
    state.values["focus-zoom"] = std::to_string(zoomCode);
    return sim::FocusStripBytes(state, 0, t);
  }
  // Green of strip pixel i (a 16-bit word over USB).
  static int Green(const std::string& usb, int i) {
    return static_cast<uint8_t>(usb[6 * i + 2]) << 8 | static_cast<uint8_t>(usb[6 * i + 3]);
  }
  sim::CameraState state;
};

TEST_F(FocusStrip, SizesAndTheScsiBytesAreTheWordsHighBytes) {
  const std::string usb = Strip(5000, 4), scsi = Strip(5000, 4, sim::Transport::Scsi);
  ASSERT_EQ(usb.size(), 600u);
  ASSERT_EQ(scsi.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(scsi[i], usb[2 * i]) << i;
}

TEST_F(FocusStrip, FollowsItsStartAndBinsItsPixels) {
  // Code 0 reads adjacent sensor pixels: a start 50 pixels on shifts the strip.
  const std::string a = Strip(5000, 0), b = Strip(5050, 0);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(Green(a, i + 50), Green(b, i)) << i;
  // Code 6 bins 2 sensor pixels into each strip pixel.
  const std::string binned = Strip(5000, 6);
  for (int i = 0; i < 50; ++i) EXPECT_NEAR(Green(binned, i), (Green(a, 2 * i) + Green(a, 2 * i + 1)) / 2, 4) << i;
  // The chart is there: the strip is not flat.
  int lo = 65535, hi = 0;
  for (int i = 0; i < 100; ++i) lo = std::min(lo, Green(a, i)), hi = std::max(hi, Green(a, i));
  EXPECT_GT(hi - lo, 20000);
}

TEST_F(FocusStrip, ControlBytesReplaceTheFirstPixel) {
  state.values["focus-strip-control-bytes"] = "1";
  const std::string scsi = Strip(5000, 4, sim::Transport::Scsi);
  EXPECT_EQ(scsi.substr(0, 3), std::string("\x00\x0D\x00", 3));
  const std::string usb = Strip(5000, 4);
  EXPECT_EQ(usb.substr(0, 6), std::string("\x0D\x00\x00\x0D\x0D\x00", 6));
}

}  // namespace

// Tone zones and their record: the record's text form against the built-in
// defaults, what a block leaves out, the 16-bit colour line, the 128-zone
// room, the live zones filled into a record and replaced by one, and the
// zone lookup at and beyond the ends.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SettingBlocks.h"
#include "view/core/ToneZones.h"

namespace {

using testsupport::ReadSettingText;
using testsupport::WrittenSetting;

std::vector<int> Bounds(const std::vector<ToneZone>& zones) {
  std::vector<int> b;
  for (const ToneZone& z : zones) b.push_back(z.bound);
  return b;
}

TEST(HistogramSettingText, DefaultTextBlocksReadAndWriteBackUnchanged) {
  const auto blocks = testsupport::SettingBlocks(testsupport::DefaultSettingsText(), "BeginHistogramSetting");
  ASSERT_EQ(blocks.size(), 4u);  // three named sets and the current state
  std::vector<int> counts;
  for (const std::string& block : blocks) {
    const HistogramSetting r = ReadSettingText<HistogramSetting>(block);
    EXPECT_EQ(WrittenSetting(r), block);
    counts.push_back(r.count);
  }
  EXPECT_EQ(counts, (std::vector<int>{7, 15, 10, 7}));
  const HistogramSetting highlights = ReadSettingText<HistogramSetting>(blocks[1]);
  EXPECT_EQ(highlights.GetName(), "10 Highlight Zones");
  EXPECT_EQ(highlights.zones[5].bound, 210);
  EXPECT_EQ(highlights.zones[5].colour, MakeSettingColor(0, 127, 255));
  EXPECT_TRUE(highlights.zones[5].falseColour);
  EXPECT_FALSE(highlights.zones[2].falseColour);
}

TEST(HistogramSettingText, BlocksKeepWhatTheyLeaveOutAndTakeSixteenBitColours) {
  HistogramSetting start;
  start.count = 2;
  start.zones[0] = {40, MakeSettingColor(1, 2, 3), true};
  start.zones[1] = {255, MakeSettingColor(4, 5, 6), false};
  const HistogramSetting r = ReadSettingText<HistogramSetting>(
      "SettingName \"Mixed\"\r\n"
      "BeginSlider\r\nRGBAColor16 65535 32768 0 65535\r\nEndSlider\r\n"  // bound and switch kept
      "BeginSlider\r\nSliderValue 200\r\nRGBColor 9 9\r\nEndSlider\r\n"  // a short colour keeps the old one
      "BeginSlider\r\nSliderFalseColor true\r\nEndSlider\r\n"            // beyond the live zones: zeros
      "EndHistogramSetting\r\n",
      start);
  EXPECT_EQ(r.GetName(), "Mixed");
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.zones[0].bound, 40);
  EXPECT_EQ(r.zones[0].colour, MakeSettingColor(255, 128, 0));
  EXPECT_TRUE(r.zones[0].falseColour);
  EXPECT_EQ(r.zones[1].bound, 200);
  EXPECT_EQ(r.zones[1].colour, MakeSettingColor(4, 5, 6));
  EXPECT_EQ(r.zones[2].bound, 0);
  EXPECT_EQ(r.zones[2].colour, 0u);
  EXPECT_TRUE(r.zones[2].falseColour);
  // Written back as 8-bit colour lines only.
  EXPECT_EQ(WrittenSetting(r).find("RGBAColor16"), std::string::npos);
}

TEST(HistogramSettingText, NoMoreThanTheRecordsRoomIsRead) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "BeginSlider\nSliderValue " + std::to_string(i) + "\nEndSlider\n";
  const HistogramSetting r = ReadSettingText<HistogramSetting>(text + "SettingName \"Many\"\nEndHistogramSetting\n");
  EXPECT_EQ(r.count, HistogramSetting::kMaxZones);
  EXPECT_EQ(r.zones[127].bound, 127);
  EXPECT_EQ(r.GetName(), "Many") << "the lines after the extra zones are still read";
  // A record that claims more than its room writes only what it holds.
  HistogramSetting odd;
  odd.count = 500;
  const std::string written = WrittenSetting(odd);
  size_t blocks = 0;
  for (size_t at = written.find("BeginSlider"); at != std::string::npos; at = written.find("BeginSlider", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 128u);
}

TEST(ToneZoneList, BuiltInZonesWriteTheirBoundsAndRecordsReplaceThem) {
  ToneZoneList live;
  HistogramSetting record;
  live.FillSetting(record);
  const std::string text = WrittenSetting(record);
  std::vector<int> written;
  for (size_t at = text.find("SliderValue "); at != std::string::npos; at = text.find("SliderValue ", at + 1))
    written.push_back(std::stoi(text.substr(at + 12)));
  EXPECT_EQ(written, (std::vector<int>{15, 30, 110, 130, 200, 230, 255}));

  // Round trip: the record's zones become the live ones, exactly.
  HistogramSetting three;
  three.count = 3;
  three.zones[0] = {20, MakeSettingColor(0, 0, 255), true};
  three.zones[1] = {110, MakeSettingColor(0, 0, 0), false};
  three.zones[2] = {255, MakeSettingColor(255, 0, 0), true};
  const HistogramSetting back = ReadSettingText<HistogramSetting>(WrittenSetting(three));
  live.ApplySetting(back);
  EXPECT_EQ(Bounds(live.Zones()), (std::vector<int>{20, 110, 255}));
  HistogramSetting again;
  live.FillSetting(again);
  EXPECT_EQ(WrittenSetting(again), WrittenSetting(three));
}

TEST(ToneZoneList, LookupFindsTheZoneOfTheLevelCutTowardZero) {
  ToneZoneList live;
  HistogramSetting two;
  two.count = 2;
  two.zones[0] = {15, MakeSettingColor(0, 0, 255), true};
  two.zones[1] = {255, MakeSettingColor(9, 9, 9), false};
  live.ApplySetting(two);
  struct Case {
    double level;
    int bound;  // of the zone found
    bool falseColour;
  };
  for (const Case c : {Case{12.9, 15, true}, Case{15, 15, true}, Case{15.99, 15, true}, Case{16, 255, false},
                       Case{300, 255, false}, Case{-4, 15, true}, Case{1e300, 255, false}, Case{-1e300, 15, true}}) {
    SettingColor colour = 1;
    EXPECT_EQ(live.LookupZoneColor(c.level, colour), c.falseColour) << c.level;
    EXPECT_EQ(colour, c.bound == 15 ? MakeSettingColor(0, 0, 255) : MakeSettingColor(9, 9, 9)) << c.level;
  }
  // A set whose last bound is below 255 (only a file can bring one) leaves
  // the levels above it as they are.
  HistogramSetting low;
  low.count = 1;
  low.zones[0] = {100, MakeSettingColor(0, 255, 0), true};
  live.ApplySetting(low);
  SettingColor colour = 7;
  EXPECT_FALSE(live.LookupZoneColor(180, colour));
  EXPECT_EQ(colour, 7u);
  EXPECT_EQ(live.FindZone(180), nullptr);
  live.ApplySetting(HistogramSetting{});
  EXPECT_TRUE(live.Zones().empty());
  EXPECT_FALSE(live.LookupZoneColor(0, colour));
}

}  // namespace

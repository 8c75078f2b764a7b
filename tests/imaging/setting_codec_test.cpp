// The keyword-line codec of the settings text: line splitting, quoted texts,
// booleans, numbers, colours and the writers, in the C locale and under a
// locale whose decimal separator is a comma.

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/QVSetting.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

struct Split {
  std::string key;
  std::string value;
  bool operator==(const Split&) const = default;
};

// The same two strings serve for each line, so ReadLine has to clear what the last one left: an
// empty line after "c  d" must give two empty texts.
std::vector<Split> SplitAll(const std::string& text) {
  std::istringstream in(text);
  std::vector<Split> lines;
  std::string key, value;
  while (QVSetting::ReadLine(in, key, value)) lines.push_back({key, value});
  return lines;
}

// A stream locale that writes and reads numbers with a decimal comma, so the
// codec is shown not to go through the stream's number formatting.
struct CommaPunct : std::numpunct<char> {
  // With this punctuation a stream's own formatting would turn 1234567 into 1.234.567 and 2.5 into
  // 2,5, so a writer that used it would fail the comparison.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Returns the whole line written for the key K, line end included. The std::locale takes over the
// facet made with new and deletes it, so there is no delete here.
std::string Written(void (*write)(std::ostream&, std::string_view, double), double value) {
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new CommaPunct));
  write(out, "K", value);
  return out.str();
}

TEST(SettingCodec, ReadLineSplitsAtTheFirstBlank) {
  EXPECT_EQ(SplitAll("SettingName \"Default Setting\"\r\n"),
            (std::vector<Split>{{"SettingName", "\"Default Setting\""}}));
  // A line without a blank is all key and has an empty value. The blank before the line end
  // belongs to the value and stays.
  EXPECT_EQ(SplitAll("EndSizeSetting\r\nGuides 0 \r\n"),
            (std::vector<Split>{{"EndSizeSetting", ""}, {"Guides", "0 "}}));
  // Bare line feeds, tabs that do not split, blanks kept in the value, an
  // empty line and a last line without its line end.
  EXPECT_EQ(SplitAll("a\tb c  d\n\nKey value \r\nLast 1"),
            (std::vector<Split>{{"a\tb", "c  d"}, {"", ""}, {"Key", "value "}, {"Last", "1"}}));
  // Only the carriage return right before the line feed goes.
  EXPECT_EQ(SplitAll("A b\r\r\n"), (std::vector<Split>{{"A", "b\r"}}));
  EXPECT_TRUE(SplitAll("").empty());
}

TEST(SettingCodec, ReadLineRefusesOverlongLinesAndTakesOtherBytesAsLatin1) {
  // "K " and this text together make exactly kMaxLineLength characters, the longest line accepted;
  // the carriage return does not count towards the limit.
  const std::string longest(QVSetting::kMaxLineLength - 2, 'x');
  const std::string tooLong(QVSetting::kMaxLineLength + 1, 'y');
  const auto lines = SplitAll("K " + longest + "\r\n" + tooLong + " z\r\nNext 1\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (Split{"K", longest}));
  // An overlong line comes back as an empty key and value with a true result, so a reading loop
  // goes on to the next line instead of taking it for the end of the stream.
  EXPECT_EQ(lines[1], (Split{"", ""}));
  EXPECT_EQ(lines[2], (Split{"Next", "1"}));

  // Valid UTF-8 is kept; a byte that is not valid UTF-8 is a Latin-1 character.
  EXPECT_EQ(SplitAll("N \"Caf\xC3\xA9\"\n")[0].value, "\"Caf\xC3\xA9\"");
  // Each stray byte becomes the two-byte UTF-8 form of the character with that number: E9 gives C3
  // A9, and FF gives C3 BF.
  EXPECT_EQ(SplitAll("N \"Caf\xE9 \xFF\"\n")[0].value, "\"Caf\xC3\xA9 \xC3\xBF\"");
  EXPECT_EQ(SettingTextToUtf8("\xC3"), "\xC3\x83");              // cut sequence
  // The three bytes would decode to U+D800, which UTF-8 does not allow, so each is converted on
  // its own and three bytes become six.
  EXPECT_EQ(SettingTextToUtf8("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xC2\x80");  // surrogate
  EXPECT_EQ(SettingTextToUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

// The quoted text runs from the first quote to the second, or to the end when there is no second;
// without any quote the whole value is taken. A backslash is an ordinary character and does not
// protect a quote after it.
TEST(SettingCodec, ExtractQuotedAndReadBool) {
  const struct {
    const char* value;
    const char* quoted;
  } quoted[] = {
      {"\"Default Setting\"", "Default Setting"},
      {"  \"name\"", "name"},
      {"x\"a\"b\"c\"", "a"},
      {"\"open to the end", "open to the end"},
      {"no quotes at all", "no quotes at all"},
      {"\"C:\\path\\\"", "C:\\path\\"},
      {"\"\"", ""},
      {"", ""},
  };
  for (const auto& row : quoted) EXPECT_EQ(QVSetting::ExtractQuoted(row.value), row.quoted) << row.value;

  // Quotes are taken off before the comparison, which is exact: another case or a trailing blank
  // makes the value false.
  const struct {
    const char* value;
    bool result;
  } bools[] = {{"true", true},   {"\"true\"", true}, {"True", false}, {"TRUE", false},
               {"1", false},     {"", false},        {"true ", false}, {"false", false}};
  for (const auto& row : bools) EXPECT_EQ(QVSetting::ReadBool(row.value), row.result) << row.value;
}

TEST(SettingCodec, ReadQuotedToBufferCutsOnACharacterBoundary) {
  // Room for seven bytes of text and the terminating zero.
  char field[8];
  QVSetting::ReadQuotedToBuffer("\"abc\"", field);
  EXPECT_STREQ(field, "abc");
  QVSetting::ReadQuotedToBuffer("\"abcdefghij\"", field);
  EXPECT_STREQ(field, "abcdefg");
  // "abcde" then a two-byte character that would end at byte 7 of 7: it fits;
  // one more byte in front and it would be split, so it is left out.
  QVSetting::ReadQuotedToBuffer("\"abcde\xC3\xA9\"", field);
  EXPECT_STREQ(field, "abcde\xC3\xA9");
  QVSetting::ReadQuotedToBuffer("\"abcdef\xC3\xA9\"", field);
  EXPECT_STREQ(field, "abcdef");
}

// Gives back both the result and the field, so that one comparison also shows that a refused text
// leaves the start value in place.
template <typename T>
std::pair<bool, T> Number(const char* text, T start) {
  T field = start;
  const bool took = QVSetting::ReadNumber(text, field);
  return {took, field};
}

TEST(SettingCodec, NumbersAreTakenOnlyWhenReadWhole) {
  using D = std::pair<bool, double>;
  EXPECT_EQ(Number("2.23333", 7.0), D(true, 2.23333));
  EXPECT_EQ(Number("  -1e-5 rest", 7.0), D(true, -1e-5));
  EXPECT_EQ(Number("+.5", 7.0), D(true, 0.5));
  // Text after the number does not make it refused; reading stops at the first character that
  // cannot belong to it.
  EXPECT_EQ(Number("12abc", 7.0), D(true, 12.0));
  EXPECT_EQ(Number("2,5", 7.0), D(true, 2.0));  // the comma is no decimal point
  // Words for non-finite values and a number too large for a double are refused like plain words,
  // so none of them can put an infinity or a NaN into a setting.
  for (const char* refused : {"word", "", " ", "-", "nan", "NaN", "inf", "-inf", "infinity", "1e999", "+-1", "."})
    EXPECT_EQ(Number(refused, 7.0), D(false, 7.0)) << refused;

  using S = std::pair<bool, int16_t>;
  EXPECT_EQ(Number<int16_t>("-32768", 5), S(true, -32768));
  EXPECT_EQ(Number<int16_t>("32767", 5), S(true, 32767));
  // A value beyond the field's type is refused, not clamped or wrapped.
  EXPECT_EQ(Number<int16_t>("32768", 5), S(false, 5));
  EXPECT_EQ(Number<int16_t>("-32769", 5), S(false, 5));
  // An integer field stops at the point, so the fraction is cut off and not rounded.
  EXPECT_EQ(Number<int16_t>("12.9", 5), S(true, 12));

  using U = std::pair<bool, uint16_t>;
  EXPECT_EQ(Number<uint16_t>("65535", 5), U(true, 65535));
  EXPECT_EQ(Number<uint16_t>("65536", 5), U(false, 5));
  // Unsigned fields refuse the minus sign itself, even before a zero, while a plus sign is
  // accepted.
  EXPECT_EQ(Number<uint16_t>("-1", 5), U(false, 5));
  EXPECT_EQ(Number<uint16_t>("-0", 5), U(false, 5));
  EXPECT_EQ(Number<uint16_t>("+7", 5), U(true, 7));

  using L = std::pair<bool, uint32_t>;
  EXPECT_EQ(Number<uint32_t>("4294967295", 5), L(true, 4294967295u));
  EXPECT_EQ(Number<uint32_t>("4294967296", 5), L(false, 5));
  EXPECT_EQ(Number<int32_t>("-2147483648", 5), (std::pair<bool, int32_t>(true, INT32_MIN)));
}

TEST(SettingCodec, Colours) {
  const struct {
    const char* value;
    // Each number is cut to its low byte, so 256 becomes 0 and -1 becomes 255.
    SettingColor colour;
  } rgb[] = {
      {"0 128 255", MakeSettingColor(0, 128, 255)},
      {"256 -1 0", MakeSettingColor(0, 255, 0)},
      {" 1 2 3 junk", MakeSettingColor(1, 2, 3)},
  };
  for (const auto& row : rgb) {
    SettingColor colour = 0x123456;
    EXPECT_TRUE(QVSetting::ParseRGB(row.value, colour));
    EXPECT_EQ(colour, row.colour) << row.value;
  }
  // The colour is stored after all three numbers have been read, so a line that fails at the third
  // does not leave a half-changed colour. 40000 is refused although 256 is taken, as it does not
  // fit a signed 16-bit number.
  for (const char* shortLine : {"10 20", "", "a b c", "1 2 40000"}) {
    SettingColor colour = 0x123456;
    EXPECT_FALSE(QVSetting::ParseRGB(shortLine, colour));
    EXPECT_EQ(colour, 0x123456u) << shortLine;
  }
  SettingColor colour = 0x123456;
  // Four numbers must be present, though the fourth does not show in the colour. The first three
  // go from 16 to 8 bits: 65535 becomes 255 and 32768 becomes 128.
  EXPECT_TRUE(QVSetting::ParseRGB16("65535 32768 0 65535", colour));
  EXPECT_EQ(colour, MakeSettingColor(255, 128, 0));
  colour = 0x123456;
  EXPECT_FALSE(QVSetting::ParseRGB16("65535 32768 0", colour));
  EXPECT_FALSE(QVSetting::ParseRGB16("-1 0 0 0", colour));
  EXPECT_EQ(colour, 0x123456u);

  std::ostringstream out;
  QVSetting::ParseRGB("0 128 255", colour);
  QVSetting::WriteRGB(out, "MaskColor", colour);
  EXPECT_EQ(out.str(), "MaskColor 0 128 255\r\n");
}

// Shared by the two tests below, which differ in the thread's locale. It uses EXPECT checks
// throughout, so it returns normally even after a failure and its caller can put the locale back.
void CheckDoublesAndWriters() {
  const struct {
    double value;
    const char* text;
  } doubles[] = {{16.6667, "16.6667"},   {50.0 / 3.0, "16.6667"}, {12.5, "12.5"},
                 {0, "0"},               {2.23333, "2.23333"},    {0.00144772, "0.00144772"},
                 {300, "300"},           {1e-5, "1e-05"},         {1234567, "1.23457e+06"},
                 {123456, "123456"},     {0.0001, "0.0001"},      {-2.5, "-2.5"}};
  for (const auto& row : doubles) {
    EXPECT_EQ(Written(&QVSetting::WriteDouble, row.value), std::string("K ") + row.text + "\r\n") << row.text;
    double back = -1;
    // Doubles are written with six significant digits, so the value read back may differ: 1234567
    // returns as 1234570. What must hold is that writing it again gives the same text, so that
    // repeated saving does not drift.
    EXPECT_TRUE(QVSetting::ReadNumber(QVSetting::FormatDouble(row.value), back));
    EXPECT_EQ(QVSetting::FormatDouble(back), row.text);
  }

  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new CommaPunct));
  QVSetting::WriteKeyword(out, "BeginSizeSetting");
  QVSetting::WriteBool(out, "Changeable", false);
  // The carriage return and the line feed each become one blank, which keeps the record on its
  // line; the quote inside is written as it is.
  QVSetting::WriteQuotedText(out, "SettingName", "two\r\nlines\"q");
  QVSetting::WriteRawText(out, "Path", "/a b/c\n");
  QVSetting::WriteUnsigned(out, "U", 4294967295u);
  // Written as a difference because 2147483648 does not fit an int.
  QVSetting::WriteLong(out, "L", -2147483647 - 1);
  QVSetting::WriteUShort(out, "US", 65535);
  QVSetting::WriteShort(out, "S", -32768);
  EXPECT_EQ(out.str(),
            "BeginSizeSetting\r\nChangeable false\r\nSettingName \"two  lines\"q\"\r\nPath /a b/c \r\n"
            "U 4294967295\r\nL -2147483648\r\nUS 65535\r\nS -32768\r\n");

  // Under a decimal-comma locale, a parser that followed the thread's locale would stop at the
  // point and give 1234.
  double value = 0;
  EXPECT_TRUE(QVSetting::ReadNumber("1234.5", value));
  EXPECT_EQ(value, 1234.5);
}

TEST(SettingCodec, DoublesAndWritersInTheCLocale) { CheckDoublesAndWriters(); }

TEST(SettingCodec, DoublesAndWritersIgnoreTheUsersLocale) {
  const locale_t german = testsupport::DecimalCommaLocale();
  // Skipping comes before the switch, so there is no locale to restore on this path.
  if (!german) GTEST_SKIP() << testsupport::kNoDecimalCommaLocale;
  const locale_t previous = uselocale(german);
  char probe[8];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // An EXPECT, since an ASSERT would leave the test here with the comma locale still set for the
  // tests that run later on this thread.
  EXPECT_STREQ(probe, "1,5") << "the locale under test must use a decimal comma";
  CheckDoublesAndWriters();
  uselocale(previous);
}

// A small record on the base: its own keys, the shared ones, the rest skipped.
struct ProbeSetting : QVSetting {
  double width = 1.5;
  int16_t count = 3;
  SettingColor colour = MakeSettingColor(1, 2, 3);
  void Read(std::istream& in) override {
    // The handler returns true for a key it knows even when the value is malformed: the comma
    // operator drops the parser's result, and the field keeps its former value. False marks a key
    // that is not one of its own.
    ReadBlock(in, "EndProbeSetting", [&](const std::string& key, const std::string& value) {
      if (key == "Width") return ReadNumber(value, width), true;
      if (key == "Count") return ReadNumber(value, count), true;
      if (key == "Colour") return ParseRGB(value, colour), true;
      return false;
    });
  }
  // The Begin line is written here, but Read does not expect it. Whoever reads the record back
  // must take that line off the stream first.
  void Write(std::ostream& out) const override {
    WriteKeyword(out, "BeginProbeSetting");
    QVSetting::Write(out);
    WriteDouble(out, "Width", width);
    WriteShort(out, "Count", count);
    WriteRGB(out, "Colour", colour);
    WriteKeyword(out, "EndProbeSetting");
  }
};

TEST(SettingRecordBase, ReadsItsBlockAndKeepsWhatIsMissingOrMalformed) {
  std::istringstream in(
      "Comment: anything\r\n"
      "SettingName \"Probe\"\r\n"
      "Width 2.5\r\n"
      "Count lots\r\n"
      "Colour 9 9\r\n"
      "Unknown 1\r\n"
      "Changeable True\r\n"
      "EndProbeSetting\r\n"
      "Width 99\r\n");
  // Expected from the block above: Width is taken; "lots" and the two-number colour leave the
  // defaults 3 and (1, 2, 3); "True" counts as false because of its capital; the unknown keys are
  // passed over.
  ProbeSetting probe;
  probe.Read(in);
  EXPECT_EQ(probe.GetName(), "Probe");
  EXPECT_EQ(probe.width, 2.5);
  EXPECT_EQ(probe.count, 3);
  EXPECT_EQ(probe.colour, MakeSettingColor(1, 2, 3));
  EXPECT_FALSE(probe.IsChangeable());
  std::string key, value;  // the line after the End line is the caller's
  ASSERT_TRUE(QVSetting::ReadLine(in, key, value));
  EXPECT_EQ(key, "Width");

  // Without its End line the block ends with the stream.
  std::istringstream cut("Count 7\nWidth 0.25");
  ProbeSetting second;
  second.Read(cut);
  EXPECT_EQ(second.count, 7);
  EXPECT_EQ(second.width, 0.25);
}

TEST(SettingRecordBase, WriteReadRoundTripAndNamesThatCannotSurvive) {
  ProbeSetting probe;
  // Were the line break written as it is, the rest of the name would stand on a line of its own
  // and end the block early.
  probe.SetName("Caf\xC3\xA9 x\r\nEndProbeSetting");
  probe.width = 1e-5;
  probe.count = -12;
  probe.colour = MakeSettingColor(255, 0, 128);
  probe.ClearChangeable();
  std::ostringstream out;
  probe.Write(out);
  EXPECT_EQ(out.str(),
            "BeginProbeSetting\r\nSettingName \"Caf\xC3\xA9 x  EndProbeSetting\"\r\nChangeable false\r\n"
            "Width 1e-05\r\nCount -12\r\nColour 255 0 128\r\nEndProbeSetting\r\n");

  std::istringstream in(out.str());
  std::string key, value;
  ASSERT_TRUE(QVSetting::ReadLine(in, key, value));
  ProbeSetting back;
  back.Read(in);
  EXPECT_EQ(back.GetName(), "Caf\xC3\xA9 x  EndProbeSetting");
  EXPECT_EQ(back.width, 1e-5);
  EXPECT_EQ(back.count, -12);
  EXPECT_EQ(back.colour, probe.colour);
  EXPECT_FALSE(back.IsChangeable());

  // A quote inside a name is written unchanged and cuts the name read back.
  probe.SetName("say \"hi\"");
  std::ostringstream quoted;
  probe.Write(quoted);
  std::istringstream again(quoted.str());
  QVSetting::ReadLine(again, key, value);
  back.Read(again);
  EXPECT_EQ(back.GetName(), "say ");
}

// The rule the name prompt and the Preferences' paths are checked by: a text
// it keeps reads back whole after a write, a text it refuses would not.
TEST(SettingRecordBase, TextsKeptInAQuotedLineAreExactlyThoseThatReadBackWhole) {
  // Includes texts that change on the way: a lone quote is written as three and reads back empty,
  // and "Two\nlines" returns with a blank in place of the line feed.
  const char* const texts[] = {"Wide \"quoted\" name",
                               "\"",
                               "ends in a quote\"",
                               "Two\nlines",
                               "CR\ronly",
                               "Scans/Day 1",
                               "",
                               "back\\slash \t tab",
                               "Caf\xC3\xA9  two blanks",
                               " lead and trail "};
  for (const char* text : texts) {
    ProbeSetting probe;
    probe.SetName(text);
    std::ostringstream out;
    probe.Write(out);
    std::istringstream in(out.str());
    std::string key, value;
    ASSERT_TRUE(QVSetting::ReadLine(in, key, value));
    // A new record for each text, so a name left from the round before cannot pass for one just
    // read.
    ProbeSetting back;
    back.Read(in);
    // Compares the rule with what the round trip really did, so it fails both when the rule keeps
    // a text that gets changed and when it refuses one that would have survived.
    EXPECT_EQ(back.GetName() == text, KeepsInQuotedLine(text)) << text;
  }
}

}  // namespace

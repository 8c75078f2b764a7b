// The output tables of tone curves entry for entry against a plain model of
// the table rules (tests/imaging/ToneTableModel.h): a few curves of different
// shapes at each input depth, as bytes and as 16-bit words.  The smoothing
// passes and the slope above the shoulder decide many entries; a change to
// either shows here as the first entry that differs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToneTableModel.h"
#include "imaging/QVToneCurve.h"

namespace {

using Table = std::vector<int64_t>;

// The model's own passes on small tables worked by hand.
TEST(ToneTableModel, SmoothingPassesByHand) {
  struct Case {
    const char* name;
    Table in, forward, both;
  };
  const Case cases[] = {
      // A repeated value before a jump of two is raised...
      {"raise before a jump", {5, 5, 7, 7, 7}, {5, 6, 7, 7, 7}, {5, 6, 7, 7, 7}},
      {"raise the nearest repeat", {3, 3, 3, 5, 5}, {3, 3, 4, 5, 5}, {3, 3, 4, 5, 5}},
      // ... and the backward pass lowers the top of what is left of the jump
      // (the last entry counts as a repeat of itself).
      {"both passes", {0, 0, 3}, {0, 1, 3}, {0, 1, 2}},
      // A drop of two seen from above, with no repeat before it: lowered.
      {"backward only", {0, 1, 2, 3, 4, 5, 7, 7}, {0, 1, 2, 3, 4, 5, 7, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
      // A jump 5 or more entries from a repeat on either side stays.
      {"too far to spread", {0, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 12},
       {0, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 12}, {0, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 12}},
      {"steps of one stay", {0, 1, 1, 2, 2, 3}, {0, 1, 1, 2, 2, 3}, {0, 1, 1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t = c.in;
    tonemodel::SmoothForward(t);
    EXPECT_EQ(t, c.forward);
    tonemodel::SmoothBackward(t);
    EXPECT_EQ(t, c.both);
  }
}

struct Curve {
  const char* name;
  std::vector<CurvePoint> points;  // empty: the default seven points
};

std::vector<Curve> Curves() {
  return {
      {"default", {}},
      // Ends below the top: the region above the shoulder keeps rising.
      {"rising end", {{10, 0}, {60, 40}, {120, 110}, {180, 170}, {250, 215}}},
      // Falls: the bottom ramp is cut at the maximum, the top region at 0.
      {"falling", {{0, 250}, {60, 190}, {120, 130}, {180, 100}, {255, 0}}},
      // Flat and low at first: long runs of repeated values beside steps.
      {"shadows flat", {{0, 0}, {100, 2}, {150, 10}, {200, 60}, {255, 255}}},
  };
}

TEST(ToneTableModel, TablesMatchTheModel) {
  for (const Curve& c : Curves()) {
    for (int bits : {13, 14, 16}) {
      for (bool wide : {false, true}) {
        for (bool negative : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(bits) + " bits, " + (wide ? "16-bit" : "byte") +
                       (negative ? ", negative" : ""));
          QVToneCurve curve;
          if (!c.points.empty()) {
            ASSERT_TRUE(curve.SetPoints(c.points.data(), static_cast<int>(c.points.size())));
          }
          ASSERT_TRUE(curve.SetInputBits(bits));
          curve.sixteenBitOutput = wide;
          curve.negative = negative;
          curve.BuildLut();
          const auto table = curve.GetTable();
          const Table want = tonemodel::OutputTable(curve.GetCurve(), bits, wide, negative);
          ASSERT_EQ(want.size(), size_t{1} << bits);
          size_t differ = 0, first = want.size();
          for (size_t i = 0; i < want.size(); ++i) {
            if (table->word[i] != want[i]) {
              if (first == want.size()) first = i;
              ++differ;
            }
          }
          EXPECT_EQ(differ, 0u) << "first at entry " << first << ": table " << table->word[first]
                                << ", model " << want[first];
        }
      }
    }
  }
}

}  // namespace

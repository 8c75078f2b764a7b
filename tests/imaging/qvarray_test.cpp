/*
 * Checks a growable array of untyped pointers whose positions run from 1 to the count, with 0 as
 * the answer for an item that is not there. The items are addresses of plain ints, compared as
 * pointers, so the array tests have nothing to free. Most tests build an array with Fill or
 * Append, change it, and read it back through GetAt, directly or by way of Contents. The last test
 * turns to an owning list and watches its records being deleted.
 */
#include "imaging/QVArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/QVSetting.h"

namespace {

int p[6];  // distinct addresses P1..P5 used as items
// Takes 0 to 5. The growth test also uses P(0), through i % 5.
void* P(int i) { return &p[i]; }

// A refused GetAt adds a null to the result besides failing the check, so the comparison that
// follows still shows which position went wrong.
std::vector<void*> Contents(const QVArray& a) {
  std::vector<void*> out;
  for (uint32_t i = 1; i <= a.GetCount(); ++i) {
    void* item = nullptr;
    EXPECT_TRUE(a.GetAt(i, item));
    out.push_back(item);
  }
  return out;
}

QVArray& Fill(QVArray& a, std::initializer_list<int> items) {
  for (int i : items) a.Append(P(i));
  return a;
}

TEST(QVArray, GetAtRefusesPositionsOutsideOneToCount) {
  QVArray a;
  void* out = P(5);
  EXPECT_FALSE(a.GetAt(0, out));
  EXPECT_FALSE(a.GetAt(1, out));
  EXPECT_EQ(out, P(5)) << "out pointer left untouched";
  a.Append(P(1));
  EXPECT_FALSE(a.GetAt(0, out));
  EXPECT_FALSE(a.GetAt(2, out));
  ASSERT_TRUE(a.GetAt(1, out));
  EXPECT_EQ(out, P(1));
  EXPECT_EQ(QVArray().IndexOf(P(1)), 0u);
}

TEST(QVArray, InsertAndRemoveShiftTheTail) {
  struct Case {
    const char* what;
    std::initializer_list<int> start;
    void (*change)(QVArray&);
    std::vector<int> expected;
  };
  // RemoveAt takes the number of items first and the position second: RemoveAt(1, 3) on {1, 2, 3}
  // drops the 3. A run reaching past the end is refused whole, not shortened, so RemoveAt(2, 2) on
  // two items changes nothing.
  const Case cases[] = {
      {"insert at count+1 appends", {1, 2}, [](QVArray& a) { a.InsertAt(3, P(3)); }, {1, 2, 3}},
      {"insert at 1 moves all up", {1, 2}, [](QVArray& a) { a.InsertAt(1, P(3)); }, {3, 1, 2}},
      {"insert in the middle", {1, 2}, [](QVArray& a) { a.InsertAt(2, P(3)); }, {1, 3, 2}},
      {"remove 2 from position 2", {1, 2, 3, 4}, [](QVArray& a) { a.RemoveAt(2, 2); }, {1, 4}},
      {"remove the last", {1, 2, 3}, [](QVArray& a) { a.RemoveAt(1, 3); }, {1, 2}},
      {"remove first occurrence only", {1, 2, 1}, [](QVArray& a) { EXPECT_TRUE(a.Remove(P(1))); }, {2, 1}},
      {"remove of an absent item", {1, 2}, [](QVArray& a) { EXPECT_FALSE(a.Remove(P(3))); }, {1, 2}},
      {"remove all then append", {1, 2}, [](QVArray& a) { a.RemoveAll(); a.Append(P(4)); }, {4}},
      {"remove all on empty", {}, [](QVArray& a) { a.RemoveAll(); }, {}},
      {"out-of-range run refused", {1, 2}, [](QVArray& a) { a.RemoveAt(2, 2); a.RemoveAt(1, 0); a.RemoveAt(1, 3); }, {1, 2}},
      {"out-of-range insert refused", {1}, [](QVArray& a) { a.InsertAt(0, P(2)); a.InsertAt(3, P(2)); }, {1}},
  };
  for (const Case& c : cases) {
    QVArray a;
    Fill(a, c.start);
    c.change(a);
    std::vector<void*> expected;
    for (int i : c.expected) expected.push_back(P(i));
    EXPECT_EQ(Contents(a), expected) << c.what;
    EXPECT_EQ(a.GetCount(), expected.size()) << c.what;
  }
}

// Appending moves the block only when it is full, and then grows it by a
// part of its size: 100,000 appends move it a few dozen times, not on every
// append.  Removing never moves it; emptying lets it go.
TEST(QVArray, AppendingGrowsTheBlockGeometrically) {
  QVArray a;
  EXPECT_EQ(a.GetCapacity(), 0u);
  int moves = 0;
  uint32_t capacity = 0;
  for (uint32_t i = 0; i < 100000; ++i) {
    a.Append(P(i % 5));
    // A changed capacity stands for a moved block; the step from 0 at the first append counts too.
    if (a.GetCapacity() != capacity) ++moves;
    capacity = a.GetCapacity();
    ASSERT_GE(capacity, a.GetCount());
  }
  EXPECT_LT(moves, 40);
  EXPECT_LE(capacity, 2u * a.GetCount());
  void* item = nullptr;
  // Position 99999 was filled when i was 99998, so it holds P(3).
  ASSERT_TRUE(a.GetAt(99999, item));
  EXPECT_EQ(item, P(99998 % 5));
  // Drops positions 1 to 50000. The new first item is the one appended at i = 50000, which is
  // P(0).
  a.RemoveAt(50000, 1);
  EXPECT_EQ(a.GetCapacity(), capacity);
  ASSERT_TRUE(a.GetAt(1, item));
  EXPECT_EQ(item, P(50000 % 5));
  a.RemoveAll();
  EXPECT_EQ(a.GetCapacity(), 0u);
  a.Append(P(1));
  EXPECT_EQ(Contents(a), std::vector<void*>{P(1)});
}

TEST(QVArray, IndexOfFindsTheLowestPosition) {
  QVArray a;
  Fill(a, {1, 2, 3, 2});
  EXPECT_EQ(a.IndexOf(P(2)), 2u);
  EXPECT_EQ(a.IndexOf(P(3)), 3u);
  EXPECT_EQ(a.IndexOf(P(4)), 0u);
}

// Logs its id on destruction, so the log gives the order of deletion. It holds the log by
// reference, and the log must therefore outlive each record.
struct TracedSetting : QVSetting {
  TracedSetting(int id, std::vector<int>& log) : id(id), log(log) {}
  ~TracedSetting() override { log.push_back(id); }
  int id;
  std::vector<int>& log;
};

TEST(SettingsArray, DeletesItsRecordsLastToFirstSkippingNulls) {
  std::vector<int> log;
  {
    // The inner scope ends the list's life before the log is compared.
    SettingsArray list;
    EXPECT_TRUE(list.OwnsElements());
    list.Append(new TracedSetting(1, log));
    list.Append(nullptr);
    list.Append(new TracedSetting(2, log));
    list.Append(new TracedSetting(3, log));
  }
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
}

}  // namespace

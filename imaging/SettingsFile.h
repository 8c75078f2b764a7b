#pragma once
// Settings files: the named size, exposure, curve and tone-zone records, the
// preferences record and a snapshot of the live state, as one text file.
//
//   header line, "BeginSettingFile",
//   every record of the size, exposure, curve and tone-zone lists,
//   the preferences block,
//   "BeginCurrentState", one live record of each kind, "EndCurrentState",
//   "EndSettingFile".
//
// The reader and writer know the records only as QVSetting; what a record of
// each kind is made from and applied to is the host's (SettingsFileHost), so
// the file logic is the same for the program and for the tests.  Reading is
// split in two: ParseSettings reads everything into a ParsedSettings without
// touching the lists (only the preferences record, which is applied as it is
// read), and the caller decides whether to take it (MergeParsedSettings, then
// ApplyParsedSettings).  GUI thread only.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "imaging/QVArray.h"
#include "imaging/QVSetting.h"

namespace imaging {

// The four named-setting lists, in file order.
enum SettingList : int { kSizeList = 0, kExposureList = 1, kCurveList = 2, kHistogramList = 3 };
inline constexpr int kSettingListCount = 4;

// -1 for kinds that have no list.
int SettingListOfKind(SettingKind kind);
SettingKind KindOfSettingList(int list);
// "BeginSizeSetting" ... "BeginHistogramSetting".
std::string_view BeginKeyOfSettingList(int list);
std::string_view EndKeyOfSettingList(int list);

inline constexpr std::string_view kSettingsFileTitle = "Quorvel Pelorin Settings File";
inline constexpr std::string_view kDefaultSettingName = "Default Setting";
inline constexpr std::string_view kNoCurveSettingName = "None 14 bit";

// The lists and, per list, the 1-based current record (0: none).
struct SettingLists {
  SettingsArray list[kSettingListCount];
  int32_t current[kSettingListCount] = {0, 0, 0, 0};

  SettingLists() = default;
  SettingLists(const SettingLists&) = delete;
  SettingLists& operator=(const SettingLists&) = delete;

  // Deletes every record; every current index becomes 0.
  void Clear();
  // The record at `position` of `list`, or null.
  QVSetting* Record(int list, int position) const;
};

// What the settings files need from the live program.
class SettingsFileHost {
 public:
  enum class LiveUse { kRecord, kCurrentState };
  virtual ~SettingsFileHost() = default;

  // A new record of `list`'s kind made from the live state.  kCurrentState:
  // the record written as the live state (a curve record then carries the
  // editor's no-curve mode in its None14 flag).
  virtual std::unique_ptr<QVSetting> CreateFromLive(int list, LiveUse use) = 0;
  // The built-in "None 14 bit" curve record (named and not changeable by the
  // caller).
  virtual std::unique_ptr<QVSetting> CreateNoCurveSetting() = 0;
  // Applies a record of the file's current-state block to the live state.
  virtual void ApplyCurrentState(int list, QVSetting& record) = 0;
  // Makes `index` the current record of `list` and applies it (the select
  // operations of the application).
  virtual void SelectSetting(int list, int32_t index) = 0;
  // A record was added to `list` / every list was emptied (the setting
  // combos follow).
  virtual void SettingAdded(int /*list*/, const QVSetting& /*record*/) {}
  virtual void SettingsCleared() {}

  // The preferences record, or null when there is none (its block is then
  // skipped on reading and left out on writing).
  virtual QVSetting* Preferences() { return nullptr; }
  // The preferences block was read: push it into the live objects.  Each of
  // its current-setting indices that is above 0 is written to `current`.
  virtual void ApplyPreferences(int32_t /*current*/[kSettingListCount]) {}
  // Before the preferences are written: bring them up to date.
  virtual void GatherPreferences() {}

  // Shift held: the file is not read at all.
  virtual bool IsShiftHeld() { return false; }
  // The text after the title in the header line.
  virtual std::string VersionText() { return {}; }
};

struct ParsedSettings {
  SettingLists lists;  // the named records read, current indices as the file leaves them
  std::unique_ptr<QVSetting> currentState[kSettingListCount];  // the last of each kind in the block
  bool recordRead = false;       // any record block, the preferences included
  bool hadCurrentState = false;  // a "BeginCurrentState" line was read
};

// Reads a settings text into `out` (whose current indices are where the
// counting starts).  Reading stops after "EndSettingFile".
void ParseSettings(std::istream& in, SettingsFileHost& host, ParsedSettings& out);

// Appends the built-in defaults (not changeable): a size, an exposure, the
// "None 14 bit" and a live curve record and a tone-zone record, each named
// "Default Setting" except the "None 14 bit" one; every current index
// advances by one per record.
void AddDefaultSettings(SettingsFileHost& host, SettingLists& lists);

// Moves the parsed named records to the end of `into` and takes over the
// parsed current indices; the host hears of each record added.
void MergeParsedSettings(ParsedSettings& parsed, SettingLists& into, SettingsFileHost& host);

// Selects each list's current record (size, exposure, curve, tone zones),
// then applies the current-state records in that order and deletes them.
void ApplyParsedSettings(ParsedSettings& parsed, const SettingLists& lists, SettingsFileHost& host);

// The start-up read: parse (nothing when `in` is null or Shift is held), the
// defaults when no record was read, merge into `lists`, select and apply.
// Returns whether a record was read from the file.
bool ReadSettingsInto(std::istream* in, SettingLists& lists, SettingsFileHost& host);

// Writes the lists, the preferences (gathered first) and the live state.
void WriteSettings(std::ostream& out, const SettingLists& lists, SettingsFileHost& host);

}  // namespace imaging

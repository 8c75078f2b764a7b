/*
 * Turns the four setting lists, the preferences and the live state into one text and back. A
 * list's index is the shared key: it picks the block keywords, the record kind and the slot in
 * SettingLists. At start-up ReadSettingsInto parses into a separate ParsedSettings, fills that
 * with defaults if no record block was read, moves its records into the live lists and then
 * selects and applies. That order is needed because a selection is a 1-based position, which means
 * something only once the records stand in the lists.
 */
#include "imaging/SettingsFile.h"

#include <istream>
#include <ostream>

namespace imaging {
namespace {

// The three tables run in SettingList order and must be changed together: index 2 is
// "BeginCurveSetting", "EndCurveSetting" and kSettingKindCurve.
constexpr std::string_view kBeginKeys[kSettingListCount] = {"BeginSizeSetting", "BeginExposureSetting",
                                                            "BeginCurveSetting", "BeginHistogramSetting"};
constexpr std::string_view kEndKeys[kSettingListCount] = {"EndSizeSetting", "EndExposureSetting",
                                                          "EndCurveSetting", "EndHistogramSetting"};
constexpr SettingKind kKinds[kSettingListCount] = {kSettingKindSize, kSettingKindExposure, kSettingKindCurve,
                                                   kSettingKindHistogram};

int ListOfBeginKey(std::string_view key) {
  for (int list = 0; list < kSettingListCount; ++list) {
    if (key == kBeginKeys[list]) return list;
  }
  return -1;
}

// The array takes over the raw pointer, which SettingLists::Clear deletes later. Moving the
// current index on by one makes the new record current if the last one was current before.
void Append(SettingLists& lists, int list, std::unique_ptr<QVSetting> record) {
  lists.list[list].Append(record.release());
  ++lists.current[list];
}

}  // namespace

int SettingListOfKind(SettingKind kind) {
  for (int list = 0; list < kSettingListCount; ++list) {
    if (kKinds[list] == kind) return list;
  }
  return -1;
}

SettingKind KindOfSettingList(int list) {
  return list >= 0 && list < kSettingListCount ? kKinds[list] : kSettingKindNone;
}

std::string_view BeginKeyOfSettingList(int list) {
  return list >= 0 && list < kSettingListCount ? kBeginKeys[list] : std::string_view();
}

std::string_view EndKeyOfSettingList(int list) {
  return list >= 0 && list < kSettingListCount ? kEndKeys[list] : std::string_view();
}

void SettingLists::Clear() {
  for (int i = 0; i < kSettingListCount; ++i) {
    QVSetting* record = nullptr;
    // Positions are 1-based, so the unsigned counter stops at 0 without wrapping and an empty list
    // skips the loop.
    for (uint32_t position = list[i].GetCount(); position >= 1; --position) {
      if (list[i].GetAt(position, record)) delete record;
    }
    list[i].RemoveAll();
    current[i] = 0;
  }
}

QVSetting* SettingLists::Record(int which, int position) const {
  // The position is tested before the cast below, which would turn -1 into 4294967295.
  if (which < 0 || which >= kSettingListCount || position < 1) return nullptr;
  QVSetting* record = nullptr;
  return list[which].GetAt(static_cast<uint32_t>(position), record) ? record : nullptr;
}

void ParseSettings(std::istream& in, SettingsFileHost& host, ParsedSettings& out) {
  bool insideCurrentState = false;
  std::string key;
  std::string value;
  while (QVSetting::ReadLine(in, key, value)) {
    if (const int list = ListOfBeginKey(key); list >= 0) {
      // Set before the host is asked for a record, so even a skipped block keeps ReadSettingsInto
      // from adding the defaults.
      out.recordRead = true;
      std::unique_ptr<QVSetting> record = host.CreateFromLive(list, SettingsFileHost::LiveUse::kRecord);
      if (!record) {  // no record type for this kind: skip its block
        QVSetting skipped;
        skipped.ReadBlock(in, EndKeyOfSettingList(list), nullptr);
        continue;
      }
      record->Read(in);
      if (insideCurrentState) {
        out.currentState[list] = std::move(record);
      } else {
        Append(out.lists, list, std::move(record));
      }
    } else if (key == "BeginCameraSetting") {
      out.recordRead = true;
      if (QVSetting* prefs = host.Preferences()) {
        prefs->Read(in);
        // The stored selections replace the counts reached so far; a named record that came after
        // this block would move its list's index on again.
        host.ApplyPreferences(out.lists.current);
      } else {
        QVSetting skipped;
        skipped.ReadBlock(in, "EndCameraSetting", nullptr);
      }
    } else if (key == "BeginCurrentState") {
      insideCurrentState = true;
      out.hadCurrentState = true;
    } else if (key == "EndCurrentState") {
      insideCurrentState = false;
    } else if (key == "EndSettingFile") {
      break;
    }
  }
}

// Starting from 0, and with the host supplying every record, the indices end at 1, 1, 2 and 1, so
// the live curve and not "None 14 bit" is current.
void AddDefaultSettings(SettingsFileHost& host, SettingLists& lists) {
  const auto fromLive = [&](int list) {
    std::unique_ptr<QVSetting> record = host.CreateFromLive(list, SettingsFileHost::LiveUse::kRecord);
    if (record) {
      record->SetName(kDefaultSettingName);
      record->ClearChangeable();
      Append(lists, list, std::move(record));
    }
  };
  fromLive(kSizeList);
  fromLive(kExposureList);
  if (std::unique_ptr<QVSetting> none = host.CreateNoCurveSetting()) {
    none->SetName(kNoCurveSettingName);
    none->ClearChangeable();
    Append(lists, kCurveList, std::move(none));
  }
  fromLive(kCurveList);
  fromLive(kHistogramList);
}

void MergeParsedSettings(ParsedSettings& parsed, SettingLists& into, SettingsFileHost& host) {
  for (int list = 0; list < kSettingListCount; ++list) {
    SettingsArray& from = parsed.lists.list[list];
    const uint32_t count = from.GetCount();
    for (uint32_t position = 1; position <= count; ++position) {
      QVSetting* record = nullptr;
      if (!from.GetAt(position, record)) continue;
      into.list[list].Append(record);
      host.SettingAdded(list, *record);
    }
    from.RemoveAll();  // the records belong to `into` now
    // The parsed index already counts from the live one: 3 live records with the third current and
    // 2 parsed ones give 5, the last record of the joined list.
    into.current[list] = parsed.lists.current[list];
  }
}

void ApplyParsedSettings(ParsedSettings& parsed, const SettingLists& lists, SettingsFileHost& host) {
  for (int list = 0; list < kSettingListCount; ++list) host.SelectSetting(list, lists.current[list]);
  // The live snapshot goes on after the selections, which would otherwise overwrite it; a kind
  // absent from the block keeps its selected record.
  if (parsed.hadCurrentState) {
    for (int list = 0; list < kSettingListCount; ++list) {
      if (parsed.currentState[list]) host.ApplyCurrentState(list, *parsed.currentState[list]);
    }
  }
  for (auto& record : parsed.currentState) record.reset();
}

bool ReadSettingsInto(std::istream* in, SettingLists& lists, SettingsFileHost& host) {
  ParsedSettings parsed;
  for (int list = 0; list < kSettingListCount; ++list) parsed.lists.current[list] = lists.current[list];
  if (in && !host.IsShiftHeld()) ParseSettings(*in, host, parsed);
  const bool recordRead = parsed.recordRead;
  // Defaults go into the parsed lists so that they take the same merge and the host hears of them
  // as well.
  if (!recordRead) AddDefaultSettings(host, parsed.lists);
  MergeParsedSettings(parsed, lists, host);
  ApplyParsedSettings(parsed, lists, host);
  return recordRead;
}

void WriteSettings(std::ostream& out, const SettingLists& lists, SettingsFileHost& host) {
  QVSetting::WriteRawText(out, kSettingsFileTitle, host.VersionText());
  QVSetting::WriteKeyword(out, "BeginSettingFile");
  for (int list = 0; list < kSettingListCount; ++list) {
    const uint32_t count = lists.list[list].GetCount();
    for (uint32_t position = 1; position <= count; ++position) {
      QVSetting* record = nullptr;
      if (lists.list[list].GetAt(position, record) && record) record->Write(out);
    }
  }
  if (QVSetting* prefs = host.Preferences()) {
    host.GatherPreferences();
    prefs->Write(out);
  }
  QVSetting::WriteKeyword(out, "BeginCurrentState");
  for (int list = 0; list < kSettingListCount; ++list) {
    std::unique_ptr<QVSetting> live = host.CreateFromLive(list, SettingsFileHost::LiveUse::kCurrentState);
    if (!live) continue;
    live->SetName("");
    live->Write(out);
  }
  QVSetting::WriteKeyword(out, "EndCurrentState");
  QVSetting::WriteKeyword(out, "EndSettingFile");
}

}  // namespace imaging

// Settings files: reading and writing the built-in default text and
// synthetic files of 1,000 to 10,000 records spread over the four lists
// (goal: linear; 10,000 records under 50 ms each way), and 10,000 to 40,000
// records in one list (goal: linear; 40,000 well under a second).  The records are stand-ins shaped like a size
// record: eleven keyed values read through the codec, written with its
// writers.  "Replace" writes through the temporary file and the rename.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "imaging/FileReplace.h"
#include "imaging/SettingsFile.h"

namespace {

// Times the settings reader and writer on text held in memory, plus one run that goes through a
// file on disk. BenchRecord supplies the parsing and formatting of a record, and BenchHost creates
// such records when the reader asks for them. Record lists are filled first and, for the read
// benchmarks, written out by WriteSettings to make the input, so reader and writer must agree on
// the format. Input is prepared ahead of each timed loop, which then repeats only the read or the
// write.
constexpr const char* kEnd[] = {"EndSizeSetting", "EndExposureSetting", "EndCurveSetting", "EndHistogramSetting"};
// Runs parallel to BenchRecord::values: the key at index i names the number at index i, so
// "Resolution" at index 5 goes with 300. Reordering one means reordering the other.
constexpr std::array<const char*, 8> kDoubles = {"OutputWidth", "OutputHeight", "WidthOffsetPercent",
                                                 "HeightOffsetPercent", "ResNumber", "Resolution", "ev",
                                                 "NeutralRed"};

struct BenchRecord : QVSetting {
  int list;
  double values[kDoubles.size()] = {16.6667, 12.5, 0, 0, 3, 300, 0.00144772, 2.23333};
  std::string units = "inches";
  bool locked = false;
  // kind belongs to the base class, so it is assigned in the body; an initializer list cannot set
  // an inherited member.
  explicit BenchRecord(int l) : list(l) { kind = imaging::KindOfSettingList(l); }
  void Read(std::istream& in) override {
    // The list index picks the end keyword, so kEnd must stay in the order of the list indices.
    // The callback returns true for a key it consumed and false for one it does not know.
    ReadBlock(in, kEnd[list], [&](const std::string& key, const std::string& value) {
      for (size_t i = 0; i < kDoubles.size(); ++i) {
        // The comma operator drops whatever ReadNumber yields, so a matching key counts as handled
        // whatever its value text.
        if (key == kDoubles[i]) return ReadNumber(value, values[i]), true;
      }
      if (key == "Units") return units = value, true;
      if (key == "CropRatioLocked") return locked = ReadBool(value), true;
      return false;
    });
  }
  void Write(std::ostream& out) const override {
    WriteKeyword(out, imaging::BeginKeyOfSettingList(list));
    QVSetting::Write(out);
    for (size_t i = 0; i < kDoubles.size(); ++i) WriteDouble(out, kDoubles[i], values[i]);
    WriteRawText(out, "Units", units);
    WriteBool(out, "CropRatioLocked", locked);
    WriteKeyword(out, kEnd[list]);
  }
};

struct BenchHost : imaging::SettingsFileHost {
  // The live-use argument is ignored: a new record has default values until Read overwrites them.
  std::unique_ptr<QVSetting> CreateFromLive(int list, LiveUse) override { return std::make_unique<BenchRecord>(list); }
  std::unique_ptr<QVSetting> CreateNoCurveSetting() override {
    return std::make_unique<BenchRecord>(imaging::kCurveList);
  }
  // State and selection calls do nothing, which keeps application work out of the timings.
  void ApplyCurrentState(int, QVSetting&) override {}
  void SelectSetting(int, int32_t) override {}
};

void Fill(imaging::SettingLists& lists, int records) {
  for (int i = 0; i < records; ++i) {
    // Deals the records out in turn: with four lists, record 5 goes to list 1, and 1,000 records
    // make 250 per list.
    auto record = std::make_unique<BenchRecord>(i % imaging::kSettingListCount);
    record->SetName("Setting number " + std::to_string(i));
    record->values[0] = i * 0.37;
    // The list index is read through record before release() empties it; C++17 evaluates the
    // callee before the arguments.
    lists.list[record->list].Append(record.release());
  }
}

std::string Synthetic(int records) {
  imaging::SettingLists lists;
  Fill(lists, records);
  BenchHost host;
  std::ostringstream out;
  imaging::WriteSettings(out, lists, host);
  return out.str();
}

std::string DefaultText() {
  // Binary mode keeps the line endings as stored, so the parser sees the file's exact bytes.
  std::ifstream in(std::filesystem::path(PELORIN_SOURCE_DIR) / "resources/settings/DefaultSettings.txt",
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Read(benchmark::State& state, const std::string& text) {
  BenchHost host;
  for (auto _ : state) {
    // Fresh lists in each pass keep records from piling up. Copying the text into the stream and
    // destroying the lists are part of the measured time.
    imaging::SettingLists lists;
    std::istringstream in(text);
    imaging::ReadSettingsInto(&in, lists, host);
    benchmark::DoNotOptimize(lists.list[0].GetCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadDefaultText(benchmark::State& state) { Read(state, DefaultText()); }
BENCHMARK(BM_ReadDefaultText)->Unit(benchmark::kMicrosecond);

void BM_ReadRecords(benchmark::State& state) {
  Read(state, Synthetic(static_cast<int>(state.range(0))));
  // The inverted rate is time per record, in seconds: 10,000 records in 40 ms give 0.000004, or 4
  // microseconds.
  state.counters["us_per_record"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// All records in the size list: each append lands on the same list.
std::string SyntheticOneList(int records) {
  imaging::SettingLists lists;
  for (int i = 0; i < records; ++i) {
    auto record = std::make_unique<BenchRecord>(imaging::kSizeList);
    record->SetName("Setting number " + std::to_string(i));
    lists.list[imaging::kSizeList].Append(record.release());
  }
  BenchHost host;
  std::ostringstream out;
  imaging::WriteSettings(out, lists, host);
  return out.str();
}

void BM_ReadRecordsOneList(benchmark::State& state) {
  Read(state, SyntheticOneList(static_cast<int>(state.range(0))));
  state.counters["us_per_record"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// With linear cost the time per record stays level from 10,000 to 40,000; a walk through the list
// on each append would make it grow.
BENCHMARK(BM_ReadRecordsOneList)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
  imaging::SettingLists lists;
  Fill(lists, static_cast<int>(state.range(0)));
  BenchHost host;
  for (auto _ : state) {
    std::ostringstream out;
    imaging::WriteSettings(out, lists, host);
    // view() reads the size without copying the text, as str() would.
    benchmark::DoNotOptimize(out.view().size());
  }
}
BENCHMARK(BM_WriteRecords)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReplaceFileWithRecords(benchmark::State& state) {
  imaging::SettingLists lists;
  Fill(lists, static_cast<int>(state.range(0)));
  BenchHost host;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("pelorin-bench-settings-" + std::to_string(getpid()) + ".kpx");
  for (auto _ : state) {
    const bool ok = imaging::ReplaceFileWith(path.string(), [&](std::ostream& out) {
      imaging::WriteSettings(out, lists, host);
      // Passes the stream's state back, so a failed write reaches ReplaceFileWith as false.
      return static_cast<bool>(out);
    });
    if (!ok) state.SkipWithError("the file could not be written");
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReplaceFileWithRecords)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_WriteDefaultSizedFile(benchmark::State& state) {
  // The default text's shape: 25 records.
  imaging::SettingLists lists;
  // Dealing out 25 records over four lists leaves seven in the first and six in each of the
  // others.
  Fill(lists, 25);
  BenchHost host;
  for (auto _ : state) {
    std::ostringstream out;
    imaging::WriteSettings(out, lists, host);
    benchmark::DoNotOptimize(out.view().size());
  }
}
BENCHMARK(BM_WriteDefaultSizedFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

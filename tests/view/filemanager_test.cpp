// The file manager end to end on the simulated insert: listing and sorting,
// retrieval in every curve mode and as DNG with the samples compared exactly
// with what the insert stored (through the curve), the failure table (what
// is said, what is left in the folder, the controls), hostile camera names,
// a close during a transfer and the retrieval after a scan.  Every file
// written is also read by tiffinfo and exiftool (DNG: LibRaw's raw-identify).
// With PELORIN_KEEP_TEST_OUTPUT set to a folder, the retrieved files are
// left there.

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPixmap>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "camera/QVCamera.h"
#include "imaging/QVToneCurve.h"
#include "imaging/TIFFFile.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "simulator/StoredImageSource.h"
#include "tests/support/FaultyFileIO.h"
#include "tests/support/HeldCommand.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"
#include "tests/support/qt/Screens.h"
#include "tests/support/qt/StalledLockHolder.h"
#include "view/QVFileManager.h"

namespace fs = std::filesystem;
using testsupport::StoredImageSpec;

namespace {

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

uint32_t Get(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<size_t>(i));
  return v;
}

// The strip of a little-endian TIFF (offset and byte count from IFD0).
std::pair<uint32_t, uint32_t> Strip(const std::vector<uint8_t>& f) {
  const uint32_t ifd = Get(f, 4, 4);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0, n = Get(f, ifd, 2); i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (Get(f, e, 2) == 273) offset = Get(f, e + 8, 4);
    if (Get(f, e, 2) == 279) count = Get(f, e + 8, 4);
  }
  return {offset, count};
}

struct Tool {
  int status = -1;
  std::string out, err;
};
Tool Run(const std::string& command, const fs::path& scratch) {
  Tool t;
  const fs::path errFile = scratch / "stderr.txt";
  FILE* p = ::popen((command + " 2>'" + errFile.string() + "'").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) t.out.append(buf, n);
  const int st = ::pclose(p);
  t.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  const auto e = ReadAll(errFile);
  t.err.assign(e.begin(), e.end());
  fs::remove(errFile);
  return t;
}

// Independent readers must take the file without a complaint.
void CheckWithTools(const fs::path& file, const fs::path& scratch, bool dng, uint32_t w, uint32_t h) {
  const std::string q = "'" + file.string() + "'";
  Tool info = Run("tiffinfo " + q, scratch);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "") << file;
  EXPECT_NE(info.out.find("Image Width: " + std::to_string(w) + " Image Length: " + std::to_string(h)),
            std::string::npos)
      << info.out;
  Tool exif = Run("exiftool -validate -warning -error -a " + q, scratch);
  EXPECT_EQ(exif.status, 0) << exif.err;
  std::istringstream lines(exif.out);
  std::string l;
  while (std::getline(lines, l)) {
    if (l.rfind("Warning", 0) != 0 && l.rfind("Error", 0) != 0) continue;
    const bool allowed = l.find("YResolution overlaps") != std::string::npos ||
                         l.find("CreateDate overlaps") != std::string::npos ||
                         l.find("Unrecognized MakerNotes") != std::string::npos;
    EXPECT_TRUE(allowed) << l;
  }
  if (dng) {
    Tool raw = Run("raw-identify -v " + q, scratch);
    EXPECT_EQ(raw.status, 0) << raw.out << raw.err;
    EXPECT_NE(raw.out.find("DNG Version: 1.1.0.0"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("UniqueCameraModel: =Quorvel Model Maple="), std::string::npos) << raw.out;
    // Illuminant 2 is written as the value 22 (EXIF's D75).
    EXPECT_NE(raw.out.find("DNG Illuminant 1: Illuminant A"), std::string::npos) << raw.out;
    EXPECT_NE(raw.out.find("DNG Illuminant 2: D75"), std::string::npos) << raw.out;
  }
}

void KeepOutput(const fs::path& file, const std::string& tag) {
  const char* keep = std::getenv("PELORIN_KEEP_TEST_OUTPUT");
  if (!keep || !*keep) return;
  std::error_code ec;
  fs::create_directories(keep, ec);
  fs::copy_file(file, fs::path(keep) / (tag + "-" + file.filename().string()),
                fs::copy_options::overwrite_existing, ec);
}

// A file system that fails on purpose (the writer's seam).
using FaultyIO = testsupport::FaultyFileIO;

// The application as the file manager sees it; each answer is a field.
struct FakeFileManagerHost final : FileManagerHost {
  std::function<FileManagerPreferences()> preferences;
  std::function<bool(::PanelCurve&)> panelCurve;
  std::function<bool(const std::string&, const std::string&)> openWith;
  std::function<void()> closed;
  FakeFileManagerHost() { FileManagerHostSeam().Install(this); }
  ~FakeFileManagerHost() override { FileManagerHostSeam().Remove(this); }
  FileManagerPreferences Preferences() override { return preferences ? preferences() : FileManagerPreferences{}; }
  bool PanelCurve(::PanelCurve& out) override { return panelCurve && panelCurve(out); }
  std::vector<uint8_t> IccProfile() override { return {}; }
  bool OpenWith(const std::string& program, const std::string& file) override {
    return openWith && openWith(program, file);
  }
  void Closed() override {
    if (closed) closed();
  }
};

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    auto& s = GetFileManagerServices();
    s = FileManagerServices{};
    GetRetrievalServices() = RetrievalServices{};
    host.preferences = [this] {
      FileManagerPreferences p;
      p.autoSaveScans = true;
      p.saveScansFolder = folder.Path().string();
      p.autoOpenRetrieves = true;
      p.openWithApplication = "/usr/bin/viewer";
      p.versionText = "Version: 7.4.0";
      return p;
    };
    host.openWith = [this](const std::string& program, const std::string& file) {
      opened.push_back(program + " " + file);
      return true;
    };
    s.askSavePath = [this](const SaveRequest& r) -> std::optional<std::string> {
      asked.push_back(r.suggestedName);
      if (savePaths.empty()) return std::nullopt;
      std::string p = savePaths.front();
      savePaths.erase(savePaths.begin());
      return p;
    };
  }
  void TearDown() override {
    if (gFileManager) {
      gFileManager->close();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete gCamera;
    gCamera = nullptr;
    GetFileManagerServices() = FileManagerServices{};
    GetRetrievalServices() = RetrievalServices{};
    BeginCameraRun();
  }

  uint8_t Add(const StoredImageSpec& spec) { return testsupport::AddSceneImage(sim.Insert(), spec); }

  QVFileManager* Open() {
    gCamera = new QVCamera();
    gCamera->SetDownloadPauseMs(0);
    auto* fm = new QVFileManager();
    fm->ShowCameraName();
    fm->show();
    fm->Refresh();
    fm->WaitUntilIdle();
    return fm;
  }

  // Selects the rows of these entry names only.
  static void Select(QVFileManager* fm, std::vector<std::string> names) {
    fm->List()->clearSelection();
    for (int r = 0; r < fm->List()->topLevelItemCount(); ++r) {
      auto* item = fm->List()->topLevelItem(r);
      for (const auto& n : names)  // camera names are single-byte text
        if (item->text(1) == QString::fromLatin1(n.c_str())) item->setSelected(true);
    }
  }

  // A case of a failure table: the window open on a new camera object, the
  // writer on `io`, nothing said or opened yet ...
  QVFileManager* BeginCase(FaultyIO& io) {
    QVFileManager* fm = Open();
    io = FaultyIO{};
    GetRetrievalServices().fileIO = &io;
    GetRetrievalServices().freeSpace = nullptr;
    messages.Clear();
    opened.clear();
    return fm;
  }
  // ... and its end: the window closed, the camera object, the insert's
  // faults and the folder's files gone.
  void EndCase() {
    if (gFileManager) gFileManager->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete gCamera;
    gCamera = nullptr;
    sim.Insert().ClearFaults();
    sim.Insert().Replug();
    for (const auto& n : Names(folder.Path())) fs::remove(folder.Path() / n);
  }

  static void Retrieve(QVFileManager* fm) {
    fm->StartRetrieveThread();
    fm->WaitUntilIdle();
  }

  static void ExpectIdleControls(QVFileManager* fm) {
    EXPECT_FALSE(fm->CancelButton()->isVisible());
    EXPECT_FALSE(fm->Progress()->isVisible());
    EXPECT_TRUE(fm->RetrieveButton()->isVisible());
    EXPECT_TRUE(fm->CloseButton()->isVisible());
  }

  FakeFileManagerHost host;
  testsupport::SimulatedCamera sim{{.modelCode = 6}};
  testsupport::TempDir folder{"pelorin-fm"};
  testsupport::TempDir scratch{"pelorin-fm-tools"};
  platform::RecordingMessageService messages;
  platform::ScopedMessageService scopedMessages{&messages};
  std::vector<std::string> opened, asked, savePaths;
};

TEST_F(FileManagerTest, ListsAndSorts) {
  StoredImageSpec a, b, c;
  a.name = "beta";
  a.timeStamp = 3900000100u;
  b.name = "Alpha";
  b.timeStamp = 3900000300u;
  c.name = "gamma";
  c.timeStamp = 3900000300u;  // the same time as Alpha, later in the directory
  Add(a), Add(b), Add(c);
  QVFileManager* fm = Open();
  ASSERT_EQ(fm->List()->topLevelItemCount(), 4);  // three images and the free rest
  EXPECT_EQ(fm->CountText()->text().toStdString(), "04   Items");
  // The newest image is selected: the first of the two with one time stamp.
  ASSERT_EQ(fm->List()->selectedItems().size(), 1);
  EXPECT_EQ(fm->List()->selectedItems()[0]->text(1).toStdString(), "Alpha");
  EXPECT_EQ(fm->List()->topLevelItem(3)->text(1).toStdString(), "*** Available ***");
  EXPECT_EQ(fm->List()->topLevelItem(0)->text(5).toStdString(), "user notes");
  testsupport::SaveScreen(fm, "filemanager.png");

  auto names = [&] {
    std::vector<std::string> n;
    for (int r = 0; r < fm->List()->topLevelItemCount(); ++r) n.push_back(fm->List()->topLevelItem(r)->text(1).toStdString());
    return n;
  };
  fm->SortList(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"*** Available ***", "Alpha", "beta", "gamma"}));
  fm->SortList(1);
  EXPECT_EQ(names(), (std::vector<std::string>{"gamma", "beta", "Alpha", "*** Available ***"}));
  fm->SortList(3);
  EXPECT_TRUE(fm->SortAscending());
  fm->SortList(4);  // Date after Time: the Time column, flipped
  EXPECT_EQ(fm->SortColumn(), 3);
  EXPECT_FALSE(fm->SortAscending());
  // Newest first; rows of one time stamp keep their order.
  EXPECT_EQ(names(), (std::vector<std::string>{"gamma", "Alpha", "beta", "*** Available ***"}));
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(FileManagerTest, RetrievesEveryCurveModeExactly) {
  StoredImageSpec spec;
  spec.pixels = 900;
  spec.lines = 700;  // 3.8 MB: two pieces, colour rows across the chunk border
  spec.name = "Scan_07";
  const uint8_t sector = Add(spec);
  QVToneCurve stored;
  CurvePoint pts[7];
  for (int i = 0; i < 7; ++i) pts[i] = {static_cast<int16_t>(spec.points[i] >> 8), static_cast<int16_t>(spec.points[i] & 0xFF)};
  ASSERT_TRUE(stored.SetPoints(pts, 7));
  ASSERT_TRUE(stored.SetInputBits(16));
  // The tone panel's curve: five points, negative.
  PanelCurve panel;
  panel.curve.pointCount = 5;
  panel.curve.x = {0, 60, 120, 190, 255};
  panel.curve.y = {0, 80, 140, 200, 255};
  panel.curve.negative = true;
  panel.sixteenBitOutput = true;
  host.panelCurve = [&](PanelCurve& out) {
    out = panel;
    return true;
  };
  QVToneCurve tone;
  CurvePoint ppts[5];
  for (int i = 0; i < 5; ++i) ppts[i] = {panel.curve.x[i], panel.curve.y[i]};
  ASSERT_TRUE(tone.SetPoints(ppts, 5));
  ASSERT_TRUE(tone.SetInputBits(16));
  tone.negative = true;

  QVFileManager* fm = Open();
  struct Case {
    const char* what;
    int mode;
    int bits;  // radio to click; 0 = leave
    QVToneCurve* curve;
    int fileBits;
    const char* ext;
  } cases[] = {
      {"none", kCurveModeNone, 0, nullptr, 16, ".tif"},
      {"saved 8 bits", kCurveModeSavedWithScan, 8, &stored, 8, ".tif"},
      {"saved 16 bits", kCurveModeSavedWithScan, 16, &stored, 16, ".tif"},
      {"tone panel 8 bits", kCurveModeFromTonePanel, 8, &tone, 8, ".tif"},
      {"tone panel 16 bits", kCurveModeFromTonePanel, 16, &tone, 16, ".tif"},
      {"DNG", kCurveModeDNG, 0, nullptr, 16, ".dng"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& n : Names(folder.Path())) fs::remove(folder.Path() / n);
    opened.clear();
    Select(fm, {"Scan_07"});
    ASSERT_TRUE(testsupport::ChooseComboEntry(fm->CurveCombo(), c.mode));
    if (c.bits == 8) fm->Radio8()->click();
    if (c.bits == 16) fm->Radio16()->click();
    Retrieve(fm);
    ExpectIdleControls(fm);
    const fs::path file = folder.Path() / (std::string("Scan_07") + c.ext);
    ASSERT_EQ(Names(folder.Path()), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(opened, std::vector<std::string>{"/usr/bin/viewer " + file.string()});
    const auto bytes = ReadAll(file);
    const auto [offset, count] = Strip(bytes);
    const size_t sampleBytes = static_cast<size_t>(c.fileBits / 8);
    ASSERT_EQ(count, size_t{spec.pixels} * spec.lines * 3 * sampleBytes);
    ASSERT_EQ(bytes.size(), offset + count);
    std::shared_ptr<const ToneTable> table;
    if (c.curve) {
      c.curve->sixteenBitOutput = c.fileBits == 16;
      c.curve->BuildLut();
      table = c.curve->GetTable();
    }
    size_t differ = 0, at = offset;
    for (uint32_t y = 0; y < spec.lines; ++y)
      for (uint32_t x = 0; x < spec.pixels; ++x)
        for (int ch = 0; ch < 3; ++ch, at += sampleBytes) {
          const uint16_t v = sim::SceneSample(sector, y, x, ch);
          const uint32_t want = table ? table->word[v] : v;
          const uint32_t have = sampleBytes == 2 ? Get(bytes, at, 2) : bytes[at];
          differ += want != have;
        }
    EXPECT_EQ(differ, 0u);
    CheckWithTools(file, scratch.Path(), c.mode == kCurveModeDNG, spec.pixels, spec.lines);
    KeepOutput(file, c.what);
  }
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
}

TEST_F(FileManagerTest, FailuresLeaveNothingBehind) {
  StoredImageSpec spec;
  spec.pixels = 1200;
  spec.lines = 1000;  // 7.2 MB stored, three chunks; 3.6 MB written (8 bits)
  spec.name = "Scan_09";
  Add(spec);
  FaultyIO io;
  struct Case {
    const char* what;
    std::function<void(QVFileManager*)> arrange;
    std::string message;  // empty: none
    bool noThreads = false;  // the retrieval finds no thread (the system's threads or memory run out)
  } cases[] = {
      {"missing folder", [&](QVFileManager* fm) { fm->SetSaveFolder((folder.Path() / "gone").string()); },
       "Warning - the Save Scan Directory does not exist, retrieve file manualy"},
      {"no free space",
       [&](QVFileManager*) { GetRetrievalServices().freeSpace = [](const std::string&) { return uint64_t{4096}; }; },
       "Not enough disk space"},
      {"unwritable folder", [&](QVFileManager*) { io.createErrno = EACCES; }, "Could not open file"},
      {"disk full mid-image", [&](QVFileManager*) { io.failAfter = 2 << 20; }, "Not enough disk space"},
      {"cancel at chunk 2",
       [&](QVFileManager* fm) {
         io.callAt = 2 << 20;
         io.afterBytes = [fm] { fm->CancelTransfer(); };
       },
       ""},
      {"transport error", [&](QVFileManager*) { sim.Insert().AddFault(*sim::ParseFault("no-reply request=file nth=2 times=1")); },
       "could not be read"},
      {"disconnect", [&](QVFileManager*) { sim.Insert().AddFault(*sim::ParseFault("unplug request=file nth=3")); },
       "disconnected"},
      {"no thread for the retrieval", [](QVFileManager*) {}, kOutOfMemoryText, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QVFileManager* fm = BeginCase(io);
    std::ofstream(folder.Path() / "Scan_09.tif") << "older file";  // must survive
    c.arrange(fm);
    Select(fm, {"Scan_09"});
    {
      std::optional<testsupport::QtNoNewThreads> none;
      if (c.noThreads) none.emplace();
      fm->StartRetrieveThread();
    }
    fm->WaitUntilIdle();  // (Qt paints with threads of its own)
    ExpectIdleControls(fm);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"Scan_09.tif"});
    const auto kept = ReadAll(folder.Path() / "Scan_09.tif");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "older file");
    const auto texts = messages.Texts();
    if (c.message.empty()) {
      EXPECT_TRUE(texts.empty());
    } else {
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
    }
    EXPECT_TRUE(opened.empty());
    EndCase();
  }
}

// Two images selected, the first failing: whatever the failure, one box for
// it and the second image is still retrieved; only a camera gone for good
// ends the request, and its box says so of the images left.
TEST_F(FileManagerTest, AFailedImageLeavesTheNextToBeRetrieved) {
  StoredImageSpec big, small;
  big.name = "Gro\xDF";  // Latin-1 on the camera
  big.pixels = 1200;
  big.lines = 1000;  // three chunks; 3.6 MB written (8 bits)
  small.name = "Klein";
  Add(big), Add(small);
  const std::string bigFile = "Gro\xC3\x9F.tif", smallFile = "Klein.tif";
  FaultyIO io;
  auto fault = [&](const char* line) {
    return [&, line](QVFileManager*) { sim.Insert().AddFault(*sim::ParseFault(line)); };
  };
  struct Case {
    const char* what;
    std::function<void(QVFileManager*)> arrange;
    std::string message;
    std::vector<std::string> files;
  } cases[] = {
      // The header is taken from the listing; the curve with it is not read.
      {"unreadable header sector",
       fault("short request=sector-read nth=1 times=2 bytes=0"),
       "the curve saved with the image could not be read",
       {bigFile, smallFile}},
      {"unreadable data",
       fault("no-reply request=file nth=2 times=1"),
       "\"Gro\xC3\x9F\" could not be read",
       {smallFile}},
      {"file cannot be created",
       [&](QVFileManager*) {
         io.createErrno = EACCES;
         io.createFailures = 1;
       },
       "Could not open file",
       {smallFile}},
      {"no free space",
       [&](QVFileManager*) {
         GetRetrievalServices().freeSpace = [calls = 0](const std::string&) mutable -> std::optional<uint64_t> {
           return calls++ == 0 ? std::optional<uint64_t>(4096) : std::nullopt;
         };
       },
       "Not enough disk space",
       {smallFile}},
      {"disk full mid-image", [&](QVFileManager*) { io.failAfter = 2 << 20; }, "Not enough disk space", {smallFile}},
      {"name refused by the writer",
       [&](QVFileManager* fm) {
         fm->AutoSaveBox()->setChecked(false);
         savePaths = {(folder.Path() / (std::string(1100, 'n') + ".tif")).string(),
                      (folder.Path() / smallFile).string()};
       },
       "Invalid file name",
       {smallFile}},
      {"camera unplugged", fault("unplug request=file nth=2"), "nor the 1 image selected after it", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QVFileManager* fm = BeginCase(io);
    c.arrange(fm);
    Select(fm, {big.name, small.name});
    ASSERT_EQ(fm->List()->selectedItems().size(), 2);
    Retrieve(fm);
    ExpectIdleControls(fm);
    EXPECT_EQ(Names(folder.Path()), c.files);
    const auto texts = messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
    EndCase();
  }
}

TEST_F(FileManagerTest, DamagedHeaderSectorsAreReportedAndSkipped) {
  // Every numeric header field the retrieval reads, each written damaged in
  // one image; all images are retrieved in one request.
  struct Field {
    const char* name;
    size_t at;
    bool zeroIsLegal;  // a balance code or the flags may be 0
  } fields[] = {{"line", 80, false}, {"red", 96, true}, {"green", 101, true}, {"blue", 106, true}, {"flags", 154, true}};
  struct Value {
    const char* tag;
    std::string text;
  } values[] = {{"zero", "0000"}, {"wide", "10000"}, {"ffff", "FFFF"}, {"nonhex", "00G4"}, {"cut", std::string("01\0\0", 4)}};
  std::vector<std::string> names, damaged, legal;
  for (const auto& f : fields) {
    for (const auto& v : values) {
      StoredImageSpec spec;
      spec.pixels = 64;
      spec.lines = 32;
      spec.name = std::string(f.name) + "-" + v.tag;
      spec.overwrite = {{f.at, v.text}};
      Add(spec);
      names.push_back(spec.name);
      (f.zeroIsLegal && v.text == "0000" ? legal : damaged).push_back(spec.name);
    }
  }
  QVFileManager* fm = Open();
  Select(fm, names);
  Retrieve(fm);
  ExpectIdleControls(fm);
  std::vector<std::string> want;
  for (const auto& n : legal) want.push_back(n + ".tif");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(folder.Path()), want);
  const auto texts = messages.Texts();
  ASSERT_EQ(texts.size(), damaged.size());
  for (const auto& n : damaged) {
    const bool named = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find("\"" + n + "\"") != std::string::npos && t.find("header sector is damaged") != std::string::npos;
    });
    EXPECT_TRUE(named) << n;
  }
}

// A directory entry whose format gives no known pixel size is named with its
// format in hexadecimal, as the camera and every other text give it.
// A refused image is named as the list shows it (a Latin-1 letter of the
// camera's name as itself), and a damaged entry's format in hexadecimal.
TEST_F(FileManagerTest, ADamagedDirectoryEntryIsNamedAsListedWithItsFormatInHexadecimal) {
  const std::pair<std::string, uint8_t> images[] = {{"Format_7C", 0x7C}, {"Caf\xE9", 0x05}};
  for (const auto& [name, format] : images) {
    StoredImageSpec spec;
    spec.name = name;
    spec.format = format;
    spec.pixels = 64;
    spec.lines = 32;
    Add(spec);
  }
  QVFileManager* fm = Open();
  Select(fm, {"Format_7C", "Caf\xE9"});
  Retrieve(fm);
  std::vector<std::string> shown = messages.Texts();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "The image \"Caf\xC3\xA9\" cannot be retrieved: its directory entry is damaged (format 0x05).",
                       "The image \"Format_7C\" cannot be retrieved: its directory entry is damaged (format 0x7C)."}));
  EXPECT_TRUE(Names(folder.Path()).empty());
}

TEST_F(FileManagerTest, HostileCameraNamesStayInTheFolder) {
  struct Case {
    std::string name;
    std::string file;
    bool warned;
  } cases[] = {
      {"../escape", "NeedLegalFileName.tif", true},
      {"a/b", "NeedLegalFileName_1.tif", true},
      {"..", "NeedLegalFileName_2.tif", true},
      {"tab\there", "NeedLegalFileName_3.tif", true},
      {"what?", "NeedLegalFileName_4.tif", true},
      {"Caf\xE9", "Caf\xC3\xA9.tif", false},  // Latin-1 from the camera, UTF-8 on disk
      {"plain", "plain_1.tif", false},  // plain.tif exists already
      {"plain", "plain_2.tif", false},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) {
    StoredImageSpec spec;
    spec.name = c.name;
    spec.pixels = 64;
    spec.lines = 32;
    Add(spec);
    names.push_back(c.name);
  }
  std::ofstream(folder.Path() / "plain.tif") << "keep";
  QVFileManager* fm = Open();
  Select(fm, names);
  ASSERT_TRUE(testsupport::ChooseComboEntry(fm->CurveCombo(), kCurveModeNone));
  Retrieve(fm);
  std::vector<std::string> want{"plain.tif"};
  for (const auto& c : cases) want.push_back(c.file);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(folder.Path()), want);
  EXPECT_EQ(ReadAll(folder.Path() / "plain.tif").size(), 4u);
  EXPECT_FALSE(fs::exists(folder.Path().parent_path() / "escape.tif"));
  size_t warnings = 0;
  for (const auto& t : messages.Texts()) warnings += t == "Warning - the file name contained illegal characters";
  EXPECT_EQ(warnings, 5u);
  EXPECT_EQ(opened.size(), std::size(cases));

  // Manual naming offers the substitute and ends the request on Cancel.
  fm->AutoSaveBox()->setChecked(false);
  Select(fm, {"what?"});
  asked.clear();
  Retrieve(fm);
  EXPECT_EQ(asked, std::vector<std::string>{"NeedLegalFileName"});
  EXPECT_EQ(Names(folder.Path()).size(), want.size());
  // A chosen path with another extension ends it too.
  savePaths = {(folder.Path() / "x.png").string()};
  Retrieve(fm);
  EXPECT_EQ(Names(folder.Path()).size(), want.size());
}

TEST_F(FileManagerTest, CloseDuringTransferCancelsAndWaits) {
  StoredImageSpec spec;
  spec.pixels = 1200;
  spec.lines = 1500;
  spec.name = "Slow";
  Add(spec);
  sim.Insert().AddFault(*sim::ParseFault("slow request=file ms=400"));
  QVFileManager* fm = Open();
  QPointer<QVFileManager> alive(fm);
  Select(fm, {"Slow"});
  fm->StartRetrieveThread();
  while (fm->Progress()->value() < 2) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(fm->CancelButton()->isVisible());
  fm->close();  // waits for the transfer to end
  EXPECT_FALSE(fm->IsBusy());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(gFileManager, nullptr);
  EXPECT_TRUE(Names(folder.Path()).empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(FileManagerTest, RetrievalAfterAScanFromTheScanWorker) {
  StoredImageSpec old, fresh;
  old.name = "old";
  old.timeStamp = 3900000000u;
  fresh.name = "fresh";
  fresh.timeStamp = 3900000500u;
  fresh.curveFlags = 1;  // stored as 16 bits through the curve
  Add(old), Add(fresh);
  gCamera = new QVCamera();
  gCamera->SetDownloadPauseMs(0);
  int closings = 0;
  host.closed = [&] { ++closings; };
  bool ok = false;
  std::thread scan([&] { ok = QVFileManager::RetrieveNewestAutomatically(); });
  platform::JoinFromGui(scan);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(ok);
  EXPECT_EQ(gFileManager, nullptr);  // the window made for the transfer is gone again
  EXPECT_EQ(closings, 0);            // without re-enabling the controls the scan disabled
  ASSERT_EQ(Names(folder.Path()), std::vector<std::string>{"fresh.tif"});
  const auto bytes = ReadAll(folder.Path() / "fresh.tif");
  EXPECT_EQ(Strip(bytes).second, uint32_t{fresh.pixels} * fresh.lines * 6);
  CheckWithTools(folder.Path() / "fresh.tif", scratch.Path(), false, fresh.pixels, fresh.lines);
  KeepOutput(folder.Path() / "fresh.tif", "after-scan");
}

// The retrieval after a scan holds the window from before it shows it until
// it is done with it: a close meanwhile (here while the user's own listing
// still runs and the retrieval waits for it) cancels the retrieval, and the
// window goes only when the retrieval hands it back.
TEST_F(FileManagerTest, ClosingTheWindowOfTheRetrievalAfterAScanCancelsIt) {
  for (int k = 0; k < 4; ++k) {
    StoredImageSpec spec;
    spec.name = "Img_" + std::to_string(k);
    spec.timeStamp = 3900000000u + k;
    Add(spec);
  }
  gCamera = new QVCamera();
  gCamera->SetDownloadPauseMs(0);
  int closings = 0;
  host.closed = [&] { ++closings; };
  // The user's window, busy listing a slow directory, hidden for the moment
  // so that the retrieval's showing it can be seen.
  sim.Insert().AddFault(*sim::ParseFault("slow command=CDR ms=1200"));
  QPointer<QVFileManager> fm(new QVFileManager());
  fm->Refresh();
  ASSERT_TRUE(fm->IsBusy());
  fm->hide();

  bool ok = true;
  std::thread scan([&] { ok = QVFileManager::RetrieveNewestAutomatically(); });
  testsupport::PumpUntil([&] { return fm->isVisible(); });
  EXPECT_TRUE(fm->isVisible()) << "the retrieval shows the window";
  fm->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(fm.isNull()) << "the retrieval still uses the window";
  if (fm) {
    EXPECT_TRUE(fm->isVisible());
  }
  platform::JoinFromGui(scan);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Names(folder.Path()).empty()) << "cancelled before any transfer";
  EXPECT_TRUE(fm.isNull()) << "closed once the retrieval was done with it";
  EXPECT_EQ(gFileManager, nullptr);
  EXPECT_EQ(closings, 1);
}

// Every end of the window that is no click on Cancel (its destruction, a
// close or the program's end during the retrieval after a scan) cancels the
// transfer, also while a transfer thread holds the window's lock past every
// wait for it: no more than the chunk under way is read and nothing is left.
TEST_F(FileManagerTest, EveryEndOfTheWindowCancelsWhileItsLockIsHeld) {
  StoredImageSpec spec;
  spec.name = "Gro\xDF";
  spec.pixels = 2000;
  spec.lines = 3000;  // 36 MB stored: 12 chunks
  Add(spec);
  struct Case {
    const char* what;
    bool afterScan;
    std::function<void()> end;  // on the GUI thread
  } cases[] = {
      {"the window destroyed", false, [] { delete gFileManager; }},
      {"the window closed during the retrieval after a scan", true, [] { gFileManager->close(); }},
      {"the program's end during the retrieval after a scan", true, [] { QVFileManager::CancelAutomaticRetrieval(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.Insert().ClearLog();
    testsupport::HeldCommand chunk(sim.Insert(), "download read");
    std::thread scan;
    if (c.afterScan) {
      gCamera = new QVCamera();
      gCamera->SetDownloadPauseMs(0);
      scan = std::thread([] { QVFileManager::RetrieveNewestAutomatically(); });
    } else {
      QVFileManager* fm = Open();
      Select(fm, {spec.name});
      fm->StartRetrieveThread();
    }
    ASSERT_TRUE(testsupport::PumpUntil([&] { return chunk.Held(); }));
    {
      testsupport::StalledLockHolder stalled(*gFileManager, [&] { chunk.Release(); });
      ASSERT_TRUE(stalled.WaitUntilHolding());
      stalled.LetGoAfterNextHandOver();
      c.end();
      platform::JoinFromGui(scan);
    }
    size_t bytes = 0;
    for (const auto& e : sim.Insert().Log()) bytes += e.kind == sim::RequestKind::FileBlocks ? e.dataLength : 0;
    EXPECT_LE(bytes, size_t{2} * kDownloadChunkBytes) << "the chunk under way and its look-ahead";
    EXPECT_TRUE(Names(folder.Path()).empty());
    EXPECT_EQ(gFileManager, nullptr) << "the window has gone";
    EndCase();
  }
}

TEST_F(FileManagerTest, DeletesAndOffersTheRightBitDepths) {
  StoredImageSpec a, b, raw;
  a.name = "one";
  b.name = "two";
  raw.name = "raw";
  raw.curveFlags = 2;  // raw data: 16 bits only
  const uint8_t sa = Add(a), sb = Add(b);
  Add(raw);
  QVFileManager* fm = Open();

  Select(fm, {"raw"});
  ASSERT_TRUE(testsupport::ChooseComboEntry(fm->CurveCombo(), kCurveModeSavedWithScan));
  EXPECT_FALSE(fm->Radio8()->isEnabled());
  EXPECT_TRUE(fm->Radio16()->isChecked());
  Select(fm, {"one"});
  EXPECT_TRUE(fm->Radio8()->isEnabled());
  EXPECT_TRUE(fm->Radio8()->isChecked());
  ASSERT_TRUE(testsupport::ChooseComboEntry(fm->CurveCombo(), kCurveModeDNG));
  EXPECT_FALSE(fm->Radio8()->isEnabled());
  EXPECT_TRUE(fm->Radio16()->isChecked());

  // A free slot alone: nothing asked, nothing sent.
  sim.Insert().ClearLog();
  Select(fm, {"*** Available ***"});
  fm->DeleteSelected();
  fm->WaitUntilIdle();
  EXPECT_TRUE(messages.Questions().empty());
  // Two images: one question, the last selected deleted first.
  messages.ScriptAnswer(true);
  Select(fm, {"one", "two"});
  fm->DeleteSelected();
  fm->WaitUntilIdle();
  EXPECT_EQ(messages.Questions(), std::vector<std::string>{"Delete 2 files?"});
  std::vector<std::string> deletes;
  for (const auto& c : sim.Insert().CommandsReceived())
    if (c.rfind("CDD", 0) == 0) deletes.push_back(c);
  char first[8], second[8];
  std::snprintf(first, sizeof first, "CDD%.2X", sb);
  std::snprintf(second, sizeof second, "CDD%.2X", sa);
  EXPECT_EQ(deletes, (std::vector<std::string>{first, second}));
  std::vector<std::string> left;
  for (int r = 0; r < fm->List()->topLevelItemCount(); ++r) left.push_back(fm->List()->topLevelItem(r)->text(1).toStdString());
  EXPECT_EQ(std::count(left.begin(), left.end(), "raw"), 1);
  EXPECT_EQ(std::count(left.begin(), left.end(), "one") + std::count(left.begin(), left.end(), "two"), 0);
  // One image: its own question; Cancel keeps it.
  Select(fm, {"raw"});
  fm->DeleteSelected();
  fm->WaitUntilIdle();
  EXPECT_EQ(messages.Questions().back(), "Delete raw?");
  EXPECT_EQ(fm->List()->findItems("raw", Qt::MatchExactly, 1).size(), 1);
}

TEST_F(FileManagerTest, OverScsiTheSamplesComeAsTheCameraSentThem) {
  sim.Insert().WithState([](sim::CameraState& s) {
    s.transport = sim::Transport::Scsi;
    return true;
  });
  sim.Restart();
  StoredImageSpec spec;
  spec.name = "scsi";
  const uint8_t sector = Add(spec);
  QVFileManager* fm = Open();
  ASSERT_EQ(gCamera->TransportKind(), kTransportScsi);
  EXPECT_TRUE(fm->CurveCombo()->isHidden());
  EXPECT_TRUE(fm->Radio8()->isHidden());
  Select(fm, {"scsi"});
  Retrieve(fm);
  const auto bytes = ReadAll(folder.Path() / "scsi.tif");
  const auto [offset, count] = Strip(bytes);
  ASSERT_EQ(count, uint32_t{spec.pixels} * spec.lines * 6);
  size_t differ = 0;
  for (uint32_t i = 0; i < uint32_t{spec.pixels} * spec.lines * 3; ++i)
    differ += Get(bytes, offset + 2 * i, 2) != sim::SceneSample(sector, i / 3 / spec.pixels, i / 3 % spec.pixels, int(i % 3));
  EXPECT_EQ(differ, 0u);
  CheckWithTools(folder.Path() / "scsi.tif", scratch.Path(), false, spec.pixels, spec.lines);
  KeepOutput(folder.Path() / "scsi.tif", "scsi");
}

TEST_F(FileManagerTest, CancelBetweenImagesEndsTheRequest) {
  StoredImageSpec a, b;
  a.name = "first";
  a.timeStamp = 3900000000u;
  b.name = "second";
  b.timeStamp = 3900000001u;
  Add(a), Add(b);
  QVFileManager* fm = Open();
  // The first file is finished when it is opened with the user's
  // application; the cancel comes right then, before the second image.
  host.openWith = [&](const std::string& program, const std::string& file) {
    opened.push_back(program + " " + file);
    fm->CancelTransfer();
    return true;
  };
  Select(fm, {"first", "second"});
  Retrieve(fm);
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"first.tif"});
  EXPECT_EQ(opened.size(), 1u);
  ExpectIdleControls(fm);
}

TEST_F(FileManagerTest, ImageBeyondFourGigabytesIsRefusedBeforeAnyTransfer) {
  sim.Insert().WithState([](sim::CameraState& s) {
    s.values["disk-capacity-mb"] = "16000";
    return true;
  });
  StoredImageSpec spec;
  spec.name = "huge";
  spec.format = 0x22;  // 16-bit one channel: 65535 x 65535 x 2 bytes
  spec.pixels = 65535;
  spec.lines = 65535;
  ASSERT_NE(Add(spec), 0);
  QVFileManager* fm = Open();
  sim.Insert().ClearLog();
  Select(fm, {"huge"});
  ASSERT_TRUE(testsupport::ChooseComboEntry(fm->CurveCombo(), kCurveModeNone));
  Retrieve(fm);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_NE(messages.Texts()[0].find("too large"), std::string::npos) << messages.Texts()[0];
  EXPECT_TRUE(Names(folder.Path()).empty());
  for (const auto& e : sim.Insert().Log()) EXPECT_NE(e.kind, sim::RequestKind::FileBlocks);
  ExpectIdleControls(fm);
}

}  // namespace

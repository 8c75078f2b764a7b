// The retrieval without a window, on the simulated insert: what it reports
// to its owner, and in what order; the failure table (what is said, what is
// left in the folder, whether the request goes on); a file replaced; a
// cancel at every chunk; the tags written into a TIFF and a DNG file, read
// back with tiffinfo, tiffdump, exiftool and LibRaw's raw-identify; the bit
// depth each Apply Curve choice gives; the DNG colour file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "camera/CameraError.h"
#include "camera/CameraTime.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/FaultyFileIO.h"
#include "tests/support/Files.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/TempDir.h"
#include "view/core/Retrieval.h"

namespace fs = std::filesystem;
using testsupport::StoredImageSpec;

namespace {

std::vector<std::string> FolderFiles(const fs::path& folder) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(folder)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

// The owner as a test sees it: every report recorded in order (from
// whichever thread), the Save dialog, the curve choice and the cancel
// answered from fields.
class RecordingOwner final : public RetrievalOwner {
 public:
  std::function<std::optional<std::string>(const SaveRequest&)> savePath;
  std::atomic<int> curveMode{kCurveModeNone};
  std::atomic<int> bitDepth{16};
  std::atomic<bool> cancelled{false};
  // Called with the number of the chunk just written (0 first), on the
  // download's writer thread.
  std::function<void(int)> afterChunk;
  // Called before the transfer text is shown, and when a file is opened.
  std::function<void()> atTransferText, atOpen;
  std::vector<uint8_t> profile;

  std::optional<std::string> AskSavePath(const SaveRequest& request) override {
    Record("save " + request.suggestedName + (request.dng ? " dng" : " tif"));
    return savePath ? savePath(request) : std::nullopt;
  }
  int GetCurveMode() const override { return curveMode.load(); }
  int16_t GetBitDepth() const override { return static_cast<int16_t>(bitDepth.load()); }
  bool IsCancelled() override { return cancelled.load(); }
  void ShowTransferControls(bool on) override { Record(on ? "controls on" : "controls off"); }
  void ShowTransferStart(uint16_t chunkCount) override { Record("chunks " + std::to_string(chunkCount)); }
  void ShowTransferText(const std::string& text) override {
    if (atTransferText) atTransferText();
    Record("text " + text);
  }
  void ShowMessage(const std::string& text) override {
    std::lock_guard lk(m_);
    messages_.push_back(text);
  }
  std::vector<uint8_t> ColourProfile() override { return profile; }
  void OpenAfterTransfer(const std::string& program, const std::string& path) override {
    Record("open " + program + " " + path);
    if (atOpen) atOpen();
  }
  bool ShowChunkProgress(int position, const std::string& remaining) override {
    int chunk;
    {
      std::lock_guard lk(m_);
      chunk = chunks_++;
      events_.push_back("progress " + std::to_string(position));
      remaining_.push_back(remaining);
    }
    if (afterChunk) afterChunk(chunk);
    return true;
  }

  std::vector<std::string> Events() {
    std::lock_guard lk(m_);
    return events_;
  }
  std::vector<std::string> Messages() {
    std::lock_guard lk(m_);
    return messages_;
  }
  std::vector<std::string> Remaining() {
    std::lock_guard lk(m_);
    return remaining_;
  }
  int ChunksShown() {
    std::lock_guard lk(m_);
    return chunks_;
  }
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const auto& e : Events())
      if (e.rfind("open ", 0) == 0) out.push_back(e.substr(5));
    return out;
  }
  void Clear() {
    std::lock_guard lk(m_);
    events_.clear();
    messages_.clear();
    remaining_.clear();
    chunks_ = 0;
  }

 private:
  void Record(const std::string& e) {
    std::lock_guard lk(m_);
    events_.push_back(e);
  }
  std::mutex m_;
  std::vector<std::string> events_, messages_, remaining_;
  int chunks_ = 0;
};

class RetrievalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BeginCameraRun();
    GetRetrievalServices() = RetrievalServices{};
    settings.autoSave = true;
    settings.saveFolder = folder.Path().string();
    settings.openAfter = true;
    settings.openWithApplication = "/usr/bin/viewer";
    settings.tags.versionText = "Version: 7.4.0";
  }
  void TearDown() override {
    delete gCamera;
    gCamera = nullptr;
    GetRetrievalServices() = RetrievalServices{};
    BeginCameraRun();
  }

  uint8_t Add(const StoredImageSpec& spec) { return testsupport::AddSceneImage(sim.Insert(), spec); }

  // The directory entries of these images, in this order, read by a camera
  // object made for it.
  std::vector<CameraDirectoryEntry> Entries(const std::vector<std::string>& names) {
    if (!gCamera) {
      gCamera = new QVCamera();
      gCamera->SetDownloadPauseMs(0);
    }
    std::vector<CameraDirectoryEntry> all, out;
    int count = 0;
    EXPECT_EQ(gCamera->ReadDirectory(all, count), 0);
    for (const auto& n : names)
      for (const auto& e : all)
        if (std::string(e.name, strnlen(e.name, sizeof e.name)) == n) out.push_back(e);
    EXPECT_EQ(out.size(), names.size());
    return out;
  }

  // Both passes, as the window runs them: the jobs on this thread (the GUI
  // thread's part), then the retrieval.  False when pass 1 ended the request.
  bool Retrieve(const std::vector<std::string>& names, bool automatic = false) {
    auto jobs = retrieval.PrepareJobs(Entries(names), settings);
    if (!jobs) return false;
    retrieval.RunRetrieval(*jobs, settings, automatic);
    return true;
  }

  // The camera object and the insert's faults gone, the folder emptied and
  // the owner's record cleared, for the next case of a table.
  void EndCase() {
    delete gCamera;
    gCamera = nullptr;
    sim.Insert().ClearFaults();
    sim.Insert().Replug();
    for (const auto& n : FolderFiles(folder.Path())) fs::remove(folder.Path() / n);
    owner.Clear();
    owner.cancelled = false;
    owner.afterChunk = nullptr;
    owner.atTransferText = nullptr;
    owner.atOpen = nullptr;
    messages.Clear();
    GetRetrievalServices() = RetrievalServices{};
  }

  // Stored-image chunks the insert has been asked for.
  size_t ChunksAskedFor() {
    size_t n = 0;
    for (const auto& e : sim.Insert().Log()) n += e.kind == sim::RequestKind::FileBlocks;
    return n;
  }

  testsupport::SimulatedCamera sim{{.modelCode = 6}};
  testsupport::TempDir folder{"pelorin-retrieval"};
  testsupport::TempDir scratch{"pelorin-retrieval-tools"};
  platform::RecordingMessageService messages;  // the camera layer's own boxes
  platform::ScopedMessageService scopedMessages{&messages};
  RecordingOwner owner;
  Retrieval retrieval{owner};
  RetrievalSettings settings;
};

// 1200 x 1000 pixels of 16-bit colour: 7.2 MB in three pieces.
StoredImageSpec BigImage() {
  StoredImageSpec spec;
  spec.name = "Gro\xDF";  // Latin-1 on the camera
  spec.pixels = 1200;
  spec.lines = 1000;
  spec.timeStamp = 3900000000u;
  return spec;
}
StoredImageSpec SmallImage() {
  StoredImageSpec spec;
  spec.name = "Klein";
  spec.timeStamp = 3900000001u;
  return spec;
}
const std::string kBigFile = "Gro\xC3\x9F.tif", kBigFile1 = "Gro\xC3\x9F_1.tif", kSmallFile = "Klein.tif";

// One image from the Save dialog to the user's program: the owner hears of
// each step once, in order, from the transfer text to the controls hidden
// again, with the progress at every chunk; the file is where it was asked.
TEST_F(RetrievalTest, AnImageIsReportedStepByStepAndOpenedWhenWhole) {
  Add(BigImage());
  settings.autoSave = false;
  const fs::path chosen = folder.Path() / "chosen.TIFF";
  owner.savePath = [&](const SaveRequest&) { return std::optional<std::string>(chosen.string()); };
  ASSERT_TRUE(Retrieve({BigImage().name}));
  std::vector<std::string> events = owner.Events();
  ASSERT_EQ(events.size(), 9u) << ::testing::PrintToString(events);
  // The file is opened while the transfer controls still show.
  std::sort(events.end() - 2, events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"save Gro\xC3\x9F tif", "text Retrieving \"Gro\xC3\x9F\".", "controls on",
                                              "chunks 3", "progress 2", "progress 3", "progress 4", "controls off",
                                              "open /usr/bin/viewer " + chosen.string()}));
  for (const auto& r : owner.Remaining()) {
    EXPECT_EQ(r.rfind("Time Remaining:  ", 0), 0u) << r;
    EXPECT_NE(r.find(':', 17), std::string::npos) << r;  // minutes:seconds
  }
  EXPECT_EQ(FolderFiles(folder.Path()), std::vector<std::string>{"chosen.TIFF"});
  EXPECT_EQ(retrieval.RetrievedFiles(), std::vector<std::string>{chosen.string()});
  EXPECT_TRUE(owner.Messages().empty());
  EXPECT_TRUE(messages.Texts().empty());
}

// Two images selected, the first failing: one box for it, nothing partial
// and no older file harmed; the second is still retrieved unless the
// failure ends the request (a camera gone, no save folder).  The transfer
// controls are hidden again whenever they were shown.
TEST_F(RetrievalTest, AFailedImageIsSaidOnceAndLeavesNothingPartial) {
  Add(BigImage()), Add(SmallImage());
  testsupport::FaultyFileIO io;
  auto fault = [&](const char* line) { return [&, line] { sim.Insert().AddFault(*sim::ParseFault(line)); }; };
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
    std::vector<std::string> files;  // besides the older file
  } cases[] = {
      {"camera disconnected",
       fault("unplug request=file nth=2"),
       "Camera Reported Error: the camera was disconnected during the transfer; "
       "\"Gro\xC3\x9F\" was not retrieved, nor the 1 image selected after it",
       {}},
      {"unreadable data",
       fault("no-reply request=file nth=2 times=1"),
       "Camera Reported Error: the image data of \"Gro\xC3\x9F\" could not be read; it was not retrieved",
       {kSmallFile}},
      {"disk full during the image", [&] { io.failAfter = 2 << 20; }, "Not enough disk space", {kSmallFile}},
      {"too little free space",
       [&] {
         GetRetrievalServices().freeSpace = [calls = 0](const std::string&) mutable -> std::optional<uint64_t> {
           return calls++ == 0 ? std::optional<uint64_t>(4096) : std::nullopt;
         };
       },
       "Not enough disk space",
       {kSmallFile}},
      {"read-only folder",
       [&] {
         io.createErrno = EROFS;
         io.createFailures = 1;
       },
       "Could not open file",
       {kSmallFile}},
      {"the folder's sync fails after a new name",
       [&] {
         io.syncFolderErrno = EIO;
         io.syncFolderFailures = 1;
       },
       "Could not write file",
       {kSmallFile}},
      {"no save folder",
       [&] { settings.saveFolder = (folder.Path() / "gone").string(); },
       "Warning - the Save Scan Directory does not exist, retrieve file manualy",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    io = testsupport::FaultyFileIO{};
    GetRetrievalServices().fileIO = &io;
    settings.saveFolder = folder.Path().string();
    testsupport::WriteFile(folder.Path() / kBigFile, "older file");
    c.arrange();
    ASSERT_TRUE(Retrieve({BigImage().name, SmallImage().name}));
    std::vector<std::string> want = c.files;
    want.push_back(kBigFile);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FolderFiles(folder.Path()), want);
    EXPECT_EQ(testsupport::ReadFile(folder.Path() / kBigFile), "older file");
    EXPECT_EQ(owner.Messages(), std::vector<std::string>{c.message});
    EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
    std::vector<std::string> opened;
    for (const auto& f : c.files) opened.push_back("/usr/bin/viewer " + (folder.Path() / f).string());
    EXPECT_EQ(owner.Opened(), opened);
    const auto events = owner.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "controls on"),
              std::count(events.begin(), events.end(), "controls off"));
    const auto lastControls =
        std::find_if(events.rbegin(), events.rend(), [](const std::string& e) { return e.rfind("controls", 0) == 0; });
    if (lastControls != events.rend()) {
      EXPECT_EQ(*lastControls, "controls off");
    }
    EndCase();
  }
}

// A file written over an older one of its name (the Save dialog's Replace)
// takes its place only when it is whole: a failure keeps the older file,
// and a folder sync that fails after the rename keeps the new one, saying
// so.  Named automatically, an older file is never replaced: the new one
// takes the next free "_n" name.
TEST_F(RetrievalTest, AnOlderFileIsReplacedOnlyByAWholeOne) {
  Add(BigImage());
  testsupport::FaultyFileIO io;
  struct Case {
    const char* what;
    bool autoSave;
    std::function<void()> arrange;
    std::string message;  // empty: none
    std::vector<std::string> files;
    bool olderKept;
  } cases[] = {
      {"replaced", false, [] {}, "", {kBigFile}, false},
      {"the folder's sync fails after the rename",
       false,
       [&] { io.syncFolderErrno = EIO; },
       "The file was written, but its folder could not be synced",
       {kBigFile},
       false},
      {"disk full during the image", false, [&] { io.failAfter = 2 << 20; }, "Not enough disk space", {kBigFile}, true},
      {"named automatically", true, [] {}, "", {kBigFile, kBigFile1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    io = testsupport::FaultyFileIO{};
    GetRetrievalServices().fileIO = &io;
    settings.autoSave = c.autoSave;
    owner.savePath = [&](const SaveRequest&) {
      return std::optional<std::string>((folder.Path() / kBigFile).string());
    };
    testsupport::WriteFile(folder.Path() / kBigFile, "older file");
    c.arrange();
    ASSERT_TRUE(Retrieve({BigImage().name}));
    EXPECT_EQ(FolderFiles(folder.Path()), c.files);
    EXPECT_EQ(testsupport::ReadFile(folder.Path() / kBigFile) == "older file", c.olderKept);
    EXPECT_EQ(owner.Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    for (const auto& f : c.files) {
      if (f == kBigFile && c.olderKept) continue;
      const auto info = testsupport::RunTool("tiffinfo " + testsupport::Quote(folder.Path() / f), scratch.Path());
      EXPECT_EQ(info.status, 0) << f << info.err;
      EXPECT_NE(info.out.find("Image Width: 1200 Image Length: 1000"), std::string::npos) << info.out;
    }
    EndCase();
  }
}

// An image saved over a file the user reaches through a symbolic link goes
// where the link leads (the link stays a link), and the file it replaces
// keeps its mode: a plain file of mode 600, a link to a file of mode 640 in
// another folder, a chain of two links.
TEST_F(RetrievalTest, AFileReplacedThroughALinkGoesWhereItLeadsAndKeepsItsMode) {
  Add(BigImage());
  settings.autoSave = false;  // saved under the name the Save dialog gives
  const fs::path store = scratch.Path() / "store";
  fs::create_directories(store);
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> links;  // link, what it names
    fs::path file;                                     // the file written
    fs::perms perms;
  } cases[] = {
      {"a plain file of mode 600", {}, folder.Path() / kBigFile, fs::perms::owner_read | fs::perms::owner_write},
      {"a link to a file of mode 640 elsewhere",
       {{folder.Path() / kBigFile, store / "Caf\xC3\xA9.tif"}},
       store / "Caf\xC3\xA9.tif",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"a chain of two links, the second relative",
       {{folder.Path() / kBigFile, store / "link.tif"}, {store / "link.tif", "kept.tif"}},
       store / "kept.tif",
       fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [link, names] : c.links) fs::create_symlink(names, link);
    testsupport::WriteFile(c.file, "older file");
    fs::permissions(c.file, c.perms);
    owner.savePath = [&](const SaveRequest&) {
      return std::optional<std::string>((folder.Path() / kBigFile).string());
    };
    ASSERT_TRUE(Retrieve({BigImage().name}));
    EXPECT_EQ(owner.Messages(), std::vector<std::string>{});
    for (const auto& [link, names] : c.links) EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(mode(c.file), static_cast<unsigned>(c.perms));
    const auto info = testsupport::RunTool("tiffinfo " + testsupport::Quote(c.file), scratch.Path());
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Image Width: 1200 Image Length: 1000"), std::string::npos) << info.out;
    for (const auto& e : fs::directory_iterator(store)) fs::remove(e.path());
    EndCase();
  }
}

// The user's cancel at any point of the transfer (before its first chunk,
// at each chunk, the last included) removes the file being written, says
// nothing, opens nothing and ends the request: the image selected after it
// is not asked for.  A cancel between images keeps the finished one.
TEST_F(RetrievalTest, ACancelAtEveryChunkLeavesNoFileAndEndsTheRequest) {
  Add(BigImage()), Add(SmallImage());
  const int pieces = 3;
  for (int k = -1; k < pieces; ++k) {
    SCOPED_TRACE("cancel at chunk " + std::to_string(k));
    sim.Insert().ClearLog();
    if (k < 0) {
      owner.atTransferText = [&] { owner.cancelled = true; };
    } else {
      owner.afterChunk = [&, k](int chunk) {
        if (chunk == k) owner.cancelled = true;
      };
    }
    ASSERT_TRUE(Retrieve({BigImage().name, SmallImage().name}));
    EXPECT_TRUE(FolderFiles(folder.Path()).empty());
    EXPECT_TRUE(owner.Messages().empty());
    EXPECT_TRUE(owner.Opened().empty());
    EXPECT_TRUE(retrieval.RetrievedFiles().empty());
    // The chunk being written and at most the one under way after it.
    EXPECT_LE(owner.ChunksShown(), k + 2);
    if (k < 0) {
      EXPECT_EQ(ChunksAskedFor(), 0u) << "a cancel before the transfer asks the camera for nothing";
    }
    const auto events = owner.Events();
    EXPECT_EQ(events.back(), "controls off");
    EXPECT_EQ(std::count(events.begin(), events.end(), "text Retrieving \"Klein\"."), 0) << "the next image";
    EndCase();
  }
  // Between the images: the first stays.
  owner.atOpen = [&] { owner.cancelled = true; };
  ASSERT_TRUE(Retrieve({BigImage().name, SmallImage().name}));
  EXPECT_EQ(FolderFiles(folder.Path()), std::vector<std::string>{kBigFile});
  EXPECT_EQ(owner.Opened().size(), 1u);
}

// Manual naming asks the Save dialog once per image, in order, offering the
// cleaned name; a cancelled dialog or a chosen extension other than TIF,
// TIFF or DNG (in any case, as Unicode's upper case gives it) ends the
// request before any transfer.
TEST_F(RetrievalTest, TheSaveDialogsComeFirstAndTheirAnswersDecide) {
  StoredImageSpec what, plain;
  what.name = "what?";
  plain.name = "plain";
  Add(what), Add(plain);
  settings.autoSave = false;
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // "" = cancelled
    bool prepared;
  } cases[] = {
      {"both chosen", {"a.tif", "b.DNG"}, true},
      {"the second cancelled", {"a.tif", ""}, false},
      {"another extension", {"a.png", "b.tif"}, false},
      {"no extension", {"a", "b.tif"}, false},
      {"a dotless i",
       {"a.t\xC4\xB1"
        "f",
        "b.tif"},
       true},
      {"a ligature ff", {"a.ti\xEF\xAC\x80", "b.tif"}, true},
      {"a stray byte", {"a.ti\xFF", "b.tif"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t asked = 0;
    owner.savePath = [&](const SaveRequest&) -> std::optional<std::string> {
      const std::string a = c.answers.at(asked++);
      if (a.empty()) return std::nullopt;
      return (folder.Path() / a).string();
    };
    const auto jobs = retrieval.PrepareJobs(Entries({"what?", "plain"}), settings);
    EXPECT_EQ(jobs.has_value(), c.prepared);
    const auto events = owner.Events();
    EXPECT_EQ(events.front(), "save NeedLegalFileName tif");
    if (jobs) {
      EXPECT_EQ(events, (std::vector<std::string>{"save NeedLegalFileName tif", "save plain tif"}));
      ASSERT_EQ(jobs->size(), 2u);
      EXPECT_EQ((*jobs)[1].path, (folder.Path() / c.answers[1]).string());
    }
    EXPECT_EQ(owner.Messages(), std::vector<std::string>{"Warning - the file name contained illegal characters"});
    EndCase();
  }
}

// exiftool's values of these tags (-n: numbers as written), one a line.
std::map<std::string, std::string> ExifValues(const fs::path& file, const std::vector<std::string>& tags,
                                              const fs::path& scratch) {
  std::string command = "exiftool -n -S";
  for (const auto& t : tags) command += " -" + t;
  const auto run = testsupport::RunTool(command + " " + testsupport::Quote(file), scratch);
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return values;
}

// The tags of a TIFF and of a DNG file as independent readers see them:
// everything the header sector, the camera, the preferences and the colour
// file give, Latin-1 texts of the camera as UTF-8.
TEST_F(RetrievalTest, TheTagsOfATiffAndADngFile) {
  REQUIRE_TOOL("exiftool", "libimage-exiftool-perl");
  REQUIRE_TOOL("tiffdump", "libtiff-tools");
  REQUIRE_TOOL("raw-identify", "libraw-bin");
  sim.Insert().WithState([](sim::CameraState& s) {
    s.cameraNumber = 0x1267;
    return true;
  });
  StoredImageSpec spec;
  spec.name = "Caf\xE9";
  spec.pixels = 300;
  spec.lines = 200;
  spec.curveFlags = 0x21;  // stored as 16 bits; orientation code 2
  spec.lineTime = 100;     // 1/30 s
  spec.gains = {300, 1030, 400};
  spec.notes = "Notizen f\xFCr Caf\xE9";
  spec.timeStamp = 3900000100u;
  const uint8_t sectorNumber = Add(spec);
  ASSERT_NE(sectorNumber, 0);
  const std::array<uint8_t, 512> sector = testsupport::MakeHeaderSector(spec);
  settings.tags.baselineISO = 150;
  settings.tags.resolution = 118.5;
  settings.tags.resolutionUnit = 3;
  settings.programFolder = scratch.Path().string();
  owner.profile = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'f', 'i', 'l', 'e'};
  char date[32];
  const time_t t = static_cast<time_t>(spec.timeStamp - 2082844800u);
  struct tm local {};
  localtime_r(&t, &local);
  std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &local);

  struct Case {
    const char* what;
    int mode;
    int descriptionType;
    bool autoRotate;
    const char* colourFile;  // nullptr: none
    std::map<std::string, std::string> want;
    std::string description;  // raw, empty: no tag
  } cases[] = {
      {"TIFF, capture notes, rotated",
       kCurveModeNone,
       1,
       true,
       nullptr,
       {{"ImageWidth", "300"},
        {"ImageHeight", "200"},
        {"BitsPerSample", "16 16 16"},
        {"PhotometricInterpretation", "2"},
        {"Orientation", "6"},
        {"XResolution", "118.5"},
        {"YResolution", "118.5"},
        {"ResolutionUnit", "3"},
        {"Make", "Quorvel"},
        {"Model", "Model Maple"},
        {"Software", "Pelorin Version 7.4.0"},
        {"DateTimeOriginal", date},
        {"ExposureTime", "0.03333333333"},
        {"ISO", "300"},
        {"UserComment", "Notizen f\xC3\xBCr Caf\xC3\xA9"}},
       spec.infoText + "\r" + "Notizen f\xC3\xBCr Caf\xC3\xA9"},
      {"DNG, file name, the colour file",
       kCurveModeDNG,
       2,
       false,
       "21 1 0 0 0 1 0 0 0 1\n0 0 0 0 0 0 0 0 0 0\n0.5 0 1.5\n",
       {{"PhotometricInterpretation", "34892"},
        {"Orientation", "1"},
        {"UniqueCameraModel", "Quorvel Model Maple"},
        {"CameraSerialNumber", "4711"},
        {"CalibrationIlluminant1", "21"},
        {"CalibrationIlluminant2", "22"},
        {"ColorMatrix1", "1 0 0 0 1 0 0 0 1"},
        {"ColorMatrix2", "2.633927 -1.403535 -0.230391 -0.392324 1.321678 0.070645 0.023048 0.142108 0.834843"},
        {"AnalogBalance", "0.5 2.0042 1.5"},
        {"AsShotNeutral", "1 1 1"},
        {"MakerNoteSafety", "1"},
        {"ISO", "300"}},
       "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(scratch.Path() / "DNGColor");
    if (c.colourFile) testsupport::WriteFile(scratch.Path() / "DNGColor", c.colourFile);
    owner.curveMode = c.mode;
    settings.tags.descriptionType = c.descriptionType;
    settings.tags.autoRotate = c.autoRotate;
    ASSERT_TRUE(Retrieve({spec.name}));
    ASSERT_EQ(retrieval.RetrievedFiles().size(), 1u);
    const fs::path file = retrieval.RetrievedFiles()[0];
    EXPECT_EQ(file.filename().string(), c.mode == kCurveModeDNG ? "Caf\xC3\xA9.dng" : "Caf\xC3\xA9.tif");
    EXPECT_TRUE(owner.Messages().empty());

    std::vector<std::string> tags;
    for (const auto& [tag, value] : c.want) tags.push_back(tag);
    const auto values = ExifValues(file, tags, scratch.Path());
    for (const auto& [tag, value] : c.want) EXPECT_EQ(values.count(tag) ? values.at(tag) : "(none)", value) << tag;
    const auto description =
        testsupport::RunTool("exiftool -b -ImageDescription " + testsupport::Quote(file), scratch.Path());
    EXPECT_EQ(description.out, c.description);

    // The maker note is the header sector as the camera keeps it; the
    // profile is the owner's.
    const auto note =
        testsupport::RunTool("exiftool -b -MakerNoteUnknownText " + testsupport::Quote(file), scratch.Path());
    EXPECT_EQ(note.out, std::string(sector.begin(), sector.end()));
    const auto dump = testsupport::RunTool("tiffdump " + testsupport::Quote(file), scratch.Path());
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("(34675) UNDEFINED (7) " + std::to_string(owner.profile.size()) + "<0x6e 0x6f 0x74"),
              std::string::npos)
        << dump.out;

    const auto info = testsupport::RunTool("tiffinfo " + testsupport::Quote(file), scratch.Path());
    EXPECT_EQ(info.status, 0) << info.err;
    if (c.mode == kCurveModeDNG) {
      const auto raw = testsupport::RunTool("raw-identify -v " + testsupport::Quote(file), scratch.Path());
      EXPECT_EQ(raw.status, 0) << raw.out << raw.err;
      EXPECT_NE(raw.out.find("DNG Version: 1.1.0.0"), std::string::npos) << raw.out;
      EXPECT_NE(raw.out.find("UniqueCameraModel: =Quorvel Model Maple="), std::string::npos) << raw.out;
      EXPECT_NE(raw.out.find("DNG Illuminant 1: D65"), std::string::npos) << raw.out;
    }
    EndCase();
  }
}

TEST(RetrievalBitDepthTest, EachCurveModeGivesItsDepth) {
  CameraDirectoryEntry stored16{}, stored8{}, raw{}, freeSlot{};
  auto flags = [](CameraDirectoryEntry& e, const char* text) {
    std::memset(e.sector, ' ', sizeof e.sector);
    std::memcpy(e.sector + 154, text, 4);
    e.format = 0x6C;
  };
  flags(stored16, "0001");
  flags(stored8, "0000");
  flags(raw, "0003");
  freeSlot.format = 255;
  PanelCurve panel16, panel8, noCurve;
  panel16.sixteenBitOutput = true;
  noCurve.noCurve = true;
  noCurve.sixteenBitOutput = true;
  struct Case {
    const char* what;
    int mode;
    int current;
    const CameraDirectoryEntry* image;
    std::optional<PanelCurve> panel;
    int bits;
    bool changeable;
  } cases[] = {
      {"saved, stored as 16 bits", kCurveModeSavedWithScan, 8, &stored16, std::nullopt, 16, true},
      {"saved, stored as 8 bits", kCurveModeSavedWithScan, 16, &stored8, std::nullopt, 8, true},
      {"saved, raw data", kCurveModeSavedWithScan, 8, &raw, std::nullopt, 16, false},
      {"saved, nothing selected", kCurveModeSavedWithScan, 8, nullptr, std::nullopt, 8, true},
      {"saved, a free slot", kCurveModeSavedWithScan, 16, &freeSlot, std::nullopt, 16, true},
      {"tone panel, 16-bit output", kCurveModeFromTonePanel, 8, nullptr, panel16, 16, true},
      {"tone panel, 8-bit output", kCurveModeFromTonePanel, 16, nullptr, panel8, 8, true},
      {"tone panel, no curve", kCurveModeFromTonePanel, 8, nullptr, noCurve, 16, false},
      {"tone panel, none", kCurveModeFromTonePanel, 8, nullptr, std::nullopt, 16, false},
      {"none", kCurveModeNone, 8, &stored8, std::nullopt, 16, false},
      {"DNG", kCurveModeDNG, 8, &stored8, panel8, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BitDepthChoice choice = ChooseBitDepth(c.mode, c.current, c.image, c.panel);
    EXPECT_EQ(choice.bits, c.bits);
    EXPECT_EQ(choice.changeable, c.changeable);
  }
}

TEST(DngColorFileTest, ReplacesOnlyWhatItGivesCompletely) {
  struct Case {
    const char* what;
    const char* text;
    uint16_t illuminant1, illuminant2;
    double m1first, m2first;
    float neutralGreen;
  } cases[] = {
      {"empty", "", 17, 22, 2.6424003, 2.63392709, 0},
      {"both matrices and neutral", "21 1 0 0 0 1 0 0 0 1\n17 2 0 0 0 2 0 0 0 2\n0.5 0.75 1.5", 21, 17, 1, 2, 0.75f},
      {"zero illuminant keeps the built-in", "0 1 1 1 1 1 1 1 1 1 23 3 0 0 0 3 0 0 0 3", 17, 23, 2.6424003, 3, 0},
      {"short matrix stops the reading", "21 1 2 3 x 5", 17, 22, 2.6424003, 2.63392709, 0},
      {"text after the numbers", "21 1 0 0 0 1 0 0 0 1 end 17 2 0 0 0 2 0 0 0 2", 21, 22, 1, 2.63392709, 0},
      {"an illuminant too large for a light-source code stops the reading",
       "67864439 1 0 0 0 1 0 0 0 1 21 2 0 0 0 2 0 0 0 2", 17, 22, 2.6424003, 2.63392709, 0},
      {"a negative illuminant stops the reading", "-3 1 0 0 0 1 0 0 0 1", 17, 22, 2.6424003, 2.63392709, 0},
      {"a fractional illuminant stops the reading", "17 1 0 0 0 1 0 0 0 1 20.5 2 0 0 0 2 0 0 0 2", 17, 22, 1,
       2.63392709, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DngColorData d;
    ParseDngColorText(c.text, d);
    EXPECT_EQ(d.illuminant1, c.illuminant1);
    EXPECT_EQ(d.illuminant2, c.illuminant2);
    EXPECT_DOUBLE_EQ(d.matrix1[0], c.m1first);
    EXPECT_DOUBLE_EQ(d.matrix2[0], c.m2first);
    EXPECT_FLOAT_EQ(d.neutral[1], c.neutralGreen);
  }
}

}  // namespace

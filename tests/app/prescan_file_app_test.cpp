// Prescan files in the running program on the simulated camera: a prescan
// with automatic saving on leaves a whole file in "SavePrescansFolder" that
// holds what the view shows; Alt on Prescan shows a preview file in its
// place, read off the GUI thread under the wait cursor (a crafted one is
// refused); Save Prescan writes the chosen file; a save that cannot be
// written reports the file and leaves nothing, and the prescan still ends
// normally.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/shell/QVCameraApp.h"
#include "camera/QVCamera.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/TIFFFile.h"
#include "platform/Keys.h"
#include "platform/MessageService.h"
#include "simulator/PrescanStreaming.h"
#include "tests/app/ProgramOnCamera.h"
#include "tests/support/ExternalTools.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiffImages.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/QtNoNewThreads.h"
#include "view/QuorvelView.h"

namespace {

namespace fs = std::filesystem;
using Id = QVUIHandler::PanelId;
using testsupport::PumpUntil;

class PrescanFileAppTest : public testsupport::ProgramOnCameraTest {
 protected:
  void SetUp() override {
    UseTestKeys();
    ASSERT_NO_FATAL_FAILURE(StartOnCamera("prescanfile"));
    SetFileNameEditText("Shot");
  }
  void TearDown() override {
    GetPrescanFileServices() = PrescanFileServices{};
    ProgramOnCameraTest::TearDown();
  }
  void AutoSaveInto(const fs::path& folder) {
    QVCameraSetting& p = imaging::Preferences();
    p.AutoSavePrescans = true;
    p.SavePrescansFolder = folder.string();
  }
  // The view's current raw image, as its file would hold it.
  std::vector<uint8_t> RawBytes() {
    std::vector<uint8_t> out;
    view->State().Buffers().WithRawImage([&](const uint16_t* raw, int w, int h) {
      for (size_t i = 0; raw && i < size_t(w) * h * 3; ++i)
        out.push_back(static_cast<uint8_t>(raw[i])), out.push_back(static_cast<uint8_t>(raw[i] >> 8));
    });
    return out;
  }
  std::vector<uint8_t> DisplayBytes() {
    std::vector<uint8_t> out;
    view->State().Buffers().WithDisplayImage([&](const uint8_t* d, int w, int h) {
      if (d) out.assign(d, d + size_t(w) * h * 3);
    });
    return out;
  }

  bool PreviewLoaded() {
    return PumpUntil([&] { return !view->IsLoadingPreview(); });
  }

  // Writes `bytes` as "PreviewPic.TIF" in the test's folder.
  fs::path WritePreviewPic(const std::vector<uint8_t>& bytes) {
    const fs::path preview = dir.Path() / "PreviewPic.TIF";
    std::ofstream out(preview, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return preview;
  }
  // A uniform preview of `w` x `h` pixels, 16 bits.
  static void WriteUniformPreview(const fs::path& path, uint32_t w, uint32_t h) {
    const TIFFImageInfo i = testsupport::PlainImage(w, h, 16, 3);
    std::vector<uint8_t> px;
    for (size_t k = 0; k < size_t(w) * h; ++k)
      for (const uint16_t v : {uint16_t{40000}, uint16_t{20000}, uint16_t{5000}})
        px.push_back(static_cast<uint8_t>(v)), px.push_back(static_cast<uint8_t>(v >> 8));
    TIFFFile f(path.string());
    ASSERT_TRUE(f.Open(i) && f.Write(px.size(), px.data()) && f.Close());
  }
  // The open-file dialog for a preview answers Cancel; `asked` counts its
  // showings.
  static void DeclinePreviewDialog(int& asked) {
    GetPrescanFileServices().askPreviewPath = [&asked]() -> std::optional<std::string> {
      ++asked;
      return std::nullopt;
    };
  }
  testsupport::TempDir dir{"prescan-file-app"};
};

// 8 bits through the curve at the default insert direction (the display
// image as it lies), then 16 raw bits: each file is whole and holds what
// the view holds; the automatic save replaces the earlier file of its name.
TEST_F(PrescanFileAppTest, AutomaticSaveWritesTheWholePrescanIntoTheFolder) {
  AutoSaveInto(dir.Path());
  const fs::path file = dir.Path() / "Shot_pre.tif";
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  ASSERT_TRUE(fs::exists(file));
  const ImageGeometry g = view->State().Geometry();
  TIFFFile r(file.string());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(testsupport::ReadWholeImage(r, pixels)) << TIFFReadErrorText(r.ReadError());
  EXPECT_EQ(r.Info().width, uint32_t(g.displayWidth));
  EXPECT_EQ(r.Info().height, uint32_t(g.displayHeight));
  EXPECT_EQ(r.Info().bitsPerSample, 8);
  EXPECT_EQ(r.Info().samplesPerPixel, 3);
  EXPECT_STREQ(r.Info().make, "Quorvel");
  EXPECT_EQ(std::string(r.Info().model), gCamera->GetModelName());
  EXPECT_EQ(std::string(r.Info().software).rfind("Pelorin Version ", 0), 0u);
  EXPECT_EQ(pixels, DisplayBytes());

  REQUIRE_TOOL("tiffinfo", "libtiff-tools");
  auto info = testsupport::RunTool("tiffinfo " + testsupport::Quote(file), dir.Path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");

  gCurveEditor->SetNoCurve(true);
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  TIFFFile again(file.string());
  ASSERT_TRUE(testsupport::ReadWholeImage(again, pixels));
  EXPECT_EQ(again.Info().bitsPerSample, 16);
  EXPECT_EQ(pixels, RawBytes());
  info = testsupport::RunTool("tiffinfo " + testsupport::Quote(file), dir.Path());
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1) << "one file, no leftovers";
  EXPECT_TRUE(messages.Texts().empty());
}

// Insert Top (rotation 0) with no curve: the automatic save is the camera's
// own orientation at 16 bits, a preview file the view takes back whole.
TEST_F(PrescanFileAppTest, AutomaticallySavedPrescanLoadsBackAsThePreview) {
  AutoSaveInto(dir.Path());
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kInsertTop));
  ASSERT_TRUE(PumpUntil([&] { return view->GetRotation() == 0; }));
  gCurveEditor->SetNoCurve(true);
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  const fs::path file = dir.Path() / "Shot_pre.tif";
  const std::vector<uint8_t> prescan = RawBytes();
  ASSERT_FALSE(prescan.empty());

  // Another picture in the view, then the saved file through the dialog.
  view->State().Buffers().WithNormalRawImage([](uint16_t* raw, int w, int h) {
    std::fill(raw, raw + size_t(w) * h * 3, uint16_t{123});
  });
  ASSERT_NE(RawBytes(), prescan);
  GetPrescanFileServices().askPreviewPath = [&] { return std::optional<std::string>(file.string()); };
  keys.Press(platform::kKeyAlt);
  ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPrescan));
  keys.Release(platform::kKeyAlt);
  ASSERT_TRUE(PreviewLoaded());
  EXPECT_EQ(RawBytes(), prescan);
  EXPECT_TRUE(messages.Texts().empty());
}

// A folder the file cannot be made in: the message names the file, nothing
// is left, and the prescan ends as ever (controls back, a second one runs).
TEST_F(PrescanFileAppTest, FailingAutomaticSaveReportsTheFileAndLeavesNothing) {
  const fs::path missing = dir.Path() / "missing";
  AutoSaveInto(missing);
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  ASSERT_TRUE(PumpUntil([&] { return !messages.Texts().empty(); }));
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Could Not Open File: " + (missing / "Shot_pre.tif").string()});
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
}

// Alt on Prescan with no "PreviewPic.TIF" in the working folder: the file
// chosen in the dialog is shown (its samples in the raw image, the display
// image converted from them); no prescan runs.  One of another size is
// refused with its message.
TEST_F(PrescanFileAppTest, AltPrescanShowsAPreviewFileInPlaceOfAPrescan) {
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  ASSERT_GT(lines, 0);
  const fs::path preview = dir.Path() / "preview.tif", wrong = dir.Path() / "wrong.tif";
  ASSERT_NO_FATAL_FAILURE(WriteUniformPreview(preview, uint32_t(pixels), uint32_t(lines)));
  ASSERT_NO_FATAL_FAILURE(WriteUniformPreview(wrong, uint32_t(pixels), uint32_t(lines) / 2));
  int asked = 0;
  std::string answer = preview.string();
  GetPrescanFileServices().askPreviewPath = [&]() -> std::optional<std::string> {
    ++asked;
    return answer;
  };
  const std::vector<uint8_t> before = DisplayBytes();
  const int prescans = view->Prescan().Completed();

  keys.Press(platform::kKeyAlt);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  keys.Release(platform::kKeyAlt);
  ASSERT_TRUE(PreviewLoaded());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(view->Prescan().IsRunning());
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
  uint16_t rgb[3] = {};
  ASSERT_TRUE(view->GetRawPixel(3, 7, rgb));
  EXPECT_EQ(rgb[0], 40000);
  EXPECT_EQ(rgb[1], 20000);
  EXPECT_EQ(rgb[2], 5000);
  const std::vector<uint8_t> shown = DisplayBytes();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown, before);
  for (size_t k = 3; k < shown.size(); ++k) ASSERT_EQ(shown[k], shown[k % 3]) << "the preview is uniform, pixel " << k / 3;
  EXPECT_EQ(view->Prescan().Completed(), prescans) << "no prescan ran";

  answer = wrong.string();
  keys.Press(platform::kKeyAlt);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  keys.Release(platform::kKeyAlt);
  ASSERT_TRUE(PreviewLoaded());
  EXPECT_EQ(asked, 2);
  ASSERT_TRUE(PumpUntil([&] { return !messages.Texts().empty(); }));
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{"The file " + wrong.string() + " is not a compatible preview."});
  EXPECT_EQ(DisplayBytes(), shown);
}

// "PreviewPic.TIF" in the working folder, crafted: thousands of entries
// name one large block.  Alt on Prescan hands the reading to a worker: when
// the click returns to the event loop the load is still under way, the
// wait cursor shows and the controls are off (a second Alt+Prescan is
// refused); the file is then refused with its message, the cursor and the
// controls come back, and the open-file dialog is offered.
TEST_F(PrescanFileAppTest, AltPrescanReadsThePreviewOffTheGuiThreadUnderTheWaitCursor) {
  WritePreviewPic(testsupport::RepeatedBlockTiff(64, 16, 5000, 64 * 1024));
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  int asked = 0;
  DeclinePreviewDialog(asked);
  ASSERT_TRUE(PrescanButtonEnabled());
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);

  keys.Press(platform::kKeyAlt);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  keys.Release(platform::kKeyAlt);
  EXPECT_TRUE(view->IsLoadingPreview());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  EXPECT_FALSE(PrescanButtonEnabled());
  EXPECT_EQ(asked, 0);
  // A second Alt+Prescan meanwhile starts nothing.
  keys.Press(platform::kKeyAlt);
  view->StartPrescan();
  keys.Release(platform::kKeyAlt);

  ASSERT_TRUE(PreviewLoaded());
  fs::current_path(before);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(PrescanButtonEnabled());
  const std::string standard = (dir.Path() / "PreviewPic.TIF").string();
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Prescan/Scan in Progress", PreviewNotReadText(standard)}));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(view->Prescan().IsRunning());
  EXPECT_EQ(view->State().CaptureClaimHolder(), CaptureClaim::kNone);
}

// "PreviewPic.TIF" in the working folder, a good one, and Alt on Prescan
// while no thread can be started (the system's threads or memory run out):
// the reading cannot begin, so the load ends at once with the file's
// message, and the wait cursor, the controls and the camera's transport come
// back. Once threads start again, the same click shows the file.
TEST_F(PrescanFileAppTest, APreviewLoadWithoutAThreadGivesEverythingBack) {
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  ASSERT_GT(lines, 0);
  ASSERT_NO_FATAL_FAILURE(WriteUniformPreview(dir.Path() / "PreviewPic.TIF", uint32_t(pixels), uint32_t(lines)));
  const std::string standard = (dir.Path() / "PreviewPic.TIF").string();
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  int asked = 0;
  DeclinePreviewDialog(asked);
  const auto altPrescan = [&](bool mouse) {
    keys.Press(platform::kKeyAlt);
    ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton, mouse));
    keys.Release(platform::kKeyAlt);
  };
  const std::vector<uint8_t> shown = DisplayBytes();

  {
    testsupport::QtNoNewThreads none;
    ASSERT_TRUE(testsupport::QtNoNewThreads::ThreadStartFails());
    ASSERT_NO_FATAL_FAILURE(altPrescan(false));
    EXPECT_FALSE(view->IsLoadingPreview());  // ended within the click
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(PrescanButtonEnabled());
  EXPECT_EQ(view->State().CaptureClaimHolder(), CaptureClaim::kNone);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{PreviewNotReadText(standard)});
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(DisplayBytes(), shown);

  messages.Clear();
  ASSERT_NO_FATAL_FAILURE(altPrescan(true));
  ASSERT_TRUE(PreviewLoaded());
  fs::current_path(before);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
  uint16_t rgb[3] = {};
  ASSERT_TRUE(view->GetRawPixel(3, 7, rgb));
  EXPECT_EQ(rgb[0], 40000);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(PrescanButtonEnabled());
}

// "PreviewPic.TIF" in the working folder: a preview of the camera's size
// whose colour profile names a block of 1 GiB that the file holds (a sparse
// hole of it).  Alt on Prescan refuses it with its message, as a file that
// cannot be read, and offers the open-file dialog; the picture stays as it
// was, and the program goes on: a prescan runs after it.
TEST_F(PrescanFileAppTest, APreviewWithAProfileOf1GiBIsRefusedAndTheProgramGoesOn) {
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  ASSERT_GT(lines, 0);
  const fs::path preview = WritePreviewPic(
      testsupport::OneLargeValueTiff(uint32_t(pixels), uint32_t(lines), tifftag::kInterColorProfile, 1u << 30));
  std::error_code ec;
  fs::resize_file(preview, fs::file_size(preview) + (uint64_t{1} << 30), ec);
  if (ec) GTEST_SKIP() << "no sparse file of 1 GiB here: " << ec.message();
  const fs::path before = fs::current_path();
  fs::current_path(dir.Path());
  int asked = 0;
  DeclinePreviewDialog(asked);
  const std::vector<uint8_t> shown = DisplayBytes();

  keys.Press(platform::kKeyAlt);
  ASSERT_NO_FATAL_FAILURE(ClickPanelButton(Id::kPrescanButton));
  keys.Release(platform::kKeyAlt);
  ASSERT_TRUE(PreviewLoaded());
  fs::current_path(before);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{PreviewNotReadText((dir.Path() / "PreviewPic.TIF").string())});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(DisplayBytes(), shown);
  EXPECT_TRUE(PrescanButtonEnabled());
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  EXPECT_NE(DisplayBytes(), shown) << "the prescan after it is shown";
}

// Save Prescan: the dialog's ".tif" file is written (16 bits through the
// curve here); another extension or a cancel writes nothing.
TEST_F(PrescanFileAppTest, SavePrescanCommandWritesTheChosenFile) {
  ASSERT_NO_FATAL_FAILURE(PrescanFromPanel());
  gCurveEditor->SetUse16BitCurve(true);
  std::vector<std::string> initialNames;
  std::optional<std::string> answer;
  GetPrescanFileServices().askSavePath = [&](const std::string& name) {
    initialNames.push_back(name);
    return answer;
  };
  const fs::path chosen = dir.Path() / "chosen.TIFF";
  for (const std::optional<std::string>& a :
       {std::optional<std::string>(), std::optional<std::string>((dir.Path() / "x.png").string()),
        std::optional<std::string>(chosen.string())}) {
    answer = a;
    EXPECT_TRUE(gMenuCommands->Trigger(MenuCommands::kSavePrescan));
  }
  EXPECT_EQ(initialNames, std::vector<std::string>(3, "Shot_pre"));
  EXPECT_FALSE(fs::exists(dir.Path() / "x.png"));
  TIFFFile r(chosen.string());
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(testsupport::ReadWholeImage(r, pixels)) << TIFFReadErrorText(r.ReadError());
  EXPECT_EQ(r.Info().bitsPerSample, 16);
  EXPECT_EQ(r.Info().width, uint32_t(view->State().Geometry().displayWidth));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  EXPECT_TRUE(messages.Texts().empty());
}

}  // namespace

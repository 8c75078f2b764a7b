// "Export Notes" of a full camera disk against the simulated insert, with
// every header-sector read taking a realistic time on the insert's clock
// (the process clock here, so it is real time): the export runs on the file
// manager's worker while the GUI thread goes on handling events.  Reported:
//   - the export's time (the sector reads dominate it: images x latency);
//   - the longest gap between two turns of the GUI thread's event loop while
//     the export ran (the longest stall a user would feel).
// The disk holds 255 images, all it can: header sectors are numbered by one
// byte and sector 0 belongs to no image.
//
//   view_notes_export_bench [benchmark flags]
//   PELORIN_BENCH_DIR   folder for the files (default: the system temp folder)

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchMain.h"
#include "camera/QVCamera.h"
#include "simulator/SimulatedInsert.h"
#include "simulator/StatusCommands.h"
#include "view/QVFileManager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kImages = 255;

std::array<uint8_t, 512> HeaderSector(int i) {
  std::array<uint8_t, 512> s;
  s.fill(' ');
  auto put = [&](size_t at, const std::string& t) { std::memcpy(s.data() + at, t.data(), t.size()); };
  const std::string name = "Scan_" + std::to_string(i);
  put(112, "0007 0000 2020 4050  ");
  put(128, "6080 90B0 C0E0  FFFF 0000 ");
  put(192, name);
  const std::string text = name +
                           ", Mon Jan  1, 2024, 12:00:00 PM, 16C, 8000x10660,  (0+0), 100%, Default, 1/60, "
                           "R2.6, G2.6, B2.6\rnotes of image " +
                           std::to_string(i);
  s[256] = static_cast<uint8_t>(text.size());
  put(257, text);
  return s;
}

struct Rig {
  fs::path state;
  std::shared_ptr<sim::SimulatedInsert> insert;
  QVFileManager* fm = nullptr;

  explicit Rig(int sectorLatencyMs) {
    state = benchrig::BenchFolder() / ("pelorin-notes-bench-" + std::to_string(getpid()));
    fs::create_directories(state);
    sim::InsertConfig config;
    config.stateDir = state / "camera";
    config.replyLatencyMs = 0;
    insert = std::make_shared<sim::SimulatedInsert>(config);
    insert->WithState([](sim::CameraState& s) {
      s.modelCode = 6;
      s.transport = sim::Transport::Usb;
      return true;
    });
    for (int i = 0; i < kImages; ++i) {
      sim::StoredImage image;
      image.format = 0x6C;
      image.pixels = 100;
      image.lines = 10;
      image.timestamp = 3900000000u + static_cast<uint32_t>(i);
      image.headerSector = HeaderSector(i);
      image.bytes = 512;
      if (!sim::AddStoredImage(*insert, image)) std::fprintf(stderr, "image %d did not fit\n", i);
    }
    sim::InstallSimulatedCamera(insert);
    gCamera = new QVCamera();
    fm = new QVFileManager();
    fm->setAttribute(Qt::WA_DeleteOnClose, false);
    fm->Refresh();
    fm->WaitUntilIdle();
    fm->List()->selectAll();
    insert->AddFault(*sim::ParseFault("slow request=sector-read ms=" + std::to_string(sectorLatencyMs)));
    GetFileManagerServices().askNotesReportPath = [this] {
      return std::optional<std::string>((state / "notes.txt").string());
    };
  }
  ~Rig() {
    delete fm;
    GetFileManagerServices() = FileManagerServices{};
    delete gCamera;
    gCamera = nullptr;
    sim::InstallSimulatedCamera(nullptr);
    std::error_code ec;
    fs::remove_all(state, ec);
  }

  // One export; the longest gap between event-loop turns in ms.
  double Export() {
    QEventLoop loop;
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, static_cast<double>(now - last) / 1e6);
      last = now;
      if (!fm->IsBusy() && !fm->Progress()->isVisible()) loop.quit();
    });
    clock.start();
    fm->ExportButton()->click();  // the Save dialog is answered at once
    last = clock.nsecsElapsed();
    tick.start();
    loop.exec();
    return longest;
  }
};

void BM_ExportNotes(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)));
  double longest = 0;
  for (auto _ : state) longest = std::max(longest, rig.Export());
  state.counters["images"] = kImages;
  state.counters["longest_gui_stall_ms"] = longest;
  std::error_code ec;
  state.counters["report_bytes"] = static_cast<double>(fs::file_size(rig.state / "notes.txt", ec));
}
// Header-sector reads of 2 and 8 ms (a USB round trip and a busy camera disk).
BENCHMARK(BM_ExportNotes)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchrig::RunQtBenchmarks<QApplication>(argc, argv); }

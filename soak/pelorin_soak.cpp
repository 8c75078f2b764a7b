// The fault soak: the real program on the simulated camera through a long
// working day (prescans, scans, time-lapse series, turntable series,
// retrievals in every curve mode, notes, settings written and read back, live
// focus), the steps chosen at random from a seed, with faults of the
// simulated insert's fault set injected at random.  After every step it
// checks that the program still answers a queued call, that the controls are
// back as after an idle start, that every file in the save folder is whole
// (tiffinfo and the program's own TIFF reader) and that resident memory has
// not grown past the warm-up by more than the bound.  The first failure
// prints the seed, the step and its fault, and ends the run with status 1.
//
//   pelorin_soak --seed 19 --steps 40 --folder /tmp/soak
//   pelorin_soak --seed 19 --minutes 60 --folder build/release/soak-long
//
// The run opens with a deck: every kind of step once without a fault (each
// checked for its exact outcome: images stored, files written, notes on the
// camera), then every kind of fault once on a step it can reach.  Memory
// after the deck is the baseline.  The steps after the deck are drawn at
// random; a step without a fault is checked for its exact outcome again.
//
// The camera runs on a fast injected clock; waits for what the program does
// are real time and generous (a hang is a failure, a slow machine is not).

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/MenuCommands.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/pages/CTabControls.h"
#include "app/pages/PanoPage.h"
#include "app/panel/CustomControls.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/ModalRun.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "imaging/TIFFFile.h"
#include "platform/MessageService.h"
#include "platform/Sanitizers.h"
#include "platform/qt/GuiDispatcher.h"
#include "simulator/MotorCommands.h"
#include "simulator/PrescanStreaming.h"
#include "simulator/SimulatedInsert.h"
#include "simulator/StatusCommands.h"
#include "tests/app/PreferencesSteps.h"
#include "tests/app/StartProgram.h"
#include "tests/support/SimulatedCamera.h"
#include "tests/support/StoredImages.h"
#include "tests/support/qt/ComboKeys.h"
#include "tests/support/qt/FieldKeys.h"
#include "tests/support/qt/Pump.h"
#include "tests/support/qt/TabClick.h"
#include "view/QVFileManager.h"
#include "view/QVNotesWindow.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Id = QVUIHandler::PanelId;
using testsupport::PumpFor;
using testsupport::PumpHandedOverCalls;
using testsupport::PumpUntil;

// ---------------------------------------------------------------------------
// Steps and faults.

enum class Step {
  Prescan,
  Scan,
  Series,     // a time-lapse series of two scans
  Turntable,  // an Object series of two scans, the stage turned between them
  RetrieveNone,
  RetrieveSaved,
  RetrievePanel,
  RetrieveDng,
  Notes,
  Settings,
  Focus,
  kCount
};
constexpr int kStepKinds = static_cast<int>(Step::kCount);

const char* StepName(Step s) {
  switch (s) {
    case Step::Prescan: return "prescan";
    case Step::Scan: return "scan";
    case Step::Series: return "series";
    case Step::Turntable: return "turntable";
    case Step::RetrieveNone: return "retrieve-none";
    case Step::RetrieveSaved: return "retrieve-saved";
    case Step::RetrievePanel: return "retrieve-panel";
    case Step::RetrieveDng: return "retrieve-dng";
    case Step::Notes: return "notes";
    case Step::Settings: return "settings";
    case Step::Focus: return "focus";
    case Step::kCount: break;
  }
  return "?";
}

bool IsRetrieval(Step s) { return s >= Step::RetrieveNone && s <= Step::RetrieveDng; }
bool IsCapture(Step s) { return s == Step::Scan || s == Step::Series || s == Step::Turntable; }

enum class FaultKind {
  None,
  NoReply,        // a command never answered
  Error,          // a command answered "#E<code>"
  Garbage,        // a reply replaced by garbage bytes
  Slow,           // a request delayed on the clock
  Short,          // a read cut short
  Unplug,         // the camera disappears (plugged back in after the step)
  CameraDiskFull, // the camera's disk has no room for a scan
  FolderFull,     // the save folder's disk fills up during a retrieval
  kCount
};
constexpr int kFaultKinds = static_cast<int>(FaultKind::kCount);

const char* FaultName(FaultKind f) {
  switch (f) {
    case FaultKind::None: return "none";
    case FaultKind::NoReply: return "no-reply";
    case FaultKind::Error: return "error";
    case FaultKind::Garbage: return "garbage";
    case FaultKind::Slow: return "slow";
    case FaultKind::Short: return "short";
    case FaultKind::Unplug: return "unplug";
    case FaultKind::CameraDiskFull: return "camera-disk-full";
    case FaultKind::FolderFull: return "folder-full";
    case FaultKind::kCount: break;
  }
  return "?";
}

// Whether a fault can touch a step at all.
bool FaultFits(FaultKind f, Step s) {
  if (f == FaultKind::CameraDiskFull) return IsCapture(s);
  if (f == FaultKind::FolderFull) return IsRetrieval(s);
  return true;
}

struct Planned {
  Step step = Step::Prescan;
  FaultKind fault = FaultKind::None;
  std::string faultLine;  // the insert's fault (faults.txt syntax), empty for the host-side ones
  uint64_t folderQuota = 0;  // FolderFull: bytes the folder still takes
};

// The fault line of one insert fault, drawn from the seed.
std::string DrawFaultLine(FaultKind f, std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  char line[160];
  switch (f) {
    case FaultKind::NoReply:
      std::snprintf(line, sizeof line, "no-reply nth=%d times=1", pick(1, 30));
      return line;
    case FaultKind::Error:
      std::snprintf(line, sizeof line, "error nth=%d times=%d code=%X", pick(1, 30), pick(1, 2),
                    std::array{0x02, 0x05, 0x11, 0x21, 0x33}[static_cast<size_t>(pick(0, 4))]);
      return line;
    case FaultKind::Garbage:
      std::snprintf(line, sizeof line, "garbage nth=%d times=1", pick(1, 30));
      return line;
    case FaultKind::Slow: {
      static const char* const kinds[] = {"command", "reply", "status", "scan", "file", "sector-read", "any"};
      std::snprintf(line, sizeof line, "slow request=%s nth=%d times=%d ms=%d", kinds[pick(0, 6)], pick(1, 20),
                    pick(1, 3), pick(200, 20000));
      return line;
    }
    case FaultKind::Short: {
      static const char* const kinds[] = {"reply", "scan", "file", "sector-read", "status"};
      std::snprintf(line, sizeof line, "short request=%s nth=%d times=1 bytes=%d", kinds[pick(0, 4)], pick(1, 12),
                    pick(0, 3) == 0 ? 0 : pick(1, 4000));
      return line;
    }
    case FaultKind::Unplug:
      std::snprintf(line, sizeof line, "unplug nth=%d", pick(1, 60));
      return line;
    default:
      return {};
  }
}

Planned DrawFault(Planned p, FaultKind f, std::mt19937_64& rng) {
  p.fault = f;
  p.faultLine = DrawFaultLine(f, rng);
  if (f == FaultKind::FolderFull) p.folderQuota = std::uniform_int_distribution<uint64_t>(0, 400000)(rng);
  return p;
}

// ---------------------------------------------------------------------------
// The save folder's disk for the FolderFull fault: writes fail with ENOSPC
// once the quota is used up.

class QuotaFileIO final : public TIFFFileIO {
 public:
  void SetQuota(std::optional<uint64_t> bytes) {
    quota_ = bytes;
    used_ = 0;
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (quota_) {
      if (used_ >= *quota_) {
        errno = ENOSPC;
        return -1;
      }
      size = static_cast<size_t>(std::min<uint64_t>(size, *quota_ - used_));
    }
    const ssize_t n = TIFFFileIO::Write(fd, data, size);
    if (n > 0) used_ += static_cast<uint64_t>(n);
    return n;
  }

 private:
  std::optional<uint64_t> quota_;
  std::atomic<uint64_t> used_{0};
};

// ---------------------------------------------------------------------------

struct Options {
  uint64_t seed = 1;
  int steps = 0;          // 0: run for `minutes`
  double minutes = 0;
  fs::path folder;
  double rssBoundMB = 32;  // an hour stays within 6 MB (HACKING.md, "The fault soak")
  bool verbose = false;
};

// Resident memory.  Free memory the allocator still holds (the arenas of the
// program's many short-lived threads, the space of freed transfer buffers) is
// given back first, so that what is measured is what the program holds.
long ResidentKB() {
  malloc_trim(0);
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the program holds on the heap (in use, small and mapped blocks).
long HeapInUseKB() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<long>((m.uordblks + m.hblkhd) / 1024);
}

class Soak {
 public:
  explicit Soak(Options o) : o_(std::move(o)), rng_(o_.seed) {}
  int Run();

 private:
  // --- set-up ---
  bool Start();
  bool StartProgram();
  std::vector<Planned> Deck();
  Planned Draw();

  // --- one step ---
  bool RunStep(const Planned& p);
  bool DoPrescan(bool clean);
  bool DoCapture(Step s, bool clean);
  // Edit > Preferences as the user works it: `edit` sets the dialog, then
  // OK; the turntable's exchanges it starts are done on return.
  bool ChangePreferences(const std::function<void(QVPrefsWindow&)>& edit, const char* what);
  // Time lapse on (two images, 2 s apart) or off through the Preferences
  // dialog, as the user sets it: Edit > Preferences, the box, OK.
  bool SetTimeLapsePreferences(bool on);
  // "Enable Pano Mode" ticked or unticked in the Preferences; unticked ends
  // a panorama mode that is on.
  bool SetPanoPreferences(bool on);
  // An Object series of two set up as the user does: panoramas on in the
  // Preferences, the tools toolbar's Panorama button (Scene), the Pano
  // page's Object tab, 2 typed into its Images field.
  bool SetUpObjectSeries();
  bool DoRetrieval(Step s, bool clean);
  bool DoNotes(bool clean);
  bool DoSettings(bool clean);
  bool DoFocus(bool clean);
  QVFileManager* OpenFileManager();
  bool CloseFileManager();
  bool SelectNewest(QVFileManager* fm, uint16_t* sector);
  bool OpenOnNewest(bool clean, QVFileManager** fm, uint16_t* sector);

  // --- checks after a step ---
  bool CheckResponds();
  bool CheckControlsBack();
  bool CheckFolder();
  bool CheckMemory();

  // --- helpers ---
  bool Fail(const std::string& why);
  void Note(const std::string& text) {
    if (o_.verbose) std::printf("    %s\n", text.c_str());
  }
  bool Idle() const;
  std::string Busy() const;
  size_t StoredImages();
  void Housekeeping();
  std::map<std::string, bool> ControlStates() const;
  bool WaitFor(const std::function<bool()>& done, const char* what);

  Options o_;
  std::mt19937_64 rng_;
  std::unique_ptr<testsupport::SimulatedCamera> camera_;
  std::unique_ptr<QVCameraApp> app_;
  platform::RecordingMessageService messages_;
  QuotaFileIO quotaIO_;
  fs::path saveFolder_, settingsFolder_;
  std::set<std::string> written_;  // files the retrievals reported, still in the folder
  std::vector<std::string> writtenOrder_;
  std::map<std::string, bool> idleControls_;
  bool haveTiffinfo_ = false;

  int stepNumber_ = 0;
  Planned current_;
  std::string stepDetail_;
  std::array<int, kStepKinds> stepCount_{};
  std::array<int, kFaultKinds> faultCount_{};
  int faultsFired_ = 0;
  std::array<double, kStepKinds> stepSeconds_{};
  std::array<double, kStepKinds> stepMaxSeconds_{};
  int filesChecked_ = 0;
  long rssStartKB_ = 0, rssBaseKB_ = 0, rssPeakKB_ = 0;
  bool haveBaseline_ = false;
  int notesEdited_ = 0;
  int silentSteps_ = 0;  // faulted steps that came to nothing without a message
  int foundAgain_ = 0;   // the camera fell silent and the poll found it again
};

bool Soak::Fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "SOAK FAILURE seed=%llu step=%d kind=%s fault=%s%s%s: %s\n",
               static_cast<unsigned long long>(o_.seed), stepNumber_, StepName(current_.step), FaultName(current_.fault),
               current_.faultLine.empty() ? "" : " (", current_.faultLine.empty() ? "" : (current_.faultLine + ")").c_str(),
               why.c_str());
  const auto texts = messages_.Texts();
  for (const auto& t : texts) std::fprintf(stderr, "  message: %s\n", t.c_str());
  if (!stepDetail_.empty()) std::fprintf(stderr, "  detail: %s\n", stepDetail_.c_str());
  // The step's last exchanges with the camera.
  if (camera_) {
    const auto log = camera_->Insert().Log();
    std::fprintf(stderr, "  the camera's last requests (clock ms, kind, text, status, note):\n");
    for (size_t i = log.size() > 40 ? log.size() - 40 : 0; i < log.size(); ++i) {
      std::string text = log[i].command.substr(0, 40);
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '.';
      std::fprintf(stderr, "    %8llu %-12s %-40s %-8s %s\n", static_cast<unsigned long long>(log[i].timeMs),
                   sim::RequestKindName(log[i].kind), text.c_str(), platform::ChannelStatusText(log[i].status),
                   log[i].note.c_str());
    }
  }
  return false;
}

bool Soak::WaitFor(const std::function<bool()>& done, const char* what) {
  if (PumpUntil(done)) return true;
  const std::string busy = Busy();
  return Fail(std::string("timed out waiting for ") + what + (busy.empty() ? "" : "; busy:" + busy));
}

// Stage work counts as busy until the GUI thread has had its answer: an
// Object series' step between two images has given the controls back by
// then, and its answer starts the next scan.
bool Soak::Idle() const {
  QuorvelView* view = app_->View();
  return view->GetCaptureState() == kCaptureIdle && !view->Scan().IsWorkerRecorded() && !view->Scan().IsLoopRunning() &&
         !view->Prescan().IsRunning() && !app_->controlsDisabled && gFileManager == nullptr &&
         !gMenuCommands->IsFileManagerPending() && !(gFocus && gFocus->IsActive()) && !IsStageWorkRunning();
}

size_t Soak::StoredImages() {
  return testsupport::StoredImageCount(camera_->Insert());
}

// The enabled state of every control of the main panel and of the menu bar's
// pop-ups, by a name that stays the same for the whole run.
std::map<std::string, bool> Soak::ControlStates() const {
  std::map<std::string, bool> out;
  int index = 0;
  for (QWidget* w : app_->MainControlPanel()->findChildren<QWidget*>()) {
    const std::string name = std::to_string(index++) + " " + w->metaObject()->className() + " '" +
                             w->objectName().toStdString() + "'";
    out[name] = w->isEnabled();
  }
  // The menus' items as their update rules leave them (as when the menu opens).
  gMenuCommands->UpdateCommandStates();
  for (int m = 0; m < MenuCommands::kPopupCount; ++m) {
    QMenu* menu = gMenuCommands->PopupMenu(m);
    const std::string title = "menu " + menu->title().toStdString();
    out[title] = menu->menuAction()->isEnabled();
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && !a->menu()) out[title + " > " + a->text().toStdString()] = a->isEnabled();
  }
  return out;
}

bool Soak::Start() {
  saveFolder_ = o_.folder / "saved";
  settingsFolder_ = o_.folder / "settings";
  std::error_code ec;
  fs::remove_all(saveFolder_, ec);
  fs::remove_all(settingsFolder_, ec);
  fs::create_directories(saveFolder_);
  fs::create_directories(settingsFolder_);
  haveTiffinfo_ = !QStandardPaths::findExecutable("tiffinfo").isEmpty();
  if (!haveTiffinfo_) std::printf("note: tiffinfo is not installed; the files are checked by the program's reader only\n");

  camera_ = std::make_unique<testsupport::SimulatedCamera>(
      testsupport::SimulatedCamera::Options{.clockFactor = 50.0, .modelCode = kModelCedar});
  sim::InstallPrescanStreaming(camera_->Insert());
  camera_->Insert().WithState([](sim::CameraState& s) {
    s.values["focus-position"] = "6700";
    return false;
  });
  if (!StartProgram()) return false;
  idleControls_ = ControlStates();
  Note("controls watched: " + std::to_string(idleControls_.size()));
  return true;
}

bool Soak::StartProgram() {
  platform::SetMessageService(&messages_);
  app_ = std::make_unique<QVCameraApp>();
  if (!testsupport::StartProgram(*app_, "soak")) return Fail("the program did not start");
  platform::SetMessageService(&messages_);
  gSize->SetCropPercent(2, 1, 10, 10);  // small scans; by hand, the crop tool drags only over a prescan
  gCamera->SetDownloadPauseMs(0);
  GetRetrievalServices().fileIO = &quotaIO_;
  if (!WaitFor([&] { return Idle() && app_->MainControlPanel()->Control(Id::kScanButton)->isEnabled() &&
                            app_->MainControlPanel()->IsPollActive(); },
               "the idle start"))
    return false;
  // The start-up's own notices, handed to the GUI thread before now.
  if (!PumpHandedOverCalls()) return Fail("the start-up's notices did not arrive");
  messages_.Clear();
  return true;
}

// Every kind of step once without a fault, then every fault once on a step
// it reaches (the order of the faulted part drawn from the seed).
std::vector<Planned> Soak::Deck() {
  std::vector<Planned> deck;
  for (int s = 0; s < kStepKinds; ++s) deck.push_back({static_cast<Step>(s), FaultKind::None, {}, 0});
  std::vector<Planned> faulted;
  for (int f = 1; f < kFaultKinds; ++f) {
    const auto kind = static_cast<FaultKind>(f);
    std::vector<Step> fits;
    for (int s = 0; s < kStepKinds; ++s)
      if (FaultFits(kind, static_cast<Step>(s))) fits.push_back(static_cast<Step>(s));
    Planned p;
    p.step = fits[std::uniform_int_distribution<size_t>(0, fits.size() - 1)(rng_)];
    faulted.push_back(DrawFault(p, kind, rng_));
  }
  std::shuffle(faulted.begin(), faulted.end(), rng_);
  deck.insert(deck.end(), faulted.begin(), faulted.end());
  return deck;
}

// A step at random; a fault (that reaches it) with probability one half.
Planned Soak::Draw() {
  Planned p;
  p.step = static_cast<Step>(std::uniform_int_distribution<int>(0, kStepKinds - 1)(rng_));
  if (std::uniform_int_distribution<int>(0, 1)(rng_) == 0) return p;
  std::vector<FaultKind> fits;
  for (int f = 1; f < kFaultKinds; ++f)
    if (FaultFits(static_cast<FaultKind>(f), p.step)) fits.push_back(static_cast<FaultKind>(f));
  return DrawFault(p, fits[std::uniform_int_distribution<size_t>(0, fits.size() - 1)(rng_)], rng_);
}

// ---------------------------------------------------------------------------
// The steps.  `clean`: no fault was injected, the exact outcome is checked.

bool Soak::DoPrescan(bool clean) {
  QuorvelView* view = app_->View();
  const int done = view->Prescan().Completed();
  // The button's command, not a click: after a fault the button may be greyed and the step still asks.
  gUIHandler->OnMainControlCommand(false, Id::kPrescanButton);
  if (!WaitFor([&] { return view->Prescan().Completed() > done || (!view->Prescan().IsRunning() && Idle()); },
               "the prescan's end"))
    return false;
  if (clean && view->Prescan().Completed() != done + 1) return Fail("the prescan did not complete");
  if (clean && !gCamera->IsCaptured()) return Fail("the prescan completed without a picture");
  return true;
}

bool Soak::ChangePreferences(const std::function<void(QVPrefsWindow&)>& edit, const char* what) {
  bool accepted = false;
  {
    ScopedModalRunner runner([&](QDialog& d) {
      auto* prefs = dynamic_cast<QVPrefsWindow*>(&d);
      if (!prefs) return static_cast<int>(QDialog::Rejected);
      edit(*prefs);
      prefs->Button("OK")->click();
      accepted = d.result() == QDialog::Accepted;
      return d.result();
    });
    if (!gMenuCommands->Trigger(MenuCommands::kPreferences)) return Fail("Edit > Preferences could not be opened");
  }
  if (!accepted) return Fail(std::string("the Preferences dialog did not take ") + what);
  FinishStageWork();
  return true;
}

bool Soak::SetTimeLapsePreferences(bool on) {
  const bool changed = ChangePreferences(
      [on](QVPrefsWindow& prefs) {
        QCheckBox* box = prefs.Check("TimeLapse");
        if (box->isChecked() != on) box->click();
        if (on) {
          prefs.FieldEdit(QVPrefsWindow::kTimeLapseImages)->setText(QStringLiteral("2"));
          prefs.FieldEdit(QVPrefsWindow::kTimeLapseSeconds)->setText(QStringLiteral("2"));
        }
      },
      "the time lapse");
  if (!changed) return false;
  if (app_->View()->State().GetTimeLapseMode() != on) return Fail("time lapse did not follow the Preferences");
  return true;
}

bool Soak::SetPanoPreferences(bool on) {
  const bool changed = ChangePreferences(
      [on](QVPrefsWindow& prefs) {
        QCheckBox* box = prefs.Check("EnablePanoMode");
        if (box->isChecked() != on) box->click();
      },
      "the panorama switch");
  if (!changed) return false;
  if (gPanoControl->IsPanoEnabled() != on) return Fail("panoramas did not follow the Preferences");
  if (!on && gPanoControl->PanoMode() != pano::kPanoOff) return Fail("the panorama mode did not end");
  return true;
}

bool Soak::SetUpObjectSeries() {
  if (!SetPanoPreferences(true)) return false;
  testsupport::LetTheGuiIdle();  // the toolbar takes its enabled state
  QWidget* panorama = testsupport::PanoramaButton(*app_);
  if (!panorama || !panorama->isEnabled()) return Fail("the Panorama button is greyed");
  QTest::mouseClick(panorama, Qt::LeftButton);
  FinishStageWork();
  if (gPanoControl->PanoMode() != pano::kPanoScene) return Fail("the Panorama button did not start the Scene mode");
  PPPano* page = app_->TabPanel()->Sheet()->PanoPage();
  if (!testsupport::ClickOnTab(page->Tabs()->tabBar(), 2)) return Fail("the Pano page's Object tab is not shown");
  FinishStageWork();
  if (gPanoControl->PanoMode() != pano::kPanoObject) return Fail("the Object tab did not start the Object mode");
  testsupport::EnterIntoField(page->Object()->images, QStringLiteral("2"));  // half a turn a step
  FinishStageWork();
  if (gPanoControl->GetFrameCount() != 2)
    return Fail("the Images field gave " + std::to_string(gPanoControl->GetFrameCount()) + " images, not 2");
  return true;
}

bool Soak::DoCapture(Step s, bool clean) {
  QuorvelView* view = app_->View();
  const size_t before = StoredImages();
  size_t expected = 1;
  int32_t counter = 0;
  if (s == Step::Series) {
    expected = 2;  // time lapse was set on in Preferences (RunStep)
  } else if (s == Step::Turntable) {
    expected = 2;  // the Object mode with two images was set up on the Pano page (RunStep)
    counter = camera_->Insert().StateCopy().stagePosition;
  }
  camera_->Insert().ClearLog();
  // The button's command, not a click: after a fault the button may be greyed and the step still asks.
  gUIHandler->OnMainControlCommand(false, Id::kScanButton);
  // It begins (after the camera's status question), or it is refused with a
  // message, or under a fault it may come to nothing without one: a garbled
  // reply is recorded without a message, and a time-out is told only once a
  // run.
  // How long the status question may take is read on the camera's clock
  // (far beyond its time-outs and a fault's delays).
  bool begun = !Idle();
  const uint64_t askedUntil = camera_->Clock().NowMs() + 150000;
  const bool moved = PumpUntil([&] {
    begun = begun || !Idle();
    return begun || !messages_.Texts().empty() || (!clean && camera_->Clock().NowMs() >= askedUntil);
  });
  if (moved && clean && !begun) return Fail("the capture did not begin");
  const bool ended = WaitFor(
      [&] {
        begun = begun || !Idle();
        if (clean) return StoredImages() >= before + expected && view->ImagesRemaining() == 0 && Idle();
        // A series that never began keeps the count the user set up.
        return Idle() && (!begun || view->ImagesRemaining() == 0);
      },
      "the capture's end");
  if (ended && !begun && messages_.Texts().empty()) {
    ++silentSteps_;
    Note("the capture came to nothing without a message");
  }
  // Time lapse and panoramas go off in Preferences once the fault is out (RunStep).
  if (!ended) return false;
  PumpFor(50);
  if (!clean) return true;
  if (StoredImages() != before + expected)
    return Fail("the camera stored " + std::to_string(StoredImages() - before) + " images, not " +
                std::to_string(expected));
  if (s == Step::Turntable) {
    std::string order;
    for (const std::string& c : camera_->Insert().CommandsReceived()) {
      if (c == "CLT") order += 'S';
      if (c == "CMG") order += 'g';
    }
    if (order.find("SgS") == std::string::npos) return Fail("the stage did not turn between the scans: " + order);
    if (camera_->Insert().StateCopy().stagePosition == counter) return Fail("the stage counter did not move");
  }
  return true;
}

QVFileManager* Soak::OpenFileManager() {
  if (!gMenuCommands->Trigger(MenuCommands::kFileManager)) return nullptr;
  if (!PumpUntil([] { return !gMenuCommands->IsFileManagerPending(); })) return nullptr;
  if (gFileManager) gFileManager->WaitUntilIdle();
  return gFileManager;
}

bool Soak::CloseFileManager() {
  if (gFileManager) {
    gFileManager->WaitUntilIdle();
    gFileManager->close();
  }
  return WaitFor([] { return gFileManager == nullptr; }, "the file manager to close");
}

bool Soak::SelectNewest(QVFileManager* fm, uint16_t* sector) {
  int best = -1;
  const auto& dir = fm->Directory();
  for (int r = 0; r < fm->List()->topLevelItemCount(); ++r) {
    const int i = fm->List()->topLevelItem(r)->data(0, Qt::UserRole).toInt();
    if (i < 0 || static_cast<size_t>(i) >= dir.size() || dir[static_cast<size_t>(i)].format == 255) continue;
    if (best < 0 || dir[static_cast<size_t>(i)].timeStamp > dir[static_cast<size_t>(best)].timeStamp ||
        (dir[static_cast<size_t>(i)].timeStamp == dir[static_cast<size_t>(best)].timeStamp &&
         dir[static_cast<size_t>(i)].headerSector > dir[static_cast<size_t>(best)].headerSector))
      best = i;
  }
  if (best < 0) return false;
  fm->List()->clearSelection();
  for (int r = 0; r < fm->List()->topLevelItemCount(); ++r)
    if (fm->List()->topLevelItem(r)->data(0, Qt::UserRole).toInt() == best)
      fm->List()->topLevelItem(r)->setSelected(true);
  *sector = dir[static_cast<size_t>(best)].headerSector;
  return true;
}

// The file manager open with the newest image selected.  False on a failure;
// true with *fm null when, under a fault, it did not open or list an image.
bool Soak::OpenOnNewest(bool clean, QVFileManager** fm, uint16_t* sector) {
  *fm = nullptr;
  if (clean && StoredImages() == 0 && !DoCapture(Step::Scan, true)) return false;
  QVFileManager* opened = OpenFileManager();
  if (!opened) return clean ? Fail("the file manager did not open") : true;
  if (!SelectNewest(opened, sector)) return clean ? Fail("the file manager lists no image") : CloseFileManager();
  *fm = opened;
  return true;
}

bool Soak::DoRetrieval(Step s, bool clean) {
  uint16_t sector = 0;
  QVFileManager* fm = nullptr;
  if (!OpenOnNewest(clean, &fm, &sector)) return false;
  if (!fm) return true;  // a fault kept it from opening or listing
  const int mode = s == Step::RetrieveNone    ? kCurveModeNone
                   : s == Step::RetrieveSaved ? kCurveModeSavedWithScan
                   : s == Step::RetrievePanel ? kCurveModeFromTonePanel
                                              : kCurveModeDNG;
  if (!testsupport::ChooseComboEntry(fm->CurveCombo(), mode))
    return Fail("the curve combo's entry could not be chosen");
  const bool sixteen = mode != kCurveModeDNG && std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
  if (sixteen && fm->Radio16()->isEnabled()) fm->Radio16()->click();
  else if (fm->Radio8()->isEnabled()) fm->Radio8()->click();
  char name[64];
  std::snprintf(name, sizeof name, "step%05d-%s%s", stepNumber_, StepName(s), mode == kCurveModeDNG ? ".dng" : ".tif");
  const std::string path = (saveFolder_ / name).string();
  int asked = 0;
  GetFileManagerServices().askSavePath = [&](const SaveRequest&) -> std::optional<std::string> {
    ++asked;
    return path;
  };
  fm->StartRetrieveThread();
  fm->WaitUntilIdle();
  const std::vector<std::string> files = fm->RetrievedFiles();
  GetFileManagerServices().askSavePath = nullptr;
  for (const auto& f : files) {
    if (!written_.insert(f).second) return Fail("a retrieval reported " + f + " twice");
    writtenOrder_.push_back(f);
  }
  stepDetail_ = std::string("sector ") + std::to_string(sector) + (sixteen ? ", 16 bits" : ", 8 bits");
  if (!CloseFileManager()) return false;
  if (clean) {
    if (asked != 1) return Fail("the save path was asked " + std::to_string(asked) + " times");
    if (files != std::vector<std::string>{path}) return Fail("the retrieval did not report " + path);
  }
  for (const auto& f : files)
    if (!fs::exists(f)) return Fail("the retrieval reported " + f + ", which does not exist");
  return true;
}

bool Soak::DoNotes(bool clean) {
  uint16_t sector = 0;
  QVFileManager* fm = nullptr;
  if (!OpenOnNewest(clean, &fm, &sector)) return false;
  if (!fm) return true;  // a fault kept it from opening or listing
  const std::string text = "soak notes " + std::to_string(++notesEdited_);
  int shown = 0;
  GetFileManagerServices().runNotesWindow = [&](QVNotesWindow& w) {
    ++shown;
    w.NotesEdit()->setPlainText(QString::fromStdString(text));
    w.OkButton()->click();
    return w.result();
  };
  fm->NotesButton()->click();
  fm->WaitUntilIdle();
  GetFileManagerServices().runNotesWindow = nullptr;
  stepDetail_ = "sector " + std::to_string(sector);
  if (!CloseFileManager()) return false;
  if (!clean) return true;
  if (shown != 1) return Fail("the notes window was shown " + std::to_string(shown) + " times");
  const sim::CameraState s = camera_->Insert().StateCopy();
  const auto* begin = s.disk.data() + size_t{sector} * sim::kBlockSize;
  const std::string bytes(reinterpret_cast<const char*>(begin), sim::kBlockSize);
  if (bytes.find(text) == std::string::npos) return Fail("the notes are not in the image's header sector");
  return true;
}

bool Soak::DoSettings(bool clean) {
  const std::string first = (settingsFolder_ / ("step" + std::to_string(stepNumber_) + "-a.kpx")).string();
  const std::string second = (settingsFolder_ / ("step" + std::to_string(stepNumber_) + "-b.kpx")).string();
  std::string error;
  if (!app_->WriteSettingsFile(first, &error)) return Fail("the settings were not written: " + error);
  if (!app_->LoadSettingsFile(first)) return Fail("the settings just written were not read");
  if (!app_->WriteSettingsFile(second, &error)) return Fail("the settings were not written again: " + error);
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const bool same = read(first) == read(second);
  std::error_code ec;
  fs::remove(first, ec);
  fs::remove(second, ec);
  gSize->SetCropPercent(2, 1, 10, 10);  // the small scans again, as at the start
  if (!same) return Fail("the settings read back were written differently");
  (void)clean;
  return true;
}

bool Soak::DoFocus(bool clean) {
  int lines = 0, pixels = 0, bits = 0;
  gCamera->GetCaptureGeometry(lines, pixels, bits);
  const int span = gCamera->GetMaxScanLines() * gCamera->GetPixelPitch() / gCamera->GetMotorStepSize();
  if (span > 0) gFocus->SetFocusPoint(pixels * 7 / 10, (gCamera->GetMaxCarriagePosition() - 6700) * lines / span);
  const auto& focus = gUIHandler->Focus();
  if (!WaitFor([&] { return focus.goEnabled || !clean; }, "Go")) return false;
  const uint64_t seen = focus.reading.sequence;
  gFocus->Start();
  const bool read = PumpUntil([&] { return focus.reading.sequence >= seen + 3 || !gFocus->IsActive(); });
  gFocus->Stop();
  if (!read) return Fail("live focus neither read nor ended");
  if (!WaitFor([&] { return !gFocus->IsActive(); }, "the focus run's end")) return false;
  if (!clean) return true;
  if (focus.reading.sequence < seen + 3) return Fail("live focus ended before three readings");
  if (!WaitFor([&] {
        const sim::CameraState st = camera_->Insert().StateCopy();
        return sim::MotorPositionAt(st, sim::kMotorCarriage, camera_->Clock().NowMs()) == kCarriageParkPosition;
      },
      "the carriage to park"))
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// The checks.

bool Soak::CheckResponds() {
  std::atomic<bool> ran{false};
  std::thread poster([&] { platform::PostToGui([&] { ran = true; }); });
  poster.join();
  return WaitFor([&] { return ran.load(); }, "a queued call on the GUI thread");
}

// What keeps the program from being idle, for a failure's report.
std::string Soak::Busy() const {
  QuorvelView* view = app_->View();
  std::string out;
  if (view->GetCaptureState() != kCaptureIdle) out += " capture state " + std::to_string(view->GetCaptureState()) + ";";
  if (view->Scan().IsWorkerRecorded()) out += " scan worker recorded;";
  if (view->Scan().IsLoopRunning()) out += " scan loop running;";
  if (view->Prescan().IsRunning()) out += " prescan running;";
  if (app_->controlsDisabled) out += " controls disabled;";
  if (gFileManager) out += " file manager open;";
  if (gMenuCommands->IsFileManagerPending()) out += " file manager pending;";
  if (gFocus && gFocus->IsActive()) out += " live focus active;";
  if (IsStageWorkRunning()) out += " stage work running;";
  if (!gCamera->IsConnected()) out += " camera not connected;";
  if (view->ImagesRemaining() != 0) out += " images remaining " + std::to_string(view->ImagesRemaining()) + ";";
  return out;
}

bool Soak::CheckControlsBack() {
  if (!PumpUntil([&] { return Idle() && gCamera->IsConnected(); }))
    return Fail("the program is not idle with the camera connected:" + Busy());
  // The poll brings the panel back once the camera answers again.
  const bool back = PumpUntil([&] { return ControlStates() == idleControls_; });
  if (back) return true;
  std::string diff;
  const auto now = ControlStates();
  for (const auto& [name, enabled] : idleControls_) {
    const auto it = now.find(name);
    if (it == now.end()) diff += " [" + name + " gone]";
    else if (it->second != enabled) diff += " [" + name + (enabled ? " disabled]" : " enabled]");
  }
  return Fail("the controls are not as after an idle start:" + diff);
}

bool Soak::CheckFolder() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(saveFolder_, ec)) {
    const std::string path = entry.path().string();
    if (!written_.count(path)) return Fail("a file no retrieval reported is in the save folder: " + path);
    if (haveTiffinfo_) {
      QProcess p;
      p.start(QStringLiteral("tiffinfo"), {QString::fromStdString(path)});
      if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return Fail("tiffinfo refuses " + path + ": " + p.readAllStandardError().toStdString());
    }
    TIFFFile file(path);
    uint32_t width = 0, height = 0;
    int16_t bits = 0, samples = 0;
    if (!file.GetInfo(width, height, bits, samples))
      return Fail("the program's reader refuses " + path + ": " + TIFFReadErrorText(file.ReadError()));
    std::vector<uint8_t> pixels(size_t{width} * height * static_cast<size_t>(samples) * static_cast<size_t>(bits) / 8);
    if (!file.ReadPixels(pixels.data(), pixels.size()))
      return Fail("the program's reader cannot read the pixels of " + path + ": " +
                  TIFFReadErrorText(file.ReadError()));
    ++filesChecked_;
  }
  for (const auto& f : written_)
    if (!fs::exists(f)) return Fail("a retrieved file went missing: " + f);
  // Only the last few files stay: each is checked on every step it stays.
  while (writtenOrder_.size() > 4) {
    fs::remove(writtenOrder_.front(), ec);
    written_.erase(writtenOrder_.front());
    writtenOrder_.erase(writtenOrder_.begin());
  }
  return true;
}

// Under AddressSanitizer freed memory waits in its quarantine (up to 256 MB)
// before it is reused: resident memory says nothing there, and the bound is
// not checked (LeakSanitizer looks for leaks at the end instead).
#if defined(PELORIN_ADDRESS_SANITIZER)
constexpr bool kMemoryBoundChecked = false;
#else
constexpr bool kMemoryBoundChecked = true;
#endif

bool Soak::CheckMemory() {
  const long kb = ResidentKB();
  rssPeakKB_ = std::max(rssPeakKB_, kb);
  if (!haveBaseline_ || !kMemoryBoundChecked) return true;
  if (kb > rssBaseKB_ + static_cast<long>(o_.rssBoundMB * 1024))
    return Fail("resident memory grew from " + std::to_string(rssBaseKB_) + " kB after the warm-up to " +
                std::to_string(kb) + " kB (bound " + std::to_string(static_cast<long>(o_.rssBoundMB)) + " MB)");
  return true;
}

// The camera's disk keeps a few images; the oldest go as the user would
// delete them (not a step of its own: the disk must never fill by itself).
// The insert's records for tests (the tone tables and start commands it
// received) are emptied too: they are the soak's, not the program's, memory.
void Soak::Housekeeping() {
  std::vector<uint8_t> gone;
  camera_->Insert().WithState([&](sim::CameraState& s) {
    s.toneTables.clear();
    s.toneTables.shrink_to_fit();
    s.startCommands.clear();
    std::vector<sim::DirectorySlot> images;
    for (const auto& slot : s.directory)
      if (slot.format != sim::kFreeSlotFormat) images.push_back(slot);
    if (images.size() <= 6) return false;
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    for (size_t i = 0; i + 6 < images.size(); ++i) {
      sim::DeleteStoredImage(s, static_cast<uint8_t>(images[i].headerSector));
      gone.push_back(static_cast<uint8_t>(images[i].headerSector));
    }
    return true;
  });
  std::error_code ec;
  for (uint8_t g : gone) fs::remove(camera_->Insert().StoredImagePath(g), ec);
}

bool Soak::RunStep(const Planned& p) {
  current_ = p;
  stepDetail_.clear();
  messages_.Clear();
  camera_->Insert().ClearLog();
  const bool clean = p.fault == FaultKind::None;
  bool foundAgain = false;  // the camera fell silent in this step's fault and was found again
  // A series: time lapse on in Preferences, two images 2 s apart, before
  // the fault goes in; a turntable series: the Object mode with two images.
  if (p.step == Step::Series && !SetTimeLapsePreferences(true)) return false;
  if (p.step == Step::Turntable && !SetUpObjectSeries()) return false;
  // The fault goes in.
  std::vector<uint8_t> fillers;
  if (!p.faultLine.empty()) {
    std::string error;
    const auto fault = sim::ParseFault(p.faultLine, &error);
    if (!fault) return Fail("the soak's own fault line is wrong: " + error);
    camera_->Insert().AddFault(*fault);
  } else if (p.fault == FaultKind::CameraDiskFull) {
    // Images that take every free slot of the disk.
    for (;;) {
      uint64_t largest = 0;
      for (const auto& slot : camera_->Insert().StateCopy().directory)
        if (slot.format == sim::kFreeSlotFormat) largest = std::max<uint64_t>(largest, slot.size);
      if (largest == 0) break;
      sim::StoredImage big;
      big.pixels = 100;
      big.lines = 100;
      big.bytes = largest * sim::kSlotUnitBytes;
      big.timestamp = 1;  // the oldest: never the newest a retrieval takes
      const auto sector = sim::AddStoredImage(camera_->Insert(), big);
      if (!sector) break;
      fillers.push_back(*sector);
    }
    if (fillers.empty() || camera_->Insert().StateCopy().status[4] != 0)
      return Fail("the camera's disk could not be filled");
  } else if (p.fault == FaultKind::FolderFull) {
    quotaIO_.SetQuota(p.folderQuota);
  }

  const auto start = Clock::now();
  bool ok = false;
  switch (p.step) {
    case Step::Prescan: ok = DoPrescan(clean); break;
    case Step::Scan:
    case Step::Series:
    case Step::Turntable: ok = DoCapture(p.step, clean); break;
    case Step::RetrieveNone:
    case Step::RetrieveSaved:
    case Step::RetrievePanel:
    case Step::RetrieveDng: ok = DoRetrieval(p.step, clean); break;
    case Step::Notes: ok = DoNotes(clean); break;
    case Step::Settings: ok = DoSettings(clean); break;
    case Step::Focus: ok = DoFocus(clean); break;
    case Step::kCount: break;
  }
  if (!ok) return false;

  // The fault comes out; the camera is plugged back in.  Whether it was
  // unplugged is asked once the fault is out: the panel's poll may fire it
  // until then.
  camera_->Insert().ClearFaults();
  const bool unplugged = !camera_->Insert().IsPresent();
  bool fired = p.fault == FaultKind::FolderFull || p.fault == FaultKind::CameraDiskFull;
  for (const auto& e : camera_->Insert().Log()) fired = fired || e.note.find("fault:") != std::string::npos;
  faultsFired_ += fired;
  quotaIO_.SetQuota(std::nullopt);
  if (unplugged) camera_->Replug();
  // Time lapse or panoramas off again in Preferences (which ends the Object
  // mode), before anything may save them.
  if (p.step == Step::Series && !SetTimeLapsePreferences(false)) return false;
  if (p.step == Step::Turntable && !SetPanoPreferences(false)) return false;
  if (!fillers.empty()) {
    camera_->Insert().WithState([&](sim::CameraState& s) {
      for (uint8_t f : fillers) sim::DeleteStoredImage(s, f);
      return true;
    });
    std::error_code ec;
    for (uint8_t f : fillers) fs::remove(camera_->Insert().StoredImagePath(f), ec);
  }

  if (clean) {
    const auto texts = messages_.Texts();
    if (!texts.empty()) return Fail("a step without a fault gave a message");
  } else {
    // A delay the fault put on a reply runs out before the next step (on
    // the camera's clock).
    const uint64_t until = camera_->Clock().NowMs() + 25000;
    PumpUntil([&] { return camera_->Clock().NowMs() >= until; });
    // A camera that did not answer the status poll is shown gone; the poll
    // finds it again once it answers, as after an unplug.
    if (camera_->Insert().IsPresent() && !gCamera->IsConnected()) {
      Note("the camera fell silent for the program: the poll is to find it again");
      ++foundAgain_;
      if (!WaitFor([&] { return Idle() && gCamera->IsConnected(); }, "the poll to find the camera again")) return false;
      foundAgain = true;
    }
  }
  if (!CheckResponds() || !CheckControlsBack() || !CheckFolder()) return false;
  Housekeeping();
  if (!CheckMemory()) return false;

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int k = static_cast<int>(p.step);
  ++stepCount_[static_cast<size_t>(k)];
  ++faultCount_[static_cast<size_t>(p.fault)];
  stepSeconds_[static_cast<size_t>(k)] += seconds;
  stepMaxSeconds_[static_cast<size_t>(k)] = std::max(stepMaxSeconds_[static_cast<size_t>(k)], seconds);
  std::printf("step %d %s fault %s%s%s%s %.2f s, heap %ld kB, %ld kB%s\n", stepNumber_, StepName(p.step),
              FaultName(p.fault), p.faultLine.empty() ? "" : " (", p.faultLine.c_str(), p.faultLine.empty() ? "" : ")",
              seconds, HeapInUseKB(), ResidentKB(), foundAgain ? ", camera found again" : "");
  if (o_.verbose) {
    for (const auto& t : messages_.Texts()) Note("message: " + t);
    Note("objects under the main frame " + std::to_string(app_->Frame()->findChildren<QObject*>().size()) +
         ", widgets " + std::to_string(QApplication::allWidgets().size()));
  }
  std::fflush(stdout);
  return true;
}

int Soak::Run() {
  rssStartKB_ = ResidentKB();
  if (!Start()) return 1;
  const auto began = Clock::now();
  std::vector<Planned> deck = Deck();
  const size_t deckSize = deck.size();
  auto more = [&] {
    if (o_.steps > 0) return stepNumber_ < o_.steps;
    return static_cast<size_t>(stepNumber_) < deckSize ||
           std::chrono::duration<double>(Clock::now() - began).count() < o_.minutes * 60;
  };
  while (more()) {
    const Planned p = static_cast<size_t>(stepNumber_) < deckSize ? deck[static_cast<size_t>(stepNumber_)] : Draw();
    ++stepNumber_;
    if (!RunStep(p)) return 1;
    if (static_cast<size_t>(stepNumber_) == deckSize) {
      rssBaseKB_ = ResidentKB();
      haveBaseline_ = true;
    }
  }
  const double total = std::chrono::duration<double>(Clock::now() - began).count();
  const long endKB = ResidentKB();
  current_ = {};
  // Every kind of step and fault ran once the deck has.
  if (static_cast<size_t>(stepNumber_) >= deckSize) {
    for (int s = 0; s < kStepKinds; ++s)
      if (stepCount_[static_cast<size_t>(s)] == 0) return Fail(std::string("no step of kind ") + StepName(static_cast<Step>(s)));
    for (int f = 0; f < kFaultKinds; ++f)
      if (faultCount_[static_cast<size_t>(f)] == 0) return Fail(std::string("no fault of kind ") + FaultName(static_cast<FaultKind>(f)));
  }
  testsupport::QuitProgram(app_);
  camera_.reset();

  int injected = 0;
  for (int f = 1; f < kFaultKinds; ++f) injected += faultCount_[static_cast<size_t>(f)];
  std::printf("\nsoak figures (seed %llu)\n", static_cast<unsigned long long>(o_.seed));
  std::printf("steps: %d in %.1f s (%.2f s a step)\n", stepNumber_, total, stepNumber_ ? total / stepNumber_ : 0.0);
  std::printf("faults injected: %d, steps on which the fault fired: %d\n", injected, faultsFired_);
  for (int f = 1; f < kFaultKinds; ++f)
    std::printf("  %-17s %d\n", FaultName(static_cast<FaultKind>(f)), faultCount_[static_cast<size_t>(f)]);
  std::printf("per step kind: count, mean s, max s\n");
  for (int s = 0; s < kStepKinds; ++s) {
    const int n = stepCount_[static_cast<size_t>(s)];
    std::printf("  %-15s %5d %7.2f %7.2f\n", StepName(static_cast<Step>(s)), n,
                n ? stepSeconds_[static_cast<size_t>(s)] / n : 0.0, stepMaxSeconds_[static_cast<size_t>(s)]);
  }
  std::printf("faulted steps that came to nothing without a message: %d; camera found again after falling silent: %d\n",
              silentSteps_, foundAgain_);
  std::printf("files checked: %d (tiffinfo %s)\n", filesChecked_, haveTiffinfo_ ? "and the program's reader" : "absent");
  if (!kMemoryBoundChecked) std::printf("note: the memory bound is not checked under AddressSanitizer\n");
  std::printf("resident memory: start %ld kB, after warm-up (%zu steps) %ld kB, end %ld kB, peak %ld kB (bound +%.0f MB)\n",
              rssStartKB_, deckSize, rssBaseKB_, endKB, rssPeakKB_, o_.rssBoundMB);
  std::printf("soak passed\n");
  return 0;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (a == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (a != "--seed" && a != "--steps" && a != "--minutes" && a != "--folder" && a != "--rss-bound-mb") {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    }
    if (!(v = value())) {
      std::fprintf(stderr, "%s needs a value\n", a.c_str());
      return false;
    }
    char* end = nullptr;
    if (a == "--seed") o.seed = std::strtoull(v->c_str(), &end, 10);
    else if (a == "--steps") o.steps = static_cast<int>(std::strtol(v->c_str(), &end, 10));
    else if (a == "--minutes") o.minutes = std::strtod(v->c_str(), &end);
    else if (a == "--rss-bound-mb") o.rssBoundMB = std::strtod(v->c_str(), &end);
    else o.folder = *v;
    if (end && *end) {
      std::fprintf(stderr, "%s: not a number: %s\n", a.c_str(), v->c_str());
      return false;
    }
  }
  if (o.folder.empty() || (o.steps <= 0 && o.minutes <= 0)) {
    std::fprintf(stderr,
                 "usage: pelorin_soak --folder DIR (--steps N | --minutes M) [--seed S] [--rss-bound-mb MB] [--verbose]\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  // The program's profile, data and runtime folders live under the soak's
  // folder: the user's own are never touched.
  const fs::path home = fs::absolute(options.folder) / "home";
  std::error_code ec;
  fs::remove_all(home, ec);
  for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
  fs::permissions(home / "runtime", fs::perms::owner_all, ec);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  setenv("TMPDIR", home.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  options.folder = fs::absolute(options.folder);
  int status = 0;
  {
    QApplication qapp(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    platform::SetGuiThread(&platform::DispatcherGuiThread());
    status = Soak(options).Run();
    platform::SetGuiThread(nullptr);
  }
  return status;
}

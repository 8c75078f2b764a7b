#include "view/QVFileManager.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "camera/CameraError.h"
#include "camera/CameraText.h"
#include "camera/CameraTime.h"
#include "imaging/AutoFileName.h"
#include "imaging/QVToneCurve.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/TIFFFile.h"
#include "platform/Clock.h"
#include "platform/HexDigits.h"
#include "platform/MessageService.h"
#include "platform/NumberText.h"
#include "platform/Thread.h"
#include "platform/qt/GuiDispatcher.h"
#include "platform/qt/IconCache.h"
#include "view/core/RetrievalTags.h"

namespace fs = std::filesystem;

QVFileManager* gFileManager = nullptr;
std::atomic<bool> QVFileManager::retrievalRunning{false};

namespace {

constexpr int kTransferLockMs = 500;
constexpr int kDefaultLockMs = 100;
const char* const kIllegalNameText = "Warning - the file name contained illegal characters";
const char* const kMissingFolderText =
    "Warning - the Save Scan Directory does not exist, retrieve file manualy";
const char* const kNoSpaceText = "Not enough disk space";
const char* const kOpenFailedText = "Could not open file";
const char* const kCurveModeNames[] = {"none", "saved with scan", "from tone panel", "DNG"};

// Header sector fields the description reads.
constexpr size_t kNotesLengthOffset = 256;
constexpr size_t kNotesOffset = 257;

std::string EntryName(const CameraDirectoryEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }

// A camera text (camera/CameraText.h) as the list shows it.
QString FromCamera(const std::string& text) { return QString::fromStdString(FromCameraText(text)); }

std::optional<uint64_t> SystemFreeSpace(const std::string& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) return std::nullopt;
  return uint64_t{s.f_bavail} * s.f_frsize;
}

bool FolderExists(const std::string& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FormatRemaining(int64_t seconds) { return "Time Remaining:  " + imaging::FormatMinutesSeconds(seconds, 1); }

// What a download that did not complete means for the request: the box to
// show (none for a cancel, or what the camera layer reported itself) and
// whether the request goes on with the next image.  One image's failure
// ends only itself; a cancel and a camera gone for good end the request.
struct FailedDownload {
  std::string message;
  bool goOn = false;
};
FailedDownload AfterFailedDownload(DownloadResult result, TIFFFileError writeError, const std::string& name,
                                   size_t imagesAfter) {
  switch (result) {
    case DownloadResult::WriteFailed:
      return {TIFFFileErrorText(writeError == TIFFFileError::None ? TIFFFileError::WriteFailed : writeError), true};
    case DownloadResult::ReadFailed:
      return {std::string(kCameraReportedErrorText) + "the image data of \"" + name +
                  "\" could not be read; it was not retrieved",
              true};
    case DownloadResult::Disconnected: {
      std::string text = std::string(kCameraReportedErrorText) + "the camera was disconnected during the transfer; \"" +
                         name + "\" was not retrieved";
      if (imagesAfter > 0)
        text += ", nor the " + std::to_string(imagesAfter) + (imagesAfter == 1 ? " image" : " images") +
                " selected after it";
      return {text, false};
    }
    case DownloadResult::Complete:  // and cancelled afterwards
    case DownloadResult::Cancelled:
    case DownloadResult::NoMemory:  // reported by the camera layer; the next image would fare no better
    case DownloadResult::InvalidPlan: return {};
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------

platform::Seam<FileManagerHost>& FileManagerHostSeam() {
  static platform::Seam<FileManagerHost> seam;
  return seam;
}

FileManagerServices& GetFileManagerServices() {
  static FileManagerServices services;
  return services;
}

// ---------------------------------------------------------------------------
// Window

QVFileManager::QVFileManager(QWidget* parent) : QDialog(parent), self_(this) {
  SetDefaultTimeout(kDefaultLockMs);
  gFileManager = this;
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(" Pelorin File Manager");
  if (FileManagerHost* host = FileManagerHostSeam().Get()) prefs_ = host->Preferences();
  sortColumn_ = prefs_.sortOrder;
  sortAscending_ = prefs_.sortAscending;
  BuildWindow();
}

QVFileManager::~QVFileManager() {
  AbandonTransfer();
  if (worker_.joinable()) platform::JoinFromGui(worker_);
  if (gFileManager == this) gFileManager = nullptr;
}

void QVFileManager::BuildWindow() {
  cameraName_ = new QLabel("no camera", this);
  QPalette pal = cameraName_->palette();
  pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
  cameraName_->setPalette(pal);
  countText_ = new QLabel("items", this);
  freeText_ = new QLabel("MB available", this);
  largestText_ = new QLabel("Largest space", this);

  list_ = new QTreeWidget(this);
  list_->setObjectName("list");
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  list_->setSortingEnabled(false);
  const char* headers[] = {" ", "Name", "Size", "Time", "Date", "Notes"};
  const int pads[][2] = {{0, 0}, {13, 15}, {8, 8}, {9, 9}, {11, 11}, {6, 52}};
  QStringList labels;
  for (const char* h : headers) labels << h;
  list_->setHeaderLabels(labels);
  const QFontMetrics fm(list_->font());
  for (int c = 0; c < 6; ++c) {
    const QString padded = QString(pads[c][0], ' ') + headers[c] + QString(pads[c][1], ' ');
    list_->setColumnWidth(c, fm.horizontalAdvance(padded) + 15);
    const Qt::Alignment align = (c == 1 || c == 5) ? Qt::AlignLeft : Qt::AlignRight;
    list_->headerItem()->setTextAlignment(c, align | Qt::AlignVCenter);
  }
  list_->header()->setSectionsClickable(true);
  list_->header()->setStretchLastSection(true);

  curveLabel_ = new QLabel("Apply Curve", this);
  curveCombo_ = new QComboBox(this);
  for (const char* n : kCurveModeNames) curveCombo_->addItem(n);
  radio8_ = new QRadioButton("8 bits", this);
  radio16_ = new QRadioButton("16 bits", this);
  auto* bits = new QButtonGroup(this);
  bits->addButton(radio8_);
  bits->addButton(radio16_);
  openAfterBox_ = new QCheckBox("Open after transfer", this);
  autoSaveBox_ = new QCheckBox("Auto save", this);
  autoRotateBox_ = new QCheckBox("Auto Rotate", this);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  transferText_ = new QLabel("Transferring", this);
  remainingText_ = new QLabel("Time Remaining", this);
  cancelButton_ = new QPushButton("&Cancel", this);
  retrieveButton_ = new QPushButton("&Retrieve", this);
  retrieveButton_->setDefault(true);
  deleteButton_ = new QPushButton("&Delete", this);
  notesButton_ = new QPushButton(this);
  // The style hands out a newly loaded icon on every call: taken once.
  notesButton_->setIcon(platform::CachedIcon(QStringLiteral("file manager notes"), [this] {
    return style()->standardIcon(QStyle::SP_FileDialogDetailedView);
  }));
  notesButton_->setToolTip("Notes");
  exportButton_ = new QPushButton("Export Notes", this);
  closeButton_ = new QPushButton("&Close", this);
  loadCurveButton_ = new QPushButton("Load Curve", this);
  loadCurveButton_->hide();
  loadCurveButton_->setEnabled(false);

  auto* top = new QHBoxLayout;
  top->addWidget(cameraName_);
  top->addStretch();
  top->addWidget(countText_);
  top->addSpacing(12);
  top->addWidget(freeText_);
  top->addSpacing(12);
  top->addWidget(largestText_);

  auto* options = new QHBoxLayout;
  options->addWidget(curveLabel_);
  options->addWidget(curveCombo_);
  options->addWidget(radio8_);
  options->addWidget(radio16_);
  options->addStretch();
  options->addWidget(openAfterBox_);
  options->addWidget(autoSaveBox_);
  options->addWidget(autoRotateBox_);

  auto* transfer = new QHBoxLayout;
  transfer->addWidget(transferText_, 1);
  transfer->addWidget(remainingText_);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(deleteButton_);
  buttons->addWidget(notesButton_);
  buttons->addWidget(exportButton_);
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  buttons->addWidget(retrieveButton_);
  buttons->addWidget(closeButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addLayout(options);
  layout->addWidget(progress_);
  layout->addLayout(transfer);
  layout->addLayout(buttons);
  setMinimumSize(460, 280);
  resize(760, 420);
  setSizeGripEnabled(false);

  // Initialisation from the preferences.
  autoSaveBox_->setChecked(prefs_.autoSaveScans);
  openAfterBox_->setChecked(prefs_.autoOpenRetrieves);
  autoRotateBox_->setChecked(prefs_.embedOrientation);
  curveCombo_->setCurrentIndex(curveMode_.load());
  UpdateRadios();
  ShowTransferControls(false);
  if (gCamera && gCamera->TransportKind() == kTransportScsi) {
    curveCombo_->hide();
    curveLabel_->hide();
    radio8_->hide();
    radio16_->hide();
  }

  connect(retrieveButton_, &QPushButton::clicked, this, [this] { StartRetrieveThread(); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelTransfer(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
  connect(notesButton_, &QPushButton::clicked, this, [this] { EditNotes(); });
  connect(exportButton_, &QPushButton::clicked, this, [this] { ExportNotes(); });
  connect(radio8_, &QRadioButton::clicked, this, [this] { bitDepth_ = 8; });
  connect(radio16_, &QRadioButton::clicked, this, [this] { bitDepth_ = 16; });
  connect(curveCombo_, &QComboBox::currentIndexChanged, this, [this] { OnCurveModeChanged(); });
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnCurveModeChanged(); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortList(c); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!retrievalRunning.load()) StartRetrieveThread();
  });
}

void QVFileManager::ShowCameraName() {
  cameraName_->setText(FromCamera(gCamera ? gCamera->GetModelName() : std::string("No Camera")));
}

void QVFileManager::Post(std::function<void(QVFileManager&)> call) {
  platform::RunOnGui([self = self_, call = std::move(call)] {
    if (self) call(*self);
  });
}

bool QVFileManager::StartJob(std::function<void()> work, std::function<void(QVFileManager&)> then) {
  if (busy_.exchange(true)) return false;
  if (worker_.joinable()) platform::JoinFromGui(worker_);
  worker_ = platform::StartThread("file manager", platform::ThreadPriority::Highest,
                                  [this, work = std::move(work), then = std::move(then)]() mutable {
                                    {
                                      // The user's command waits out another thread's exchange.
                                      CameraLockPatience patience;
                                      work();
                                    }
                                    busy_.store(false);
                                    if (then) Post(std::move(then));
                                  });
  return true;
}

void QVFileManager::FinishJob() {}

void QVFileManager::WaitUntilIdle() {
  // A job's handed-over call may start the next job (the notes are read,
  // edited, then written): idle is when a round of them started none.
  do {
    if (worker_.joinable()) platform::JoinFromGui(worker_);
    // A retrieval after a scan runs on the scan worker, not on worker_.
    while (busy_.load()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
  } while (worker_.joinable() || busy_.load());
}

// --- directory ------------------------------------------------------------------

void QVFileManager::Refresh() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  directory_.clear();
  entryCount_ = 0;
  FillList();
  const bool started = StartJob([this] {
    std::vector<CameraDirectoryEntry> entries;
    int count = 0;
    if (!gCamera || gCamera->ReadDirectory(entries, count) != 0) {
      entries.clear();
      count = 0;
    }
    Post([entries = std::move(entries), count](QVFileManager& fm) mutable {
      fm.ApplyDirectory(std::move(entries), count);
      QApplication::restoreOverrideCursor();
    });
  });
  if (!started) QApplication::restoreOverrideCursor();
}

void QVFileManager::ApplyDirectory(std::vector<CameraDirectoryEntry> entries, int count) {
  directory_ = std::move(entries);
  entryCount_ = std::min<int>(count, static_cast<int>(directory_.size()));
  char text[32];
  std::snprintf(text, sizeof text, "%.2d   Items", entryCount_);
  countText_->setText(text);
  FillList();
  if (entryCount_ > 0) SelectNewest();
  // A refresh sorts again by the current column and direction.
  const int column = sortColumn_;
  const bool ascending = sortAscending_;
  sortColumn_ = -1;
  SortList(column);
  if (sortAscending_ != ascending) SortList(column);
}

void QVFileManager::FillList() {
  list_->clear();
  const bool usb = gCamera && gCamera->TransportKind() == kTransportUsb;
  double freeMB = 0, largestMB = 0;
  for (int i = 0; i < entryCount_; ++i) {
    const CameraDirectoryEntry& e = directory_[static_cast<size_t>(i)];
    const double mb = e.size * (usb ? 4.0 : 0.5);
    if (e.format == 255) {
      freeMB += mb;
      largestMB = std::max(largestMB, mb);
    }
    auto* item = new QTreeWidgetItem;
    item->setData(0, Qt::UserRole, i);
    const std::string name = EntryName(e);
    item->setText(1, name.empty() ? QString("*** Available ***") : FromCamera(name));
    char size[32];
    platform::CFormat(size, sizeof size, "%5.1f MB", mb);
    item->setText(2, size);
    item->setText(3, e.timeStamp ? QString::fromStdString(FormatCameraTime(e.timeStamp)) : QString(" "));
    item->setText(4, e.timeStamp ? QString::fromStdString(FormatCameraDate(e.timeStamp)) : QString(" "));
    std::string notes;
    int length = 0;
    if (gCamera && e.format != 255) gCamera->ExtractSectorNotes(e.headerSector, notes, length, e.sector);
    item->setText(5, FromCamera(notes));
    for (int c = 2; c <= 4; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    list_->addTopLevelItem(item);
  }
  char text[64];
  platform::CFormat(text, sizeof text, "Total Avaliable MB: %5.1f", freeMB);
  freeText_->setText(text);
  platform::CFormat(text, sizeof text, "Largest Avaliable MB: %5.1f", largestMB);
  largestText_->setText(text);
}

void QVFileManager::SelectNewest() {
  int best = -1;
  for (int i = 0; i < entryCount_; ++i) {
    const auto& e = directory_[static_cast<size_t>(i)];
    if (e.format == 255) continue;
    if (best < 0 || e.timeStamp > directory_[static_cast<size_t>(best)].timeStamp) best = i;
  }
  if (best < 0) return;
  list_->clearSelection();
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    if (item->data(0, Qt::UserRole).toInt() == best) {
      item->setSelected(true);
      list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
  }
}

std::vector<int> QVFileManager::SelectedEntries() const {
  std::vector<int> out;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    if (item->isSelected()) out.push_back(item->data(0, Qt::UserRole).toInt());
  }
  return out;
}

int QVFileManager::GetFirstSelected() {
  selectionCursor_ = 0;
  return GetNextSelected();
}

int QVFileManager::GetNextSelected() {
  for (int r = selectionCursor_; r < list_->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    if (item->isSelected()) {
      selectionCursor_ = r + 1;
      return item->data(0, Qt::UserRole).toInt();
    }
  }
  selectionCursor_ = 0;
  return -1;
}

void QVFileManager::SortList(int column) {
  if (column == 4) column = 3;  // the Date column sorts as the Time column
  if (column < 0 || column > 5) return;
  sortAscending_ = column != sortColumn_ ? true : !sortAscending_;
  sortColumn_ = column;
  auto notesOf = [this](int i) {
    std::string notes;
    int length = 0;
    const auto& e = directory_[static_cast<size_t>(i)];
    if (gCamera && e.format != 255) gCamera->ExtractSectorNotes(e.headerSector, notes, length, e.sector);
    return notes;
  };
  auto less = [&](int a, int b) {
    const auto& ea = directory_[static_cast<size_t>(a)];
    const auto& eb = directory_[static_cast<size_t>(b)];
    switch (column) {
      case 1: return QString::fromLatin1(ea.name).compare(QString::fromLatin1(eb.name), Qt::CaseInsensitive) < 0;
      case 2: return ea.size < eb.size;
      case 3: return ea.timeStamp < eb.timeStamp;
      case 5: {
        const std::string na = notesOf(a), nb = notesOf(b);
        return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
      }
      default: return a < b;
    }
  };
  // The selection and the current row survive the sort.
  QTreeWidgetItem* current = list_->currentItem();
  std::vector<QTreeWidgetItem*> items, selected;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    items.push_back(list_->topLevelItem(r));
    if (items.back()->isSelected()) selected.push_back(items.back());
  }
  const QSignalBlocker block(list_);
  while (list_->topLevelItemCount() > 0) list_->takeTopLevelItem(0);
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* x, QTreeWidgetItem* y) {
    const int a = x->data(0, Qt::UserRole).toInt(), b = y->data(0, Qt::UserRole).toInt();
    return sortAscending_ ? less(a, b) : less(b, a);
  });
  for (auto* item : items) list_->addTopLevelItem(item);
  if (current) list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  for (auto* item : selected) item->setSelected(true);
}

void QVFileManager::UpdateRadios() {
  radio8_->setChecked(bitDepth_.load() != 16);
  radio16_->setChecked(bitDepth_.load() == 16);
}

void QVFileManager::OnCurveModeChanged() {
  curveMode_ = curveCombo_->currentIndex();
  bool generic = false;
  switch (curveMode_.load()) {
    case kCurveModeSavedWithScan: {
      radio8_->setEnabled(true);
      radio16_->setEnabled(true);
      const int first = GetFirstSelected();
      if (first >= 0 && first < static_cast<int>(directory_.size()) &&
          directory_[static_cast<size_t>(first)].format != 255) {
        const int flags = StoredFlags(directory_[static_cast<size_t>(first)].sector);
        bitDepth_ = (flags & 1) ? 16 : 8;
        if (flags & 2) {
          radio8_->setEnabled(false);
          radio16_->setEnabled(false);
          bitDepth_ = 16;
        }
      }
      break;
    }
    case kCurveModeFromTonePanel: {
      PanelCurve panel;
      FileManagerHost* host = FileManagerHostSeam().Get();
      if (host && host->PanelCurve(panel) && !panel.noCurve) {
        radio8_->setEnabled(true);
        radio16_->setEnabled(true);
        bitDepth_ = panel.sixteenBitOutput ? 16 : 8;
      } else {
        generic = true;
      }
      break;
    }
    default:
      generic = true;
  }
  if (generic) {
    bitDepth_ = 16;
    radio8_->setEnabled(false);
    radio16_->setEnabled(false);
  }
  UpdateRadios();
}

// --- deletion --------------------------------------------------------------------

void QVFileManager::DeleteSelected() {
  if (busy_.load()) return;
  const std::vector<int> chosen = SelectedEntries();
  const size_t n = chosen.size();
  if (n == 0) return;
  char text[128];
  if (n > 1) {
    std::snprintf(text, sizeof text, "Delete %d files?", static_cast<int>(n));
    if (!platform::Messages().Confirm(text)) return;
  }
  std::vector<uint16_t> sectors;
  for (size_t k = n; k-- > 0;) {
    const auto& e = directory_[static_cast<size_t>(chosen[k])];
    if (e.format == 255) continue;
    if (n == 1) {
      std::snprintf(text, sizeof text, "Delete %s?", FromCameraText(EntryName(e)).c_str());
      if (!platform::Messages().Confirm(text)) return;
    }
    sectors.push_back(e.headerSector);
  }
  if (sectors.empty()) return;  // only a free slot was selected
  StartJob([this, sectors] {
    ClearCameraError();
    bool failed = false;
    for (const uint16_t s : sectors) {
      char command[16];
      std::snprintf(command, sizeof command, "CDD%.2X\r", static_cast<unsigned>(s & 0xFF));
      if (!gCamera || !gCamera->SendCommand(command, "#OK", kDefaultReplyTicks)) failed = true;
    }
    if (failed || HasCameraError()) return;
    std::vector<CameraDirectoryEntry> entries;
    int count = 0;
    if (gCamera->ReadDirectory(entries, count) != 0) entries.clear(), count = 0;
    Post([entries = std::move(entries), count](QVFileManager& fm) mutable {
      fm.ApplyDirectory(std::move(entries), count);
      fm.update();
    });
  });
}

// --- transfer controls and cancel ------------------------------------------------------

void QVFileManager::ShowTransferControls(bool on) {
  if (!Lock(kTransferLockMs)) return;
  Post([on](QVFileManager& fm) {
    fm.progress_->setVisible(on);
    fm.cancelButton_->setVisible(on);
    fm.transferText_->setVisible(on);
    fm.remainingText_->setVisible(on);
    fm.closeButton_->setVisible(!on);
    fm.retrieveButton_->setVisible(!on);
    fm.deleteButton_->setVisible(!on);
    fm.notesButton_->setVisible(!on);
  });
  Unlock();
}

void QVFileManager::SetCancelFlag(bool on) {
  if (!Lock(-1)) return;
  cancel_ = on;
  Unlock();
}

void QVFileManager::CancelTransfer() { SetCancelFlag(true); }

void QVFileManager::AbandonTransfer() { abandoned_.store(true); }

bool QVFileManager::IsCancelled() {
  if (abandoned_.load()) return true;
  if (!Lock(-1)) return false;
  const bool c = cancel_;
  Unlock();
  return c;
}

std::vector<std::string> QVFileManager::RetrievedFiles() {
  std::lock_guard lk(filesMutex_);
  return retrievedFiles_;
}

void QVFileManager::closeEvent(QCloseEvent* event) {
  if (heldForAutomatic_) {
    // The retrieval after a scan uses the window from before it was shown
    // until it has ended: a close cancels it, and the window goes then.
    automaticCancelled_ = true;
    AbandonTransfer();
    closePending_ = true;
    event->ignore();
    return;
  }
  if (busy_.load() && !allowClose_) {
    // A close during a transfer is a cancel; the window goes when it has ended.
    AbandonTransfer();
    if (worker_.joinable()) {
      platform::JoinFromGui(worker_);
    } else {
      closePending_ = true;  // the retrieval after a scan closes it at its end
      event->ignore();
      return;
    }
  }
  if (worker_.joinable()) platform::JoinFromGui(worker_);
  const auto& services = GetFileManagerServices();
  if (gFileManager == this) gFileManager = nullptr;
  if (services.storeSortState) services.storeSortState(sortColumn_, sortAscending_);
  if (FileManagerHost* host = FileManagerHostSeam().Get()) host->Closed();
  event->accept();
}

void QVFileManager::reject() { close(); }

// --- the download sink -------------------------------------------------------------

bool QVFileManager::GetPanelCurve(PanelCurve& out) const {
  if (!havePanelCurve_) return false;
  out = panelCurve_;
  return true;
}

bool QVFileManager::BuildCurveTable(const DownloadCurve& curve, std::vector<uint16_t>& table) const {
  return BuildDownloadCurveTable(curve, table);
}

void QVFileManager::TransferStart(uint16_t chunkCount) {
  if (Lock(kTransferLockMs)) {
    Post([chunkCount](QVFileManager& fm) { fm.progress_->setRange(0, chunkCount + 1); });
    Unlock();
  }
  chunkCount_ = chunkCount;
  transferStart_ = platform::TickCount();
}

bool QVFileManager::WriteChunk(size_t byteCount, const uint8_t* bytes) {
  if (IsCancelled() && gCamera) gCamera->CancelDownload();
  if (!file_ || !file_->Write(byteCount, bytes)) return false;
  const uint32_t elapsed = platform::TickCount() - transferStart_;
  const uint32_t n = chunksWritten_ ? chunksWritten_ : 1;
  const uint16_t average = static_cast<uint16_t>(elapsed / n);
  const int64_t remaining = std::max<int64_t>(0, (int64_t{chunkCount_} * average - int64_t{elapsed}) / 60);
  if (Lock(-1)) {
    ++chunksWritten_;
    const int position = chunksWritten_ + 1;
    const std::string text = FormatRemaining(remaining);
    Post([position, text](QVFileManager& fm) {
      fm.progress_->setValue(position);
      fm.remainingText_->setText(QString::fromStdString(text));
    });
    Unlock();
  }
  return true;
}

// --- retrieval ---------------------------------------------------------------------------

std::optional<std::vector<QVFileManager::Job>> QVFileManager::PrepareJobs(bool automatic) {
  (void)automatic;
  std::vector<Job> jobs;
  const bool autoNaming = autoSaveBox_->isChecked() && !prefs_.saveScansFolder.empty();
  const auto& services = GetFileManagerServices();
  for (const int index : SelectedEntries()) {
    const CameraDirectoryEntry& e = directory_[static_cast<size_t>(index)];
    if (e.format == 255) continue;
    Job job;
    job.entry = e;
    bool illegal = false;
    job.name = imaging::CleanCameraName(EntryName(e), &illegal);
    if (illegal) platform::Messages().ShowMessage(kIllegalNameText);
    if (!autoNaming) {
      SaveRequest request{job.name, curveMode_.load() == kCurveModeDNG};
      std::optional<std::string> path;
      if (services.askSavePath) {
        path = services.askSavePath(request);
      } else {
        const QString filter = request.dng ? "DNG files (*.dng *)" : "TIFF files (*.tif *.tiff)";
        QFileDialog dialog(this, QString(), QString::fromStdString(job.name), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(request.dng ? "dng" : "tif");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
          path = dialog.selectedFiles().front().toStdString();
      }
      if (!path || path->empty()) return std::nullopt;
      const std::string ext = QString::fromStdString(fs::path(*path).extension().string()).toUpper().toStdString();
      if (ext != ".TIF" && ext != ".TIFF" && ext != ".DNG") return std::nullopt;
      job.path = *path;
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

void QVFileManager::StartRetrieveThread() {
  if (busy_.load()) return;
  // The options as they stand now are the request's.
  autoSave_ = autoSaveBox_->isChecked();
  openAfter_ = openAfterBox_->isChecked();
  autoRotate_ = autoRotateBox_->isChecked();
  FileManagerHost* host = FileManagerHostSeam().Get();
  havePanelCurve_ = host && host->PanelCurve(panelCurve_);
  auto jobs = PrepareJobs(false);
  if (!jobs) return;
  SetCancelFlag(false);
  retrievalRunning = true;
  StartJob([this, jobs = std::move(*jobs)] {
    RunRetrieval(jobs, false);
    retrievalRunning = false;
  });
}

void QVFileManager::RunRetrieval(const std::vector<Job>& jobs, bool automatic) {
  {
    std::lock_guard lk(filesMutex_);
    retrievedFiles_.clear();
  }
  for (size_t k = 0; k < jobs.size(); ++k) {
    // A cancel pressed between images ends the request too.
    if (IsCancelled()) break;
    if (!RetrieveOne(jobs[k], automatic, jobs.size() - k - 1)) break;
  }
  // The first selected row becomes the list's selection mark.
  Post([](QVFileManager& fm) {
    for (int r = 0; r < fm.list_->topLevelItemCount(); ++r) {
      QTreeWidgetItem* item = fm.list_->topLevelItem(r);
      if (item->isSelected()) {
        fm.list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        break;
      }
    }
  });
}

bool QVFileManager::RetrieveOne(const Job& job, bool automatic, size_t imagesAfter) {
  const CameraDirectoryEntry& e = job.entry;
  auto& messages = platform::Messages();
  auto& services = GetFileManagerServices();
  if (!gCamera) return false;

  DownloadPlan plan = gCamera->PlanDownload(e, automatic, *this);
  if (!plan.ok) {
    messages.ShowMessage(plan.problem);
    return true;  // this image is skipped
  }

  // Path.
  const bool dng = curveMode_.load() == kCurveModeDNG;
  const std::string ext = dng ? ".dng" : ".tif";
  std::string path;
  std::string folder;
  const bool autoNaming = autoSave_ && !prefs_.saveScansFolder.empty();
  if (autoNaming) {
    folder = prefs_.saveScansFolder;
    if (!FolderExists(folder)) {
      messages.ShowMessage(kMissingFolderText);
      return false;
    }
    // The cleaned name holds no separator and is no dot name, so the path
    // stays inside the folder.  The writer takes the next free "_n" name when
    // this one is taken when the file is finished.
    if (!imaging::IsLegalCameraName(job.name)) return true;
    path = (fs::path(folder) / (job.name + ext)).string();
  } else {
    path = job.path;
    folder = fs::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
  }

  // Header sector (read afresh; the listing's copy when that fails).
  uint8_t sector[512];
  if (gCamera->ReadSector(sector, static_cast<uint8_t>(e.headerSector)) != 0) std::memcpy(sector, e.sector, 512);
  std::string damaged;
  const std::optional<StoredHeader> stored = ReadStoredHeader(sector, damaged);
  if (!stored) {
    messages.ShowMessage("The image \"" + job.name + "\" cannot be retrieved: the " + damaged +
                         " in its header sector is damaged.");
    return true;
  }
  const int flags = stored->flags;

  // The image description.
  TIFFImageInfo info;
  info.width = plan.pixels;
  info.height = plan.lines;
  info.bitsPerSample = static_cast<int16_t>(plan.fileBitsPerSample);
  info.samplesPerPixel = static_cast<int16_t>(plan.samplesPerPixel);
  info.photometric = plan.samplesPerPixel == 3 ? tifftag::kPhotometricRGB : tifftag::kPhotometricBlackIsZero;
  std::string description;
  if (prefs_.fileDescriptionType == 1) {
    const int n = sector[kNotesLengthOffset];
    description.assign(reinterpret_cast<const char*>(sector + kNotesOffset),
                       static_cast<size_t>(std::min(n, 255)));
    description = FromCameraText(description.substr(0, description.find('\0')));
  } else if (prefs_.fileDescriptionType == 2) {
    description = job.name;
  }
  if (!description.empty()) info.description = description.c_str();
  info.xResolution = prefs_.resolution;
  info.yResolution = prefs_.resolution;
  info.resolutionUnit = prefs_.resolutionUnit;
  FileManagerHost* host = FileManagerHostSeam().Get();
  std::vector<uint8_t> profile = host ? host->IccProfile() : std::vector<uint8_t>{};
  if (!profile.empty()) {
    info.profile = profile.data();
    info.profileLength = static_cast<uint32_t>(profile.size());
  }
  static const int16_t kOrientations[] = {1, 3, 6, 8};
  info.orientation = autoRotate_ ? kOrientations[(flags >> 4) & 3] : 1;
  info.dng = dng;
  info.exif = true;
  info.make = "Quorvel";
  const std::string model = FromCameraText(gCamera->GetModelName());
  info.model = model.c_str();
  std::string version = prefs_.versionText;
  if (version.rfind("Version: ", 0) == 0) version = version.substr(9);
  const std::string software = "Pelorin Version " + version;
  info.software = software.c_str();
  char date[32] = {};
  if (e.timeStamp >= kCameraEpochOffset) {
    const time_t t = static_cast<time_t>(e.timeStamp - kCameraEpochOffset);
    struct tm local {};
    localtime_r(&t, &local);
    std::strftime(date, sizeof date, "%Y:%m:%d %H:%M:%S", &local);
    info.date = date;
  }
  info.makerNote = sector;
  info.makerNoteLength = 512;
  info.makerNoteSafety = 1;
  std::string notes;
  int notesLength = 0;
  gCamera->ExtractSectorNotes(e.headerSector, notes, notesLength, sector);
  notes = FromCameraText(notes);
  if (!notes.empty()) info.userComment = notes.c_str();
  std::string uniqueModel, serial;
  if (dng) {
    info.photometric = tifftag::kPhotometricLinearRaw;
    uniqueModel = "Quorvel " + model;
    info.uniqueCameraModel = uniqueModel.c_str();
    serial = std::to_string(gCamera->GetCameraNumber());
    info.cameraSerialNumber = serial.c_str();
    DngColorData colour;
    std::ifstream in(fs::path(prefs_.programFolder) / "DNGColor");
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      ParseDngColorText(text.str(), colour);
    }
    FillRetrievalTags(*stored, prefs_.baselineISO, &colour, info);
  } else {
    FillRetrievalTags(*stored, prefs_.baselineISO, nullptr, info);
  }

  // Size and space, before anything is written.
  std::vector<uint8_t> header;
  uint32_t stripBytes = 0;
  TIFFFileError headerError = TIFFFileError::None;
  if (!TIFFFile::BuildHeader(info, {}, header, stripBytes, headerError)) {
    messages.ShowMessage(TIFFFileErrorText(headerError));
    return true;
  }
  const uint64_t fileBytes = header.size() + plan.outputBytes;
  const auto freeBytes = services.freeSpace ? services.freeSpace(folder) : SystemFreeSpace(folder);
  if (freeBytes && *freeBytes < fileBytes) {
    messages.ShowMessage(kNoSpaceText);
    return true;
  }

  TIFFFileIO& io = services.fileIO ? *services.fileIO : TIFFFileIO::System();
  file_ = std::make_unique<TIFFFile>(path, io);
  file_->SetNoReplace(autoNaming);
  if (!file_->Open(info)) {
    const TIFFFileError err = file_->Error();
    file_.reset();
    messages.ShowMessage(err == TIFFFileError::CreateFailed ? kOpenFailedText : TIFFFileErrorText(err));
    return true;
  }
  if (!plan.warning.empty()) messages.ShowMessage(plan.warning);

  // The transfer; the controls are hidden again on every way out.
  struct HideControls {
    QVFileManager& fm;
    ~HideControls() { fm.ShowTransferControls(false); }
  } hide{*this};
  if (Lock(kTransferLockMs)) {
    char text[128];
    std::snprintf(text, sizeof text, "Retrieving \"%s\".", job.name.c_str());
    const std::string t = text;
    Post([t](QVFileManager& fm) {
      fm.transferText_->setText(QString::fromStdString(t));
      fm.progress_->setValue(1);
    });
    Unlock();
  }
  ShowTransferControls(true);
  if (IsCancelled()) {
    file_->Abort();
    file_.reset();
    return false;
  }
  chunksWritten_ = 0;
  const DownloadResult result = gCamera->DownloadStoredImage(plan, *this);
  if (result != DownloadResult::Complete || IsCancelled()) {
    const TIFFFileError err = file_->Error();
    file_->Abort();
    file_.reset();
    const FailedDownload failed = AfterFailedDownload(result, err, job.name, imagesAfter);
    if (!failed.message.empty()) messages.ShowMessage(failed.message);
    return failed.goOn;
  }
  const bool closed = file_->Close();
  const TIFFFileError err = file_->Error();
  path = file_->Path();
  file_.reset();
  if (!closed) {
    messages.ShowMessage(TIFFFileErrorText(err));
    return true;
  }
  {
    std::lock_guard lk(filesMutex_);
    retrievedFiles_.push_back(path);
  }
  if (openAfter_ && !prefs_.openWithApplication.empty()) {
    const std::string program = prefs_.openWithApplication;
    if (host) {
      host->OpenWith(program, path);
    } else {
      const QString p = QString::fromStdString(program), f = QString::fromStdString(fs::absolute(path).string());
      platform::PostToGui([p, f] { QProcess::startDetached(p, {f}); });
    }
  }
  return true;
}

void QVFileManager::CancelAutomaticRetrieval() {
  if (!gFileManager || !gFileManager->heldForAutomatic_) return;
  gFileManager->automaticCancelled_ = true;
  gFileManager->AbandonTransfer();
}

bool QVFileManager::RetrieveNewestAutomatically() {
  if (!gCamera) return false;
  QVFileManager* fm = nullptr;
  bool created = false;
  if (!platform::SendToGui([&] {
        fm = gFileManager;
        if (!fm) {
          fm = new QVFileManager();
          created = true;
        }
        if (fm->heldForAutomatic_) {
          fm = nullptr;  // a second retrieval after a scan never shares it
          return;
        }
        // Held from before it is shown until it has gone (or been handed
        // back): closing it meanwhile cancels the retrieval.
        fm->heldForAutomatic_ = true;
        fm->automaticCancelled_ = false;
        fm->ShowCameraName();
        fm->show();
      }) ||
      !fm)
    return false;
  // One job at a time: a listing of the window's own runs to its end first.
  while (fm->busy_.exchange(true)) platform::GetClock().SleepMs(10);
  std::vector<CameraDirectoryEntry> entries;
  int count = 0;
  if (gCamera->ReadDirectory(entries, count) != 0) entries.clear(), count = 0;
  std::optional<std::vector<Job>> jobs;
  platform::SendToGui([&] {
    fm->ApplyDirectory(std::move(entries), count);
    fm->repaint();
    fm->autoSave_ = fm->autoSaveBox_->isChecked();
    fm->openAfter_ = fm->openAfterBox_->isChecked();
    fm->autoRotate_ = fm->autoRotateBox_->isChecked();
    fm->havePanelCurve_ = false;
    jobs = fm->PrepareJobs(true);
    // A close or a quit while the directory was read has cancelled it.
    fm->SetCancelFlag(fm->automaticCancelled_);
  });
  size_t written = 0;
  if (jobs) {
    retrievalRunning = true;
    fm->RunRetrieval(*jobs, true);
    retrievalRunning = false;
    written = fm->RetrievedFiles().size();
  }
  fm->busy_.store(false);
  platform::SendToGui([&] {
    fm->heldForAutomatic_ = false;
    if (created) {
      // Made for the transfer only: it goes without the closing steps (the
      // scan, not the window, disabled the controls).
      delete fm;
    } else if (fm->closePending_) {
      fm->allowClose_ = true;
      fm->close();
    }
  });
  return written > 0;
}

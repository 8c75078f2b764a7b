/*
 * Runs the dialog that lists the camera's images and retrieves or deletes them. Widgets are
 * touched on the GUI thread, while camera exchanges run in jobs on worker_ or, for the retrieval
 * after a scan, on the calling thread; Post carries their results back to the window. The busy_
 * flag admits one job at a time and has to be claimed before the work and released after it. Rows
 * can be sorted freely because they carry their directory index. A stop request travels through
 * cancel_ or abandoned_, which IsCancelled combines, and closing has to wait for or postpone
 * itself behind a running job.
 */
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

#include <chrono>
#include <filesystem>

#include "camera/CameraText.h"
#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "platform/Thread.h"
#include "platform/qt/GuiDispatcher.h"
#include "platform/qt/IconCache.h"

namespace fs = std::filesystem;

// The window that the static functions act on. The constructor sets it; closing and destruction
// clear it only while it still names the window in question, so the late end of an old window does
// not drop a newer one.
QVFileManager* gFileManager = nullptr;
std::atomic<bool> QVFileManager::retrievalRunning{false};

namespace {

// How long the transfer display waits for the lock. When the time runs out, PostUnderLock posts
// nothing and that update of the controls is lost, but the transfer itself goes on.
constexpr int kTransferLockMs = 500;
constexpr int kDefaultLockMs = 100;
const char* const kCurveModeNames[] = {"none", "saved with scan", "from tone panel", "DNG"};

}  // namespace

// ---------------------------------------------------------------------------

platform::Seam<FileManagerHost>& FileManagerHostSeam() {
  static platform::Seam<FileManagerHost> seam;
  return seam;
}

// One set of hooks shared by all windows. An unset hook is passed over: without askSavePath the
// file dialog asks, and without storeSortState the sort order is not handed on at closing.
FileManagerServices& GetFileManagerServices() {
  static FileManagerServices services;
  return services;
}

// ---------------------------------------------------------------------------
// Window

QVFileManager::QVFileManager(QWidget* parent) : QDialog(parent) {
  SetDefaultTimeout(kDefaultLockMs);
  gFileManager = this;
  // An accepted close deletes the window, so it must live on the heap, and a caller must not rely
  // on its pointer after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(" Pelorin File Manager");
  // The preferences have to be in place before BuildWindow, which sets the check boxes from them.
  if (FileManagerHost* host = FileManagerHostSeam().Get()) prefs_ = host->Preferences();
  sortColumn_ = prefs_.sortOrder;
  sortAscending_ = prefs_.sortAscending;
  BuildWindow();
}

QVFileManager::~QVFileManager() {
  // The stop request comes before the join, so that a running transfer can end early. The join
  // must finish before the members go, because the job works through `this`.
  AbandonTransfer();
  worker_.Join();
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
  // Qt's own sorting stays off because SortList orders the rows through directory_; two sorters
  // would undo each other's order. The header therefore has its clicks switched on separately
  // below.
  list_->setSortingEnabled(false);
  const char* headers[] = {" ", "Name", "Size", "Time", "Date", "Notes"};
  const int pads[][2] = {{0, 0}, {13, 15}, {8, 8}, {9, 9}, {11, 11}, {6, 52}};
  QStringList labels;
  for (const char* h : headers) labels << h;
  list_->setHeaderLabels(labels);
  const QFontMetrics fm(list_->font());
  for (int c = 0; c < 6; ++c) {
    const QString padded = QString(pads[c][0], ' ') + headers[c] + QString(pads[c][1], ' ');
    // A column is as wide as its padded heading in the list's font plus 15 pixels: for Name that
    // is 13 spaces, the word and 15 spaces.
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

  // The signals are connected after the starting values are set, so that filling in the curve mode
  // above does not run OnCurveModeChanged on a half-built window.
  connect(retrieveButton_, &QPushButton::clicked, this, [this] { StartRetrieveThread(); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelTransfer(); });
  connect(closeButton_, &QPushButton::clicked, this, [this] { close(); });
  connect(notesButton_, &QPushButton::clicked, this, [this] { EditNotes(); });
  connect(exportButton_, &QPushButton::clicked, this, [this] { ExportNotes(); });
  // The clicked signal comes from the user and not from setChecked, so UpdateRadios can set the
  // buttons without writing bitDepth_ back.
  connect(radio8_, &QRadioButton::clicked, this, [this] { bitDepth_ = 8; });
  connect(radio16_, &QRadioButton::clicked, this, [this] { bitDepth_ = 16; });
  connect(curveCombo_, &QComboBox::currentIndexChanged, this, [this] { OnCurveModeChanged(); });
  // The allowed bit depth depends on the first selected image as well as on the curve mode, so a
  // new selection runs the same handler.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { OnCurveModeChanged(); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortList(c); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!retrievalRunning.load()) StartRetrieveThread();
  });
}

void QVFileManager::ShowCameraName() {
  cameraName_->setText(
      QString::fromStdString(FromCameraText(gCamera ? gCamera->GetModelName() : std::string("No Camera"))));
}

void QVFileManager::Post(std::function<void(QVFileManager&)> call) {
  platform::RunOnGui(this, [this, call = std::move(call)] { call(*this); });
}

bool QVFileManager::StartJob(std::function<void()> work, std::function<void(QVFileManager&)> then) {
  // The exchange tests and claims busy_ in one step, so two threads cannot both find it free. A
  // refused call leaves the claim with its present holder.
  if (busy_.exchange(true)) return false;
  const platform::WorkerStart started = worker_.Start([this, work = std::move(work), then = std::move(then)]() mutable {
    {
      // The user's command waits out another thread's exchange.
      CameraLockPatience patience;
      work();
    }
    // Released before `then` is posted, because that call may start the next job and StartJob
    // would refuse it while the flag is still set.
    busy_.store(false);
    if (then) Post(std::move(then));
  });
  if (started == platform::WorkerStart::kStarted) return true;
  // The claim has to be given back here, since no job will run to do it; otherwise later calls
  // would be refused and WaitUntilIdle would not end.
  busy_.store(false);  // nothing started
  if (started == platform::WorkerStart::kFailed) platform::Messages().ShowMessage(kOutOfMemoryText);
  return false;
}

void QVFileManager::FinishJob() {}

void QVFileManager::WaitUntilIdle() {
  // A job's handed-over call may start the next job (the notes are read,
  // edited, then written): idle is when a round of them started none.
  do {
    worker_.Join();
    // A retrieval after a scan runs on the scan worker, not on worker_.
    while (busy_.load()) {
      // Events are handled while waiting because the retrieval after a scan sends calls to the GUI
      // thread and waits for their results. A loop that only slept would leave both sides waiting.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QCoreApplication::processEvents();
  } while (worker_.HasThread() || busy_.load());
}

// --- directory ------------------------------------------------------------------

void QVFileManager::Refresh() {
  // Qt stacks override cursors, so this one needs exactly one restore: in the posted call once the
  // listing is shown, or at the end when no job was started.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  directory_.Clear();
  FillList();
  const bool started = StartJob([this] {
    // The capture's initialiser runs on the worker, so the camera is read there before anything is
    // posted. The GUI thread receives the finished listing and only fills the widgets.
    Post([listing = ReadCameraListing()](QVFileManager& fm) mutable {
      fm.ApplyDirectory(std::move(listing));
      QApplication::restoreOverrideCursor();
    });
  });
  if (!started) QApplication::restoreOverrideCursor();
}

void QVFileManager::ApplyDirectory(CameraListing listing) {
  directory_.Apply(std::move(listing));
  countText_->setText(QString::fromStdString(directory_.CountText()));
  FillList();
  if (directory_.Count() > 0) SelectNewest();
  // A refresh sorts again by the current column and direction.
  const int column = sortColumn_;
  const bool ascending = sortAscending_;
  // With no current column, SortList treats the saved one as new and sorts it ascending. If the
  // saved direction was descending, the second call meets the same column and flips it: Size
  // descending is sorted up, then down.
  sortColumn_ = -1;
  SortList(column);
  if (sortAscending_ != ascending) SortList(column);
}

void QVFileManager::FillList() {
  list_->clear();
  const FileManagerRows rows = directory_.Rows(gCamera && gCamera->TransportKind() == kTransportUsb);
  for (size_t i = 0; i < rows.rows.size(); ++i) {
    const FileManagerRow& row = rows.rows[i];
    auto* item = new QTreeWidgetItem;
    // The directory index travels with the row. After a sort, row numbers no longer match
    // directory_, so code that goes from a row to its entry must read this value.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    int c = 1;
    for (const std::string* text : {&row.name, &row.size, &row.time, &row.date, &row.notes})
      item->setText(c++, QString::fromStdString(*text));
    for (c = 2; c <= 4; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    list_->addTopLevelItem(item);
  }
  freeText_->setText(QString::fromStdString(rows.freeText));
  largestText_->setText(QString::fromStdString(rows.largestText));
}

void QVFileManager::SelectNewest() {
  const int best = directory_.Newest();
  if (best < 0) return;
  list_->clearSelection();
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    if (item->data(0, Qt::UserRole).toInt() == best) {
      item->setSelected(true);
      // NoUpdate moves the current row without touching the selection made on the line before.
      list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
  }
}

// Gives directory indices in the order shown, not in ascending order: if entry 3 stands above
// entry 1 and both are selected, the result is 3, 1.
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

// The cursor is a row number, one past the last hit, so a sort between two calls can skip or
// repeat images. After the last hit it returns -1 and starts over from the top.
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
  // A repeated column reverses the direction and a new one starts ascending. Since column 4 was
  // turned into 3 above, clicking Time and then Date counts as a repeat.
  sortAscending_ = column != sortColumn_ ? true : !sortAscending_;
  sortColumn_ = column;
  // The selection and the current row survive the sort.
  QTreeWidgetItem* current = list_->currentItem();
  // `items` is addressed by directory index, so the rows must come from the present directory_
  // contents; an index beyond its size would write outside the vector.
  std::vector<QTreeWidgetItem*> items(directory_.Entries().size()), selected;
  std::vector<int> order;
  for (int r = 0; r < list_->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = list_->topLevelItem(r);
    order.push_back(item->data(0, Qt::UserRole).toInt());
    items[static_cast<size_t>(order.back())] = item;
    if (item->isSelected()) selected.push_back(item);
  }
  // Taking rows out and selecting them again would otherwise report selection changes and run
  // OnCurveModeChanged on a partly filled list. The rows are taken, not cleared, because
  // takeTopLevelItem leaves them alive to be added again in the new order.
  const QSignalBlocker block(list_);
  while (list_->topLevelItemCount() > 0) list_->takeTopLevelItem(0);
  directory_.Sort(order, column, sortAscending_);
  for (const int i : order) list_->addTopLevelItem(items[static_cast<size_t>(i)]);
  // An item's selection is held by the tree it is in, so the current row and the selection can be
  // restored only after the items are back.
  if (current) list_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  for (auto* item : selected) item->setSelected(true);
}

void QVFileManager::UpdateRadios() {
  radio8_->setChecked(bitDepth_.load() != 16);
  radio16_->setChecked(bitDepth_.load() == 16);
}

void QVFileManager::OnCurveModeChanged() {
  curveMode_ = curveCombo_->currentIndex();
  const int first = GetFirstSelected();
  const CameraDirectoryEntry* image = directory_.Entry(first);
  std::optional<PanelCurve> panel;
  // The panel is asked only in this mode. Without a host, or when the host has no curve to give,
  // `panel` stays empty and ChooseBitDepth decides without one.
  if (curveMode_.load() == kCurveModeFromTonePanel) {
    PanelCurve p;
    FileManagerHost* host = FileManagerHostSeam().Get();
    if (host && host->PanelCurve(p)) panel = p;
  }
  const BitDepthChoice choice = ChooseBitDepth(curveMode_.load(), bitDepth_.load(), image, panel);
  bitDepth_ = choice.bits;
  radio8_->setEnabled(choice.changeable);
  radio16_->setEnabled(choice.changeable);
  UpdateRadios();
}

// --- deletion --------------------------------------------------------------------

void QVFileManager::DeleteSelected() {
  // Tested before the question, so that the user is not asked to confirm a deletion that could not
  // start. StartJob still makes the binding claim afterwards.
  if (busy_.load()) return;
  const std::vector<uint16_t> sectors = ConfirmDeletion(directory_, SelectedEntries());
  if (sectors.empty()) return;  // nothing chosen, not agreed, or only a free slot
  StartJob([this, sectors] {
    // When the deletion reports failure, the list stays as it was. After a success the directory
    // is read again within the same job, so no other job of this window comes between the two.
    if (!DeleteOnCamera(sectors)) return;
    Post([listing = ReadCameraListing()](QVFileManager& fm) mutable {
      fm.ApplyDirectory(std::move(listing));
      fm.update();
    });
  });
}

// --- transfer controls and cancel ------------------------------------------------------

bool QVFileManager::PostUnderLock(int timeoutMs, std::function<void(QVFileManager&)> call) {
  // False means that the call was not posted. The lock is taken and released on the calling
  // thread, around the handing over.
  if (!Lock(timeoutMs)) return false;
  Post(std::move(call));
  Unlock();
  return true;
}

void QVFileManager::ShowTransferControls(bool on) {
  PostUnderLock(kTransferLockMs, [on](QVFileManager& fm) {
    fm.progress_->setVisible(on);
    fm.cancelButton_->setVisible(on);
    fm.transferText_->setVisible(on);
    fm.remainingText_->setVisible(on);
    fm.closeButton_->setVisible(!on);
    fm.retrieveButton_->setVisible(!on);
    fm.deleteButton_->setVisible(!on);
    fm.notesButton_->setVisible(!on);
  });
}

void QVFileManager::SetCancelFlag(bool on) {
  if (!Lock(-1)) return;
  cancel_ = on;
  Unlock();
}

void QVFileManager::CancelTransfer() { SetCancelFlag(true); }

// Takes no lock, unlike SetCancelFlag, so closing and destruction can ask for a stop whatever
// another thread holds.
void QVFileManager::AbandonTransfer() { abandoned_.store(true); }

bool QVFileManager::IsCancelled() {
  // Tested before the lock, so an abandoned transfer ends even when the lock cannot be had. For an
  // ordinary cancel, a failed lock counts as not cancelled, and the answer comes with a later
  // call.
  if (abandoned_.load()) return true;
  if (!Lock(-1)) return false;
  const bool c = cancel_;
  Unlock();
  return c;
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
    if (worker_.HasThread()) {
      worker_.Join();
    } else {
      closePending_ = true;  // the retrieval after a scan closes it at its end
      event->ignore();
      return;
    }
  }
  worker_.Join();
  const auto& services = GetFileManagerServices();
  // Cleared already here because the accepted close deletes the window later; a window made in
  // between can then take the pointer over.
  if (gFileManager == this) gFileManager = nullptr;
  if (services.storeSortState) services.storeSortState(sortColumn_, sortAscending_);
  if (FileManagerHost* host = FileManagerHostSeam().Get()) host->Closed();
  event->accept();
}

// Escape reaches a dialog as reject, which by default just hides it. Going through close() makes
// it pass the checks in closeEvent, so a running transfer is stopped first.
void QVFileManager::reject() { close(); }

// --- the retrieval's owner ----------------------------------------------------------

std::optional<std::string> QVFileManager::AskSavePath(const SaveRequest& request) {
  // An installed hook answers in place of the dialog, and its empty result stands too. An empty
  // result means that no path was chosen.
  if (const auto& ask = GetFileManagerServices().askSavePath) return ask(request);
  const QString filter = request.dng ? "DNG files (*.dng *)" : "TIFF files (*.tif *.tiff)";
  QFileDialog dialog(this, QString(), QString::fromStdString(request.suggestedName), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(request.dng ? "dng" : "tif");
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    return dialog.selectedFiles().front().toStdString();
  return std::nullopt;
}

void QVFileManager::ShowTransferStart(uint16_t chunkCount) {
  // One step more than there are chunks, because ShowTransferText already moves the bar to 1: 10
  // chunks give a range of 0 to 11. The sum is an int, so even 65535 chunks do not wrap to 0.
  PostUnderLock(kTransferLockMs, [chunkCount](QVFileManager& fm) { fm.progress_->setRange(0, chunkCount + 1); });
}

void QVFileManager::ShowTransferText(const std::string& text) {
  PostUnderLock(kTransferLockMs, [text](QVFileManager& fm) {
    fm.transferText_->setText(QString::fromStdString(text));
    fm.progress_->setValue(1);
  });
}

// Passes on whether the update could be posted, where the other transfer display calls drop that
// result.
bool QVFileManager::ShowChunkProgress(int position, const std::string& remaining) {
  return PostUnderLock(-1, [position, remaining](QVFileManager& fm) {
    fm.progress_->setValue(position);
    fm.remainingText_->setText(QString::fromStdString(remaining));
  });
}

void QVFileManager::ShowMessage(const std::string& text) { platform::Messages().ShowMessage(text); }

std::vector<uint8_t> QVFileManager::ColourProfile() {
  FileManagerHost* host = FileManagerHostSeam().Get();
  return host ? host->IccProfile() : std::vector<uint8_t>{};
}

void QVFileManager::OpenAfterTransfer(const std::string& program, const std::string& path) {
  if (FileManagerHost* host = FileManagerHostSeam().Get()) {
    host->OpenWith(program, path);
    return;
  }
  // The absolute path keeps the started program independent of the current directory, and as a
  // single list element it is not split at spaces.
  const QString p = QString::fromStdString(program), f = QString::fromStdString(fs::absolute(path).string());
  platform::PostToGui([p, f] { QProcess::startDetached(p, {f}); });
}

// --- retrieval ---------------------------------------------------------------------------

RetrievalSettings QVFileManager::RequestSettings(bool automatic) const {
  // Reads the check boxes, so it must run on the GUI thread; the automatic retrieval calls it
  // inside SendToGui for that reason.
  const FileManagerBoxes boxes{autoSaveBox_->isChecked(), openAfterBox_->isChecked(), autoRotateBox_->isChecked()};
  // The leading :: is needed: inside the class the plain name finds this method and hides the free
  // function.
  return ::RequestSettings(prefs_, boxes, automatic, [](PanelCurve& panel) {
    FileManagerHost* host = FileManagerHostSeam().Get();
    return host && host->PanelCurve(panel);
  });
}

std::vector<CameraDirectoryEntry> QVFileManager::SelectedDirectoryEntries() const {
  // The entries are copied, so a prepared job does not depend on directory_, which a later refresh
  // replaces.
  std::vector<CameraDirectoryEntry> entries;
  for (const int index : SelectedEntries()) entries.push_back(*directory_.Entry(index));
  return entries;
}

void QVFileManager::MarkFirstSelected() {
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

void QVFileManager::StartRetrieveThread() {
  if (busy_.load()) return;
  // The options as they stand now are the request's.
  RetrievalSettings settings = RequestSettings(false);
  auto jobs = retrieval_.PrepareJobs(SelectedDirectoryEntries(), settings);
  if (!jobs) return;
  // Clears a cancel left over from an earlier transfer, which would otherwise stop this one as
  // well.
  SetCancelFlag(false);
  // Set before the job starts, because a short job may end and clear it before StartJob returns;
  // setting it afterwards could leave it true for good.
  retrievalRunning = true;
  if (!StartJob([this, jobs = std::move(*jobs), settings = std::move(settings)] {
        retrieval_.RunRetrieval(jobs, settings, false);
        MarkFirstSelected();
        retrievalRunning = false;
      }))
    retrievalRunning = false;
}

void QVFileManager::CancelAutomaticRetrieval() {
  if (!gFileManager || !gFileManager->heldForAutomatic_) return;
  gFileManager->automaticCancelled_ = true;
  gFileManager->AbandonTransfer();
}

void QVFileManager::StopForExit() {
  if (!gFileManager) return;
  gFileManager->AbandonTransfer();
  // Waits for worker_ alone. A retrieval that runs on the scan's thread gets the stop request but
  // is not waited for here.
  gFileManager->worker_.Join();
}

// Runs on the scan's thread and enters the GUI thread three times: to hold a window, to fill it
// and prepare the jobs, and to release it. SendToGui must finish before it returns, since the
// calls fill local variables by reference. True means that at least one file was written.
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
  // With busy_ claimed by the loop above, the window's own commands are refused until the flag is
  // released below, so the listing and the transfer run undisturbed.
  CameraListing listing = ReadCameraListing();
  std::optional<std::vector<RetrievalJob>> jobs;
  RetrievalSettings settings;
  platform::SendToGui([&] {
    fm->ApplyDirectory(std::move(listing));
    fm->repaint();
    settings = fm->RequestSettings(true);
    jobs = fm->retrieval_.PrepareJobs(fm->directory_.AutomaticSelection(), settings);
    // A close or a quit while the directory was read has cancelled it.
    fm->SetCancelFlag(fm->automaticCancelled_);
  });
  size_t written = 0;
  if (jobs) {
    retrievalRunning = true;
    fm->retrieval_.RunRetrieval(*jobs, settings, true);
    fm->MarkFirstSelected();
    retrievalRunning = false;
    // Read only after a run of its own, so files from an earlier retrieval in the same window are
    // not counted, and before the window may be deleted.
    written = fm->RetrievedFiles().size();
  }
  fm->busy_.store(false);
  platform::SendToGui([&] {
    // Must be cleared before close(), or closeEvent would find the window still held, ignore the
    // close and leave it open.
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

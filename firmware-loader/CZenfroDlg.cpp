/*
 * Lets the user pick a firmware version and send it to the camera, keeping device work off the GUI
 * thread. The constructor builds the widgets and then starts a worker that opens the channel,
 * creates the updater and reads the version. Its answer comes back through receiver_ to
 * OnVersionRead, which joins the worker and enables UPDATE; an update takes the same path and ends
 * in OnUpdateDone. busy_ decides which controls work and whether the dialog may close. The updater
 * made by the first worker is used again by the update.
 */
#include "firmware-loader/CZenfroDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "firmware-loader/CAboutDlg.h"
#include "firmware-loader/FirmwareResources.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"

namespace zenfro {

namespace {
constexpr const char* kIntroText =
    "Select the firmware version, then press UPDATE. The progress bar will show the status of the update. "
    "When the update is finished a seperate dialog will appear showing that the update is complete.";
constexpr const char* kNoteText = "NOTE!! you may need to reinstall the Quorvel system after a firmware update.";

// IdName(1001) gives "id1001".
QString IdName(int id) { return QStringLiteral("id%1").arg(id); }
}  // namespace

CZenfroDlg::CZenfroDlg(QWidget* parent) : QDialog(parent) {
  InitZenfroResources();
  setWindowTitle(QStringLiteral("Zenfro"));
  setWindowIcon(QIcon(QStringLiteral(":/zenfro/zenfro.png")));

  auto* intro = new QLabel(QString::fromUtf8(kIntroText), this);
  intro->setWordWrap(true);
  auto* note = new QLabel(QString::fromUtf8(kNoteText), this);
  note->setWordWrap(true);

  version_ = new QLabel(this);
  version_->setObjectName(IdName(IDC_CURRENT_VERSION));
  version_->setMinimumWidth(80);
  version_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  combo_ = new QComboBox(this);
  combo_->setObjectName(IdName(IDC_VERSION_COMBO));
  combo_->setEditable(true);
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMinimumWidth(110);
  for (const auto& v : kFirmwareVersions) combo_->addItem(QString::fromUtf8(v.text));
  // Sorting comes before the selection, so kInitialVersionEntry counts in the sorted list and not
  // in kFirmwareVersions.
  combo_->model()->sort(0);
  combo_->setCurrentIndex(kInitialVersionEntry);

  updateButton_ = new QPushButton(QStringLiteral("UPDATE"), this);
  updateButton_->setObjectName(IdName(IDC_UPDATE));
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press this
  // one.
  updateButton_->setAutoDefault(false);

  progress_ = new QProgressBar(this);
  progress_->setObjectName(IdName(IDC_PROGRESS));
  progress_->setTextVisible(false);
  // A range of 0 to 0 would make Qt show a moving busy bar.
  progress_->setRange(0, 1);
  progress_->setValue(0);
  QSizePolicy keep = progress_->sizePolicy();
  // The hidden bar keeps its space, so the layout does not jump when it appears.
  keep.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(keep);
  progress_->hide();

  status_ = new QLabel(this);
  status_->setObjectName(IdName(IDC_STATUS));

  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancelButton_->setObjectName(QStringLiteral("id2"));
  cancelButton_->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Current Version"), this), 0, 0);
  grid->addWidget(version_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Select Version"), this), 1, 0);
  grid->addWidget(combo_, 1, 1);
  grid->addWidget(updateButton_, 1, 2);
  grid->setColumnStretch(3, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancelButton_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(note);
  layout->addSpacing(6);
  layout->addLayout(grid);
  layout->addSpacing(6);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  connect(updateButton_, &QPushButton::clicked, this, &CZenfroDlg::OnBnClickedUpdate);
  connect(cancelButton_, &QPushButton::clicked, this, &CZenfroDlg::reject);

  // Open the channel and read the version off the GUI thread.
  StartWorker(Busy::Reading, [this] {
    auto comm = std::make_unique<QV_USB_Comm>();
    FirmwareUpdater::Observer observer;
    observer.stage = [this](FirmwareUpdater::Stage, const std::string& text) {
      // The text is captured by value, as the reference may be gone when the GUI thread runs the
      // call.
      platform::PostToGui(receiver_, [this, text] { status_->setText(QString::fromStdString(text)); });
    };
    observer.progress = [this](size_t remaining, size_t size) {
      platform::PostToGui(receiver_, [this, remaining, size] {
        // Negated values make the bar grow as the remainder shrinks: with size 1000 and 750
        // remaining, the range is -1000 to 0 and the value -750, a quarter full.
        progress_->setRange(-static_cast<int>(size), 0);
        progress_->setValue(-static_cast<int>(remaining));
        progress_->show();
      });
    };
    // Read before comm is moved from below.
    const bool failed = comm->FailedToInitialize();
    {
      std::lock_guard lk(updaterMutex_);
      comm_ = std::move(comm);
      updater_ = std::make_unique<FirmwareUpdater>(*comm_, std::move(observer));
      // The destructor may have run its locked part before updater_ existed. It then left only
      // stopping_ behind, and the new updater is stopped here instead.
      if (stopping_) updater_->Stop();
    }
    // Runs without the lock, since the destructor needs that lock to call Stop during a long
    // query.
    const std::string version = updater_->ReadFirmwareVersion();
    platform::PostToGui(receiver_, [this, version, failed] { OnVersionRead(version, failed); });
  });
}

CZenfroDlg::~CZenfroDlg() {
  receiver_.Close();  // what the worker still hands over is dropped, also in the join
  {
    // Stop has to come before the join, so that the destructor does not wait for a full camera
    // operation.
    std::lock_guard lk(updaterMutex_);
    stopping_ = true;
    if (updater_) updater_->Stop();
  }
  JoinWorker();
  // The updater was built on *comm_, so it goes first.
  updater_.reset();
  comm_.reset();  // releases the device
}

void CZenfroDlg::StartWorker(Busy kind, std::function<void()> body) {
  SetBusy(kind);
  // The worker of before has ended (its answer joined it).
  if (worker_.Start(std::move(body)) != platform::WorkerStart::kFailed) return;
  SetBusy(Busy::None);
  platform::Messages().ShowMessage(platform::kOutOfMemoryText);
}

void CZenfroDlg::JoinWorker() { worker_.Join(); }

// While the version is read only UPDATE is disabled; during an update the combo and Cancel are
// disabled too.
void CZenfroDlg::SetBusy(Busy kind) {
  busy_ = kind;
  const bool loading = kind == Busy::Loading;
  updateButton_->setEnabled(kind == Busy::None);
  combo_->setEnabled(!loading);
  cancelButton_->setEnabled(!loading);
}

void CZenfroDlg::OnVersionRead(const std::string& version, bool failedToInit) {
  // The worker posts this call as its last step, so the join is short, and it frees worker_ for
  // the next start.
  JoinWorker();
  versionText_ = version;
  version_->setText(QString::fromStdString(version).trimmed());
  SetBusy(Busy::None);
  if (failedToInit) platform::Messages().ShowMessage("FAILED to initialize");
  emit VersionRead();
}

void CZenfroDlg::OnBnClickedUpdate() {
  // The slot is public and can be called while the button is disabled, so the state is tested
  // again.
  if (busy_ != Busy::None || !updater_) return;
  if (versionText_ == kNoVersion) return;
  // The combo is editable: typed text counts only when it names an entry.
  const QString chosen = combo_->currentText().trimmed();
  const FirmwareVersionEntry* entry = nullptr;
  for (const auto& v : kFirmwareVersions) {
    // Matched by text, because the sorted combo's index does not correspond to the table's.
    if (chosen.compare(QString::fromUtf8(v.text), Qt::CaseInsensitive) == 0) entry = &v;
  }
  if (!entry) {
    platform::Messages().ShowMessage("Select the firmware version from the list, then press UPDATE.");
    return;
  }
  // Both images are loaded before the worker starts, so a missing one ends the attempt with
  // nothing sent.
  const auto dsp = LoadFirmwareImage(entry->dspName);
  if (!dsp) {
    platform::Messages().ShowMessage("DSP code failed to load correctly");
    return;
  }
  const auto cpu = LoadFirmwareImage(entry->cpuName);
  if (!cpu) {
    platform::Messages().ShowMessage("CPU code failed to load correctly");
    return;
  }
  // The closure holds its own copies of the images, since the locals end with this method while
  // the worker still runs.
  StartWorker(Busy::Loading, [this, dspImage = *dsp, cpuImage = *cpu] {
    const UpdateOutcome outcome = updater_->RunUpdate(dspImage, cpuImage);
    platform::PostToGui(receiver_, [this, outcome] { OnUpdateDone(outcome); });
  });
}

void CZenfroDlg::OnUpdateDone(const UpdateOutcome& outcome) {
  JoinWorker();
  // Must precede reject(), which does nothing while busy_ is Loading.
  SetBusy(Busy::None);
  platform::Messages().ShowMessage(outcome.message);
  emit UpdateFinished(outcome.ok);
  if (outcome.ok) reject();  // closes the dialog as Cancel does
}

void CZenfroDlg::closeEvent(QCloseEvent* event) {
  if (IsLoading()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CZenfroDlg::reject() {
  if (IsLoading()) return;
  QDialog::reject();
}

void CZenfroDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The window menu of the dialog: the About entry below a separator.
  QMenu menu(this);
  menu.addSeparator();
  menu.addAction(QStringLiteral("&About Zenfro..."), this, &CZenfroDlg::OnAbout);
  menu.exec(event->globalPos());
}

void CZenfroDlg::OnAbout() {
  // exec() blocks until the box is closed, so it can live on the stack.
  CAboutDlg about(this);
  about.exec();
}

}  // namespace zenfro

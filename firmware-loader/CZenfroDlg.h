#pragma once
// The firmware loader's main dialog.  Camera work (opening the channel, the
// version query, the update) runs on one worker thread at a time; the worker
// reports through queued calls, so no widget is touched off the GUI thread.
// While an update runs the dialog cannot be closed; the device is released
// when the dialog goes away.

#include <QDialog>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "firmware-loader/FirmwareUpdater.h"
#include "firmware-loader/QV_USB_Comm.h"
#include "platform/GuiOwnedWorker.h"
#include "platform/GuiThread.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zenfro {

class CZenfroDlg : public QDialog {
  Q_OBJECT

 public:
  // Control identifiers of the dialog, used as object names ("id1000", ...).
  enum ControlId {
    IDC_VERSION_COMBO = 1000,
    IDC_UPDATE = 1001,
    IDC_PROGRESS = 1002,
    IDC_CURRENT_VERSION = 1003,
    IDC_STATUS = 1004,
  };

  explicit CZenfroDlg(QWidget* parent = nullptr);
  ~CZenfroDlg() override;

  // The version text shown (empty while it is being read).
  std::string VersionText() const { return versionText_; }
  bool IsBusy() const { return busy_ != Busy::None; }
  bool IsLoading() const { return busy_ == Busy::Loading; }

  QComboBox* VersionCombo() const { return combo_; }
  QPushButton* UpdateButton() const { return updateButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QProgressBar* ProgressBar() const { return progress_; }
  QLabel* StatusLabel() const { return status_; }
  QLabel* VersionLabel() const { return version_; }

 public slots:
  void OnBnClickedUpdate();
  void OnAbout();
  // Cancel, Escape and the window's close: refused while an update runs.
  void reject() override;

 signals:
  // Emitted when the start-up version query has ended.
  void VersionRead();
  // Emitted when an update has ended (after its message was shown).
  void UpdateFinished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  enum class Busy { None, Reading, Loading };
  void StartWorker(Busy kind, std::function<void()> body);
  void JoinWorker();
  void SetBusy(Busy kind);
  void OnVersionRead(const std::string& version, bool failedToInit);
  void OnUpdateDone(const UpdateOutcome& outcome);

  QComboBox* combo_ = nullptr;
  QPushButton* updateButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* version_ = nullptr;

  std::string versionText_;
  Busy busy_ = Busy::None;

  // Used only by the worker thread while it runs.
  std::unique_ptr<QV_USB_Comm> comm_;
  std::unique_ptr<FirmwareUpdater> updater_;
  std::mutex updaterMutex_;  // guards updater_ and stopping_ between the threads
  bool stopping_ = false;
  platform::GuiOwnedWorker worker_{"zenfro-worker"};
  platform::GuiReceiver receiver_;  // of the worker's calls to the dialog
};

}  // namespace zenfro

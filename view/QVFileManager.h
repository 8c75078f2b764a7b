#pragma once
// QVFileManager: the window that lists the images stored on the camera's
// disk, sorts and deletes them, and retrieves them as TIFF or DNG files.  At
// most one exists; gFileManager points to it while it does.
//
// The retrieval itself (the paths, the header sector, the tags, the free
// space, the file and the download into it) is view/core's Retrieval, which
// the window holds for its lifetime and drives through RetrievalOwner: the
// window gathers the request's settings and the selected rows, answers the
// Save dialog, the Apply Curve choice and the cancel, and shows what the
// retrieval reports (transfer controls, progress, texts, messages) and opens
// a finished file with the user's program.  What the list shows, the order
// of a sort, the deletion's questions and commands, a request's settings
// and the notes' sectors and report are view/core's FileManagerList and
// FileManagerNotes; the window shows them and keeps the sort's state.
//
// Threads.  The window lives on the GUI thread and never talks to the camera
// there: reading the directory, deleting and retrieving run on a worker
// thread of the window (one job at a time), or, for the retrieval after a
// scan, on the scan worker (RetrieveNewestAutomatically); the download's
// writer thread calls the retrieval's WriteChunk, and with it
// ShowChunkProgress, while the job waits for the download.  Workers never
// touch a widget: progress, texts and the list's selection mark travel to
// the GUI thread as values (platform::PostToGui).  The Save dialogs of a
// manual retrieval are asked on the GUI thread before its worker starts.
// The cancel flag, the progress and the transfer texts are shared under the
// window's lock (MThreadSafe).  Closing the window during a transfer
// cancels it, also when the lock cannot be had (an atomic flag beside it);
// the window goes away only after the transfer has ended.
//
// What the window needs from the application (preferences, the tone panel's
// curve, the colour profile, the user's application, its closing) comes
// through the FileManagerHost seam, installed at start-up (app/seams/Seams.cpp);
// the Save dialogs and the notes window can be replaced by tests through
// FileManagerServices, the retrieval's file system and free-space query
// through RetrievalServices (view/core/Retrieval.h).  Every default works
// without either.

#include <QDialog>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "camera/DownloadSink.h"
#include "camera/EventLock.h"
#include "camera/QVCamera.h"
#include "platform/GuiOwnedWorker.h"
#include "platform/Seam.h"
#include "view/QVNotesWindow.h"
#include "view/core/FileManagerList.h"
#include "view/core/FileManagerNotes.h"
#include "view/core/Retrieval.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QVFileManager;
class QVNotesWindow;

// The file manager's upward seam: what it asks of the application.
class FileManagerHost {
 public:
  virtual ~FileManagerHost() = default;
  // The preferences' values, taken when the window is created (GUI thread).
  virtual FileManagerPreferences Preferences() = 0;
  // The tone panel's curve for "from tone panel"; false when none (GUI thread).
  virtual bool PanelCurve(::PanelCurve& out) = 0;
  // The colour profile to embed; empty when none (retrieval worker).
  virtual std::vector<uint8_t> IccProfile() = 0;
  // Opens `file` with `program` (one argument, no shell); false when it could
  // not be started (retrieval worker).
  virtual bool OpenWith(const std::string& program, const std::string& file) = 0;
  // The window closed: the controls come back (GUI thread).
  virtual void Closed() = 0;
};
platform::Seam<FileManagerHost>& FileManagerHostSeam();

// What tests replace (the Save dialogs, the notes window's modal run).
struct FileManagerServices {
  // The sort state when the window closes (preferences FileManagerSortOrder
  // and FileManagerSortDirection).
  std::function<void(int column, bool ascending)> storeSortState;
  // The answer of a retrieval's Save dialog, asked on the GUI thread; the
  // chosen path, or nullopt when cancelled.
  std::function<std::optional<std::string>(const SaveRequest&)> askSavePath;
  // The Save dialog of "Export Notes", asked on the GUI thread; the chosen
  // path, or nullopt when cancelled.
  std::function<std::optional<std::string>()> askNotesReportPath;
  // Runs the notes window modally; its result (QDialog::Accepted or
  // Rejected).  Empty: exec().
  std::function<int(QVNotesWindow&)> runNotesWindow;
};
FileManagerServices& GetFileManagerServices();

class QVFileManager : public QDialog, public MThreadSafe, public RetrievalOwner, public NotesOwner {
  Q_OBJECT

 public:
  explicit QVFileManager(QWidget* parent = nullptr);
  ~QVFileManager() override;

  // --- GUI thread ---
  void ShowCameraName();
  // Reads the directory on the window's worker and fills the list.
  void Refresh();
  void FillList();
  int GetFirstSelected();
  int GetNextSelected();
  void DeleteSelected();
  void SortList(int column);
  void OnCurveModeChanged();
  // Starts a manual retrieval of the selected rows (the Save dialogs first).
  void StartRetrieveThread();
  // The transfer controls (progress, Cancel, texts) shown or hidden; Close,
  // Retrieve, Delete and notes the opposite.  Any thread; under the lock
  // (500 ms), nothing happens when it is not had.
  void ShowTransferControls(bool on) override;
  // The Cancel button.
  void CancelTransfer();
  // The notes button: the first selected image's notes in the notes window;
  // on OK they are written to its header sector.  The sector is read and
  // written on the window's worker; an unreadable one is reported and never
  // written.
  void EditNotes();
  // "Export Notes": the Save dialog, then the notes of the selected images,
  // last selected first, read on the window's worker and written as one text
  // report (UTF-8) that replaces the chosen file only when it is complete.
  void ExportNotes();
  // The notes window's OK (GUI thread).
  void ReceiveNotesText(const std::string& notes) override;

  // True while a job (directory, deletion or retrieval) runs.
  bool IsBusy() const { return busy_.load(); }
  // Runs handed-over calls until no job runs (GUI thread; tests and close).
  void WaitUntilIdle();

  // --- any thread ---
  // The cancel flag under the lock (its default time-out; false when it is
  // not had), and true for good once the transfer was abandoned.
  bool IsCancelled() override;
  int GetCurveMode() const override { return curveMode_.load(); }
  int16_t GetBitDepth() const override { return static_cast<int16_t>(bitDepth_.load()); }

  // The retrieval after a scan, from the scan worker: uses the open window or
  // makes one for the time of the transfer, lists the directory, selects the
  // newest image and retrieves it.  False when nothing could be retrieved.
  static bool RetrieveNewestAutomatically();
  // Quitting: a retrieval after a scan that is running is cancelled (GUI
  // thread); it ends before its next chunk and leaves no partial file.
  static void CancelAutomaticRetrieval();
  // The program's end (GUI thread, before the seams go): the open window's
  // transfer is cancelled and its worker joined; the window itself goes
  // with the other windows.
  static void StopForExit();

  // --- for tests and the notes window ---
  const std::vector<CameraDirectoryEntry>& Directory() const { return directory_.Entries(); }
  QTreeWidget* List() const { return list_; }
  QComboBox* CurveCombo() const { return curveCombo_; }
  QPushButton* RetrieveButton() const { return retrieveButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  QPushButton* CloseButton() const { return closeButton_; }
  QPushButton* DeleteButton() const { return deleteButton_; }
  QPushButton* NotesButton() const { return notesButton_; }
  QPushButton* ExportButton() const { return exportButton_; }
  QRadioButton* Radio8() const { return radio8_; }
  QRadioButton* Radio16() const { return radio16_; }
  QCheckBox* AutoSaveBox() const { return autoSaveBox_; }
  QCheckBox* OpenAfterBox() const { return openAfterBox_; }
  QCheckBox* AutoRotateBox() const { return autoRotateBox_; }
  QLabel* TransferText() const { return transferText_; }
  QLabel* RemainingText() const { return remainingText_; }
  QLabel* CountText() const { return countText_; }
  QProgressBar* Progress() const { return progress_; }
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }
  void SetSaveFolder(const std::string& folder) { prefs_.saveScansFolder = folder; }
  void SetOpenWithApplication(const std::string& app) { prefs_.openWithApplication = app; }
  void SetDescriptionType(int type) { prefs_.fileDescriptionType = type; }
  // The last files a retrieval wrote, in order (any thread after the job).
  std::vector<std::string> RetrievedFiles() { return retrieval_.RetrievedFiles(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void BuildWindow();
  void ApplyDirectory(CameraListing listing);
  void SelectNewest();
  void UpdateRadios();
  std::vector<int> SelectedEntries() const;
  // The retrieval's settings of a request starting now (GUI thread): the
  // boxes as they stand, the preferences' values and, for a manual
  // retrieval, the tone panel's curve.
  RetrievalSettings RequestSettings(bool automatic) const;
  // The directory entries of the selected rows, in the list's order.
  std::vector<CameraDirectoryEntry> SelectedDirectoryEntries() const;
  // After a request: the first selected row becomes the list's selection
  // mark (posted; any thread).
  void MarkFirstSelected();
  // Runs `work` on the window's worker, then `then` on the GUI thread once
  // the job has ended; false when a job runs already.
  bool StartJob(std::function<void()> work, std::function<void(QVFileManager&)> then = nullptr);
  void ContinueEditNotes(const CameraDirectoryEntry& entry, const HeaderSector& sector, bool read);
  void FinishJob();
  void Post(std::function<void(QVFileManager&)> call);
  // Under the lock (`timeoutMs`, -1 its default) `call` is posted to the GUI
  // thread; false, posting nothing, when the lock is not had.
  bool PostUnderLock(int timeoutMs, std::function<void(QVFileManager&)> call);
  void SetCancelFlag(bool on);
  // The window's close or destruction, or the program's end: the transfer
  // is cancelled for good, without the lock (a transfer thread may hold it
  // past any wait; the Cancel button's cancel waits for it).
  void AbandonTransfer();

  // The retrieval's owner (view/core/Retrieval.h).
  std::optional<std::string> AskSavePath(const SaveRequest& request) override;
  void ShowTransferStart(uint16_t chunkCount) override;
  void ShowTransferText(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  std::vector<uint8_t> ColourProfile() override;
  void OpenAfterTransfer(const std::string& program, const std::string& path) override;
  bool ShowChunkProgress(int position, const std::string& remaining) override;

  // Widgets.
  QLabel* cameraName_ = nullptr;
  QLabel* countText_ = nullptr;
  QLabel* freeText_ = nullptr;
  QLabel* largestText_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* curveLabel_ = nullptr;
  QComboBox* curveCombo_ = nullptr;
  QRadioButton* radio8_ = nullptr;
  QRadioButton* radio16_ = nullptr;
  QCheckBox* openAfterBox_ = nullptr;
  QCheckBox* autoSaveBox_ = nullptr;
  QCheckBox* autoRotateBox_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* transferText_ = nullptr;
  QLabel* remainingText_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* retrieveButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* notesButton_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QPushButton* loadCurveButton_ = nullptr;

  FileManagerPreferences prefs_;
  // GUI thread.
  FileManagerDirectory directory_;
  int selectionCursor_ = 0;
  int sortColumn_ = 0;
  bool sortAscending_ = true;
  bool closePending_ = false;
  bool allowClose_ = false;
  // The notes window's text and the header sector it goes to (-1: none).
  std::string pendingNotes_;
  int pendingNotesSector_ = -1;
  // The retrieval after a scan holds the window; a close or a quit meanwhile
  // has cancelled it.
  bool heldForAutomatic_ = false;
  bool automaticCancelled_ = false;
  // Shared.
  std::atomic<int> curveMode_{kCurveModeSavedWithScan};
  std::atomic<int> bitDepth_{8};
  std::atomic<bool> busy_{false};
  platform::GuiOwnedWorker worker_{"file manager", platform::ThreadPriority::Highest};
  bool cancel_ = false;  // under the lock
  std::atomic<bool> abandoned_{false};  // AbandonTransfer: cancelled, whatever cancel_ says
  // The window's requests' retrieval; the window is its owner.
  Retrieval retrieval_{*this};

 public:
  // Module state: true while a retrieval runs (a double-click is ignored).
  static std::atomic<bool> retrievalRunning;
};

// The one file manager; set while its window exists.
extern QVFileManager* gFileManager;

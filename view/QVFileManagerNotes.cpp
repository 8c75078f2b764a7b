// The file manager's notes: the notes button (EditNotes) and "Export Notes"
// (ExportNotes).  Header sectors are read and written on the window's
// worker; the notes window and the Save dialog run on the GUI thread.
#include <QApplication>
#include <QFileDialog>
#include <QProgressBar>
#include <QTreeWidget>

#include <ctime>
#include <vector>

#include "camera/CameraText.h"
#include "camera/CameraTime.h"
#include "platform/MessageService.h"
#include "view/QVFileManager.h"
#include "view/QVNotesWindow.h"
#include "view/core/FileManagerNotes.h"
#include "view/core/ImageNotes.h"

// The text only waits here: ContinueEditNotes picks it up once the notes window's modal run has
// returned.
void QVFileManager::ReceiveNotesText(const std::string& notes) { pendingNotes_ = notes; }

// Does nothing while a job runs, without a selected row, or for an entry with no pixels. The
// worker fills the sector and the flag through shared pointers, and ContinueEditNotes reads them
// after the job has ended, so they need no lock.
void QVFileManager::EditNotes() {
  if (busy_.load()) return;
  const int index = GetFirstSelected();
  const CameraDirectoryEntry* chosen = directory_.Entry(index);
  if (!chosen || chosen->pixels == 0) return;
  // Copied, since both closures run after this function has returned and must not depend on a
  // pointer into directory_.
  const CameraDirectoryEntry entry = *chosen;
  auto sector = std::make_shared<HeaderSector>();
  auto read = std::make_shared<bool>(false);
  StartJob([entry, sector, read] { *read = ReadHeaderSector(entry, *sector); },
           [entry, sector, read](QVFileManager& fm) { fm.ContinueEditNotes(entry, *sector, *read); });
}

void QVFileManager::ContinueEditNotes(const CameraDirectoryEntry& entry, const HeaderSector& sector, bool read) {
  if (!read) {
    // The '0' bytes of a failed read would be written over the image's real
    // header (name, geometry, time stamps): the notes are not edited.
    platform::Messages().ShowMessage(NotesProblemText(NotesProblem::kUnreadable, entry));
    return;
  }
  const SectorNotes texts = ReadSectorNotes(sector.data());
  pendingNotesSector_ = entry.headerSector;
  // Emptied first, so that an accepted window that delivered no text cannot write the notes left
  // from an earlier edit.
  pendingNotes_.clear();
  int result = QDialog::Rejected;
  {
    QVNotesWindow window(this);
    window.SetOwner(this);
    window.SetImageName(CameraEntryName(entry));
    window.SetGeneratedText(texts.generated);
    window.SetNotes(texts.notes);
    window.InitDialog();
    const auto& run = GetFileManagerServices().runNotesWindow;
    result = run ? run(window) : window.exec();
  }
  // The target moves to a local and the member goes back to -1 before any of the returns below, so
  // no exit leaves a stale sector number behind.
  const int target = pendingNotesSector_;
  pendingNotesSector_ = -1;
  if (result != QDialog::Accepted || target < 0) return;

  // The edit goes into a copy of the whole sector, which keeps the header's other bytes as they
  // were read. When the notes do not fit, the copy is dropped and nothing is sent to the camera.
  auto updated = std::make_shared<HeaderSector>(sector);
  if (!WriteSectorNotes(updated->data(), texts.generated.size(), pendingNotes_)) {
    platform::Messages().ShowMessage(NotesProblemText(NotesProblem::kTooLong, entry));
    return;
  }
  auto written = std::make_shared<bool>(false);
  StartJob(
      [updated, written, target] { *written = WriteCameraSector(updated->data(), static_cast<uint8_t>(target)) == 0; },
      [entry, updated, written](QVFileManager& fm) {
        if (!*written) {
          platform::Messages().ShowMessage(NotesProblemText(NotesProblem::kUnwritten, entry));
          return;
        }
        // The list shows the notes as they are now on the camera.
        const QString notes = QString::fromStdString(FromCameraText(ReadSectorNotes(updated->data()).notes));
        // Rows are found by the directory index kept in column 0's user data, because sorting
        // makes a row's position differ from its index. Column 5 shows the notes.
        for (const int i : fm.directory_.StoreHeaderSector(entry, updated->data()))
          for (int r = 0; r < fm.list_->topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = fm.list_->topLevelItem(r);
            if (item->data(0, Qt::UserRole).toInt() == i) item->setText(5, notes);
          }
      });
}

void QVFileManager::ExportNotes() {
  if (busy_.load()) return;
  std::vector<CameraDirectoryEntry> entries = NotesReportImages(directory_, SelectedEntries());

  std::optional<std::string> path;
  if (const auto& ask = GetFileManagerServices().askNotesReportPath) {
    path = ask();
  } else {
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("Text Files (*.txt);;All Files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = dialog.selectedFiles().front().toStdString();
  }
  if (!path || path->empty()) return;

  // Time and transport are taken here on the GUI thread and passed by value, so the report carries
  // the moment of the request.
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr)) + kCameraEpochOffset;
  const bool usb = gCamera && gCamera->TransportKind() == kTransportUsb;
  const int count = static_cast<int>(entries.size());
  // The maximum is at least 1, because a QProgressBar with the range 0 to 0 shows an endless busy
  // animation.
  progress_->setRange(0, count > 0 ? count : 1);
  progress_->setValue(0);
  progress_->setVisible(true);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  auto failed = std::make_shared<bool>(false);
  // The entries are moved into the job, so their count had to be taken before. The path is copied,
  // as both closures use it.
  const bool started = StartJob(
      [this, entries = std::move(entries), path = *path, now, usb, failed] {
        *failed = !WriteNotesReport(entries, path, now, usb, [this](int done) {
          Post([done](QVFileManager& fm) { fm.progress_->setValue(done); });
        });
      },
      [path = *path, failed](QVFileManager& fm) {
        fm.progress_->setVisible(false);
        // Override cursors form a stack, so the one set above needs exactly one restore: here when
        // the job ran, below when it was refused.
        QApplication::restoreOverrideCursor();
        if (*failed) platform::Messages().ShowMessage("Could not write " + path);
      });
  // Another job may have begun while the Save dialog ran its own event loop. Neither closure runs
  // then, so the progress bar and cursor are put back here.
  if (!started) {
    progress_->setVisible(false);
    QApplication::restoreOverrideCursor();
  }
}

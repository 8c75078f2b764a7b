// The image view's preview loading: a preview file shown in place of a
// prescan (view/core/PrescanFile.h does the reading), read on a worker of its
// own while the controls are off and the wait cursor shows.

#include <QApplication>

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"
#include "view/core/PrescanFile.h"
#include "view/core/ViewHost.h"

bool QuorvelView::LoadPreview(const std::string& path, std::function<void(bool)> done) {
  if (previewLoading_ || stopping_ || !state_->ClaimCapture(CaptureClaim::kPrescan)) return false;
  int lines = 0, pixels = 0, bits = 0;
  if (gCamera) gCamera->GetCaptureGeometry(lines, pixels, bits);
  // The claim keeps a prescan or scan from starting on the buffers meanwhile.
  previewLoading_ = true;
  if (ViewHost* host = GetViewHost()) host->DisableAllControls();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ViewState* state = state_.get();  // joined by StopAllThreads before it goes
  // The last load's worker has ended; a load asked for while it is joined is
  // refused above (previewLoading_).
  const platform::WorkerStart started = previewWorker_.Start([this, state, path, lines, pixels, bits, done] {
    PreviewLoadResult result = PreviewLoadResult::kNoRawImage;  // "could not be read"
    try {
      result = LoadPreviewFile(path, lines, pixels, bits, *state);
    } catch (const std::exception&) {  // no exception from a file ends the program
    }
    platform::PostToGui(this, [this, result, path, done] { FinishPreviewLoad(result, path, done); });
  });
  // No thread for the reading: the file cannot be read now, and all that the
  // load took is given back at once.
  if (started == platform::WorkerStart::kFailed) FinishPreviewLoad(PreviewLoadResult::kNoRawImage, path, done);
  return true;
}

void QuorvelView::FinishPreviewLoad(PreviewLoadResult result, const std::string& path,
                                    const std::function<void(bool)>& done) {
  if (!previewLoading_) return;
  previewLoading_ = false;
  QApplication::restoreOverrideCursor();
  state_->ReleaseCapture(CaptureClaim::kPrescan);
  if (stopping_) return;  // the program ends: nothing more is shown
  if (ViewHost* host = GetViewHost()) host->EnableAllControls();
  bool shown = true;
  switch (result) {
    case PreviewLoadResult::kUnreadable:
      shown = false;
      break;
    case PreviewLoadResult::kNotCompatible:
      platform::Messages().ShowMessage(PreviewNotCompatibleText(path));
      break;
    case PreviewLoadResult::kNoRawImage:
      platform::Messages().ShowMessage(PreviewNotReadText(path));
      break;
    case PreviewLoadResult::kReadFailed:
      // What the raw image holds now is shown.
      ConvertWholeImage();
      platform::Messages().ShowMessage(PreviewNotReadText(path));
      break;
    case PreviewLoadResult::kLoaded:
      ConvertWholeImage();
      break;
  }
  if (done) done(shown);
}

void QuorvelView::StopPreviewLoad() {
  stopping_ = true;
  previewWorker_.Join();
  // Its handed-over end may not have run (the dispatcher is going): the
  // cursor and the claim are given back all the same.
  FinishPreviewLoad(PreviewLoadResult::kUnreadable, std::string(), nullptr);
}

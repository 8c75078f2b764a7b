// The image view's preview loading: a preview file shown in place of a
// prescan (view/core/PrescanFile.h does the reading).

#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "view/QuorvelView.h"
#include "view/core/PrescanFile.h"

bool QuorvelView::LoadPreview(const std::string& path) {
  int lines = 0, pixels = 0, bits = 0;
  if (gCamera) gCamera->GetCaptureGeometry(lines, pixels, bits);
  switch (LoadPreviewFile(path, lines, pixels, bits, State())) {
    case PreviewLoadResult::kUnreadable:
      return false;
    case PreviewLoadResult::kNotCompatible:
      platform::Messages().ShowMessage(PreviewNotCompatibleText(path));
      return true;
    case PreviewLoadResult::kNoRawImage:
      platform::Messages().ShowMessage(PreviewNotReadText(path));
      return true;
    case PreviewLoadResult::kLoaded:
      ConvertWholeImage();
      return true;
  }
  return true;
}

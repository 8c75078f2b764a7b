/*
 * Shows sizes, colors, profiles, panorama and live focus values on the settings pages, and passes
 * crop, rotation and ruler changes to the view. Most methods queue a call with copied values on
 * the GUI thread and look up the page there, so a page that does not exist is passed over. The
 * profile methods and ShowFocusReading run directly on the calling thread instead. The focus
 * methods also keep what they show in focus_, from which the two span texts are set together.
 */
#include "app/panel/QVUIHandler.h"

#include "camera/CameraTime.h"

#include <QLabel>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/pages/PanoPage.h"
#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandlerShared.h"
#include "app/seams/AppServices.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "imaging/SamplePoints.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"

using namespace dispatcher_detail;

// --- read-outs of the pages and the view ----------------------------------------------------------------

namespace {
// Without a size model the values are treated as pixels.
bool ModelInPixels() { return !gSize || gSize->GetUnits() == QVSize::kPixels; }
}  // namespace

void QVUIHandler::ShowPixelDimensions(int horizontal, int vertical) {
  platform::RunOnGui([horizontal, vertical] {
    // The summary is refreshed whether or not the Size page exists.
    if (gSize) gSize->ShowSizeSummary();
    if (PPSize* page = SizePageOfApp()) page->SetPixelDimensionText(Text(imaging::FormatPixelDimensions(horizontal, vertical)));
    // The panorama page repeats the dimensions only in rotating panorama mode.
    if (PPPano* pano = PanoPageOfApp(); pano && IsRotatingPanoMode())
      pano->Scene()->pixelDimensions->setText(Text(imaging::FormatPixelDimensions(horizontal, vertical)));
  });
}

// After the size read-outs the rulers follow the units and resolution.
void QVUIHandler::ShowSizeDimensions(double width, double height) {
  platform::RunOnGui([width, height] {
    // Read once for both texts, so that width and height are formatted alike even though the units
    // are looked up only when the call runs.
    const bool pixels = ModelInPixels();
    if (PPSize* page = SizePageOfApp())
      page->SetDimensionTexts(Text(imaging::FormatSizeDimension(width, pixels)),
                              Text(imaging::FormatSizeDimension(height, pixels)));
    // The rulers are updated even without a Size page, as the view does not depend on it.
    if (gView) gView->UpdateAllRulers();
  });
}

void QVUIHandler::ShowResolution(double resolution) {
  platform::RunOnGui([resolution] {
    if (PPSize* page = SizePageOfApp()) page->SetResolutionText(Text(imaging::FormatResolution(resolution, ModelInPixels())));
    if (gView) gView->UpdateAllRulers();
  });
}

void QVUIHandler::SelectPixelsPerCombo(int unitCode) {
  platform::RunOnGui([unitCode] {
    // The combo counts entries, not unit codes, so the code is translated before it is selected.
    if (PPSize* page = SizePageOfApp()) page->SelectPixelsPerEntry(PixelsPerEntryOfCode(unitCode));
  });
}

void QVUIHandler::SelectUnitsCombo(int unitCode) {
  platform::RunOnGui([unitCode] {
    if (PPSize* page = SizePageOfApp()) page->SelectUnitsEntry(UnitsEntryOfCode(unitCode));
  });
}

void QVUIHandler::ShowCropRatioLock(bool locked) {
  platform::RunOnGui([locked] {
    if (PPSize* page = SizePageOfApp()) page->ShowCropRatioLock(locked);
  });
}

void QVUIHandler::SelectInsertDirection(int code) {
  platform::RunOnGui([code] {
    // 1 From Left, 2 From Top, 3 From Right, 4 From Bottom; others turn nothing.
    static constexpr int kDegrees[] = {270, 0, 90, 180};
    // Code 1 turns the view to 270 degrees and selects entry 0; code 3 turns it to 90 and selects
    // entry 2. The range test keeps 0 or 5 from indexing outside the table.
    if (gView && code >= 1 && code <= 4) gView->SetRotation(kDegrees[code - 1]);
    if (PPSize* page = SizePageOfApp(); page && code >= 1 && code <= 4) page->SelectInsertEntry(code - 1);
  });
}
void QVUIHandler::ShowNeutralValues(double red, double green, double blue) {
  platform::RunOnGui([red, green, blue] {
    if (PPColor* page = ColorPageOfApp()) page->ShowNeutralValues(red, green, blue);
  });
}

void QVUIHandler::ShowFilterValues(double red, double green, double blue) {
  platform::RunOnGui([red, green, blue] {
    if (PPColor* page = ColorPageOfApp()) page->ShowFilterValues(red, green, blue);
  });
}

void QVUIHandler::ShowAdjustValues(double red, double green, double blue) {
  platform::RunOnGui([red, green, blue] {
    if (PPColor* page = ColorPageOfApp()) page->ShowAdjustValues(red, green, blue);
  });
}

void QVUIHandler::RefreshMeterList() {
  platform::RunOnGui([] {
    // The meter list is refreshed only when the view and the sample points exist along with the
    // page.
    if (PPColor* page = ColorPageOfApp(); page && gView && gSamplePoints) page->RefreshMeterList();
  });
}

void QVUIHandler::FillProfileCombo() {
  if (PPColor* page = ColorPageOfApp()) page->FillProfileCombo();
}

void QVUIHandler::SelectProfile(int16_t entry) {
  if (PPColor* page = ColorPageOfApp()) page->SelectProfile(entry);
}

int16_t QVUIHandler::GetProfileSelection() const {
  const PPColor* page = ColorPageOfApp();
  // Without a Color page the answer is 0, which a caller cannot tell from a selection of 0.
  return page ? page->ProfileSelection() : 0;
}

void QVUIHandler::SetEmbedProfileCheck(bool embed) {
  if (PPColor* page = ColorPageOfApp()) page->SetEmbedProfileCheck(embed);
}

void QVUIHandler::ShowStoredProfileChoice(bool embed) {
  // Rebuilds the profile entries and then applies the embed choice. The order matters: the entries
  // are cleared before they are filled, and WriteEmbedCheck comes last, once the check holds the
  // new value.
  PPColor* page = ColorPageOfApp();
  if (!page) return;
  // Emptied first: a second apply would list every profile twice.
  page->ClearProfileEntries();
  FillProfileCombo();
  SetEmbedProfileCheck(embed);
  page->WriteEmbedCheck();
}
void QVUIHandler::ShowPreviewDimensions(int pixels, int lines) {
  platform::RunOnGui([pixels, lines] {
    if (PPPano* pano = PanoPageOfApp(); pano && pano->Scene())
      pano->Scene()->previewDimensions->setText(QStringLiteral("%1 pixels x %2 lines").arg(pixels).arg(lines));
  });
}
void QVUIHandler::SetViewCropRect(double left, double top, double width, double height) {
  platform::RunOnGui([left, top, width, height] {
    if (gView) gView->SetCropRect(left, top, width, height);
  });
}

// --- live focus ------------------------------------------------------------------------------------------

void QVUIHandler::ShowFocusSpanPixels(int16_t pixels) {
  // The longest int16_t text, "-32768", takes seven bytes with its terminator, so sixteen are
  // enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", pixels);
  // The text is captured as a std::string because the local array is gone by the time a queued
  // call runs. The call also captures this, so the handler must outlive it.
  platform::RunOnGui([this, text = std::string(text)] {
    focus_.spanPixels = text;
    // The page takes both span texts at once; the length comes from focus_, so a new pixel count
    // does not wipe the last length shown.
    FocusPage().SetSpanTexts(focus_.spanPixels, focus_.spanLength);
  });
}

void QVUIHandler::ShowFocusSpanLength(double millimetres) {
  platform::RunOnGui([this, text = imaging::FormatFixed(millimetres, 1, 1)] {
    focus_.spanLength = text;
    FocusPage().SetSpanTexts(focus_.spanPixels, focus_.spanLength);
  });
}

void QVUIHandler::EnableFocusStart() {
  platform::RunOnGui([this] {
    // The two flags are kept opposite to each other: here a run can be started but not stopped,
    // and DisableFocusStart reverses both. They are stored as well as shown, so focus_ matches the
    // buttons.
    focus_.goEnabled = true;
    focus_.stopEnabled = false;
    FocusPage().EnableFocusButtons(true, false);
  });
}

void QVUIHandler::DisableFocusStart() {
  platform::RunOnGui([this] {
    focus_.goEnabled = false;
    focus_.stopEnabled = true;
    FocusPage().EnableFocusButtons(false, true);
  });
}

void QVUIHandler::ShowFocusChannels(bool red, bool green, bool blue) {
  platform::RunOnGui([this, red, green, blue] {
    focus_.channels[0] = red;
    focus_.channels[1] = green;
    focus_.channels[2] = blue;
    FocusPage().SetChannelChecks(red, green, blue);
  });
}

void QVUIHandler::ShowFocusReading() {
  // Without a focus engine nothing is counted or shown. Otherwise the reading is written straight
  // into focus_ on the calling thread, so this must not overlap another use of that record.
  if (!gFocus) return;
  gFocus->GetReading(focus_.reading);
  ++focus_.readingsShown;
  FocusPage().SetFocusData(focus_.reading);
}

void QVUIHandler::FocusRunEnded() {
  platform::RunOnGui([this] {
    // Counted in the same GUI call that tells the page, so the count and the page change together.
    ++focus_.runsEnded;
    FocusPage().ReadoutEnded();
  });
}

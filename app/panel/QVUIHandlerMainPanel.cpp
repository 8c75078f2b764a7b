/*
 * Puts texts, check marks, icons and enabled states on the main control panel. Nearly every method
 * captures its values by copy and passes them to OnPanel, because the call may be queued and run
 * on the GUI thread after the method has returned. What depends on the combos, the model or the
 * view is read inside the queued call, so it reflects the state at that moment. Some calls repeat
 * the value on the Size, Color or Tone page. GetFileNameText differs: it reads the panel directly,
 * since its caller needs the answer on return.
 */
#include "app/panel/QVUIHandler.h"

#include "camera/CameraText.h"
#include "camera/CameraTime.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/panel/MainControl.h"
#include "app/panel/QVUIHandlerShared.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/Notifications.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVExposure.h"
#include "imaging/QVSize.h"
#include "imaging/ReadoutFormat.h"
#include "platform/Keys.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QuorvelView.h"

using namespace dispatcher_detail;

// --- main control panel read-outs ---------------------------------------------------------------------

void QVUIHandler::ShowImageSize(double width, double height, double resolution) {
  OnPanel([width, height, resolution](MainControl& panel) {
    const int units = CurrentUnitsEntry();
    // Entry 0 and the -1 that stands for neither page nor model both count as pixels.
    const bool pixels = units <= 0;
    panel.SetImageSizeText(Text(imaging::FormatImageSize(width, height, resolution, pixels)));
    const char* const* captions = MainControl::kImageSizeCaptions;
    // Entries 1 to 5 pick their own caption; -1, 0 or anything above 5 falls back to the first, so
    // the array is not read out of range.
    panel.SetImageSizeCaption(QString::fromLatin1(units >= 1 && units <= 5 ? captions[units] : captions[0]));
    static constexpr const char* kPerUnit[] = {"pixels per inch", "pixels per ft", "pixels per mm", "pixels per cm",
                                               "pixels per m"};
    // Entry 3 gives "pixels per cm"; -1 and entries above 4 give "pixels per inch". The flag
    // passed with the label is false while sizes are in pixels.
    const int per = CurrentPixelsPerEntry();
    panel.SetResolutionUnitLabel(QString::fromLatin1(per >= 1 && per <= 4 ? kPerUnit[per] : kPerUnit[0]), !pixels);
  });
}

void QVUIHandler::ShowFileSize(double bytes) {
  // Formatted once, before queuing, so the panel and the Size page show the same string. Without a
  // main panel the page is not updated either, as the whole call is then dropped.
  OnPanel([text = Text(imaging::FormatFileSize(bytes))](MainControl& panel) {
    panel.SetFileSizeText(text);
    if (PPSize* page = SizePageOfApp()) page->SetFileSizeText(text);
  });
}

void QVUIHandler::ShowScanAreaPercent(double percent) {
  OnPanel([text = Text(imaging::FormatPercent(percent))](MainControl& panel) { panel.SetScanAreaText(text); });
}

void QVUIHandler::ShowResolutionPercent(double percent) {
  OnPanel([text = Text(imaging::FormatPercent(percent))](MainControl& panel) { panel.SetResolutionText(text); });
}

void QVUIHandler::ShowLineTimeText(const std::string& label) {
  OnPanel([text = Text(label)](MainControl& panel) { panel.SetLineTimeText(text); });
}

void QVUIHandler::ShowIsoText(uint16_t step) {
  // The text is built inside the call because BaselineIso reads the preferences record, which is
  // then looked up when the text is shown.
  OnPanel([step](MainControl& panel) { panel.SetIsoText(Text(imaging::FormatIsoText(step, BaselineIso()))); });
}

void QVUIHandler::ShowPrescanTime(int seconds) {
  OnPanel([seconds](MainControl& panel) {
    // A negative value asks the exposure model for the time, and gives 0 without a model. Zero is
    // a real value here and is shown as it is.
    const int shown = seconds < 0 ? (gExposure ? gExposure->GetPrescanSeconds() : 0) : seconds;
    panel.SetPrescanTimeText(Text(imaging::FormatMinutesSeconds(shown)));
  });
}

void QVUIHandler::ShowScanTime(int seconds) {
  OnPanel([seconds](MainControl& panel) {
    // Unlike the prescan time, 0 also asks the model: both 0 and -1 show GetScanSeconds, while 90
    // is shown as given.
    const int shown = seconds <= 0 ? (gExposure ? gExposure->GetScanSeconds() : 0) : seconds;
    panel.SetScanTimeText(Text(imaging::FormatMinutesSeconds(shown)));
  });
}

void QVUIHandler::SetLineTimeHighlight(bool warning) {
  OnPanel([warning](MainControl& panel) { panel.SetLineTimeLevel(warning ? 255 : 0); });
}

void QVUIHandler::ShowCameraName(const std::string& name) {
  OnPanel([text = QString::fromStdString(name)](MainControl& panel) { panel.SetCameraName(text); });
}

void QVUIHandler::SetFastPrescanCheck(bool checked) {
  OnPanel([checked](MainControl& panel) {
    panel.SetFastPrescanCheck(checked);
    // The prescan time is shown again after the check has changed; -1 makes ShowPrescanTime fetch
    // it from the exposure model instead of taking a number from here.
    if (gUIHandler) gUIHandler->ShowPrescanTime(-1);
  });
}

void QVUIHandler::SetCropPrescanCheck(bool checked) {
  OnPanel([checked](MainControl& panel) { panel.SetCropPrescanCheck(checked); });
}

void QVUIHandler::SetSuperCheck(bool checked) {
  OnPanel([checked](MainControl& panel) {
    panel.SetSuperCheck(checked);
    // The caption follows the view's own prescan state, not the check just set, and counts as off
    // without a view.
    panel.SetPrescanCaption(gView && gView->IsSuperPrescan());
  });
}

void QVUIHandler::SetViewCheck(bool checked) {
  OnPanel([checked](MainControl& panel) { panel.SetViewCheck(checked); });
}

void QVUIHandler::SelectChannelCombo(int channel) {
  OnPanel([channel](MainControl& panel) { panel.SelectChannel(channel); });
}

void QVUIHandler::ShowFileSizeLock(bool locked) {
  OnPanel([locked](MainControl& panel) {
    // The Size page carries the same lock, so both are changed in one call and do not disagree.
    panel.SetFileSizeLockIcon(locked);
    if (PPSize* page = SizePageOfApp()) page->ShowFileSizeLock(locked);
  });
}

void QVUIHandler::ShowExposureLock(bool locked) {
  OnPanel([locked](MainControl& panel) { panel.ShowExposureLockIcon(locked); });
}

void QVUIHandler::ShowCurveOptionState(bool sixteenBit) {
  OnPanel([sixteenBit](MainControl& panel) {
    panel.ShowCurveOptionIcon(sixteenBit);
    if (PPTone* page = TonePageOfApp()) page->ShowSixteenBitIcon(sixteenBit);
  });
}

void QVUIHandler::GetFileNameText(int16_t length, char* buffer) const {
  // The buffer must hold length + 1 bytes, as all of them are cleared: a length of 255 needs 256.
  // Clearing first leaves an empty string when there is no panel.
  if (!buffer || length < 0) return;
  std::memset(buffer, 0, static_cast<size_t>(length) + 1);
  MainControl* panel = MainControlPanel();
  if (!panel) return;
  // The copy writes no terminator of its own. It relies on the cut leaving at most length bytes,
  // so that the last cleared byte ends the string.
  const std::string text = CutOnCharacter(panel->FileNameText().toStdString(), static_cast<size_t>(length));
  std::memcpy(buffer, text.data(), text.size());
}

void QVUIHandler::SetFileNameText(const std::string& text) {
  OnPanel([value = Text(text)](MainControl& panel) { panel.SetFileNameText(value); });
}

// --- enabling -----------------------------------------------------------------------------------

void QVUIHandler::EnableScanButton(bool enabled) {
  OnPanel([enabled](MainControl& panel) { panel.EnableScanButton(enabled); });
}

void QVUIHandler::EnableArrow(int id, bool enabled) {
  OnPanel([id, enabled](MainControl& panel) { panel.SetArrowAllowed(id, enabled); });
}

// Translates the model's control codes into the panel's button and arrows or the buttons of the
// Color and Tone pages. A code without a case here changes nothing.
void QVUIHandler::EnableControl(imaging::ModelControl control, bool enabled) {
  using imaging::ModelControl;
  switch (control) {
    case ModelControl::kScanButton: EnableScanButton(enabled); break;
    case ModelControl::kScanAreaUp: EnableArrow(kScanAreaUp, enabled); break;
    case ModelControl::kScanAreaDown: EnableArrow(kScanAreaDown, enabled); break;
    case ModelControl::kResolutionUp: EnableArrow(kResolutionUp, enabled); break;
    case ModelControl::kResolutionDown: EnableArrow(kResolutionDown, enabled); break;
    case ModelControl::kLineTimeUp: EnableArrow(kLineTimeUp, enabled); break;
    case ModelControl::kLineTimeDown: EnableArrow(kLineTimeDown, enabled); break;
    case ModelControl::kIsoUp: EnableArrow(kIsoUp, enabled); break;
    case ModelControl::kIsoDown: EnableArrow(kIsoDown, enabled); break;
    case ModelControl::kRevert:
    case ModelControl::kAutoBalance:
    case ModelControl::kClearMeter:
      // These three sit on the Color page, so they bypass OnPanel and work without a main panel.
      // The page is looked up when the call runs, since it may have come or gone by then.
      platform::RunOnGui([control, enabled] {
        PPColor* page = ColorPageOfApp();
        if (!page) return;
        if (control == ModelControl::kRevert) page->EnableRevert(enabled);
        else if (control == ModelControl::kAutoBalance) page->EnableAutoBalance(enabled);
        else page->EnableClearMeter(enabled);
      });
      break;
    case ModelControl::kCurveShiftLeft:
    case ModelControl::kCurveShiftRight:
      platform::RunOnGui([control, enabled] {
        // The first argument tells the side: true for the right shift, false for the left.
        if (PPTone* page = TonePageOfApp()) page->EnableShift(control == ModelControl::kCurveShiftRight, enabled);
      });
      break;
  }
}

#pragma once
// The "Settings" window's content: CTabControls holds the settings sheet
// CTabCtrlSheet, a tab widget with the pages Size, Color, Tone, Focus and
// Pano (indices 0 to 4).  The Pano tab stays only while a rotating or the
// Object panorama mode is on; otherwise a click on it returns to the page
// the user came from on the next turn of the event loop.  GUI thread.

#include <QRect>
#include <QTabWidget>
#include <QWidget>

#include <array>

class QVPropertyPage;
class PPSize;
class PPColor;
class PPTone;
class PPFocus;
class PPPano;

class CTabCtrlSheet : public QTabWidget {
 public:
  static constexpr int kPageCount = 5;
  explicit CTabCtrlSheet(QWidget* parent = nullptr);

  QVPropertyPage* Page(int index) const;
  PPSize* SizePage() const { return size_; }
  PPColor* ColorPage() const { return color_; }
  PPTone* TonePage() const { return tone_; }
  PPFocus* FocusPage() const { return focus_; }
  PPPano* PanoPage() const { return pano_; }
  // The page that was active when the last tab change began.
  int PreviousIndex() const { return previous_; }

 private:
  void OnCurrentChanged(int index);

  PPSize* size_;
  PPColor* color_;
  PPTone* tone_;
  PPFocus* focus_;
  PPPano* pano_;
  std::array<QVPropertyPage*, kPageCount> pages_{};
  int previous_ = 0;
  int active_ = 0;
};

class CTabControls : public QWidget {
 public:
  static constexpr int kWidth = 280;
  static constexpr int kHeight = 231;

  explicit CTabControls(QWidget* parent = nullptr);

  CTabCtrlSheet* Sheet() const { return sheet_; }
  // Every page fills its setting combo from its list (start-up).
  void LoadSettingLists();
  // RefreshPage of the Size, Color, Tone and Focus pages, in this order.
  void RefreshPages();
  // EnableControls of the Size, Color and Tone pages and, when `focusToo`,
  // of the Focus page.
  void EnablePages(bool enable, bool focusToo);

  // Where the panel's window goes in a main frame client area of W x H, by
  // the control-panel position (0 right, 1 left, 2 top, 3 bottom): below the
  // control panel at the sides, beside it at the top or bottom.
  static QRect Placement(int position, int clientWidth, int clientHeight) {
    switch (position) {
      case 1: return {0, 200, kWidth, kHeight};
      case 2: return {280, 0, kWidth, kHeight};
      case 3: return {280, clientHeight - kHeight, kWidth, kHeight};
      default: return {clientWidth - kWidth, 200, kWidth, kHeight};
    }
  }

 private:
  CTabCtrlSheet* sheet_;
};

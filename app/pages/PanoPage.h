#pragma once
// The Pano page of the settings sheet (page 4): a tab control with one page
// per panorama mode (Scene, Rollout, Object), the four press-and-hold jog
// buttons, Return, "Return after Scan/Prescan" and More Room.
//
// A tab the user chooses starts that mode in the turntable controller; a tab
// the controller selects (SetActiveSSLPage) starts none.  With the Orbitrex
// camera only Scene is offered: any other tab returns to it.  The edits go to
// the controller's setters when they lose the focus; the controller writes
// the read-outs back through the PanoPage seam (AppPanoPage()).
//
// Stage moves (jogs, stop, Return, More Room) run on the stage worker
// (RunStageWork); a release that arrives while the press's move is still
// being sent stops the stage as soon as that move has gone.  GUI thread.

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <vector>

#include "app/pages/QVPropertyPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVEdit;
class PanoPage;
class PPPano;

// The jog button: the press starts the jog of its control id, the release
// stops the motor (also while the button is disabled).
class StartStopButton : public QPushButton {
 public:
  StartStopButton(int controlId, PPPano* page, QWidget* parent);
  int ControlId() const { return id_; }

 protected:
  bool event(QEvent* event) override;

 private:
  int id_;
  PPPano* page_;
  bool held_ = false;
};

// A dialog used as a tab page: Enter and Escape close nothing.
class CTabPageSSL : public QDialog {
 public:
  explicit CTabPageSSL(QWidget* parent = nullptr);
  void accept() override {}
  void reject() override {}
};

class CTabCtrlSSL : public QTabWidget {
 public:
  explicit CTabCtrlSSL(QWidget* parent = nullptr);
  ~CTabCtrlSSL() override;
  // Appends the page under `title`; -1 without a page.  The first page
  // added is shown.
  int AddSSLPage(const QString& title, int pageId, QWidget* page, bool deleteWithTab = false);
  // Selects a tab by program: no mode starts.  False beyond the tabs.
  bool SetActiveSSLPage(int index);
  void EnableSwitching(bool on);
  bool SwitchingEnabled() const { return switching_; }
  int PageId(int index) const;

 protected:
  virtual bool OnInitPage(int index, int pageId);
  virtual void OnActivatePage(int index, int pageId);
  virtual void OnDeactivatePage(int, int) {}
  virtual void OnDestroyPage(int, int) {}

 private:
  void OnCurrentChanged(int index);

  struct Entry {
    QWidget* page;
    bool deleteWithTab;
    int pageId;
  };
  std::vector<Entry> pages_;
  bool switching_ = false;
  bool programmatic_ = false;
};

class PanoScenePage : public CTabPageSSL {
 public:
  explicit PanoScenePage(QWidget* parent = nullptr);
  void EnableControls(bool enable);

  QVEdit* focalLength;
  QVEdit* previewExtent;
  QLabel* aspectRatio;
  QLabel* previewDimensions;
  QLabel* scanExtent;
  QLabel* pixelDimensions;
  QLabel* previewAngle;
};

class PanoRolloutPage : public CTabPageSSL {
 public:
  explicit PanoRolloutPage(QWidget* parent = nullptr);
  void EnableControls(bool enable);

  QVEdit* objectHeight;
  QVEdit* objectDiameter;
  QVEdit* previewExtent;
  QCheckBox* crop;
  QPushButton* square;
  QLabel* circumference;
  QLabel* imageHeight;
  QLabel* pixelDimensions;
};

class PanoObjectPage : public CTabPageSSL {
 public:
  explicit PanoObjectPage(QWidget* parent = nullptr);

  // The field corrections of From and To on commit (whole numbers; text
  // without a number counts as 0).  From lies in 1 .. frames; To in
  // first .. frames, and a From above To raises To to From.
  struct Range {
    int first;
    int last;
  };
  static Range CorrectFrom(int typedFirst, int last, int frames);
  static int CorrectTo(int typedLast, int first, int frames);
  static int WholeNumber(const QString& text);

  QLineEdit* images;
  QLineEdit* degrees;
  QLineEdit* from;
  QLineEdit* to;
  QRadioButton* all;
  QRadioButton* fromRadio;
  QLabel* degreesPerImage;

 private:
  void CommitFrom();
  void CommitTo();
};

class PPPano : public QVPropertyPage {
 public:
  // Control ids of the jog buttons.
  static constexpr int kDown = 1062;
  static constexpr int kUp = 1063;
  static constexpr int kUpFast = 1064;
  static constexpr int kDownFast = 1065;

  explicit PPPano(QWidget* parent = nullptr);

  void SetJogIcons();
  void EnableControls(bool enable) override;

  // The jog of a button id on the stage worker; other ids nothing.
  void OnJogPress(int controlId);
  // Stops the motor (after a jog still being sent, once it has gone).
  void OnJogRelease();
  void OnReturn();
  void OnMoreRoom();

  CTabCtrlSSL* Tabs() const { return tabs_; }
  PanoScenePage* Scene() const { return scene_; }
  PanoRolloutPage* Rollout() const { return rollout_; }
  PanoObjectPage* Object() const { return object_; }
  StartStopButton* JogButton(int controlId) const;
  QPushButton* ReturnButton() const { return return_; }
  QPushButton* MoreRoomButton() const { return moreRoom_; }
  QCheckBox* ReturnAfterScanCheck() const { return returnAfterScan_; }

 private:
  void RunStop();

  CTabCtrlSSL* tabs_;
  PanoScenePage* scene_;
  PanoRolloutPage* rollout_;
  PanoObjectPage* object_;
  std::vector<StartStopButton*> jogs_;
  QPushButton* return_;
  QPushButton* moreRoom_;
  QCheckBox* returnAfterScan_;
  bool stopPending_ = false;
};

// The Pano page's side of the turntable controller's read-outs (installed in
// InstallSeams); every call reaches the page on the GUI thread.
PanoPage& AppPanoPage();

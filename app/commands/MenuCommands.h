#pragma once
// The main frame's menu bar and its commands: the pop-ups "&File", "&Edit",
// "&Display", "Camera" and "&Help" with their items and keyboard shortcuts,
// the commands' refusals while a capture runs, their update rules (enabled,
// check mark), the capture-menu rule of the control dispatcher and the
// Ctrl+'.' abort that works wherever the focus is in the main frame.
//
// The toolbar buttons are commands here too (their actions, with the update
// rules of their menu twins where they have one).
//
// The update rules run whenever a pop-up opens and before a shortcut is
// looked up, so a key reaches a command in the state its menu item would
// show; the toolbar buttons' also run whenever the GUI thread goes idle, so
// the buttons follow changes made elsewhere (the Super switch, a panorama
// mode started from its page).
//
// GUI thread only.  The main frame creates the one object (gMenuCommands):
//
//   new MenuCommands(frame);            // a child of the frame
//   gMenuCommands->Trigger(MenuCommands::kFileManager);

#include <QObject>

#include <map>
#include <vector>

#include "app/commands/CameraStatusQuestion.h"

class QAction;
class QMainWindow;
class QMenu;
class QShortcut;

class MenuCommands : public QObject {
 public:
  // Command identifiers.
  enum Command : int {
    kFileManager = 32770,
    kImageSize = 32771,
    kColorBalance = 32772,
    kToneCurve = 32773,
    kPreferences = 32774,
    kSavePrescan = 32775,
    kLoadSettings = 32776,
    kSaveSettings = 32777,
    kAutoSavePreferences = 32778,
    kInsertLeft = 32779,
    kInsertTop = 32780,
    kInsertRight = 32781,
    kInsertBottom = 32782,
    kToneZones = 32783,
    kCropMask = 32784,
    kGrid = 32785,
    kDisplayColor = 32786,
    kDisplayRed = 32787,
    kDisplayGreen = 32788,
    kDisplayBlue = 32789,
    kPrescan = 32790,
    kScan = 32791,
    kFocus = 32792,
    kCaptureColor = 32793,
    kCaptureRed = 32794,
    kCaptureGreen = 32795,
    kCaptureBlue = 32796,
    kCleanPark = 32797,
    kMeterTool = 32800,
    kCropTool = 32801,
    kZoomTool = 32802,
    kHandTool = 32803,
    kToolCropMask = 32805,
    kToolGrid = 32806,
    kControlBar = 32808,
    kStatusBar = 32809,
    kSavePreferences = 32818,
    kExportCurve = 32819,
    kImportCurve = 32820,
    kClearMeter = 32825,
    kZoomIn = 32826,
    kZoomOut = 32827,
    kNormalizeHistogram = 32829,
    kDisplayMonochrome = 32830,
    kDisplayLuminance = 32840,
    kLogo = 32815,
    kPano = 32841,
    kControlsRight = 32843,
    kControlsTop = 32844,
    kControlsLeft = 32845,
    kControlsBottom = 32846,
    kRulers = 32849,
    kClearGuides = 32852,
    kZoomToFit = 32855,
    kZoomTo100 = 32857,
    kAbout = 57664,
    kExit = 57665,
  };
  // The pop-ups of the menu bar, by position.
  enum Popup : int { kFileMenu = 0, kEditMenu, kDisplayMenu, kCameraMenu, kHelpMenu, kPopupCount };


  explicit MenuCommands(QMainWindow* frame);
  ~MenuCommands() override;
  MenuCommands(const MenuCommands&) = delete;
  MenuCommands& operator=(const MenuCommands&) = delete;

  QAction* Action(int id) const;
  QMenu* PopupMenu(int position) const;
  QMenu* InsertDirectionMenu() const { return insertMenu_; }
  QMenu* DisplayModeMenu() const { return displayModeMenu_; }
  QMenu* CaptureModeMenu() const { return captureModeMenu_; }
  QShortcut* AbortShortcut() const { return abort_; }
  // The buttons of the two toolbars, in their order (0: a separator): the
  // logo toolbar's one and the tools toolbar's nine.
  static const std::vector<int>& LogoToolbarCommands();
  static const std::vector<int>& ToolsToolbarCommands();

  // Runs every update rule (enabled and check mark of each item).
  void UpdateCommandStates();
  // The update rules of the toolbar buttons only (the idle pass).
  void UpdateToolbarStates();
  // Runs the command `id` the way its menu item or key does: after the
  // update rules, and only when the item is enabled.  False when it is not.
  bool Trigger(int id);

  // The capture-menu rule (the control dispatcher, around every camera
  // operation): the controls-disabled flag becomes !on; during a prescan or
  // a focus run the five pop-ups are greyed, else enabled; Prescan and Scan
  // are greyed only while a scan runs.
  void EnableCaptureMenus(bool on);
  // The same rule again with the controls-disabled flag as it is (a focus
  // run's end on the Focus page).
  void RefreshCaptureMenus();

  // The File Manager command: refused while a capture runs; the camera's
  // status is asked off the GUI thread, then the window is made (or the open
  // one shown).  True while that status question is still out.
  void OpenFileManager();
  bool IsFileManagerPending() const;
  // The program's end (ExitInstance): the commands' camera work (the status
  // question) is waited for and its answer dropped; nothing new is asked.
  void StopWork() { statusQuestion_.Stop(); }
  // Clean/Park: refused while a capture runs; the camera's status is asked
  // off the GUI thread, then the cleaning dialog runs modally.
  void OpenCleanParkDialog();
  // The Diagnostics dialog (the main frame's DiagnosticsRequested): refused
  // while a capture runs, else run modally; no status question first.
  void OpenDiagnosticsDialog();

  // Refusals of the menu commands (view/core/CaptureRefusals.h); true, after
  // the message, when the command must not run: "Prescan/Scan in Progress"
  // for menu commands and "Scanning in Progress" for the windows that talk
  // to the camera, while a prescan or a scan runs.
  static bool RefuseWhileCapturing();
  static bool RefuseWhileCapturingForWindows();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddItem(QMenu* menu, int id, const char* text);
  // The actions of the toolbar-only commands.
  void AddToolbarCommands();
  bool ToolbarsShown() const;
  void Run(int id);
  void UpdateAction(int id, QAction* action);
  void ApplyPopupRule(QMenu* menu);
  void ContinueFileManager(bool statusOk);
  void AbortCapture();

  QMainWindow* frame_;
  std::map<int, QAction*> actions_;
  QMenu* popups_[kPopupCount] = {};
  QMenu* insertMenu_ = nullptr;
  QMenu* displayModeMenu_ = nullptr;
  QMenu* captureModeMenu_ = nullptr;
  QShortcut* abort_ = nullptr;
  // The capture-menu rule's state of the Prescan and Scan items.
  bool captureItemsEnabled_ = true;

  // The file manager's status question.
  CameraStatusQuestion statusQuestion_;
};

// The one menu bar's commands; set while the main frame exists.
extern MenuCommands* gMenuCommands;

/*
 * Builds the main frame's menus and toolbar actions, keeps their greyed and checked states true,
 * and carries out the commands behind them. A command id leads to one QAction in actions_;
 * triggering it calls Run, which does the work and then refreshes the states. UpdateAction derives
 * a state afresh from the application's global objects, so no command has to tell the menus what
 * it changed. That happens when a pop-up opens, before a key is matched and, for the toolbars,
 * when the event loop goes idle. File Manager and Clean/Park first ask for the camera's status and
 * go on in a callback, so they test for a conflicting capture twice.
 */
#include "app/commands/MenuCommands.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>

#include <initializer_list>
#include <vector>

#include "app/commands/CurveFileCommands.h"
#include "app/commands/PrescanSaving.h"
#include "app/dialogs/CleanParkDlg.h"
#include "app/dialogs/DiagnosticsDialog.h"
#include "app/dialogs/NoInsertDialog.h"
#include "app/dialogs/QVAboutDlg.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/panel/QVUIHandler.h"
#include "app/seams/AppServices.h"
#include "app/seams/Seams.h"
#include "app/shell/MessageBoxes.h"
#include "app/shell/ModalRun.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "camera/QVCamera.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSize.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/QVFileManager.h"
#include "view/QVHistogram.h"
#include "view/QuorvelView.h"
#include "view/core/QVPanoControl.h"

// Set by the constructor and cleared by the destructor; null outside that span, so users test it
// first.
MenuCommands* gMenuCommands = nullptr;

namespace {

using Keys = std::vector<QKeySequence>;

QKeySequence Ctrl(int key) { return QKeySequence(QKeyCombination(Qt::ControlModifier, static_cast<Qt::Key>(key))); }

// The menu items in their menus' order; 0 is a separator.
struct ItemSpec {
  int id;
  // The part after a tab is only what the menu shows in its shortcut column. The keys that work
  // are those in `keys`, so a change to one needs the same change in the other.
  const char* text;
  Keys keys;
};

// The view's display mode that a Display Mode command selects.
int DisplayModeOfCommand(int id) {
  // The names exist twice: MenuCommands::kDisplayRed is a command id, the plain kDisplayRed the
  // view's mode. Inside a member function the plain name would mean the command id, which is why
  // this mapping stands outside the class.
  switch (id) {
    case MenuCommands::kDisplayRed: return kDisplayRed;
    case MenuCommands::kDisplayGreen: return kDisplayGreen;
    case MenuCommands::kDisplayBlue: return kDisplayBlue;
    case MenuCommands::kDisplayMonochrome: return kDisplayMonochrome;
    case MenuCommands::kDisplayLuminance: return kDisplayLuminance;
    default: return kDisplayColor;
  }
}

// The four tool buttons of the tools toolbar (meter, crop, zoom, hand).
bool IsToolCommand(int id) { return id >= MenuCommands::kMeterTool && id <= MenuCommands::kHandTool; }

// Read by AddItem for the menu items; the toolbar actions bring their own flag. UpdateAction sets
// a check mark only on a checkable action, so a new menu item with a checked rule there must also
// be listed here, or its mark never shows.
bool Checkable(int id) {
  switch (id) {
    case MenuCommands::kAutoSavePreferences:
    case MenuCommands::kImageSize:
    case MenuCommands::kColorBalance:
    case MenuCommands::kToneCurve:
    case MenuCommands::kInsertLeft:
    case MenuCommands::kInsertTop:
    case MenuCommands::kInsertRight:
    case MenuCommands::kInsertBottom:
    case MenuCommands::kToneZones:
    case MenuCommands::kCropMask:
    case MenuCommands::kGrid:
    case MenuCommands::kDisplayColor:
    case MenuCommands::kDisplayRed:
    case MenuCommands::kDisplayGreen:
    case MenuCommands::kDisplayBlue:
    case MenuCommands::kDisplayMonochrome:
    case MenuCommands::kDisplayLuminance:
    case MenuCommands::kRulers:
    case MenuCommands::kControlBar:
    case MenuCommands::kStatusBar:
    case MenuCommands::kFocus:
    case MenuCommands::kCaptureColor:
    case MenuCommands::kCaptureRed:
    case MenuCommands::kCaptureGreen:
    case MenuCommands::kCaptureBlue:
    case MenuCommands::kMeterTool:
    case MenuCommands::kCropTool:
    case MenuCommands::kZoomTool:
    case MenuCommands::kHandTool:
    case MenuCommands::kToolCropMask:
    case MenuCommands::kToolGrid:
    case MenuCommands::kLogo:
      return true;
    default:
      return false;
  }
}

bool ControlsDisabled() { return gCameraApp && gCameraApp->controlsDisabled; }

// A focus run counts as active from either source: the focus page's readout or the focus object
// itself.
bool FocusRunActive() { return FocusPage().IsReadoutRunning() || (gFocus && gFocus->IsActive()); }

// Insert Left, Top, Right, Bottom: the view's rotation that checks each.
constexpr int kInsertRotation[] = {270, 0, 90, 180};

// The view's tone-zone overlay on or off; the histogram pane's setting combo
// is shown while it is on, and its graph redrawn.
void ToggleToneZones() {
  if (!gView) return;
  // The view holds the state; the combo's visibility below is read back from it, so both follow
  // what the view accepted.
  gView->SetToneZones(!gView->GetToneZones());
  if (gHistogram) {
    if (QComboBox* combo = gHistogram->PresetCombo()) combo->setVisible(gView->GetToneZones());
    gHistogram->InvalidateGraph();
  }
}

}  // namespace

const std::vector<int>& MenuCommands::LogoToolbarCommands() {
  static const std::vector<int> ids{kLogo};
  return ids;
}

const std::vector<int>& MenuCommands::ToolsToolbarCommands() {
  // The 0 is a separator without an action, and UpdateToolbarStates skips it.
  static const std::vector<int> ids{kMeterTool, kCropTool, kZoomTool, kHandTool, 0,
                                    kToneZones, kToolCropMask, kToolGrid, kPano};
  return ids;
}

// The frame is the QObject parent, so Qt deletes this object with it. Menus and toolbar actions
// are built before the closing UpdateCommandStates, because that call walks the actions_ table
// they fill.
MenuCommands::MenuCommands(QMainWindow* frame) : QObject(frame), frame_(frame) {
  gMenuCommands = this;
  BuildMenus();
  AddToolbarCommands();
  // Ctrl+'.' stops a capture wherever the focus is in the main frame.
  abort_ = new QShortcut(Ctrl(Qt::Key_Period), frame_, [this] { AbortCapture(); }, Qt::WindowShortcut);
  // The update rules run before a key is matched against the shortcuts, and
  // the toolbar buttons' whenever the GUI thread has nothing left to do.
  qApp->installEventFilter(this);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &MenuCommands::UpdateToolbarStates);
  // The connection is queued, so the modal dialog opens from the event loop and not inside the
  // code that emits the signal. A frame of another class simply gets no such connection.
  if (auto* mainFrame = qobject_cast<QVMainFrame*>(frame_))
    connect(mainFrame, &QVMainFrame::DiagnosticsRequested, this, &MenuCommands::OpenDiagnosticsDialog,
            Qt::QueuedConnection);
  UpdateCommandStates();
}

bool MenuCommands::ToolbarsShown() const {
  // The check mark follows the tools toolbar.
  const QToolBar* tools = frame_->findChild<QToolBar*>(QStringLiteral("tools toolbar"));
  // isHidden tells whether the bar itself was hidden, while isVisible would also be false when
  // only the frame is not on screen. A missing toolbar counts as not shown.
  return tools && !tools->isHidden();
}

MenuCommands::~MenuCommands() {
  qApp->removeEventFilter(this);
  // If another object has registered itself since, its pointer must stay.
  if (gMenuCommands == this) {
    gMenuCommands = nullptr;
  }
}

QAction* MenuCommands::AddItem(QMenu* menu, int id, const char* text) {
  QAction* action = menu->addAction(QString::fromLatin1(text));
  action->setData(id);
  action->setCheckable(Checkable(id));
  // The lambda drops the checked flag the signal carries, since Run works from the application's
  // state. With `this` as context, Qt ends the connection when this object goes.
  connect(action, &QAction::triggered, this, [this, id] { Run(id); });
  actions_[id] = action;
  return action;
}

void MenuCommands::BuildMenus() {
  QMenuBar* bar = frame_->menuBar();
  // Appends to whatever the menu already holds, so submenus and separators can be placed between
  // two calls on the same menu. The order of the calls is the order on screen.
  auto fill = [this](QMenu* menu, std::initializer_list<ItemSpec> items) {
    for (const ItemSpec& item : items) {
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* action = AddItem(menu, item.id, item.text);
      if (!item.keys.empty()) {
        action->setShortcuts(QList<QKeySequence>(item.keys.begin(), item.keys.end()));
        action->setShortcutContext(Qt::WindowShortcut);
        // Also the frame's own: the key works while its pop-up is greyed.
        frame_->addAction(action);
      }
    }
  };

  popups_[kFileMenu] = bar->addMenu(QStringLiteral("&File"));
  fill(popups_[kFileMenu], {
                               {kFileManager, "&File Manager...\tCtrl-F", {Ctrl(Qt::Key_F)}},
                               {0, nullptr, {}},
                               {kSavePrescan, "&Save Prescan...\tCtrl-S", {Ctrl(Qt::Key_S)}},
                               {0, nullptr, {}},
                               {kLoadSettings, "&Load Settings...", {}},
                               {kSaveSettings, "S&ave Settings...", {}},
                               {kSavePreferences, "Save &Preferences", {}},
                               {kAutoSavePreferences, "A&uto Save Preferences", {}},
                               {0, nullptr, {}},
                               {kExportCurve, "&Export Curve...", {}},
                               {kImportCurve, "&Import Curve...", {}},
                               {0, nullptr, {}},
                               {kExit, "Exit\tCtrl-Q", {Ctrl(Qt::Key_Q)}},
                           });

  popups_[kEditMenu] = bar->addMenu(QStringLiteral("&Edit"));
  fill(popups_[kEditMenu], {
                               {kImageSize, "&Image Size\tCtrl-I", {Ctrl(Qt::Key_I)}},
                               {kColorBalance, "Color &Balance\tCtrl-B", {Ctrl(Qt::Key_B)}},
                               {kToneCurve, "Tone Curve\tCtrl-G", {Ctrl(Qt::Key_G)}},
                               {0, nullptr, {}},
                               {kPreferences, "P&references ...\tCtrl-,", {Ctrl(Qt::Key_Comma)}},
                           });

  // The Display menu: "&Display Mode" stands at position 6 (the pop-up rule
  // greys it while a single colour channel is captured).
  QMenu* display = popups_[kDisplayMenu] = bar->addMenu(QStringLiteral("&Display"));
  insertMenu_ = display->addMenu(QStringLiteral("&Insert Direction"));
  fill(insertMenu_, {
                        {kInsertLeft, "Insert Left", {}},
                        {kInsertTop, "Insert Top", {}},
                        {kInsertRight, "Insert Right", {}},
                        {kInsertBottom, "Insert Bottom", {}},
                    });
  display->addSeparator();
  fill(display, {
                    {kToneZones, "&Tone Zones", {}},
                    {kCropMask, "Crop &Mask\tCtrl-/", {Ctrl(Qt::Key_Slash), Ctrl(Qt::Key_Backslash)}},
                    {kGrid, "&Grid\tCtrl-'", {Ctrl(Qt::Key_Apostrophe)}},
                    {0, nullptr, {}},
                });
  // Positions count from 0 and include separators: Insert Direction 0, separator 1, Tone Zones 2,
  // Crop Mask 3, Grid 4, separator 5, Display Mode 6.
  displayModeMenu_ = display->addMenu(QStringLiteral("&Display Mode"));
  fill(displayModeMenu_, {
                             {kDisplayColor, "&Color\tCtrl-~", {Ctrl(Qt::Key_QuoteLeft)}},
                             {kDisplayRed, "&Red\tCtrl-1", {Ctrl(Qt::Key_1)}},
                             {kDisplayGreen, "&Green\tCtrl-2", {Ctrl(Qt::Key_2)}},
                             {kDisplayBlue, "&Blue\tCtrl-3", {Ctrl(Qt::Key_3)}},
                             {kDisplayMonochrome, "&Monochrome\tCtrl-4", {Ctrl(Qt::Key_4)}},
                             {kDisplayLuminance, "Luminance\tCtrl-5", {Ctrl(Qt::Key_5)}},
                         });
  // The minus of the numeric keypad arrives with KeypadModifier set, so it is listed as a sequence
  // of its own beside the main keyboard's minus.
  const QKeySequence keypadMinus(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus));
  fill(display, {
                    {kClearMeter, "&Clear Meter\tCtrl-M", {Ctrl(Qt::Key_M)}},
                    {0, nullptr, {}},
                    {kZoomIn, "&Zoom In\tCtrl-=", {Ctrl(Qt::Key_Equal)}},
                    {kZoomOut, "Zoom &Out\tCtrl- -", {Ctrl(Qt::Key_Minus), keypadMinus}},
                    {kZoomToFit, "Zoom to Fit\tCtrl-0", {Ctrl(Qt::Key_0)}},
                    {kZoomTo100,
                     "Zoom to 100%\tCtrl-Alt-0",
                     {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_0))}},
                    {0, nullptr, {}},
                    {kNormalizeHistogram, "&Normalize Histogram\tCtrl-N", {Ctrl(Qt::Key_N)}},
                    {0, nullptr, {}},
                    {kControlsRight, "Controls on &Right", {}},
                    {kControlsTop, "Controls on To&p", {}},
                    {kControlsLeft, "Controls on &Left", {}},
                    {kControlsBottom, "Controls on &Bottom", {}},
                    {0, nullptr, {}},
                    {kRulers, "R&ulers\tCtrl-R", {Ctrl(Qt::Key_R)}},
                    {kClearGuides, "Clear Guides", {}},
                    {0, nullptr, {}},
                    {kControlBar, "Control b&ar", {}},
                    {kStatusBar, "&Status bar", {}},
                });

  // The Camera menu: "Clean/Park ..." stands at position 6.
  QMenu* camera = popups_[kCameraMenu] = bar->addMenu(QStringLiteral("Camera"));
  fill(camera, {
                   {kPrescan, "&Prescan\tCtrl-P", {Ctrl(Qt::Key_P)}},
                   {kScan, "&Scan\tCtrl-T", {Ctrl(Qt::Key_T)}},
                   {kFocus, "&Focus\tCtrl--U", {Ctrl(Qt::Key_U)}},
                   {0, nullptr, {}},
               });
  captureModeMenu_ = camera->addMenu(QStringLiteral("Capture Mode"));
  fill(captureModeMenu_, {
                             {kCaptureColor, "Color", {}},
                             {kCaptureRed, "Red", {}},
                             {kCaptureGreen, "Green", {}},
                             {kCaptureBlue, "Blue", {}},
                         });
  camera->addSeparator();
  fill(camera, {{kCleanPark, "Clean/Park ...", {}}});

  popups_[kHelpMenu] = bar->addMenu(QStringLiteral("&Help"));
  fill(popups_[kHelpMenu], {{kAbout, "&About Pelorin...", {}}});

  // Each time a pop-up (or a submenu) opens: the pop-up rule, then the
  // update rules.
  for (QMenu* menu : frame_->menuBar()->findChildren<QMenu*>()) {
    // The search above is recursive, so submenus are connected as well. The two steps do not undo
    // each other: the pop-up rule greys a submenu's own action, which is not in actions_, and the
    // update rules touch only actions_.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
      ApplyPopupRule(menu);
      UpdateCommandStates();
    });
  }
}

// These actions belong to no menu and are parented to this object. Where a command has both a menu
// item and a button, such as kCropMask and kToolCropMask, the button has its own id, because
// actions_ holds one action per id; Run and UpdateAction then treat the pair in shared cases.
void MenuCommands::AddToolbarCommands() {
  const struct {
    int id;
    const char* tip;
    bool checkable;
  } tools[] = {
      {kMeterTool, "Meter", true}, {kCropTool, "Crop", true},           {kZoomTool, "Zoom", true},
      {kHandTool, "Hand", true},   {kToolCropMask, "Crop Mask", true},  {kToolGrid, "Grid", true},
      // Pano is a push button that is shown pressed while a panorama mode
      // runs: its state is the update rule's, never the click's.
      {kPano, "Panorama", true},   {kLogo, "Quorvel Pelorin", true},
  };
  for (const auto& t : tools) {
    auto* action = new QAction(QString::fromLatin1(t.tip), this);
    action->setData(t.id);
    action->setCheckable(t.checkable);
    connect(action, &QAction::triggered, this, [this, id = t.id] { Run(id); });
    actions_[t.id] = action;
  }
}

// An id without an action, the separator's 0 included, gives null.
QAction* MenuCommands::Action(int id) const {
  const auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* MenuCommands::PopupMenu(int position) const {
  return position >= 0 && position < kPopupCount ? popups_[position] : nullptr;
}

void MenuCommands::ApplyPopupRule(QMenu* menu) {
  // A single captured colour channel makes the display modes meaningless.
  if (menu == popups_[kDisplayMenu] && gCameraApp) {
    // The channel is the offset from kCaptureColor that Run stores, so 0 is Color and leaves the
    // display modes usable; any other value greys the whole submenu.
    displayModeMenu_->menuAction()->setEnabled(gCameraApp->captureChannel == 0);
  }
}

void MenuCommands::UpdateCommandStates() {
  for (const auto& [id, action] : actions_) UpdateAction(id, action);
}

// Toolbar buttons are in view all the time, with no opening moment at which to refresh them as
// menus have. Only their ids are visited, since this runs whenever the event loop is about to
// wait.
void MenuCommands::UpdateToolbarStates() {
  for (const std::vector<int>* bar : {&LogoToolbarCommands(), &ToolsToolbarCommands()})
    for (int id : *bar)
      if (QAction* action = id ? Action(id) : nullptr) UpdateAction(id, action);
}

// Works out both states from scratch, starting from enabled and unchecked; a case below changes
// only what differs. Two rules after the switch come last on purpose and override it: the chosen
// tool's mark, and the greying while the application is still connecting.
void MenuCommands::UpdateAction(int id, QAction* action) {
  const bool disabled = ControlsDisabled();
  const bool viewExists = gView != nullptr;
  bool enabled = true;
  bool checked = false;
  switch (id) {
    case kImageSize:
    case kColorBalance:
    case kToneCurve:
      // The distance from kImageSize is the page number, 0 to 2, the same reckoning as in Run. The
      // three ids must stay consecutive and in the order of the pages; Focus is page 3 and has a
      // case of its own.
      checked = gUIHandler && gUIHandler->GetActivePageIndex() == id - kImageSize;
      break;
    case kFocus:
      checked = gUIHandler && gUIHandler->GetActivePageIndex() == 3;
      break;
    case kFileManager:
      // Stricter than most rules here: it needs a connected camera, enabled controls and no
      // capture at all. The state may still change after the click, so OpenFileManager tests
      // again.
      enabled = gCamera && gCamera->IsConnected() && !disabled && ViewCaptureState() == kCaptureIdle;
      break;
    case kAutoSavePreferences:
      checked = gCameraApp && gCameraApp->autoSavePreferences;
      break;
    case kCleanPark:
      // Not for a controller without insert, the panoramic camera, or
      // during a focus run.
      enabled = gCamera && gCamera->GetModelType() != 0 && !gCamera->IsPanoramicModel() && !FocusRunActive();
      break;
    case kSavePrescan:
      enabled = viewExists;
      break;
    case kInsertLeft:
    case kInsertTop:
    case kInsertRight:
    case kInsertBottom:
      enabled = !disabled;
      // The id's offset picks the rotation from the table: Insert Right is offset 2 and is checked
      // at 90 degrees. The ids must keep the table's order.
      checked = viewExists && gView->GetRotation() == kInsertRotation[id - kInsertLeft];
      break;
    case kToneZones:
      checked = viewExists && gView->GetToneZones();
      break;
    case kCropMask:
    case kToolCropMask:
      enabled = viewExists && !disabled;
      // Greyed, it still shows whether the mask is on.
      checked = viewExists && gView->GetCropMask();
      break;
    case kGrid:
    case kToolGrid:
      checked = viewExists && gView->GetGrid();
      break;
    case kLogo:
      checked = true;  // always shown pressed
      break;
    case kPano:
      // Greyed for a panoramic camera even when panorama is enabled in the application. The
      // pressed look is computed separately from the mode, so a greyed button can still show a
      // running mode.
      enabled = gCameraApp && gCameraApp->panoEnabled && !IsPanoramicCamera();
      checked = gPanoControl && gPanoControl->PanoMode() != pano::kPanoOff;
      break;
    case kControlBar:
      checked = ToolbarsShown();
      break;
    case kDisplayColor:
    case kDisplayRed:
    case kDisplayGreen:
    case kDisplayBlue:
    case kDisplayMonochrome:
    case kDisplayLuminance:
      // Usable while no camera operation runs.
      enabled = !disabled;
      checked = viewExists && gView->GetDisplayMode() == DisplayModeOfCommand(id);
      break;
    case kStatusBar:
      checked = !frame_->statusBar()->isHidden();
      break;
    case kRulers:
      checked = viewExists && gView->RulersShown();
      break;
    case kZoomIn:
      enabled = viewExists && !disabled && gView->CanZoomIn();
      break;
    case kZoomOut:
      enabled = viewExists && !disabled && gView->CanZoomOut();
      break;
    case kClearGuides:
      enabled = viewExists && gView->GetGuideCount() > 0;
      break;
    case kMeterTool:
    case kCropTool:
      // Meter and crop: not while either prescan switch is on.
      enabled = viewExists && !gView->IsSuperPrescan() && !gView->IsViewSuperPrescan();
      break;
    case kZoomTool:
    case kHandTool:
      // Looser than the meter and crop rule, which greys when either switch is on. Here only the
      // super prescan without the view super prescan greys; with both on, or only the view's, zoom
      // and hand stay usable.
      enabled = viewExists && !(gView->IsSuperPrescan() && !gView->IsViewSuperPrescan());
      break;
    case kPrescan:
    case kScan:
      // Without a camera there is nothing to capture with.
      enabled = captureItemsEnabled_ && gCamera && gCamera->IsConnected();
      break;
    case kCaptureColor:
    case kCaptureRed:
    case kCaptureGreen:
    case kCaptureBlue:
      enabled = !disabled;
      checked = gCamera && gCamera->GetCaptureChannel() == id - kCaptureColor;
      break;
    default:
      break;
  }
  // The tool buttons show the tool the user chose.
  if (IsToolCommand(id) && gCameraApp) {
    // The flags stand in the order of the tool ids, so kZoomTool, offset 2, reads
    // zoomToolSelected. IsToolCommand has already limited the offset to 0 to 3.
    const bool flags[] = {gCameraApp->meterToolSelected, gCameraApp->cropToolSelected,
                          gCameraApp->zoomToolSelected, gCameraApp->handToolSelected};
    checked = flags[id - kMeterTool];
  }
  // Until the camera has answered and the start-up has finished, only Exit.
  if (gCameraApp && gCameraApp->IsConnecting() && id != kExit) enabled = false;
  action->setEnabled(enabled);
  // setChecked does not emit triggered, the signal the commands are connected to, so correcting a
  // mark here never runs a command.
  if (action->isCheckable()) action->setChecked(checked);
}

// Runs a command by id under the same rules as a click. States are refreshed first because the
// last refresh may be out of date. True means the command was handed to Run, not that it
// succeeded: Run can still refuse it, for example because of a capture.
bool MenuCommands::Trigger(int id) {
  UpdateCommandStates();
  QAction* action = Action(id);
  if (!action || !action->isEnabled()) return false;
  Run(id);
  return true;
}

// True means the caller must drop the command. This variant and the next differ only in the kind
// of work they name to the control handler: a plain menu command, or a window that works with the
// camera.
bool MenuCommands::RefuseWhileCapturing() { return QVUIHandler::Refuse(ConflictingWork::kMenuCommand); }

bool MenuCommands::RefuseWhileCapturingForWindows() { return QVUIHandler::Refuse(ConflictingWork::kCameraWindow); }

// Does not look at whether the action is enabled; Qt and Trigger see to that. A case therefore
// repeats the checks it cannot do without: null tests on the global objects, and a refusal where
// the command conflicts with a capture.
void MenuCommands::Run(int id) {
  switch (id) {
    case kImageSize:
    case kColorBalance:
    case kToneCurve:
      if (gUIHandler) gUIHandler->SelectPage(id - kImageSize);
      break;
    case kFocus:
      if (gUIHandler) gUIHandler->SelectPage(3);
      break;
    case kFileManager:
      OpenFileManager();
      break;
    case kSavePrescan:
      SavePrescanFromMenu(frame_);
      break;
    case kExportCurve:
      ExportCurve(frame_);
      break;
    case kImportCurve:
      ImportCurve(frame_);
      break;
    case kAutoSavePreferences:
      if (gCameraApp) gCameraApp->autoSavePreferences = !gCameraApp->autoSavePreferences;
      break;
    case kLoadSettings:
      if (gCameraApp) gCameraApp->OnLoadSettings();
      break;
    case kSaveSettings:
      if (gCameraApp) gCameraApp->OnSaveSettings();
      break;
    case kSavePreferences:
      if (RefuseWhileCapturing()) break;
      if (gCameraApp) gCameraApp->SavePreferences();
      break;
    case kPreferences:
      if (RefuseWhileCapturing()) break;
      RunPreferencesDialog(frame_);
      break;
    case kExit:
      frame_->close();
      break;
    case kInsertLeft:
    case kInsertTop:
    case kInsertRight:
    case kInsertBottom:
      // The direction goes through the control handler as a size-page value, 0 to 3 from Insert
      // Left on. The check mark is not set here; it follows the view's rotation at the next state
      // update.
      if (gUIHandler) gUIHandler->OnSizeValue(QVUIHandler::kInsertDirection, id - kInsertLeft, 0);
      break;
    case kToneZones:
      ToggleToneZones();
      break;
    case kCropMask:
    case kToolCropMask:
      if (gView) gView->SetCropMask(!gView->GetCropMask());
      break;
    case kControlsRight:
    case kControlsTop:
    case kControlsLeft:
    case kControlsBottom: {
      // Right 0, top 2, left 1, bottom 3.
      static constexpr int kPositions[] = {0, 2, 1, 3};
      // The menu's order differs from the position numbers, hence the table: Controls on Top is
      // the second item, offset 1, and gives position 2.
      SetControlsPosition(kPositions[id - kControlsRight]);
      break;
    }
    case kGrid:
    case kToolGrid:
      if (RefuseWhileCapturing()) break;
      if (gView) gView->SetGrid(!gView->GetGrid());
      break;
    case kDisplayColor:
    case kDisplayRed:
    case kDisplayGreen:
    case kDisplayBlue:
    case kDisplayMonochrome:
    case kDisplayLuminance:
      if (gView) gView->SetDisplayMode(DisplayModeOfCommand(id));
      break;
    case kZoomToFit:
      if (gView) gView->ZoomToFit();
      break;
    case kNormalizeHistogram:
      if (gHistogram) gHistogram->ToggleZoomOff();
      break;
    case kZoomIn:
    case kZoomOut:
      // About the middle of the view's client area.
      if (gView) {
        // Measured on the viewport, which leaves out the scroll bars. Whole-number division: a
        // width of 801 gives x = 400.
        const int x = gView->viewport()->width() / 2, y = gView->viewport()->height() / 2;
        if (id == kZoomIn && gView->CanZoomIn()) gView->ZoomIn(x, y);
        if (id == kZoomOut && gView->CanZoomOut()) gView->ZoomOut(x, y);
      }
      break;
    case kZoomTo100:
      if (gView) gView->ZoomTo100();
      break;
    case kClearMeter:
      ClearMeter();
      break;
    case kClearGuides:
      if (gView) gView->ClearGuides();
      break;
    case kMeterTool:
    case kCropTool:
    case kZoomTool:
    case kHandTool: {
      if (RefuseWhileCapturing()) break;
      // Offset 0 is the meter, 1 crop, 2 zoom, 3 hand. The comparisons below set one flag and
      // clear the other three, so two tool buttons never show pressed together, and the view is
      // given the same number.
      const int tool = id - kMeterTool;
      if (gCameraApp) {
        gCameraApp->meterToolSelected = tool == 0;
        gCameraApp->cropToolSelected = tool == 1;
        gCameraApp->zoomToolSelected = tool == 2;
        gCameraApp->handToolSelected = tool == 3;
      }
      if (gView) gView->SetTool(tool);
      break;
    }
    case kStatusBar:
      frame_->statusBar()->setVisible(frame_->statusBar()->isHidden());
      break;
    case kRulers:
      if (gView) gView->ShowRulers(!gView->RulersShown());
      break;
    case kControlBar: {
      // Both toolbars together.
      const bool show = !ToolbarsShown();
      // The new state is taken from the tools toolbar alone and applied to every toolbar of the
      // frame, so bars that had got out of step are brought together again.
      for (QToolBar* bar : frame_->findChildren<QToolBar*>()) bar->setVisible(show);
      break;
    }
    case kPrescan:
      if (gView) gView->StartPrescan();
      break;
    case kScan:
      // A scan never starts on the transport a running prescan reads from.
      if (ViewCaptureState() == kCapturePrescanning) {
        ShowMessageText(kPrescanScanInProgressText);
        break;
      }
      // While a scan runs the count is left alone, so choosing Scan again does not change the
      // length of the series under way.
      if (gView && ViewCaptureState() != kCaptureScanning) gView->SetTimeLapseCount(0);  // a series of one
      if (gView) gView->StartScan();
      break;
    case kCaptureColor:
    case kCaptureRed:
    case kCaptureGreen:
    case kCaptureBlue: {
      const int channel = id - kCaptureColor;
      // The channel is kept by the camera, by the panel's combo and by the application, and all
      // are set here. The check marks read the camera's copy, the Display Mode rule the
      // application's, so leaving one out would make the menus disagree.
      if (gCamera) gCamera->SetCaptureChannel(channel);
      if (gUIHandler) gUIHandler->SelectChannelCombo(channel);
      if (gSize) gSize->Update();
      if (gCameraApp) gCameraApp->captureChannel = static_cast<int16_t>(channel);
      break;
    }
    case kAbout:
      RunAboutBox(frame_);
      break;
    case kCleanPark: OpenCleanParkDialog(); break;
    case kPano:
      // Off when a panorama mode is on, else the Scene mode.
      if (RefuseWhileCapturing() || !gPanoControl) break;
      if (gPanoControl->PanoMode() != pano::kPanoOff)
        gPanoControl->Stop();
      else
        gPanoControl->StartSceneMode();
      break;
    default:
      break;
  }
  // Qt flips the mark of a checkable item before it emits triggered. This refresh puts the mark
  // back to the real state, which matters most when the command was refused or the item is always
  // shown pressed.
  UpdateCommandStates();
}

// The argument only sets the application's controlsDisabled flag. What is greyed in the menu bar
// comes from the focus run and the capture state at this moment, so the caller must have changed
// those before calling.
void MenuCommands::EnableCaptureMenus(bool on) {
  if (gCameraApp) gCameraApp->controlsDisabled = !on;
  const bool greyBar = FocusRunActive() || ViewCaptureState() == kCapturePrescanning;
  for (QMenu* popup : popups_) popup->menuAction()->setEnabled(!greyBar);
  // Prescan and Scan are greyed by this flag only during a scan with the bar itself usable. During
  // a prescan the bar's pop-ups are greyed as a whole and the flag stays true, so the two items'
  // shortcuts remain available; with nothing running both are on.
  captureItemsEnabled_ = greyBar || ViewCaptureState() != kCaptureScanning;
  UpdateCommandStates();
  frame_->menuBar()->update();
}

// Passes the current flag back in, so only the greying is worked out again and controlsDisabled
// keeps its value.
void MenuCommands::RefreshCaptureMenus() { EnableCaptureMenus(!(gCameraApp && gCameraApp->controlsDisabled)); }

// Called by the Ctrl+'.' shortcut, which is not in actions_; the update rules therefore never grey
// it, and it works while the capture items are off.
void MenuCommands::AbortCapture() {
  if (gView) gView->AbortScan();
}

// --- File Manager ---------------------------------------------------------------------------

bool MenuCommands::IsFileManagerPending() const { return statusQuestion_.IsPending(); }

// Only the first half of the command. The window is opened by ContinueFileManager once the status
// answer is in, and not at all if the status is bad.
void MenuCommands::OpenFileManager() {
  if (RefuseWhileCapturingForWindows()) return;
  // A failure is reported by the camera layer; a question still out takes
  // this command with it.
  statusQuestion_.Ask([this](bool ok) { ContinueFileManager(ok); });
}

void MenuCommands::ContinueFileManager(bool statusOk) {
  if (!statusOk) return;
  // A capture may have started while the camera was asked.
  if (RefuseWhileCapturingForWindows()) return;
  // A window that already exists is only brought to the front. Disabling the controls, asking for
  // the insert and filling the list are steps for a new one.
  QVFileManager* manager = gFileManager;
  if (!manager) {
    if (gUIHandler) gUIHandler->DisableAllControls();
    // A controller without insert: which insert made the images comes first.
    if (gCamera && gCamera->IsConnected() && gCamera->GetModelType() == 0) {
      // Runs before the manager is created, so the choice is made by the time the manager reads
      // the images' list.
      NoInsertDialog choice(gCamera, frame_);
      RunModal(choice);
    }
    manager = new QVFileManager(frame_);
    manager->ShowCameraName();
    manager->Refresh();
  }
  // show alone does not bring a window that is already visible to the front; raise and
  // activateWindow do that and give it the keyboard.
  manager->show();
  manager->raise();
  manager->activateWindow();
}

// --- Clean/Park and Diagnostics -------------------------------------------------------------

void MenuCommands::OpenCleanParkDialog() {
  if (RefuseWhileCapturingForWindows()) return;
  // The same question object serves the File Manager. The dialog is built inside the answer, after
  // a second capture test, with the gCamera of that moment, and it is destroyed when the callback
  // ends.
  statusQuestion_.Ask([this](bool ok) {
    if (!ok || RefuseWhileCapturingForWindows()) return;
    CleanParkDlg dialog(gCamera, frame_);
    RunModal(dialog);
  });
}

// Asks no status question first, unlike the two commands above, so a camera that answers with a
// failure does not keep this dialog from opening.
void MenuCommands::OpenDiagnosticsDialog() {
  if (RefuseWhileCapturingForWindows()) return;
  DiagnosticsDialog dialog(gCamera, frame_);
  RunModal(dialog);
}

// --- keys -----------------------------------------------------------------------------------

bool MenuCommands::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the application, this sees the events of all its widgets, so the cheap type test
  // comes first. Qt sends ShortcutOverride before it matches a key to a shortcut, and a disabled
  // action's shortcut does not fire; without the refresh, a key could be judged by states left
  // from the last time a menu opened.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only keys headed for the main frame matter; a dialog is a window of its own and is passed
    // over.
    if (widget && widget->window() == frame_) UpdateCommandStates();
  }
  // The event is only observed: the base class returns false, and it goes on to its receiver.
  return QObject::eventFilter(watched, event);
}

#pragma once
// QVUIHandler: the control dispatcher, the one road between the panels and the
// models.  Commands from the panels (identifier and value) become calls on the
// size and exposure models, the camera's capture options and the image view;
// the models and the capture workers write every read-out and enable every
// control through it, and it brackets camera operations by disabling and
// enabling all controls (which suspends and resumes the status poll).
//
// Threads: commands run on the GUI thread.  Read-outs may be called from any
// thread: off the GUI thread they are queued to it with their values and run
// in the order they were called.  DisableAllControls and EnableAllControls
// called by a worker return only once the controls have changed.  Nothing here
// takes a lock.
//
// Where the operations live:
//   QVUIHandler.cpp           the object, its hooks, the refusals, bracketing of
//                             camera operations, the main frame's status texts
//   QVUIHandlerCommands.cpp   commands from the main control panel (Prescan,
//                             Scan, arrows, options) and from the Color and Size
//                             pages, the Size page's combo tables
//   QVUIHandlerMainPanel.cpp  the main control panel's read-outs and enabling
//   QVUIHandlerPages.cpp      read-outs of the settings pages and the view
//   QVUIHandlerShared.h       helpers the files above share
//
//   gUIHandler = new QVUIHandler;  imaging::SetModelReadouts(gUIHandler);
//   gUIHandler->OnMainControlCommand(false, QVUIHandler::kPrescanButton);

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/commands/CameraStatusQuestion.h"
#include "imaging/ModelSeams.h"
#include "imaging/QVFocus.h"
#include "imaging/QVSetting.h"
#include "platform/qt/GuiDispatcher.h"
#include "view/core/CaptureRefusals.h"
#include "view/core/ViewState.h"

class MainControl;
class QComboBox;
class SettingsArray;

// The image view's capture state (kCaptureIdle without a view); any thread.
int ViewCaptureState();

class QVUIHandler : public imaging::ModelReadouts {
 public:
  // Control identifiers of the main control panel.
  enum PanelId : int {
    kImageSize = 1000,
    kFileSize = 1002,
    kChannelCombo = 1003,
    kFileName = 1011,
    kFastPrescan = 1013,
    kPrescanButton = 1016,
    kScanButton = 1017,
    kInfoButton = 1018,
    kCropPrescan = 1032,
    kSuper = 1033,
    kView = 1034,
    kFileSizeLockIcon = 1044,
    kScanAreaPercent = 1054,
    kResolutionPercent = 1055,
    kLineTime = 1056,
    kIso = 1057,
    kScanAreaUp = 1059,
    kScanAreaDown = 1060,
    kResolutionUp = 1061,
    kResolutionDown = 1062,
    kLineTimeUp = 1063,
    kLineTimeDown = 1064,
    kIsoUp = 1065,
    kIsoDown = 1066,
    kPrescanTime = 1082,
    kScanTime = 1083,
    kBattery = 1090,
    kDiskFree = 1121,
    kCameraName = 1123,
    kCameraIcon = 1125,
    kImageSizeCaption = 1187,
    kResolutionUnitLabel = 1188,
    kExposureLock = 1286,
    kCurveOptionIcon = 1287,
  };
  // Identifiers of the Color and Size pages that reach the dispatcher.
  enum PageId : int {
    kFilterRed = 1006,
    kFilterGreen = 1007,
    kFilterBlue = 1075,
    kNeutralRed = 1076,
    kNeutralGreen = 1077,
    kNeutralBlue = 1021,
    kClearFilters = 1034,
    kAutoBalance = 1036,
    kRevert = 1037,
    kClearMeter = 1038,
    kPixelsPerCombo = 1028,
    kInsertDirection = 1031,
    kLockFileSize = 1045,
    kWidthEdit = 1046,
    kHeightEdit = 1047,
    kUnitsCombo = 1048,
    kResolutionEdit = 1049,
    kLockCropRatio = 1050,
  };

  static constexpr long kMaxScanLines = 65000;

  QVUIHandler();
  ~QVUIHandler() override;
  QVUIHandler(const QVUIHandler&) = delete;
  QVUIHandler& operator=(const QVUIHandler&) = delete;

  // --- commands from the panels (GUI thread) ---
  void OnMainControlCommand(bool state, int id);
  void OnPageValue(int id, double value);
  void OnSizeValue(int id, int comboIndex, double value);
  void OnMeterSampleSizeChoice(int comboIndex);
  void SelectPage(int index);
  int GetActivePageIndex() const;

  // Refusals of work that conflicts with a running capture (the rules of
  // view/core/CaptureRefusals.h); true, after the message, when the work must
  // not start.  RefuseWhileCapturing: menu commands; RefuseWhileScanning:
  // prescan and scan starts.
  static bool Refuse(ConflictingWork work);
  static bool RefuseWhileCapturing() { return Refuse(ConflictingWork::kMenuCommand); }
  static bool RefuseWhileScanning() { return Refuse(ConflictingWork::kCaptureStart); }

  // The combo tables of the Size page: entry to unit code and back.
  static int UnitCodeOfUnitsEntry(int index);
  static int UnitCodeOfPixelsPerEntry(int index);
  static int UnitsEntryOfCode(int code);      // -1: no entry
  static int PixelsPerEntryOfCode(int code);  // -1: no entry

  // The program's end (ExitInstance): the status question of a capture's
  // start is waited for and its answer dropped; nothing new is asked.
  void StopWork() { statusQuestion_.Stop(); }

  // --- bracketing of camera operations (any thread) ---
  void InitPanels();
  void DisableAllControls();
  void EnableAllControls();
  // The live-focus bracket: only Prescan, Scan and the capture menus.
  void DisableScanButtons();
  void EnableScanButtons();

  // --- main control panel read-outs (any thread) ---
  void ShowImageSize(double width, double height, double resolution) override;
  void ShowFileSize(double bytes) override;
  void ShowScanAreaPercent(double percent) override;
  void ShowResolutionPercent(double percent) override;
  void ShowLineTimeText(const std::string& text) override;
  void ShowIsoText(uint16_t step) override;
  void ShowPrescanTime(int seconds) override;
  void ShowScanTime(int seconds) override;
  void SetLineTimeHighlight(bool warning) override;
  void ClearLineTimeHighlight() { SetLineTimeHighlight(false); }
  void ShowCameraName(const std::string& name);
  void SetFastPrescanCheck(bool checked);
  void SetCropPrescanCheck(bool checked) override;
  // The turntable's Scene read-outs follow the crop-prescan switch.
  void RefreshPanoPage() override;
  void SetSuperCheck(bool checked);
  void SetViewCheck(bool checked);
  void SelectChannelCombo(int channel);
  void ShowFileSizeLock(bool locked) override;
  void ShowExposureLock(bool locked) override;
  void ShowCurveOptionState(bool sixteenBit);
  // GUI thread: the file-name edit's text as program text (UTF-8), at most
  // `length` bytes of whole characters, always terminated at buffer[length]
  // (the buffer holds length + 1).  The capture sends it as camera text.
  void GetFileNameText(int16_t length, char* buffer) const;
  void SetFileNameText(const std::string& text);  // program text (UTF-8)

  // --- other read-outs the models write ---
  void EnableControl(imaging::ModelControl control, bool enabled) override;
  void ShowPixelDimensions(int horizontal, int vertical) override;
  void ShowSizeDimensions(double width, double height) override;
  void ShowResolution(double resolution) override;
  void ShowNeutralValues(double red, double green, double blue) override;
  void ShowFilterValues(double red, double green, double blue) override;
  void ShowAdjustValues(double red, double green, double blue) override;
  void RefreshMeterList() override;
  void ShowPreviewDimensions(int pixels, int lines) override;
  void SelectInsertDirection(int code) override;
  void SelectPixelsPerCombo(int unitCode) override;
  void SelectUnitsCombo(int unitCode) override;
  void ShowCropRatioLock(bool locked) override;
  void SetViewCropRect(double left, double top, double width, double height) override;

  // --- the Color page's colour profile (GUI thread) ---
  void FillProfileCombo();
  void SelectProfile(int16_t entry);
  int16_t GetProfileSelection() const;
  void SetEmbedProfileCheck(bool embed);
  // After the preferences were applied: the profile entries refilled from
  // the preferences' list, the stored selection (out of range: "No
  // Profile") and the embed check shown.
  void ShowStoredProfileChoice(bool embed);

  // --- live focus read-outs (any thread; on the GUI thread they reach the
  // Focus page and are kept for whoever asks) ---
  struct FocusReadouts {
    std::string spanPixels = "100";  // "%d"
    std::string spanLength = "28";   // "%1.1f" millimetres
    bool goEnabled = false;
    bool stopEnabled = false;
    bool channels[3] = {false, false, false};
    FocusReading reading;            // the last reading shown
    int readingsShown = 0;
    int runsEnded = 0;               // runs that ended by themselves
  };
  void ShowFocusSpanPixels(int16_t pixels);
  void ShowFocusSpanLength(double millimetres);
  void EnableFocusStart();   // Go enabled, Stop disabled
  void DisableFocusStart();  // Go disabled, Stop enabled
  void ShowFocusChannels(bool red, bool green, bool blue);
  // Takes the engine's current reading (GUI thread).
  void ShowFocusReading();
  void FocusRunEnded();
  // GUI thread.
  const FocusReadouts& Focus() const { return focus_; }

  // --- setting combos of the pages and the histogram pane (GUI thread;
  // QVUIHandlerSettings.cpp).  Entries 0-2 are the commands, setting i
  // (1-based) is entry i + 2.  Selection is by index. ---
  static QComboBox* SettingComboOfKind(SettingKind kind);
  // The combo that shows a kind's list (the pages set theirs when they fill
  // it; the histogram pane sets its own for kind 6); null: none.
  static void SetSettingComboOfKind(SettingKind kind, QComboBox* combo);
  // The three commands and every name of `list`, nothing selected.
  static void FillSettingComboEntries(QComboBox* combo, const SettingsArray* list);
  // Asks for a name ("Enter setting name:"); a blank name is asked again, a
  // name the list holds already is refused with a message and asked again.
  // On OK the setting takes the name, is appended to `list` and selected in
  // its kind's combo, and `index` becomes the list's new count.  Cancel:
  // false, nothing changed (the setting is deleted).
  static bool AddNamedSetting(SettingsArray& list, std::unique_ptr<QVSetting> setting, int32_t& index);
  // Selects the setting's name in its kind's combo (appended when missing).
  static void SelectSettingByType(const QVSetting& setting);
  // Removes the setting at `current` when the list holds more than one and it
  // may be changed; `current` steps back by one, to at least 1.
  static void DeleteSetting(SettingsArray& list, int32_t& current, QComboBox* combo);
  // Removes entry index + 2 and the setting at `index` without any test.
  static void RemoveSettingAt(SettingsArray& list, int32_t index, QComboBox* combo);
  // Selects entry index + 2 of a kind's combo and sets its delete entry.
  static void SelectSettingEntry(SettingKind kind, int32_t index);
  static void SelectSizeSettingEntry(int32_t index) { SelectSettingEntry(kSettingKindSize, index); }
  static void SelectExposureSettingEntry(int32_t index) { SelectSettingEntry(kSettingKindExposure, index); }
  static void SelectCurveSettingEntry(int32_t index) { SelectSettingEntry(kSettingKindCurve, index); }
  static void SelectHistogramSettingEntry(int32_t index) { SelectSettingEntry(kSettingKindHistogram, index); }
  // The delete entry: "Can't delete current setting..." while the current
  // setting is the first (for curves the first or second), else "Delete
  // Current Setting ...".
  static void SetSettingComboCommands(QComboBox* combo, SettingKind kind, int32_t currentIndex);
  // The settings files' news: a record added to a list, every list emptied.
  static void SettingAddedToList(const QVSetting& record);
  static void SettingListsCleared();
  // The name of the curve setting selected in the Tone page's combo, which
  // the information text of a capture carries; empty when nothing is
  // selected.  While a command entry shows (its command cancelled), the
  // current curve setting's name.
  static std::string GetCurveSettingName();

  // --- main frame ---
  // At most 255 characters of the text into status pane 1 (queued).
  static void PostStatusText(const std::string& text);
  void ShowPanoModeStatus();
  void UpdateSize();

  // The enable pairs (arrows record their allowed flag on the panel).
  void EnableScanButton(bool enabled);
  void EnableArrow(int id, bool enabled);

 private:
  void StartScanCommand();
  void ContinueScanStart();

  // The scan start asks the camera's status off the GUI thread.
  CameraStatusQuestion statusQuestion_;
  FocusReadouts focus_;
};

// The one control dispatcher; set during start-up.
extern QVUIHandler* gUIHandler;
// The main control panel of the application, or nullptr.
MainControl* MainControlPanel();

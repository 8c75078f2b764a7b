#pragma once
// The application object of Pelorin: builds the whole system at start-up in
// one fixed order and takes it down again.  One exists (gCameraApp while the
// main frame exists).  GUI thread only.
//
//   QApplication qapp(argc, argv);
//   QVCameraApp app;
//   if (!app.InitInstance(argc, argv)) return app.ExitCode();
//   return app.ExitInstance(qapp.exec());

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imaging/SettingsFile.h"
#include "platform/GuiOwnedWorker.h"

class CChildFrame;
class CTabControls;
class MainControl;
class QMdiSubWindow;
class QVCamera;
class QVHistogram;
class QVMainFrame;
class QuorvelView;
class SingleInstance;

namespace platform {
class ScopedGuiThread;
class QtKeyState;
class QtMessageService;
class QtSoundService;
}  // namespace platform

class QVCameraApp {
 public:
  QVCameraApp();
  ~QVCameraApp();
  QVCameraApp(const QVCameraApp&) = delete;
  QVCameraApp& operator=(const QVCameraApp&) = delete;

  // Start-up; false ends the program at once with ExitCode() (0 when another
  // instance runs and was brought to the front).  The device provider (the
  // simulated camera, when one is asked for) is in place before this call.
  bool InitInstance(int argc, char** argv);
  // The main frame is closing: saves what is to be saved and deletes the
  // focus and turntable controllers.  True lets the frame close.
  bool SaveAllModified();
  // After the message loop: stops and joins every worker, then deletes the
  // windows and the models.  Returns `result`.
  int ExitInstance(int result);
  int ExitCode() const { return exitCode_; }

  // The name of the single-instance lock and socket (default: one per user).
  void SetInstanceName(const QString& name) { instanceName_ = name; }

  QVMainFrame* Frame() const { return frame_; }
  QuorvelView* View() const { return view_; }
  MainControl* MainControlPanel() const { return mainControl_; }
  CTabControls* TabPanel() const { return tabPanel_; }
  QVHistogram* Histogram() const { return histogram_; }
  QMdiSubWindow* ImageWindow() const { return imageWindow_; }
  // The image window's frame: the view with its rulers.
  CChildFrame* ImageFrame() const { return imageFrame_; }
  QMdiSubWindow* MainControlWindow() const { return mainControlWindow_; }
  QMdiSubWindow* TabPanelWindow() const { return tabPanelWindow_; }
  QMdiSubWindow* HistogramWindow() const { return histogramWindow_; }
  SingleInstance* Instance() const { return instance_.get(); }
  platform::QtMessageService* MessageService() const { return messages_.get(); }

  // Places the four windows and sizes the main frame.
  void LayoutInitialWindows();
  // Asks for the camera off the GUI thread (the start-up calls it once the
  // frame has painted): a worker of its own ("connect") opens the transports
  // and reads the camera's identity; the start-up then goes on on the GUI
  // thread (CameraConnected).
  void ConnectCamera();
  // From the first paint until the camera has answered and the start-up has
  // finished: the panels and every menu item but Exit are greyed.
  bool IsConnecting() const { return connecting_; }

  // State read and written by other parts of the program.
  std::string cachedProfilePath;
  std::vector<uint8_t> cachedProfileBytes;
  int16_t captureChannel = 0;      // 0 RGB, 1 Red, 2 Green, 3 Blue
  int32_t controlPanelPosition = 0;  // 0 right, 1 left, 2 top, 3 bottom
  bool cropToolSelected = false;
  bool meterToolSelected = false;
  bool zoomToolSelected = false;
  bool handToolSelected = false;
  bool panoEnabled = false;
  bool controlsDisabled = false;
  bool autoSavePreferences = false;
  bool autoNumbering = false;
  int16_t fileNumber = 0;
  int16_t numberStep = 0;
  std::string autoNameBase;
  int16_t numberLength = 2;
  // The size, exposure, curve and histogram lists (each owns its records)
  // and their current records (1-based, 0 = none); AppServices.h.
  imaging::SettingLists settings;
  int32_t (&currentSettingIndex)[imaging::kSettingListCount] = settings.current;

  // --- settings files (GUI thread) ---
  // "Pelorin Prefs" in the user's configuration folder, unless one was set.
  std::string PreferencesPath() const;
  void SetPreferencesPath(const std::string& path) { preferencesPath_ = path; }
  // The start-up read: the file's records are added to the lists; when none
  // is read (no file, nothing in it, Shift held) the built-in defaults.
  void ReadSettingsFile(const std::string& path);
  // Load Settings: the file replaces the lists when it holds a record;
  // otherwise an error shows and the lists stay.  False then.
  bool LoadSettingsFile(const std::string& path);
  // Writes through a temporary file; the old file stays when anything fails.
  bool WriteSettingsFile(const std::string& path, std::string* error = nullptr);
  void LoadPreferences() { ReadSettingsFile(PreferencesPath()); }
  // Failure shows a message (atExit: a warning that the old file was kept).
  bool SavePreferences(bool atExit = false);
  // Replaces the preferences file with the built-in default text.
  bool WriteDefaultPreferences();
  // Save Settings / Load Settings of the File menu (their dialogs).
  void OnSaveSettings();
  void OnLoadSettings();

 private:
  void InstallPlatformServices();
  void RemovePlatformServices();
  void DeleteWindows();
  // The rest of the start-up once the camera has been asked (GUI thread):
  // the camera introduced to the panels and the view, the models, the
  // preferences, the view's first rendering.
  void CameraConnected();
  void BuildModels();
  void SetConnecting(bool on);

  std::string preferencesPath_;
  int exitCode_ = 0;
  bool running_ = false;
  bool builtSystem_ = false;
  bool connecting_ = false;
  platform::GuiOwnedWorker connectWorker_{"connect"};
  std::mutex connectMutex_;
  std::unique_ptr<QVCamera> foundCamera_;  // the connect worker's, until CameraConnected takes it
  class HeldMessages;
  std::unique_ptr<HeldMessages> heldMessages_;  // the start-up's last messages (CameraConnected)
  QString instanceName_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<platform::QtMessageService> messages_;
  std::unique_ptr<platform::QtKeyState> keys_;
  std::unique_ptr<platform::QtSoundService> sounds_;
  std::unique_ptr<platform::ScopedGuiThread> guiRoad_;  // the dispatcher as the Qt-free layers' road

  QVMainFrame* frame_ = nullptr;
  QuorvelView* view_ = nullptr;
  CChildFrame* imageFrame_ = nullptr;
  MainControl* mainControl_ = nullptr;
  CTabControls* tabPanel_ = nullptr;
  QVHistogram* histogram_ = nullptr;
  QMdiSubWindow* imageWindow_ = nullptr;
  QMdiSubWindow* mainControlWindow_ = nullptr;
  QMdiSubWindow* tabPanelWindow_ = nullptr;
  QMdiSubWindow* histogramWindow_ = nullptr;
};

// The application object; set once the main frame exists.
extern QVCameraApp* gCameraApp;

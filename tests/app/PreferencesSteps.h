#pragma once
// Steps the program tests take through the Preferences dialog as the user
// does: the Edit menu's item opens it, the boxes and fields are set, OK
// applies them.  Also the Panorama button of the tools toolbar, pressed once
// the GUI thread has gone idle (when the toolbar takes its enabled state),
// and the preferences file an earlier run left, written before the start.
//
// Threading: the GUI thread (the test's).

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "app/commands/MenuCommands.h"
#include "app/commands/SettingsFiles.h"
#include "app/dialogs/QVPrefsWindow.h"
#include "app/panel/CustomControls.h"
#include "app/seams/PanoHookup.h"
#include "app/shell/ModalRun.h"
#include "app/shell/QVCameraApp.h"
#include "app/shell/QVMainFrame.h"
#include "platform/qt/Profile.h"
#include "tests/support/qt/FieldKeys.h"

namespace testsupport {

// Opens Edit > Preferences, lets `edit` set the dialog up and presses OK;
// the turntable's exchanges the preferences start are done on return.
inline void ChangePreferences(const std::function<void(QVPrefsWindow&)>& edit) {
  bool ran = false;
  int result = QDialog::Rejected;
  {
    ScopedModalRunner runner([&](QDialog& d) {
      auto* prefs = dynamic_cast<QVPrefsWindow*>(&d);
      if (!prefs) return static_cast<int>(QDialog::Rejected);
      ran = true;
      edit(*prefs);
      QTest::mouseClick(prefs->Button("OK"), Qt::LeftButton);
      result = d.result();
      return result;
    });
    ASSERT_TRUE(gMenuCommands->Trigger(MenuCommands::kPreferences));
  }
  ASSERT_TRUE(ran) << "the Preferences dialog did not open";
  ASSERT_EQ(result, QDialog::Accepted) << "OK did not close the Preferences dialog";
  FinishStageWork();
}

// "Enable Pano Mode" ticked (on) or unticked, then OK.
inline void SetPanoramasEnabled(bool on) {
  ChangePreferences([on](QVPrefsWindow& prefs) {
    QCheckBox* box = prefs.Check("EnablePanoMode");
    if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(box->isChecked(), on);
  });
}

// "Time Lapse" on with its image count and seconds, or off, then OK.
inline void SetTimeLapse(bool on, int images = 2, int seconds = 1) {
  ChangePreferences([&](QVPrefsWindow& prefs) {
    QCheckBox* box = prefs.Check("TimeLapse");
    if (box->isChecked() != on) box->click();
    EXPECT_EQ(box->isChecked(), on);
    if (!on) return;
    TypeIntoField(prefs.FieldEdit(QVPrefsWindow::kTimeLapseImages), QString::number(images));
    TypeIntoField(prefs.FieldEdit(QVPrefsWindow::kTimeLapseSeconds), QString::number(seconds));
  });
}

// The built-in settings text with `lines` ("Key value" lines, each ending in
// CR LF) at the end of its preferences block: the later lines of a key win.
inline std::string SettingsTextWith(const std::string& lines) {
  std::string text = DefaultSettingsText();
  const size_t end = text.find("EndCameraSetting");
  EXPECT_NE(end, std::string::npos);
  if (end != std::string::npos) text.insert(end, lines);
  return text;
}

// The preferences file the program reads at its start, as an earlier run
// that set `lines` left it, where the program looks for it (its
// configuration folder in the test's home).  Before the start.
inline void WritePreferencesFile(const std::string& lines) {
  QCoreApplication::setOrganizationName(kProfileOrganisation);
  QCoreApplication::setApplicationName(kProfileApplication);
  const QString prefs = QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
                            .filePath(QStringLiteral("Pelorin Prefs"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(prefs).absolutePath()));
  std::ofstream out(prefs.toStdString(), std::ios::binary);
  out << SettingsTextWith(lines);
  out.close();
  ASSERT_TRUE(out.good()) << prefs.toStdString();
}

// A settings file at `path` whose preferences say `lines`, loaded as the
// user does: File > Load Settings, the file chosen in its dialog.
inline void LoadSettingsWith(const std::string& path, const std::string& lines) {
  {
    std::ofstream out(path, std::ios::binary);
    out << SettingsTextWith(lines);
    out.close();
    ASSERT_TRUE(out.good()) << path;
  }
  GetSettingsFileDialogHooks().choosePath = [path](bool) { return std::optional<std::string>(path); };
  const bool loaded = gMenuCommands->Trigger(MenuCommands::kLoadSettings);
  GetSettingsFileDialogHooks().choosePath = nullptr;
  ASSERT_TRUE(loaded) << "File > Load Settings is greyed";
}

// One round of the event loop that ends with the GUI thread waiting: the
// toolbar's buttons take their enabled and checked states then.
inline void LetTheGuiIdle() {
  QEventLoop loop;
  QTimer::singleShot(5, &loop, &QEventLoop::quit);
  loop.exec();
}

// The tools toolbar's Panorama button as the user sees it.
inline QWidget* PanoramaButton(QVCameraApp& app) {
  return app.Frame()->ToolsToolbar()->widgetForAction(gMenuCommands->Action(MenuCommands::kPano));
}

// A click on the Panorama button; it must be usable.
inline void PressPanorama(QVCameraApp& app) {
  LetTheGuiIdle();
  QWidget* button = PanoramaButton(app);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << "the Panorama button is greyed";
  QTest::mouseClick(button, Qt::LeftButton);
  FinishStageWork();
}

}  // namespace testsupport

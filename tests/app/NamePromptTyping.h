#pragma once
// The name prompt answered as the user does, in the real dialog: arm it
// before the action that opens the prompt.  Once the prompt is up, each
// attempt replaces the edit's text by typing it (or pasting it from the
// clipboard with Ctrl+V) and presses Return; after the last attempt a prompt
// still open is left with Escape.  The record tells what each attempt left.
//
// Threading: the GUI thread (the test's); the prompt runs modally inside the
// action, so the typing comes from a timer of that modal loop.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/NamePrompt.h"

namespace testsupport {

struct NamePromptAttempt {
  QString text;
  bool paste = false;  // through the clipboard and Ctrl+V instead of keys
};

struct NamePromptRecord {
  bool opened = false;
  std::vector<std::string> editTexts;  // the edit's text after each attempt's typing
  std::vector<bool> stayedOpen;        // whether the prompt was still open after its Return
};

inline std::shared_ptr<NamePromptRecord> TypeIntoNextNamePrompt(std::vector<NamePromptAttempt> attempts) {
  auto record = std::make_shared<NamePromptRecord>();
  // Looks for the prompt on every turn of the event loop until it is up.
  auto* timer = new QTimer(qApp);
  timer->setInterval(1);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, record, attempts = std::move(attempts), tries = 0]() mutable {
                     auto* dialog = qobject_cast<QuorvelDialog*>(QApplication::activeModalWidget());
                     if (!dialog) {
                       if (++tries >= 5000) timer->deleteLater();
                       return;
                     }
                     timer->stop();
                     timer->deleteLater();
                     record->opened = true;
                     QLineEdit* edit = dialog->NameEdit();
                     for (const NamePromptAttempt& a : attempts) {
                       edit->setFocus();
                       edit->selectAll();
                       QTest::keyClick(edit, Qt::Key_Delete);
                       if (a.paste) {
                         QApplication::clipboard()->setText(a.text);
                         QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                       } else {
                         QTest::keyClicks(edit, a.text);
                       }
                       record->editTexts.push_back(edit->text().toStdString());
                       QTest::keyClick(edit, Qt::Key_Return);
                       record->stayedOpen.push_back(dialog->isVisible());
                       if (!dialog->isVisible()) return;
                     }
                     QTest::keyClick(edit, Qt::Key_Escape);
                   });
  timer->start();
  return record;
}

}  // namespace testsupport

#include "platform/qt/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

#include "platform/qt/GuiDispatcher.h"

namespace platform {

namespace {

// Shows one modal box on the GUI thread; true when OK was chosen.
bool ShowBox(const std::string& text, bool question, const QtMessageService::BoxHook& hook) {
  QString title = QGuiApplication::applicationDisplayName();
  QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(text),
                  question ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setTextFormat(Qt::PlainText);  // texts may come from the camera
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(question ? QMessageBox::Cancel : QMessageBox::Ok);
  if (hook) hook(box);
  return box.exec() == QMessageBox::Ok;
}

}  // namespace

void QtMessageService::ShowMessage(const std::string& text) {
  bool shown = IsGuiThread() ? SendToGui([&] { ShowBox(text, false, hook_); })
                             // Copies of the text and the hook travel with the call.
                             : PostToGui([text, hook = hook_] { ShowBox(text, false, hook); });
  if (!shown) std::fprintf(stderr, "%s\n", text.c_str());
}

bool QtMessageService::Confirm(const std::string& text) {
  bool ok = false;
  // The caller waits, so the call may use its text and the service's hook.
  bool shown = SendToGui([&] { ok = ShowBox(text, true, hook_); });
  if (!shown) {
    std::fprintf(stderr, "%s [Cancel]\n", text.c_str());
    return false;
  }
  return ok;
}

}  // namespace platform

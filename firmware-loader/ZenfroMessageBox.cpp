/*
 * Shows the loader's message boxes from any thread by passing the work to the GUI thread when
 * needed.
 */
#include "firmware-loader/ZenfroMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

namespace zenfro {

namespace {
bool OnGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

void Show(const QString& text) { QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Zenfro"), text); }

bool Ask(const QString& text) {
  return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Zenfro"), text,
                               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}
}  // namespace

void ZenfroMessageBox::ShowMessage(const std::string& text) {
  const QString q = QString::fromStdString(text);
  if (OnGuiThread()) {
    Show(q);
  } else if (qApp) {
    // The text is captured by value because the caller may have returned before the box appears.
    QMetaObject::invokeMethod(qApp, [q] { Show(q); }, Qt::QueuedConnection);
  }
}

bool ZenfroMessageBox::Confirm(const std::string& text) {
  const QString q = QString::fromStdString(text);
  if (OnGuiThread()) return Ask(q);
  if (!qApp) return false;
  bool ok = false;
  // Capturing ok by reference works because this call blocks until Ask returns. On the GUI thread
  // it would deadlock, hence the earlier test.
  QMetaObject::invokeMethod(qApp, [q, &ok] { ok = Ask(q); }, Qt::BlockingQueuedConnection);
  return ok;
}

}  // namespace zenfro

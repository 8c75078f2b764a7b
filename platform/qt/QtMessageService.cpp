#include "platform/qt/QtMessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/qt/GuiDispatcher.h"

namespace platform {

class QtMessageService::OpenTexts {
 public:
  // False when the text is already open.
  bool Claim(const std::string& text) {
    std::lock_guard lk(mutex_);
    return texts_.insert(text).second;
  }
  void Release(const std::string& text) {
    std::lock_guard lk(mutex_);
    texts_.erase(text);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> texts_;
};

namespace {

// Gives a text claimed for one box back when the box has closed, or when a
// call the dispatcher dropped is destroyed.
class TextClaim {
 public:
  TextClaim(std::shared_ptr<QtMessageService::OpenTexts> open, std::string text)
      : open_(std::move(open)), text_(std::move(text)) {}
  ~TextClaim() { Release(); }
  TextClaim(const TextClaim&) = delete;
  TextClaim& operator=(const TextClaim&) = delete;

  const std::string& Text() const { return text_; }
  // Once: a later box of the same text holds a claim of its own.
  void Release() {
    if (open_) open_->Release(text_);
    open_.reset();
  }

 private:
  std::shared_ptr<QtMessageService::OpenTexts> open_;
  std::string text_;
};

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

QtMessageService::QtMessageService() : open_(std::make_shared<OpenTexts>()) {}

QtMessageService::~QtMessageService() = default;

void QtMessageService::ShowMessage(const std::string& text) {
  if (!open_->Claim(text)) return;  // the user has it on screen already
  bool shown = false;
  if (IsGuiThread()) {
    TextClaim claim(open_, text);
    shown = SendToGui([&] { ShowBox(text, false, hook_); });
  } else {
    // The claim, a copy of the text and the hook travel with the call.  On
    // the GUI thread the box waits for the event loop: a join of the GUI
    // thread runs the calls handed to it, and a box opened there would hold
    // whatever was joining (start-up handing work to the stage worker, a
    // command waiting for its worker) until the user closed it.
    auto claim = std::make_shared<TextClaim>(open_, text);
    shown = PostToGui([claim = std::move(claim), hook = hook_]() mutable {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [claim = std::move(claim), hook = std::move(hook)] {
            ShowBox(claim->Text(), false, hook);
            claim->Release();
          },
          Qt::QueuedConnection);
    });
  }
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

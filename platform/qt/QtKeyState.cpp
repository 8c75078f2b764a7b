/*
 * Follows key, mouse and application-state events through a filter on the application object and
 * keeps one atomic flag per virtual-key code. eventFilter writes letters, digits, Space and '.'
 * directly, while Shift, Control and Alt go through SetModifiers. IsKeyDown reads the flags from
 * any thread, and on the GUI thread it first refreshes the three modifiers from the window system.
 */
#include "platform/qt/QtKeyState.h"

#include <QGuiApplication>
#include <QInputEvent>
#include <QKeyEvent>

#include "platform/qt/GuiDispatcher.h"

namespace platform {

namespace {

// Virtual-key code of a Qt key, or -1 for keys nobody asks about.
int VirtualKey(const QKeyEvent& e) {
  const int key = e.key();
  switch (key) {
    case Qt::Key_Shift: return kKeyShift;
    case Qt::Key_Control: return kKeyControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return kKeyAlt;
    case Qt::Key_Space: return kKeySpace;
    case Qt::Key_Period:
    case Qt::Key_Greater:  // '.' with Shift on most layouts
      return (e.modifiers() & Qt::KeypadModifier) ? -1 : kKeyPeriod;
    default: break;
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same codes as 'A'..'Z'
  // Digits of the keypad are not followed and fall through to -1, as its '.' does above.
  if (key >= Qt::Key_0 && key <= Qt::Key_9 && !(e.modifiers() & Qt::KeypadModifier)) return key;
  return -1;
}

}  // namespace

QtKeyState::QtKeyState() {
  // The application object must exist by now, or no filter is installed and no event reaches the
  // flags.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QtKeyState::~QtKeyState() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool QtKeyState::IsKeyDown(int key) {
  // Keeps the index within down_, which has 256 entries.
  if (key < 0 || key >= 256) return false;
  // The live query needs a QGuiApplication, so the cast skips it without one. Its result is
  // stored, so other threads see the refreshed modifiers too.
  if ((key == kKeyShift || key == kKeyControl || key == kKeyAlt) && IsGuiThread() &&
      qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    SetModifiers(QGuiApplication::queryKeyboardModifiers());
  }
  return down_[key].load(std::memory_order_acquire);
}

void QtKeyState::SetModifiers(Qt::KeyboardModifiers mods) {
  down_[kKeyShift].store(mods & Qt::ShiftModifier, std::memory_order_release);
  down_[kKeyControl].store(mods & Qt::ControlModifier, std::memory_order_release);
  down_[kKeyAlt].store(mods & Qt::AltModifier, std::memory_order_release);
}

void QtKeyState::ReleaseAll() {
  for (auto& d : down_) d.store(false, std::memory_order_release);
  // Key releases may go to another program while this one is inactive, so remembered scan codes
  // could be stale.
  pressedByScanCode_.clear();
}

bool QtKeyState::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* e = static_cast<QKeyEvent*>(event);
      // A repeat changes nothing: the key is still held.
      if (e->isAutoRepeat()) break;
      const bool press = event->type() == QEvent::KeyPress;
      // A key's text can change between press and release ('.' turns into '>'
      // when Shift comes in between); the scan code pairs them when known.
      const quint32 scan = e->nativeScanCode();
      int vk = VirtualKey(*e);
      // Press '1', then Shift, then let go: the release may arrive as '!', for which VirtualKey
      // gives -1. The entry stored at the press still names '1', so its flag is cleared and does
      // not stay down.
      if (scan != 0) {
        if (press) {
          if (vk >= 0) pressedByScanCode_[scan] = vk;
        } else if (auto it = pressedByScanCode_.find(scan); it != pressedByScanCode_.end()) {
          vk = it->second;
          pressedByScanCode_.erase(it);
        }
      }
      if (vk >= 0 && vk != kKeyShift && vk != kKeyControl && vk != kKeyAlt) {
        down_[vk].store(press, std::memory_order_release);
      }
      // The modifiers the event carries are those before this key changed.
      Qt::KeyboardModifiers mods = e->modifiers();
      // Pressing Shift adds its flag and releasing it removes it; for other keys the event's
      // modifiers stand as they are.
      auto apply = [&](int code, Qt::KeyboardModifier m) {
        if (vk == code) mods.setFlag(m, press);
      };
      apply(kKeyShift, Qt::ShiftModifier);
      apply(kKeyControl, Qt::ControlModifier);
      apply(kKeyAlt, Qt::AltModifier);
      SetModifiers(mods);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      SetModifiers(static_cast<QInputEvent*>(event)->modifiers());
      break;
    case QEvent::ApplicationStateChange:
      if (static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
        ReleaseAll();
      }
      break;
    default: break;
  }
  // The base class returns false, so the event goes on to its receiver.
  return QObject::eventFilter(watched, event);
}

}  // namespace platform

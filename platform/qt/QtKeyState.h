#pragma once
// Key state for the modifier-key behaviours, readable from any thread.
//
//   platform::QtKeyState keys;          // on the GUI thread, after the QApplication
//   platform::SetKeyState(&keys);
//
// An application event filter on the GUI thread follows every key press and
// release (Shift, Control, Alt, Space, '.', letters and digits, by their
// virtual-key codes of platform/Keys.h; letters 'A'..'Z' and digits '0'..'9'
// as their upper-case ASCII codes) and the modifiers of every input event into
// atomic flags.  On the GUI thread Shift, Control and Alt are read live from
// the window system (QGuiApplication::queryKeyboardModifiers), so they are
// right even before the first key event (Alt held at start-up); other threads
// read the flags.  When the application loses the focus every key reads up.

#include <QObject>

#include <atomic>
#include <unordered_map>

#include "platform/Keys.h"

namespace platform {

class QtKeyState final : public QObject, public KeyState {
 public:
  QtKeyState();
  ~QtKeyState() override;

  bool IsKeyDown(int key) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetModifiers(Qt::KeyboardModifiers mods);
  void ReleaseAll();

  std::atomic<bool> down_[256] = {};
  std::unordered_map<quint32, int> pressedByScanCode_;  // GUI thread only
};

}  // namespace platform

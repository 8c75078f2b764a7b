#pragma once
#include <atomic>
// Key state at the moment of a call, for the modifier-key behaviours (Alt at
// start-up, Alt on Prescan, Ctrl+'.' abort, Shift while reading settings).

namespace platform {

// Key codes as the callers use them.
enum KeyCode : int {
  kKeyShift = 0x10,
  kKeyControl = 0x11,
  kKeyAlt = 0x12,
  kKeySpace = 0x20,
  kKeyPeriod = 0xBE,
};

class KeyState {
 public:
  virtual ~KeyState() = default;
  virtual bool IsKeyDown(int key) = 0;
};

// The process key state; without one installed every key reads as up.
KeyState* GetKeyState();
void SetKeyState(KeyState* state);

// Key state that tests press and release by hand.
class FakeKeyState final : public KeyState {
 public:
  bool IsKeyDown(int key) override;
  void Press(int key);
  void Release(int key);
  void ReleaseAll();

 private:
  std::atomic<bool> down_[256] = {};
};

}  // namespace platform

/*
 * Keeps the process-wide key-state pointer in an atomic, and a table of 256 key flags in which a
 * code outside 0 to 255 reads as up and is ignored when pressed or released.
 */
#include "platform/Keys.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<KeyState*> gKeys{nullptr};
}

KeyState* GetKeyState() { return gKeys.load(std::memory_order_acquire); }
void SetKeyState(KeyState* state) { gKeys.store(state, std::memory_order_release); }

bool FakeKeyState::IsKeyDown(int key) { return key >= 0 && key < 256 && down_[key]; }
void FakeKeyState::Press(int key) {
  if (key >= 0 && key < 256) down_[key] = true;
}
void FakeKeyState::Release(int key) {
  if (key >= 0 && key < 256) down_[key] = false;
}
void FakeKeyState::ReleaseAll() {
  for (auto& d : down_) d = false;
}

}  // namespace platform

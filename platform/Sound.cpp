/*
 * Holds the process-wide sound service in an atomic pointer, with a silent service standing in
 * while it is null.
 */
#include "platform/Sound.h"

#include <atomic>

namespace platform {

namespace {
class SilentSounds final : public SoundService {
 public:
  void Beep(int, int) override {}
  void PlayFile(const std::string&) override {}
};

SilentSounds& Silent() {
  static SilentSounds service;
  return service;
}

std::atomic<SoundService*> gSounds{nullptr};
}  // namespace

SoundService& Sounds() {
  SoundService* s = gSounds.load(std::memory_order_acquire);
  return s ? *s : Silent();
}

// The pointer is borrowed and never deleted here; null brings the silent service back.
void SetSoundService(SoundService* service) { gSounds.store(service, std::memory_order_release); }

}  // namespace platform

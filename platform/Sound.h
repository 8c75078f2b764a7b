#pragma once
// The short beep of clamped entries, and the user's WAV sound after captures.

#include <string>

namespace platform {

class SoundService {
 public:
  virtual ~SoundService() = default;
  virtual void Beep(int frequency, int durationMs) = 0;
  // Plays a sound file without waiting for its end.
  virtual void PlayFile(const std::string& path) = 0;
};

// The process sound service; without one installed nothing sounds.
SoundService& Sounds();
void SetSoundService(SoundService* service);

// Convenience for the clamped-entry beep.
inline void Beep(int frequency, int durationMs) { Sounds().Beep(frequency, durationMs); }

}  // namespace platform

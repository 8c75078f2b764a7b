#pragma once
// Sounds for any thread: the short beep of clamped entries and the user's
// WAV file after captures, both played on the GUI thread (Qt Multimedia).
//
//   platform::QtSoundService sounds;    // on the GUI thread
//   platform::SetSoundService(&sounds);

#include <memory>
#include <string>

#include "platform/Sound.h"

namespace platform {

class QtSoundService final : public SoundService {
 public:
  QtSoundService();
  ~QtSoundService() override;

  // The system beep; frequency and duration are not adjustable on Linux.
  void Beep(int frequency, int durationMs) override;
  // Starts playing a WAV file and returns; a file playing already is stopped.
  // A file that cannot be played is skipped (Qt notes it on stderr).
  void PlayFile(const std::string& path) override;

  struct Player;

 private:
  std::shared_ptr<Player> player_;
};

}  // namespace platform

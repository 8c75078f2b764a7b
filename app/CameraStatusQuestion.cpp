#include "app/CameraStatusQuestion.h"

#include <memory>
#include <utility>

#include "camera/QVCamera.h"

namespace {
// Each try waits a second for the camera lock.
constexpr int kLockAttempts = 60;
}  // namespace

bool CameraStatusQuestion::Ask(std::function<void(bool ok)> then) {
  auto ok = std::make_shared<bool>(false);
  // The user asked for the command: while another thread's exchange (the
  // panel's poll, a retrieval's step) holds the camera lock past the
  // question's wait for it, the question is asked again, so that it goes
  // once that exchange is over; a minute of tries at most.
  return work_.Run(
      [ok] {
        int status = kStatusLockBusy;
        for (int attempt = 0; gCamera && status == kStatusLockBusy && attempt < kLockAttempts; ++attempt)
          status = gCamera->ReadStatus();
        *ok = status == kStatusOk;
      },
      [ok, then = std::move(then)] { then(*ok); });
}

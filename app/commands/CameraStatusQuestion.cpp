#include "app/commands/CameraStatusQuestion.h"

#include <memory>
#include <utility>

#include "camera/QVCamera.h"

bool CameraStatusQuestion::Ask(std::function<void(bool ok)> then) {
  auto ok = std::make_shared<bool>(false);
  // On CameraWork the question waits out another thread's exchange (the
  // panel's poll, a retrieval's step) that holds the camera lock.
  return work_.Run([ok] { *ok = gCamera && gCamera->ReadStatus() == kStatusOk; },
                   [ok, then = std::move(then)] { then(*ok); });
}

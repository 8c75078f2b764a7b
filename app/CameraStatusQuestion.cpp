#include "app/CameraStatusQuestion.h"

#include <utility>

#include "camera/QVCamera.h"
#include "platform/qt/GuiDispatcher.h"

CameraStatusQuestion::CameraStatusQuestion() : shared_(std::make_shared<Shared>()) {}

CameraStatusQuestion::~CameraStatusQuestion() {
  shared_->alive = false;
  platform::JoinFromGui(thread_);
}

bool CameraStatusQuestion::Ask(std::function<void(bool ok)> then) {
  if (shared_->pending) return false;
  platform::JoinFromGui(thread_);  // the last question has ended
  shared_->pending = true;
  // The shared state is touched on the GUI thread only: here, in the
  // continuation and in the destructor.
  thread_ = std::thread([shared = shared_, then = std::move(then)]() mutable {
    const bool ok = gCamera && gCamera->ReadStatus() == kStatusOk;
    platform::PostToGui([shared = std::move(shared), then = std::move(then), ok] {
      if (!shared->alive) return;
      shared->pending = false;
      then(ok);
    });
  });
  return true;
}

bool CameraStatusQuestion::IsPending() const { return shared_->pending; }

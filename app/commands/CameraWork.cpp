#include "app/commands/CameraWork.h"

#include <utility>

#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "platform/qt/GuiDispatcher.h"

CameraWork::CameraWork() : shared_(std::make_shared<Shared>()) {}

CameraWork::~CameraWork() {
  shared_->alive = false;
  platform::JoinFromGui(thread_);
}

bool CameraWork::Run(std::function<void()> work, std::function<void()> then) {
  if (shared_->busy) return false;
  platform::JoinFromGui(thread_);  // the last piece has ended
  shared_->busy = true;
  // A command the user gave: its exchanges wait out another thread's.
  work = [work = std::move(work)] {
    CameraLockPatience patience;
    work();
  };
  thread_ = std::thread([shared = shared_, work = std::move(work), then = std::move(then)]() mutable {
    Turntable().AwaitStageExchanges();  // the turntable's commands asked for before go first
    work();
    platform::PostToGui([shared = std::move(shared), then = std::move(then)] {
      if (!shared->alive) return;
      shared->busy = false;
      if (then) then();
    });
  });
  return true;
}

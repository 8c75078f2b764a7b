#include "app/commands/CameraWork.h"

#include <utility>

#include "camera/CameraError.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"

CameraWork::CameraWork() : shared_(std::make_shared<Shared>()) {}

CameraWork::~CameraWork() {
  shared_->alive = false;
  thread_.Join();
}

bool CameraWork::Run(std::function<void()> work, std::function<void()> then) {
  if (shared_->busy) return false;
  const platform::WorkerStart started =
      thread_.Start([shared = shared_, work = std::move(work), then = std::move(then)]() mutable {
        Turntable().AwaitStageExchanges();  // the turntable's commands asked for before go first
        {
          // A command the user gave: its exchanges wait out another thread's.
          CameraLockPatience patience;
          work();
        }
        platform::PostToGui([shared = std::move(shared), then = std::move(then)] {
          if (!shared->alive) return;
          shared->busy = false;
          if (then) then();
        });
      });
  if (started == platform::WorkerStart::kFailed) platform::Messages().ShowMessage(kOutOfMemoryText);
  if (started != platform::WorkerStart::kStarted) return false;
  // Its continuation runs on this thread, after this.
  shared_->busy = true;
  return true;
}

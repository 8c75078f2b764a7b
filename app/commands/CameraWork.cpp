#include "app/commands/CameraWork.h"

#include <utility>

#include "camera/CameraError.h"
#include "camera/CameraSeams.h"
#include "camera/QVCamera.h"
#include "platform/MessageService.h"
#include "platform/qt/GuiDispatcher.h"

CameraWork::CameraWork() = default;

CameraWork::~CameraWork() { Stop(); }

void CameraWork::Stop() {
  receiver_.Close();
  thread_.Join();
}

bool CameraWork::Run(std::function<void()> work, std::function<void()> then) {
  if (busy_ || !receiver_.IsOpen()) return false;
  const platform::WorkerStart started = thread_.Start([this, work = std::move(work), then = std::move(then)]() mutable {
    Turntable().AwaitStageExchanges();  // the turntable's commands asked for before go first
    {
      // A command the user gave: its exchanges wait out another thread's.
      CameraLockPatience patience;
      work();
    }
    platform::PostToGui(receiver_, [this, then = std::move(then)] {
      busy_ = false;
      if (then) then();
    });
  });
  if (started == platform::WorkerStart::kFailed) platform::Messages().ShowMessage(kOutOfMemoryText);
  if (started != platform::WorkerStart::kStarted) return false;
  // Its continuation runs on this thread, after this.
  busy_ = true;
  return true;
}

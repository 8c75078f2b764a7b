#include "platform/GuiThread.h"

#include <atomic>

namespace platform {

namespace {

class DirectGuiThread final : public GuiThread {
 public:
  bool Send(std::function<void()> call) override {
    call();
    return true;
  }
  bool Post(std::function<void()> call) override {
    call();
    return true;
  }
  bool Run(std::function<void()> call) override {
    call();
    return true;
  }
  void Join(std::thread& worker) override {
    if (worker.joinable()) worker.join();
  }
};

DirectGuiThread& Direct() {
  static DirectGuiThread road;
  return road;
}

std::atomic<GuiThread*> gRoad{nullptr};

}  // namespace

GuiThread& Gui() {
  GuiThread* road = gRoad.load(std::memory_order_acquire);
  return road ? *road : Direct();
}

void SetGuiThread(GuiThread* road) { gRoad.store(road, std::memory_order_release); }

ScopedGuiThread::ScopedGuiThread(GuiThread* road) : previous_(gRoad.exchange(road, std::memory_order_acq_rel)) {}

ScopedGuiThread::~ScopedGuiThread() { SetGuiThread(previous_); }

}  // namespace platform

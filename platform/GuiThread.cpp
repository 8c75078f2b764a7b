/*
 * Hands calls to the installed GUI road, or runs them at once on the calling thread when none is
 * installed. Calls addressed to a GuiReceiver are checked twice: when handed over, and through
 * Guard just before they run.
 */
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

// Captures a copy of open_ rather than the receiver itself. The flag behind ran must outlive the
// closure.
std::function<void()> GuiReceiver::Guard(std::function<void()> call, bool* ran) const {
  return [open = open_, call = std::move(call), ran] {
    if (!open->load(std::memory_order_acquire)) return;
    if (ran) *ran = true;
    call();
  };
}

bool GuiThread::Send(const GuiReceiver& to, std::function<void()> call) {
  bool ran = false;  // the sender waits for the call
  // A successful Send is not enough: if the receiver closes before the call's turn, Guard skips
  // it, ran stays false and so does the result.
  return to.IsOpen() && Send(to.Guard(std::move(call), &ran)) && ran;
}

bool GuiThread::Post(const GuiReceiver& to, std::function<void()> call) {
  return to.IsOpen() && Post(to.Guard(std::move(call)));
}

bool GuiThread::Run(const GuiReceiver& to, std::function<void()> call) {
  return to.IsOpen() && Run(to.Guard(std::move(call)));
}

GuiThread& Gui() {
  GuiThread* road = gRoad.load(std::memory_order_acquire);
  return road ? *road : Direct();
}

void SetGuiThread(GuiThread* road) { gRoad.store(road, std::memory_order_release); }

// The exchange installs the new road and fetches the old one in a single step; nested scopes must
// end in reverse order to restore correctly.
ScopedGuiThread::ScopedGuiThread(GuiThread* road) : previous_(gRoad.exchange(road, std::memory_order_acq_rel)) {}

ScopedGuiThread::~ScopedGuiThread() { SetGuiThread(previous_); }

}  // namespace platform

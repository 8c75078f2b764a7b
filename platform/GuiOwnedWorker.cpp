#include "platform/GuiOwnedWorker.h"

#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/GuiThread.h"

namespace platform {

// A start or join of this worker in progress on one thread.  Those of one
// thread nest (a call run by a join starts the worker again); those of
// another thread wait until none is left.
struct GuiOwnedWorker::Pending {
  std::thread::id thread;
  std::shared_ptr<std::thread> joining;  // the thread it is joining through the road, if any
  bool overtaken = false;                // a start run meanwhile has started the worker
  Pending* enclosing = nullptr;
};

GuiOwnedWorker::GuiOwnedWorker(std::string name, ThreadPriority priority)
    : name_(std::move(name)), priority_(priority), running_(std::make_shared<std::atomic<bool>>(false)) {}

GuiOwnedWorker::~GuiOwnedWorker() { Join(); }

bool GuiOwnedWorker::IsRunning() const {
  std::lock_guard lk(mutex_);
  return running_->load(std::memory_order_acquire);
}

bool GuiOwnedWorker::HasThread() const {
  std::lock_guard lk(mutex_);
  return thread_.joinable() || pending_ != nullptr;
}

void GuiOwnedWorker::EnterLocked(std::unique_lock<std::mutex>& lk, Pending& me) {
  me.thread = std::this_thread::get_id();
  left_.wait(lk, [&] { return pending_ == nullptr || pending_->thread == me.thread; });
  me.enclosing = pending_;
  pending_ = &me;
}

void GuiOwnedWorker::LeaveLocked(Pending& me) {
  pending_ = me.enclosing;
  left_.notify_all();
}

// The threads the enclosing starts and joins of this thread are joining end
// first: each is waited for through the road, which knows the join in
// progress (and runs the calls handed over meanwhile).
void GuiOwnedWorker::AwaitEnclosingLocked(std::unique_lock<std::mutex>& lk, const Pending& me) {
  std::vector<std::shared_ptr<std::thread>> joining;
  for (const Pending* p = me.enclosing; p; p = p->enclosing)
    if (p->joining) joining.push_back(p->joining);
  if (joining.empty()) return;
  lk.unlock();
  try {
    for (const auto& t : joining) Gui().Join(*t);
  } catch (...) {
    lk.lock();
    throw;
  }
  lk.lock();
}

void GuiOwnedWorker::JoinThreadLocked(std::unique_lock<std::mutex>& lk, Pending& me, bool forStart) {
  auto last = std::make_shared<std::thread>(std::move(thread_));
  if (forStart && !running_->load(std::memory_order_acquire)) {
    last->join();  // its body has returned: only the thread's end is left
    return;
  }
  me.joining = last;
  lk.unlock();
  std::exception_ptr failed;
  try {
    Gui().Join(*last);
  } catch (const std::system_error&) {
    failed = std::current_exception();
  }
  if (failed && !forStart) {
    last->join();
    failed = nullptr;
  }
  lk.lock();
  me.joining.reset();
  if (failed) {
    // The road's join could not begin (it ran nothing): the thread stays
    // for a later join.
    if (last->joinable()) thread_ = std::move(*last);
    std::rethrow_exception(failed);
  }
}

WorkerStart GuiOwnedWorker::Start(std::function<void()> body, LastThread lastThread) {
  std::unique_lock lk(mutex_);
  Pending me;
  EnterLocked(lk, me);
  // The last thread, for the new one to join first (none once joined here).
  auto last = std::make_shared<std::thread>();
  if (lastThread == LastThread::kJoinedByTheNew && !me.enclosing) {
    *last = std::move(thread_);
  } else {
    try {
      AwaitEnclosingLocked(lk, me);
      while (!me.overtaken && thread_.joinable()) JoinThreadLocked(lk, me, true);
    } catch (const std::system_error&) {
      LeaveLocked(me);
      return WorkerStart::kFailed;
    }
    if (me.overtaken) {
      LeaveLocked(me);
      return WorkerStart::kSuperseded;
    }
  }
  auto running = std::make_shared<std::atomic<bool>>(true);
  try {
    thread_ = StartThread(name_, priority_, [last, running, body = std::move(body)]() mutable {
      if (last->joinable()) last->join();
      body();
      body = nullptr;  // its captures go before the body counts as returned
      running->store(false, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    if (last->joinable()) thread_ = std::move(*last);  // for the next start or join
    LeaveLocked(me);
    return WorkerStart::kFailed;
  }
  running_ = std::move(running);
  // The starts of this thread that this one ran inside start nothing now.
  for (Pending* p = me.enclosing; p; p = p->enclosing) p->overtaken = true;
  LeaveLocked(me);
  return WorkerStart::kStarted;
}

void GuiOwnedWorker::Join() {
  std::unique_lock lk(mutex_);
  Pending me;
  EnterLocked(lk, me);
  try {
    AwaitEnclosingLocked(lk, me);
  } catch (const std::system_error&) {
    // Nothing to wait for that this thread could join itself: the enclosing
    // join goes on when this call returns.
  }
  while (thread_.joinable()) JoinThreadLocked(lk, me, false);
  LeaveLocked(me);
}

}  // namespace platform

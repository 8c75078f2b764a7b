#include "platform/qt/GuiDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace platform {

namespace {

// Completion of one sent call, shared by the sender and the GUI thread.
struct SendState {
  bool finished = false;
  bool ran = false;
  std::exception_ptr error;
};

struct Item {
  std::function<void()> call;
  std::shared_ptr<SendState> sent;  // null for a posted call
};

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the GUI thread; one wake event per queued item runs the oldest one.
class Receiver final : public QObject {
 public:
  bool event(QEvent* e) override;
};

struct Dispatcher {
  std::mutex mutex;
  std::condition_variable changed;  // an item was queued, a send finished or a joined worker ended
  std::deque<Item> queue;
  bool open = true;
  Receiver* receiver = nullptr;
  // Workers being joined by JoinFromGui, each with its join's end (under the
  // mutex; an entry goes when its join has returned).
  std::map<const std::thread*, std::shared_ptr<bool>> joins;
};

Dispatcher& D() {
  static Dispatcher* d = new Dispatcher;  // lives to the end of the process
  return *d;
}

// Creates the receiver on first use, on the GUI thread.  Caller holds the mutex.
Receiver* ReceiverLocked() {
  Dispatcher& d = D();
  if (!d.receiver) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    d.receiver = new Receiver;
    if (d.receiver->thread() != app->thread()) d.receiver->moveToThread(app->thread());
  }
  return d.receiver;
}

void Finish(const std::shared_ptr<SendState>& sent, bool ran, std::exception_ptr error) {
  Dispatcher& d = D();
  {
    std::lock_guard lk(d.mutex);
    sent->finished = true;
    sent->ran = ran;
    sent->error = error;
  }
  d.changed.notify_all();
}

// Runs the oldest queued item on the GUI thread.  False when the queue was empty.
bool RunOne() {
  Dispatcher& d = D();
  Item item;
  {
    std::lock_guard lk(d.mutex);
    if (d.queue.empty()) return false;
    item = std::move(d.queue.front());
    d.queue.pop_front();
  }
  std::exception_ptr error;
  try {
    item.call();
  } catch (...) {
    error = std::current_exception();
  }
  item.call = nullptr;  // release captured values on the GUI thread
  if (item.sent) {
    Finish(item.sent, true, error);
  } else if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "posted GUI call failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "posted GUI call failed\n");
    }
  }
  return true;
}

bool Receiver::event(QEvent* e) {
  if (e->type() == kWakeEvent) {
    RunOne();
    return true;
  }
  return QObject::event(e);
}

// Queues an item; false when the dispatcher is closed.
bool Enqueue(Item item) {
  Dispatcher& d = D();
  Receiver* receiver;
  {
    std::lock_guard lk(d.mutex);
    receiver = d.open ? ReceiverLocked() : nullptr;
    if (!receiver) return false;
    d.queue.push_back(std::move(item));
    // Posted in the same hold of the mutex, so the wake events keep the order
    // of the items: once the wake event of a call has been handled, that call
    // and all handed over before it have run.  (Posted outside, a worker
    // stopped between the two would let a later call's event run its item,
    // and the later call would wait for the stopped worker's event.)
    QCoreApplication::postEvent(receiver, new QEvent(kWakeEvent));
  }
  d.changed.notify_all();
  return true;
}

}  // namespace

bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool PostToGui(std::function<void()> call) {
  if (!call) return true;
  return Enqueue(Item{std::move(call), nullptr});
}

bool RunOnGui(std::function<void()> call) {
  if (!call) return true;
  if (IsGuiThread()) {
    call();
    return true;
  }
  return PostToGui(std::move(call));
}

bool SendToGui(std::function<void()> call) {
  if (!call) return true;
  if (IsGuiThread()) {
    {
      std::lock_guard lk(D().mutex);
      if (!D().open) return false;
    }
    call();
    return true;
  }
  auto sent = std::make_shared<SendState>();
  if (!Enqueue(Item{std::move(call), sent})) return false;
  Dispatcher& d = D();
  std::unique_lock lk(d.mutex);
  d.changed.wait(lk, [&] { return sent->finished; });
  if (sent->error) std::rethrow_exception(sent->error);
  return sent->ran;
}

namespace {
std::function<void()> Guarded(const QObject* receiver, std::function<void()> call, bool* ran) {
  return [object = QPointer<const QObject>(receiver), call = std::move(call), ran] {
    if (!object) return;
    if (ran) *ran = true;
    call();
  };
}
}  // namespace

std::function<void()> GuardedBy(const QObject* receiver, std::function<void()> call) {
  return Guarded(receiver, std::move(call), nullptr);
}

bool PostToGui(const QObject* receiver, std::function<void()> call) {
  return receiver && PostToGui(Guarded(receiver, std::move(call), nullptr));
}

bool RunOnGui(const QObject* receiver, std::function<void()> call) {
  return receiver && RunOnGui(Guarded(receiver, std::move(call), nullptr));
}

bool SendToGui(const QObject* receiver, std::function<void()> call) {
  bool ran = false;  // the sender waits for the call
  return receiver && SendToGui(Guarded(receiver, std::move(call), &ran)) && ran;
}

bool PostToGui(const GuiReceiver& to, std::function<void()> call) {
  return to.IsOpen() && PostToGui(to.Guard(std::move(call)));
}

bool RunOnGui(const GuiReceiver& to, std::function<void()> call) {
  return to.IsOpen() && RunOnGui(to.Guard(std::move(call)));
}

bool SendToGui(const GuiReceiver& to, std::function<void()> call) {
  bool ran = false;  // the sender waits for the call
  return to.IsOpen() && SendToGui(to.Guard(std::move(call), &ran)) && ran;
}

void JoinFromGui(std::thread& worker) {
  if (!IsGuiThread()) {
    if (worker.joinable()) worker.join();
    return;
  }
  Dispatcher& d = D();
  // A call run meanwhile may join the same worker again (a job's
  // continuation that starts the next job on the same thread object): it
  // waits for the join in progress, as a second join of one thread fails.
  // (The map is looked at before the thread object: a join in progress
  // changes the object, and tells so under the mutex.)
  std::shared_ptr<bool> ended;
  bool joining = false;
  {
    std::lock_guard lk(d.mutex);
    if (auto it = d.joins.find(&worker); it != d.joins.end()) {
      ended = it->second;
    } else {
      if (!worker.joinable()) return;
      ended = std::make_shared<bool>(false);
      d.joins.emplace(&worker, ended);
      joining = true;
    }
  }
  std::thread joiner;
  if (joining) {
    try {
      joiner = std::thread([&d, &worker, ended] {
        worker.join();
        {
          std::lock_guard lk(d.mutex);
          *ended = true;
          d.joins.erase(&worker);
        }
        d.changed.notify_all();
      });
    } catch (const std::system_error&) {
      // No thread for the join: nothing was run, and no join is in progress.
      {
        std::lock_guard lk(d.mutex);
        d.joins.erase(&worker);
      }
      throw;
    }
  }
  for (;;) {
    {
      std::unique_lock lk(d.mutex);
      d.changed.wait(lk, [&] { return *ended || !d.queue.empty(); });
      if (d.queue.empty()) break;  // ended, nothing left to run
    }
    RunOne();
  }
  if (joiner.joinable()) joiner.join();
}

namespace {
class DispatcherRoad final : public GuiThread {
 public:
  bool Send(std::function<void()> call) override { return SendToGui(std::move(call)); }
  bool Post(std::function<void()> call) override { return PostToGui(std::move(call)); }
  bool Run(std::function<void()> call) override { return RunOnGui(std::move(call)); }
  void Join(std::thread& worker) override { JoinFromGui(worker); }
};
}  // namespace

GuiThread& DispatcherGuiThread() {
  static DispatcherRoad road;
  return road;
}

void StartGuiDispatcher() {
  std::lock_guard lk(D().mutex);
  D().open = true;
}

void ShutdownGuiDispatcher() {
  Dispatcher& d = D();
  std::deque<Item> dropped;
  {
    std::lock_guard lk(d.mutex);
    d.open = false;
    dropped.swap(d.queue);
    for (Item& item : dropped) {
      if (item.sent) {
        item.sent->finished = true;
        item.sent->ran = false;
      }
    }
  }
  d.changed.notify_all();
  // `dropped` goes out of scope here, on the caller's (GUI) thread.
}

}  // namespace platform

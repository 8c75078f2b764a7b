#pragma once
// The road from worker threads to the GUI thread.  Workers never touch a
// widget: they hand a callable to the GUI thread, either posted (queued, the
// caller goes on) or sent (the caller waits until it has run).  Callables
// carry values (copies of texts, numbers), never pointers into a buffer the
// worker goes on writing.
//
// Posted and sent calls share one queue and run in the order they were handed
// over.  The GUI thread is the thread of the QApplication.
//
// Deadlock rule: a worker blocked in SendToGui (an operation-done notice, a
// question to the user) waits for the GUI thread.  The GUI thread therefore
// never joins such a worker with std::thread::join; it uses JoinFromGui, which
// keeps running handed-over calls until the worker has ended.  GUI-owned
// workers are started and joined through platform::GuiOwnedWorker
// (platform/GuiOwnedWorker.h), which joins through it.

#include <functional>
#include <thread>

#include "platform/GuiThread.h"

class QObject;

namespace platform {

// True on the QApplication's thread.  False when there is no QApplication.
bool IsGuiThread();

// Queues `call` for the GUI thread and returns at once.  Returns false, and
// drops the call, when the dispatcher is shut down (or there is no QApplication).
bool PostToGui(std::function<void()> call);

// Runs `call` at once when called on the GUI thread, else queues it as
// PostToGui does (the caller goes on).  False when it was dropped.
bool RunOnGui(std::function<void()> call);

// Runs `call` on the GUI thread and waits until it has run; runs it directly
// when called on the GUI thread.  Returns false, without running it, when the
// dispatcher is shut down before the call could run.  An exception thrown by
// `call` reaches the caller.
bool SendToGui(std::function<void()> call);

// The forms with a QObject receiver: as above, and dropped when `receiver`
// is gone by the time the call begins (looked at on the GUI thread, where
// the object lives and goes: it is gone from the start of its QObject
// destructor on, as a QPointer tells).  A call that has begun runs to its
// end.  The object must not go while the call is handed over (a worker
// that posts to it is joined before it goes, or the call is handed over on
// the GUI thread).  While the object's own destructor runs it is still
// whole, and a join there runs the calls queued to it; an object whose
// destructor must drop them holds a GuiReceiver (platform/GuiThread.h) and
// closes it first.  Also for the Qt-free layers: platform::GuiReceiver with
// platform::Gui().
bool PostToGui(const QObject* receiver, std::function<void()> call);
bool RunOnGui(const QObject* receiver, std::function<void()> call);
// False when the call did not run (the receiver gone, or the dispatcher shut).
bool SendToGui(const QObject* receiver, std::function<void()> call);
// `call` as these forms run it for `receiver`, for a continuation that
// another poster runs on the GUI thread (the stage worker's answer).
std::function<void()> GuardedBy(const QObject* receiver, std::function<void()> call);
// The forms with a GuiReceiver (platform/GuiThread.h), through this
// dispatcher whatever road platform::Gui() is: for an object of the Qt
// layers that is not a QObject, or whose destructor closes its receiver
// before it joins its worker.
bool PostToGui(const GuiReceiver& to, std::function<void()> call);
bool RunOnGui(const GuiReceiver& to, std::function<void()> call);
bool SendToGui(const GuiReceiver& to, std::function<void()> call);

// Joins `worker` from the GUI thread while running the calls handed to the GUI
// thread meanwhile, so a worker waiting in SendToGui can finish.  Off the GUI
// thread this is a plain join.  Does nothing for a thread that is not joinable.
// Throws std::system_error, having run nothing and joined nothing, when no
// thread can be had for the join (the worker stays for a later join).
void JoinFromGui(std::thread& worker);

// The dispatcher as the Qt-free layers' road to the GUI thread (Send, Post,
// Run and Join above); the application and the widget tests install it with
// SetGuiThread.
GuiThread& DispatcherGuiThread();

// Opens the dispatcher (it starts open).  Called by the application at start-up.
void StartGuiDispatcher();

// Closes the dispatcher at program end, after every worker has been joined:
// queued calls are dropped, waiting senders are released (SendToGui returns
// false) and later calls are refused.
void ShutdownGuiDispatcher();

}  // namespace platform

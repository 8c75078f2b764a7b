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

#pragma once
// Worker threads.  Every thread the program starts is a std::thread owned by
// the object that started it and joined before that object goes away.

#include <functional>
#include <string>
#include <thread>

namespace platform {

enum class ThreadPriority { Normal, Highest };

// Starts a named thread.  Priorities are a request: a normal user may not raise
// them on Linux, and then the thread runs at normal priority.
std::thread StartThread(const std::string& name, ThreadPriority priority, std::function<void()> body);

}  // namespace platform

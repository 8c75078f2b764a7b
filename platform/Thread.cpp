/*
 * Starts a thread that names itself before running the body; the priority is ignored.
 */
#include "platform/Thread.h"

#include <pthread.h>

namespace platform {

std::thread StartThread(const std::string& name, ThreadPriority /*priority*/, std::function<void()> body) {
  // Linux allows 15 bytes plus the terminating null, and pthread_setname_np refuses longer names.
  std::string shortName = name.substr(0, 15);
  return std::thread([shortName, body = std::move(body)] {
    pthread_setname_np(pthread_self(), shortName.c_str());
    body();
  });
}

}  // namespace platform

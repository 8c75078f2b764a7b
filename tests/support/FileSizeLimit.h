#pragma once
// A write that fails part way for every user, root included: the process's
// file-size limit, lowered while `action` runs (SIGXFSZ is ignored, so the
// write only fails).

#include <sys/resource.h>

#include <csignal>

namespace testsupport {

template <typename Action>
auto WithFileSizeLimit(rlim_t bytes, Action&& action) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  limited.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limited);
  struct Restore {
    rlimit value;
    ~Restore() { setrlimit(RLIMIT_FSIZE, &value); }
  } restore{previous};
  return action();
}

}  // namespace testsupport

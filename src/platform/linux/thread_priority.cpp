#include "platform/threads.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korvex::platform {

// Niceness belongs to each thread on Linux: two steps above the one the thread was started with.
void LowerCurrentThreadPriority() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (nice == -1 && errno != 0) return;
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(19, nice + 2));
}

int CurrentThreadPriority() {
  return -::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

}  // namespace korvex::platform

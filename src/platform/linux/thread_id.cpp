#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace korvex::platform {

uint32_t CurrentThreadId() {
  // The kernel's id of the thread, the one process tools show.
  return static_cast<uint32_t>(::syscall(SYS_gettid));
}

}  // namespace korvex::platform

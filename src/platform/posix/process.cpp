#include "platform/process.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/text.h"
#include "platform/posix/system_specific.h"

namespace korvex::platform {

namespace {

// getpid is a system call, and every record that is cleared asks for the id; it changes only in
// a forked child, which forgets it.
std::atomic<pid_t> g_processId{0};

void ForgetProcessId() {
  g_processId.store(0, std::memory_order_relaxed);
}

}  // namespace

uint32_t CurrentProcessId() {
  pid_t id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    static const int forgetInChild = ::pthread_atfork(nullptr, nullptr, &ForgetProcessId);
    static_cast<void>(forgetInChild);
    id = ::getpid();
    g_processId.store(id, std::memory_order_relaxed);
  }
  return static_cast<uint32_t>(id);
}

LocalTime LocalTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_mday),        static_cast<uint16_t>(local.tm_hour),
          static_cast<uint16_t>(local.tm_min),         static_cast<uint16_t>(local.tm_sec),
          static_cast<uint16_t>(now.tv_nsec / 1000000)};
}

bool ProcessBaseName(char16_t* buffer, std::size_t capacity, uint32_t* error) {
  char path[PATH_MAX];
  const ssize_t n = ReadExecutablePath(path, sizeof path - 1);
  if (n <= 0) {
    if (error) *error = static_cast<uint32_t>(errno);
    CopyCut(buffer, capacity, u"");
    return false;
  }
  const std::string_view full(path, static_cast<std::size_t>(n));
  const std::size_t slash = full.rfind('/');
  CopyCut(buffer, capacity, Utf8ToUtf16(slash == full.npos ? full : full.substr(slash + 1)));
  return true;
}

void SleepMilliseconds(uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

bool RunAtProcessExit(void (*handler)()) {
  // From a shared library, atexit is bound to the library: the handler also runs if the library
  // is unloaded first.
  return std::atexit(handler) == 0;
}

}  // namespace korvex::platform

#include "platform/threads.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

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

bool StartDetachedThread(std::function<void()> body, bool lowestPriority, uint32_t* error) {
  try {
    std::thread([body = std::move(body), lowestPriority]() noexcept {
      if (lowestPriority) LowerCurrentThreadPriority();
      // The body catches what it can report; anything else must not end the process.
      try {
        body();
      } catch (...) {
      }
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    if (error) *error = static_cast<uint32_t>(e.code().value());
  } catch (const std::bad_alloc&) {
    if (error) *error = static_cast<uint32_t>(ENOMEM);
  }
  return false;
}

void NameCurrentThread(const char* name) {
  if (!name) return;
  // The kernel keeps 15 bytes; a longer name is refused, so cut it, never inside a character.
  char cut[16];
  std::size_t length = ::strnlen(name, sizeof cut);
  if (length == sizeof cut) {
    length = sizeof cut - 1;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
      --length;
  }
  std::memcpy(cut, name, length);
  cut[length] = '\0';
  ::pthread_setname_np(::pthread_self(), cut);
}

bool PinLibrary() {
  static const bool pinned = [] {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<const void*>(&PinLibrary), &self) == 0 || !self.dli_fname) {
      return false;
    }
    // Linked into the program itself (the tests): that is never unloaded, and the loader does
    // not know it by the name dladdr reports.
    Dl_info program{};
    if (::dladdr(reinterpret_cast<const void*>(::getauxval(AT_PHDR)), &program) != 0 &&
        program.dli_fbase == self.dli_fbase) {
      return true;
    }
    // Taking a reference that is never released, and marking the module never to be unloaded.
    return ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  }();
  return pinned;
}

}  // namespace korvex::platform

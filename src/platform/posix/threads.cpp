#include "platform/threads.h"

#include <dlfcn.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/posix/system_specific.h"

namespace korvex::platform {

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

bool PinLibrary() {
  static const bool pinned = [] {
    Dl_info self{};
    if (::dladdr(reinterpret_cast<const void*>(&PinLibrary), &self) == 0 || !self.dli_fname) {
      return false;
    }
    // Linked into the program itself (the tests): that is never unloaded, and the loader does
    // not know it by the name dladdr reports.
    Dl_info program{};
    if (::dladdr(AddressInProgram(), &program) != 0 && program.dli_fbase == self.dli_fbase) {
      return true;
    }
    // Taking a reference that is never released, and marking the module never to be unloaded.
    return ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
  }();
  return pinned;
}

}  // namespace korvex::platform

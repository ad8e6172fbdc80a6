#include "platform/posix/system_specific.h"

#include <sys/auxv.h>
#include <unistd.h>

namespace korvex::platform {

ssize_t ReadExecutablePath(char* buffer, std::size_t capacity) {
  // The kernel's link to the program file: absolute, whatever name the program was started with.
  return ::readlink("/proc/self/exe", buffer, capacity);
}

const void* AddressInProgram() {
  // The program's header table, which the kernel maps with the program itself.
  return reinterpret_cast<const void*>(::getauxval(AT_PHDR));
}

}  // namespace korvex::platform

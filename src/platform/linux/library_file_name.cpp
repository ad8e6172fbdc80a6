#include "platform/posix/system_specific.h"

namespace korvex::platform {

const char16_t* LibraryFileName() {
  // The name the build gives the shared library here: CMake's "lib" prefix and ".so" suffix.
  return u"libTarnell.Korvex.so";
}

}  // namespace korvex::platform

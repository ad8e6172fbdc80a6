#include "platform/posix/system_specific.h"

namespace korvex::platform {

const char* MachineStateDirectory() {
  // The Filesystem Hierarchy Standard's place for state that lasts and belongs to no account.
  return "/var/lib";
}

}  // namespace korvex::platform

#include "platform/posix/system_specific.h"

namespace korvex::platform {

// Linux ignores O_NONBLOCK on regular files: it has no mandatory locks (removed in 5.15, and off
// before that unless a file system was mounted for them). Leaving the flag set spares a call
// between the open and the append lock, where a claim could take the name away.
bool NonBlockingAffectsRegularFiles() {
  return false;
}

}  // namespace korvex::platform

#include "platform/posix/system_specific.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace korvex::platform {

int RenameNoReplaceAtOnce(const char* from, const char* to) {
  // Not every file system knows RENAME_NOREPLACE: it then fails with EINVAL.
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

}  // namespace korvex::platform

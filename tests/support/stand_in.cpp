/*
 * Creates things other than a regular file at a path and later checks that they are still as made.
 * StandIns gives the kinds this platform can make, and PutStandIn creates one of them.
 * StandInUntouched inspects the path again afterwards. On Windows only the directory exists, and
 * every other kind is refused by both functions. For LinkToFifo, the FIFO itself lives beside the
 * path under the same name plus ".fifo", and the path is a link to it.
 */
#include "support/stand_in.h"

#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvex::test {

namespace fs = std::filesystem;

std::vector<StandIn> StandIns() {
#if defined(_WIN32)
  return {StandIn::Directory};
#else
  return {StandIn::Directory, StandIn::Fifo, StandIn::LinkToZero, StandIn::LinkToNull,
          StandIn::LinkToFifo};
#endif
}

const char* StandInName(StandIn kind) {
  switch (kind) {
    case StandIn::Directory:
      return "a directory";
    case StandIn::Fifo:
      return "a FIFO";
    case StandIn::LinkToZero:
      return "a link to /dev/zero";
    case StandIn::LinkToNull:
      return "a link to /dev/null";
    case StandIn::LinkToFifo:
      return "a link to a FIFO";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

namespace {

#if !defined(_WIN32)
fs::path FifoBeside(const fs::path& path) {
  // For example, "d/license.log" gives "d/license.log.fifo".
  return path.parent_path() / (path.filename().string() + ".fifo");
}
#endif

}  // namespace

bool PutStandIn(const fs::path& path, StandIn kind) {
  std::error_code error;
  switch (kind) {
    case StandIn::Directory:
      return fs::create_directory(path, error);
#if !defined(_WIN32)
    case StandIn::Fifo:
      // mkfifo fails when the path already exists, which keeps the rule that the path must be new.
      return ::mkfifo(path.c_str(), 0666) == 0;
    case StandIn::LinkToZero:
      fs::create_symlink("/dev/zero", path, error);
      return !error;
    case StandIn::LinkToNull:
      fs::create_symlink("/dev/null", path, error);
      return !error;
    case StandIn::LinkToFifo:
      if (::mkfifo(FifoBeside(path).c_str(), 0666) != 0) return false;
      fs::create_symlink(FifoBeside(path), path, error);
      return !error;
#else
    default:
      return false;
#endif
  }
  return false;
}

bool StandInUntouched(const fs::path& path, StandIn kind) {
  std::error_code error;
  switch (kind) {
    case StandIn::Directory:
      // symlink_status is used so that a link to a directory does not pass, and the directory must
      // also still be empty.
      return fs::is_directory(fs::symlink_status(path, error)) && fs::is_empty(path, error);
#if !defined(_WIN32)
    case StandIn::Fifo:
    case StandIn::LinkToFifo: {
      // A link to a FIFO must still be a link; the status check below then follows it.
      if (kind == StandIn::LinkToFifo && !fs::is_symlink(fs::symlink_status(path, error))) {
        return false;
      }
      if (!fs::is_fifo(fs::status(path, error))) return false;
      // Nothing written into it: a reader that never waits finds it empty.
      const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0) return false;
      char byte = 0;
      // A non-blocking read returns 0 when no writer has the FIFO open, or -1 when one has it open
      // but wrote nothing; either counts as untouched.
      const ssize_t count = ::read(fd, &byte, 1);
      ::close(fd);
      return count <= 0;
    }
    case StandIn::LinkToZero:
      // When the path cannot be read as a link, the empty result matches neither target.
      return fs::read_symlink(path, error) == "/dev/zero";
    case StandIn::LinkToNull:
      return fs::read_symlink(path, error) == "/dev/null";
#else
    default:
      return false;
#endif
  }
  return false;
}

}  // namespace korvex::test

#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/path_text.h"
#include "platform/posix/system_specific.h"
#include "platform/services.h"

namespace korvex::platform {

namespace {

int Flags(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return O_RDONLY;
    case OpenMode::WriteTruncate:
      return O_WRONLY | O_CREAT | O_TRUNC;
    case OpenMode::Append:
      return O_WRONLY | O_CREAT | O_APPEND;
    case OpenMode::ReadWrite:
      return O_RDWR;
    case OpenMode::AppendRead:
      return O_RDWR | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

FileError ErrorFor(int error) {
  const FileErrorKind kind = error == ENOENT   ? FileErrorKind::NotFound
                             : error == EACCES ? FileErrorKind::AccessDenied
                                               : FileErrorKind::Other;
  return {kind, error};
}

// Whether the path names something that is not a regular file (following links), for an open
// that failed: a directory gives EISDIR and a FIFO without a reader ENXIO, among others.
bool NamesOtherThanRegularFile(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

FileError File::Open(const char16_t* path, OpenMode mode) {
  Close();
  const NativePath native(path);
  // O_NONBLOCK: a FIFO without a writer or reader, or a device, must not stop the open; what it
  // opened is examined before anything is read or written.
  int fd = -1;
  const bool append = mode == OpenMode::Append || mode == OpenMode::AppendRead;
  if (mode == OpenMode::Append) {
    // The right to read as well, where the file grants it: an append looks at the file's last
    // byte (see AppendWholeLine).
    fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
  }
  if (fd < 0 && (mode != OpenMode::Append || errno == EACCES)) {
    fd = ::open(native.c_str(), Flags(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
  }
  if (fd < 0) {
    lastError_ = errno;
    if (lastError_ != ENOENT && NamesOtherThanRegularFile(native.c_str())) {
      return {FileErrorKind::NotRegular, lastError_};
    }
    return ErrorFor(lastError_);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    lastError_ = errno;
    ::close(fd);
    return ErrorFor(lastError_);
  }
  if (!S_ISREG(st.st_mode)) {
    lastError_ = EINVAL;
    ::close(fd);
    return {FileErrorKind::NotRegular, lastError_};
  }
  // Blocking again where the flag would matter to a regular file (F_SETFL sets the status flags
  // only: O_APPEND stays as opened).
  if (NonBlockingAffectsRegularFiles()) ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);
  handle_ = fd;
  append_ = append;
  return {};
}

bool File::NamedBy(const char16_t* path, int64_t* size) {
  struct stat open {};
  struct stat named {};
  if (::fstat(static_cast<int>(handle_), &open) != 0 ||
      ::stat(NativePath(path).c_str(), &named) != 0) {
    lastError_ = errno;
    return false;
  }
  if (open.st_dev != named.st_dev || open.st_ino != named.st_ino) return false;
  if (size) *size = open.st_size;
  return true;
}

std::size_t File::Write(const void* data, std::size_t size) {
  if (const Services::WriteFault fault = CurrentServices().writeFault) {
    size = std::min(size, fault(size));
    if (size == 0) {
      lastError_ = ENOSPC;
      return 0;
    }
  }
  for (;;) {
    const ssize_t n = ::write(static_cast<int>(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      lastError_ = errno;
      return 0;
    }
    if (n == 0 && size > 0) lastError_ = ENOSPC;
    return static_cast<std::size_t>(n);
  }
}

std::ptrdiff_t File::Read(void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastError_ = errno;
    return n;
  }
}

std::ptrdiff_t File::ReadAt(void* data, std::size_t size, int64_t offset) {
  for (;;) {
    const ssize_t n = ::pread(static_cast<int>(handle_), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lastError_ = errno;
    return n;
  }
}

int64_t File::Size() {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    lastError_ = errno;
    return -1;
  }
  return st.st_size;
}

int64_t File::Position() {
  // O_APPEND moves the offset to the end of each write together with the write itself.
  const off_t pos = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
  if (pos < 0) lastError_ = errno;
  return pos;
}

bool File::Truncate(int64_t size) {
  for (;;) {
    if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0) return true;
    if (errno == EINTR) continue;
    lastError_ = errno;
    return false;
  }
}

int64_t File::SeekFromStart(int64_t offset) {
  const off_t pos = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET);
  if (pos < 0) lastError_ = errno;
  return pos;
}

int64_t File::SeekToEnd() {
  const off_t pos = ::lseek(static_cast<int>(handle_), 0, SEEK_END);
  if (pos < 0) lastError_ = errno;
  return pos;
}

void File::Commit() {
  if (IsOpen()) ::fsync(static_cast<int>(handle_));
}

void File::Close() {
  if (!IsOpen()) return;
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

File::AppendLock::AppendLock(File& file) : file_(file) {
  if (!file_.IsOpen() || !file_.append_) return;
  for (;;) {
    if (::flock(static_cast<int>(file_.handle_), LOCK_EX) == 0) {
      locked_ = true;
      return;
    }
    if (errno != EINTR) break;
  }
  file_.lastError_ = errno;
}

File::AppendLock::~AppendLock() {
  if (locked_) ::flock(static_cast<int>(file_.handle_), LOCK_UN);
}

FileAttributes QueryFileAttributes(const char16_t* path) {
  const NativePath native(path);
  struct stat st {};
  FileAttributes attributes;
  if (::stat(native.c_str(), &st) != 0) return attributes;
  attributes.exists = true;
  attributes.directory = S_ISDIR(st.st_mode);
  attributes.readOnly = ::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0;
  return attributes;
}

bool PathExists(const char16_t* path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0;
}

void SetHiddenReadOnly(const char16_t*) {}

void SetNormal(const char16_t*) {}

bool SameDirectoryPath(std::u16string_view a, std::u16string_view b) {
  return a == b;
}

}  // namespace korvex::platform

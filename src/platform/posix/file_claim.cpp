#include "platform/file_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/path_text.h"
#include "platform/posix/system_specific.h"

namespace korvex::platform {

namespace {

// A claimer that finds a fresh file under the name after it locked the one it opened tries again
// with the fresh one, this often at most.
constexpr int kClaimRounds = 10;

bool LockWaiting(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// rename() without replacing `to`. Where the system or the file system has no call for it, a
// second name and the removal of the first do the same, with `to` never overwritten.
int RenameNoReplace(const char* from, const char* to) {
  const int atOnce = RenameNoReplaceAtOnce(from, to);
  if (atOnce != EINVAL && atOnce != ENOSYS && atOnce != EOPNOTSUPP) return atOnce;
  if (::link(from, to) != 0) return errno;
  if (::unlink(from) != 0) {
    const int error = errno;
    ::unlink(to);
    return error;
  }
  return 0;
}

}  // namespace

ClaimOutcome ClaimFile(const char16_t* from, const char16_t* to) {
  const NativePath source(from);
  const NativePath target(to);
  for (int round = 0; round < kClaimRounds; ++round) {
    // O_NONBLOCK: a FIFO under the name must not stop the open.
    const Descriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) {
      return {errno == ENOENT ? ClaimResult::Missing : ClaimResult::Failed, errno};
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return {ClaimResult::Failed, errno};
    if (!S_ISREG(opened.st_mode)) return {ClaimResult::Failed, EINVAL};
    // Waits for a writer inside its append; writers that come later find the name moved on.
    if (!LockWaiting(file.get())) return {ClaimResult::Failed, errno};
    struct stat named {};
    if (::lstat(source.c_str(), &named) != 0) {
      if (errno == ENOENT) return {ClaimResult::Missing, ENOENT};
      return {ClaimResult::Failed, errno};
    }
    // Another claimer took the file meanwhile and a writer has created it afresh.
    if (!SameFile(opened, named)) continue;
    const int error = RenameNoReplace(source.c_str(), target.c_str());
    if (error != 0) return {ClaimResult::Failed, error};
    return {ClaimResult::Claimed, 0};
  }
  return {ClaimResult::Failed, EAGAIN};
}

bool RenameReplacing(const char16_t* from, const char16_t* to, int* error) {
  if (::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0) return true;
  if (error) *error = errno;
  return false;
}

std::vector<std::u16string> ListFileNames(const char16_t* directory) {
  std::vector<std::u16string> names;
  const Descriptor folder(
      ::open(NativePath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (folder.get() < 0) return names;
  // The stream takes its own descriptor, so that the one above stays ours to close.
  const int listed = ::dup(folder.get());
  if (listed < 0) return names;
  DIR* stream = ::fdopendir(listed);
  if (!stream) {
    ::close(listed);
    return names;
  }
  while (const struct dirent* entry = ::readdir(stream)) {
    struct stat st {};
    if (::fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    const std::string name(entry->d_name);
    std::u16string text = Utf8ToUtf16(name);
    // A name that is not UTF-8 could not be opened again through a UTF-16 path.
    if (Utf16ToUtf8(text) != name) continue;
    names.push_back(std::move(text));
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

LockFile::Result LockFile::TryAcquire(const char16_t* path) {
  Release();
  const int fd = ::open(NativePath(path).c_str(),
                        O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    lastError_ = errno;
    return Result::Failed;
  }
  // flock belongs to the open file description: a second open of the same file conflicts, in
  // this process too.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    lastError_ = errno;
    ::close(fd);
    return lastError_ == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
  }
  handle_ = fd;
  return Result::Acquired;
}

void LockFile::Release() {
  if (handle_ == kClosed) return;
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

}  // namespace korvex::platform

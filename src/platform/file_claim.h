// Handing a file that the library appends to over to another program, and the file operations
// that program needs besides: renaming over a file, listing a directory, a lock file that keeps a
// second instance out. Paths are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvex::platform {

enum class ClaimResult {
  Claimed,  // `from` is now `to`
  Missing,  // `from` does not exist
  Busy,     // a writer has `from` open (Windows); try again later
  Failed,   // anything else, `to` existing among it; nothing was renamed
};

struct ClaimOutcome {
  ClaimResult result = ClaimResult::Failed;
  int error = 0;  // the system's error number (errno, or the Windows error code)
};

// Renames `from` to `to`, which must not exist (it is never overwritten), so that no append of
// the library that started before the claim lands in `to` after it returns; appends from then on
// create `from` afresh. Windows refuses the rename while a writer has the file open (Busy); POSIX
// waits for the append lock of a writer inside its append (see File::AppendLock), and a writer
// that took the lock after the rename finds that the name has moved on (File::NamedBy).
ClaimOutcome ClaimFile(const char16_t* from, const char16_t* to);

// Renames `from` over `to` in one step, whether `to` exists or not; false with the system's
// error in `error`. Not for a file the library appends to: an append in flight would land in the
// file replaced. Windows refuses to replace a read-only `to` (see SetNormal).
bool RenameReplacing(const char16_t* from, const char16_t* to, int* error);

// The names (not paths) of the regular files in the directory, in the order of their UTF-16
// code units; empty when the directory cannot be read.
std::vector<std::u16string> ListFileNames(const char16_t* directory);

// An exclusive lock on a lock file for the object's lifetime; the system drops it when the
// process ends, however it ends. The file is created when missing and never deleted: deleting
// it would let a second holder lock a new file while the first still holds the old one.
class LockFile {
 public:
  enum class Result { Acquired, HeldElsewhere, Failed };

  LockFile() = default;
  ~LockFile() { Release(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Never waits. Another LockFile object holding the same file, in this process or another,
  // gives HeldElsewhere. A lock this object held before is released first.
  Result TryAcquire(const char16_t* path);
  bool Held() const { return handle_ != kClosed; }
  void Release();
  int LastError() const { return lastError_; }

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;
  int lastError_ = 0;
};

}  // namespace korvex::platform

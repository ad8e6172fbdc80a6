// Files, in the library's terms: open with one of the runtime's open kinds, one system write per
// call, size, attributes. Paths are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex::platform {

enum class OpenMode {
  Read,           // "r": existing file, reading
  WriteTruncate,  // "w": created or emptied, writing
  Append,         // "a": created if missing; every write lands at the end of the file
  ReadWrite,      // "r+": existing file, reading and writing
  AppendRead,     // "a+": created if missing; reading anywhere, writes at the end
};

// NotRegular: something other than a regular file lies under the path (a directory, a FIFO, a
// device, a socket, or a link to one of them); it was neither read nor written.
enum class FileErrorKind { None, NotFound, AccessDenied, NotRegular, Other };

struct FileError {
  FileErrorKind kind = FileErrorKind::None;
  int code = 0;  // the system's error number (errno, or the Windows error code)
};

class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens with the runtime's default sharing: other threads and processes may open it too.
  // Append comes with the right to read as well (for ReadAt); on POSIX only where the file's mode
  // grants it. Only a regular file is opened: the open never waits for what lies under the path
  // (a FIFO without a writer, a device), and anything else gives NotRegular.
  FileError Open(const char16_t* path, OpenMode mode);
  bool IsOpen() const { return handle_ != kClosed; }
  // One system write; returns the count of bytes it took. Fewer than `size` is a short write (a
  // full device); none is a failure, with the system's error in LastError.
  std::size_t Write(const void* data, std::size_t size);
  // Reads up to `size` bytes; returns the count, 0 at the end, -1 on error.
  std::ptrdiff_t Read(void* data, std::size_t size);
  // Reads up to `size` bytes at the offset without regard to the position; the count or -1.
  std::ptrdiff_t ReadAt(void* data, std::size_t size, int64_t offset);
  // The file's size in bytes, or -1 (error in LastError).
  int64_t Size();
  // The position, or -1. After a write in an append mode it is the end of the bytes written.
  int64_t Position();
  // Moves the read position; returns the new position or -1.
  int64_t SeekFromStart(int64_t offset);
  int64_t SeekToEnd();
  // Cuts the file to `size` bytes through this open file (never by its path, which another
  // process may have given to another file meanwhile); false with the error in LastError.
  bool Truncate(int64_t size);
  // Flushes the data to the device.
  void Commit();
  void Close();
  int LastError() const { return lastError_; }

  // Whether the path still names this open file. POSIX: false once the file was renamed away or
  // removed since it was opened (a claim, see file_claim.h), and when either cannot be examined.
  // Windows: always true, since the library's files cannot be renamed or removed while open.
  // With `size`, a true answer also gives the open file's size as seen by the check.
  bool NamedBy(const char16_t* path, int64_t* size = nullptr);

  // Orders the appends of the library's writers, in all processes, for its lifetime, and keeps a
  // claim (file_claim.h) out while it is held. Windows takes an exclusive lock on one byte far
  // past any real end of the file (no reader ever touches it, and the system drops it if the
  // writer dies), since not every file system makes concurrent appends atomic by itself; POSIX
  // takes flock(LOCK_EX) on the open file, waiting for the writer inside its append. Taken only
  // on a file open for appending.
  class AppendLock {
   public:
    explicit AppendLock(File& file);
    ~AppendLock();
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    // Whether the appends are ordered: no other writer of the library is inside its append.
    bool Held() const { return locked_; }

   private:
    File& file_;
    bool locked_ = false;
  };

 private:
  static constexpr intptr_t kClosed = -1;
  intptr_t handle_ = kClosed;
  int lastError_ = 0;
  bool append_ = false;
};

struct FileAttributes {
  bool exists = false;
  bool directory = false;
  bool readOnly = false;  // Windows: the read-only attribute; POSIX: not writable for us
};

FileAttributes QueryFileAttributes(const char16_t* path);
// Whether anything exists at the path: the attributes' `exists` alone, asked on every append.
bool PathExists(const char16_t* path);

// The attributes of a file kept out of sight between writes: read-only, hidden and system, and
// back to normal before the next write. Windows only; elsewhere modes are left alone, since a
// read-only mode would lock other accounts out of a shared directory.
void SetHiddenReadOnly(const char16_t* path);
void SetNormal(const char16_t* path);

// The separator between directories in paths of this platform.
#if defined(_WIN32)
inline constexpr char16_t kPathSeparator = u'\\';
constexpr bool IsPathSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}
#else
inline constexpr char16_t kPathSeparator = u'/';
constexpr bool IsPathSeparator(char16_t c) {
  return c == u'/';
}
#endif

// Whether two directory paths name the same directory on this platform, judged by their text:
// Windows file names ignore letter case, POSIX ones do not (/data/D1 and /data/d1 are two
// directories). Nothing is resolved: links, "." and ".." and other spellings stay different.
bool SameDirectoryPath(std::u16string_view a, std::u16string_view b);

}  // namespace korvex::platform

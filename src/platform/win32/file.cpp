#include "platform/file.h"

#include <optional>

#include "platform/win32/wide_path.h"
#include "util/text.h"

namespace korvex::platform {

namespace {

HANDLE ToHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

struct Access {
  DWORD rights;
  DWORD disposition;
};

Access AccessFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read:
      return {GENERIC_READ, OPEN_EXISTING};
    case OpenMode::WriteTruncate:
      return {GENERIC_WRITE, CREATE_ALWAYS};
    case OpenMode::Append:
      // Append-only writing: every write lands at the end of the file. Read rights let the
      // handle take the byte-range lock that orders appends (see Write).
      return {FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS};
    case OpenMode::ReadWrite:
      return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
    case OpenMode::AppendRead:
      return {GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS};
  }
  return {GENERIC_READ, OPEN_EXISTING};
}

}  // namespace

FileError File::Open(const char16_t* path, OpenMode mode) {
  Close();
  const Access access = AccessFor(mode);
  HANDLE h = ::CreateFileW(Wide(path), access.rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           access.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    lastError_ = static_cast<int>(error);
    // The runtime's error numbers for the same failures: ENOENT and EACCES.
    const FileErrorKind kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                                   ? FileErrorKind::NotFound
                               : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                                       error == ERROR_LOCK_VIOLATION
                                   ? FileErrorKind::AccessDenied
                                   : FileErrorKind::Other;
    return {kind, static_cast<int>(error)};
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  append_ = mode == OpenMode::Append || mode == OpenMode::AppendRead;
  return {};
}

namespace {

// Appends from several processes are ordered by an exclusive lock on one byte far past any real
// end of file: no reader ever touches it, and the system drops it if the writer dies. Not every
// file system makes concurrent appends atomic by itself.
class AppendLock {
 public:
  explicit AppendLock(HANDLE handle) : handle_(handle) {
    overlapped_.Offset = 0xFFFFFFFE;
    overlapped_.OffsetHigh = 0x7FFFFFFF;
    locked_ = ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped_) != FALSE;
  }
  ~AppendLock() {
    if (locked_) ::UnlockFileEx(handle_, 0, 1, 0, &overlapped_);
  }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  HANDLE handle_;
  OVERLAPPED overlapped_{};
  bool locked_ = false;
};

}  // namespace

bool File::Write(const void* data, std::size_t size) {
  std::optional<AppendLock> lock;
  if (append_) lock.emplace(ToHandle(handle_));
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!::WriteFile(ToHandle(handle_), p, chunk, &written, nullptr) || written == 0) {
      lastError_ = static_cast<int>(::GetLastError());
      return false;
    }
    p += written;
    size -= written;
  }
  return true;
}

std::ptrdiff_t File::Read(void* data, std::size_t size) {
  DWORD read = 0;
  const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!::ReadFile(ToHandle(handle_), data, chunk, &read, nullptr)) {
    lastError_ = static_cast<int>(::GetLastError());
    return -1;
  }
  return static_cast<std::ptrdiff_t>(read);
}

int64_t File::Size() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(ToHandle(handle_), &size)) {
    lastError_ = static_cast<int>(::GetLastError());
    return -1;
  }
  return size.QuadPart;
}

namespace {

int64_t Seek(intptr_t handle, int64_t offset, DWORD method, int& lastError) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(ToHandle(handle), distance, &position, method)) {
    lastError = static_cast<int>(::GetLastError());
    return -1;
  }
  return position.QuadPart;
}

}  // namespace

int64_t File::SeekFromStart(int64_t offset) {
  return Seek(handle_, offset, FILE_BEGIN, lastError_);
}

int64_t File::SeekToEnd() {
  return Seek(handle_, 0, FILE_END, lastError_);
}

void File::Commit() {
  if (IsOpen()) ::FlushFileBuffers(ToHandle(handle_));
}

void File::Close() {
  if (!IsOpen()) return;
  ::CloseHandle(ToHandle(handle_));
  handle_ = kClosed;
}

FileAttributes QueryFileAttributes(const char16_t* path) {
  FileAttributes attributes;
  const DWORD bits = ::GetFileAttributesW(Wide(path));
  if (bits == INVALID_FILE_ATTRIBUTES) return attributes;
  attributes.exists = true;
  attributes.directory = (bits & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes.readOnly = (bits & FILE_ATTRIBUTE_READONLY) != 0;
  return attributes;
}

void SetHiddenReadOnly(const char16_t* path) {
  ::SetFileAttributesW(Wide(path),
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

void SetNormal(const char16_t* path) {
  ::SetFileAttributesW(Wide(path), FILE_ATTRIBUTE_NORMAL);
}

bool SameDirectoryPath(std::u16string_view a, std::u16string_view b) {
  // File names compare as the file system does: ignoring case, one UTF-16 unit at a time.
  return EqualsNoCase(a, b);
}

}  // namespace korvex::platform

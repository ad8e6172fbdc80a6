/*
 * Opens, reads, writes, seeks, truncates and locks files through Win32 handles kept as intptr_t,
 * with kClosed marking no handle. Open turns an OpenMode into access rights and a creation
 * disposition, then sorts failures into FileErrorKind while keeping the raw system code. Each
 * failing call stores its system error in lastError_ and answers -1, 0 or false. Reads and writes
 * handle at most 0x40000000 bytes per call. Open records in append_ whether writes go to the end,
 * and only then does AppendLock take its byte-range lock, so appends from several handles follow
 * one another.
 */
#include "platform/file.h"

#include <algorithm>

#include "base/text.h"
#include "platform/services.h"
#include "platform/win32/wide_path.h"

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
      // Reading needs an existing file.
      return {GENERIC_READ, OPEN_EXISTING};
    case OpenMode::WriteTruncate:
      // Creates the file, or empties one that exists.
      return {GENERIC_WRITE, CREATE_ALWAYS};
    case OpenMode::Append:
      // Append-only writing: every write lands at the end of the file. Read rights let the
      // handle take the byte-range lock that orders appends (see AppendLock) and read the
      // file's last byte.
      return {FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS};
    case OpenMode::ReadWrite:
      // Read and write without creating: a missing file fails with NotFound.
      return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
    case OpenMode::AppendRead:
      // Opens or creates the file, reading anywhere while every write lands at the end.
      return {GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS};
  }
  // Reached only by a value outside the enum, which opens read-only.
  return {GENERIC_READ, OPEN_EXISTING};
}

}  // namespace

// Any earlier handle is closed first, so a failed Open leaves the File closed.
FileError File::Open(const char16_t* path, OpenMode mode) {
  Close();
  const Access access = AccessFor(mode);
  // Delete sharing is left out, so renaming or deleting the file fails while this handle is open.
  HANDLE h = ::CreateFileW(Wide(path), access.rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           access.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    lastError_ = static_cast<int>(error);
    // A directory cannot be opened as a file; it is told apart from a file that is only denied.
    const DWORD bits = ::GetFileAttributesW(Wide(path));
    // Example: opening a directory fails with ERROR_ACCESS_DENIED and its attributes carry
    // FILE_ATTRIBUTE_DIRECTORY, so the result is NotRegular, not AccessDenied.
    if (error == ERROR_ACCESS_DENIED && bits != INVALID_FILE_ATTRIBUTES &&
        (bits & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {FileErrorKind::NotRegular, static_cast<int>(error)};
    }
    // The runtime's error numbers for the same failures: ENOENT and EACCES.
    const FileErrorKind kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                                   ? FileErrorKind::NotFound
                               : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                                       error == ERROR_LOCK_VIOLATION
                                   ? FileErrorKind::AccessDenied
                                   : FileErrorKind::Other;
    return {kind, static_cast<int>(error)};
  }
  // Only a file on a disk: a device ("NUL", "CON", "\\.\...") or a pipe is never used.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    // No call failed here, so this code is recorded by hand.
    lastError_ = ERROR_BAD_FILE_TYPE;
    return {FileErrorKind::NotRegular, lastError_};
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  // Only these two modes let AppendLock take its lock.
  append_ = mode == OpenMode::Append || mode == OpenMode::AppendRead;
  return {};
}

// Reports the open handle's size and answers true; the path is not consulted, and a failed size
// query leaves -1.
bool File::NamedBy(const char16_t*, int64_t* size) {
  if (size) *size = Size();
  return true;
}

namespace {

// One byte far past any real end of file, locked to order appends.
OVERLAPPED AppendLockPlace() {
  OVERLAPPED place{};
  place.Offset = 0xFFFFFFFE;
  place.OffsetHigh = 0x7FFFFFFF;
  return place;
}

}  // namespace

// No lock for a closed or non-append file. The handle is synchronous, so LockFileEx waits until
// any other holder of that byte lets go.
File::AppendLock::AppendLock(File& file) : file_(file) {
  if (!file_.IsOpen() || !file_.append_) return;
  OVERLAPPED place = AppendLockPlace();
  locked_ =
      ::LockFileEx(ToHandle(file_.handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != FALSE;
}

// The unlock must name the same byte and length as the lock, so the same place is rebuilt.
File::AppendLock::~AppendLock() {
  if (!locked_) return;
  OVERLAPPED place = AppendLockPlace();
  ::UnlockFileEx(ToHandle(file_.handle_), 0, 1, 0, &place);
}

// One WriteFile call; the return is the bytes written, which may be fewer than size, with 0 on
// failure.
std::size_t File::Write(const void* data, std::size_t size) {
  DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  // An installed fault hook may shrink the chunk. Example: size 100 and a hook answering 40 writes
  // 40 bytes; an answer of 0 reports a full disk without touching the file.
  if (const Services::WriteFault fault = CurrentServices().writeFault) {
    chunk = static_cast<DWORD>(std::min<std::size_t>(chunk, fault(chunk)));
    if (chunk == 0) {
      lastError_ = ERROR_DISK_FULL;
      return 0;
    }
  }
  DWORD written = 0;
  if (!::WriteFile(ToHandle(handle_), data, chunk, &written, nullptr)) {
    lastError_ = static_cast<int>(::GetLastError());
    return 0;
  }
  // A successful call that wrote nothing is recorded as a full disk.
  if (written == 0 && chunk > 0) lastError_ = ERROR_DISK_FULL;
  return written;
}

// Reads at the current position and moves it; 0 means end of file, -1 failure.
std::ptrdiff_t File::Read(void* data, std::size_t size) {
  DWORD read = 0;
  const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!::ReadFile(ToHandle(handle_), data, chunk, &read, nullptr)) {
    lastError_ = static_cast<int>(::GetLastError());
    return -1;
  }
  return static_cast<std::ptrdiff_t>(read);
}

std::ptrdiff_t File::ReadAt(void* data, std::size_t size, int64_t offset) {
  OVERLAPPED at{};
  // The 64-bit offset is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD read = 0;
  const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!::ReadFile(ToHandle(handle_), data, chunk, &read, &at)) {
    const DWORD error = ::GetLastError();
    // A read starting at or past the end fails with this code; like Read, it is reported as 0
    // bytes.
    if (error == ERROR_HANDLE_EOF) return 0;
    lastError_ = static_cast<int>(error);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(read);
}

// -1 when the size cannot be read.
int64_t File::Size() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(ToHandle(handle_), &size)) {
    lastError_ = static_cast<int>(::GetLastError());
    return -1;
  }
  return size.QuadPart;
}

namespace {

// Answers the new position from the start of the file, or -1. It is a free function, so the error
// goes to the caller's field through the reference.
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

int64_t File::Position() {
  // Moving by zero from the current place reads the position without changing it.
  return Seek(handle_, 0, FILE_CURRENT, lastError_);
}

bool File::Truncate(int64_t size) {
  // An append-only handle may not set the end of the file; a second handle to the same open
  // file may, without going through its path.
  HANDLE writer =
      ::ReOpenFile(ToHandle(handle_), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (writer == INVALID_HANDLE_VALUE) {
    lastError_ = static_cast<int>(::GetLastError());
    return false;
  }
  LARGE_INTEGER end{};
  end.QuadPart = size;
  // Only the second handle's pointer is moved. A size beyond the current end extends the file.
  const bool cut = ::SetFilePointerEx(writer, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(writer);
  if (!cut) lastError_ = static_cast<int>(::GetLastError());
  ::CloseHandle(writer);
  return cut;
}

int64_t File::SeekFromStart(int64_t offset) {
  return Seek(handle_, offset, FILE_BEGIN, lastError_);
}

int64_t File::SeekToEnd() {
  return Seek(handle_, 0, FILE_END, lastError_);
}

void File::Commit() {
  // Flush failures are not reported.
  if (IsOpen()) ::FlushFileBuffers(ToHandle(handle_));
}

void File::Close() {
  if (!IsOpen()) return;
  ::CloseHandle(ToHandle(handle_));
  // Reset so that IsOpen is false and a second Close does nothing.
  handle_ = kClosed;
}

FileAttributes QueryFileAttributes(const char16_t* path) {
  FileAttributes attributes;
  const DWORD bits = ::GetFileAttributesW(Wide(path));
  // Any failure, not only a missing path, reads as "does not exist" with the other fields left as
  // constructed.
  if (bits == INVALID_FILE_ATTRIBUTES) return attributes;
  attributes.exists = true;
  attributes.directory = (bits & FILE_ATTRIBUTE_DIRECTORY) != 0;
  attributes.readOnly = (bits & FILE_ATTRIBUTE_READONLY) != 0;
  return attributes;
}

bool PathExists(const char16_t* path) {
  return ::GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES;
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

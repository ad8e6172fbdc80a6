/*
 * Claims files by renaming them, renames over targets, lists the plain files of a directory and
 * holds a one-byte exclusive lock on a lock file. ClaimFile turns the reasons a rename fails into
 * ClaimResult: missing, busy or failed. LockFile keeps its handle open while held, and the lock
 * lasts as long as that handle.
 */
#include "platform/file_claim.h"

#include <algorithm>

#include "platform/win32/wide_path.h"

namespace korvex::platform {

namespace {

HANDLE ToHandle(intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

bool Exists(const char16_t* path) {
  return ::GetFileAttributesW(Wide(path)) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

ClaimOutcome ClaimFile(const char16_t* from, const char16_t* to) {
  // The library opens its files without FILE_SHARE_DELETE, so the rename fails while a writer
  // has the file open, and a writer that opens it afterwards creates it afresh.
  if (::MoveFileExW(Wide(from), Wide(to), MOVEFILE_WRITE_THROUGH)) return {ClaimResult::Claimed, 0};
  const DWORD error = ::GetLastError();
  const int code = static_cast<int>(error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return {ClaimResult::Missing, code};
    case ERROR_PATH_NOT_FOUND:
      // Either directory may be the missing one.
      return {Exists(from) ? ClaimResult::Failed : ClaimResult::Missing, code};
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED:
    case ERROR_LOCK_VIOLATION:
      return {ClaimResult::Busy, code};
    default:
      return {ClaimResult::Failed, code};
  }
}

// Replaces an existing target; write-through returns only once the move has reached the disk. The
// error is written only on failure and only when a pointer is given.
bool RenameReplacing(const char16_t* from, const char16_t* to, int* error) {
  if (::MoveFileExW(Wide(from), Wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  if (error) *error = static_cast<int>(::GetLastError());
  return false;
}

std::vector<std::u16string> ListFileNames(const char16_t* directory) {
  std::vector<std::u16string> names;
  std::u16string pattern(directory ? directory : u"");
  // A separator is added only when missing: "C:\logs" becomes "C:\logs\*". An empty or null
  // directory gives "*", the current directory.
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(Wide(pattern.c_str()), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  // A directory that cannot be searched gives an empty list.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const DWORD kNotAFile =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    // Skips directories, "." and ".." among them, links and devices.
    if ((found.dwFileAttributes & kNotAFile) != 0) continue;
    names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  // Sorted by UTF-16 unit value, so case matters: "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// Any held lock is released first. OPEN_ALWAYS creates the lock file when missing.
LockFile::Result LockFile::TryAcquire(const char16_t* path) {
  Release();
  // Sharing everything: the lock below, not the sharing mode, keeps a second holder out.
  HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    lastError_ = static_cast<int>(::GetLastError());
    return Result::Failed;
  }
  OVERLAPPED first{};
  // Locks byte 0, which works on an empty file too; with FAIL_IMMEDIATELY a held lock is reported
  // at once instead of waited for.
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first)) {
    const DWORD error = ::GetLastError();
    lastError_ = static_cast<int>(error);
    ::CloseHandle(file);
    // A failure that means another handle holds the byte becomes HeldElsewhere; any other failure
    // becomes Failed.
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::HeldElsewhere
                                                                      : Result::Failed;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return Result::Acquired;
}

void LockFile::Release() {
  if (handle_ == kClosed) return;
  // Closing the handle drops its lock.
  ::CloseHandle(ToHandle(handle_));
  handle_ = kClosed;
}

}  // namespace korvex::platform

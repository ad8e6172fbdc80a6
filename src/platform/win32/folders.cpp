/*
 * Answers where the system's folders are, creates directories and probe files, checks whether the
 * process may write to a path, and reads a module's file name. Paths copied out must fit the
 * caller's buffer whole: a path too long leaves an empty string and false, never a cut one.
 * Failing calls report their system error through an out parameter, which callers must supply.
 * CheckWriteAccess reads the path's security descriptor and tests it against an impersonation copy
 * of the process token.
 */
#include "platform/folders.h"

#include <windows.h>
// The shell's folders and the security calls need the definitions of <windows.h>.
#include <shlobj.h>

#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/win32/wide_path.h"

namespace korvex::platform {

namespace {

// A path of the platform, or nothing when it does not fit the capacity.
bool CopyWhole(char16_t* buffer, std::size_t capacity, std::u16string_view path) {
  // The buffer needs room for the terminator: a 10-character path and a capacity of 10 leave ""
  // and false.
  if (path.size() >= capacity) {
    CopyCut(buffer, capacity, u"");
    return false;
  }
  return CopyCut(buffer, capacity, path);
}

bool ShellFolder(int folder, char16_t* buffer, std::size_t capacity) {
  wchar_t path[MAX_PATH] = {};
  // Any answer but S_OK, S_FALSE included, leaves an empty buffer.
  if (::SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    CopyCut(buffer, capacity, u"");
    return false;
  }
  return CopyWhole(buffer, capacity, reinterpret_cast<const char16_t*>(path));
}

// Closes a handle that a call filled through Out, so every early return in CheckWriteAccess
// releases its tokens.
class Handle {
 public:
  Handle() = default;
  ~Handle() {
    if (handle_) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE* Out() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

uint32_t LastError() {
  return static_cast<uint32_t>(::GetLastError());
}

}  // namespace

bool CommonAppDataDirectory(char16_t* buffer, std::size_t capacity) {
  return ShellFolder(CSIDL_COMMON_APPDATA, buffer, capacity);
}

bool LocalAppDataDirectory(char16_t* buffer, std::size_t capacity) {
  return ShellFolder(CSIDL_LOCAL_APPDATA, buffer, capacity);
}

bool TemporaryDirectory(char16_t* buffer, std::size_t capacity) {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  // The call answers the length without terminator, or the size it needs when the path is longer;
  // both that and 0 count as failure.
  if (n == 0 || n > MAX_PATH) {
    CopyCut(buffer, capacity, u"");
    return false;
  }
  return CopyWhole(buffer, capacity, std::u16string_view(reinterpret_cast<char16_t*>(path), n));
}

// Any existing entry at the path, file or directory, is AlreadyExists; the error is written only
// on Failed.
DirectoryCreation MakeDirectory(const char16_t* path, uint32_t* error) {
  if (::CreateDirectoryW(Wide(path), nullptr)) return DirectoryCreation::Created;
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return DirectoryCreation::AlreadyExists;
  *error = code;
  return DirectoryCreation::Failed;
}

DirectoryCreation MakePrivateDirectory(const char16_t* path, uint32_t* error) {
  return MakeDirectory(path, error);
}

// The last six characters of the template are overwritten in place; on success the template holds
// the created path. Up to 100 names are tried; any error other than an existing name ends the
// search, and after 100 collisions the error is ERROR_ALREADY_EXISTS.
bool MakeUniquePrivateDirectory(char16_t* pathTemplate, uint32_t* error) {
  static constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
  const std::size_t length = WideLength(pathTemplate);
  if (length < 6) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  // The process id in the high half and the tick count keep two processes starting together on
  // different sequences.
  uint64_t seed = (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // One linear congruential step per attempt; the low 16 bits are dropped before the digits are
    // drawn.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    uint64_t bits = seed >> 16;
    // Base-36 digits go in lowest first: bits % 36 of 11 writes 'b', then bits is divided by 36
    // for the next character.
    for (std::size_t i = length - 6; i < length; ++i, bits /= 36) {
      pathTemplate[i] = kDigits[bits % 36];
    }
    if (::CreateDirectoryW(Wide(pathTemplate), nullptr)) return true;
    *error = LastError();
    if (*error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool CreateProbeFile(const char16_t* path, uint32_t* error) {
  // OPEN_REPARSE_POINT opens a link at the path itself, not its target. The file is closed at once
  // and left in place.
  HANDLE file = ::CreateFileW(
      Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = LastError();
    return false;
  }
  ::CloseHandle(file);
  return true;
}

bool RemoveFile(const char16_t* path) {
  return ::DeleteFileW(Wide(path)) != FALSE;
}

WriteAccess CheckWriteAccess(const char16_t* path) {
  WriteAccess result;
  Handle process;
  // AccessCheck takes only an impersonation token, so the process token is duplicated as one.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, process.Out())) {
    return {WriteAccessFailure::OpenProcessToken, LastError(), false};
  }
  Handle impersonation;
  if (!::DuplicateToken(process.Get(), SecurityImpersonation, impersonation.Out())) {
    return {WriteAccessFailure::DuplicateToken, LastError(), false};
  }
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER; any other failure is
  // reported.
  if (!::GetFileSecurityW(Wide(path), what, nullptr, 0, &needed) &&
      ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return {WriteAccessFailure::SecurityDescriptorSize, LastError(), false};
  }
  // At least one byte, so data() has something to point to.
  std::vector<BYTE> descriptor(needed > 0 ? needed : 1);
  if (!::GetFileSecurityW(Wide(path), what, descriptor.data(),
                          static_cast<DWORD>(descriptor.size()), &needed)) {
    return {WriteAccessFailure::SecurityDescriptor, LastError(), false};
  }
  // The generic rights of files, so that a generic right in the descriptor means what it means
  // for a file.
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  DWORD desired = FILE_WRITE_DATA;
  ::MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesLength = sizeof privileges;
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!::AccessCheck(descriptor.data(), impersonation.Get(), desired, &mapping, &privileges,
                     &privilegesLength, &granted, &status)) {
    return {WriteAccessFailure::CheckCall, LastError(), false};
  }
  // A call that succeeds answers the check in status; failure stays as the WriteAccess default.
  result.granted = status != FALSE;
  return result;
}

bool ModuleFileName(ModuleHandle module, char16_t* buffer, std::size_t capacity, uint32_t* error) {
  wchar_t path[MAX_PATH + 1];
  // A null module names the process's executable.
  const DWORD n =
      ::GetModuleFileNameW(static_cast<HMODULE>(const_cast<void*>(module)), path, MAX_PATH + 1);
  // An answer of MAX_PATH + 1 means the name was cut, reported as ERROR_INSUFFICIENT_BUFFER.
  if (n == 0 || n > MAX_PATH) {
    *error = n == 0 ? LastError() : ERROR_INSUFFICIENT_BUFFER;
    CopyCut(buffer, capacity, u"");
    return false;
  }
  if (!CopyWhole(buffer, capacity, std::u16string_view(reinterpret_cast<char16_t*>(path), n))) {
    *error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  return true;
}

std::span<const char16_t* const> LibraryModuleNames() {
  static constexpr const char16_t* kNames[] = {u"Tarnell.Korvex.dll", u"Tarnell.Korvex.nogui.dll",
                                               u"Tarnell.Quillan.COM.dll"};
  // A static array, so the span stays valid for the life of the program.
  return kNames;
}

ModuleHandle LoadedModule(const char16_t* name) {
  // Null when the module is not loaded; no reference is added, so the handle stays valid only
  // while something else keeps the module loaded.
  return ::GetModuleHandleW(Wide(name));
}

}  // namespace korvex::platform

// Folders and modules in the library's terms: the well-known folders, directory and probe-file
// creation, the write-access check of an existing file, and the file names of loaded modules.
// Paths are UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvex::platform {

// Each folder lookup writes the folder, terminated, into the buffer. False when the platform has
// none or it does not fit the capacity (the buffer then holds nothing usable).
//
// The application-data folder shared by every account (Windows: SHGetFolderPathW with
// CSIDL_COMMON_APPDATA; Linux: /var/lib).
bool CommonAppDataDirectory(char16_t* buffer, std::size_t capacity);
// The current account's local application data (Windows: SHGetFolderPathW with
// CSIDL_LOCAL_APPDATA; POSIX: $XDG_DATA_HOME when it is an absolute path, else ~/.local/share).
bool LocalAppDataDirectory(char16_t* buffer, std::size_t capacity);
// The temporary directory (Windows: GetTempPathW, which ends with a backslash; POSIX: $TMPDIR,
// else /tmp).
bool TemporaryDirectory(char16_t* buffer, std::size_t capacity);

// Where the log-directory choice ends when not even the temporary directory can be used.
#if defined(_WIN32)
inline constexpr const char16_t* kLastResortDirectory = u"c:\\";
#else
inline constexpr const char16_t* kLastResortDirectory = u"/tmp";
#endif

enum class DirectoryCreation {
  Created,
  AlreadyExists,  // the name is taken (by a directory or by anything else)
  NotOwned,       // private directories only: the name is taken by something not the account's own
  Failed,
};

// Creates one directory; its parent must exist. On Failed, *error is the system's error code.
DirectoryCreation MakeDirectory(const char16_t* path, uint32_t* error);

// A directory for the current account alone, in a place other accounts may write to. POSIX
// creates it with mode 0700 and accepts an existing one only when it is a directory, not a
// symbolic link, owned by the effective user (else NotOwned). Windows creates it like
// MakeDirectory: the account's temporary folder is its own.
DirectoryCreation MakePrivateDirectory(const char16_t* path, uint32_t* error);
// Creates a new private directory whose name is the path with its last six characters
// ("XXXXXX") replaced by unique ones; the path in the buffer is updated. False with the system's
// error code when none could be created.
bool MakeUniquePrivateDirectory(char16_t* pathTemplate, uint32_t* error);

// Creates the file for writing, or opens it if it exists, then closes it. It never truncates an
// existing file and never follows a symbolic link in the last component. False with the system's
// error code when the file cannot be created.
bool CreateProbeFile(const char16_t* path, uint32_t* error);
// Deletes the file; false when it could not be deleted.
bool RemoveFile(const char16_t* path);

// The write-access check of an existing file for the current account. Windows: the process
// token duplicated for impersonation, the file's owner, group and access-control list, and
// AccessCheck for FILE_WRITE_DATA; POSIX: faccessat(W_OK, AT_EACCESS), which has only the last
// step.
enum class WriteAccessFailure {
  None,
  OpenProcessToken,
  DuplicateToken,
  SecurityDescriptorSize,
  SecurityDescriptor,
  CheckCall,  // the check itself could not be made; `granted` is false
};
struct WriteAccess {
  WriteAccessFailure failure = WriteAccessFailure::None;
  uint32_t error = 0;  // the system's error code of the failed step
  bool granted = false;
};
WriteAccess CheckWriteAccess(const char16_t* path);

// A module loaded in this process; null stands for the host executable.
using ModuleHandle = const void*;

// The full file name of a module (Windows: GetModuleFileNameW; POSIX: the system's own record of
// the program file for the host executable, /proc/self/exe on Linux, and the dynamic loader's
// name otherwise). False with the system's error code when it cannot be had or does not fit the
// capacity.
bool ModuleFileName(ModuleHandle module, char16_t* buffer, std::size_t capacity, uint32_t* error);

// The names the library's own module may be loaded under, in the order they are tried.
std::span<const char16_t* const> LibraryModuleNames();
// The loaded module of that name, or null (Windows: GetModuleHandleW). POSIX asks the dynamic
// loader which module holds the library's code (the shared library, or the program the code is
// linked into); the name there only names the module in messages.
ModuleHandle LoadedModule(const char16_t* name);

}  // namespace korvex::platform

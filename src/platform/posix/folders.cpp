#include "platform/folders.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "platform/posix/path_text.h"
#include "platform/posix/store_paths.h"
#include "platform/posix/system_specific.h"

namespace korvex::platform {

namespace {

bool CopyNative(char16_t* buffer, std::size_t capacity, std::string_view path) {
  const std::u16string text = Utf8ToUtf16(path);
  if (text.size() >= capacity) {
    CopyCut(buffer, capacity, u"");
    return false;
  }
  return CopyCut(buffer, capacity, text);
}

}  // namespace

bool CommonAppDataDirectory(char16_t* buffer, std::size_t capacity) {
  return CopyNative(buffer, capacity, MachineStateDirectory());
}

bool LocalAppDataDirectory(char16_t* buffer, std::size_t capacity) {
  // XDG base directories must be absolute; a relative XDG_DATA_HOME is ignored.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return CopyNative(buffer, capacity, data);
  const std::string home = HomeDirectory();
  if (home.empty()) {
    CopyCut(buffer, capacity, u"");
    return false;
  }
  return CopyNative(buffer, capacity, home + "/.local/share");
}

bool TemporaryDirectory(char16_t* buffer, std::size_t capacity) {
  const char* tmp = std::getenv("TMPDIR");
  return CopyNative(buffer, capacity, tmp && *tmp ? tmp : "/tmp");
}

DirectoryCreation MakeDirectory(const char16_t* path, uint32_t* error) {
  if (::mkdir(NativePath(path).c_str(), 0777) == 0) return DirectoryCreation::Created;
  if (errno == EEXIST) return DirectoryCreation::AlreadyExists;
  *error = static_cast<uint32_t>(errno);
  return DirectoryCreation::Failed;
}

DirectoryCreation MakePrivateDirectory(const char16_t* path, uint32_t* error) {
  const NativePath native(path);
  if (::mkdir(native.c_str(), 0700) == 0) return DirectoryCreation::Created;
  if (errno != EEXIST) {
    *error = static_cast<uint32_t>(errno);
    return DirectoryCreation::Failed;
  }
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) {
    *error = static_cast<uint32_t>(errno);
    return DirectoryCreation::Failed;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    *error = static_cast<uint32_t>(EEXIST);
    return DirectoryCreation::NotOwned;
  }
  return DirectoryCreation::AlreadyExists;
}

bool MakeUniquePrivateDirectory(char16_t* pathTemplate, uint32_t* error) {
  std::string native = Utf16ToUtf8(pathTemplate);
  // mkdtemp creates the directory with mode 0700 under a name nobody held before.
  if (!::mkdtemp(native.data())) {
    *error = static_cast<uint32_t>(errno);
    return false;
  }
  // Only the six placeholder characters changed, and they are ASCII.
  const std::u16string made = Utf8ToUtf16(native);
  std::copy(made.end() - 6, made.end(), pathTemplate + WideLength(pathTemplate) - 6);
  return true;
}

bool CreateProbeFile(const char16_t* path, uint32_t* error) {
  // Non-blocking, so that a FIFO of that name fails at once instead of waiting for a reader.
  const int fd = ::open(NativePath(path).c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = static_cast<uint32_t>(errno);
    return false;
  }
  ::close(fd);
  return true;
}

bool RemoveFile(const char16_t* path) {
  return ::unlink(NativePath(path).c_str()) == 0;
}

WriteAccess CheckWriteAccess(const char16_t* path) {
  WriteAccess result;
  if (::faccessat(AT_FDCWD, NativePath(path).c_str(), W_OK, AT_EACCESS) == 0) {
    result.granted = true;
  } else if (errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY) {
    // Not an answer about access: the check could not be made.
    result.failure = WriteAccessFailure::CheckCall;
    result.error = static_cast<uint32_t>(errno);
  }
  return result;
}

namespace {

// The start of the module the address lies in, or null.
ModuleHandle ModuleOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

bool ExecutableFileName(char16_t* buffer, std::size_t capacity, uint32_t* error) {
  char path[PATH_MAX];
  const ssize_t n = ReadExecutablePath(path, sizeof path - 1);
  if (n <= 0) {
    *error = static_cast<uint32_t>(errno);
    return false;
  }
  if (!CopyNative(buffer, capacity, std::string_view(path, static_cast<std::size_t>(n)))) {
    *error = static_cast<uint32_t>(ENAMETOOLONG);
    return false;
  }
  return true;
}

}  // namespace

bool ModuleFileName(ModuleHandle module, char16_t* buffer, std::size_t capacity, uint32_t* error) {
  // The program itself: the loader knows it only by the name it was started with, which may be
  // relative, so the system names it.
  if (!module || module == ModuleOf(AddressInProgram())) {
    return ExecutableFileName(buffer, capacity, error);
  }
  Dl_info info{};
  if (::dladdr(module, &info) == 0 || !info.dli_fname || info.dli_fname[0] == '\0') {
    *error = static_cast<uint32_t>(ENOENT);
    CopyCut(buffer, capacity, u"");
    return false;
  }
  char resolved[PATH_MAX];
  const char* name = ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  if (!CopyNative(buffer, capacity, name)) {
    *error = static_cast<uint32_t>(ENAMETOOLONG);
    return false;
  }
  return true;
}

std::span<const char16_t* const> LibraryModuleNames() {
  static const char16_t* const kNames[] = {LibraryFileName()};
  return kNames;
}

ModuleHandle LoadedModule(const char16_t*) {
  return ModuleOf(reinterpret_cast<const void*>(&LoadedModule));
}

}  // namespace korvex::platform

/*
 * Finds the directory a module of this process was loaded from and looks for a named file beside
 * the host executable, then beside the library. One caller buffer serves throughout: it receives a
 * module directory, gets a separator and the file name appended, and is then checked for a regular
 * file, so after a failure it holds whatever the last step left.
 */
#include "util/modules.h"

#include <string_view>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/file.h"
#include "util/local_log_handler.h"

namespace korvex {

namespace {

// Appends a separator and the file name; false when the path had to be cut, since a cut path
// names another file.
bool AppendFileName(char16_t* buffer, std::size_t capacity, const char16_t* fileName) {
  // The && returns false as soon as the separator did not fit, without appending the name.
  const char16_t separator[] = {platform::kPathSeparator, u'\0'};
  return AppendCut(buffer, capacity, separator) &&
         AppendCut(buffer, capacity, fileName ? fileName : u"");
}

bool IsFile(const char16_t* path) {
  const platform::FileAttributes attributes = platform::QueryFileAttributes(path);
  // A directory under the name does not count.
  return attributes.exists && !attributes.directory;
}

}  // namespace

const char16_t* GetModuleDirectory(char16_t* buffer, std::size_t capacity,
                                   platform::ModuleHandle module) {
  if (!buffer || capacity == 0) return nullptr;
  char16_t name[kPathCapacity];
  uint32_t error = 0;
  if (!platform::ModuleFileName(module, name, kPathCapacity, &error)) {
    log::Error(u"Unable to get process name (GLE=%d)", error);
    return nullptr;
  }
  const char16_t* fullName = name;
  log::Info(u"Module name '%s'", fullName);
  const std::u16string_view path(name);
  std::size_t cut = path.size();
  // Example: "/opt/app/bin/host" leaves cut just after the last "/", and substr(0, cut - 1) drops
  // that separator, giving "/opt/app/bin".
  while (cut > 0 && !platform::IsPathSeparator(path[cut - 1]))
    --cut;
  if (cut == 0) {
    log::Error(u"No directory seperator found in process name '%s'", fullName);
    return nullptr;
  }
  CopyCut(buffer, capacity, path.substr(0, cut - 1));
  log::Info(u"Module direcotry for Korvex is '%s'", static_cast<const char16_t*>(buffer));
  return buffer;
}

platform::ModuleHandle GetLibraryModule() {
  // Names are tried in order; each one not loaded is logged, and the first loaded one wins.
  for (const char16_t* name : platform::LibraryModuleNames()) {
    if (const platform::ModuleHandle module = platform::LoadedModule(name)) return module;
    log::Info(u"Unable to find module handle for %s", name);
  }
  return nullptr;
}

int32_t FindBesideProcessOrLibrary(char16_t* buffer, std::size_t capacity,
                                   const char16_t* fileName) {
  if (!GetModuleDirectory(buffer, capacity, nullptr)) return kFailure;
  log::Debug(u"Current process dir '%s'", static_cast<const char16_t*>(buffer));
  if (AppendFileName(buffer, capacity, fileName) && IsFile(buffer)) return kOk;

  // The buffer is overwritten here with the library's directory.
  const platform::ModuleHandle library = GetLibraryModule();
  if (!library || !GetModuleDirectory(buffer, capacity, library)) {
    log::Debug(u"No module dir: '%s'", static_cast<const char16_t*>(buffer));
    return kFailure;
  }
  log::Debug(u"Current module dir '%s'", static_cast<const char16_t*>(buffer));
  if (AppendFileName(buffer, capacity, fileName) && IsFile(buffer)) return kOk;
  log::Debug(u"Could not find module dir '%s'", static_cast<const char16_t*>(buffer));
  return kFailure;
}

}  // namespace korvex

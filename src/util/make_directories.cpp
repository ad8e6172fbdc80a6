#include "util/make_directories.h"

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folders.h"
#include "util/path.h"

namespace korvex {

namespace {

// The path without trailing separators, except the one a root needs ("/", "C:\").
std::u16string WithoutTrailingSeparators(std::u16string_view path) {
  while (path.size() > 1 && EndsWithSeparator(path)) {
#if defined(_WIN32)
    if (path.size() == 3 && path[1] == u':') break;
#endif
    path.remove_suffix(1);
  }
  return std::u16string(path);
}

}  // namespace

bool MakeDirectories(std::u16string_view path, uint32_t* error) {
  *error = 0;
  const std::u16string target = WithoutTrailingSeparators(path);
  // The missing directories, deepest first, up to the first one that exists (or the start of a
  // relative path, which is the current directory).
  std::vector<std::u16string> missing;
  for (std::u16string at = target; !at.empty();) {
    if (platform::PathExists(at.c_str())) break;
    std::u16string parent = WithoutTrailingSeparators(SplitPath(at).directory);
    missing.push_back(std::move(at));
    if (parent == missing.back()) break;  // a root that does not exist
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (platform::MakeDirectory(it->c_str(), error) == platform::DirectoryCreation::Failed) {
      return false;
    }
  }
  return true;
}

}  // namespace korvex

/*
 * Splits and joins paths with the platform's separators, counting a Windows drive prefix as
 * directory.
 */
#include "util/path.h"

#include "platform/file.h"

namespace korvex {

SplitPathParts SplitPath(std::u16string_view path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (platform::IsPathSeparator(path[i])) cut = i + 1;
  }
#if defined(_WIN32)
  // Example: "C:log.txt" has no separator, so cut = 2 gives "C:" and "log.txt".
  if (cut == 0 && path.size() >= 2 && path[1] == u':') cut = 2;
#endif
  return {std::u16string(path.substr(0, cut)), std::u16string(path.substr(cut))};
}

bool EndsWithSeparator(std::u16string_view path) {
  return !path.empty() && platform::IsPathSeparator(path.back());
}

std::u16string JoinPath(std::u16string_view directory, std::u16string_view file) {
  std::u16string path(directory);
  // An empty directory leaves the bare file name.
  if (!path.empty() && !EndsWithSeparator(path)) path.push_back(platform::kPathSeparator);
  path += file;
  return path;
}

}  // namespace korvex

// Splitting and joining paths of this platform.
#pragma once

#include <string>
#include <string_view>

namespace korvex {

struct SplitPathParts {
  std::u16string directory;  // drive and directories, ending with a separator; may be empty
  std::u16string file;       // name and extension; may be empty
};

// Splits after the last separator (on Windows also after a drive "X:").
SplitPathParts SplitPath(std::u16string_view path);

// Whether the text ends with a separator of this platform.
bool EndsWithSeparator(std::u16string_view path);

// Directory and file name with one separator between them.
std::u16string JoinPath(std::u16string_view directory, std::u16string_view file);

}  // namespace korvex

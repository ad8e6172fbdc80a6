// UTF-16 paths as the UTF-8 the POSIX calls take.
#pragma once

#include <string>

#include "util/text.h"

namespace korvex::platform {

inline std::string NativePath(const char16_t* path) {
  return Utf16ToUtf8(path ? std::u16string_view(path) : std::u16string_view());
}

}  // namespace korvex::platform

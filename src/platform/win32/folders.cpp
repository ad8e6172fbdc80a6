#include "platform/folders.h"

#include "platform/win32/wide_path.h"
#include "util/text.h"

namespace korvex::platform {

bool TemporaryDirectory(char16_t* buffer, std::size_t capacity) {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
  if (n == 0 || n > MAX_PATH) return false;
  return CopyCut(buffer, capacity, std::u16string_view(reinterpret_cast<char16_t*>(path), n));
}

}  // namespace korvex::platform

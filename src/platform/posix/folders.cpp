#include "platform/folders.h"

#include <cstdlib>

#include "util/text.h"

namespace korvex::platform {

bool TemporaryDirectory(char16_t* buffer, std::size_t capacity) {
  const char* tmp = std::getenv("TMPDIR");
  return CopyCut(buffer, capacity, Utf8ToUtf16(tmp && *tmp ? tmp : "/tmp"));
}

}  // namespace korvex::platform

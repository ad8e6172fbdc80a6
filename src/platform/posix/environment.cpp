/*
 * Reads an environment variable with getenv, passing the name as native text and returning the
 * value converted from UTF-8 to UTF-16.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/posix/path_text.h"

namespace korvex::platform {

bool GetEnvironmentText(const char16_t* name, std::u16string& value) {
  const char* text = std::getenv(NativePath(name).c_str());
  if (!text) return false;
  value = Utf8ToUtf16(text);
  return true;
}

}  // namespace korvex::platform

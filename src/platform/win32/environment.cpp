/*
 * Reads an environment variable as UTF-16 text in two calls, one for the size and one for the
 * text; only a missing variable yields false.
 */
#include "platform/environment.h"

#include "platform/win32/wide_path.h"

namespace korvex::platform {

bool GetEnvironmentText(const char16_t* name, std::u16string& value) {
  const DWORD needed = ::GetEnvironmentVariableW(Wide(name), nullptr, 0);
  if (needed == 0) {
    value.clear();
    return ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  }
  value.assign(needed, u'\0');
  const DWORD length = ::GetEnvironmentVariableW(Wide(name), Wide(value.data()), needed);
  // On success the length excludes the terminator ("ab": needed 3, length 2). A value that grew
  // between the calls gives a length not below needed, and the text is left empty.
  value.resize(length < needed ? length : 0);
  return true;
}

}  // namespace korvex::platform

/*
 * Copies the machine's host name, as UTF-16, into a caller's buffer.
 */
#include "platform/host_name.h"

#include <unistd.h>

#include "util/text.h"

namespace korvex::platform {

bool GetHostName(char16_t* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return false;
  // The buffer is emptied first, so every later failure leaves an empty string.
  buffer[0] = u'\0';
  char name[256 + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  const std::u16string text = Utf8ToUtf16(name);
  // A name that does not fit together with its terminator fails instead of being cut, so a
  // capacity of 8 rejects an 8-unit name.
  if (text.empty() || text.size() >= capacity) return false;
  return CopyCut(buffer, capacity, text);
}

}  // namespace korvex::platform

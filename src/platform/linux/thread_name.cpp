#include "platform/threads.h"

#include <pthread.h>

#include <cstring>

namespace korvex::platform {

void NameCurrentThread(const char* name) {
  if (!name) return;
  // The kernel keeps 15 bytes; a longer name is refused, so cut it, never inside a character.
  char cut[16];
  std::size_t length = ::strnlen(name, sizeof cut);
  if (length == sizeof cut) {
    length = sizeof cut - 1;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
      --length;
  }
  std::memcpy(cut, name, length);
  cut[length] = '\0';
  ::pthread_setname_np(::pthread_self(), cut);
}

}  // namespace korvex::platform

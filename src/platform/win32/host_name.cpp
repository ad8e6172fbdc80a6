/*
 * Fills the caller's UTF-16 buffer with the machine's DNS host name, leaving it empty and
 * returning false on any failure.
 */
#include "platform/host_name.h"

#include "platform/win32/wide_path.h"

namespace korvex::platform {

bool GetHostName(char16_t* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = u'\0';
  DWORD size = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  if (!::GetComputerNameExW(ComputerNameDnsHostname, Wide(buffer), &size) || size == 0) {
    buffer[0] = u'\0';
    return false;
  }
  return true;
}

}  // namespace korvex::platform

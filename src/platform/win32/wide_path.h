// The library's UTF-16 text as the wchar_t the Windows calls take: the same bits.
#pragma once

#include <windows.h>

namespace korvex::platform {

inline const wchar_t* Wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* Wide(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}

}  // namespace korvex::platform

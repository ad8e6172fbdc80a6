// The boundary between the library's char16_t text and the public LC_WCHAR type: the same bits
// on every platform, so crossing it is a cast.
#pragma once

#include <tarnell/korvex_types.h>

namespace korvex {

static_assert(sizeof(LC_WCHAR) == sizeof(char16_t), "LC_WCHAR must be a UTF-16 unit");

inline const LC_WCHAR* ToPublic(const char16_t* text) {
  return reinterpret_cast<const LC_WCHAR*>(text);
}
inline LC_WCHAR* ToPublic(char16_t* text) {
  return reinterpret_cast<LC_WCHAR*>(text);
}
inline const char16_t* FromPublic(const LC_WCHAR* text) {
  return reinterpret_cast<const char16_t*>(text);
}
inline char16_t* FromPublic(LC_WCHAR* text) {
  return reinterpret_cast<char16_t*>(text);
}

}  // namespace korvex

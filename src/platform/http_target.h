// Checks of the host and path an HTTP request is sent to, shared by the platform backends. Both
// may come from settings or a server's text; what passes cannot name another host, a user, a
// port or a second request line, so it can never redirect the request elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex::platform {

inline constexpr uint32_t kHttpInvalidUrl = 12005;  // ERROR_INTERNET_INVALID_URL

namespace http_target_detail {

inline bool IsAsciiAlnum(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

inline bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace http_target_detail

// A DNS name or IPv4 address (ASCII letters, digits, '-' and '.'), or an IPv6 literal in
// brackets ("[::1]"). Nothing else: no port, user, slash, space or percent sign.
inline bool IsHttpHostText(std::u16string_view host) {
  using namespace http_target_detail;
  // The longest DNS name; a longer text is not a host.
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == u'[') {
    if (host.size() < 4 || host.back() != u']') return false;
    const std::u16string_view inner = host.substr(1, host.size() - 2);
    bool colon = false;
    for (const char16_t c : inner) {
      if (c == u':') {
        colon = true;
      } else if (!IsHexDigit(c) && c != u'.') {
        return false;
      }
    }
    return colon;
  }
  for (const char16_t c : host) {
    if (!IsAsciiAlnum(c) && c != u'-' && c != u'.') return false;
  }
  return true;
}

// An absolute path: starts with '/', holds no space and no control character (C0, DEL, C1), so
// it cannot end the request line or add a header.
inline bool IsHttpPathText(std::u16string_view path) {
  if (path.empty() || path.front() != u'/') return false;
  for (const char16_t c : path) {
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace korvex::platform

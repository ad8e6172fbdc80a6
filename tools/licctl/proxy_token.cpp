/*
 * Derives the proxy access token: an HMAC-SHA256 keyed by the UTF-8 token key over this computer's
 * upper-cased host name in UTF-8, written as lowercase hexadecimal with two digits per MAC byte.
 */
#include "proxy_token.h"

#include <tarnell/host_info.h>

#include "base/text.h"
#include "platform/protect.h"

namespace licctl {

std::optional<std::u16string> ProxyAccessToken(const std::u16string& key) {
  // The host name the library verifies the token against.
  char16_t host[262];
  // A failing call or an empty name gives no token.
  if (LicenseClient_GetComputerName(reinterpret_cast<LC_WCHAR*>(host), 262) != 0 || !host[0]) {
    return std::nullopt;
  }
  korvex::ToUpperInPlace(host);
  const std::string message = korvex::Utf16ToUtf8(host);
  std::string keyBytes = korvex::Utf16ToUtf8(key);
  uint8_t mac[korvex::platform::kMacSize];
  const int32_t code = korvex::platform::HmacSha256(
      reinterpret_cast<const uint8_t*>(keyBytes.data()), keyBytes.size(),
      reinterpret_cast<const uint8_t*>(message.data()), message.size(), mac);
  // The key's UTF-8 copy is wiped before the result is checked, so it is erased on both paths.
  korvex::platform::WipeBytes(keyBytes.data(), keyBytes.size());
  if (code != 0) return std::nullopt;
  std::u16string token;
  for (const uint8_t byte : mac) {
    token += u"0123456789abcdef"[byte >> 4];
    token += u"0123456789abcdef"[byte & 15];
  }
  return token;
}

}  // namespace licctl

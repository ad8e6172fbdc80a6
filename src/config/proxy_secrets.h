// The proxy password's stored form and the access token that guards reading it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace korvex {

// The longest clear password and the longest stored form, in characters.
inline constexpr std::size_t kMaxProxyPasswordText = 2047;

// The setting that holds the key of the access token (text; written by the installer).
inline constexpr const char16_t* kProxyTokenKeyValue = u"ProxyTokenKey";

// The stored form of a clear password: "1:" and the Base64 of the platform's sealed form of its
// UTF-8 bytes, sealed for the store of `root`. An empty password is stored as an empty text.
// Returns 0, or 0x8000 (logged without the password) when it cannot be sealed or either text
// is longer than kMaxProxyPasswordText.
int32_t ProtectProxyPassword(std::u16string_view clear, platform::RegistryRoot root,
                             std::u16string& stored);
// The clear password of a stored form; an empty stored text gives an empty password.
// Returns 0, or 0x8000 with `clear` empty.
int32_t UnprotectProxyPassword(std::u16string_view stored, std::u16string& clear);

// The access token of a host: the lowercase hexadecimal HMAC-SHA256, under the UTF-8 bytes of
// the key, of the UTF-8 bytes of the upper-cased host name. Returns 0, or 0x8000 for an empty key.
int32_t ComputeProxyToken(std::u16string_view key, std::u16string_view hostName,
                          std::u16string& token);
// Whether the presented token is the host's token under the "ProxyTokenKey" setting. Without the
// setting no token matches. The comparison takes the same time wherever the texts differ.
bool ProxyTokenMatches(std::u16string_view hostName, std::u16string_view presented);

// Overwrites a text that held a secret before it is released.
void WipeText(std::u16string& text);

}  // namespace korvex

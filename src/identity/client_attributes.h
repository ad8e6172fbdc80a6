// Client attributes: the set a host attaches to its product runs, its checks, and the
// client-attributes string that carries it in usage records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <tarnell/client_attributes.h>

// The set behind the hosts' opaque handle. Fields in their documented order.
struct ClientAttributesStruct {
  int32_t platformType = 0;  // 0: none
  std::u16string platformVersion;
  int32_t locale = 0;  // 0: none
  std::u16string osVersion;
  int32_t architecture = 0;
  // Key to "value" or "value,metadata". Keys compare as UTF-16 code units taken as numbers:
  // the ordinal order the string is rendered in.
  std::map<std::u16string, std::u16string, std::less<>> attributes;
};

namespace korvex {

inline constexpr std::size_t kMaxAttributeKeyLength = 20;
inline constexpr std::size_t kMaxAttributeValueLength = 64;
inline constexpr std::size_t kMaxAttributeMetadataLength = 64;
// The generator refuses smaller buffers; start entry points and the default fill use 1024.
inline constexpr std::size_t kMinClientAttributesCapacity = 256;
inline constexpr std::size_t kClientAttributesCapacity = 1024;

// The key text of a well-known key, or null for a value outside CLIENTATTRKEY.
const char16_t* WellKnownAttributeKey(int32_t key);

// A set with the initial values: this computer's OS version ("0.0.0.0.0.0" when unknown),
// everything else 0 or empty.
ClientAttributesStruct MakeClientAttributes();

// Adds "value" or "value,metadata" under the key unless the key is present (the first value
// stays; still 0). Null or empty metadata means none. Returns 0, or -126 with the Error message
// of the first failed check.
int32_t AddClientAttribute(ClientAttributesStruct* attributes, const char16_t* key,
                           const char16_t* value, const char16_t* metadata);

// Empties both buffers, then fills them from the stored text split at its commas (first field:
// value; second, if any: metadata), each cut to its capacity. A missing key leaves them empty.
// A buffer counts as null when its capacity is 0. Returns 0, or -126 with an Error message.
int32_t GetClientAttribute(const ClientAttributesStruct* attributes, const char16_t* key,
                           char16_t* value, std::size_t valueCapacity, char16_t* metadata,
                           std::size_t metadataCapacity);

// All keys in ordinal order joined by ",", cut to the capacity; an empty set leaves the buffer
// untouched. A capacity of 0 counts as a null buffer. Returns 0, or -126 with an Error message.
int32_t GetClientAttributeKeys(const ClientAttributesStruct* attributes, char16_t* keyList,
                               std::size_t capacity);

// Four or six unsigned decimal numbers joined by single dots, nothing else.
bool IsOSVersionText(std::u16string_view text);
// Exactly four unsigned decimal numbers joined by single dots that make a valid version value
// (not all 0).
bool IsPlatformVersionText(std::u16string_view text);

// Set the field when the text passes its check; else -126 with the Error message, field kept.
// The attributes must not be null.
int32_t SetOSVersion(ClientAttributesStruct& attributes, const char16_t* text);
int32_t SetPlatformVersion(ClientAttributesStruct& attributes, const char16_t* text);

// Renders the client-attributes string into a buffer of `capacity` characters (at least 256).
// Returns 0, or 0x8000 with an Error message when the buffer is too small or a piece does not
// fit; the buffer then holds the pieces written before that piece. Never writes past capacity.
int32_t GenerateClientAttributesString(char16_t* buffer, std::size_t capacity,
                                       const ClientAttributesStruct& attributes);

// The string of a set with the initial values, for a product run without a handle.
int32_t GenerateDefaultClientAttributesString(char16_t* buffer, std::size_t capacity);
// The same string, rendered once per process: the initial values (the OS version) do not change
// while a process runs.
const std::u16string& DefaultClientAttributesText();

// Reads a client-attributes string into the set: osver, arch, locale and plat (keys compared
// case-insensitively) set their fields; any other key is added as a free attribute, whose
// checks apply. Pieces without "=" or with a longer key than 20 are skipped; values keep at most
// 20 characters. A null text reads as empty. Returns 0, or -126 for a null set.
int32_t ParseClientAttributesString(const char16_t* text, ClientAttributesStruct* attributes);

}  // namespace korvex

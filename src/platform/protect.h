// Secrets at rest and keyed digests, in the library's terms.
//
// Protect/Unprotect seal bytes so that only the account that sealed them can open them again,
// and so that any change to the sealed form is detected. Windows uses DPAPI for the current
// account. POSIX uses AES-256-GCM under a random 256-bit key that the library creates on first
// use and keeps in a key file readable by its owner only, beside the store database of the root
// the sealed value goes to (the database path with ".key" appended). No key is built into the
// code on either platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace korvex::platform {

using Bytes = std::vector<uint8_t>;

inline constexpr std::size_t kMacSize = 32;

// Every function returns 0 on success, else a non-zero code for the log: the system's error
// number where there is one.

// Seals `size` bytes for the store of `root`. `purpose` names what is sealed; it is not secret,
// but a sealed form opens only under the same purpose.
int32_t ProtectBytes(RegistryRoot root, std::string_view purpose, const uint8_t* data,
                     std::size_t size, Bytes& sealed);
int32_t UnprotectBytes(std::string_view purpose, const uint8_t* data, std::size_t size,
                       Bytes& clear);

// HMAC-SHA256 of the data under the key.
int32_t HmacSha256(const uint8_t* key, std::size_t keySize, const uint8_t* data, std::size_t size,
                   uint8_t (&mac)[kMacSize]);

// Overwrites memory that held a secret, in a way the compiler does not remove.
void WipeBytes(void* data, std::size_t size);

}  // namespace korvex::platform

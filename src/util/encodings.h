// Base64 and the repeated SHA-1 digest in Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvex {

// Standard Base64 (RFC 4648, "=" padding, no line breaks) into a buffer of `capacity` units.
// Needs 4 * ceil(size / 3) + 1 units; returns 0 or 0x8000 (with an Error message).
int32_t Base64Encode(const uint8_t* bytes, std::size_t size, char16_t* out, std::size_t capacity);

// Decodes the form Base64Encode writes and nothing else: a length that is a multiple of four,
// "=" only as the final padding, unused bits zero, no line breaks or blanks. Returns 0, or
// 0x8000 with `bytes` empty.
int32_t Base64Decode(std::u16string_view text, std::vector<uint8_t>& bytes);

// The text's UTF-16LE bytes, digested with SHA-1 `iterations` times, in Base64 (28 characters
// for a digest). The capacity must be at least 2 x data length + 2 (42 for a digest).
// Returns 0 or 0x8000; the output is empty on failure.
int32_t HashToBase64(char16_t* out, std::size_t capacity, const char16_t* text, int iterations);

}  // namespace korvex

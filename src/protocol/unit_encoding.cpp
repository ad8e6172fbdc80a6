#include "protocol/unit_encoding.h"

#include <cstring>

#include "base/text.h"

namespace korvex::protocol {

namespace {

// The UTF-16 unit of a three-byte surrogate form at `at` (ED A0..BF 80..BF), or 0.
unsigned SurrogateAt(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[at]);
  const auto b1 = static_cast<unsigned char>(text[at + 1]);
  const auto b2 = static_cast<unsigned char>(text[at + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace

std::optional<std::string> RepairSurrogates(std::string_view text) {
  std::size_t at = 0;
  // Up to the first surrogate form, nothing is copied.
  for (;; ++at) {
    const void* found = std::memchr(text.data() + at, 0xED, text.size() - at);
    if (!found) return std::nullopt;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (SurrogateAt(text, at)) break;
  }
  std::string repaired(text.substr(0, at));
  repaired.reserve(text.size());
  while (at < text.size()) {
    const unsigned unit = SurrogateAt(text, at);
    if (!unit) {
      repaired += text[at++];
      continue;
    }
    const unsigned next = unit < 0xDC00 ? SurrogateAt(text, at + 3) : 0;
    // The base's strict encoder writes a pair as its character and a lone half as U+FFFD.
    if (next >= 0xDC00) {
      const char16_t pair[] = {static_cast<char16_t>(unit), static_cast<char16_t>(next)};
      repaired += Utf16ToUtf8(std::u16string_view(pair, 2));
      at += 6;
    } else {
      const char16_t half = static_cast<char16_t>(unit);
      repaired += Utf16ToUtf8(std::u16string_view(&half, 1));
      at += 3;
    }
  }
  return repaired;
}

}  // namespace korvex::protocol

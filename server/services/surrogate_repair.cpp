/*
 * Rewrites text in which UTF-16 surrogates were encoded one at a time as three-byte forms into
 * real UTF-8. A high form followed by a low form becomes one four-byte character; any unpaired
 * form becomes U+FFFD. It returns nothing when no such form occurs, so the caller can keep the
 * original text without a copy. For example, ED A0 BD ED B8 80 gives the units D83D and DE00,
 * which combine to 1F600 and are written as F0 9F 98 80.
 */
#include "services/surrogate_repair.h"

#include <cstring>

namespace plexon {

namespace {

// The UTF-16 unit of a three-byte surrogate form at `at` (ED A0..BF 80..BF), or 0.
unsigned SurrogateAt(std::string_view text, std::size_t at) {
  if (at + 2 >= text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[at]);
  const auto b1 = static_cast<unsigned char>(text[at + 1]);
  const auto b2 = static_cast<unsigned char>(text[at + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
  // Every surrogate unit is at least D800, so a return of 0 cannot be mistaken for a real unit.
  return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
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
  // Bytes before the first form are copied in one piece; after that, other bytes are copied one at
  // a time.
  std::string repaired(text.substr(0, at));
  repaired.reserve(text.size());
  while (at < text.size()) {
    const unsigned unit = SurrogateAt(text, at);
    if (!unit) {
      repaired += text[at++];
      continue;
    }
    // A pair is formed only when a high unit (below DC00) is directly followed by a low one.
    const unsigned next = unit < 0xDC00 ? SurrogateAt(text, at + 3) : 0;
    if (next >= 0xDC00) {
      AppendUtf8(repaired, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      at += 6;
    } else {
      AppendUtf8(repaired, 0xFFFD);
      at += 3;
    }
  }
  return repaired;
}

}  // namespace plexon

/*
 * Writes 20-byte digests as 40 lower-case hexadecimal digits, checks that a text has that form,
 * and builds a batch's digest input as each record identity followed by a line feed.
 */
#include "protocol/identity.h"

namespace korvex::protocol {

void PutIdentityHex(const uint8_t (&digest)[kDigestSize], char* out) {
  // Each byte gives its high nibble then its low one, e.g. 0x3A writes "3a".
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const uint8_t byte : digest) {
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0xF];
  }
}

std::string IdentityHex(const uint8_t (&digest)[kDigestSize]) {
  std::string text(kIdentityLength, '0');
  PutIdentityHex(digest, text.data());
  return text;
}

bool IsIdentity(std::string_view text) {
  if (text.size() != kIdentityLength) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void AppendToBatchInput(std::string_view recordId, std::string& input) {
  input += recordId;
  input += '\n';
}

}  // namespace korvex::protocol

// Record and batch identities. A record's identity is the SHA-1 of its usage-log line (UTF-8,
// without the line break); a batch's is the SHA-1 of its record identities in request order, each
// followed by a line feed. Both travel as 40 lower-case hexadecimal digits. The digest itself is
// the caller's (each program has its own provider); this says what is digested and how the
// result is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::protocol {

inline constexpr std::size_t kDigestSize = 20;
inline constexpr std::size_t kIdentityLength = 2 * kDigestSize;

// A SHA-1 of the bytes as an identity's text.
using Sha1HexFunction = std::string (*)(std::string_view bytes);

// Writes the digest's kIdentityLength lower-case hexadecimal digits to `out`.
void PutIdentityHex(const uint8_t (&digest)[kDigestSize], char* out);
std::string IdentityHex(const uint8_t (&digest)[kDigestSize]);

// Whether the text has an identity's form.
bool IsIdentity(std::string_view text);

// Appends one record's identity to what the batch identity digests.
void AppendToBatchInput(std::string_view recordId, std::string& input);

}  // namespace korvex::protocol

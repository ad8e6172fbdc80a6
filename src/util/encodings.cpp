/*
 * Encodes bytes as Base64 into a caller's UTF-16 buffer, decodes exactly that form back, and
 * hashes a text's bytes with SHA-1 a given number of times before encoding the result.
 * HashToBase64 feeds each digest back in as the next round's input and ends in Base64Encode, so
 * its buffer rules follow Base64Encode's; failures return kFailure, most with an Error line.
 */
#include "util/encodings.h"

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/sha1.h"

namespace korvex {

namespace {

constexpr char16_t kAlphabet[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::size_t kDigestBuffer = 64;  // larger than any digest the provider should give

// The six bits of a Base64 character, or -1.
int Sextet(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

}  // namespace

int32_t Base64Encode(const uint8_t* bytes, std::size_t size, char16_t* out, std::size_t capacity) {
  // Four characters for each started group of three bytes, plus the terminator: 20 bytes need 4 *
  // 7 + 1 = 29 units.
  const std::size_t required = 4 * ((size + 2) / 3) + 1;
  if (!out || capacity < required) {
    log::Error(u"Data buffer too small in b64 %d < %d", static_cast<int32_t>(capacity),
               static_cast<int32_t>(required));
    return kFailure;
  }
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    out[o++] = kAlphabet[b0 >> 2];
    out[o++] = kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out[o++] = kAlphabet[((b1 << 2) | (b2 >> 6)) & 63];
    out[o++] = kAlphabet[b2 & 63];
  }
  // One or two bytes left over give a final group padded with two or one '='.
  if (size - i == 1) {
    const unsigned b0 = bytes[i];
    out[o++] = kAlphabet[b0 >> 2];
    out[o++] = kAlphabet[(b0 << 4) & 63];
    out[o++] = u'=';
    out[o++] = u'=';
  } else if (size - i == 2) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1];
    out[o++] = kAlphabet[b0 >> 2];
    out[o++] = kAlphabet[((b0 << 4) | (b1 >> 4)) & 63];
    out[o++] = kAlphabet[(b1 << 2) & 63];
    out[o++] = u'=';
  }
  out[o] = u'\0';
  return kOk;
}

int32_t Base64Decode(std::u16string_view text, std::vector<uint8_t>& bytes) {
  bytes.clear();
  // A length that is not a multiple of four is refused; an empty text passes and yields no bytes.
  if (text.size() % 4 != 0) return kFailure;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding is looked for only in the last group; an '=' anywhere else reaches Sextet, which
    // gives -1, and the decode fails.
    const std::size_t padding =
        last ? (text[i + 3] == u'=' ? (text[i + 2] == u'=' ? 2 : 1) : 0) : 0;
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const int value = Sextet(text[i + k]);
      if (value < 0) return kFailure;
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    // The group is shifted as if the padded sextets were zero, so the bytes sit at bits 23 to 0.
    // For "TQ==", sextets 19 and 16 give 0x4D0, shifted by 12 to 0x4D0000, and the one byte is
    // 0x4D.
    group <<= 6 * padding;
    // Bits that padding leaves over must be zero, so that every byte string has one text.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return kFailure;
    }
    out.push_back(static_cast<uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(group));
  }
  // `bytes` changes only here; each failure return leaves it as cleared at the start.
  bytes.swap(out);
  return kOk;
}

int32_t HashToBase64(char16_t* out, std::size_t capacity, const char16_t* text, int iterations) {
  if (!out || capacity == 0) return kFailure;
  // Emptied before anything else, so each failure below leaves an empty text, since none of them
  // writes to the output.
  out[0] = u'\0';
  if (!text) return kFailure;

  // UTF-16LE is the in-memory form of the text on every target we build for.
  const auto* data = reinterpret_cast<const uint8_t*>(text);
  std::size_t size = WideLength(text) * sizeof(char16_t);
  uint8_t digest[kDigestBuffer];
  // With zero or negative iterations no digest is taken, and the text's own bytes are encoded.
  if (iterations > 0) {
    platform::Sha1Provider provider;
    for (int round = 0; round < iterations; ++round) {
      const platform::DigestResult result = provider.Digest(data, size, digest, sizeof digest);
      switch (result.failedStep) {
        case platform::DigestStep::None:
          break;
        case platform::DigestStep::AcquireContext:
          log::Error(u"Unable to create cr context (GLE 0x%x = %d)", result.error,
                     static_cast<int32_t>(result.error));
          return kFailure;
        case platform::DigestStep::CreateHash:
          log::Error(u"Unable to create hsh (GLE %d)", static_cast<int32_t>(result.error));
          return kFailure;
        case platform::DigestStep::HashData:
          log::Error(u"Unable to hsh ky (GLE %d)", static_cast<int32_t>(result.error));
          log::Error(u"Unable to hshBytes");
          return kFailure;
        case platform::DigestStep::GetValue:
          log::Error(u"Unable to hshBytes");
          return kFailure;
      }
      if (result.size > sizeof digest) {
        log::Error(u"hshBytes value too big %d > %d", static_cast<int32_t>(result.size),
                   static_cast<int32_t>(sizeof digest));
        return kFailure;
      }
      // Each later round digests the previous round's digest, not the text.
      data = digest;
      size = result.size;
    }
  }
  // For a 20-byte SHA-1 digest this asks for 2 * 20 + 2 = 42 units, more than the 29 that
  // Base64Encode needs.
  if (capacity < 2 * size + 2) return kFailure;
  return Base64Encode(data, size, out, capacity) == kOk ? kOk : kFailure;
}

}  // namespace korvex

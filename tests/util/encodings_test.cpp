/*
 * Checks the Base64 helpers. Base64Encode writes a terminated UTF-16 text into a caller's buffer
 * of a given capacity and answers kOk or kFailure. Base64Decode accepts only the exact padded form
 * the encoder writes and empties its output when it refuses a text. HashToBase64 encodes either
 * the UTF-16LE bytes of a text (zero iterations) or a SHA-1 digest repeated the given number of
 * times. Buffers carry guard units past the stated capacity so that any write beyond it shows, and
 * CaptureLogger shows that a short Base64Encode buffer logs one Error line while HashToBase64
 * fails without any message.
 */
#include "util/encodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/status_codes.h"
#include "support/capture_logger.h"

namespace korvex {
namespace {

// Severity under which CaptureLogger files the Error lines checked here.
constexpr int32_t kSeverityError = -1;
// Fill for the units past the capacity handed over; any of them overwritten shows that the
// function wrote beyond its buffer.
constexpr char16_t kGuard = u'#';

// Copies each char of the text into one byte, so that byte vectors can be written as plain
// strings.
std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Units Base64Encode needs: four characters for each started group of three bytes, plus the
// terminator; e.g. 5 bytes give 4 * 2 + 1 = 9, 20 bytes give 29, and 0 bytes give 1.
std::size_t Base64Capacity(std::size_t size) {
  return 4 * ((size + 2) / 3) + 1;
}

// ---- Base64Encode ----

struct Base64Case {
  std::vector<uint8_t> bytes;
  std::u16string_view expected;
};

TEST(Base64EncodeTest, KnownVectors) {
  // Bytes 0 to 19; 20 is 2 more than a multiple of three, so the encoding ends in a single padding
  // character.
  std::vector<uint8_t> counting(20);
  for (std::size_t i = 0; i < counting.size(); ++i)
    counting[i] = static_cast<uint8_t>(i);
  const Base64Case cases[] = {
      {Bytes(""), u""},
      {Bytes("a"), u"YQ=="},
      {Bytes("ab"), u"YWI="},
      {Bytes("abc"), u"YWJj"},
      {Bytes("foob"), u"Zm9vYg=="},
      {Bytes("fooba"), u"Zm9vYmE="},
      {Bytes("foobar"), u"Zm9vYmFy"},
      {{0x00, 0x00, 0x00}, u"AAAA"},
      {{0xFB, 0xFF, 0xBF}, u"+/+/"},  // the last two letters of the alphabet
      {{0xFF, 0xFE, 0xFD, 0xFC, 0xFB}, u"//79/Ps="},
      {counting, u"AAECAwQFBgcICQoLDA0ODxAREhM="},
  };
  for (const Base64Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected.begin(), c.expected.end()));
    // The exact required capacity suffices and nothing past it is touched.
    const std::size_t capacity = Base64Capacity(c.bytes.size());
    // Four guard units follow the capacity passed in, and the last check needs them unchanged.
    std::u16string out(capacity + 4, kGuard);
    EXPECT_EQ(Base64Encode(c.bytes.data(), c.bytes.size(), out.data(), capacity), kOk);
    EXPECT_EQ(std::u16string(out.c_str()), c.expected);
    EXPECT_EQ(out.substr(capacity), u"####");
  }
}

TEST(Base64EncodeTest, TooSmallBufferFailsWithAnError) {
  korvex::test::CaptureLogger logger;
  const uint8_t digest[20] = {};
  char16_t out[40];
  // Twenty zero bytes encode to 28 characters, so 29 units is the least accepted, and success logs
  // no error.
  EXPECT_EQ(Base64Encode(digest, sizeof digest, out, 29), kOk);
  EXPECT_EQ(std::u16string(out).size(), 28u);
  EXPECT_TRUE(logger.Texts(kSeverityError).empty());

  // One unit fewer fails, and the error line gives the capacity offered and the capacity needed.
  EXPECT_EQ(Base64Encode(digest, sizeof digest, out, 28), kFailure);
  EXPECT_EQ(logger.Texts(kSeverityError),
            std::vector<std::u16string>{u"Data buffer too small in b64 28 < 29"});

  logger.Clear();
  EXPECT_EQ(Base64Encode(digest, 0, out, 0), kFailure);  // even nothing needs a terminator
  EXPECT_EQ(logger.Texts(kSeverityError),
            std::vector<std::u16string>{u"Data buffer too small in b64 0 < 1"});
}

TEST(Base64EncodeTest, NoLineBreaks) {
  std::vector<uint8_t> bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7);
  std::u16string out(Base64Capacity(bytes.size()), u'\0');
  ASSERT_EQ(Base64Encode(bytes.data(), bytes.size(), out.data(), out.size()), kOk);
  const std::u16string text(out.c_str());
  // 300 bytes are 100 groups of three, so exactly 400 characters; any inserted break or blank
  // would make the text longer and be found by the next check.
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find_first_of(u"\r\n "), std::u16string::npos);
}

// ---- Base64Decode ----

TEST(Base64DecodeTest, RoundTripsEveryLengthAndByte) {
  // Sizes 0 to 260 cover each remainder modulo three, so each padding case; since 13 is odd, i *
  // 13 + size takes all 256 byte values once a size reaches 256.
  for (std::size_t size = 0; size <= 260; ++size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<uint8_t>(i * 13 + size);
    std::u16string text(Base64Capacity(size), u'\0');
    ASSERT_EQ(Base64Encode(bytes.data(), size, text.data(), text.size()), kOk);
    // Starts non-empty so that a decoder appending to its output instead of replacing it fails the
    // comparison.
    std::vector<uint8_t> decoded{0xAA};
    ASSERT_EQ(Base64Decode(text.c_str(), decoded), kOk) << size;
    EXPECT_EQ(decoded, bytes) << size;
  }
}

TEST(Base64DecodeTest, KnownVectors) {
  std::vector<uint8_t> out;
  // The same output vector is reused, so each decode must replace what the previous one left.
  ASSERT_EQ(Base64Decode(u"Zm9vYmE=", out), kOk);
  EXPECT_EQ(out, Bytes("fooba"));
  ASSERT_EQ(Base64Decode(u"//79/Ps=", out), kOk);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0xFE, 0xFD, 0xFC, 0xFB}));
  ASSERT_EQ(Base64Decode(u"Zm9vYg==", out), kOk);
  EXPECT_EQ(out, Bytes("foob"));
}

TEST(Base64DecodeTest, RefusesAnythingButTheEncodersForm) {
  const std::u16string_view refused[] = {
      u"Zm9",         // not a multiple of four
      u"Zm9vYg=",     // short padding
      u"Zm=vYmFy",    // padding inside
      u"Zm9v\nYmFy",  // a line break
      u"Zm9v YmF",    // a blank
      u"Zm9vYh==",    // unused bits set
      u"Zm9vYmF=",    // unused bits set
      u"Zm9vY===",    // three padding characters
      u"Zm9v-_Fy",    // the URL alphabet
      u"Zm9v\u00e9mFy",
  };
  for (const std::u16string_view text : refused) {
    // Prefilled so that the test shows a refused text empties the output instead of leaving old
    // bytes in it.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_EQ(Base64Decode(text, out), kFailure) << std::string(text.begin(), text.end());
    EXPECT_TRUE(out.empty());
  }
}

// ---- HashToBase64 ----

struct HashCase {
  std::u16string_view text;
  int iterations;
  std::u16string_view expected;
};

TEST(HashToBase64Test, KnownVectors) {
  // Expected values: SHA-1 applied `iterations` times to the text's UTF-16LE bytes, in Base64,
  // computed independently of this code.
  const HashCase cases[] = {
      {u"abc", 1, u"nwT0GoSFFBYgUOPWjBp6u0QdwrU="},
      {u"abc", 2, u"+VDtZQ3QkAtJX2TuO+On2Ub80aA="},
      {u"abc", 17, u"lv9jFXKoO0VSp85FPPedvxl9BMo="},
      {u"", 1, u"2jmj7l5rSw0yVb/vlWAYkK/YBwk="},
      {u"", 17, u"LSIGMkwoWPWwAtrglpuT2HktK/4="},
      {u"HOST01\\jdoe", 17, u"gF1X0pV16L+qX0riF55szULjetg="},
      {u"WORKSTATION-7", 17, u"+NbdUtLZCloDHszlgwFEkngNC3c="},
      {u"h\u00e9llo \u03c3", 17, u"GsA5HoR3VOc6DPqm9gmdeZEdmxI="},
      // Without iterations the text's own bytes are encoded.
      {u"abc", 0, u"YQBiAGMA"},
      {u"a", 0, u"YQA="},
      {u"ab", 0, u"YQBiAA=="},
      {u"", 0, u""},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.iterations << " iterations");
    const std::u16string text(c.text);
    char16_t out[64];
    EXPECT_EQ(HashToBase64(out, std::size(out), text.c_str(), c.iterations), kOk);
    EXPECT_EQ(std::u16string(out), c.expected);
  }
}

TEST(HashToBase64Test, SameTextAlwaysGivesTheSame28Characters) {
  // 42 units, the least HashToBase64 accepts when it hashes, even though the result fills only 28
  // of them plus the terminator.
  char16_t first[42];
  char16_t second[42];
  char16_t other[42];
  ASSERT_EQ(HashToBase64(first, std::size(first), u"HOST01\\jdoe", 17), kOk);
  ASSERT_EQ(HashToBase64(second, std::size(second), u"HOST01\\jdoe", 17), kOk);
  ASSERT_EQ(HashToBase64(other, std::size(other), u"HOST01\\jdoF", 17), kOk);
  EXPECT_EQ(std::u16string(first).size(), 28u);
  EXPECT_EQ(std::u16string(first), std::u16string(second));
  EXPECT_NE(std::u16string(first), std::u16string(other));
}

TEST(HashToBase64Test, DigestNeedsCapacity42AndFailsQuietlyBelow) {
  korvex::test::CaptureLogger logger;
  std::u16string out(64, kGuard);
  // Capacity 41 fails: the first unit is cleared, nothing from index 41 on is touched, and unlike
  // Base64Encode no message of any severity is logged.
  EXPECT_EQ(HashToBase64(out.data(), 41, u"abc", 17), kFailure);
  EXPECT_EQ(out[0], u'\0');  // the output is left empty
  EXPECT_EQ(out.substr(41), std::u16string(23, kGuard));
  EXPECT_TRUE(logger.Messages().empty());

  EXPECT_EQ(HashToBase64(out.data(), 42, u"abc", 17), kOk);
  EXPECT_EQ(std::u16string(out.c_str()), u"lv9jFXKoO0VSp85FPPedvxl9BMo=");
  EXPECT_EQ(out.substr(42), std::u16string(22, kGuard));
}

TEST(HashToBase64Test, WithoutIterationsTheCapacityFollowsTheTextLength) {
  // "abc" is 6 bytes: 2 x 6 + 2 = 14 units are needed.
  char16_t out[16];
  // One unit below the 14 needed fails and leaves an empty text.
  EXPECT_EQ(HashToBase64(out, 13, u"abc", 0), kFailure);
  EXPECT_EQ(std::u16string(out), u"");
  EXPECT_EQ(HashToBase64(out, 14, u"abc", 0), kOk);
  EXPECT_EQ(std::u16string(out), u"YQBiAGMA");
}

TEST(HashToBase64Test, MissingTextFails) {
  // Only the first unit holds the guard; the rest are zero.
  char16_t out[42] = {kGuard};
  // A null text fails and still clears the output.
  EXPECT_EQ(HashToBase64(out, std::size(out), nullptr, 17), kFailure);
  EXPECT_EQ(out[0], u'\0');
  // A null output buffer fails as well, leaving nothing to clear.
  EXPECT_EQ(HashToBase64(nullptr, 42, u"abc", 17), kFailure);
}

}  // namespace
}  // namespace korvex

#include "util/key_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/status_codes.h"
#include "support/capture_logger.h"

namespace korvex {
namespace {

constexpr int32_t kSeverityTrace = -5;
constexpr char16_t kGuard = u'#';

struct TrimCase {
  std::u16string_view text;
  std::u16string_view expected;
};

// Runs an in-place operation on a terminated copy of the text.
template <class Operation>
std::u16string InPlace(std::u16string_view text, Operation operation) {
  std::u16string buffer(text);
  operation(buffer.data());
  return std::u16string(buffer.c_str());
}

TEST(TrimWhitespaceTest, RemovesLeadingAndTrailingWhiteSpace) {
  const TrimCase cases[] = {
      {u"abc", u"abc"},
      {u"  abc  ", u"abc"},
      {u"\t a b \r\n", u"a b"},  // inner white space stays
      {u" x", u"x"},
      {u"x ", u"x"},
      {u"x", u"x"},
      {u"", u""},
      {u" ", u""},
      {u" \t\r\n ", u""},
      {u"\u3000value\u2003", u"value"},      // Unicode white space, whatever the C locale
      {u"\u200bx\u200b", u"\u200bx\u200b"},  // a zero-width space is not white space
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(InPlace(c.text, TrimWhitespace), c.expected);
  }
  TrimWhitespace(nullptr);
}

TEST(TrimBlanksTest, RemovesOnlySpaces) {
  const TrimCase cases[] = {
      {u"  a b  ", u"a b"},     {u" \ta\t ", u"\ta\t"},  // tabs stay
      {u"\t a \t", u"\t a \t"}, {u"    ", u""},         {u"", u""}, {u"x", u"x"},
  };
  for (const TrimCase& c : cases) {
    std::u16string text(c.text);
    TrimBlanks(text);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(StripQuotesTest, RemovesOpeningAndLastQuote) {
  const TrimCase cases[] = {
      {u"\"x\"", u"x"},
      {u"x", u"x"},
      {u"x\"", u"x\""},  // no leading quote: untouched
      {u" \"x\"", u" \"x\""},
      {u"\"x", u"x"},  // only an opening quote
      {u"\"", u""},
      {u"\"\"", u""},
      {u"\"a\"b\"", u"a\"b"},  // inner quotes other than the last stay
      {u"\"a\" tail", u"a"},   // the text is cut at the last quote
      {u"", u""},
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(InPlace(c.text, StripQuotes), c.expected);
  }
  StripQuotes(nullptr);
}

struct SplitCase {
  std::u16string_view text;
  std::size_t limit;
  int32_t status;
  std::u16string_view key;
  std::u16string_view value;
};

TEST(SplitKeyValueTest, SplitsAtTheFirstEquals) {
  const SplitCase cases[] = {
      {u"key=value", 32, kOk, u"key", u"value"},
      {u"  key  =  value  ", 32, kOk, u"key", u"value"},
      {u"\tkey\t=\tvalue\t", 32, kOk, u"key", u"value"},
      {u"name=\"quoted value\"", 32, kOk, u"name", u"quoted value"},
      {u"name = \"  spaced  \" ", 32, kOk, u"name", u"  spaced  "},  // trimmed before unquoting
      {u"a=b=c", 32, kOk, u"a", u"b=c"},
      {u"key=", 32, kOk, u"key", u""},
      {u"=value", 32, kOk, u"", u"value"},
      {u"abc=x", 3, kOk, u"abc", u"x"},  // a key of exactly the limit
      {u"  a=x", 3, kOk, u"a", u"x"},
      {u"k=abcdefgh", 4, kOk, u"k", u"abcd"},   // the value is cut to the limit
      {u"k=\"abcdef\"", 4, kOk, u"k", u"abc"},  // before its quotes go
      {u"k=  ab", 4, kOk, u"k", u"ab"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const std::u16string text(c.text);
    // Both buffers hold limit + 1 units; nothing may be written past them.
    std::u16string key(c.limit + 1 + 4, kGuard);
    std::u16string value(c.limit + 1 + 4, kGuard);
    EXPECT_EQ(SplitKeyValue(text.c_str(), key.data(), value.data(), c.limit), c.status);
    EXPECT_EQ(std::u16string(key.c_str()), c.key);
    EXPECT_EQ(std::u16string(value.c_str()), c.value);
    EXPECT_EQ(key.substr(c.limit + 1), u"####");
    EXPECT_EQ(value.substr(c.limit + 1), u"####");
  }
}

TEST(SplitKeyValueTest, FailsWithoutEqualsOrWithALongKey) {
  const SplitCase cases[] = {
      {u"novalue", 32, kFailure, u"", u""},
      {u"", 32, kFailure, u"", u""},
      {u"abcd=x", 3, kFailure, u"", u""},
      {u" a b=x", 3, kFailure, u"", u""},  // the key is measured before it is trimmed
  };
  korvex::test::CaptureLogger logger;
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const std::u16string text(c.text);
    std::u16string key(c.limit + 1, u'\0');
    std::u16string value(c.limit + 1, u'\0');
    EXPECT_EQ(SplitKeyValue(text.c_str(), key.data(), value.data(), c.limit), kFailure);
  }
  EXPECT_TRUE(logger.Messages().empty());
}

TEST(SplitKeyValueTest, TracesTheResult) {
  korvex::test::CaptureLogger logger;
  char16_t key[33];
  char16_t value[33];
  ASSERT_EQ(SplitKeyValue(u" server = \"lic.example.com\" ", key, value, 32), kOk);
  EXPECT_EQ(logger.Texts(kSeverityTrace),
            std::vector<std::u16string>{u"Key-Value ['server', 'lic.example.com']"});
}

TEST(SplitKeyValueTest, MissingBuffersFail) {
  char16_t key[8];
  char16_t value[8];
  EXPECT_EQ(SplitKeyValue(nullptr, key, value, 7), kFailure);
  EXPECT_EQ(SplitKeyValue(u"a=b", nullptr, value, 7), kFailure);
  EXPECT_EQ(SplitKeyValue(u"a=b", key, nullptr, 7), kFailure);
}

}  // namespace
}  // namespace korvex

#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {
namespace {

constexpr char16_t kGuard = u'#';

// A buffer with guard units after the usable capacity, to catch writes past it.
struct GuardedBuffer {
  explicit GuardedBuffer(std::size_t usable) : units(usable + 4, kGuard), capacity(usable) {}
  char16_t* data() { return units.data(); }
  bool GuardIntact() const {
    for (std::size_t i = capacity; i < units.size(); ++i) {
      if (units[i] != kGuard) return false;
    }
    return true;
  }
  std::u16string Text() const { return std::u16string(units.data()); }

  std::u16string units;
  std::size_t capacity;
};

// ---- CopyCut / AppendCut ----

struct CopyCase {
  std::u16string_view text;
  std::size_t capacity;
  std::u16string_view expected;
  bool complete;
};

// Every length up to a few blocks, the unit at every position (and absent), with neighbours that
// differ from it by one in either direction, so that a borrow between lanes cannot be mistaken for
// a match; the answer is std::u16string_view::find's.
TEST(FindUnitTest, FindsWhatTheStandardFindFinds) {
  for (const char16_t unit : {u'\0', u'|', u'\x0001', u'\x8000', u'\xFFFF', u'\x7FFF'}) {
    for (const char16_t filler : {static_cast<char16_t>(unit + 1), static_cast<char16_t>(unit - 1),
                                  u'\0', u'\xFFFF', u'a'}) {
      if (filler == unit) continue;
      for (std::size_t length = 0; length <= 13; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
          std::u16string text(length, filler);
          if (at < length) text[at] = unit;
          if (at + 2 < length) text[at + 2] = unit;  // a later match does not count
          const std::u16string_view view = text;
          EXPECT_EQ(FindUnit(view, unit), view.find(unit))
              << "unit " << static_cast<int>(unit) << " filler " << static_cast<int>(filler)
              << " length " << length << " at " << at;
        }
      }
    }
  }
}

TEST(FindUnitTest, AViewIntoALongerTextEndsWhereTheViewEnds) {
  const std::u16string text = u"abcdefgh|";
  EXPECT_EQ(FindUnit(std::u16string_view(text).substr(0, 8), u'|'), std::u16string_view::npos);
  EXPECT_EQ(FindUnit(std::u16string_view(text).substr(1), u'|'), 7u);
}

TEST(CopyCutTest, CutsToCapacityMinusOneAndTerminates) {
  const CopyCase cases[] = {
      {u"abc", 4, u"abc", true},   {u"abc", 10, u"abc", true},
      {u"abcd", 4, u"abc", false}, {u"abc", 1, u"", false},
      {u"", 1, u"", true},         {u"\u00e9t\u00e9", 3, u"\u00e9t", false},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    GuardedBuffer buffer(c.capacity);
    EXPECT_EQ(CopyCut(buffer.data(), c.capacity, c.text), c.complete);
    EXPECT_EQ(buffer.Text(), c.expected);
    EXPECT_TRUE(buffer.GuardIntact());
  }
}

TEST(CopyCutTest, CapacityZeroWritesNothing) {
  GuardedBuffer buffer(0);
  EXPECT_FALSE(CopyCut(buffer.data(), 0, u"abc"));
  EXPECT_TRUE(buffer.GuardIntact());
  EXPECT_FALSE(CopyCut(nullptr, 8, u"abc"));
}

TEST(CopyCutTest, ArrayOverloadUsesTheArraySize) {
  char16_t field[5];
  EXPECT_FALSE(CopyCut(field, u"abcdefgh"));
  EXPECT_EQ(std::u16string(field), u"abcd");
}

TEST(AppendCutTest, AppendsWithTheSameCut) {
  char16_t field[8];
  CopyCut(field, u"abc");
  EXPECT_TRUE(AppendCut(field, u"de"));
  EXPECT_EQ(std::u16string(field), u"abcde");
  EXPECT_FALSE(AppendCut(field, u"fghij"));
  EXPECT_EQ(std::u16string(field), u"abcdefg");
  EXPECT_FALSE(AppendCut(field, u"x"));
  EXPECT_EQ(std::u16string(field), u"abcdefg");
}

TEST(AppendCutTest, UnterminatedBufferIsTerminatedWithinCapacity) {
  GuardedBuffer buffer(4);
  std::fill_n(buffer.data(), 4, u'z');
  EXPECT_FALSE(AppendCut(buffer.data(), 4, u"a"));
  EXPECT_EQ(buffer.Text(), u"zzz");
  EXPECT_TRUE(buffer.GuardIntact());
}

// ---- UTF-8 <-> UTF-16 ----

struct RoundTripCase {
  std::string_view utf8;
  std::u16string_view utf16;
};

TEST(Utf8Utf16Test, ConvertsBothWays) {
  const RoundTripCase cases[] = {
      {"", u""},
      {"plain ASCII", u"plain ASCII"},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},                // two-byte forms
      {"\xE2\x82\xAC 5", u"\u20ac 5"},                        // three-byte form
      {"\xEF\xBF\xBF", u"\uffff"},                            // last BMP unit
      {"\xF0\x9F\x98\x80", u"\U0001F600"},                    // surrogate pair
      {"a\xF4\x8F\xBF\xBFz", u"a\U0010FFFFz"},                // highest code point
      {"\xF0\x90\x80\x80\xC3\xA9\n", u"\U00010000\u00e9\n"},  // lowest supplementary
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

struct MalformedCase {
  std::string_view utf8;
  std::u16string_view utf16;
};

TEST(Utf8Utf16Test, MalformedUtf8BecomesReplacementCharacters) {
  const MalformedCase cases[] = {
      {"\x80", u"\ufffd"},                                // stray continuation
      {"a\xFFz", u"a\ufffdz"},                            // byte never used in UTF-8
      {"\xC0\xAF", u"\ufffd\ufffd"},                      // overlong "/"
      {"\xE0\x80\xAF", u"\ufffd\ufffd\ufffd"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\ufffd\ufffd\ufffd"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "case of " << c.utf8.size() << " bytes");
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

TEST(Utf8Utf16Test, TruncatedSequenceDoesNotSwallowTheNextCharacter) {
  for (std::string_view input : {"\xE2\x82x", "\xC3x", "\xF0\x9F\x98x"}) {
    const std::u16string out = Utf8ToUtf16(input);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), u'x');
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
      EXPECT_EQ(out[i], u'\ufffd');
  }
  // A sequence cut by the end of the text.
  EXPECT_EQ(Utf8ToUtf16("\xC3").front(), u'\ufffd');
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82").front(), u'\ufffd');
}

TEST(Utf8Utf16Test, LoneSurrogatesBecomeReplacementCharacters) {
  const std::u16string lone_high = {u'a', 0xD800, u' '};
  const std::u16string lone_low = {0xDC00};
  const std::u16string reversed = {0xDE00, 0xD83D};
  const std::u16string high_at_end = {u'x', 0xD83D};
  EXPECT_EQ(Utf16ToUtf8(lone_high), "a\xEF\xBF\xBD ");
  EXPECT_EQ(Utf16ToUtf8(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(high_at_end), "x\xEF\xBF\xBD");
}

TEST(EncodeUtf8Test, CrLfModeWritesLineFeedsAsCrLf) {
  struct Case {
    std::u16string_view text;
    bool crlf;
    std::string_view expected;
  };
  const Case cases[] = {
      {u"a\nb\n", false, "a\nb\n"},
      {u"a\nb\n", true, "a\r\nb\r\n"},
      {u"\r\n", true, "\r\r\n"},  // as a text-mode stream would write it
      {u"\u00e9\n\U0001F600", true, "\xC3\xA9\r\n\xF0\x9F\x98\x80"},
      {u"", true, ""},
  };
  for (const Case& c : cases) {
    std::string out(Utf8Capacity(c.text.size()) + 4, '#');
    const std::size_t n = EncodeUtf8(c.text, out.data(), c.crlf);
    EXPECT_EQ(out.substr(0, n), c.expected);
    EXPECT_LE(n, Utf8Capacity(c.text.size()));
    EXPECT_EQ(out.substr(Utf8Capacity(c.text.size())), "####");
  }
}

TEST(EncodeUtf8Test, WorstCaseFitsTheAdvertisedCapacity) {
  // Line feeds in CR LF mode and three-byte units are the largest outputs per unit.
  const std::u16string texts[] = {u"\n\n\n\n", u"\uffff\uffff\uffff", std::u16string(3, 0xDC00)};
  for (const std::u16string& text : texts) {
    std::string out(Utf8Capacity(text.size()) + 4, '#');
    EXPECT_LE(EncodeUtf8(text, out.data(), true), Utf8Capacity(text.size()));
    EXPECT_EQ(out.substr(Utf8Capacity(text.size())), "####");
  }
}

// ---- WideToUtf8 ----

TEST(WideToUtf8Test, EncodesEachUnitOnItsOwn) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } const cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
      {u"\u07ff\u0800", "\xDF\xBF\xE0\xA0\x80"},
      {u"\u20ac\uffff", "\xE2\x82\xAC\xEF\xBF\xBF"},
      // A surrogate pair is two units of three bytes each, not one four-byte character.
      {u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
      // A lone surrogate is encoded as it stands, not replaced.
      {u"x\xdc00", "x\xED\xB0\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(WideToUtf8(nullptr, 0, c.text.c_str()), c.bytes.size() + 1);
    std::string out(c.bytes.size() + 1 + 4, '#');
    EXPECT_EQ(WideToUtf8(out.data(), c.bytes.size() + 1, c.text.c_str()), c.bytes.size() + 1);
    EXPECT_EQ(out.substr(0, c.bytes.size() + 1), c.bytes + std::string(1, '\0'));
    EXPECT_EQ(out.substr(c.bytes.size() + 1), "####");
  }
}

TEST(WideToUtf8Test, TooSmallBufferIsNotWritten) {
  std::string out(8, '#');
  EXPECT_EQ(WideToUtf8(out.data(), 3, u"\u20ac"), 4u);
  EXPECT_EQ(out, "########");
  EXPECT_EQ(WideToUtf8(out.data(), out.size(), nullptr), 1u);
  EXPECT_EQ(out[0], '\0');
}

// ---- Utf8ToWide ----

struct Utf8Case {
  const char* bytes;
  std::u16string_view expected;
};

TEST(Utf8ToWideTest, DecodesOneUnitPerCharacter) {
  const Utf8Case cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},  // two-byte forms
      {"\xC2\x80", u"\u0080"},                  // a genuine U+0080
      {"\xDF\xBF", u"\u07ff"},
      {"\xE2\x82\xAC", u"\u20ac"},  // three-byte form
      {"\xEF\xBF\xBF", u"\uffff"},
      {"\xC0\xAF", u"/"},   // overlong forms are decoded as they come
      {"\x80", u"\u0080"},  // stray continuation byte
      {"a\xBF z", u"a\u0080 z"},
      {"\xFF\xFE", u"\u0080\u0080"},
      {"\xF0\x9F\x98\x80", u"\u0080\u0080\u0080\u0080"},  // four-byte forms: U+0080 per byte
      {"\xE2\x82x", u"\u0080x"},  // three-byte lead, one continuation: two bytes consumed
      {"\xE2\x82", u"\u0080"},
      {"\xE2\x82\xE2\x82\xAC", u"\u0080\u20ac"},
      {"\xE2x", u"\u0080x"},  // lead bytes without a continuation consume one byte
      {"\xC3x", u"\u0080x"},
      {"\xC3", u"\u0080"},
      {"\xC3\xC3\xA9", u"\u0080\u00e9"},
  };
  for (const Utf8Case& c : cases) {
    const std::size_t size = std::strlen(c.bytes);
    SCOPED_TRACE(testing::Message() << "case of " << size << " bytes");
    // One unit per input byte plus the terminator is all the output may use.
    std::u16string out(size + 1 + 4, kGuard);
    EXPECT_EQ(Utf8ToWide(out.data(), c.bytes), c.expected.size());
    EXPECT_EQ(std::u16string(out.c_str()), c.expected);
    EXPECT_EQ(out.substr(size + 1), u"####");
  }
}

TEST(Utf8ToWideTest, MissingInputGivesAnEmptyText) {
  char16_t out[2] = {kGuard, kGuard};
  EXPECT_EQ(Utf8ToWide(out, nullptr), 0u);
  EXPECT_EQ(out[0], u'\0');
}

// ---- Case handling ----

TEST(ToUpperTest, SimpleMappingPerUnit) {
  // The tests run in the "C" locale, where the runtime's towupper leaves non-ASCII alone; these
  // mappings show that upper-casing does not depend on it.
  struct Case {
    char16_t in;
    char16_t out;
  };
  // clang-format off
  const Case cases[] = {
      {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'`', u'`'}, {u'{', u'{'}, {u'5', u'5'},
      {u'i', u'I'},            // never the dotted capital I
      {u'\u00e9', u'\u00c9'},  // e acute
      {u'\u00f7', u'\u00f7'},  // division sign sits inside the Latin-1 letters
      {u'\u00ff', u'\u0178'},  // y diaeresis leaves Latin-1
      {u'\u00b5', u'\u039c'},  // micro sign
      {u'\u00df', u'\u00df'},  // sharp s has no single-unit capital
      {u'\u0131', u'I'},       // dotless i
      {u'\u017f', u'S'},       // long s
      {u'\u0101', u'\u0100'}, {u'\u0100', u'\u0100'},  // alternating upper/lower pairs
      {u'\u03c3', u'\u03a3'}, {u'\u03c2', u'\u03a3'},  // both sigmas
      {u'\u0436', u'\u0416'},                          // Cyrillic
      {u'\u01c5', u'\u01c4'}, {u'\u01c6', u'\u01c4'},  // title case and lower case dz caron
      {u'\u24d0', u'\u24b6'},                          // circled letter
      {u'\uff41', u'\uff21'},                          // fullwidth letter
      {u'\u4e00', u'\u4e00'}, {0xD800, 0xD800}, {0xFFFF, 0xFFFF},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(ToUpper(c.in)), static_cast<int>(c.out))
        << "unit 0x" << std::hex << static_cast<int>(c.in);
  }
}

TEST(ToUpperTest, InPlaceConvertsTheWholeText) {
  char16_t text[] = u"stra\u00dfe \u03c3\u03bf\u03c6\u03bf\u03c2 \u00e9t\u00e9";
  ToUpperInPlace(text);
  EXPECT_EQ(std::u16string(text), u"STRA\u00dfE \u03a3\u039f\u03a6\u039f\u03a3 \u00c9T\u00c9");
  ToUpperInPlace(nullptr);
}

TEST(ToLowerTest, SimpleMappingPerUnit) {
  struct Case {
    char16_t in;
    char16_t out;
  };
  // clang-format off
  const Case cases[] = {
      {u'A', u'a'}, {u'Z', u'z'}, {u'a', u'a'}, {u'@', u'@'}, {u'[', u'['}, {u'\\', u'\\'},
      {u'\u00c9', u'\u00e9'},  // E acute
      {u'\u00d7', u'\u00d7'},  // multiplication sign sits inside the Latin-1 capitals
      {u'\u0178', u'\u00ff'},  // Y diaeresis comes back to Latin-1
      {u'\u0130', u'i'},       // dotted capital I
      {u'I', u'i'},            // never the dotless i
      {u'\u0100', u'\u0101'}, {u'\u0101', u'\u0101'},  // alternating upper/lower pairs
      {u'\u03a3', u'\u03c3'},                          // capital sigma
      {u'\u0416', u'\u0436'},                          // Cyrillic
      {u'\uff21', u'\uff41'},                          // fullwidth A
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(ToLower(c.in)), static_cast<int>(c.out))
        << "unit 0x" << std::hex << static_cast<int>(c.in);
  }
}

TEST(CompareNoCaseTest, OrdersByUpperCasedUnits) {
  struct Case {
    std::u16string_view a;
    std::u16string_view b;
    int sign;
  };
  const Case cases[] = {
      {u"", u"", 0},
      {u"Software\\Tarnell", u"SOFTWARE\\tarnell", 0},
      {u"abc", u"abd", -1},
      {u"B", u"a", 1},
      {u"ab", u"abc", -1},
      {u"abc", u"ab", 1},
      {u"_", u"a", 1},  // compared upper-cased: '_' (0x5F) after 'A' (0x41)
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},
      {u"\u03c3", u"\u03c2", 0},
      {u"z", u"\u00e0", -1},
  };
  for (const Case& c : cases) {
    const int result = CompareNoCase(c.a, c.b);
    const int sign = result < 0 ? -1 : result > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign);
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.sign == 0);
    const int reverse = CompareNoCase(c.b, c.a);
    EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -c.sign);
  }
}

TEST(IsWideSpaceTest, UnicodeWhiteSpace) {
  const char16_t spaces[] = {u'\t', u'\n',  u'\v',  u'\f',  u'\r',
                             u' ',  0x00A0, 0x2003, 0x2028, 0x3000};
  const char16_t others[] = {0, u'a', u'_', 0x08, 0x0E, 0x1F, 0x200B, 0xFEFF, 0x4E00};
  for (char16_t u : spaces)
    EXPECT_TRUE(IsWideSpace(u)) << static_cast<int>(u);
  for (char16_t u : others)
    EXPECT_FALSE(IsWideSpace(u)) << static_cast<int>(u);
}

TEST(WideLengthTest, NullIsEmpty) {
  EXPECT_EQ(WideLength(nullptr), 0u);
  EXPECT_EQ(WideLength(u"\U0001F600x"), 3u);
}

}  // namespace
}  // namespace korvex

/*
 * Exercises FormatWideUnchecked, a printf-like formatter that writes UTF-16 into a caller's
 * buffer, together with the compile-time format check behind FormatTo. Format runs one format into
 * a large buffer and records a Row, and ExpectRows then compares the produced text and the
 * returned count against the expectation. The cut tests place guard units past the stated capacity
 * to show that writes stay inside it, that the text stays terminated and that the return value is
 * -1. The static_asserts fix which argument kinds each conversion accepts, and the last tests show
 * that FormatTo produces and cuts text as the unchecked formatter does.
 */
#include "base/wide_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/checked_format.h"

namespace korvex {
namespace {

// One formatted row: the format, what the formatter produced and what it returned.
struct Row {
  // Kept only to label a failing row in the trace.
  const char16_t* format;
  std::u16string expected;
  std::u16string got;
  int returned;
};

// The 256-unit buffer fits every row here, so a correct formatter returns the full expected
// length; a cut would show up as -1.
template <class... Args>
Row Format(const char16_t* expected, const char16_t* format, Args... args) {
  char16_t buffer[256];
  const int n = FormatWideUnchecked(buffer, std::size(buffer), format, args...);
  return {format, expected, buffer, n};
}

// The format is narrowed unit by unit for the trace label, which reads well only for ASCII
// formats.
void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(
        std::string(row.format, row.format + std::char_traits<char16_t>::length(row.format)));
    EXPECT_EQ(row.got, row.expected);
    EXPECT_EQ(row.returned, static_cast<int>(row.expected.size()));
  }
}

// Typed null pointers let %s and %S receive the pointer kind each of them reads.
const char16_t* const kNullWide = nullptr;
const char* const kNullNarrow = nullptr;

// %s and %ls take UTF-16 text, while %S and %hs take narrow text that is converted from UTF-8
// before it is written.
TEST(WideFormatTest, Text) {
  ExpectRows({
      Format(u"", u""),
      Format(u"no conversions", u"no conversions"),
      Format(u"[abc]", u"[%s]", u"abc"),
      Format(u"[abc]", u"[%ls]", u"abc"),
      Format(u"\u00e9t\u00e9 \U0001F600", u"%s", u"\u00e9t\u00e9 \U0001F600"),
      Format(u"[abc]", u"[%S]", "abc"),
      Format(u"[abc]", u"[%hs]", "abc"),
      Format(u"h\u00e9 \u20ac", u"%S", "h\xC3\xA9 \xE2\x82\xAC"),  // narrow text is UTF-8
      Format(u"\U0001F600!", u"%S!", "\xF0\x9F\x98\x80"),
      Format(u"a\u00e9 b", u"%S", "a\xE9 b"),  // a stray byte stays visible
      Format(u"(null)", u"%s", kNullWide),
      Format(u"(null)", u"%S", kNullNarrow),
      Format(u"Key-Value ['k', 'v']", u"Key-Value ['%s', '%s']", u"k", u"v"),
  });
}

// The h modifier keeps only 16 bits, so 65537 under %hu prints 1 and 65535 under %hd prints -1.
// I64 and ll read 64-bit values, and # adds a 0x or 0X prefix to a nonzero value only.
TEST(WideFormatTest, Integers) {
  ExpectRows({
      Format(u"0 42 -42", u"%d %d %d", 0, 42, -42),
      Format(u"-2147483648 2147483647", u"%d %i", std::numeric_limits<int32_t>::min(),
             std::numeric_limits<int32_t>::max()),
      Format(u"-7", u"%i", -7),
      Format(u"4294967295 0", u"%u %u", 0xFFFFFFFFu, 0u),
      Format(u"ff FF deadbeef", u"%x %X %x", 255u, 255u, 0xDEADBEEFu),
      Format(u"0xff 0XFF 0", u"%#x %#X %#x", 255u, 255u, 0u),
      Format(u"-5 4000000000", u"%ld %lu", int32_t{-5}, uint32_t{4000000000u}),
      Format(u"abcdef", u"%lx", uint32_t{0xABCDEF}),
      Format(u"1 -1 65535", u"%hu %hd %hu", 65537, 65535, 65535),  // 16 bits only
      Format(u"0a 1234 2345", u"%02hx %02hx %02hx", 0xA, 0x1234, 0x12345),
      Format(u"-9223372036854775808", u"%I64d", std::numeric_limits<int64_t>::min()),
      Format(u"1234567890123", u"%I64d", int64_t{1234567890123}),
      Format(u"18446744073709551615", u"%I64u", std::numeric_limits<uint64_t>::max()),
      Format(u"001234567890 -00000000005", u"%012I64d %012I64d", int64_t{1234567890}, int64_t{-5}),
      Format(u"-3 3", u"%lld %llu", int64_t{-3}, uint64_t{3}),
      Format(u"17", u"%o", 15u),
  });
}

// %c takes an int holding one UTF-16 unit; width pads it just as it pads text.
TEST(WideFormatTest, Characters) {
  ExpectRows({
      Format(u"[A]", u"[%c]", int{u'A'}),
      Format(u"\u03c3", u"%c", 0x03C3),
      Format(u"  x|x  ", u"%3c|%-3c", int{u'x'}, int{u'x'}),
  });
}

// On an integer, the precision sets a minimum digit count, so a precision of zero applied to zero
// prints no digits at all.
TEST(WideFormatTest, WidthPrecisionAndFlags) {
  ExpectRows({
      Format(u"[   42]", u"[%5d]", 42),
      Format(u"[42   ]", u"[%-5d]", 42),
      Format(u"[00042]", u"[%05d]", 42),
      Format(u"[-0042]", u"[%05d]", -42),
      Format(u"[42   ]", u"[%-05d]", 42),  // left alignment wins over zero padding
      Format(u"+5 -5 +0", u"%+d %+d %+d", 5, -5, 0),
      Format(u"[ 5]", u"[% d]", 5),
      Format(u"007", u"%.3d", 7),
      Format(u"[     007]", u"[%8.3d]", 7),
      Format(u"[     007]", u"[%08.3d]", 7),  // a precision turns zero padding off
      Format(u"[]", u"[%.0d]", 0),
      Format(u"[12345]", u"[%3d]", 12345),  // width never cuts
      Format(u"[       abc]", u"[%10s]", u"abc"),
      Format(u"[abc       ]", u"[%-10s]", u"abc"),
      Format(u"[ab]", u"[%.2s]", u"abcdef"),
      Format(u"[   ab]", u"[%5.2s]", u"abcdef"),
      Format(u"[h\u00e9]", u"[%.2S]", "h\xC3\xA9llo"),  // precision counts characters, not bytes
      Format(u"[  h\u00e9]", u"[%4S]", "h\xC3\xA9"),
  });
}

// Each * takes an int argument in the order width, then precision, then value: 6, 3 and 7 give "
// 007".
TEST(WideFormatTest, StarTakesWidthAndPrecisionFromArguments) {
  ExpectRows({
      Format(u"[   42]", u"[%*d]", 5, 42),
      Format(u"[42   ]", u"[%-*d]", 5, 42),
      Format(u"[42   ]", u"[%*d]", -5, 42),  // a negative width means left alignment
      Format(u"[ab]", u"[%.*s]", 2, u"abcdef"),
      Format(u"[   007]", u"[%*.*d]", 6, 3, 7),
  });
}

// %% writes one percent sign and consumes no argument.
TEST(WideFormatTest, PercentAndMalformedConversions) {
  ExpectRows({
      Format(u"100%", u"100%%"), Format(u"%d", u"%%d"), Format(u"50% off", u"%d%% off", 50),
      Format(u"abc%", u"abc%"),  // a dangling % is kept
  });
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// %g drops trailing zeros unless # is given; infinities take sign flags and width like numbers do.
TEST(WideFormatTest, Doubles) {
  ExpectRows({
      Format(u"1.500000", u"%f", 1.5), Format(u"3.14", u"%.2f", 3.14159),
      Format(u"[  -2.5]", u"[%6.1f]", -2.5),
      Format(u"1.234568e+04 1.000000E+100", u"%e %E", 12345.678, 1e100),
      Format(u"1e-10 0.0001 1.00000", u"%g %g %#g", 1e-10, 0.0001, 1.0),
      Format(u"inf -inf +inf [   INF]", u"%f %f %+f [%6G]", kInfinity, -kInfinity, kInfinity,
             kInfinity),
      Format(u"nan nan NAN", u"%f %f %E", kNaN, -kNaN, -kNaN),  // a NaN loses its sign
  });
}

// The pointer is printed as sizeof(void*) * 2 upper-case hex digits with no prefix, and the return
// value is that digit count.
TEST(WideFormatTest, PointerUsesAllDigitsInUpperCase) {
  int object = 0;
  void* pointer = &object;
  char16_t expected[64];
  char16_t got[64];
  const auto value = reinterpret_cast<uintptr_t>(pointer);
  // Built digit by digit so the expectation does not use the formatter.
  std::size_t n = 0;
  // Walks from the highest nibble down to the lowest; a 64-bit pointer starts at a shift of 60 and
  // yields 16 digits.
  for (int shift = static_cast<int>(sizeof(void*) * 8) - 4; shift >= 0; shift -= 4) {
    expected[n++] = u"0123456789ABCDEF"[(value >> shift) & 0xF];
  }
  expected[n] = u'\0';
  EXPECT_EQ(FormatWideUnchecked(got, std::size(got), u"%p", pointer), static_cast<int>(n));
  EXPECT_EQ(std::u16string(got), std::u16string(expected));
}

// ---- Cut output ----

constexpr char16_t kGuard = u'#';

struct CutCase {
  std::size_t capacity;
  std::u16string_view expected;
  int returned;
};

// The capacity includes the terminator: 11 fits all 10 units, while 10 keeps 9 units plus the
// terminator and returns -1.
TEST(WideFormatTest, CutOutputReturnsMinusOneAndStaysTerminated) {
  // "abc-42-xyz" has 10 units.
  const CutCase cases[] = {
      {11, u"abc-42-xyz", 10}, {12, u"abc-42-xyz", 10}, {10, u"abc-42-xy", -1}, {5, u"abc-", -1},
      {6, u"abc-4", -1},       {2, u"a", -1},           {1, u"", -1},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
    // Four guard units follow the capacity, and each must still be '#' afterwards.
    std::u16string buffer(c.capacity + 4, kGuard);
    EXPECT_EQ(FormatWideUnchecked(buffer.data(), c.capacity, u"%s-%d-%S", u"abc", 42, "xyz"),
              c.returned);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected);
    EXPECT_EQ(buffer.substr(c.capacity), u"####");
  }
}

// A cut inside padding or inside a number keeps as many units as fit, so %08d of 1 with a capacity
// of 4 keeps "000".
TEST(WideFormatTest, CutInsidePaddingAndNumbers) {
  char16_t buffer[4];
  EXPECT_EQ(FormatWideUnchecked(buffer, std::size(buffer), u"%08d", 1), -1);
  EXPECT_EQ(std::u16string(buffer), u"000");
  EXPECT_EQ(FormatWideUnchecked(buffer, std::size(buffer), u"%-8s|", u"ab"), -1);
  EXPECT_EQ(std::u16string(buffer), u"ab ");
  EXPECT_EQ(FormatWideUnchecked(buffer, std::size(buffer), u"%I64u", uint64_t{123456}), -1);
  EXPECT_EQ(std::u16string(buffer), u"123");
}

// With a capacity of 1, an empty result still counts as complete and returns 0; any output returns
// -1 and leaves only the terminator.
TEST(WideFormatTest, CapacityOneHoldsOnlyTheTerminator) {
  char16_t buffer[2] = {kGuard, kGuard};
  EXPECT_EQ(FormatWideUnchecked(buffer, 1, u""), 0);
  EXPECT_EQ(buffer[0], u'\0');
  buffer[0] = kGuard;
  EXPECT_EQ(FormatWideUnchecked(buffer, 1, u"%d", 7), -1);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(buffer[1], kGuard);
}

// With a capacity of zero or a null buffer, the call returns -1 and writes nothing.
TEST(WideFormatTest, NothingIsWrittenWithoutRoom) {
  char16_t buffer[1] = {kGuard};
  EXPECT_EQ(FormatWideUnchecked(buffer, 0, u"abc"), -1);
  EXPECT_EQ(buffer[0], kGuard);
  EXPECT_EQ(FormatWideUnchecked(nullptr, 16, u"abc"), -1);
}

// ---- Checked formats ----

template <class... Args>
consteval bool Accepts(const char16_t* format) {
  // The trailing ArgKind::Invalid keeps the array from being zero-sized when Args is empty, so the
  // real count is passed separately.
  constexpr ArgKind kinds[] = {KindOf<Args>()..., ArgKind::Invalid};
  return FormatMatches(format, kinds, sizeof...(Args));
}

// An enum with an int32_t base is accepted by %d and prints its numeric value, 3.
enum class Color : int32_t { Red = 3 };

// A format that does not match its arguments must not compile; these are the decisions behind it.
static_assert(Accepts<int32_t, uint32_t>(u"%d %u"));
// Narrower integers are accepted by the 16-bit and plain hex conversions.
static_assert(Accepts<int16_t, uint16_t, uint8_t>(u"%hd %02hx %x"));
static_assert(Accepts<int64_t, uint64_t>(u"%I64d %012I64u"));
static_assert(Accepts<const char16_t*, std::u16string>(u"%s %-10s"));
static_assert(Accepts<const char*, std::string, const char*>(u"%S %S %hs"));
static_assert(Accepts<const char16_t*>(u"%ls"));
static_assert(Accepts<char16_t, int32_t>(u"%c %c"));
// Both star arguments must be int32_t, and they come before the text they apply to.
static_assert(Accepts<int32_t, int32_t, const char16_t*>(u"%*.*s"));
static_assert(Accepts<Color>(u"%d"));
static_assert(Accepts<double>(u"%.2f"));
static_assert(Accepts<const void*>(u"%p"));
static_assert(Accepts<>(u"100%% plain"));
static_assert(!Accepts<int64_t>(u"%d"));          // 64-bit value in a 32-bit slot
static_assert(!Accepts<int32_t>(u"%I64d"));       // and the other way round
static_assert(!Accepts<const char*>(u"%s"));      // %s is UTF-16 text
static_assert(!Accepts<const char16_t*>(u"%S"));  // %S is narrow text
static_assert(!Accepts<int32_t>(u"%s"));
static_assert(!Accepts<char16_t>(u"%d"));
static_assert(!Accepts<bool>(u"%d"));
static_assert(!Accepts<double>(u"%d"));
static_assert(!Accepts<int32_t>(u"%f"));
static_assert(!Accepts<int64_t, const char16_t*>(u"%*s"));  // a width is a 32-bit int
static_assert(!Accepts<>(u"%d"));                           // missing argument
static_assert(!Accepts<int32_t, int32_t>(u"%d"));           // extra argument
static_assert(!Accepts<int32_t>(u"%n"));                    // a format never stores
static_assert(!Accepts<int32_t>(u"%y"));
static_assert(!Accepts<int32_t>(u"%"));

// FormatTo accepts std::u16string and std::string directly, and it writes the same text with the
// same count as the unchecked formatter.
TEST(CheckedFormatTest, FormatsLikeTheUncheckedFormatter) {
  char16_t buffer[128];
  const std::u16string wide = u"h\u00e9";
  const std::string narrow = "n\xC3\xA9";
  const int n = FormatTo(buffer, std::size(buffer), u"%s|%S|%c|%d|%u|%I64d|%hu|%-4s|%d", wide,
                         narrow, u'\u03c3', int16_t{-3}, uint32_t{4000000000u},
                         int64_t{-1234567890123}, uint16_t{65535}, u"x", Color::Red);
  const std::u16string expected =
      u"h\u00e9|n\u00e9|\u03c3|-3|4000000000|-1234567890123|65535|x   |3";
  EXPECT_EQ(std::u16string(buffer), expected);
  EXPECT_EQ(n, static_cast<int>(expected.size()));
}

// A cut gives -1 and keeps capacity minus one units, just as the unchecked formatter does.
TEST(CheckedFormatTest, CutsLikeTheUncheckedFormatter) {
  char16_t buffer[4];
  EXPECT_EQ(FormatTo(buffer, std::size(buffer), u"%s", std::u16string(u"abcdef")), -1);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

}  // namespace
}  // namespace korvex

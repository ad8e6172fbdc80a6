/*
 * Checks ReadInteger, which reads an integer from the start of a UTF-16 text with the rules of the
 * C runtime's conversion to long and unsigned long, and ReadWholeDecimal, which accepts only a
 * text made wholly of decimal digits. ReadInteger answers a value, the index just past what it
 * consumed, and an overflow flag. Leading white space and one sign are skipped, reading stops at
 * the first unit that is no digit of the base, and a value out of range saturates while still
 * consuming every digit. Each table of cases runs through CheckAll, which traces the text and base
 * before comparing all three fields.
 */
#include "base/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "base/text.h"

namespace korvex {
namespace {

constexpr IntegerBase kDec = IntegerBase::Decimal;
constexpr IntegerBase kAuto = IntegerBase::Automatic;

// One expected reading: text and base in; value, end index and overflow flag out; an end of 0
// means nothing was consumed.
template <class T>
struct Case {
  std::u16string_view text;
  IntegerBase base;
  T value;
  std::size_t end;
  bool overflow;
};

// Takes the array by reference so that its length N is deduced and a whole table is checked in one
// call.
template <class T, std::size_t N>
void CheckAll(const Case<T> (&cases)[N]) {
  for (const Case<T>& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text) + (c.base == kAuto ? " (automatic base)" : " (decimal)"));
    const IntegerRead<T> read = ReadInteger<T>(c.text, c.base);
    EXPECT_EQ(read.value, c.value);
    EXPECT_EQ(read.end, c.end);
    EXPECT_EQ(read.overflow, c.overflow);
  }
}

// Ends to which an overflowing text saturates, and the largest values that still fit.
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

// For example, "2147483648" exceeds the range by one: the value is kMax32, overflow is set, and
// the end is 10 because every digit is still consumed.
TEST(ReadIntegerTest, SignedThirtyTwoBitsAsTheRuntimesLong) {
  const Case<int32_t> cases[] = {
      // Nothing to read: 0, and the end stays at the start.
      {u"", kDec, 0, 0, false},
      {u"   ", kDec, 0, 0, false},
      {u"abc", kDec, 0, 0, false},
      {u"+", kDec, 0, 0, false},
      {u"+-5", kDec, 0, 0, false},
      {u"- 5", kDec, 0, 0, false},
      // White space (Unicode's too) and one sign before the digits.
      {u"42", kDec, 42, 2, false},
      {u" \t\r\n42", kDec, 42, 6, false},
      {u"\u00a0\u3000\u20287", kDec, 7, 4, false},
      {u"+17", kDec, 17, 3, false},
      {u"  -17", kDec, -17, 5, false},
      {u"-0", kDec, 0, 2, false},
      // Reading stops at the first character that is no digit of the base.
      {u"12abc", kDec, 12, 2, false},
      {u"1.5", kDec, 1, 1, false},
      {u"7 8", kDec, 7, 1, false},
      {u"\uff11", kDec, 0, 0, false},  // only ASCII digits count
      {u"0x1A", kDec, 0, 1, false},
      {u"010", kDec, 10, 3, false},
      {u"0012", kDec, 12, 4, false},
      // The range of a 32-bit long; beyond it the nearest end, by the sign.
      {u"2147483647", kDec, kMax32, 10, false},
      {u"2147483648", kDec, kMax32, 10, true},
      {u"-2147483648", kDec, kMin32, 11, false},
      {u"-2147483649", kDec, kMin32, 11, true},
      {u"4294967296", kDec, kMax32, 10, true},
      {u"99999999999999999999999x", kDec, kMax32, 23, true},  // past 64 bits, still read
      {u"-99999999999999999999999", kDec, kMin32, 24, true},
      // Automatic base: "0x" hexadecimal, a leading "0" octal, else decimal.
      {u"0x10", kAuto, 16, 4, false},
      {u"0X1f", kAuto, 31, 4, false},
      {u" -0xA", kAuto, -10, 5, false},
      {u"+0x1g", kAuto, 1, 4, false},
      {u"010", kAuto, 8, 3, false},
      {u"-017", kAuto, -15, 4, false},
      {u"08", kAuto, 0, 1, false},
      {u"09", kAuto, 0, 1, false},
      {u"0", kAuto, 0, 1, false},
      {u"00x1", kAuto, 0, 2, false},
      // "0x" without a hexadecimal digit after it is no prefix: the "0" is the number.
      {u"0x", kAuto, 0, 1, false},
      {u"0xg", kAuto, 0, 1, false},
      {u"-0x", kAuto, 0, 2, false},
      {u"12abc", kAuto, 12, 2, false},
      {u"abc", kAuto, 0, 0, false},
      {u"0x7FFFFFFF", kAuto, kMax32, 10, false},
      {u"0x80000000", kAuto, kMax32, 10, true},
      {u"-0x80000000", kAuto, kMin32, 11, false},
      {u"-0x80000001", kAuto, kMin32, 11, true},
      {u"017777777777", kAuto, kMax32, 12, false},
      {u"020000000000", kAuto, kMax32, 12, true},
      {u"0xFFFFFFFFFFFFFFFFFFFF", kAuto, kMax32, 22, true},
  };
  // In the automatic cases, "08" picks octal by its leading 0, stops at the 8 and gives 0 with end
  // 1, and "-0x" takes no prefix without a hex digit, so only "-0" is consumed and the end is 2.
  CheckAll(cases);
}

// A minus sign negates the magnitude with wrap-around: "-1" gives 2^64 - 1 and
// "-18446744073709551615" gives 1; only a magnitude past the range gives the maximum with
// overflow, whatever the sign.
TEST(ReadIntegerTest, UnsignedSaturatesAndNegatesModuloTheRange) {
  const Case<uint64_t> wide[] = {
      {u"", kDec, 0, 0, false},
      {u" 001262304000", kDec, 1262304000, 13, false},
      {u"18446744073709551615", kDec, kMaxU64, 20, false},
      {u"18446744073709551616", kDec, kMaxU64, 20, true},
      {u"99999999999999999999999", kDec, kMaxU64, 23, true},
      // A minus sign negates modulo 2^64; beyond the range the largest value stays.
      {u"-1", kDec, kMaxU64, 2, false},
      {u"-1262304000", kDec, 0 - uint64_t{1262304000}, 11, false},
      {u"-18446744073709551615", kDec, 1, 21, false},
      {u"-18446744073709551616", kDec, kMaxU64, 21, true},
      {u"+5x", kDec, 5, 2, false},
      {u"0x10", kDec, 0, 1, false},
  };
  CheckAll(wide);
  // The same rules at 32 bits: "-4294967295" wraps to 1, and the automatic base works as for
  // signed reads, "0777" being octal 511.
  const Case<uint32_t> narrow[] = {
      {u"4294967295", kDec, kMaxU32, 10, false},  {u"4294967296", kDec, kMaxU32, 10, true},
      {u"-1", kDec, kMaxU32, 2, false},           {u"-4294967295", kDec, 1, 11, false},
      {u"-4294967296", kDec, kMaxU32, 11, true},  {u"0xffffffff", kAuto, kMaxU32, 10, false},
      {u"0x100000000", kAuto, kMaxU32, 11, true}, {u"0777", kAuto, 511, 4, false},
  };
  CheckAll(narrow);
}

// ReadWholeDecimal answers nullopt unless every unit is an ASCII digit and the value fits the
// type; blanks, signs, prefixes and the empty text are all refused, so "4294967296" is read only
// at 64 bits.
TEST(ReadWholeDecimalTest, OnlyATextOfDigitsWithinTheRange) {
  const struct {
    std::u16string_view text;
    std::optional<uint64_t> wide;
    std::optional<uint32_t> narrow;
  } cases[] = {
      {u"0", 0, 0},
      {u"007", 7, 7},
      {u"65535", 65535, 65535},
      {u"4294967295", 4294967295u, kMaxU32},
      {u"4294967296", 4294967296u, std::nullopt},
      {u"18446744073709551615", kMaxU64, std::nullopt},
      {u"18446744073709551616", std::nullopt, std::nullopt},
      {u"", std::nullopt, std::nullopt},
      {u" 1", std::nullopt, std::nullopt},
      {u"1 ", std::nullopt, std::nullopt},
      {u"+1", std::nullopt, std::nullopt},
      {u"-1", std::nullopt, std::nullopt},
      {u"12a", std::nullopt, std::nullopt},
      {u"0x10", std::nullopt, std::nullopt},
      {u"1.0", std::nullopt, std::nullopt},
      {u"\uff11", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    // Each text is read at both widths, so one table checks both range limits.
    EXPECT_EQ(ReadWholeDecimal<uint64_t>(c.text), c.wide);
    EXPECT_EQ(ReadWholeDecimal<uint32_t>(c.text), c.narrow);
  }
}

}  // namespace
}  // namespace korvex

// Integers read from UTF-16 text by the C runtime's rules (wcstol, wcstoul, wcstoull): leading
// white space, one optional sign, then the digits of the base up to the first other character.
// Stored values, usage-log lines, settings and server replies were written for these rules.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

// Decimal: the digits 0-9. Automatic (the runtime's base 0): "0x" or "0X" followed by a
// hexadecimal digit starts a hexadecimal number, any other leading "0" an octal one, anything
// else is decimal.
enum class IntegerBase { Decimal, Automatic };

template <class T>
struct IntegerRead {
  T value = 0;            // what the runtime's conversion returns
  std::size_t end = 0;    // units up to and including the last digit read; 0 without a digit
  bool overflow = false;  // the number lies beyond T's range (the runtime's ERANGE)
};

// Reads the number at the start of the text; a text without digits gives 0. The result type
// chooses the runtime's range rule:
// - signed (int32_t: wcstol with a 32-bit long): beyond the range, the largest or the smallest
//   value, by the sign;
// - unsigned (uint32_t: wcstoul, uint64_t: wcstoull): beyond the range, the largest value, with or
//   without a minus sign; within it, a minus sign negates modulo 2^N ("-1" gives the largest).
template <class T>
IntegerRead<T> ReadInteger(std::u16string_view text, IntegerBase base);

// A text that is exactly one decimal number: ASCII digits only (no white space, sign or prefix),
// at least one, within the range of T. Anything else gives nothing.
template <class T>
std::optional<T> ReadWholeDecimal(std::u16string_view text);

// The number a whole UTF-8 text spells in decimal (std::from_chars: an optional minus sign for a
// signed type, then digits); nothing for an empty text, any other character or a value out of
// the type's range. For the texts of requests, queries and command lines.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

extern template IntegerRead<int32_t> ReadInteger<int32_t>(std::u16string_view, IntegerBase);
extern template IntegerRead<uint32_t> ReadInteger<uint32_t>(std::u16string_view, IntegerBase);
extern template IntegerRead<uint64_t> ReadInteger<uint64_t>(std::u16string_view, IntegerBase);
extern template std::optional<uint32_t> ReadWholeDecimal<uint32_t>(std::u16string_view);
extern template std::optional<uint64_t> ReadWholeDecimal<uint64_t>(std::u16string_view);

}  // namespace korvex

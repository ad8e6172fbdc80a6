#include "base/integer_text.h"

#include <limits>
#include <type_traits>

#include "base/text.h"

namespace korvex {

namespace {

constexpr unsigned kNoDigit = 16;  // above every base read here

unsigned DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10u;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10u;
  return kNoDigit;
}

// The sign and the digits' value before the result type's range rule is applied.
struct Scan {
  bool negative = false;
  uint64_t magnitude = 0;
  bool beyond64Bits = false;
  std::size_t end = 0;
};

Scan ScanInteger(std::u16string_view text, IntegerBase base) {
  Scan scan;
  std::size_t at = 0;
  while (at < text.size() && IsWideSpace(text[at]))
    ++at;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    scan.negative = text[at++] == u'-';
  }
  unsigned radix = 10;
  if (base == IntegerBase::Automatic && at < text.size() && text[at] == u'0') {
    radix = 8;
    // Without a hexadecimal digit after it, "0x" is no prefix: the "0" is the number.
    if (at + 2 < text.size() && (text[at + 1] == u'x' || text[at + 1] == u'X') &&
        DigitValue(text[at + 2]) < 16) {
      radix = 16;
      at += 2;
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // magnitude * radix + digit fits while the magnitude is below kMax / radix, or equal to it with
  // a digit up to the remainder: one division per number rather than one per digit.
  const uint64_t cutoff = kMax / radix;
  const uint64_t lastDigit = kMax % radix;
  for (; at < text.size(); ++at) {
    const unsigned digit = DigitValue(text[at]);
    if (digit >= radix) break;
    if (scan.magnitude > cutoff || (scan.magnitude == cutoff && digit > lastDigit)) {
      scan.beyond64Bits = true;  // the digits are still read, as the runtime reads them
    } else {
      scan.magnitude = scan.magnitude * radix + digit;
    }
    scan.end = at + 1;
  }
  return scan;
}

}  // namespace

template <class T>
IntegerRead<T> ReadInteger(std::u16string_view text, IntegerBase base) {
  using Limits = std::numeric_limits<T>;
  const Scan scan = ScanInteger(text, base);
  IntegerRead<T> read;
  read.end = scan.end;
  uint64_t limit = static_cast<uint64_t>(Limits::max());
  // A signed type holds one more negative value than positive ones.
  if (std::is_signed_v<T> && scan.negative) ++limit;
  if (scan.beyond64Bits || scan.magnitude > limit) {
    read.value = std::is_signed_v<T> && scan.negative ? Limits::min() : Limits::max();
    read.overflow = true;
    return read;
  }
  // Taken modulo 2^N: a negative number for a signed type, the runtime's negation for an unsigned.
  read.value = static_cast<T>(scan.negative ? 0 - scan.magnitude : scan.magnitude);
  return read;
}

template <class T>
std::optional<T> ReadWholeDecimal(std::u16string_view text) {
  if (text.empty() || DigitValue(text.front()) >= 10) return std::nullopt;
  const IntegerRead<T> read = ReadInteger<T>(text, IntegerBase::Decimal);
  if (read.overflow || read.end != text.size()) return std::nullopt;
  return read.value;
}

template IntegerRead<int32_t> ReadInteger<int32_t>(std::u16string_view, IntegerBase);
template IntegerRead<uint32_t> ReadInteger<uint32_t>(std::u16string_view, IntegerBase);
template IntegerRead<uint64_t> ReadInteger<uint64_t>(std::u16string_view, IntegerBase);
template std::optional<uint32_t> ReadWholeDecimal<uint32_t>(std::u16string_view);
template std::optional<uint64_t> ReadWholeDecimal<uint64_t>(std::u16string_view);

}  // namespace korvex

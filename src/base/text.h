// UTF-16 text helpers: fixed-capacity copies, UTF-8 conversion, locale-independent case handling.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex {

// Length of a terminated UTF-16 text; 0 for null.
std::size_t WideLength(const char16_t* text);

// The position of the first `unit` in the text, or npos: std::u16string_view::find, four units
// at a time, for the scans of every line of a usage log.
std::size_t FindUnit(std::u16string_view text, char16_t unit);

// Copies the text into a buffer of `capacity` units, cut to capacity - 1 and always terminated.
// Returns false when the text had to be cut (or capacity is 0, when nothing is written).
bool CopyCut(char16_t* dest, std::size_t capacity, std::u16string_view text);
template <std::size_t N>
bool CopyCut(char16_t (&dest)[N], std::u16string_view text) {
  return CopyCut(dest, N, text);
}

// Appends to the terminated text in the buffer with the same cut rule.
bool AppendCut(char16_t* dest, std::size_t capacity, std::u16string_view text);
template <std::size_t N>
bool AppendCut(char16_t (&dest)[N], std::u16string_view text) {
  return AppendCut(dest, N, text);
}

// Strict conversions: malformed input and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// The same into `out` (its contents replaced), so that a caller converting many lines reuses one
// buffer.
void Utf8ToUtf16(std::string_view text, std::u16string& out);
std::string Utf16ToUtf8(std::u16string_view text);
// The number of UTF-16 units Utf8ToUtf16 makes of the text, without making them.
std::size_t Utf16Length(std::string_view text);

// Encodes UTF-16 as UTF-8 into a caller's buffer without allocating; `out` needs
// Utf8Capacity(text.size()) bytes. With `crlf`, every line feed is written as CR LF, as a
// text-mode stream would. Returns the number of bytes written (no terminator).
constexpr std::size_t Utf8Capacity(std::size_t units) {
  return units * 4;
}
std::size_t EncodeUtf8(std::u16string_view text, char* out, bool crlf);

// Encodes each UTF-16 code unit on its own, as the request bodies of the web service have always
// been sent: a surrogate half takes three bytes, nothing is replaced. NUL-terminated; returns the
// bytes needed including the NUL and writes only when `capacity` is at least that.
std::size_t WideToUtf8(char* output, std::size_t capacity, const char16_t* text);
// The same rule, appended to a text.
void AppendUnitsAsUtf8(std::u16string_view text, std::string& out);
// A request body from its text by that rule.
std::string RequestBodyText(std::u16string_view text);

// Lenient decoding of zero-terminated UTF-8, one UTF-16 unit per character: one-, two- and
// three-byte forms are decoded as they come (overlong forms too); a three-byte lead with only one
// continuation byte gives U+0080 for both bytes; any other byte gives U+0080. `out` must hold one
// unit per input byte plus the terminator. Returns the number of units written.
std::size_t Utf8ToWide(char16_t* out, const char* bytes);
// The same rule over a text of known length (a zero byte is a character like any other below
// 0x80): the character at `at`, which is advanced past the bytes it took.
char16_t Utf8ToWideAt(std::string_view text, std::size_t& at);

// Simple Unicode upper-case mapping per UTF-16 unit, independent of the C locale.
char16_t ToUpper(char16_t unit);
void ToUpperInPlace(char16_t* text);
// Simple Unicode lower-case mapping per UTF-16 unit, independent of the C locale.
char16_t ToLower(char16_t unit);

// Case-insensitive ordinal comparison (both sides upper-cased per unit): <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// Unicode white space, the set a wide-character runtime reports, independent of the C locale.
bool IsWideSpace(char16_t unit);

}  // namespace korvex

// Trimming and KEY=VALUE splitting of settings and attribute texts, in place on caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

// Removes leading and trailing white space (Unicode white space, whatever the C locale).
void TrimWhitespace(char16_t* text);

// Removes trailing, then leading U+0020 only; tabs stay.
void TrimBlanks(std::u16string& text);

// If the text starts with a double quote: drops it, and cuts the text at its last double quote.
void StripQuotes(char16_t* text);

// Splits at the first "=": key (at most `limit` units; its buffer holds limit + 1) and value (at
// most `limit` units after the "=", buffer limit + 1), both trimmed; the value loses its quotes.
// Returns 0, or 0x8000 without "=" or with a longer key.
int32_t SplitKeyValue(const char16_t* text, char16_t* key, char16_t* value, std::size_t limit);
// The same for a piece of a terminated text (it holds no NUL), without copying it to terminate it.
int32_t SplitKeyValue(std::u16string_view text, char16_t* key, char16_t* value, std::size_t limit);

}  // namespace korvex

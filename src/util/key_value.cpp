/*
 * Tidies and splits key=value texts in place. SplitKeyValue cuts at the first '=' and copies each
 * side into a caller's buffer. It then trims whitespace from both sides and only then strips
 * quotes from the value, so quotes inside surrounding whitespace are still found.
 */
#include "util/key_value.h"

#include <algorithm>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"

namespace korvex {

void TrimWhitespace(char16_t* text) {
  if (!text || !*text) return;
  std::size_t lead = 0;
  while (text[lead] && IsWideSpace(text[lead]))
    ++lead;
  std::size_t length = WideLength(text + lead);
  // Shifts the rest, terminator included, to the front.
  if (lead > 0) std::copy_n(text + lead, length + 1, text);
  // Never removes the first character in this pass: an all-white text was emptied above.
  while (length > 1 && IsWideSpace(text[length - 1]))
    text[--length] = u'\0';
}

void TrimBlanks(std::u16string& text) {
  // Only U+0020 counts here, not tabs; a text of blanks alone, or an empty one, becomes empty.
  const std::size_t last = text.find_last_not_of(u' ');
  if (last == text.npos) {
    text.clear();
    return;
  }
  text.erase(last + 1);
  text.erase(0, text.find_first_not_of(u' '));
}

void StripQuotes(char16_t* text) {
  if (!text || text[0] != u'"') return;
  const std::size_t length = WideLength(text);
  // Drops the opening quote, and the last remaining quote, if any, then ends the text, so "a"b"
  // becomes a"b and "a becomes a.
  std::copy_n(text + 1, length, text);  // includes the terminator
  char16_t* last = nullptr;
  for (char16_t* p = text; *p; ++p) {
    if (*p == u'"') last = p;
  }
  if (last) *last = u'\0';
}

int32_t SplitKeyValue(const char16_t* text, char16_t* key, char16_t* value, std::size_t limit) {
  if (!text) return kFailure;
  return SplitKeyValue(std::u16string_view(text), key, value, limit);
}

int32_t SplitKeyValue(std::u16string_view all, char16_t* key, char16_t* value, std::size_t limit) {
  if (!key || !value) return kFailure;
  const std::size_t equals = all.find(u'=');
  // A missing '=', or one further in than `limit`, fails before either buffer is touched.
  if (equals == all.npos || equals > limit) return kFailure;
  CopyCut(key, limit + 1, all.substr(0, equals));
  TrimWhitespace(key);
  CopyCut(value, limit + 1, all.substr(equals + 1, limit));
  TrimWhitespace(value);
  StripQuotes(value);
  log::Trace(u"Key-Value ['%s', '%s']", static_cast<const char16_t*>(key),
             static_cast<const char16_t*>(value));
  return kOk;
}

}  // namespace korvex

// Windows locale identifiers (LCIDs) with their ISO 639 language and ISO 3166 country names, for
// platforms without the Windows locale database, and the identifier of a POSIX locale name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvex {

struct LocaleNames {
  uint32_t id;
  const char16_t* language;  // ISO 639, as Windows reports it (two letters where there are two)
  const char16_t* country;   // ISO 3166, two letters
};

// The common Windows locales. A language's first entry is the one a bare language name means.
std::span<const LocaleNames> KnownLocales();

// The entry of a locale identifier; null when the table does not have it.
const LocaleNames* FindLocale(uint32_t id);

// The locale identifier a POSIX or BCP 47 locale name stands for: "de_DE.UTF-8", "de_DE@euro",
// "de-DE" and "de_DE" give 0x0407. A known language with a country the table lacks, or without a
// country ("de"), gives the language's first entry. 0 for names that name no known language
// ("C", "POSIX", "", "xx_YY").
uint32_t LocaleIdFromName(std::u16string_view name);

}  // namespace korvex

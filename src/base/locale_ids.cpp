/*
 * Maps between numeric locale identifiers and language/country codes using a fixed table.
 * FindLocale and LocaleIdFromName scan the table in order, so where entries share a value the
 * earlier one wins. KnownLocales exposes the whole table.
 */
#include "base/locale_ids.h"

#include "base/text.h"

namespace korvex {

namespace {

// Grouped by language; the names are those GetLocaleInfoW gives for LOCALE_SISO639LANGNAME and
// LOCALE_SISO3166CTRYNAME.
// clang-format off
constexpr LocaleNames kLocales[] = {
    {0x0409, u"en", u"US"}, {0x0809, u"en", u"GB"}, {0x0C09, u"en", u"AU"}, {0x1009, u"en", u"CA"},
    {0x1409, u"en", u"NZ"}, {0x1809, u"en", u"IE"}, {0x1C09, u"en", u"ZA"}, {0x4009, u"en", u"IN"},
    {0x4809, u"en", u"SG"},
    {0x0407, u"de", u"DE"}, {0x0807, u"de", u"CH"}, {0x0C07, u"de", u"AT"}, {0x1007, u"de", u"LU"},
    {0x040C, u"fr", u"FR"}, {0x080C, u"fr", u"BE"}, {0x0C0C, u"fr", u"CA"}, {0x100C, u"fr", u"CH"},
    {0x140C, u"fr", u"LU"},
    // Spain: 0x0C0A (modern sort) is the default, 0x040A the traditional sort.
    {0x0C0A, u"es", u"ES"}, {0x040A, u"es", u"ES"}, {0x080A, u"es", u"MX"}, {0x2C0A, u"es", u"AR"},
    {0x340A, u"es", u"CL"}, {0x240A, u"es", u"CO"}, {0x540A, u"es", u"US"},
    {0x0410, u"it", u"IT"}, {0x0810, u"it", u"CH"},
    {0x0416, u"pt", u"BR"}, {0x0816, u"pt", u"PT"},
    {0x0413, u"nl", u"NL"}, {0x0813, u"nl", u"BE"},
    {0x041D, u"sv", u"SE"}, {0x081D, u"sv", u"FI"},
    {0x0406, u"da", u"DK"},
    {0x0414, u"nb", u"NO"},
    {0x0814, u"nn", u"NO"},
    {0x040B, u"fi", u"FI"},
    {0x040F, u"is", u"IS"},
    {0x0415, u"pl", u"PL"},
    {0x0405, u"cs", u"CZ"},
    {0x041B, u"sk", u"SK"},
    {0x040E, u"hu", u"HU"},
    {0x0418, u"ro", u"RO"},
    {0x0402, u"bg", u"BG"},
    {0x041A, u"hr", u"HR"},
    {0x0424, u"sl", u"SI"},
    {0x0425, u"et", u"EE"},
    {0x0426, u"lv", u"LV"},
    {0x0427, u"lt", u"LT"},
    {0x0408, u"el", u"GR"},
    {0x041F, u"tr", u"TR"},
    {0x0419, u"ru", u"RU"},
    {0x0422, u"uk", u"UA"},
    {0x0423, u"be", u"BY"},
    {0x042F, u"mk", u"MK"},
    {0x041C, u"sq", u"AL"},
    {0x0403, u"ca", u"ES"},
    {0x042D, u"eu", u"ES"},
    {0x0456, u"gl", u"ES"},
    {0x0804, u"zh", u"CN"}, {0x0404, u"zh", u"TW"}, {0x0C04, u"zh", u"HK"}, {0x1004, u"zh", u"SG"},
    {0x0411, u"ja", u"JP"},
    {0x0412, u"ko", u"KR"},
    {0x041E, u"th", u"TH"},
    {0x042A, u"vi", u"VN"},
    {0x0421, u"id", u"ID"},
    {0x043E, u"ms", u"MY"},
    {0x0439, u"hi", u"IN"},
    {0x0445, u"bn", u"IN"},
    {0x0449, u"ta", u"IN"},
    {0x0420, u"ur", u"PK"},
    {0x0429, u"fa", u"IR"},
    {0x040D, u"he", u"IL"},
    {0x0401, u"ar", u"SA"}, {0x0C01, u"ar", u"EG"}, {0x3801, u"ar", u"AE"},
    {0x0437, u"ka", u"GE"},
    {0x0436, u"af", u"ZA"},
    {0x0441, u"sw", u"KE"},
};
// clang-format on

// The part of a name up to the first of the given characters.
std::u16string_view Before(std::u16string_view text, std::u16string_view stops) {
  // When no stop character is present, find_first_of gives npos, and substr keeps the whole text.
  return text.substr(0, text.find_first_of(stops));
}

}  // namespace

std::span<const LocaleNames> KnownLocales() {
  // The span refers to the static table, so it stays valid for the program's lifetime.
  return kLocales;
}

// This is a linear scan that returns the first entry with the id, or null when none has it.
const LocaleNames* FindLocale(uint32_t id) {
  for (const LocaleNames& locale : kLocales) {
    if (locale.id == id) return &locale;
  }
  return nullptr;
}

uint32_t LocaleIdFromName(std::u16string_view name) {
  // "language[_COUNTRY][.codeset][@modifier]", or "language-COUNTRY".
  const std::u16string_view tag = Before(name, u".@");
  // For "de-CH.UTF-8" the tag is "de-CH" and the language is "de".
  const std::u16string_view language = Before(tag, u"_-");
  if (language.empty()) return 0;
  // The separator is skipped, so "de-CH" gives "CH", and anything after a second separator is
  // dropped. Without a separator the country is empty.
  const std::u16string_view country =
      language.size() < tag.size() ? Before(tag.substr(language.size() + 1), u"_-") : u"";
  const LocaleNames* first = nullptr;
  for (const LocaleNames& locale : kLocales) {
    if (!EqualsNoCase(language, locale.language)) continue;
    if (!first) first = &locale;
    // A language and country that both match return at once. "es_ES" gives 0x0C0A, the entry
    // listed before 0x040A.
    if (EqualsNoCase(country, locale.country)) return locale.id;
  }
  // An unknown or empty country falls back to the first entry for the language, so "en_XX" gives
  // 0x0409. An unknown language gives 0.
  return first ? first->id : 0;
}

}  // namespace korvex

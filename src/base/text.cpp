/*
 * Bounded copies of UTF-16 text into caller buffers, a four-units-at-a-time unit search, strict
 * UTF-8 decoding and encoding built on DecodeUtf8At and NextCodePoint, a per-unit UTF-8 form for
 * request bodies with its lenient decoder, and case mapping. No function keeps state between
 * calls. The case tables are constant arrays of runs that MapByRuns searches, and ASCII is mapped
 * by arithmetic before any table is searched.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace korvex {

namespace {

// One run of a case table: units from first to last, taking every stride-th unit counted from
// first, map by adding delta.
struct CaseRun {
  char16_t first;
  char16_t last;
  int32_t delta;
  uint8_t stride;
};

constexpr CaseRun kUpperRuns[] = {
#include "base/upper_case_table.inc"
};
constexpr CaseRun kLowerRuns[] = {
#include "base/lower_case_table.inc"
};

// The unit mapped by the run that covers it; units no run covers map to themselves.
template <std::size_t N>
char16_t MapByRuns(const CaseRun (&runs)[N], char16_t unit) {
  // Runs must be sorted by first, since upper_bound finds the first run starting after the unit
  // and only the run before it can cover it. With first 0x100, last 0x10F, stride 2 and delta 1,
  // unit 0x104 maps to 0x105 and 0x105 stays as it is.
  const auto* run = std::upper_bound(std::begin(runs), std::end(runs), unit,
                                     [](char16_t u, const CaseRun& r) { return u < r.first; });
  if (run == std::begin(runs)) return unit;
  --run;
  if (unit > run->last || (unit - run->first) % run->stride != 0) return unit;
  return static_cast<char16_t>(unit + run->delta);
}

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one code point from UTF-16 at `i`, advancing it; lone surrogates give U+FFFD.
char32_t NextCodePoint(std::u16string_view text, std::size_t& i) {
  char32_t u = text[i++];
  if (IsHighSurrogate(u)) {
    if (i < text.size() && IsLowSurrogate(text[i])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; a high unit at the end or before
      // a non-low unit is lone.
      return 0x10000 + ((u - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return kReplacement;
  }
  return IsLowSurrogate(u) ? kReplacement : u;
}

}  // namespace

std::size_t WideLength(const char16_t* text) {
  return text ? std::char_traits<char16_t>::length(text) : 0;
}

std::size_t FindUnit(std::u16string_view text, char16_t unit) {
  // A 16-bit lane of x is zero exactly where the text holds the unit; (x - ones) & ~x & high is
  // non-zero exactly when some lane of x is zero. The block that has one is searched unit by unit.
  constexpr uint64_t kOnes = 0x0001000100010001u;
  constexpr uint64_t kHigh = 0x8000800080008000u;
  const uint64_t pattern = kOnes * unit;
  const char16_t* units = text.data();
  std::size_t at = 0;
  for (; at + 4 <= text.size(); at += 4) {
    uint64_t word;
    std::memcpy(&word, units + at, sizeof word);
    const uint64_t x = word ^ pattern;
    // A lane can also test non-zero through a borrow from a lower zero lane, but only when that
    // word already holds a match, and the unit loop below finds the exact position either way.
    if (((x - kOnes) & ~x & kHigh) != 0) break;
  }
  // Scans the word that showed a match and everything after it, or else the tail of fewer than
  // four units.
  for (; at < text.size(); ++at) {
    if (units[at] == unit) return at;
  }
  return std::u16string_view::npos;
}

bool CopyCut(char16_t* dest, std::size_t capacity, std::u16string_view text) {
  // Capacity 4 and the text "hello" copy "hel", terminate at index 3 and return false; an empty
  // text writes only the terminator and returns true.
  if (!dest || capacity == 0) return false;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, dest);
  dest[n] = u'\0';
  return n == text.size();
}

bool AppendCut(char16_t* dest, std::size_t capacity, std::u16string_view text) {
  if (!dest || capacity == 0) return false;
  std::size_t used = 0;
  // A buffer with no terminator inside capacity is terminated at its last unit and reported as
  // cut, and nothing is appended.
  while (used < capacity && dest[used] != u'\0')
    ++used;
  if (used == capacity) {
    dest[capacity - 1] = u'\0';
    return false;
  }
  return CopyCut(dest + used, capacity - used, text);
}

namespace {

struct DecodedUtf8 {
  char32_t cp;
  std::size_t size;  // bytes taken
};

// The character of a strict UTF-8 form at `i` (not ASCII); a malformed byte gives U+FFFD and
// takes one byte.
inline DecodedUtf8 DecodeUtf8At(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t extra = 0;
  char32_t cp = 0;
  char32_t smallest = 0;
  // Leads 0x80–0xC1 and 0xF5–0xFF leave extra at 0, so ok below is false and they give U+FFFD.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, smallest = 0x10000;
  }
  // All continuation bytes must lie inside the text; a form cut off by the end is malformed, only
  // its lead is consumed, and the bytes after it are decoded on their own.
  bool ok = extra > 0 && text.size() - i > extra;
  for (std::size_t k = 1; ok && k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    ok = (c & 0xC0) == 0x80;
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC, which is at least 0x800, so the result is
    // U+20AC taking three bytes.
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if (!ok || cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {kReplacement, 1};
  return {cp, extra + 1};
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  Utf8ToUtf16(text, out);
  return out;
}

void Utf8ToUtf16(std::string_view text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const DecodedUtf8 decoded = DecodeUtf8At(text, i);
    // U+1F600 leaves 0xF600: the high unit is D800 + 0x3D = D83D and the low unit is DC00 + 0x200
    // = DE00.
    if (decoded.cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((decoded.cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((decoded.cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(decoded.cp));
    }
    i += decoded.size;
  }
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++units, ++i;
      continue;
    }
    const DecodedUtf8 decoded = DecodeUtf8At(text, i);
    // Counts as Utf8ToUtf16 appends: two units beyond the BMP, one for U+FFFD and every other
    // character.
    units += decoded.cp >= 0x10000 ? 2 : 1;
    i += decoded.size;
  }
  return units;
}

std::size_t EncodeUtf8(std::u16string_view text, char* out, bool crlf) {
  char* p = out;
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII other than a line feed, the bulk of every line the library writes, needs no decoding.
    if (const char16_t unit = text[i]; unit < 0x80 && unit != u'\n') {
      *p++ = static_cast<char>(unit);
      ++i;
      continue;
    }
    // Lone surrogates become U+FFFD in three bytes, a pair takes four bytes for two units and CR
    // LF two bytes for one unit, so four bytes per unit suffice.
    const char32_t cp = NextCodePoint(text, i);
    if (cp < 0x80) {
      if (cp == u'\n' && crlf) *p++ = '\r';
      *p++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *p++ = static_cast<char>(0xC0 | (cp >> 6));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (cp >> 12));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (cp >> 18));
      *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return static_cast<std::size_t>(p - out);
}

namespace {

// One UTF-16 unit in one to three bytes; `out` has room for three.
char* PutUnitAsUtf8(char16_t unit, char* out) {
  if (unit < 0x80) {
    *out++ = static_cast<char>(unit);
  } else if (unit < 0x800) {
    *out++ = static_cast<char>(0xC0 | (unit >> 6));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (unit >> 12));
    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
  }
  return out;
}

}  // namespace

std::size_t WideToUtf8(char* output, std::size_t capacity, const char16_t* text) {
  // Counts first, starting at 1 for the terminator, so a null output or a short capacity only
  // returns the size; a null text needs 1 and writes an empty string.
  std::size_t needed = 1;
  for (const char16_t* p = text; p && *p; ++p)
    needed += *p < 0x80 ? 1 : *p < 0x800 ? 2 : 3;
  if (!output || capacity < needed) return needed;
  char* at = output;
  for (const char16_t* p = text; p && *p; ++p)
    at = PutUnitAsUtf8(*p, at);
  *at = '\0';
  return needed;
}

void AppendUnitsAsUtf8(std::u16string_view text, std::string& out) {
  // A surrogate half gets its own three-byte form: D83D becomes ED A0 BD.
  for (const char16_t unit : text) {
    if (unit < 0x80) {
      out.push_back(static_cast<char>(unit));
    } else {
      char bytes[3];
      out.append(bytes, static_cast<std::size_t>(PutUnitAsUtf8(unit, bytes) - bytes));
    }
  }
}

std::string RequestBodyText(std::u16string_view text) {
  std::string body;
  body.reserve(text.size());
  AppendUnitsAsUtf8(text, body);
  return body;
}

char16_t Utf8ToWideAt(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) {
    return i < text.size() && (byte(i) & 0xC0) == 0x80;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) {
    at += 1;
    return static_cast<char16_t>(lead);
  }
  if (lead >= 0xC0 && lead <= 0xDF && continuation(at + 1)) {
    const auto c = static_cast<char16_t>(((lead & 0x1F) << 6) | (byte(at + 1) & 0x3F));
    at += 2;
    return c;
  }
  if (lead >= 0xE0 && lead <= 0xEF && continuation(at + 1)) {
    // E2 82 41 gives U+0080 with at advanced by 2, and the next call decodes 'A'.
    if (!continuation(at + 2)) {
      at += 2;
      return u'\u0080';
    }
    const auto c = static_cast<char16_t>(((lead & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) |
                                         (byte(at + 2) & 0x3F));
    at += 3;
    return c;
  }
  // Stray continuation bytes, leads 0xF0 and above, and leads followed by no continuation byte
  // each take one byte.
  at += 1;
  return u'\u0080';
}

std::size_t Utf8ToWide(char16_t* out, const char* bytes) {
  const std::string_view text = bytes ? std::string_view(bytes) : std::string_view();
  std::size_t n = 0;
  // Each character takes at least one byte and gives one unit, so n never exceeds the byte count.
  for (std::size_t at = 0; at < text.size();)
    out[n++] = Utf8ToWideAt(text, at);
  out[n] = u'\0';
  return n;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out(Utf8Capacity(text.size()), '\0');
  out.resize(EncodeUtf8(text, out.data(), false));
  return out;
}

char16_t ToUpper(char16_t unit) {
  // 0x61–0x7A are a–z and move down by 0x20; other units below 0x80 have no mapping, so the tables
  // are searched only from 0x80 up.
  if (unit < 0x61) return unit;
  if (unit <= 0x7A) return static_cast<char16_t>(unit - 0x20);
  if (unit < 0x80) return unit;
  return MapByRuns(kUpperRuns, unit);
}

char16_t ToLower(char16_t unit) {
  if (unit < 0x41) return unit;
  if (unit <= 0x5A) return static_cast<char16_t>(unit + 0x20);
  if (unit < 0x80) return unit;
  return MapByRuns(kLowerRuns, unit);
}

void ToUpperInPlace(char16_t* text) {
  for (; text && *text; ++text)
    *text = ToUpper(*text);
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = ToUpper(a[i]);
    const char16_t y = ToUpper(b[i]);
    // Orders by upper-cased unit values, not by any collation: "_" (0x5F) sorts after "a", which
    // compares as 0x41.
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first, so "ab" comes before "abc".
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool IsWideSpace(char16_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
         u == 0x3000;
}

}  // namespace korvex

/*
 * Builds, queries, renders and parses a client-attribute set: OS version, architecture, locale,
 * platform type and version, plus a map of host keys. Each map entry stores its value and any
 * metadata joined by a comma. AddClientAttribute and GetClientAttribute check lengths against the
 * key, value and metadata limits, and the getter splits the stored text back at its commas.
 * GenerateClientAttributesString writes the set as semicolon-separated key=value pieces into a
 * caller's buffer, measuring each piece against the remaining room, and
 * ParseClientAttributesString reads such text back. DefaultClientAttributesText renders this
 * machine's set once and keeps that text for every later call.
 */
#include "identity/client_attributes.h"

#include <tarnell/host_info.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <vector>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "logging/log.h"
#include "util/key_value.h"
#include "util/version_value.h"

namespace korvex {

namespace {

// Indexed by WellKnownAttributeKey: 0 gives "extplt" and 4 gives "rgn".
constexpr const char16_t* kWellKnownKeys[] = {u"extplt", u"dpid", u"ven", u"dbv", u"rgn"};
// Six zero numbers, one of the two shapes IsOSVersionText accepts.
constexpr char16_t kUnknownOSVersion[] = u"0.0.0.0.0.0";
constexpr std::size_t kOSVersionCapacity = 64;  // the text never exceeds 45 characters

// Lengths go into "%d" messages; a host text cannot come near the limit, but stay in range.
int32_t Length32(std::size_t length) {
  // Any length above INT32_MAX is reported as INT32_MAX instead of wrapping negative.
  return static_cast<int32_t>(std::min<std::size_t>(length, INT32_MAX));
}

// Calls `each` with every field of the text between separators, in order; an empty text has
// one empty field.
template <class Each>
void ForEachField(std::u16string_view text, char16_t separator, Each&& each) {
  // "a.b" gives "a" then "b"; "a." gives "a" then an empty field; text with no separator gives
  // itself as the single field.
  for (;;) {
    const std::size_t at = text.find(separator);
    each(text.substr(0, at));
    if (at == text.npos) return;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::u16string_view> SplitAt(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string_view> fields;
  // The fields are views into text, so text must outlive the returned vector.
  ForEachField(text, separator, [&](std::u16string_view field) { fields.push_back(field); });
  return fields;
}

// A decimal number as the runtime's wide atoi reads it: leading white space and a sign, digits
// up to the first other character, 0 without digits; out-of-range values saturate.
int32_t ReadDecimal(std::u16string_view text) {
  return ReadInteger<int32_t>(text, IntegerBase::Decimal).value;
}

std::u16string Decimal(int32_t value) {
  // 16 characters hold the longest int32_t, "-2147483648", which is 11 characters, plus the
  // terminator.
  char16_t digits[16];
  FormatTo(digits, std::size(digits), u"%d", value);
  return digits;
}

// Numbers of one or more ASCII digits joined by single dots; the count of numbers, or 0 when
// the text has any other shape.
std::size_t CountDottedNumbers(std::u16string_view text) {
  const std::vector<std::u16string_view> fields = SplitAt(text, u'.');
  for (std::u16string_view field : fields) {
    if (field.empty()) return 0;
    // Only ASCII digits pass, so a sign, a space or "1.2a" gives 0.
    if (!std::all_of(field.begin(), field.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
      return 0;
  }
  return fields.size();
}

// Appends a piece to the rendered string; the caller has checked that it fits.
void Append(char16_t* buffer, std::size_t& used, std::u16string_view piece) {
  std::copy(piece.begin(), piece.end(), buffer + used);
  used += piece.size();
  buffer[used] = u'\0';
}

}  // namespace

const char16_t* WellKnownAttributeKey(int32_t key) {
  // A negative key, or one at or past the table's size, gets null.
  if (key < 0 || key >= static_cast<int32_t>(std::size(kWellKnownKeys))) return nullptr;
  return kWellKnownKeys[key];
}

ClientAttributesStruct MakeClientAttributes() {
  ClientAttributesStruct attributes;
  // The buffer is zero-filled, so one the host call never wrote reads as empty text.
  char16_t version[kOSVersionCapacity] = {};
  const LC_WCHAR* text =
      Tarnell::PlexonServer::Client::HostInfo::GetOSVersion(ToPublic(version), kOSVersionCapacity);
  // A null or empty answer falls back to kUnknownOSVersion; every other field keeps the struct's
  // defaults.
  attributes.osVersion = text && *text ? FromPublic(text) : kUnknownOSVersion;
  return attributes;
}

int32_t AddClientAttribute(ClientAttributesStruct* attributes, const char16_t* key,
                           const char16_t* value, const char16_t* metadata) {
  if (!attributes) {
    log::Error(u"AddClientAttribute: clientAttributes cannot be NULL.");
    return kBadArgument;
  }
  const std::size_t keyLength = WideLength(key);
  if (keyLength == 0) {
    log::Error(u"AddClientAttribute: key cannot be NULL or empty.");
    return kBadArgument;
  }
  if (keyLength > kMaxAttributeKeyLength) {
    log::Error(u"AddClientAttribute: key %s (length=%d) cannot be longer than %d characters", key,
               Length32(keyLength), Length32(kMaxAttributeKeyLength));
    return kBadArgument;
  }
  const std::size_t valueLength = WideLength(value);
  if (valueLength == 0) {
    log::Error(u"AddClientAttribute: value cannot be NULL or empty");
    return kBadArgument;
  }
  if (valueLength > kMaxAttributeValueLength) {
    log::Error(u"AddClientAttribute: value %s (length=%d) cannot be longer than %d characters",
               value, Length32(valueLength), Length32(kMaxAttributeValueLength));
    return kBadArgument;
  }
  const std::size_t metadataLength = WideLength(metadata);
  // Empty metadata is allowed; only metadata that is too long is refused.
  if (metadataLength > kMaxAttributeMetadataLength) {
    log::Error(u"AddClientAttribute: metadata %s (length=%d) cannot be longer than %d characters",
               metadata, Length32(metadataLength), Length32(kMaxAttributeMetadataLength));
    return kBadArgument;
  }
  // A value "red" with metadata "m1" is stored as "red,m1", and "red" without metadata is stored
  // as "red".
  std::u16string stored(value, valueLength);
  if (metadataLength > 0) {
    stored += u',';
    stored.append(metadata, metadataLength);
  }
  // A key is added once: a second add keeps the first value and is not an error.
  attributes->attributes.try_emplace(std::u16string(key, keyLength), std::move(stored));
  return kOk;
}

int32_t GetClientAttribute(const ClientAttributesStruct* attributes, const char16_t* key,
                           char16_t* value, std::size_t valueCapacity, char16_t* metadata,
                           std::size_t metadataCapacity) {
  if (!attributes) {
    log::Error(u"GetClientAttribute: clientAttributes cannot be NULL.");
    return kBadArgument;
  }
  const std::size_t keyLength = WideLength(key);
  if (keyLength == 0 || keyLength > kMaxAttributeKeyLength) {
    log::Error(u"GetClientAttribute: bad key '%s' . Check the length", key);
    return kBadArgument;
  }
  // A buffer without room for its terminator cannot even be emptied.
  if (!value || valueCapacity == 0) {
    log::Error(u"GetClientAttribute: value cannot be NULL.");
    return kBadArgument;
  }
  if (!metadata || metadataCapacity == 0) {
    log::Error(u"GetClientAttribute: metadata cannot be NULL.");
    return kBadArgument;
  }
  // Both buffers are emptied before the lookup, so a missing key returns kOk with two empty
  // strings.
  value[0] = u'\0';
  metadata[0] = u'\0';
  const auto found = attributes->attributes.find(std::u16string_view(key, keyLength));
  if (found == attributes->attributes.end()) return kOk;
  // "red,m1" gives the value "red" and the metadata "m1". fields[0] always exists because even
  // empty text yields one field, and only the second field becomes metadata.
  const std::vector<std::u16string_view> fields = SplitAt(found->second, u',');
  CopyCut(value, valueCapacity, fields[0]);
  if (fields.size() > 1) CopyCut(metadata, metadataCapacity, fields[1]);
  return kOk;
}

int32_t GetClientAttributeKeys(const ClientAttributesStruct* attributes, char16_t* keyList,
                               std::size_t capacity) {
  if (!attributes) {
    log::Error(u"GetClientAttributeKeys: clientAttributes cannot be NULL.");
    return kBadArgument;
  }
  if (!keyList || capacity == 0) {
    log::Error(u"GetClientAttributeKeys: keyList cannot be NULL.");
    return kBadArgument;
  }
  // An empty set returns kOk without writing to keyList, which keeps whatever the caller had
  // there.
  if (attributes->attributes.empty()) {
    log::Error(u"GetClientAttributeKeys: empty. no keys found.");
    return kOk;
  }
  std::u16string keys;
  // Keys are joined by commas in the map's iteration order, for example "color,size".
  for (const auto& [key, stored] : attributes->attributes) {
    if (!keys.empty()) keys += u',';
    keys += key;
  }
  CopyCut(keyList, capacity, keys);
  return kOk;
}

bool IsOSVersionText(std::u16string_view text) {
  const std::size_t numbers = CountDottedNumbers(text);
  // "10.0.19045.0" has 4 numbers and is accepted; a text of 5 numbers is refused.
  return numbers == 4 || numbers == 6;
}

bool IsPlatformVersionText(std::u16string_view text) {
  // Beyond the four-number shape, VersionValue::Parse must also accept the text.
  return CountDottedNumbers(text) == 4 &&
         VersionValue::Parse(std::u16string(text).c_str()).IsValid();
}

int32_t SetOSVersion(ClientAttributesStruct& attributes, const char16_t* text) {
  if (!text || !IsOSVersionText(text)) {
    log::Error(u"SetOSVersion detected a bad version number: %s", text);
    return kBadArgument;
  }
  attributes.osVersion = text;
  return kOk;
}

int32_t SetPlatformVersion(ClientAttributesStruct& attributes, const char16_t* text) {
  if (!text || !IsPlatformVersionText(text)) {
    log::Error(u"SetPlatformVersion detected a bad version number: %s", text);
    return kBadArgument;
  }
  attributes.platformVersion = text;
  return kOk;
}

int32_t GenerateClientAttributesString(char16_t* buffer, std::size_t capacity,
                                       const ClientAttributesStruct& attributes) {
  if (!buffer || capacity < kMinClientAttributesCapacity) {
    log::Error(
        u"GenerateClientAttributesString - Insufficient space to generate client string. "
        u"bufferLen should be at least 256 characters in length");
    return kFailure;
  }
  buffer[0] = u'\0';
  std::size_t used = 0;
  // Room excludes the terminator's place, and each piece is checked against room before it is
  // appended.
  std::size_t room = capacity - 1;  // the terminator's place

  // The OS version can be set to any count of digits, so even the first piece is measured.
  const std::u16string head =
      u"osver=" + attributes.osVersion + u";arch=" + Decimal(attributes.architecture);
  if (head.size() > room) {
    log::Error(u"GenerateClientAttributesString - Insufficient space to add OS version string:%s",
               head);
    return kFailure;
  }
  Append(buffer, used, head);
  room -= head.size();

  // A locale of 0 is left out of the string; ParseClientAttributesString then leaves the struct's
  // locale as it was.
  if (attributes.locale != 0) {
    const std::u16string piece = u";locale=" + Decimal(attributes.locale);
    if (piece.size() > room) {
      log::Error(u"GenerateClientAttributesString - Insufficient space to add locale string:%s",
                 piece);
      return kFailure;
    }
    Append(buffer, used, piece);
    room -= piece.size();
  }

  if (attributes.platformType != 0) {
    std::u16string piece = u";plat=" + Decimal(attributes.platformType);
    if (!attributes.platformVersion.empty()) piece += u"," + attributes.platformVersion;
    if (piece.size() > room) {
      log::Error(
          u"GenerateClientAttributesString - Insufficient space to add platform information "
          u"string: %s",
          piece);
      return kFailure;
    }
    Append(buffer, used, piece);
    room -= piece.size();
  }

  // Each entry also needs its leading semicolon, so entry.size() + 1 is what is measured and
  // subtracted.
  for (const auto& [key, stored] : attributes.attributes) {
    const std::u16string entry = key + u"=" + stored;
    if (entry.size() + 1 > room) {
      log::Error(
          u"GenerateClientAttributesString - Insufficient space to add attribute key\\value "
          u"pair : %s",
          entry);
      // Append terminates after every piece, so a refused entry leaves the buffer holding the
      // pieces written so far.
      return kFailure;
    }
    Append(buffer, used, u";");
    Append(buffer, used, entry);
    room -= entry.size() + 1;
  }
  return kOk;
}

int32_t GenerateDefaultClientAttributesString(char16_t* buffer, std::size_t capacity) {
  const std::u16string& text = DefaultClientAttributesText();
  // The cached text is used only when it is shorter than capacity, which leaves room for its
  // terminator.
  if (buffer && text.size() < capacity) {
    CopyCut(buffer, capacity, text);
    return kOk;
  }
  // Too small a buffer gets the rendering's own answer and message.
  return GenerateClientAttributesString(buffer, capacity, MakeClientAttributes());
}

const std::u16string& DefaultClientAttributesText() {
  // C++ runs this initializer only once, even when several threads call first; the text is then
  // kept for the life of the process.
  static NoDestructor<const std::u16string> text([] {
    // The buffer is zero-filled, so a rendering refused before it writes anything leaves the
    // cached text empty.
    char16_t rendered[kClientAttributesCapacity] = {};
    GenerateClientAttributesString(rendered, kClientAttributesCapacity, MakeClientAttributes());
    return std::u16string(rendered);
  }());
  return *text;
}

int32_t ParseClientAttributesString(const char16_t* text, ClientAttributesStruct* attributes) {
  if (!attributes) {
    log::Error(u"clientAttributesStruct cannot be NULL.");
    return kBadArgument;
  }
  // Every entry of a recent-runs list parses its run's text, so the pieces are not copied.
  ForEachField(text ? text : u"", u';', [&](std::u16string_view piece) {
    char16_t key[kMaxAttributeKeyLength + 1];
    char16_t value[kMaxAttributeKeyLength + 1];  // values are read with the key's limit
    // A piece that does not split into a key and a value is skipped silently, as the empty pieces
    // of ";;" are.
    if (SplitKeyValue(piece, key, value, kMaxAttributeKeyLength) != kOk) return;
    // Keys are compared without case, so "OSVER=..." also sets osVersion; the text is not checked
    // the way SetOSVersion checks it.
    if (EqualsNoCase(key, u"osver")) {
      attributes->osVersion = value;
    } else if (EqualsNoCase(key, u"arch")) {
      attributes->architecture = ReadDecimal(value);
    } else if (EqualsNoCase(key, u"locale")) {
      attributes->locale = ReadDecimal(value);
    } else if (EqualsNoCase(key, u"plat")) {
      const std::vector<std::u16string_view> fields = SplitAt(value, u',');
      attributes->platformType = ReadDecimal(fields[0]);
      if (fields.size() > 1) attributes->platformVersion = fields[1];
    } else {
      // "color=red,m1" becomes AddClientAttribute(key "color", value "red", metadata "m1").
      const std::vector<std::u16string_view> fields = SplitAt(value, u',');
      const std::u16string first(fields[0]);
      const std::u16string second(fields.size() > 1 ? fields[1] : std::u16string_view());
      AddClientAttribute(attributes, key, first.c_str(), second.c_str());  // refused: skipped
    }
  });
  // Once attributes is non-null the result is always kOk. A key already in the map keeps its first
  // value, because AddClientAttribute does not replace entries.
  return kOk;
}

}  // namespace korvex

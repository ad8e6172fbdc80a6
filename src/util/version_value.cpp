/*
 * Holds four 32-bit numbers parsed from dotted text, with a validity flag that is true when any
 * number is non-zero; formatting and comparison work on that array.
 */
#include "util/version_value.h"

#include <algorithm>
#include <cstdint>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/text.h"
#include "logging/log.h"

namespace korvex {

namespace {

constexpr int32_t kLongMax = INT32_MAX;  // the platform's long is 32 bits
constexpr int32_t kLongMin = INT32_MIN;

}  // namespace

VersionValue::VersionValue(int32_t major, int32_t minor, int32_t third, int32_t fourth)
    : parts_{major, minor, third, fourth},
      valid_(major != 0 || minor != 0 || third != 0 || fourth != 0) {}

VersionValue VersionValue::Parse(const char16_t* text) {
  VersionValue version;
  const std::u16string_view all(text ? text : u"");
  if (all.empty()) return version;
  int stored = 0;
  std::size_t start = 0;
  while (stored < 4) {
    const std::size_t dot = all.find(u'.', start);
    // A decimal long as the runtime's strtol reads it; overflow gives the largest or smallest.
    const int32_t value =
        ReadInteger<int32_t>(all.substr(start, dot == all.npos ? all.npos : dot - start),
                             IntegerBase::Decimal)
            .value;
    // Example: "1.99999999999.2" reads the middle field as INT32_MAX, which takes no slot, so the
    // parts become 1, 2, 0, 0; a field exactly equal to either limit is skipped the same way.
    if (value != kLongMax && value != kLongMin) {
      version.parts_[stored++] = value;
    }
    // Fields after the fourth stored one are ignored: "1.2.3.4.5" stops before the 5.
    if (dot == all.npos) break;
    start = dot + 1;
  }
  version.valid_ = std::any_of(std::begin(version.parts_), std::end(version.parts_),
                               [](int32_t p) { return p != 0; });
  return version;
}

std::u16string VersionValue::Format(bool zeroPad, int parts) const {
  if (!valid_) log::Debug(u"Attempting to format invalid version");
  std::u16string text;
  char16_t number[16];
  for (int i = 0; i < std::min(parts, 4); ++i) {
    if (i > 0) text.push_back(u'.');
    // Example: 1.2 with zeroPad and parts 2 gives "01.02".
    if (zeroPad) {
      FormatTo(number, std::size(number), u"%02d", parts_[i]);
    } else {
      FormatTo(number, std::size(number), u"%d", parts_[i]);
    }
    text += number;
  }
  return text;
}

bool VersionValue::EqualsFirstParts(const VersionValue& other, int parts) const {
  // Two invalid versions are never equal, even though their zeros match.
  if (!valid_ || !other.valid_) return false;
  return std::equal(parts_, parts_ + std::clamp(parts, 0, 4), other.parts_);
}

}  // namespace korvex

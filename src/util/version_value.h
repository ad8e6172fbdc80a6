// A four-number version (major.minor.third.fourth). Valid when any number is non-zero.
#pragma once

#include <cstdint>
#include <string>

namespace korvex {

class VersionValue {
 public:
  VersionValue() = default;
  VersionValue(int32_t major, int32_t minor, int32_t third, int32_t fourth);

  // Fields split at ".", each read as a decimal 32-bit long; an overflowing field takes no slot.
  static VersionValue Parse(const char16_t* text);

  // min(parts, 4) numbers joined by ".", each "%02d" with zeroPad, else "%d".
  std::u16string Format(bool zeroPad, int parts) const;

  bool Equals(const VersionValue& other) const { return EqualsFirstParts(other, 4); }
  bool EqualsFirstParts(const VersionValue& other, int parts) const;

  bool IsValid() const { return valid_; }
  int32_t Part(int index) const { return parts_[index]; }

 private:
  int32_t parts_[4] = {0, 0, 0, 0};
  bool valid_ = false;
};

}  // namespace korvex

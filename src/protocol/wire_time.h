// The times of a usage request: UTC to the minute, "YYYY-MM-DDTHH:MM:00-00:00" (the full form the
// transmitter sends) or "YYYY-MM-DDTHH:MM" (the short form of the older request layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex::protocol {

// The range a time has a calendar text in, on every target: 1970-01-01T00:00:00 to
// 3000-12-31T23:59:59 (the Windows runtime's range).
inline constexpr int64_t kLastCalendarTime = 32535215999;
constexpr bool IsCalendarTime(int64_t time) {
  return time >= 0 && time <= kLastCalendarTime;
}

// What a time outside that range is written as, in either form.
inline constexpr std::string_view kInvalidTimeText = "0000-00-00InvalidTime";

// A time's text in a caller's buffer; the view points into it.
struct WireTimeText {
  char text[32];
  std::size_t size = 0;
  std::string_view View() const { return {text, size}; }
};
WireTimeText FormatWireTime(int64_t time, bool fullForm);

// Either form as seconds since 1970; nothing for any other text or an impossible date.
std::optional<int64_t> ParseWireTime(std::string_view text);

}  // namespace korvex::protocol

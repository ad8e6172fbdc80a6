/*
 * Writes and reads the request's time texts at fixed character positions. FormatWireTime drops the
 * seconds, and ParseWireTime accepts only the two lengths that FormatWireTime writes.
 */
#include "protocol/wire_time.h"

#include "base/calendar_text.h"
#include "base/civil_time.h"

namespace korvex::protocol {

namespace {

constexpr std::string_view kFullTail = ":00-00:00";
constexpr std::size_t kShortSize = 16;

void PutDigits(unsigned value, std::size_t count, char* out) {
  // Fills exactly `count` places from the right, so 7 with a count of 2 gives "07".
  for (std::size_t i = count; i-- > 0; value /= 10)
    out[i] = static_cast<char>('0' + value % 10);
}

}  // namespace

WireTimeText FormatWireTime(int64_t time, bool fullForm) {
  WireTimeText out;
  if (!IsCalendarTime(time)) {
    out.size = kInvalidTimeText.copy(out.text, sizeof out.text);
    return out;
  }
  const CivilDate date = CivilFromDays(time / 86400);
  // For example, 3661 seconds into a day gives hour 3661 / 3600 = 1 and minute 3661 / 60 % 60 = 1,
  // written "01:01"; the leftover second is not written.
  const auto inDay = static_cast<unsigned>(time % 86400);
  char* t = out.text;
  PutDigits(static_cast<unsigned>(date.year), 4, t);
  t[4] = '-';
  PutDigits(date.month, 2, t + 5);
  t[7] = '-';
  PutDigits(date.day, 2, t + 8);
  t[10] = 'T';
  PutDigits(inDay / 3600, 2, t + 11);
  t[13] = ':';
  PutDigits(inDay / 60 % 60, 2, t + 14);
  out.size = kShortSize;
  if (fullForm) out.size += kFullTail.copy(t + kShortSize, kFullTail.size());
  return out;
}

std::optional<int64_t> ParseWireTime(std::string_view text) {
  // Only the 16-character short form passes, or that form followed by exactly the full tail, so a
  // full form with nonzero seconds or another offset is refused.
  if (text.size() != kShortSize &&
      !(text.size() == kShortSize + kFullTail.size() && text.substr(kShortSize) == kFullTail))
    return std::nullopt;
  const auto days = ReadCalendarDate(text);
  if (!days || text[10] != 'T') return std::nullopt;
  const auto clock = ReadClockTime(text, 11);
  if (!clock) return std::nullopt;
  return *days * 86400 + *clock;
}

}  // namespace korvex::protocol

/*
 * Reads fixed-width digit fields, checks them against the civil calendar, and converts them to a
 * day count or seconds.
 */
#include "base/calendar_text.h"

#include "base/civil_time.h"

namespace korvex {

std::optional<unsigned> ReadFixedDigits(std::string_view text, std::size_t pos, std::size_t count) {
  // Written as a subtraction, so pos + count cannot overflow.
  if (pos > text.size() || count > text.size() - pos) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

std::optional<int64_t> ReadCalendarDate(std::string_view text) {
  const auto y = ReadFixedDigits(text, 0, 4), m = ReadFixedDigits(text, 5, 2),
             d = ReadFixedDigits(text, 8, 2);
  // The digit reads are tested first, and a successful read at 8 proves the text holds 10
  // characters, so text[4] and text[7] are in range.
  if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (*m < 1 || *m > 12 || *d < 1 || *d > DaysInMonth(*y, *m)) return std::nullopt;
  return DaysFromCivil(*y, *m, *d);
}

std::optional<int64_t> ReadClockTime(std::string_view text, std::size_t pos) {
  const auto h = ReadFixedDigits(text, pos, 2), mi = ReadFixedDigits(text, pos + 3, 2);
  // Reading the minutes at pos + 3 proves pos + 2 exists. "14:05" gives 14*3600 + 5*60 = 50700.
  if (!h || !mi || text[pos + 2] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  return *h * 3600 + *mi * 60;
}

}  // namespace korvex

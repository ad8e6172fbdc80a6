/*
 * Converts between seconds since 1970 and UTC date texts, built on the base's calendar readers and
 * its civil-date conversion. Parsing checks the text's layout at fixed positions. Formatting
 * writes the day from StartOfDay and the clock time from the seconds past it.
 */
#include "common/time_text.h"

#include <chrono>
#include <cstdio>

#include "base/calendar_text.h"
#include "base/civil_time.h"

namespace plexon {

std::optional<int64_t> ParseDateArgument(std::string_view text) {
  const auto days = korvex::ReadCalendarDate(text);
  if (!days) return std::nullopt;
  // A bare date of exactly ten characters means midnight: "2024-03-01" gives that day's count
  // times 86400.
  if (text.size() == 10) return *days * 86400;
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  // After any trailing 'Z' is dropped, the text needs a 'T' at position 10 and a clock time from
  // position 11 on.
  if (text.size() < 16 || text[10] != 'T') return std::nullopt;
  const auto clock = korvex::ReadClockTime(text, 11);
  if (!clock) return std::nullopt;
  if (text.size() == 16) return *days * 86400 + *clock;
  const auto s = korvex::ReadFixedDigits(text, 17, 2);
  // Seconds must follow a colon at position 16 as two digits from 0 to 59, with nothing after
  // them: "2024-03-01T12:30:45" adds 45 to the day and the clock.
  if (text.size() != 19 || text[16] != ':' || !s || *s > 59) return std::nullopt;
  return *days * 86400 + *clock + *s;
}

int64_t WallClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t StartOfDay(int64_t seconds) {
  return korvex::StartOfUtcDay(seconds);
}

std::string FormatDay(int64_t seconds) {
  const korvex::CivilDate c = korvex::CivilFromDays(StartOfDay(seconds) / 86400);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(c.year), c.month,
                c.day);
  return text;
}

std::string FormatInstant(int64_t seconds) {
  // The seconds past the start of the day, split into hours, minutes and seconds: 3725 gives
  // "T01:02:05Z".
  const int64_t inDay = seconds - StartOfDay(seconds);
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return FormatDay(seconds) + text;
}

}  // namespace plexon

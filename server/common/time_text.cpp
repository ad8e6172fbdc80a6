#include "common/time_text.h"

#include <chrono>
#include <cstdio>

#include "base/civil_time.h"

namespace plexon {

namespace {

// Reads `count` digits at `pos`.
std::optional<unsigned> Digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<int64_t> ReadDate(std::string_view text) {
  const auto y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
  if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (*m < 1 || *m > 12 || *d < 1 || *d > korvex::DaysInMonth(*y, *m)) return std::nullopt;
  return korvex::DaysFromCivil(*y, *m, *d);
}

std::optional<int64_t> ReadHoursMinutes(std::string_view text, std::size_t pos) {
  const auto h = Digits(text, pos, 2), mi = Digits(text, pos + 3, 2);
  if (!h || !mi || text[pos + 2] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  return *h * 3600 + *mi * 60;
}

std::optional<int64_t> ParseDateArgument(std::string_view text) {
  const auto days = ReadDate(text);
  if (!days) return std::nullopt;
  if (text.size() == 10) return *days * 86400;
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  if (text.size() < 16 || text[10] != 'T') return std::nullopt;
  const auto clock = ReadHoursMinutes(text, 11);
  if (!clock) return std::nullopt;
  if (text.size() == 16) return *days * 86400 + *clock;
  const auto s = Digits(text, 17, 2);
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
  const int64_t inDay = seconds - StartOfDay(seconds);
  char text[16];
  std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return FormatDay(seconds) + text;
}

}  // namespace plexon

/*
 * Reads a UTC request time that is 16 characters long, or 25 ending in ":00-00:00". The result is
 * the date's days times 86400 plus the clock value read at position 11, and any other text gives
 * nothing.
 */
#include "services/request_time.h"

#include "common/time_text.h"

namespace plexon {

std::optional<int64_t> ParseRequestTime(std::string_view text) {
  constexpr std::string_view kFullTail = ":00-00:00";
  if (text.size() != 16 && !(text.size() == 25 && text.substr(16) == kFullTail))
    return std::nullopt;
  const auto days = ReadDate(text);
  if (!days || text[10] != 'T') return std::nullopt;
  const auto clock = ReadHoursMinutes(text, 11);
  if (!clock) return std::nullopt;
  return *days * 86400 + *clock;
}

}  // namespace plexon

// Times as people type and read them, and the date and clock readers the request times share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plexon {

// "YYYY-MM-DD" (midnight UTC) or "YYYY-MM-DDTHH:MM[:SS]" with an optional "Z", as seconds since
// 1970; nothing for any other text.
std::optional<int64_t> ParseDateArgument(std::string_view text);

// Seconds since 1970 as "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM:SSZ", UTC.
std::string FormatDay(int64_t seconds);
std::string FormatInstant(int64_t seconds);

// Seconds since 1970 now, by the system's clock.
int64_t WallClock();

// The first second of the UTC day that holds `seconds`.
int64_t StartOfDay(int64_t seconds);

}  // namespace plexon

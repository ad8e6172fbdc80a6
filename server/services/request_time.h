// The time texts a LogUsage request carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plexon {

// "YYYY-MM-DDTHH:MM:00-00:00" (the full form) or "YYYY-MM-DDTHH:MM" (the short one), UTC, as
// seconds since 1970; nothing for any other text or an impossible date.
std::optional<int64_t> ParseRequestTime(std::string_view text);

}  // namespace plexon

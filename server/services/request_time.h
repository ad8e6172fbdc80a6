// The time texts a LogUsage request carries: the protocol's, read by its one reader.
#pragma once

#include "protocol/wire_time.h"

namespace plexon {

// "YYYY-MM-DDTHH:MM:00-00:00" (the full form) or "YYYY-MM-DDTHH:MM" (the short one), UTC, as
// seconds since 1970; nothing for any other text or an impossible date.
inline constexpr auto* ParseRequestTime = &korvex::protocol::ParseWireTime;

}  // namespace plexon

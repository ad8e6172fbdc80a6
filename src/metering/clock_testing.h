// Test-only hook of the library's clock (CurrentUnixTime in metering/time_text.h): periods of
// minutes, cleanups of hours and the daily delivery rule are tested without waiting. Never
// exported.
#pragma once

#include <cstdint>

namespace korvex::testing {

// Replaces the clock (seconds since 1970); null restores the system clock.
using SecondsClock = int64_t (*)();
void SetClock(SecondsClock clock);

}  // namespace korvex::testing

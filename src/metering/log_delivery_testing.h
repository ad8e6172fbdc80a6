// Test-only hooks of the log delivery: the clock and the process-wide state. Never exported.
#pragma once

#include <cstdint>

namespace korvex::testing {

// Replaces the clock of the date rule (seconds since 1970); null restores the system clock.
using SecondsClock = int64_t (*)();
void SetDeliveryClock(SecondsClock clock);
// Forgets the last date check and clears the transmitter's in-progress mark.
void ResetLogDelivery();

}  // namespace korvex::testing

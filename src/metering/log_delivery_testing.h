// Test-only hook of the log delivery: its process-wide state. Never exported.
#pragma once

namespace korvex::testing {

// Forgets the last date check and clears the transmitter's in-progress mark.
void ResetLogDelivery();

}  // namespace korvex::testing

// Test-only reset of the usage-log directory choice. Never exported.
#pragma once

namespace korvex::testing {

// Forgets the usage-log directory, so that the next use chooses it again.
void ResetLogDirectory();

}  // namespace korvex::testing

// Test-only reset of the process-wide logging state. Never exported.
#pragma once

namespace korvex::testing {

// A fresh built-in logger becomes current (nothing enabled, standard output); line numbers start
// again at 1 and the banner is written again before the next message.
void ResetLogging();

}  // namespace korvex::testing

// Test-only wait for the start worker. Never exported.
#pragma once

namespace korvex::testing {

// Waits until every run handed to a thread of its own has been completed. False when some are
// still running after a minute.
bool WaitForRunThreads();

}  // namespace korvex::testing

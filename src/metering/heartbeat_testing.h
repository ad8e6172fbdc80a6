// Test-only resets and queries of the heartbeat. Never exported.
#pragma once

#include <cstddef>

namespace korvex::testing {

// Whether a reset asks the thread to end; a test's own heartbeat wait (Services::heartbeatWait)
// returns true when it is set.
bool HeartbeatStopRequested();

// Ends the heartbeat thread (through its kill event, or the replaced wait) and waits for it, then
// forgets the list, so that the next Desktop start begins a new heartbeat. False when the thread
// did not end within a minute.
bool ResetHeartbeat();

std::size_t HeartbeatRecordCount();
// Whether a heartbeat thread was started and has not ended.
bool HeartbeatThreadRunning();

}  // namespace korvex::testing

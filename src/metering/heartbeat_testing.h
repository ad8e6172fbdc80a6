// Test-only hooks of the heartbeat. Never exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/named_event.h"

namespace korvex::testing {

// Replaces the heartbeat thread's wait between passes: given the kill event (null when it could
// not be created) and the seconds to wait, returns true when the thread is to end. An empty
// function restores the real wait.
using HeartbeatWait = std::function<bool(platform::NamedEvent* killEvent, uint32_t seconds)>;
void SetHeartbeatWait(HeartbeatWait wait);

// The name the next started heartbeat thread creates its kill event under; empty restores
// "tarnell.killLicPeriodThread". Tests use names of their own so that they never end a real
// heartbeat or one of another test process.
void SetKillEventName(std::u16string name);

// Whether a reset asks the thread to end; a replaced wait returns true when it is set.
bool HeartbeatStopRequested();

// Ends the heartbeat thread (through its kill event, or the replaced wait) and waits for it, then
// forgets the list, so that the next Desktop start begins a new heartbeat. False when the thread
// did not end within a minute.
bool ResetHeartbeat();

std::size_t HeartbeatRecordCount();
// Whether a heartbeat thread was started and has not ended.
bool HeartbeatThreadRunning();

}  // namespace korvex::testing

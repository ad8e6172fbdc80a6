// Test-only hook of the start worker. Never exported.
#pragma once

#include <chrono>

namespace korvex::testing {

// Waits until every run handed to a thread of its own has been completed. False when some are
// still running after a minute.
bool WaitForRunThreads();

// How long a start waits for its run to be written (2 seconds unless a test shortens it).
void SetStartWait(std::chrono::milliseconds limit);

}  // namespace korvex::testing

// Test-only control of the pause between open attempts, so that retries are tested without
// waiting. Never exported.
#pragma once

#include <cstdint>

namespace korvex::testing {

using PauseFunction = void (*)(uint32_t milliseconds);
// Replaces the pause; null restores the real one.
void SetOpenRetryPause(PauseFunction pause);

}  // namespace korvex::testing

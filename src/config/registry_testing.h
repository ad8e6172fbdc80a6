// Test-only resets of the configuration store's process-wide state. Never exported.
#pragma once

#include "platform/registry_testing.h"

namespace korvex::testing {

// Forgets the root choice, so that the next key decides it again.
void ResetRootChoice();

}  // namespace korvex::testing

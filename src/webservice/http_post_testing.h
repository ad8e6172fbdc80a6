// Test-only reset of the transport. Never exported.
#pragma once

namespace korvex::testing {

// Forgets the proxy credentials the first transport of the process read.
void ResetProxyCredentials();

}  // namespace korvex::testing

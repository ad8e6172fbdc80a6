// Test-only hooks of the transport. Never exported.
#pragma once

#include <memory>

#include "platform/http.h"

namespace korvex::testing {

// Replaces how the transport opens its HTTP session (null restores the platform's), so that
// tests can play exchanges the loopback server cannot (a proxy dialog that asks to retry for
// ever).
using HttpSessionOpener = std::unique_ptr<platform::HttpSession> (*)(const char16_t* proxy);
void SetHttpSessionOpener(HttpSessionOpener opener);
// Forgets the proxy credentials the first transport of the process read.
void ResetProxyCredentials();

}  // namespace korvex::testing

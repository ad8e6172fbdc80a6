// OpenSSL, set up before its first use without its exit-time cleanup: a thread of the library may
// still be hashing or encrypting while the host process exits, and the cleanup would pull the
// library's tables from under it. The process's end reclaims the memory.
#pragma once

namespace korvex::platform {

// Idempotent and thread-safe; call before any other OpenSSL function and before libcurl's
// global set-up (which starts OpenSSL too).
void PrepareCryptoLibrary();

}  // namespace korvex::platform

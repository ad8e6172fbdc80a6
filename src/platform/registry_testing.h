// Test-only control of the configuration store's connections (POSIX). Never exported.
#pragma once

namespace korvex::testing {

// Closes the store's cached connections (POSIX), so that moved database paths take effect.
void ResetRegistryStore();

#if !defined(_WIN32)
// Holds an exclusive lock on a database through a connection of its own, as a writer in another
// process would, until released. False when the lock cannot be had.
bool HoldRegistryDatabaseLock(const char* databasePath);
void ReleaseRegistryDatabaseLock();
#endif

}  // namespace korvex::testing

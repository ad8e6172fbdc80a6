// Test-only control of the configuration store's connections (POSIX). Never exported.
#pragma once

#include "platform/registry.h"

namespace korvex::testing {

// Closes the store's cached connections (POSIX), so that moved database paths take effect.
void ResetRegistryStore();

// Deletes a key without subkeys, with its values, the way another process would: through a
// connection of its own (POSIX) or the system's call (Windows), never through RegistryKey, so
// that the library learns of it only from the store. False when the key is missing or has
// subkeys, or the store cannot be reached.
bool DeleteKeyFromOutside(platform::RegistryRoot root, const char16_t* path);
// Writes a text value into an existing key the same way. False when the key is missing or the
// store cannot be reached.
bool SetStringFromOutside(platform::RegistryRoot root, const char16_t* path, const char16_t* name,
                          const char16_t* text);

#if !defined(_WIN32)
// Holds an exclusive lock on a database through a connection of its own, as a writer in another
// process would, until released. False when the lock cannot be had.
bool HoldRegistryDatabaseLock(const char* databasePath);
void ReleaseRegistryDatabaseLock();
#endif

}  // namespace korvex::testing

// The process-wide usage-log directory: set by the host, or chosen on first use from the
// application-data folders, the temporary directory and, last, a fixed directory of the platform.
#pragma once

#include <string>

namespace korvex {

// Stores the directory (cut to 260 characters); it is then returned unchanged.
void SetLogDirectory(const char16_t* directory);

// A copy of the usage-log directory (a host may set another at any time). Once set or chosen it is
// kept. The choice takes the first folder of these that can be prepared: the common application
// data (only when the configuration store keeps its settings machine-wide), the account's local
// application data, the temporary directory; each gets "Tarnell" and "Licensing" below it, must
// take a new file, and must let the account write the existing log file of that name (null: no such
// check). The result then ends with a separator. When no folder can be prepared, the result is the
// account's own directory below the temporary directory's "Tarnell/Licensing" (or below the
// last-resort directory), named by the short user name, without a trailing separator.
std::u16string GetLogDirectory(const char16_t* fileName);

// Whether the current account may write the existing file; a file that does not exist, or whose
// access cannot be determined before its security descriptor is read, counts as writable.
bool CanWriteExistingFile(const char16_t* path);

}  // namespace korvex

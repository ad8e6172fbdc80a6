// The computer's host name, from the platform's own source: gethostname on POSIX,
// GetComputerNameExW(ComputerNameDnsHostname) on Windows.
#pragma once

#include <cstddef>

namespace korvex::platform {

// Writes the host name, terminated, into the buffer. False when the platform gives none or it
// does not fit the capacity (nothing usable is left in the buffer then).
bool GetHostName(char16_t* buffer, std::size_t capacity);

}  // namespace korvex::platform

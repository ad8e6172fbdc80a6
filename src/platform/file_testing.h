// Test-only control of the system writes of File, so that a full device can be played on every
// target. Never exported.
#pragma once

#include <cstddef>

namespace korvex::platform::testing {

// Told the bytes a system write is about to take, returns how many of them it may take: fewer
// makes the write short (the first ones are written), none makes it fail as on a full device
// (kDiskFullError).
using WriteFault = std::size_t (*)(std::size_t requested);
// Installs the fault for every File of the process; null restores real writes.
void SetWriteFault(WriteFault fault);

#if defined(_WIN32)
inline constexpr int kDiskFullError = 112;  // ERROR_DISK_FULL
#else
inline constexpr int kDiskFullError = 28;  // ENOSPC
#endif

}  // namespace korvex::platform::testing

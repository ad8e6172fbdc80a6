// Process-wide state of the built-in logger's output: line numbers and the banner.
#pragma once

#include <cstdint>

namespace korvex {

// The next line's sequence number (the first line of the process is 1).
int32_t NextLineSequence();

// True exactly once per process (until reset): the caller then writes the banner.
bool ClaimFirstBanner();
void MarkBannerWritten();

}  // namespace korvex

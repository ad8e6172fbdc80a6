// The process-wide usage-log directory: set by the host, or chosen on first use.
#pragma once

namespace korvex {

// Stores the directory (cut to 260 characters); it is then returned unchanged.
void SetLogDirectory(const char16_t* directory);

}  // namespace korvex

// Well-known folders of the platform.
#pragma once

#include <cstddef>

namespace korvex::platform {

// The temporary directory (Windows: GetTempPathW; POSIX: $TMPDIR or /tmp), cut to the capacity.
bool TemporaryDirectory(char16_t* buffer, std::size_t capacity);

}  // namespace korvex::platform

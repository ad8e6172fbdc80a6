// Status values shared inside the library (the public ones live in <tarnell/status.h>).
#pragma once

#include <cstdint>

#include <tarnell/status.h>

namespace korvex {

inline constexpr int32_t kOk = LC_OK;
inline constexpr int32_t kFailure = LC_E_FAILURE;
inline constexpr int32_t kBadArgument = LC_E_BAD_ARGUMENT;
inline constexpr int32_t kBufferTooSmall = LC_E_BUFFER_TOO_SMALL;

}  // namespace korvex

// Times of usage records: seconds since 1970-01-01 UTC as signed 64-bit numbers. Their texts for
// messages and their tokens in usage-log lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/wire_time.h"

namespace korvex {

// The range a time can be turned into a calendar time in, in UTC and in local time, on every
// target (the wire times' range): a negative time cannot be converted.
using protocol::IsCalendarTime;
using protocol::kLastCalendarTime;

// Buffer sizes of the time texts: records use 1024 characters, the heartbeat 512.
inline constexpr std::size_t kTimeTextCapacity = 1024;
inline constexpr std::size_t kHeartbeatTimeTextCapacity = 512;

// Writes the time as "YYYY-MM-DDTHH:MM" of its UTC calendar time, cut to the capacity. A time
// that cannot be converted gives "0000-00-00InvalidTime" and the Error line
// "ERROR getting formatted time string '<time>'". Returns the buffer.
const char16_t* FormatUtcTimeText(int64_t time, char16_t* buffer, std::size_t capacity);

// The current time, seconds since 1970-01-01 UTC.
int64_t CurrentUnixTime();

// A time token of a usage-log line: "%012I64d", at least 12 digits (001262304000).
inline constexpr std::size_t kTimeTokenCapacity = 32;
void FormatTimeToken(int64_t time, char16_t* buffer, std::size_t capacity);

// Reads a time token as an unsigned 64-bit decimal number: leading blanks and one sign are
// accepted, reading stops at the first non-digit, a value beyond the range gives the maximum.
// A result of 0 from a token that does not begin with "0", or the maximum, is an error: the
// Error line "ERROR decoding time string '<token>'" is logged. The converted value is returned
// either way (the maximum as -1).
int64_t ReadTimeToken(std::u16string_view token);

}  // namespace korvex

// The calendar parts of the time texts the system reads: "YYYY-MM-DD" and "HH:MM", each checked
// against the calendar. The usage requests' times and the dates people type both read through
// these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvex {

// `count` ASCII digits at `pos` as a number; nothing when the text is shorter or holds another
// character there.
std::optional<unsigned> ReadFixedDigits(std::string_view text, std::size_t pos, std::size_t count);

// "YYYY-MM-DD" at the start of the text as days since 1970-01-01; nothing for another form or a
// day the calendar does not have.
std::optional<int64_t> ReadCalendarDate(std::string_view text);

// "HH:MM" at `pos` as seconds into the day; nothing for another form or past 23:59.
std::optional<int64_t> ReadClockTime(std::string_view text, std::size_t pos);

}  // namespace korvex

// The line formatter of the usage log: a validated record's line (see usage_record.h for its
// form), made from the record and the configured defaults its caller read for it, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "metering/line_defaults.h"
#include "metering/valid_record.h"

namespace korvex {

// Writes the line (no line break) into a buffer of `capacity` characters: 0, or 0x8000 with an
// Error line when it does not fit. Never writes past capacity. The record's values were checked
// when it was validated and are not checked again.
int32_t FormatLogLine(const ValidRecord& record, const WrittenDefaults& defaults, char16_t* buffer,
                      std::size_t capacity);

}  // namespace korvex

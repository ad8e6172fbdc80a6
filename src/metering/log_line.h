// The line formatter of the usage log: a validated record's line (see usage_record.h for its
// form), made from the record and the configured defaults its caller read for it, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "metering/line_defaults.h"
#include "metering/usage_record.h"
#include "metering/valid_record.h"

namespace korvex {

// Writes the line (no line break) into a buffer of `capacity` characters: 0, or 0x8000 with an
// Error line when it does not fit. Never writes past capacity. The record's values were checked
// when it was validated and are not checked again.
int32_t FormatLogLine(const ValidRecord& record, const WrittenDefaults& defaults, char16_t* buffer,
                      std::size_t capacity);

// Reads a line (a trailing LF or CR LF is allowed; it ends at a NUL) with the messages, cuts and
// configured defaults of UsageRecord::InitFromLogLine, without a record: 0 with `hasValues` for
// the values of one record (not yet checked, see CheckRecordValues); 0 without values for a line
// of the first or a later generation; 0x8000 for a line that is not one record. `shown` is the
// line as a terminated text, for the messages. The values may point into `line`,
// `featureString` and `defaults`.
int32_t ReadLineValues(std::u16string_view line, const char16_t* shown, LineDefaults& defaults,
                       RecordValues& values, std::u16string& featureString, bool& hasValues);

}  // namespace korvex

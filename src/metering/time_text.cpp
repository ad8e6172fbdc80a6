/*
 * Turns record times into UTC calendar text and usage-log tokens, and reads those tokens back; the
 * current time comes from the platform services.
 */
#include "metering/time_text.h"

#include <limits>
#include <string>

#include "base/checked_format.h"
#include "base/civil_time.h"
#include "base/integer_text.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/services.h"

namespace korvex {

const char16_t* FormatUtcTimeText(int64_t time, char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return buffer;
  if (!IsCalendarTime(time)) {
    log::Error(u"ERROR getting formatted time string '%I64d'", time);
    CopyCut(buffer, capacity, u"0000-00-00InvalidTime");
    return buffer;
  }
  // A negative time has already been rejected, so division and remainder give whole days since
  // 1970 and seconds into the day: 90061 gives day 1 and 3661 seconds, 01:01.
  const CivilDate c = CivilFromDays(time / 86400);
  const auto inDay = static_cast<unsigned>(time % 86400);
  FormatTo(buffer, capacity, u"%04d-%02u-%02uT%02u:%02u", static_cast<int32_t>(c.year), c.month,
           c.day, inDay / 3600, inDay / 60 % 60);
  return buffer;
}

int64_t CurrentUnixTime() {
  return platform::CurrentServices().clock();
}

void FormatTimeToken(int64_t time, char16_t* buffer, std::size_t capacity) {
  FormatTo(buffer, capacity, u"%012I64d", time);
}

int64_t ReadTimeToken(std::u16string_view token) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t value = ReadInteger<uint64_t>(token, IntegerBase::Decimal).value;
  // A zero from a token that does not begin with "0" means no digits were read; the maximum
  // signals an overflow.
  if ((value == 0 && (token.empty() || token.front() != u'0')) || value == kMax) {
    log::Error(u"ERROR decoding time string '%S'", Utf16ToUtf8(token));
  }
  return static_cast<int64_t>(value);
}

}  // namespace korvex

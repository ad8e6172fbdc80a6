#include "metering/time_text.h"

#include <limits>
#include <string>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/services.h"

namespace korvex {

namespace {

struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilTime ToCivil(int64_t time) {
  const int64_t days = time / 86400;
  const int64_t seconds = time % 86400;
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<unsigned>(seconds / 3600),
          static_cast<unsigned>(seconds % 3600 / 60)};
}

}  // namespace

bool IsCalendarTime(int64_t time) {
  return time >= 0 && time <= kLastCalendarTime;
}

const char16_t* FormatUtcTimeText(int64_t time, char16_t* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return buffer;
  if (!IsCalendarTime(time)) {
    log::Error(u"ERROR getting formatted time string '%I64d'", time);
    CopyCut(buffer, capacity, u"0000-00-00InvalidTime");
    return buffer;
  }
  const CivilTime c = ToCivil(time);
  FormatTo(buffer, capacity, u"%04d-%02u-%02uT%02u:%02u", static_cast<int32_t>(c.year), c.month,
           c.day, c.hour, c.minute);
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
  if ((value == 0 && (token.empty() || token.front() != u'0')) || value == kMax) {
    log::Error(u"ERROR decoding time string '%S'", Utf16ToUtf8(token));
  }
  return static_cast<int64_t>(value);
}

}  // namespace korvex

#include "protocol/wire_time.h"

#include "base/civil_time.h"

namespace korvex::protocol {

namespace {

constexpr std::string_view kFullTail = ":00-00:00";
constexpr std::size_t kShortSize = 16;

void PutDigits(unsigned value, std::size_t count, char* out) {
  for (std::size_t i = count; i-- > 0; value /= 10)
    out[i] = static_cast<char>('0' + value % 10);
}

// Reads `count` digits at `pos`.
std::optional<unsigned> Digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

WireTimeText FormatWireTime(int64_t time, bool fullForm) {
  WireTimeText out;
  if (!IsCalendarTime(time)) {
    out.size = kInvalidTimeText.copy(out.text, sizeof out.text);
    return out;
  }
  const CivilDate date = CivilFromDays(time / 86400);
  const auto inDay = static_cast<unsigned>(time % 86400);
  char* t = out.text;
  PutDigits(static_cast<unsigned>(date.year), 4, t);
  t[4] = '-';
  PutDigits(date.month, 2, t + 5);
  t[7] = '-';
  PutDigits(date.day, 2, t + 8);
  t[10] = 'T';
  PutDigits(inDay / 3600, 2, t + 11);
  t[13] = ':';
  PutDigits(inDay / 60 % 60, 2, t + 14);
  out.size = kShortSize;
  if (fullForm) out.size += kFullTail.copy(t + kShortSize, kFullTail.size());
  return out;
}

std::optional<int64_t> ParseWireTime(std::string_view text) {
  if (text.size() != kShortSize &&
      !(text.size() == kShortSize + kFullTail.size() && text.substr(kShortSize) == kFullTail))
    return std::nullopt;
  const auto y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
  if (!y || !m || !d || text[4] != '-' || text[7] != '-' || text[10] != 'T') return std::nullopt;
  if (*m < 1 || *m > 12 || *d < 1 || *d > DaysInMonth(*y, *m)) return std::nullopt;
  const auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2);
  if (!h || !mi || text[13] != ':' || *h > 23 || *mi > 59) return std::nullopt;
  return DaysFromCivil(*y, *m, *d) * 86400 + *h * 3600 + *mi * 60;
}

}  // namespace korvex::protocol

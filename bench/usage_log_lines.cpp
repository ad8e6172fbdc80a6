/*
 * Builds the usage-log line of one index: the index picks a user and a usage list in turn, and a
 * round, which sets the start time; the record is checked, formatted with given defaults, and
 * converted to UTF-8 with CR LF. All lines of one round share a start time, and successive rounds
 * are 900 seconds apart.
 */
#include "usage_log_lines.h"

#include <optional>

#include "base/text.h"
#include "metering/log_line.h"
#include "metering/usage_record.h"
#include "metering/valid_record.h"

namespace bench {

namespace {

constexpr int64_t kFirstStart = 1767225600;  // 2026-01-01
constexpr int64_t kPeriodSeconds = 300;
constexpr int64_t kStepSeconds = 900;  // a period and a gap of 10 minutes
constexpr const char16_t* kFeatures[] = {u"PRO|NET", u"VIEW", u"PRO|EXPORT|NET", u"DESIGN"};

}  // namespace

std::string UsageLogLine(std::size_t index, const UsageLogShape& shape) {
  // With 25 users, 4 products and 1 feature there are 100 slots; index 205 gives slot 5, round 2,
  // user 1, list 1, product 10002, start kFirstStart + 1800.
  const auto slots = static_cast<std::size_t>(shape.users) * shape.Lists();
  const auto slot = static_cast<int>(index % slots);
  const auto round = static_cast<int64_t>(index / slots);
  const int user = slot / shape.Lists();
  const int list = slot % shape.Lists();
  const std::u16string userName = korvex::Utf8ToUtf16("CORP\\user" + std::to_string(100 + user));
  const std::u16string userSid = korvex::Utf8ToUtf16("S-1-5-21-1004336348-1177238915-682003330-" +
                                                     std::to_string(1100 + user));
  const std::u16string host = korvex::Utf8ToUtf16("ws-" + std::to_string(100 + user) + ".corp");
  korvex::UsageRecord r;
  r.SetIdentity(host.c_str(), u"S-1-5-21-1004336348-1177238915-682003330", userName.c_str(),
                userSid.c_str());
  r.productID = 10001 + list / shape.features;
  korvex::CopyCut(r.Version, u"7.2.1");
  korvex::CopyCut(r.ActKey, u"SITE-KEY-1");
  korvex::CopyCut(r.ServerName, u"0");
  // Feature strings are reused when a product has more than four.
  r.SetFeatureString(kFeatures[list % shape.features % std::size(kFeatures)]);
  korvex::CopyCut(r.ClientAttributes, u"osver=10.0.19045.0;arch=9;locale=1033;Dept=Design");
  r.processID = 4000 + static_cast<uint32_t>(slot);
  r.startTime = kFirstStart + round * kStepSeconds;
  r.endTime = r.startTime + kPeriodSeconds;
  const std::optional<korvex::ValidRecord> valid = korvex::ValidRecord::Check(r);
  char16_t line[korvex::kLogLineCapacity];
  // The defaults are given rather than read from the store, so that a large log is made quickly.
  if (!valid || korvex::FormatLogLine(*valid, korvex::WrittenDefaults{}, line,
                                      korvex::kLogLineCapacity) != 0) {
    // A record that fails the check or the formatting yields an empty string rather than a line.
    return {};
  }
  return korvex::Utf16ToUtf8(line) + "\r\n";
}

}  // namespace bench

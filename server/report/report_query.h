// The query of the usage report read and checked: the days it covers and the product it keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/usage_report.h"
#include "store/store.h"

namespace plexon {

// The longest range the report draws: a year, leap day included.
inline constexpr int64_t kMaxReportDays = 366;
// The range when no dates are given: this many days ending today.
inline constexpr int64_t kDefaultReportDays = 30;

struct ReportRange {
  int64_t firstDay = 0;  // midnight UTC of the first day
  int64_t dayCount = 0;  // the days from firstDay, the last one included
  std::optional<int32_t> productId;

  int64_t EndTime() const { return firstDay + dayCount * 86400; }
  // The records whose runs start in the range.
  UsageFilter Filter() const;
};

struct QueryReading {
  std::optional<ReportRange> range;
  std::string problem;  // for people, when the query cannot be read
};

// Reads "from" and "to" (YYYY-MM-DD, "to" included) and "product"; an empty value counts as not
// given, so a form's blank field takes the default. No "to": today (UTC, from `now`). No "from":
// the 30 days ending with "to".
QueryReading ReadReportQuery(const ReportQuery& query, int64_t now);

}  // namespace plexon

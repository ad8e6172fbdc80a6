// The usage report as data: CSV (the table's rows) and JSON (the rows and the per-day series).
#pragma once

#include <string>

#include "report/report_query.h"
#include "report/usage_totals.h"

namespace plexon {

// Hours in the data carry four decimals: a minute is 0.0167 h.
inline constexpr int kDataHourDecimals = 4;

std::string ReportCsv(const UsageTotals& totals);
std::string ReportJson(const ReportRange& range, const UsageTotals& totals);

}  // namespace plexon

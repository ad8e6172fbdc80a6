// The usage report as an HTML page for people: the query form, the chart and the table, in one
// self-contained document (inline CSS, no scripts, fonts or images).
#pragma once

#include <string>

#include "report/report_query.h"
#include "report/usage_totals.h"

namespace plexon {

std::string ReportPage(const ReportRange& range, const UsageTotals& totals);

}  // namespace plexon

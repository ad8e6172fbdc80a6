// The usage report's chart: metered hours per product per day as stacked bars in inline SVG, with
// axes, labels and a legend, and a <title> on each bar that names its product, day and hours.
#pragma once

#include <string>

#include "report/report_query.h"
#include "report/usage_totals.h"

namespace plexon {

void AppendUsageChart(std::string& out, const ReportRange& range, const UsageTotals& totals);

// The fill of a product's bars: its place among the products shown picks one of ten colours.
const char* ProductColour(std::size_t index);

}  // namespace plexon

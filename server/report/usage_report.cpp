/*
 * Answers a report request. The query is read first, so a bad query gets a 400 on every path
 * before the store is touched. After that, the usage is gathered once and rendered as CSV, JSON or
 * the HTML page, chosen by path.
 */
#include "report/usage_report.h"

#include "common/time_text.h"
#include "report/report_data.h"
#include "report/report_page.h"
#include "report/report_query.h"
#include "report/usage_totals.h"

namespace plexon {

ReportReply RenderReport(Store& store, std::string_view path, const ReportQuery& query) {
  const QueryReading reading = ReadReportQuery(query, WallClock());
  if (!reading.range) return {400, "text/plain; charset=utf-8", reading.problem + "\n"};
  const ReportRange& range = *reading.range;
  const UsageTotals totals = CollectUsage(store, range.Filter());
  if (path == kReportCsvPath) return {200, "text/csv; charset=utf-8", ReportCsv(totals)};
  if (path == kReportJsonPath) return {200, "application/json", ReportJson(range, totals)};
  if (path == kReportPath) return {200, "text/html; charset=utf-8", ReportPage(range, totals)};
  return {404, "text/plain; charset=utf-8", "not found\n"};
}

}  // namespace plexon

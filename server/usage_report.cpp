/*
 * Recognises the three report paths, and rendering answers 501 whatever the store, path or query.
 */
#include "usage_report.h"

namespace plexon {

bool IsReportPath(std::string_view path) {
  return path == kReportPath || path == kReportCsvPath || path == kReportJsonPath;
}

ReportReply RenderReport(Store&, std::string_view, const ReportQuery&) {
  return {501, "text/plain", "the report is not built yet\n"};
}

}  // namespace plexon

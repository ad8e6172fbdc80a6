// The usage report for people: GET /usage (an HTML page with an SVG chart of metered hours per
// product per day and a table by product, feature, user and host, with a date-range and product
// filter), and the same data as /usage.csv and /usage.json.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "store/store.h"

namespace plexon {

inline constexpr std::string_view kReportPath = "/usage";
inline constexpr std::string_view kReportCsvPath = "/usage.csv";
inline constexpr std::string_view kReportJsonPath = "/usage.json";

struct ReportReply {
  int httpStatus = 200;
  std::string contentType;
  std::string body;
};

// The query of a report request: "from" and "to" (YYYY-MM-DD, "to" inclusive) and "product".
using ReportQuery = std::map<std::string, std::string, std::less<>>;

// Renders the report that `path` names for the query. Bad query values get a 400 with a short
// text. Throws StoreError when the store fails.
ReportReply RenderReport(Store& store, std::string_view path, const ReportQuery& query);

}  // namespace plexon
